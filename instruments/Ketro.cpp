/*
 * Drives a hand-held patch reader through the Tintpipe library, from opening the port to
 * calibration by dialog and readings the user starts. The instrument reports through messages of a
 * code and a value, which CalibrationStep and WaitForMessage poll for in short waits, checking the
 * stop event in between. TakeReading waits for message 3, then message 1, and must get through
 * Handshake before ReadLab asks for the values. The calibrated flag is shared by the whole
 * process, while the library connection belongs to one object.
 */
#include "instruments/Ketro.h"

#include "instruments/InstrumentStrings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Calibrated once in this run, whichever CKetro did it.
std::atomic<bool> g_calibrated{false};

constexpr int kPollMs = 20;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The number after the first `letter` from `from` on; false when there is none.
bool NumberAfter(char letter, const char** from, double* value)
{
    // On success *from moves just past the letter, so the next call searches onward from there. On
    // failure neither *from nor *value changes.
    const char* at = std::strchr(*from, letter);
    if (!at)
        return false;
    double v = 0;
    // The %lf conversion also accepts texts such as "nan" and "inf", which must not pass as a
    // measured value.
    if (std::sscanf(at + 1, "%lf", &v) != 1 || !std::isfinite(v))
        return false;
    *value = v;
    *from = at + 1;
    return true;
}

} // namespace

CKetro::CKetro(const InstrumentServices& services)
    : CSpectroPhotometer(services), m_library(services.ports, services.timeouts)
{
}

CKetro::~CKetro()
{
    if (m_bOpen)
        m_library.CloseTintpipe();
}

void CKetro::ForgetCalibration()
{
    g_calibrated = false;
}

// Both need the event: the base class for the stop checks and prompts here, the library for its
// own waits.
void CKetro::SetStopEvent(const CManualResetEvent* event)
{
    CSpectroPhotometer::SetStopEvent(event);
    m_library.SetStopEvent(event);
}

// Returns 0 so that a caller can record the library's error text and report failure in one
// statement.
int CKetro::Fail(int code)
{
    SetError(code, m_library.LastErrorText());
    return 0;
}

// Only the port is used; the serial parameters are ignored.
int CKetro::Open(int port, unsigned long, char, int, int)
{
    const int code = OpenTintpipe(m_library, &m_bOpen, kTintpipeKetro, port);
    if (code != 0)
        return Fail(code);
    SetError(0);
    return 1;
}

int CKetro::SendText(const char* text)
{
    return m_library.TPSendData(text, static_cast<int>(std::strlen(text)));
}

int CKetro::Initialize()
{
    for (const char* setup : {"0120cf", "0121cf", "0126cf", "0427cf", "3PB", "1OK"})
        SendText(setup);
    return 1;
}

int CKetro::IsCalibrated()
{
    return g_calibrated ? 1 : 0;
}

// Returns 1 even when the user cancels; the outcome is read through IsCalibrated. A cancelled run
// leaves an earlier calibration flag as it was.
int CKetro::Calibrate()
{
    int ended = -1; // set when the callback ended the dialog
    auto step = [this, &ended](int code) {
        int result = kPromptCancel;
        if (CalibrationStep(code, &result) == 0)
            ended = result;
        return ended >= 0;
    };
    int answer = kPromptCancel;
    // The start command goes out before any dialog appears. If sending fails and the user declines
    // to retry, the dialog is skipped.
    if (!step(2)) {
        PromptRequest dialog;
        dialog.kind = PromptRequest::Kind::Picture;
        dialog.dialogId = kDialogKetroCalibrate;
        dialog.pollIntervalMs = 200;
        answer = Prompts().Ask(dialog, [&step] { return step(0); }, StopEvent());
    }
    // A poll that returns true ends the dialog with OK even when the step decided on Cancel, so
    // the step's own result takes precedence over the dialog's answer.
    if (ended >= 0)
        answer = ended;
    if (answer == kPromptOk)
        g_calibrated = true;
    else
        SendText("\r");
    return 1;
}

