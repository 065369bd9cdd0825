/*
 * Lets a serial driver talk to a function instead of a port. The driver opens its port through
 * CScriptedPorts, which builds a CScriptedSerialDevice with a copy of the responder. Write cuts
 * the bytes into lines, records them and queues the answers, which ReadByte then hands out one by
 * one. No lock guards the queue, so writing, reading and queueing belong on one thread.
 */
#pragma once
// An in-memory serial line for driver tests: every line the driver writes
// is answered by a function, and reads never wait (an empty queue is a
// time-out at once), so thousands of replies run in no time.

#include "instruments/InstrumentServices.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CScriptedSerialDevice final : public ISerialDevice
{
public:
    // Gets each written line without CR LF; returns the bytes to answer with.
    using Responder = std::function<std::string(const std::string& line)>;
    explicit CScriptedSerialDevice(Responder responder, std::string name = "/dev/ttyTEST0")
        : m_responder(std::move(responder)), m_name(std::move(name))
    {
    }
    const std::string& Name() const override { return m_name; }
    IoStatus Write(const void* data, std::size_t size, std::chrono::milliseconds, const CManualResetEvent* stop,
                   DeviceError* error) override
    {
        // The stop event is looked at before the connection, so a stopped driver gets Stopped even
        // when the line is gone too.
        if (IsEventSet(stop)) {
            if (error)
                *error = StoppedError(m_name);
            return IoStatus::Stopped;
        }
        if (m_disconnected) {
            if (error)
                *error = DisconnectedError(m_name);
            return IoStatus::Disconnected;
        }
        const char* p = static_cast<const char*>(data);
        // A line may arrive in pieces: bytes without a line feed wait in m_line for the next
        // Write, and one Write may also hold several lines.
        for (std::size_t i = 0; i < size; ++i) {
            if (p[i] == '\n') {
                std::string line = m_line;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                m_line.clear();
                m_written.push_back(line);
                // Runs inside Write, so the answer is queued before Write returns. An empty
                // answer, or no responder, leaves the next read to time out.
                const std::string reply = m_responder ? m_responder(line) : std::string();
                m_input.insert(m_input.end(), reply.begin(), reply.end());
            } else {
                m_line += p[i];
            }
        }
        return IoStatus::Ok;
    }
    IoStatus ReadByte(std::uint8_t& byte, std::chrono::milliseconds, const CManualResetEvent* stop,
                      DeviceError* error) override
    {
        if (IsEventSet(stop)) {
            if (error)
                *error = StoppedError(m_name);
            return IoStatus::Stopped;
        }
        // Bytes queued before a disconnect can still be read; only an empty queue reports the lost
        // line.
        if (m_input.empty()) {
            if (m_disconnected) {
                if (error)
                    *error = DisconnectedError(m_name);
                return IoStatus::Disconnected;
            }
            if (error)
                *error = DeviceError{DeviceErrorKind::NoReply, 0, m_name + ": nothing arrived in time"};
            return IoStatus::Timeout;
        }
        byte = static_cast<std::uint8_t>(m_input.front());
        m_input.pop_front();
        return IoStatus::Ok;
    }
    void DiscardInput() override { m_input.clear(); }

    // For bytes the device sends unasked, without a written line before them.
    void Queue(const std::string& bytes) { m_input.insert(m_input.end(), bytes.begin(), bytes.end()); }
    void Disconnect() { m_disconnected = true; }
    const std::vector<std::string>& Written() const { return m_written; }

private:
    Responder m_responder;
    std::string m_name;
    std::string m_line;
    std::deque<char> m_input;
    std::vector<std::string> m_written;
    bool m_disconnected = false;
};

// Hands out scripted devices; each open gets a fresh one answering with the
// same responder, and the last one stays reachable.
class CScriptedPorts final : public ISerialPortProvider
{
public:
    explicit CScriptedPorts(CScriptedSerialDevice::Responder responder) : m_responder(std::move(responder)) {}
    std::unique_ptr<ISerialDevice> OpenPort(int port, const SerialFraming& framing, DeviceError* error) override
    {
        // Recorded before the refusal, so Framings() also holds attempts that failed.
        m_framings.push_back(framing);
        if (m_refuse) {
            if (error)
                *error = SerialOpenError(DeviceOf(port), port, ENOENT);
            return nullptr;
        }
        auto device = std::make_unique<CScriptedSerialDevice>(m_responder, DeviceOf(port));
        // The caller owns the device; this pointer is good only as long as the caller keeps it. A
        // refused open leaves it as it was.
        m_last = device.get();
        return device;
    }
    // Ports count from 1, device names from 0: port 1 is /dev/ttyTEST0.
    std::string DeviceOf(int port) const override { return "/dev/ttyTEST" + std::to_string(port - 1); }
    CScriptedSerialDevice* Last() const { return m_last; }
    const std::vector<SerialFraming>& Framings() const { return m_framings; }
    void RefuseOpen(bool refuse) { m_refuse = refuse; }
    // Reaches devices opened from now on; one already open keeps its own copy of the old
    // responder.
    void SetResponder(CScriptedSerialDevice::Responder responder) { m_responder = std::move(responder); }

private:
    CScriptedSerialDevice::Responder m_responder;
    CScriptedSerialDevice* m_last = nullptr;
    std::vector<SerialFraming> m_framings;
    bool m_refuse = false;
};
