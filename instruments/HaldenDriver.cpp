/*
 * Holds the serial exchange and the start-up steps of an instrument that answers text commands
 * with numbers. ScanBaudRates finds the rate at which it replies and InitializeSequence then
 * identifies and sets it up. Command, Query and FetchReading all go through Send and Exchange,
 * which leave the reply in m_szReply, so it must be parsed before the next command. On failure
 * they record an error code and text that keep a broken exchange, a silent instrument and an
 * unsuitable reply apart.
 */
#include "instruments/HaldenDriver.h"

#include <cstring>

CHaldenDriver::CHaldenDriver(const InstrumentServices& services) : CSpectroPhotometer(services)
{
}

CHaldenDriver::~CHaldenDriver() = default;

std::string CHaldenDriver::DeviceName() const
{
    if (m_pChannel)
        return m_pChannel->DeviceName();
    return m_services.ports->DeviceOf(m_nPort);
}

int CHaldenDriver::Exchange(const char* command, int length, char* reply, unsigned replySize, int lines)
{
    // Emptied before anything can fail, so that no earlier reply is parsed or quoted as the answer
    // to this command.
    if (reply)
        reply[0] = 0;
    if (!m_pChannel || !command || !reply)
        return 0;
    m_pChannel->SetStopEvent(m_hStopEvent);
    if (m_bReplyOwed) {
        // A pause or hold cut the last exchange short; its reply may still
        // be on the way and would be read as this one's.
        char stale[halden::kReplySize + 1];
        const int owed = m_pChannel->ReadLine(stale, sizeof stale, halden::kReplySize, 5);
        // A second stop leaves the reply owed, and the next exchange waits for it again. Any other
        // outcome, a time-out included, settles the debt.
        if (owed != 0 && m_pChannel->LastError().kind == DeviceErrorKind::Stopped)
            return 0;
        m_bReplyOwed = false;
    }
    // Whatever is left from an earlier exchange would be read as this reply.
    m_pChannel->DiscardInput();
    if (m_pChannel->Write(command, length) != 0)
        return 0;
    // The reply buffer is replySize + 1 bytes, as every caller allocates it.
    const int read = m_pChannel->ReadLine(reply, std::size_t(replySize) + 1, replySize, lines);
    // Only a stop during the read counts here: the command has gone out by then, so its answer may
    // still come.
    if (read != 0 && m_pChannel->LastError().kind == DeviceErrorKind::Stopped)
        m_bReplyOwed = true;
    // Silence also gives 1, because ReadLine returns 0 on a time-out. Callers notice it when the
    // empty reply fails to parse, and FailReply then words it as no reply.
    return read == 0 ? 1 : 0;
}

bool CHaldenDriver::Send(const char* command, int lines)
{
    return Exchange(command, static_cast<int>(std::strlen(command)), m_szReply, halden::kReplySize, lines) == 1;
}

bool CHaldenDriver::FetchReading(int lines, int failCode, double values[3])
{
    if (!Send(halden::kFetchReading, lines)) {
        FailExchange(failCode, halden::kFetchReading);
        return false;
    }
    if (!values || !ParseHaldenReading(m_szReply, values)) {
        FailReply(kHaldenNotAReading, halden::kFetchReading);
        return false;
    }
    return true;
}

void CHaldenDriver::FailExchange(int code, const char* command)
{
    std::string text;
    if (!m_pChannel)
        text = std::string(m_pszName) + " is not connected";
    else if (!m_pChannel->LastError().text.empty())
        text = m_pChannel->LastError().text;
    else
        text = "sending \"" + PrintableDeviceText(command) + "\" to " + DeviceName() + " failed";
    // A stop replaces whatever text was chosen above, so the user reads of the stop and not of a
    // device fault.
    if (m_pChannel && m_pChannel->LastError().kind == DeviceErrorKind::Stopped)
        text = "stopped while talking to " + DeviceName();
    SetError(code, std::move(text));
}

void CHaldenDriver::FailReply(int code, const char* command)
{
    // Only complete silence is called no reply; if some characters came before the time-out, they
    // are quoted as a bad reply.
    if (m_pChannel && m_pChannel->LastReadTimedOut() && m_szReply[0] == 0)
        SetError(code, NoReplyError(DeviceName(), command, m_pChannel->ByteTimeout().count()).text);
    else
        SetError(code, BadReplyError(DeviceName(), command, m_szReply).text);
}

void CHaldenDriver::FailStopped(int code)
{
    SetError(code, "stopped while talking to " + DeviceName());
}

