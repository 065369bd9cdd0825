/*
 * Talks to the instrument through the connection library and keeps what it reported: status,
 * battery, identity and the stored target with its received strips. QARNDevice wraps one
 * connection handle and does the exchanges; CVansa builds commands on it and parses the replies.
 * The same parsers serve direct queries and messages that arrive through a listener, which
 * ClassifyMessage sorts first. Open must succeed before commands can work. m_lock guards the
 * target table and the identity, m_listenerLock the listener slots, and the two are kept separate
 * because callbacks use both kinds of data.
 */
#include "instruments/Vansa.h"

#include "instruments/UsbPipes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTerminator = 3;
constexpr std::size_t kMaxWord = 63;

bool IsVansaBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "%ld" at p: leading blanks, optional sign, digits; false when no digits.
bool ReadLong(const char*& p, const char* end, long* value)
{
    while (p < end && IsVansaBlank(*p))
        ++p;
    // Digits are tried on a second pointer, so a lone sign or a word leaves p at the start of that
    // token.
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '-' || *q == '+'))
        negative = *q++ == '-';
    long v = 0;
    int digits = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        // The value stops growing once it has twelve digits, while further digits are still
        // consumed so that p ends after the whole number.
        if (v < 100000000000L)
            v = v * 10 + (*q - '0');
        ++digits;
        ++q;
    }
    if (digits == 0)
        return false;
    p = q;
    *value = negative ? -v : v;
    return true;
}

// One number of a reading: what strtod takes, within [p, end).
bool ReadDouble(const char*& p, const char* end, double* value)
{
    while (p < end && IsVansaBlank(*p))
        ++p;
    char token[32];
    std::size_t n = 0;
    while (p + n < end && !IsVansaBlank(p[n]) && n < sizeof token - 1) {
        token[n] = p[n];
        ++n;
    }
    // A token may have 31 characters. If the copy stopped because the buffer was full and the
    // token goes on, the number is refused and not read from a cut text.
    if (n == 0 || (p + n < end && !IsVansaBlank(p[n])))
        return false; // nothing, or a token too long to be a number
    token[n] = 0;
    char* stop = nullptr;
    errno = 0;
    const double v = std::strtod(token, &stop);
    if (stop == token || errno == ERANGE)
        return false;
    // A token with trailing junk ("12x") is taken up to its number, as a scan would.
    p += stop - token;
    *value = v;
    return true;
}

// Splits at blanks and stops at a NUL even if length goes further. Words longer than kMaxWord are
// cut to 63 characters, but the scan still passes over the whole word.
std::vector<std::string> Words(const char* text, std::size_t length)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < length) {
        while (i < length && IsVansaBlank(text[i]))
            ++i;
        std::size_t start = i;
        while (i < length && !IsVansaBlank(text[i]) && text[i] != 0)
            ++i;
        if (i > start)
            words.emplace_back(text + start, std::min(i - start, kMaxWord));
        if (i < length && text[i] == 0)
            break;
    }
    return words;
}

bool Has(const std::string& word, const char* part)
{
    return word.find(part) != std::string::npos;
}

// Gives 0 for a null text, so the parsers below see an empty range and need no separate null test.
std::size_t BoundedLength(const char* text)
{
    return text ? strnlen(text, kVansaMaxMessage) : 0;
}

} // namespace

// ---------------------------------------------------------------- QARNDevice

QARNDevice::QARNDevice(std::shared_ptr<CQarnLibrary> library) : m_library(std::move(library))
{
    (void)m_nReserved;
}

bool QARNDevice::SetTerminator(int byte, int* previous)
{
    if (!IsConnected())
        return false;
    const int old = m_library->SetMsgTerminator(m_hConnection, byte);
    if (previous)
        *previous = old;
    return true;
}

