#pragma once
// The serial channel of the instruments this program drives itself: a port
// opened with a rate and framing, fixed time-outs, and a line reader that
// reads byte by byte so it never takes the start of the next reply. Every
// read also ends at once when the stop event is set or the line drops.

#include "instruments/InstrumentServices.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

class CCommChannel
{
public:
    explicit CCommChannel(std::shared_ptr<ISerialPortProvider> ports, const CommTimeouts& timeouts = {});
    virtual ~CCommChannel();
    CCommChannel(const CCommChannel&) = delete;
    CCommChannel& operator=(const CCommChannel&) = delete;

    // Port n (1 = COM1) with the rate and framing; 1 opened, 0 failed.
    virtual int Open(int port, int baud, char parity, int dataBits, int stopBits);
    // 0 when all bytes went out, else an errno value (-1 when there is none).
    virtual int Write(const void* data, int length);
    // Reads one line into buffer (capacity bytes): it ends at a line feed
    // (not stored), when no byte comes within the time-out, or after size
    // stored characters (size 0 or beyond the buffer: capacity - 1). An empty
    // line ended by a line feed is skipped, up to lines lines in all. The
    // text is zero-terminated and trailing CR/LF removed. 0, also for an
    // empty line; an errno value when the line dropped, failed or was stopped.
    virtual int ReadLine(char* buffer, std::size_t capacity, unsigned size, int lines);
    template <std::size_t N>
    int ReadLine(char (&buffer)[N], unsigned size, int lines)
    {
        return ReadLine(buffer, N, size, lines);
    }

    // Drops bytes that came and were not read: a reply that arrived after
    // its time-out, or the rest of a line longer than the reader took.
    void DiscardInput();

    void SetStopEvent(const CManualResetEvent* stop) { m_pStop = stop; }
    bool IsOpen() const { return m_pDevice != nullptr; }
    // The device as texts name it (the port's path).
    std::string DeviceName() const;
    // The last failure (open, write, read) or time-out; cleared by a success.
    const DeviceError& LastError() const { return m_lastError; }
    // True when the last ReadLine ended because no byte came in time.
    bool LastReadTimedOut() const { return m_bTimedOut; }
    std::chrono::milliseconds ByteTimeout() const;
    const CommTimeouts& Timeouts() const { return m_timeouts; }

private:
    std::shared_ptr<ISerialPortProvider> m_pPorts;
    std::unique_ptr<ISerialDevice> m_pDevice;
    CommTimeouts m_timeouts;
    const CManualResetEvent* m_pStop = nullptr;
    DeviceError m_lastError;
    bool m_bTimedOut = false;
    int m_nPort = 0;
};
