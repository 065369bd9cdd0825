/*
 * Reads single patches by polling a serial instrument until it reports a measurement, then
 * fetching its three values. Open and Initialize come first, and both leave the protocol work to
 * the base class. TakeReading starts Calibrate itself when the shared reading count says it is
 * due. The polling loop gives way to the stop event, and a failure leaves an error code behind.
 */
#include "instruments/HaldenHand.h"

#include "instruments/InstrumentStrings.h"

CHaldenHand::CHaldenHand(const InstrumentServices& services) : CHaldenDriver(services)
{
    m_pszName = "the HaldenTorwick Marvolin";
}

CHaldenHand::~CHaldenHand() = default;

// A passing answer leaves m_nErrorCode as it was, so an earlier error is not cleared here.
int CHaldenHand::CheckAnswer(int code, int status)
{
    if (HaldenAnswerOk(code, status))
        return 1;
    m_nErrorCode = kHaldenBadAnswer;
    return 0;
}

int CHaldenHand::CheckTableAnswer(int code, int second, int third)
{
    if (HaldenTableAnswerOk(code, second, third))
        return 1;
    m_nErrorCode = kHaldenBadAnswer;
    return 0;
}

int CHaldenHand::ParseReading(const char* reply, double* values)
{
    return ParseHaldenReading(reply, values) ? 1 : 0;
}

// The baud argument is ignored because the scan tries its own list of rates. A failed scan leaves
// no channel behind.
int CHaldenHand::Open(int port, unsigned long, char parity, int dataBits, int stopBits)
{
    m_pChannel.reset();
    if (ScanBaudRates(port, parity, dataBits, stopBits))
        return 1;
    m_pChannel.reset();
    return 0;
}

int CHaldenHand::Initialize()
{
    return InitializeSequence(halden::kFilterReflective, false) ? 1 : 0;
}

// Returns 1 on every path, also when the user skips it or gives up after a failure. The count
// restarts before the prompt, so a skipped calibration is not asked for again until 100 more
// readings.
int CHaldenHand::Calibrate()
{
    PromptRequest prompt;
    prompt.kind = PromptRequest::Kind::Picture;
    prompt.dialogId = kCalibrateDialog;
    prompt.pictureId = kCalibratePicture;
    prompt.useText = true;
    // Chosen before the count is cleared on the next line, otherwise the text would be the
    // first-time one each time.
    prompt.textId = m_nReadingCount > 0 ? IDS_MARVOLIN_CALIBRATE_AGAIN : IDS_MARVOLIN_CALIBRATE_FIRST;
    m_nReadingCount = 0;
    if (Prompts().Ask(prompt, {}, m_hStopEvent) != kPromptOk) {
        // The user skipped it: readings go on, but not without a word.
        if (!IsStopRequested())
            Prompts().Ask(PromptRequest::Message(IDS_MARVOLIN_NOT_CALIBRATED, kPromptButtonsOk | kPromptIconExclamation),
                          {}, m_hStopEvent);
        return 1;
    }
    for (;;) {
        if (Command(halden::kCalibrate, 5, kHaldenExchangeFailed, kHaldenBadCalibrate, Check::Answer)) {
            Prompts().Ask(PromptRequest::Message(IDS_MARVOLIN_CALIBRATED), {}, m_hStopEvent);
            return 1;
        }
        const int answer = Prompts().Ask(
            PromptRequest::Message(IDS_MARVOLIN_CALIBRATE_FAILED, kPromptButtonsRetryCancel | kPromptIconExclamation),
            {}, m_hStopEvent);
        if (answer != kPromptRetry)
            return 1;
    }
}

int CHaldenHand::TakeReading(long, double* lab)
{
    // Calibrated every 100 patches: asked once 100 were read since the last
    // calibration, so a target of 200 is not interrupted before its last.
    if (m_nReadingCount >= 100)
        Calibrate();
    // Counted before the outcome is known, so failed and stopped readings also bring the next
    // calibration closer.
    ++m_nReadingCount;
    // Clears a measurement taken before this reading was asked for.
    Send(halden::kFetchReading, 5);
    Send(halden::kPollMeasurement, 5);

    bool taken = false;
    while (!IsStopRequested()) {
        if (IsHeld()) {
            // Held: wait for the resume (or the stop) without asking the instrument.
            Clock().WaitFor(kPollPause, m_hStopEvent);
            continue;
        }
        if (!Send(halden::kPollMeasurement, 5)) {
            FailExchange(kHaldenNoInstrument, halden::kPollMeasurement);
            return 0;
        }
        // An empty reply alone is not enough: text that arrived before the timeout is still parsed
        // below.
        if (m_pChannel->LastReadTimedOut() && m_szReply[0] == 0) {
            // An instrument that stopped answering is not one being held.
            FailReply(kHaldenNoInstrument, halden::kPollMeasurement);
            return 0;
        }
        int count = 0;
        // Token 2 is the count of interest: "; 5 1" gives 1 and ends the wait, "; 5 0" polls again
        // after the pause.
        if (ParseReplyInts(m_szReply, 2, 1, &count) && count > 0) {
            taken = true;
            break;
        }
        Clock().WaitFor(kPollPause, m_hStopEvent);
    }
    // The second test catches a stop that came between the poll that succeeded and this point.
    if (!taken || IsStopRequested()) {
        FailStopped(kHaldenNoInstrument);
        return 0;
    }
    if (!Send(halden::kFetchReading, 5)) {
        FailExchange(kHaldenNoInstrument, halden::kFetchReading);
        return 0;
    }
    // Parsed into a local array, so a failed reading leaves the caller's lab untouched.
    double values[3] = {0, 0, 0};
    if (!lab || !ParseReading(m_szReply, values)) {
        FailReply(kHaldenNoInstrument, halden::kFetchReading);
        return 0;
    }
    for (int i = 0; i < 3; ++i)
        lab[i] = values[i];
    // Clears what a failed calibration or an earlier reading may have left.
    SetError(0);
    return 1;
}