// The single place where a command waits for its reply. The reply buffer and *length are cleared
// first, so a failed call leaves no old data behind.
bool QARNDevice::Exchange(const char* command, char* reply, int capacity, int* length, bool acceptStatus,
                          int timeoutMs)
{
    if (reply && capacity > 0)
        std::memset(reply, 0, static_cast<std::size_t>(capacity));
    if (length)
        *length = 0;
    if (!IsConnected() || !command)
        return false;
    int status = 0;
    const bool ok = m_library->SendAndReceive(m_hConnection, command, static_cast<int>(std::strlen(command)), 0, 0,
                                              reply, capacity, timeoutMs, length, &status);
    // Stored on failure too, as callers such as Calibrate and ReadTargetInfo look at the status
    // after the exchange.
    m_nLastStatus = status;
    if (!ok) {
        RequestErrorInfo();
        return false;
    }
    // A reply with a non-zero status is a failure unless the caller takes such replies; the reply
    // and *length are filled in either way.
    return status == 0 || acceptStatus;
}

bool QARNDevice::SendAndReceive(const char* command, char* reply, int capacity, int* length, bool acceptStatus,
                                int timeoutMs)
{
    // Preset so that previous has a defined value even if SetTerminator does nothing because there
    // is no connection.
    int previous = kTerminator;
    SetTerminator(kTerminator, &previous);
    const bool ok = Exchange(command, reply, capacity, length, acceptStatus, timeoutMs);
    if (ok && previous >= 0)
        SetTerminator(previous, nullptr);
    return ok;
}

bool QARNDevice::SendCommand(const char* command, bool acceptStatus, int timeoutMs)
{
    char reply[128];
    int length = 0;
    // The reply is read and dropped; only the outcome matters here.
    return SendAndReceive(command, reply, 127, &length, acceptStatus, timeoutMs);
}

// Sends without waiting. An answer comes later as an event to the registered listeners, not
// through this call.
bool QARNDevice::SendAsync(const char* command)
{
    if (!IsConnected() || !command)
        return false;
    const bool ok = m_library->SendAsync(m_hConnection, command, static_cast<int>(std::strlen(command)), 0, 0);
    if (!ok)
        RequestErrorInfo();
    return ok;
}

void QARNDevice::RequestErrorInfo()
{
    if (!IsConnected())
        return;
    int code = 0, detail = 0;
    m_library->GetLastQarnError(m_hConnection, &code, &detail);
    // Locked after the library call, so both numbers change together and GetLastError cannot
    // return a code from one failure with the detail of another.
    std::lock_guard<std::mutex> guard(m_errorLock);
    m_error[0] = code;
    m_error[1] = detail;
}

void QARNDevice::GetLastError(int* code, int* detail) const
{
    std::lock_guard<std::mutex> guard(m_errorLock);
    if (code)
        *code = m_error[0];
    if (detail)
        *detail = m_error[1];
}

std::string QARNDevice::GetLastErrorText() const
{
    return m_library->GetLastQarnErrorText(m_hConnection);
}

// ---------------------------------------------------------------- CVansa

CVansa::CVansa(const InstrumentServices& services)
    : m_services(services), m_device(CQarnLibrary::For(services.usb))
{
}

CVansa::~CVansa()
{
    if (m_device.IsConnected()) {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        for (ListenerSlot& slot : m_listeners)
            if (slot.id != 0)
                m_device.Library().UnregisterListener(m_device.Handle(), slot.id);
    }
    Disconnect();
    ClearTargetTable();
}

// The port parameters have no meaning on USB and are ignored. An earlier connection is dropped
// first, so Open can be called again to reconnect.
bool CVansa::Open(int, unsigned long, char, int, int)
{
    Disconnect();
    int result = 0;
    const QarnHandle handle =
        m_device.Library().CreateUSBConnectionEx(UsbProductIdOf("Vansa"), 0, 1, "Vansa", &result);
    if (handle == 0)
        return false;
    m_device.SetHandle(handle);
    bool ok = m_device.Library().Connect(handle) && m_device.SetTerminator(kTerminator, nullptr);
    // Setup commands go out in this order and the first failure ends the sequence. A non-zero
    // status is accepted, so only a failed exchange counts.
    for (const char* command : {"RI", "SV", "0007CF", "0105CF", "0122CF", "0418CF"}) {
        if (!ok)
            break;
        ok = m_device.SendCommand(command, true, 5000);
    }
    if (!ok) {
        m_device.RequestErrorInfo();
        // The text stays readable until the next Open.
        m_device.Library().Disconnect(handle);
        return false;
    }
    return true;
}

