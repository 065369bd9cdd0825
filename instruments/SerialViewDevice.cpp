/*
 * Runs command-and-reply exchanges over an owned serial channel and searches for the baud rate at
 * which an instrument answers. ScanRates opens the port at one rate after another and lets the
 * driver's tryRate judge, which can use ExchangeLine for its test. Silence is kept apart from a
 * broken channel, so a search can go on to the next rate, while Answered treats both as failure.
 */
#include "instruments/SerialViewDevice.h"

#include <cstring>

CSerialViewDevice::~CSerialViewDevice() = default;

void CSerialViewDevice::SetCancelEvent(const CManualResetEvent* cancel)
{
    // The base keeps the event for channels made later; an existing channel has to be told as
    // well.
    CViewDevice::SetCancelEvent(cancel);
    if (m_pChannel)
        m_pChannel->SetStopEvent(cancel);
}

void CSerialViewDevice::NewChannel()
{
    m_pChannel = std::make_unique<CCommChannel>(Services().ports, Services().timeouts);
    m_pChannel->SetStopEvent(CancelEvent());
}

void CSerialViewDevice::DeleteChannel()
{
    m_pChannel.reset();
}

void CSerialViewDevice::Fail(const std::string& what)
{
    SetErrorText(std::string(InstrumentName()) + ": " + what);
}

void CSerialViewDevice::FailReply(const char* command, const char* reply)
{
    const std::string device = m_pChannel ? m_pChannel->DeviceName() : std::string("its port");
    Fail(BadReplyError(device, command ? command : "", reply ? reply : "").text);
}

int CSerialViewDevice::ExchangeLine(const char* command, int length, char* reply, std::size_t capacity,
                                    unsigned size, int lines)
{
    m_bSilent = false;
    if (reply && capacity > 0)
        reply[0] = 0;
    if (!m_pChannel || !command || !reply || capacity == 0) {
        Fail("the instrument is not open");
        return 0;
    }
    // Must come before the write: a late reply to an earlier command would be taken for the
    // answer, and discarding afterwards could lose the new one.
    m_pChannel->DiscardInput();
    if (m_pChannel->Write(command, length) != 0) {
        Fail(m_pChannel->LastError().text);
        return 0;
    }
    const int read = m_pChannel->ReadLine(reply, capacity, size, lines);
    if (read != 0) {
        Fail(m_pChannel->LastError().text);
        return 0;
    }
    // Silent means a time-out with nothing received; a line that broke off after some characters
    // is left for the caller to judge. Silence stores a failure text although the result is 1.
    m_bSilent = m_pChannel->LastReadTimedOut() && reply[0] == 0;
    if (m_bSilent)
        Fail(NoReplyError(m_pChannel->DeviceName(), command, m_pChannel->ByteTimeout().count()).text);
    return 1;
}

int CSerialViewDevice::Answered(const char* command, int length, char* reply, std::size_t capacity, unsigned size,
                                int lines)
{
    return ExchangeLine(command, length, reply, capacity, size, lines) && !m_bSilent ? 1 : 0;
}

int CSerialViewDevice::ScanRates(int port, const CManualResetEvent* cancel, const int* rates, std::size_t count,
                                 const std::function<RateResult()>& tryRate)
{
    DeleteChannel();
    NewChannel();
    // During the search the caller's event stops the channel; the device's own cancel event takes
    // its place once a rate is found.
    m_pChannel->SetStopEvent(cancel);
    m_connected = 1;
    bool opened = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (IsEventSet(cancel)) {
            Fail("stopped while looking for the instrument");
            break;
        }
        if (!m_pChannel->Open(port, rates[i], 'N', 8, 1)) {
            Fail(m_pChannel->LastError().text);
            // A rate that cannot be opened does not end the search; the same channel is tried at
            // the next one.
            continue;
        }
        opened = true;
        if (IsEventSet(cancel)) {
            Fail("stopped while looking for the instrument");
            break;
        }
        const RateResult result = tryRate();
        if (result == RateResult::Found) {
            m_pChannel->SetStopEvent(CancelEvent());
            // Drops the texts that earlier, unsuccessful rates left behind.
            ClearErrorText();
            return 1;
        }
        if (result == RateResult::Stop)
            break;
        // The next rate starts with a fresh channel, which needs the search's stop event set
        // again.
        NewChannel();
        m_pChannel->SetStopEvent(cancel);
    }
    // Gives a general reason only if no more exact one was stored.
    if (opened && GetErrorText().empty())
        Fail("no instrument answered on " + m_pChannel->DeviceName());
    DeleteChannel();
    m_connected = 0;
    return 0;
}
