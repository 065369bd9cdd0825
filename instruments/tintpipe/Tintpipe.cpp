/*
 * Talks to an instrument over a serial line in typed frames, through calls that return 0 or a
 * TP_ERR code. Exchange sends a command with SendFrame and waits in ReadReply; Pump does the
 * reading for both this and the polling calls, and queues messages that arrive in between.
 * InitTintpipe must choose the kind before TPOpenConnection. A strip is read by defining it,
 * making that definition active and then calling TPGetLabStrip with a matching count. Errors pass
 * through Fail, which keeps a text beside the code.
 */
#include "instruments/tintpipe/Tintpipe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tintpipe;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Copies text into a caller's buffer, always terminated inside it.
void CopyOut(const std::string& text, char* buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return;
    // One byte is kept for the terminator: with a capacity of 4, "KETRO" is cut to "KET".
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Every kind but Ketro maps to the other name, which holds because InitTintpipe admits just these
// two.
const char* IdentityOf(int kind)
{
    return kind == kTintpipeKetro ? "KETRO" : "STRELL";
}

} // namespace

const char* TintpipeCodeText(int code)
{
    // An unknown code gives an empty string, not null. TPGetMessageForErrorCode relies on that to
    // tell known codes from unknown ones, so a new code needs its case here.
    switch (code) {
    case 0: return "no error";
    case TP_ERR_NOT_INITIALIZED: return "the library was not initialised";
    case TP_ERR_BAD_KIND: return "unknown instrument kind";
    case TP_ERR_PORT: return "the serial port cannot be opened";
    case TP_ERR_NO_INSTRUMENT: return "the instrument does not answer on the port";
    case TP_ERR_TIMEOUT: return "the instrument did not answer in time";
    case TP_ERR_DISCONNECTED: return "the instrument was disconnected";
    case TP_ERR_BAD_REPLY: return "the instrument's reply cannot be used";
    case TP_ERR_INSTRUMENT: return "the instrument reported an error";
    case TP_ERR_ARGUMENT: return "a value outside its range";
    case TP_ERR_NOT_OPEN: return "no connection to the instrument";
    case TP_ERR_STOPPED: return "stopped by the user";
    case TP_ERR_REPLY_TOO_LONG: return "the reply does not fit its buffer";
    case TP_ERR_SHORT_STRIP: return "the strip holds fewer values than defined";
    default: return "";
    }
}

CTintpipe::CTintpipe(std::shared_ptr<ISerialPortProvider> ports, const CommTimeouts& timeouts)
    : m_ports(std::move(ports)), m_timeouts(timeouts)
{
}

CTintpipe::~CTintpipe() = default;

// Stores the text and hands the code back, so callers can write return Fail(...). An empty text
// takes the code's standard wording, and the device name is put in front unless the text already
// has it.
int CTintpipe::Fail(int code, const std::string& text)
{
    m_errorText = text.empty() ? std::string(TintpipeCodeText(code)) : text;
    if (!m_device.empty() && text.find(m_device) == std::string::npos)
        m_errorText = m_device + ": " + m_errorText;
    return code;
}

int CTintpipe::NoLine()
{
    // A line that went away stays reported as gone, not as never opened.
    return m_lost ? Fail(TP_ERR_DISCONNECTED, DisconnectedError(m_device).text) : Fail(TP_ERR_NOT_OPEN, {});
}

int CTintpipe::InitTintpipe(int kind)
{
    // Checked before closing, so a refused kind leaves a running connection untouched.
    if (kind != kTintpipeStrell && kind != kTintpipeKetro)
        return Fail(TP_ERR_BAD_KIND, {});
    CloseTintpipe();
    m_kind = kind;
    return 0;
}

// Forgets everything tied to the connection, including which strips were defined. m_kind stays, so
// TPOpenConnection can follow without another InitTintpipe.
int CTintpipe::CloseTintpipe()
{
    m_line.reset();
    m_lost = false;
    m_reader.Reset();
    m_messages.clear();
    m_strayReplies.clear();
    m_activeDefinition = -1;
    std::fill(std::begin(m_definedPatches), std::end(m_definedPatches), 0);
    return 0;
}