// Does nothing without a handle, so repeated calls are harmless. The handle is set to 0 only after
// the library has destroyed the connection.
void CVansa::Disconnect()
{
    const QarnHandle handle = m_device.Handle();
    if (handle == 0)
        return;
    m_device.Library().Disconnect(handle);
    m_device.Library().DestroyConnection(handle);
    m_device.SetHandle(0);
    std::lock_guard<std::mutex> guard(m_listenerLock);
    // The ids belonged to the destroyed connection and would mean nothing on the next one, so
    // listeners must be added again after a new Open.
    for (ListenerSlot& slot : m_listeners)
        slot = ListenerSlot{};
}

// Takes a free slot and registers for data events. The slot is filled only after the library
// returned an id, since an id of 0 marks a free slot. The result is false when no slot could be
// used.
bool CVansa::AddListener(QarnCallback callback, void* context, int flag)
{
    std::lock_guard<std::mutex> guard(m_listenerLock);
    for (ListenerSlot& slot : m_listeners) {
        if (slot.id != 0)
            continue;
        const int id = m_device.Library().RegisterListener(m_device.Handle(), kQarnListenData, callback, context, flag);
        if (id != 0) {
            slot.callback = callback;
            slot.id = id;
            return true;
        }
    }
    return false;
}

// Removes every registration of this callback, whatever context it was added with. Slots are freed
// under the lock and the ids collected for the calls that follow.
void CVansa::RemoveListener(QarnCallback callback)
{
    std::vector<int> ids;
    {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        for (ListenerSlot& slot : m_listeners) {
            if (slot.callback == callback && slot.id != 0) {
                ids.push_back(slot.id);
                slot = ListenerSlot{};
            }
        }
    }
    // Outside the slot lock: this waits for a running callback, which may add listeners.
    for (int id : ids)
        m_device.Library().UnregisterListener(m_device.Handle(), id);
}

// Reads the number at the start of the reply and ignores what comes after it. False means no reply
// or no digits, and *number is then unchanged.
bool CVansa::ExchangeNumber(const char* command, bool acceptStatus, long* number)
{
    char reply[128];
    int length = 0;
    if (!m_device.SendAndReceive(command, reply, 127, &length, acceptStatus, 5000) || length <= 0)
        return false;
    const char* p = reply;
    return ReadLong(p, reply + length, number);
}

bool CVansa::QueryStatus()
{
    long number = 0;
    char reply[128];
    int length = 0;
    if (!m_device.SendAndReceive("CS", reply, 127, &length, true, 5000))
        return false;
    const char* p = reply;
    // An unreadable or out-of-range number keeps the previous status; the result tells only
    // whether the exchange worked.
    if (length > 0 && ReadLong(p, reply + length, &number) && number >= 0 && number <= 65535)
        m_nStatus = static_cast<int>(number);
    return true;
}

bool CVansa::ClearStoredStrips()
{
    if (!m_device.SendCommand("99CD", false, 5000))
        return false;
    // The local table is emptied only after the instrument confirmed, so a failed command leaves
    // both sides as they were.
    ClearTargetTable();
    return true;
}