int CKetro::CalibrationStep(int code, int* result)
{
    if (code == 0) {
        if (IsStopRequested()) {
            *result = kPromptCancel;
            return 0;
        }
        int message = 0, value = 0;
        if (!m_library.TPCheckForMessageCode(&message, &value)) {
            // Nothing yet: wait a little for the instrument (never a spin).
            if (m_library.TPWaitForInput(kPollMs) == TP_ERR_DISCONNECTED) {
                SetError(TP_ERR_DISCONNECTED, m_library.LastErrorText());
                *result = kPromptCancel;
                return 0;
            }
            return 1;
        }
        // Messages that arrive while held, or with other codes, are consumed and dropped, and the
        // dialog stays open.
        if (IsHeld() || (message != 1 && message != 2))
            return 1;
        if (value == 0) {
            *result = kPromptOk;
            return 0;
        }
        SendText("\r");
        if (Prompts().Ask(PromptRequest::Message(IDS_KETRO_CALIBRATE_ERROR, kPromptButtonsRetryCancel), {},
                          StopEvent()) != kPromptRetry) {
            *result = kPromptCancel;
            return 0;
        }
        // Falls through to the block below, which sends the start command again within the same
        // timer call.
        code = 2; // Retry starts the calibration again
    }
    if (code == 2) {
        while (SendText("1CA") != 0) {
            if (Prompts().Ask(PromptRequest::Message(IDS_KETRO_CALIBRATE_ERROR, kPromptButtonsRetryCancel), {},
                              StopEvent()) != kPromptRetry) {
                *result = kPromptCancel;
                return 0;
            }
        }
    }
    return 1;
}

// With bounded false the wait has no time limit, as it depends on the user pressing the button.
// Messages with other codes, or received while held, are discarded.
int CKetro::WaitForMessage(int wanted, int* value, bool bounded)
{
    const auto start = Clock().Now();
    for (;;) {
        if (IsStopRequested())
            return 1;
        int code = 0, v = 0;
        if (m_library.TPCheckForMessageCode(&code, &v)) {
            if (!IsHeld() && code == wanted) {
                *value = v;
                return 0;
            }
            // Queued messages are read without waiting; the time limit is checked only once the
            // queue is empty.
            continue;
        }
        if (bounded && Clock().Now() - start >= IWaitClock::Duration(kReadingMs))
            return TP_ERR_TIMEOUT;
        const int failure = m_library.TPWaitForInput(kPollMs);
        // TP_ERR_STOPPED is not returned as a failure: the loop goes round and the stop check at
        // its top decides.
        if (failure != 0 && failure != TP_ERR_STOPPED)
            return failure;
    }
}

// The limit of 256 keeps an instrument that sends without pause from holding the thread here.
void CKetro::DrainMessages()
{
    int code = 0, value = 0;
    for (int i = 0; i < 256 && m_library.TPCheckForMessageCode(&code, &value); ++i) {
    }
}

// Returns 1 for a finished reading and also for a stop, in which case lab is left untouched; 0
// means failure with the error set.
int CKetro::TakeReading(long, double* lab)
{
    int value = 0;
    int result = WaitForMessage(3, &value, false);
    if (result == 1)
        return 1; // stopped: the page looks at its stop first
    // Message 3 shows that the reading has begun, so from here on the instrument has kReadingMs to
    // deliver message 1.
    if (result == 0)
        result = WaitForMessage(1, &value, true);
    if (result == 1)
        return 1;
    if (result == TP_ERR_TIMEOUT) {
        SetError(TP_ERR_TIMEOUT, m_library.DeviceName() + ": the Ketro did not finish the reading within " +
                                     std::to_string(kReadingMs / 1000) + " s");
        return 0;
    }
    if (result != 0)
        return Fail(result);
    if (value != 0) {
        SetError(TP_ERR_INSTRUMENT, m_library.DeviceName() + ": the Ketro reported reading error " +
                                        std::to_string(value));
        return 0;
    }
    SendText("2PB");
    int code = Handshake();
    if (code == 0)
        code = ReadLab(lab);
    if (code != 0) {
        // Both the failure and the success path send "3PB" after the earlier "2PB", so neither
        // leaves the instrument in the state that command set.
        SendText("3PB");
        // These two codes come from this class rather than the library, so they get their own
        // texts instead of LastErrorText.
        if (code == 772 || code == 773)
            SetError(code, m_library.DeviceName() + (code == 772 ? ": a reading without its L, a or b value"
                                                                 : ": the instrument refused the identification"));
        else
            Fail(code);
        return 0;
    }
    DrainMessages();
    SendText("3PB");
    Prompts().Ask(PromptRequest::Beep(), {}, nullptr);
    return 1;
}