int CTintpipe::TPOpenConnection(int portIndex)
{
    if (m_kind == 0)
        return Fail(TP_ERR_NOT_INITIALIZED, {});
    // The index counts from 0 and the provider's ports from 1: index 0 opens port 1 and 254 opens
    // port 255.
    if (portIndex < 0 || portIndex > 254)
        return Fail(TP_ERR_ARGUMENT, "port index " + std::to_string(portIndex) + " is not a serial port");
    m_line.reset();
    m_lost = false;
    if (!m_ports)
        m_ports = std::make_shared<CSystemSerialPorts>();
    DeviceError error;
    m_line = m_ports->OpenPort(portIndex + 1, SerialFraming{}, &error);
    // Set before the result is looked at, so that Fail can name the port even when it did not
    // open.
    m_device = m_ports->DeviceOf(portIndex + 1);
    if (!m_line)
        return Fail(TP_ERR_PORT, error.text);
    // Half a frame from the previous connection, or bytes already waiting, could otherwise be
    // taken for the answer to ID.
    m_reader.Reset();
    m_line->DiscardInput();
    // The instrument names itself; another one (or none) is not ours.
    std::string reply;
    const int code = Exchange("ID", 2000, &reply);
    // Only the start of the reply is compared, so the instrument may add more after its name.
    if (code == 0 && reply.rfind(IdentityOf(m_kind), 0) == 0)
        return 0;
    // A line without the expected instrument is not kept. Stop and disconnect go back as they are;
    // a timeout, an error answer or a wrong name all become TP_ERR_NO_INSTRUMENT.
    m_line.reset();
    if (code == TP_ERR_STOPPED || code == TP_ERR_DISCONNECTED)
        return code;
    return Fail(TP_ERR_NO_INSTRUMENT, "no Norvel " + std::string(m_kind == kTintpipeKetro ? "Ketro" : "Strell") +
                                          " answers on " + m_device);
}

int CTintpipe::SendFrame(char type, const std::string& payload)
{
    if (!m_line)
        return NoLine();
    // The payload is escaped before framing, so the length that counts is the escaped one. An
    // empty frame is how EncodeFrame refuses.
    const std::string frame = EncodeFrame(type, EscapePayload(payload));
    if (frame.empty())
        return Fail(TP_ERR_ARGUMENT, "a command too long for the line");
    DeviceError error;
    // The time allowed grows with the frame: a constant of 50 and a multiplier of 10 give a
    // 20-byte frame 250 ms.
    const auto timeout = std::chrono::milliseconds(m_timeouts.writeTotalConstant +
                                                   m_timeouts.writeTotalMultiplier * static_cast<int>(frame.size()));
    switch (m_line->Write(frame.data(), frame.size(), timeout, m_stop, &error)) {
    case IoStatus::Ok: return 0;
    case IoStatus::Stopped: return Fail(TP_ERR_STOPPED, {});
    case IoStatus::Disconnected: return Fail(TP_ERR_DISCONNECTED, DisconnectedError(m_device).text);
    case IoStatus::Timeout: return Fail(TP_ERR_TIMEOUT, error.text);
    case IoStatus::Failed: break;
    }
    // A failed write is reported as a disconnect, with the port's own text when it gave one.
    return Fail(TP_ERR_DISCONNECTED, error.text.empty() ? DisconnectedError(m_device).text : error.text);
}