// "0022CF" before and "0122CF" after enclose the measurement, and the second is sent even if
// calibration failed, because Open leaves the instrument in that setting. The battery reads use
// the same pair.
bool CVansa::Calibrate()
{
    m_device.ClearErrors();
    m_device.SendCommand("0022CF", true, 5000);
    // Calibration gets 30 s where the other commands get 5 s.
    const bool ok = m_device.SendCommand("CR", true, 30000);
    // Must be read before the closing command, which overwrites the last status. Bit 7 is ignored:
    // 0x80 passes, 0x01 does not.
    const int status = m_device.GetLastStatus();
    m_device.SendCommand("0122CF", true, 5000);
    return ok && (status & 0x7F) == 0;
}

int CVansa::ReadBatteryLevel()
{
    m_device.ClearErrors();
    m_device.SendCommand("0022CF", true, 5000);
    long number = 0;
    // 101 lies outside 0 to 100 and so tells the caller there was no usable answer;
    // m_nBatteryLevel then keeps its earlier value.
    int level = 101;
    if (ExchangeNumber("06BA", false, &number) && number >= 0 && number <= 1000) {
        // The answer is in steps of 25, so 3 becomes 75 and 4 becomes 100.
        level = static_cast<int>(number * 25);
        m_nBatteryLevel = level;
    }
    m_device.SendCommand("0122CF", true, 5000);
    return level;
}

// Returns the stored flag, which changes only if the exchange delivered a number. After a failed
// read the result is the earlier flag.
bool CVansa::ReadBatteryFlag()
{
    m_device.ClearErrors();
    m_device.SendCommand("0022CF", true, 5000);
    long number = 0;
    if (ExchangeNumber("08BA", false, &number))
        m_bBattery = number == 1;
    m_device.SendCommand("0122CF", true, 5000);
    return m_bBattery;
}

bool CVansa::ReadIdentity()
{
    char reply[1024];
    int length = 0;
    const bool ok = m_device.SendAndReceive("GI", reply, 1023, &length, false, 5000);
    // Taken only after the exchange, so GetIdentity is not blocked for the length of the time-out.
    std::lock_guard<std::mutex> guard(m_lock);
    // Emptied before the reply is checked, so a failed read shows no identity of an earlier one.
    m_identity = VansaIdentity{};
    if (!ok || length <= 0)
        return false;
    const std::string text(reply, static_cast<std::size_t>(length));
    const struct
    {
        const char* key;
        char* field;
    } keys[] = {
        {"Instrument Type:", m_identity.instrumentType}, {"Serial Number:", m_identity.serialNumber},
        {"Main Date Code:", m_identity.mainDateCode},     {"Main Version:", m_identity.mainVersion},
        {"Boot Version:", m_identity.bootVersion},
    };
    for (const auto& k : keys) {
        const std::size_t at = text.find(k.key);
        if (at == std::string::npos)
            continue;
        // Keys are found anywhere in the reply, in any order. For "Serial Number: 12345 Main" the
        // blanks are skipped and "12345" is taken, as a value ends at the next blank or after 31
        // characters. A key that is absent leaves its field empty.
        std::size_t i = at + std::strlen(k.key);
        while (i < text.size() && IsVansaBlank(text[i]))
            ++i;
        std::size_t n = 0;
        while (i + n < text.size() && !IsVansaBlank(text[i + n]) && n < 31)
            ++n;
        std::memcpy(k.field, text.data() + i, n);
        k.field[n] = 0;
    }
    return true;
}

// Asks for the target description and, if it is valid, for the list of strips already stored. The
// result speaks of the description alone; a missing strip list does not change it.
bool CVansa::ReadTargetInfo()
{
    char reply[1024];
    int length = 0;
    bool valid = false;
    if (m_device.SendAndReceive("ST", reply, 1023, &length, false, 5000) && length > 0) {
        VansaTargetTable table;
        valid = ParseTargetDescription(reply, static_cast<std::size_t>(length), &table);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The new table must be in place before the strip list is parsed, since the list is
            // checked against its strip count and added to its received strips.
            m_target = std::move(table);
        }
        if (valid) {
            char list[1024];
            int listLength = 0;
            if (m_device.SendAndReceive("01TT", list, 1023, &listLength, false, 5000) && listLength > 0)
                ParseStoredStripList(list, static_cast<std::size_t>(listLength));
        }
    }
    // Status 51 in the low seven bits is cleared here so that it does not stay behind as an error
    // for later commands.
    if ((m_device.GetLastStatus() & 0x7F) == 51)
        m_device.ClearErrors();
    UpdateTargetStatus();
    return valid;
}