// Sends a command and judges its answer in up to three steps, each with its own code: failCode
// when the exchange broke, parseCode when the expected numbers are not in the reply,
// kHaldenBadAnswer when they are there but do not pass. Check::Answer reads two numbers and
// Check::Table three. Check::None stops after the exchange, so it accepts silence as well.
bool CHaldenDriver::Command(const char* command, int lines, int failCode, int parseCode, Check check)
{
    if (!Send(command, lines)) {
        FailExchange(failCode, command);
        return false;
    }
    if (check == Check::None)
        return true;
    int v[3] = {0, 0, 0};
    const int count = check == Check::Table ? 3 : 2;
    if (!ParseReplyInts(m_szReply, 1, count, v)) {
        FailReply(parseCode, command);
        return false;
    }
    const bool ok = check == Check::Table ? HaldenTableAnswerOk(v[0], v[1], v[2]) : AnswerOk(v[0], v[1]);
    if (!ok) {
        FailReply(kHaldenBadAnswer, command);
        return false;
    }
    return true;
}

// Like Command, but the numbers go to the caller, who has to judge them; values needs room for
// count of them.
bool CHaldenDriver::Query(const char* command, int lines, int failCode, int parseCode, int first, int count,
                          int* values)
{
    if (!Send(command, lines)) {
        FailExchange(failCode, command);
        return false;
    }
    if (!ParseReplyInts(m_szReply, first, count, values)) {
        FailReply(parseCode, command);
        return false;
    }
    return true;
}

bool CHaldenDriver::ScanBaudRates(int port, char parity, int dataBits, int stopBits)
{
    m_nPort = port;
    m_pChannel = std::make_unique<CCommChannel>(m_services.ports, m_services.timeouts);
    // An owed reply belonged to the channel just replaced, so the new one must not wait for it.
    m_bReplyOwed = false;
    for (const int baud : halden::kBaudScan) {
        if (IsStopRequested()) {
            FailStopped(kHaldenNoInstrument);
            return false;
        }
        if (!m_pChannel->Open(port, baud, parity, dataBits, stopBits)) {
            const DeviceError& e = m_pChannel->LastError();
            // A port that is missing, refused or held stays so at every rate.
            if (e.kind == DeviceErrorKind::NoSuchPort || e.kind == DeviceErrorKind::PermissionDenied ||
                e.kind == DeviceErrorKind::InUse || e.kind == DeviceErrorKind::NotSerial) {
                SetError(kHaldenNoInstrument, e.text);
                return false;
            }
            // Other failures may concern this rate alone, so the next one is still tried.
            continue;
        }
        if (IsStopRequested()) {
            FailStopped(kHaldenNoInstrument);
            return false;
        }
        int code = 0;
        // At a wrong rate the reply is missing or garbled and fails to parse, or gives another
        // number; only 11 ends the search.
        if (Send(halden::kCheck, 3) && ParseReplyInts(m_szReply, 1, 1, &code) && code == 11) {
            SetError(0);
            return true;
        }
        if (m_pChannel->LastError().kind == DeviceErrorKind::Disconnected) {
            SetError(kHaldenNoInstrument, m_pChannel->LastError().text);
            return false;
        }
        // Checked again after the exchange, because a stop at the last rate would otherwise be
        // reported as an instrument that did not answer.
        if (IsStopRequested()) {
            FailStopped(kHaldenNoInstrument);
            return false;
        }
    }
    SetError(kHaldenNoInstrument, std::string(m_pszName) + " did not answer \"; 0\" on " + DeviceName() +
                                      " at any rate from 9600 down to 110 baud; check that it is switched on "
                                      "and connected to this port");
    return false;
}

// Needs the channel that ScanBaudRates opened. The identification must show 2 in the field asked
// for before any setting is sent. The settings then go out in a fixed order, measuring mode,
// filter, output format, and the first that fails ends the sequence with its own error code kept.
bool CHaldenDriver::InitializeSequence(const char* filterCommand, bool acceptStatus53)
{
    m_bAcceptStatus53 = acceptStatus53;
    if (!Send(halden::kIdentify, 5)) {
        FailExchange(kHaldenNoInstrument, halden::kIdentify);
        return false;
    }
    int kind = 0;
    if (!ParseReplyInts(m_szReply, 27, 1, &kind) || kind != 2) {
        FailReply(kHaldenNoInstrument, halden::kIdentify);
        return false;
    }
    return Command(halden::kMeasureMode, 5, kHaldenExchangeFailed, kHaldenBadMeasureMode, Check::Answer) &&
           Command(filterCommand, 5, kHaldenExchangeFailed, kHaldenBadFilter, Check::Answer) &&
           Command(halden::kOutputFormat, 5, kHaldenExchangeFailed, kHaldenBadOutput, Check::Answer);
}
