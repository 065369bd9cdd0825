/*
 * Drives the USB strip readers: commands go out as blocking exchanges, while a strip comes back as
 * a message on the library's own thread. Open has to succeed first, since the exchanges and
 * listeners use its connection handle. InitializeStrip then sets up the strip, waits for its
 * message through a fresh QarnReceiver and parses the text into m_values. The receiver's fields
 * are shared between the two threads and guarded by its lock. The derived classes vary the startup
 * commands, the definition text, the calibration and the test for an acceptable strip.
 */
#include "instruments/StrellUsb.h"

#include "instruments/StripCommands.h"
#include "instruments/UsbPipes.h"

#include <chrono>
#include <cstring>

namespace {

// Upper bound for one command and its answer, shared by Exchange and IsOnBase.
constexpr int kExchangeTimeoutMs = 60000;
// How often a wait looks at the abandon flag, which nothing signals.
constexpr std::chrono::milliseconds kWaitSlice{20};

// The stop event is handed to the prompt, so an answer other than kPromptOk can mean a stop as
// well as a refusal. Callers check IsStopRequested to tell the two apart.
int AskCalibration(IPromptService& prompts, int dialogId, int pictureId, const CManualResetEvent* stop)
{
    PromptRequest request;
    request.kind = PromptRequest::Kind::Picture;
    request.dialogId = dialogId;
    request.pictureId = pictureId;
    return prompts.Ask(request, {}, stop);
}

// Open sends these in order and finds the end by the nullptr, so the list must keep it as its last
// entry.
const char* const kStrellStartup[] = {"0105CF", "0418CF", "0007CF", "000FCF", "0317CF", nullptr};
const char* const kPimbarStartup[] = {"0105CF", "0058CF", "0418CF", "0007CF", "000FCF",
                                      "0317CF", "01PB",   "XE",     "CE",     nullptr};

} // namespace

// ---------------------------------------------------------------- QarnReceiver

QarnReceiver::QarnReceiver(CQarnLibrary& library, QarnHandle handle, CStrellUSB* instrument)
    : m_library(library), m_hConnection(handle), m_pInstrument(instrument)
{
}

// Nothing to unregister here: Wait takes its listener off again before it returns.
QarnReceiver::~QarnReceiver() = default;

// Runs on the library's thread. The receiver pointer is the `this` that Wait gave to
// RegisterListener, so the object must live until the listener is unregistered.
unsigned char QarnReceiver::Listener(const QarnEvent* event, void* receiver)
{
    if (!event || !receiver)
        return 0;
    auto* self = static_cast<QarnReceiver*>(receiver);
    // A pulled cable sets its own flag and leaves m_bReceived alone, so Wait wakes early and the
    // caller can tell a removal from a time-out.
    if (event->type == kQarnEventRemoved) {
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_bRemoved = true;
        self->m_changed.notify_all();
        return 0;
    }
    self->OnMessage(event->length, event->text, event->value);
    return 0;
}

// Stores the message and sets m_bReceived under one lock, so a reader that sees the flag also sees
// the matching text, length and value. A later message would overwrite an earlier one.
void QarnReceiver::OnMessage(unsigned length, const char* text, int value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A null text is stored as an empty string with length 0, whatever length came with it.
    m_text.assign(text ? text : "", text ? length : 0);
    m_nLength = static_cast<unsigned>(m_text.size());
    m_nValue = value;
    m_bReceived = true;
    m_changed.notify_all();
}

// Registers the listener only for the duration of the wait. The received flag is not reset here,
// so each receiver serves for one message and WaitForMessage makes a new one every time.
bool QarnReceiver::Wait(volatile int* abandon, int timeoutMs, IWaitClock& clock)
{
    const int id = m_library.RegisterListener(m_hConnection, kQarnListenData, &QarnReceiver::Listener, this, 1);
    // Without a listener no removal event can reach this object, so the removed flag is derived
    // from the library's error code instead.
    if (id == 0) {
        std::lock_guard<std::mutex> guard(m_lock);
        int code = 0, detail = 0;
        m_library.GetLastQarnError(m_hConnection, &code, &detail);
        m_bRemoved = code == kQarnErrorRemoved;
        return false;
    }
    // The deadline runs on the driver's clock; the slices only bound how
    // late a stop or the abandon flag is seen.
    const auto deadline = clock.Now() + IWaitClock::Duration(timeoutMs);
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The flags are tested under the lock before the first sleep, so a message that arrived
        // right after registration is not missed.
        while (!m_bReceived && !m_bRemoved && clock.Now() < deadline && !(abandon && *abandon) &&
               !(m_pInstrument && m_pInstrument->StopRequested()))
            m_changed.wait_for(lock, kWaitSlice);
    }
    // Returns once the listener can no longer run: the text is ours from here.
    m_library.UnregisterListener(m_hConnection, id);
    // Reports the flag and not the reason for waking: a message that arrives just as the deadline
    // passes still counts.
    return IsReceived();
}