// Derives the status from the table: 1 without a valid target, 2 while strips are missing, 3 when
// all have been received. With 37 strips, 36 received give 2 and 37 give 3.
void CVansa::UpdateTargetStatus()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_target.IsValid())
        m_nStatus = 1;
    else if (m_target.receivedCount < m_target.stripCount)
        m_nStatus = 2;
    else
        m_nStatus = 3;
}

bool CVansa::RequestStrip(long strip)
{
    // The request has room for three digits.
    if (strip < 0 || strip > kVansaMaxStrips)
        return false;
    m_device.ClearErrors();
    char command[16];
    // Strip 7 becomes "00701TS". The reading itself arrives later as a message.
    std::snprintf(command, sizeof command, "%03ld01TS", strip);
    return m_device.SendAsync(command);
}

bool CVansa::SetConfig05(bool on)
{
    return m_device.SendCommand(on ? "0105CF" : "0005CF", true, 5000);
}

// The order of the tests matters. Blank messages are sorted out first, then the fixed length of
// context 3, then the two-letter prefixes, and digits last. Leading blanks are skipped for the
// letters, but the length tests count them. context tells which answer the caller expects; the
// status window passes 0.
int CVansa::ClassifyMessage(const QarnEvent* event, int context) const
{
    if (!event)
        return kVansaMsgNone;
    const char* text = event->text;
    const std::size_t length = text ? event->length : 0;
    std::size_t i = 0;
    while (i < length && IsVansaBlank(text[i]))
        ++i;
    if (i >= length)
        return kVansaMsgBlank;
    if (context == 3 && length == 19)
        return kVansaMsgContext3;
    const char c1 = text[i];
    const char c2 = i + 1 < length ? text[i + 1] : 0;
    const char c3 = i + 2 < length ? text[i + 2] : 0;
    if (c1 == 'C' && c2 == 'S')
        return kVansaMsgStatus;
    if (c1 == 'S' && c2 == 'T')
        return kVansaMsgTarget;
    if (c1 == 'T' && c2 == 'S')
        return kVansaMsgStrip;
    if (c1 == 'C' && c2 == 'D')
        return kVansaMsgCleared;
    const bool digit = c1 >= '0' && c1 <= '9';
    if (context == 1 && digit)
        return kVansaMsgDigits1;
    if (context == 2 && digit)
        return kVansaMsgDigits2;
    // Reached only by texts without a known prefix. "0033" qualifies through its third character,
    // while "0000" does not.
    if (length == 4 && (c2 > '0' || c3 > '0'))
        return kVansaMsgFourDigits;
    return kVansaMsgNone;
}

// Accepts the number with or without its prefix, so "TS 12" and "12" both give 12. 0 stands for no
// number, which works because strips count from 1.
long CVansa::ParseStripNumber(const char* text)
{
    const std::size_t length = BoundedLength(text);
    if (length == 0)
        return 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end && IsVansaBlank(*p))
        ++p;
    if (end - p >= 2 && p[0] == 'T' && p[1] == 'S')
        p += 2;
    long n = 0;
    return ReadLong(p, end, &n) ? n : 0;
}