// Reads bytes until the time is up and sorts the finished frames. With stopAtReply it returns at
// the first reply or error frame; without it such frames go to m_strayReplies. Running out of time
// returns 0, so the caller must look at *gotReply. Both pointers must be valid.
int CTintpipe::Pump(int timeoutMs, bool stopAtReply, Frame* reply, bool* gotReply)
{
    if (!m_line)
        return NoLine();
    *gotReply = false;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        // This turns negative once the deadline has passed and is then clamped to 0. The loop
        // still takes bytes until ReadByte reports a timeout, so a call with 0 ms collects what is
        // already there.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        std::uint8_t byte = 0;
        DeviceError error;
        const IoStatus status = m_line->ReadByte(byte, std::max(left, std::chrono::milliseconds(0)), m_stop, &error);
        if (status == IoStatus::Timeout)
            return 0;
        if (status == IoStatus::Stopped)
            return Fail(TP_ERR_STOPPED, {});
        if (status != IoStatus::Ok) {
            m_line.reset(); // gone: every later call reports it at once
            m_lost = true;
            return Fail(TP_ERR_DISCONNECTED, DisconnectedError(m_device).text);
        }
        Frame frame;
        if (m_reader.Feed(static_cast<char>(byte), &frame) != CFrameReader::Result::Frame)
            continue; // noise and broken frames are dropped
        std::string text;
        if (!UnescapePayload(frame.payload, &text))
            continue;
        if (frame.type == kFrameMessage) {
            // At most 256 messages are kept. When the queue is full the new one is dropped and the
            // older ones stay.
            int code = 0, value = 0;
            if (ParseMessage(text, &code, &value) && m_messages.size() < 256)
                m_messages.emplace_back(code, value);
            continue;
        }
        if (frame.type != kFrameReply && frame.type != kFrameError)
            continue;
        // From here on the payload is the unescaped text, which is what Exchange and the stray
        // list hand out.
        frame.payload = std::move(text);
        if (stopAtReply) {
            *reply = std::move(frame);
            *gotReply = true;
            return 0;
        }
        if (m_strayReplies.size() < 64)
            m_strayReplies.push_back(frame.payload);
    }
}

int CTintpipe::ReadReply(int timeoutMs, Frame* reply)
{
    bool got = false;
    const int code = Pump(timeoutMs, true, reply, &got);
    if (code != 0)
        return code;
    // Pump does not count silence as an error, but a caller waiting for a reply does.
    return got ? 0 : Fail(TP_ERR_TIMEOUT, NoReplyError(m_device, "", timeoutMs).text);
}

int CTintpipe::Exchange(const std::string& command, int timeoutMs, std::string* reply)
{
    int code = SendFrame(kFrameCommand, command);
    if (code != 0)
        return code;
    Frame frame;
    code = ReadReply(timeoutMs, &frame);
    // Replaces the text ReadReply left, which could not say which command went unanswered.
    if (code == TP_ERR_TIMEOUT)
        return Fail(code, NoReplyError(m_device, PrintableDeviceText(command), timeoutMs).text);
    if (code != 0)
        return code;
    if (frame.type == kFrameError) {
        // Nine characters at most keep the number within an int, as 999999999 still fits. Text
        // without digits gives 0.
        m_instrumentError = std::atoi(frame.payload.substr(0, 9).c_str());
        return Fail(TP_ERR_INSTRUMENT, "the instrument answered " + PrintableDeviceText(command) + " with error " +
                                           std::to_string(m_instrumentError));
    }
    *reply = std::move(frame.payload);
    return 0;
}

int CTintpipe::TPSendData(const char* text, int length)
{
    // The limit applies to the text before SendFrame escapes it, and is a third of the largest
    // payload.
    if (!text || length < 0 || static_cast<std::size_t>(length) > kMaxPayload / 3)
        return Fail(TP_ERR_ARGUMENT, {});
    return SendFrame(kFrameData, std::string(text, static_cast<std::size_t>(length)));
}