bool QarnReceiver::IsReceived() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bReceived;
}

bool QarnReceiver::IsRemoved() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bRemoved;
}

std::string QarnReceiver::GetText() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_text;
}

unsigned QarnReceiver::GetLength() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nLength;
}

int QarnReceiver::GetValue() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nValue;
}

// ---------------------------------------------------------------- CStrellUSB

CStrellUSB::CStrellUSB(const InstrumentServices& services, const char* model)
    : CStrell(services), m_qarn(CQarnLibrary::For(services.usb)), m_nProductId(UsbProductIdOf(model))
{
}

// The receiver goes first because it refers to the library and the connection; then the connection
// is disconnected before it is destroyed. A handle of 0 means there is none.
CStrellUSB::~CStrellUSB()
{
    m_pReceiver.reset();
    if (m_hConnection != 0) {
        m_qarn->Disconnect(m_hConnection);
        m_qarn->DestroyConnection(m_hConnection);
        m_hConnection = 0;
    }
}

// Replaces a library code of 0 by kQarnErrorNoAnswer, so a failure is not recorded as success. The
// fixed result 0 lets Open return it directly.
int CStrellUSB::FailLibrary()
{
    int code = 0, detail = 0;
    m_qarn->GetLastQarnError(m_hConnection, &code, &detail);
    SetError(code != 0 ? code : kQarnErrorNoAnswer, m_qarn->GetLastQarnErrorText(m_hConnection));
    return 0;
}

// True needs both a completed exchange and status 0. Only a failed exchange records an error; a
// non-zero status shows in the result alone. The reply text is dropped.
bool CStrellUSB::Exchange(const char* command)
{
    char reply[256];
    int length = 0, status = 0;
    const bool ok = m_qarn->SendAndReceive(m_hConnection, command, static_cast<int>(std::strlen(command)), 0, 0,
                                           reply, 255, kExchangeTimeoutMs, &length, &status);
    if (!ok)
        FailLibrary();
    return ok && status == 0;
}

const char* const* CStrellUSB::StartupCommands() const
{
    return kStrellStartup;
}

// The serial port arguments are ignored: the product id and m_strSerial select the instrument.
// Returns 1 on success and 0 on failure.
int CStrellUSB::Open(int, unsigned long, char, int, int)
{
    // An existing connection makes a second Open fail.
    if (m_hConnection != 0) {
        SetError(kQarnErrorArgument, "the instrument is already open");
        return 0;
    }
    m_hConnection = m_qarn->CreateUSBConnection(m_nProductId, m_strSerial.c_str(), m_nConnectFlag);
    if (m_hConnection == 0) {
        // No connection exists yet, so the error is asked for with handle 0.
        int code = 0, detail = 0;
        m_qarn->GetLastQarnError(0, &code, &detail);
        SetError(code, m_qarn->GetLastQarnErrorText(0));
        return 0;
    }
    if (!m_qarn->Connect(m_hConnection))
        return FailLibrary();
    m_qarn->SetMsgTerminator(m_hConnection, 3);
    SelectMode();
    for (const char* const* command = StartupCommands(); *command; ++command)
        Exchange(*command);
    // A startup command may have left an error behind. That does not fail Open, so the error is
    // cleared.
    SetError(0);
    return 1;
}

// The reflection command has no leader, so the patches per row are not used.
bool CStrellUSB::BuildStripDefinition(double patchLength, double gap, int, std::string* command)
{
    return ::BuildStripDefinition(m_nStripPatches, patchLength, gap, false, 0, command);
}

int CStrellUSB::SendStripDefinition(double patchLength, double gap)
{
    // Without a chart the row length is 0; it matters only to the transmission definition, which
    // computes a leader from it.
    const IPatchChart* chart = GetTarget();
    const int perRow = chart ? chart->GetPatchesPerRow(-1) : 0;
    std::string command;
    if (!BuildStripDefinition(patchLength, gap, perRow, &command)) {
        // m_nStripPatches includes the lead patch, so the message takes one off to give the
        // chart's own count.
        SetError(kStrellUsbBadDefinition, "a strip of " + std::to_string(m_nStripPatches - 1) + " patches of " +
                                              std::to_string(patchLength) + " mm cannot be defined in the instrument");
        return kStrellUsbBadDefinition;
    }
    // The instrument's answer to a definition is not looked at.
    Exchange(command.c_str());
    return 0;
}