int CKetro::FlushResponses()
{
    char buffer[100];
    int length = sizeof buffer;
    return m_library.TPGetResponsePackets(buffer, &length, -1);
}

int CKetro::ReadLab(double* lab)
{
    FlushResponses();
    char reply[100];
    int length = sizeof reply;
    const int code = m_library.TPSendCmdRcvResp("0SR", 3, reply, &length, 2, 1000);
    if (code != 0)
        return code;
    // The library terminates the reply inside the buffer; cut it at its length as well.
    reply[std::min(std::max(length, 0), static_cast<int>(sizeof reply) - 1)] = '\0';
    // The letters must come in the order L, a, b, since each search starts after the previous
    // letter. "L52.1a-3.0b4.5" gives 52.1, -3.0 and 4.5; lab is written only once all three are
    // found.
    const char* from = reply;
    double L = 0, a = 0, b = 0;
    if (!NumberAfter('L', &from, &L) || !NumberAfter('a', &from, &a) || !NumberAfter('b', &from, &b))
        return 772;
    lab[0] = L;
    lab[1] = a;
    lab[2] = b;
    return 0;
}

// The instrument answers "GP" with a challenge, the driver sends back the derived answer, and a
// reply starting with 'P' means it was accepted.
int CKetro::Handshake()
{
    FlushResponses();
    char reply[100];
    int length = sizeof reply;
    int code = m_library.TPSendCmdRcvResp("GP", 2, reply, &length, 2, 1000);
    if (code != 0)
        return code;
    // Ends the text after at most ten characters, the exact length ComputeAnswer demands; a
    // shorter reply is refused there.
    reply[std::min(std::max(length, 0), 10)] = '\0';
    char answer[8];
    if (!ComputeAnswer(reply, answer))
        return 773;
    FlushResponses();
    length = sizeof reply;
    code = m_library.TPSendCmdRcvResp(answer, 7, reply, &length, 2, 1000);
    if (code != 0)
        return code;
    return length > 0 && reply[0] == 'P' ? 0 : 773;
}

bool CKetro::ComputeAnswer(const char* challenge, char answer[8])
{
    if (!challenge || std::strlen(challenge) != 10)
        return false;
    const std::uint16_t value = DeriveAnswer(challenge);
    if (value == 0xFFFF)
        return false;
    char hex[5];
    FormatHex16(value, hex);
    // Four hex digits, "vd" and the carriage return make seven characters, which with the
    // terminator fill the eight bytes exactly.
    std::snprintf(answer, 8, "%svd\r", hex);
    return true;
}

std::uint16_t CKetro::DeriveAnswer(const char* challenge)
{
    std::uint8_t bytes[5];
    for (int i = 0; i < 5; ++i) {
        const int hi = HexDigit(challenge[2 * i]);
        // The second digit is read only when the first is valid, so a short string stops at its
        // terminator. The pair "1A" becomes 1 * 16 + 10 = 26.
        const int lo = hi < 0 ? -1 : HexDigit(challenge[2 * i + 1]);
        if (lo < 0)
            return 0xFFFF;
        bytes[i] = static_cast<std::uint8_t>((hi << 4) | lo);
    }
    return tintpipe::DeriveHandshake(bytes, tintpipe::kHandshakeKey);
}

// Pads to four upper-case digits, so 0x2F becomes "002F"; out needs room for the terminator too.
void CKetro::FormatHex16(std::uint16_t value, char out[5])
{
    std::snprintf(out, 5, "%04X", static_cast<unsigned>(value));
}