int CTintpipe::TPSendCmdRcvResp(const char* command, int length, char* reply, int* replyLength, int /*mode*/,
                                int timeoutMs)
{
    // *replyLength brings in the buffer size and takes out the reply's length. It is cleared at
    // once, along with the buffer, so a failing call never leaves an old reply behind.
    const int capacity = replyLength ? *replyLength : 0;
    if (replyLength)
        *replyLength = 0;
    CopyOut({}, reply, capacity);
    if (!command || length <= 0 || static_cast<std::size_t>(length) > kMaxPayload / 3 || timeoutMs < 0)
        return Fail(TP_ERR_ARGUMENT, {});
    std::string text;
    const int code = Exchange(std::string(command, static_cast<std::size_t>(length)), timeoutMs, &text);
    if (code != 0)
        return code;
    // A 9-byte reply needs a capacity of 10 for its terminator. The instrument has already carried
    // out the command when this fails. A null replyLength ends here too, since it makes the
    // capacity 0.
    if (!reply || capacity <= 0 || text.size() >= static_cast<std::size_t>(capacity))
        return Fail(TP_ERR_REPLY_TOO_LONG, "the reply to " + PrintableDeviceText(command) + " is " +
                                               std::to_string(text.size()) + " bytes long");
    CopyOut(text, reply, capacity);
    *replyLength = static_cast<int>(text.size());
    return 0;
}

int CTintpipe::TPGetResponsePackets(char* buffer, int* length, int /*mode*/)
{
    const int capacity = length ? *length : 0;
    if (length)
        *length = 0;
    CopyOut({}, buffer, capacity);
    if (!m_line)
        return NoLine();
    Frame unused;
    bool got = false;
    // The code is returned only at the end, so replies that came in before a disconnect still
    // reach the caller.
    const int code = Pump(0, false, &unused, &got);
    std::string all;
    for (const std::string& r : m_strayReplies)
        all += r;
    // The replies are joined without a separator, and whatever does not fit the buffer is gone
    // after this call.
    m_strayReplies.clear();
    CopyOut(all, buffer, capacity);
    if (length && capacity > 0)
        *length = static_cast<int>(std::min(all.size(), static_cast<std::size_t>(capacity - 1)));
    return code;
}

bool CTintpipe::TPCheckForMessageCode(int* code, int* value)
{
    // The line is read only when nothing is queued. Pump's code is dropped here; after a
    // disconnect m_lost makes the next call that needs the line report it.
    if (m_messages.empty() && m_line) {
        Frame unused;
        bool got = false;
        Pump(0, false, &unused, &got);
    }
    if (m_messages.empty())
        return false;
    if (code)
        *code = m_messages.front().first;
    if (value)
        *value = m_messages.front().second;
    m_messages.pop_front();
    return true;
}

int CTintpipe::TPWaitForInput(int ms)
{
    if (!m_line)
        return NoLine();
    if (!m_messages.empty())
        return 0;
    Frame unused;
    bool got = false;
    // The wait is cut to 20 ms, so a request for 500 returns early. The result is 0 whether or not
    // anything came; TPCheckForMessageCode tells.
    return Pump(std::clamp(ms, 0, 20), false, &unused, &got);
}

int CTintpipe::TPGetMessageForErrorCode(int code, char* shortText, int shortCapacity, char* longText,
                                        int longCapacity)
{
    const char* text = TintpipeCodeText(code);
    // Code 0 is a known one and gives "TP0" with "no error"; a code without a text gives "TP?" and
    // TP_ERR_ARGUMENT.
    CopyOut(*text ? "TP" + std::to_string(code) : "TP?", shortText, shortCapacity);
    CopyOut(*text ? std::string(text) : "unknown code " + std::to_string(code), longText, longCapacity);
    return *text ? 0 : TP_ERR_ARGUMENT;
}

int CTintpipe::TPClearErrors()
{
    m_messages.clear();
    m_strayReplies.clear();
    // Cleared before sending, so if the instrument answers CE with an error, that new number is
    // the one that remains.
    m_instrumentError = 0;
    std::string reply;
    return Exchange("CE", 2000, &reply);
}