// Keeps the stored text when the code is the one already recorded, such as 262 from
// SendStripDefinition. Other codes, and always 258 and 260, get their text from CStrell::Fail.
int CStrellUSB::Fail(int code)
{
    // The text of the failure was kept with it; the serial library knows nothing of it.
    if (code != 258 && code != 260 && code == m_nErrorCode) {
        SetError(code, m_strErrorText);
        return 0;
    }
    return CStrell::Fail(code);
}

void CStrellUSB::ClearAfterStrip()
{
    Exchange("XE");
    Exchange("CE");
}

// The new receiver ensures that an earlier strip's text cannot pass for this one. While the
// instrument is held, Wait is not entered and so no listener is registered.
int CStrellUSB::WaitForMessage(volatile int* abandon)
{
    m_pReceiver = std::make_unique<QarnReceiver>(*m_qarn, m_hConnection, this);
    while (!IsStopRequested() && !(abandon && *abandon)) {
        if (IsHeld()) {
            // Held: nothing is taken; look again shortly.
            if (HoldEvent())
                Clock().WaitFor(kWaitSlice, StopEvent());
            continue;
        }
        if (m_pReceiver->Wait(abandon, kStrellStripWaitMs, Clock()))
            return 0;
        if (m_pReceiver->IsRemoved()) {
            FailLibrary();
            // The result must not be 0 here, because 0 tells the caller that a message came.
            return m_nErrorCode != 0 ? m_nErrorCode : kQarnErrorRemoved;
        }
        if (!IsStopRequested() && !(abandon && *abandon))
            return kStrellNoStrip; // the user hears of it instead of a silent wait
    }
    return 260;
}

// On success the receiver is kept, because InitializeStrip still reads the text from it. A
// non-zero message value becomes 257 and the receiver is dropped.
int CStrellUSB::WaitStripRead(volatile int* abandon)
{
    const int code = WaitForMessage(abandon);
    if (code != 0)
        return code;
    const int value = m_pReceiver->GetValue();
    // Sent before the value is judged, so the commands follow a strip reported as bad too.
    ClearAfterStrip();
    if (value == 0)
        return 0;
    m_pReceiver.reset();
    return 257;
}

// Keeps waiting until a strip read on the base arrives. Each rejected strip starts a new
// WaitForMessage, with a new receiver and the full strip wait of 300000 ms.
int CPimbar::WaitStripRead(volatile int* abandon)
{
    for (;;) {
        const int code = WaitForMessage(abandon);
        if (code != 0)
            return code;
        const int value = m_pReceiver->GetValue();
        ClearAfterStrip();
        if (value != 0) {
            m_pReceiver.reset();
            return 257;
        }
        // A strip read while the instrument is off its base is not the user's strip.
        bool onBase = false;
        // The length is tested first, so an empty message is rejected without asking the
        // instrument. A failed base query rejects the strip as well.
        if (m_pReceiver->GetLength() > 0 && IsOnBase(&onBase) && onBase)
            return 0;
    }
}

// Returns 1 when the strip's values are ready and 0 otherwise. An abandoned strip returns 0
// without an error of its own when the flag is seen before the wait.
int CStrellUSB::InitializeStrip(long patchIndex, volatile int* abandon)
{
    if (abandon && *abandon)
        return 0;
    // Until this strip is read, nothing of the last one is handed out.
    m_nNext = m_nStripPatches + 1;
    const int setup = SetupStrip(patchIndex);
    if (setup != 0)
        return Fail(setup);
    if (abandon && *abandon)
        return 0;
    const int code = WaitStripRead(abandon);
    // Checked before the result, so a stop wins even when the strip arrived at the same moment.
    if (IsStopRequested())
        return Fail(260);
    if (code != 0) {
        // Only 257, 260 and 263 still need their text here; for the other codes FailLibrary has
        // already recorded it.
        if (code == 257)
            SetError(257, "the strip reader reported an error for the strip");
        else if (code == 260 || code == kStrellNoStrip)
            CStrell::Fail(code);
        return 0;
    }
    // Three values per patch, lead patch included: 24 chart patches give 25 strip patches and 75
    // values.
    if (m_values.size() != static_cast<std::size_t>(m_nStripPatches) * 3)
        m_values.assign(static_cast<std::size_t>(m_nStripPatches) * 3, 0.0);
    const std::string text = m_pReceiver ? m_pReceiver->GetText() : std::string();
    // A strip with fewer numbers than its patches, or a token that is no number, fails.
    if (!ReadStripNumbers(text.data(), text.size(), m_values.data(), m_nStripPatches * 3)) {
        // The parser may have stored some numbers before it failed, so the values are zeroed
        // rather than left half filled.
        m_values.assign(m_values.size(), 0.0);
        m_nNext = m_nStripPatches + 1;
        SetError(257, "the strip message had " + std::string(text.empty() ? "no" : "too few or unreadable") +
                          " readings for " + std::to_string(m_nStripPatches) + " patches");
        return 0;
    }
    m_nNext = 1;
    return 1;
}

