#pragma once
// What the display drivers on a serial port share: the owned channel, the
// command-and-reply exchange, the search over baud rates with the cancel
// checks, and failure texts that name the instrument.

#include "instruments/CommChannel.h"
#include "instruments/ViewDevice.h"

#include <functional>
#include <initializer_list>
#include <memory>

class CSerialViewDevice : public CViewDevice
{
public:
    using CViewDevice::CViewDevice;
    ~CSerialViewDevice() override;
    void SetCancelEvent(const CManualResetEvent* cancel) override;
    bool HasChannel() const { return m_pChannel != nullptr; }

protected:
    // The instrument as failure texts name it ("Delmo").
    virtual const char* InstrumentName() const = 0;

    // Writes length bytes of command, then reads one line of at most size
    // characters into reply (capacity bytes); 1 when both worked. Input left
    // from an earlier reply is dropped first.
    // Silence (no byte within the time-out) still counts as a finished
    // exchange here, as the baud search needs; LastReplySilent tells it.
    int ExchangeLine(const char* command, int length, char* reply, std::size_t capacity, unsigned size, int lines);
    // The same, but silence is a failure: for commands that must be answered.
    int Answered(const char* command, int length, char* reply, std::size_t capacity, unsigned size, int lines);
    bool LastReplySilent() const { return m_bSilent; }

    enum class RateResult { Found, NextRate, Stop };
    // Opens port at each rate in turn (N, 8, 1) and asks tryRate; returns
    // 1 with the channel open when a rate was found. The cancel is checked
    // before each open and after it; on failure the channel is gone and
    // connected is 0.
    int ScanRates(int port, const CManualResetEvent* cancel, const int* rates, std::size_t count,
                  const std::function<RateResult()>& tryRate);

    void NewChannel();
    void DeleteChannel();
    CCommChannel* Channel() const { return m_pChannel.get(); }
    // Keeps "<instrument>: <what>" as the failure text.
    void Fail(const std::string& what);
    // A reply the driver cannot use.
    void FailReply(const char* command, const char* reply);

private:
    std::unique_ptr<CCommChannel> m_pChannel;
    bool m_bSilent = false;
};