// Writes three doubles for each patch, so out needs room for count * 3 values. The result is true
// only when all count triples were read; on false, out may already hold the leading ones.
bool CVansa::ParseLabTriples(const char* text, int, long count, double* out)
{
    const std::size_t length = BoundedLength(text);
    if (!out || count <= 0)
        return false;
    const char* p = text;
    const char* end = text + length;
    long stored = 0;
    while (stored < count) {
        double lab[3];
        if (!ReadDouble(p, end, &lab[0]) || !ReadDouble(p, end, &lab[1]) || !ReadDouble(p, end, &lab[2]))
            break;
        // Three zeros mark a patch without a reading and end the data.
        if (lab[0] == 0 && lab[1] == 0 && lab[2] == 0)
            break;
        std::memcpy(out + stored * 3, lab, sizeof lab);
        ++stored;
    }
    return stored == count;
}

// Reads the strip number, then hands the rest of the text to ParseLabTriples. *strip is 0 until
// everything has been parsed, so a caller never gets a strip number with incomplete data.
bool CVansa::ParseStripReading(const char* text, int ignored, long count, double* out, long* strip)
{
    if (strip)
        *strip = 0;
    const std::size_t length = BoundedLength(text);
    const char* p = text;
    const char* end = text + length;
    while (p < end && IsVansaBlank(*p))
        ++p;
    if (end - p >= 2 && p[0] == 'T' && p[1] == 'S')
        p += 2;
    long n = 0;
    if (!ReadLong(p, end, &n) || n == 0)
        return false;
    if (!ParseLabTriples(p, ignored, count, out))
        return false;
    if (strip)
        *strip = n;
    return true;
}

bool CVansa::ParseStatusMessage(const char* text)
{
    const std::size_t length = BoundedLength(text);
    if (length < 2)
        return true;
    // Skips the two prefix letters, so "CS 2" stores 2.
    const char* p = text + 2;
    long number = 0;
    if (ReadLong(p, text + length, &number) && number >= 0 && number <= 65535)
        m_nStatus = static_cast<int>(number);
    return m_nStatus != 6;
}

// Looks at three words at a time: two that name a field and a third with its number. In "Total
// Patches: 729" the words are matched by substring, so the colon does no harm. Words that fit no
// field are passed over, and the fields may come in any order.
bool CVansa::ParseTargetDescription(const char* text, std::size_t length, VansaTargetTable* table)
{
    *table = VansaTargetTable{};
    if (!text)
        return false;
    length = std::min(length, kVansaMaxMessage);
    const std::vector<std::string> words = Words(text, length);
    long number = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& first = words[i];
        const std::string second = i + 1 < words.size() ? words[i + 1] : std::string();
        if (i + 2 < words.size()) {
            const char* p = words[i + 2].c_str();
            long value = 0;
            if (ReadLong(p, p + words[i + 2].size(), &value))
                number = value;
        }
        if (Has(first, "Strip") && Has(second, "Length")) {
            table->patchesPerStrip = number;
        } else if (Has(first, "Total") && Has(second, "Patches")) {
            table->totalPatches = number;
        } else if (Has(first, "Patch") && Has(second, "Width")) {
            table->patchWidth = number;
        } else if (Has(first, "Gap") && Has(second, "Width")) {
            table->gapWidth = number;
        } else if (Has(first, "User") && Has(second, "10")) {
            // Tested before the single digits because "10" also contains "1" and would otherwise
            // land in user[0].
            table->user10 = number;
        } else if (Has(first, "User") && (Has(second, "1") || Has(second, "2") || Has(second, "3") ||
                                          Has(second, "4"))) {
            const int k = Has(second, "1") ? 0 : Has(second, "2") ? 1 : Has(second, "3") ? 2 : 3;
            // The slot is one below the number in the text: "User 3: 1" puts 1 into user[2], which
            // ThrumTargetText shows as RGB.
            table->user[k] = number;
            table->userCopy[k] = number;
        } else if (Has(first, "User") && (Has(second, "5") || Has(second, "6") || Has(second, "7") ||
                                          Has(second, "8") || Has(second, "9"))) {
            for (int k = 5; k <= 9; ++k)
                if (Has(second, std::to_string(k).c_str())) {
                    table->user[k - 1] = number;
                    break;
                }
        } else if (Has(first, "TID") && Has(second, "Checksum")) {
            table->checksum = number;
        }
    }
    // An invalid description leaves nothing behind; counts the strip request
    // could not name are refused, not allocated.
    if (!table->IsValid() || table->totalPatches > kVansaMaxPatches) {
        *table = VansaTargetTable{};
        return false;
    }
    // Rounded up so that a partly filled last strip counts. 729 patches at 20 per strip give (729
    // + 19) / 20 = 37 strips. The division relies on the validity check above having come first.
    table->stripCount = (table->totalPatches + table->patchesPerStrip - 1) / table->patchesPerStrip;
    if (table->stripCount > kVansaMaxStrips) {
        *table = VansaTargetTable{};
        return false;
    }
    table->received.reserve(static_cast<std::size_t>(table->stripCount));
    return true;
}