// Returns 1 when done, 0 on failure or stop and -1 when the user declined, which also sets
// m_bSkipped.
int CStrellUSB::CalibrateReflectionUsb()
{
    m_bSkipped = false;
    if (AskCalibration(Prompts(), 573, 137, StopEvent()) != kPromptOk) {
        if (IsStopRequested())
            return 0;
        m_bSkipped = true;
        return -1;
    }
    Exchange("00PB");
    // A refused "CR" ends the calibration before "CM" is sent. The results of "00PB" and "01PB"
    // are not examined.
    if (!IsStopRequested() && !Exchange("CR"))
        return 0;
    Exchange("01PB");
    Exchange("00PB");
    if (!IsStopRequested() && !Exchange("CM"))
        return 0;
    Exchange("01PB");
    return 1;
}

int CStrellUSB::Calibrate()
{
    // A skipped calibration (-1) counts as success; CalibrationSkipped tells it from a completed
    // one.
    return CalibrateReflectionUsb() != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- CStrellUSBT

CStrellUSBT::CStrellUSBT(const InstrumentServices& services) : CStrellUSB(services, "Strell")
{
    m_nDefinition = 1;
}

// The leader must be computed first because it is part of the command. StripLeader's -1 is outside
// the accepted range, so it makes the definition fail and SendStripDefinition reports 262.
bool CStrellUSBT::BuildStripDefinition(double patchLength, double gap, int perRow, std::string* command)
{
    m_nLeader = StripLeader(patchLength, gap, perRow, m_nStripPatches);
    return ::BuildStripDefinition(m_nStripPatches, patchLength, gap, true, m_nLeader, command);
}

// Runs the reflection calibration first. If the user skips that, the transmission part is not
// offered and the call still returns 1.
int CStrellUSBT::Calibrate()
{
    const int reflection = CalibrateReflectionUsb();
    if (reflection == 0)
        return 0;
    if (reflection < 0)
        return 1;
    Exchange("00PB");
    if (!IsStopRequested() && !Exchange("01CT"))
        return 0;
    Exchange("01PB");
    if (AskCalibration(Prompts(), 574, 138, StopEvent()) != kPromptOk) {
        if (IsStopRequested())
            return 0;
        // Declining the second prompt leaves the reflection calibration done, yet marks the whole
        // calibration as skipped.
        m_bSkipped = true;
        return 1;
    }
    Exchange("00PB");
    if (!IsStopRequested() && !Exchange("00CT"))
        return 0;
    Exchange("01PB");
    return 1;
}

// ---------------------------------------------------------------- CPimbar

CPimbar::CPimbar(const InstrumentServices& services) : CStrellUSB(services, "Pimbar") {}

const char* const* CPimbar::StartupCommands() const
{
    return kPimbarStartup;
}

// Writes *onBase only when it returns true, so a caller's starting value survives a failed query.
// A null pointer is accepted.
bool CPimbar::IsOnBase(bool* onBase)
{
    char reply[256];
    int length = 0, status = 0;
    if (!m_qarn->SendAndReceive(m_hConnection, "OB", 2, 0, 0, reply, 255, kExchangeTimeoutMs, &length, &status)) {
        FailLibrary();
        return false;
    }
    if (status != 0 || length != 4)
        return false;
    // Only the first two of the four characters decide: a reply starting with "01" means on the
    // base.
    if (onBase)
        *onBase = reply[0] == '0' && reply[1] == '1';
    return true;
}

int CPimbar::Calibrate()
{
    m_bSkipped = false;
    if (AskCalibration(Prompts(), 8024, 636, StopEvent()) != kPromptOk) {
        if (IsStopRequested())
            return 0;
        m_bSkipped = true;
        return 1;
    }
    // The calibration goes on only when the instrument answers that it is off its base; a failed
    // query ends it as well.
    bool onBase = true;
    if (!IsOnBase(&onBase) || onBase)
        return 0;
    Exchange("00PB");
    if (!IsStopRequested() && !Exchange("01CS")) {
        // Sent on the failure path too, so that "00PB" is followed by "01PB" either way.
        Exchange("01PB");
        return 0;
    }
    Exchange("01PB");
    return 1;
}