int CTintpipe::TPSetStripDefinition(int patches, double patchLength, double gap, int leader, int number, int flags)
{
    // Numbers that do not fit their fields are refused, never sent cut.
    if (patches < 1 || patches > 999 || !(patchLength > 0 && patchLength < 1000) || !(gap >= 0 && gap < 1000) ||
        leader < 0 || leader > 9999 || number < 0 || number > 9 || flags < 0 || flags > 99)
        return Fail(TP_ERR_ARGUMENT, "a strip definition outside the instrument's range (" + std::to_string(patches) +
                                         " patches)");
    char command[64];
    // Numbers are padded with zeros: definition 2 with 24 patches of 7 mm, gap 0.5, leader 30 and
    // flags 1 becomes DS2,024,007.00,000.50,0030,01.
    std::snprintf(command, sizeof command, "DS%d,%03d,%06.2f,%06.2f,%04d,%02d", number, patches, patchLength, gap,
                  leader, flags);
    std::string reply;
    const int code = Exchange(command, 2000, &reply);
    // Noted only once the instrument has accepted it, because later calls trust this table. A
    // count of 0 means not defined.
    if (code == 0)
        m_definedPatches[number] = patches;
    return code;
}

int CTintpipe::TPSetActiveStripDef(int number)
{
    if (number < 0 || number > 9 || m_definedPatches[number] == 0)
        return Fail(TP_ERR_ARGUMENT, "strip definition " + std::to_string(number) + " is not defined");
    std::string reply;
    const int code = Exchange("AS" + std::to_string(number), 2000, &reply);
    if (code == 0)
        m_activeDefinition = number;
    return code;
}

int CTintpipe::TPGetLabStrip(int kind, TPLabStrip* strip)
{
    if (kind != 4 || !strip || !strip->values || strip->count < 1)
        return Fail(TP_ERR_ARGUMENT, {});
    // The -1 of no active definition must be caught before it is used as an index.
    if (m_activeDefinition < 0 || m_definedPatches[m_activeDefinition] != strip->count)
        return Fail(TP_ERR_ARGUMENT, "the strip record does not match the active definition");
    std::string reply;
    int code = Exchange("GL", 5000, &reply);
    if (code != 0)
        return code;
    // "n;L,a,b;L,a,b;..." with exactly n triples.
    const char* p = reply.c_str();
    char* end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p || *end != ';' || n < 0 || n > 999)
        return Fail(TP_ERR_BAD_REPLY, BadReplyError(m_device, "GL", reply).text);
    // Too few values has its own code, apart from a garbled reply. When the reply holds more than
    // asked for, just the first count triples are read.
    if (n < strip->count)
        return Fail(TP_ERR_SHORT_STRIP, "the strip read holds " + std::to_string(n) + " of " +
                                            std::to_string(strip->count) + " values");
    p = end + 1;
    for (int i = 0; i < strip->count; ++i) {
        for (int k = 0; k < 3; ++k) {
            const double v = std::strtod(p, &end);
            const char expected = k < 2 ? ',' : ';';
            // Comparing this way also refuses NaN, which strtod accepts as text. Only the third
            // number of a triple may be ended by the end of the reply.
            if (end == p || !(v >= -1000 && v <= 1000) || (*end != expected && !(k == 2 && *end == '\0')))
                return Fail(TP_ERR_BAD_REPLY, BadReplyError(m_device, "GL", reply).text);
            // Values are stored as they are parsed, so after an error the caller's array may be
            // partly overwritten.
            strip->values[i * 3 + k] = v;
            // At the end of the text p stays on the terminator. If a triple is still due, the next
            // strtod reads nothing and the reply is refused.
            p = *end ? end + 1 : end;
        }
    }
    return 0;
}

// Closes an earlier session first. *open turns true once InitTintpipe succeeds and stays so even
// if the connection then fails, so the next call closes again. The port counts from 1 here: port 3
// is passed on as index 2.
int OpenTintpipe(CTintpipe& library, bool* open, int kind, int port)
{
    if (*open) {
        library.CloseTintpipe();
        *open = false;
    }
    int code = library.InitTintpipe(kind);
    if (code != 0)
        return code;
    *open = true;
    code = library.TPOpenConnection(port - 1);
    return code;
}
