/*
 * Drives the table as a transmissive reader over a serial channel: Open finds a working baud rate,
 * Initialize sets the device up and lights the lamp, and TakeReading then measures the patch the
 * user has laid down. The lamp and calibration commands are written first, waited out on the
 * driver's clock and only then read back, since the device needs seconds for them. TakeReading and
 * Calibrate share m_nReadingCount, which decides when to recalibrate. A null m_pChannel means that
 * no port is open.
 */
#include "instruments/HaldenScanT.h"

#include "instruments/InstrumentStrings.h"

#include <algorithm>
#include <cstring>

CHaldenScanT::CHaldenScanT(const InstrumentServices& services) : CHaldenDriver(services)
{
    m_pszName = "the HaldenTorwick Marvotab (transmissive)";
    m_bAcceptStatus53 = true;
}

CHaldenScanT::~CHaldenScanT()
{
    // A failed Open leaves no channel and so nothing to send. Otherwise the lamp goes off here,
    // while the base class still holds the channel.
    if (m_pChannel)
        Command(halden::kLampOff, 5, kHaldenExchangeFailed, kHaldenBadCalStart, Check::Table);
}

void CHaldenScanT::SetCalibrationInterval(int readings)
{
    m_nCalFreq = std::clamp(readings, 1, 10000);
}

int CHaldenScanT::Open(int port, unsigned long, char parity, int dataBits, int stopBits)
{
    if (ScanBaudRates(port, parity, dataBits, stopBits))
        return 1;
    m_pChannel.reset();
    return 0;
}

int CHaldenScanT::Initialize()
{
    if (!InitializeSequence(halden::kFilterTransmissive, true))
        return 0;
    // The lamp takes its time to warm up before it answers.
    m_pChannel->SetStopEvent(m_hStopEvent);
    // Drop leftover input before writing, or an old line could be taken for the lamp's answer
    // below.
    m_pChannel->DiscardInput();
    if (m_pChannel->Write(halden::kLampOn, static_cast<int>(std::strlen(halden::kLampOn))) != 0) {
        FailExchange(kHaldenExchangeFailed, halden::kLampOn);
        return 0;
    }
    if (Clock().WaitFor(kLampWait, m_hStopEvent)) {
        FailStopped(kHaldenExchangeFailed);
        return 0;
    }
    if (m_pChannel->ReadLine(m_szReply, halden::kReplySize, 5) != 0) {
        FailExchange(kHaldenExchangeFailed, halden::kLampOn);
        return 0;
    }
    int v[3] = {0, 0, 0};
    if (!ParseReplyInts(m_szReply, 1, 3, v)) {
        FailReply(kHaldenBadCalStart, halden::kLampOn);
        return 0;
    }
    if (!HaldenTableAnswerOk(v[0], v[1], v[2])) {
        FailReply(kHaldenBadAnswer, halden::kLampOn);
        return 0;
    }
    return 1;
}

int CHaldenScanT::Calibrate()
{
    // Reset before anything can fail, so a failed or stopped calibration also starts a new count.
    m_nReadingCount = 0;
    if (!m_pChannel) {
        FailExchange(kHaldenExchangeFailed, halden::kCalibrate);
        return 0;
    }
    m_pChannel->SetStopEvent(m_hStopEvent);
    m_pChannel->DiscardInput();
    if (m_pChannel->Write(halden::kCalibrate, static_cast<int>(std::strlen(halden::kCalibrate))) != 0) {
        FailExchange(kHaldenExchangeFailed, halden::kCalibrate);
        return 0;
    }
    if (Clock().WaitFor(kCalibrationWait, m_hStopEvent)) {
        FailStopped(kHaldenExchangeFailed);
        return 0;
    }
    if (m_pChannel->ReadLine(m_szReply, halden::kReplySize, 5) != 0) {
        FailExchange(kHaldenExchangeFailed, halden::kCalibrate);
        return 0;
    }
    int v[2] = {0, 0};
    if (!ParseReplyInts(m_szReply, 1, 2, v)) {
        FailReply(kHaldenBadCalibrate, halden::kCalibrate);
        return 0;
    }
    if (!AnswerOk(v[0], v[1])) {
        FailReply(kHaldenBadAnswer, halden::kCalibrate);
        return 0;
    }
    return 1;
}

// Gives two results: *answer is 1 when the exchange or its parsing fails and 0 once the reply is
// understood, while the return value is 1 only if the reply's third number is 1.
int CHaldenScanT::UserResponded(int* answer)
{
    if (answer)
        *answer = 1;
    if (!Send(halden::kKeyPressed, 5)) {
        FailExchange(kHaldenExchangeFailed, halden::kKeyPressed);
        return 0;
    }
    int v[3] = {0, 0, 0};
    if (!ParseReplyInts(m_szReply, 1, 3, v)) {
        FailReply(kHaldenBadKey, halden::kKeyPressed);
        return 0;
    }
    if (answer)
        *answer = 0;
    return v[2] == 1 ? 1 : 0;
}

int CHaldenScanT::TakeReading(long, double* lab)
{
    // A stop ends the reading with its values marked unread, so nothing
    // stale is stored while the page stops.
    auto stopped = [&] {
        if (lab)
            lab[0] = lab[1] = lab[2] = kUnreadValue;
        FailStopped(0);
        return 1;
    };
    // With an interval of 10, the call that lifts the count from 10 to 11 recalibrates before it
    // measures, and Calibrate puts the count back to 0.
    if (++m_nReadingCount > m_nCalFreq) {
        Prompts().Ask(PromptRequest::Message(IDS_TRANSMISSIVE_RECALIBRATE), {}, m_hStopEvent);
        Calibrate();
        if (IsStopRequested())
            return stopped();
        Prompts().Ask(PromptRequest::Message(IDS_TRANSMISSIVE_NEXT_PATCH), {}, m_hStopEvent);
    }
    // A stop can also surface as a failed command, so the two are told apart here: a stop returns
    // 1 with unread markers, a real failure returns 0.
    if (!Command(halden::kMeasure, 5, kHaldenExchangeFailed, kHaldenBadMeasure, Check::Answer))
        return IsStopRequested() ? stopped() : 0;
    if (IsStopRequested())
        return stopped();
    double values[3] = {0, 0, 0};
    if (!FetchReading(1, kHaldenReadingFailed, lab ? values : nullptr))
        return 0;
    for (int i = 0; i < 3; ++i)
        lab[i] = values[i];
    SetError(0);
    return 1;
}

void CHaldenScanT::SetPage(int page)
{
    m_nPage = page;
    Prompts().Ask(PromptRequest::Message(IDS_TRANSMISSIVE_PAGE, kPromptButtonsOk, {page}), {}, m_hStopEvent);
}