// Replaces the whole stored table, including the received strips. An invalid description stores an
// empty table and returns false.
bool CVansa::ParseTargetInfoMessage(const char* text, std::size_t length)
{
    if (!text)
        return false;
    length = std::min(length, kVansaMaxMessage);
    std::size_t i = 0;
    while (i < length && IsVansaBlank(text[i]))
        ++i;
    if (i + 1 < length && text[i] == 'S' && text[i + 1] == 'T')
        i += 2;
    VansaTargetTable table;
    // Parsed into a local table without the lock, so readers see either the old target or the
    // complete new one.
    const bool valid = ParseTargetDescription(text + i, length - i, &table);
    std::lock_guard<std::mutex> guard(m_lock);
    m_target = std::move(table);
    return valid;
}

// Adds to the strips already marked and does not start a new list. Numbers that are repeated or
// outside the target are passed over by AddReceivedLocked.
void CVansa::ParseStoredStripList(const char* text, std::size_t length)
{
    if (!text)
        return;
    length = std::min(length, kVansaMaxMessage);
    const std::vector<std::string> words = Words(text, length);
    std::lock_guard<std::mutex> guard(m_lock);
    for (const std::string& word : words) {
        if (m_target.receivedCount >= m_target.stripCount)
            break;
        // The list ends at the first word that does not begin with a digit, so text after the
        // numbers is not taken for strips.
        if (word.empty() || word[0] < '0' || word[0] > '9')
            break;
        AddReceivedLocked(std::strtol(word.c_str(), nullptr, 10));
    }
}

// Four hex digits in either case become the device's last status: "001F" gives 1 * 16 + 15 = 31.
// Another length or a character that is not a hex digit sets it to 0.
void CVansa::ParseHexMessage(const char* text, std::size_t length)
{
    int value = 0;
    if (text && length == 4) {
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0) {
                value = 0;
                break;
            }
            value = value * 16 + digit;
        }
    }
    m_device.SetLastStatus(value);
}

bool CVansa::MarkStripReceived(long strip)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return AddReceivedLocked(strip);
}

// The caller must hold m_lock, which is not recursive. True means the strip is new, so received
// holds no duplicates and never more than stripCount entries.
bool CVansa::AddReceivedLocked(long strip)
{
    // Numbers outside the stored target are no strip of it.
    if (strip < 1 || strip > m_target.stripCount || m_target.receivedCount >= m_target.stripCount)
        return false;
    if (std::find(m_target.received.begin(), m_target.received.end(), strip) != m_target.received.end())
        return false;
    m_target.received.push_back(static_cast<int>(strip));
    // Taken from the list itself, so the count and the list cannot drift apart.
    m_target.receivedCount = static_cast<long>(m_target.received.size());
    return true;
}

// Takes m_lock itself, so it must not be called with that lock held.
void CVansa::ClearTargetTable()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_target = VansaTargetTable{};
}

// Returns a copy made under the lock; the caller can go through it while messages keep changing
// the original.
VansaTargetTable CVansa::GetTargetTable() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_target;
}

VansaIdentity CVansa::GetIdentity() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_identity;
}
