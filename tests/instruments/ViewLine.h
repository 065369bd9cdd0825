/*
 * Plays the instrument's side of a serial line in memory. Written bytes collect into a command
 * until the end character arrives, the command goes to a responder function, and its reply is
 * queued for reading byte by byte. The port provider makes these devices and wraps its own
 * responder around each, so one log and one list of rates cover every open. That wrapper points
 * back to the provider, which must therefore outlive any device still being written to.
 */
#pragma once
// An in-memory serial line for display-driver tests that splits commands at
// a chosen end character (CR for the Delmo, LF for the Halden protocol) and
// answers each through a function; reads never wait.

#include "instruments/InstrumentServices.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class CViewLineDevice final : public ISerialDevice
{
public:
    using Responder = std::function<std::string(const std::string& command)>;
    CViewLineDevice(Responder responder, char end, std::string name)
        : m_responder(std::move(responder)), m_end(end), m_name(std::move(name))
    {
    }
    const std::string& Name() const override { return m_name; }
    IoStatus Write(const void* data, std::size_t size, std::chrono::milliseconds, const CManualResetEvent* stop,
                   DeviceError* error) override
    {
        // The stop event is tested first, so a stopped call reports Stopped even on a lost line
        // and takes none of the data.
        if (IsEventSet(stop))
            return *error = StoppedError(m_name), IoStatus::Stopped;
        if (m_unwritable || m_gone)
            return *error = DisconnectedError(m_name), IoStatus::Disconnected;
        const char* p = static_cast<const char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            if (p[i] != m_end) {
                m_command += p[i];
                continue;
            }
            // With LF as the end character, a sender using CR LF leaves a CR behind: "RM\r\n" is
            // recorded as "RM". With CR as the end character none gets this far.
            if (!m_command.empty() && m_command.back() == '\r')
                m_command.pop_back();
            m_written.push_back(m_command);
            const std::string reply = m_responder ? m_responder(m_command) : std::string();
            m_command.clear();
            // This reply is a marker and is not queued. The current Write still returns Ok; the
            // next one reports the disconnect.
            if (reply == "<gone>") {
                m_gone = true;
                continue;
            }
            m_input.insert(m_input.end(), reply.begin(), reply.end());
        }
        return IoStatus::Ok;
    }
    IoStatus ReadByte(std::uint8_t& byte, std::chrono::milliseconds, const CManualResetEvent* stop,
                      DeviceError* error) override
    {
        if (IsEventSet(stop))
            return *error = StoppedError(m_name), IoStatus::Stopped;
        // Replies queued before the line was lost are still delivered; the disconnect shows only
        // once the queue is empty.
        if (m_input.empty()) {
            if (m_gone)
                return *error = DisconnectedError(m_name), IoStatus::Disconnected;
            *error = DeviceError{DeviceErrorKind::NoReply, 0, m_name + ": nothing arrived in time"};
            return IoStatus::Timeout;
        }
        byte = static_cast<std::uint8_t>(m_input.front());
        m_input.pop_front();
        return IoStatus::Ok;
    }
    void DiscardInput() override { m_input.clear(); }
    const std::vector<std::string>& Written() const { return m_written; }
    void SetUnwritable() { m_unwritable = true; }

private:
    Responder m_responder;
    char m_end;
    std::string m_name;
    // Kept between Write calls, so with CR as the end, "03" followed by "01RM\r" makes the single
    // command "0301RM".
    std::string m_command;
    std::deque<char> m_input;
    std::vector<std::string> m_written;
    bool m_unwritable = false;
    bool m_gone = false;
};

// Each open gets a fresh device; the responder sees the rate it was opened at.
class CViewLinePorts final : public ISerialPortProvider
{
public:
    using Responder = std::function<std::string(unsigned baud, const std::string& command)>;
    CViewLinePorts(Responder responder, char end) : m_responder(std::move(responder)), m_end(end) {}
    std::unique_ptr<ISerialDevice> OpenPort(int port, const SerialFraming& framing, DeviceError*) override
    {
        m_rates.push_back(framing.baud);
        const unsigned baud = framing.baud;
        auto device = std::make_unique<CViewLineDevice>(
            [this, baud](const std::string& c) {
                // Log, hook and responder are looked up on each command, so changing the hook or
                // responder also affects devices already open.
                m_log.push_back(std::to_string(baud) + " " + c);
                if (m_hook)
                    m_hook(c);
                return m_responder(baud, c);
            },
            m_end, DeviceOf(port));
        // Read only at open; changing the setting later leaves existing devices as they are.
        if (m_unwritable)
            device->SetUnwritable();
        m_last = device.get();
        return device;
    }
    std::string DeviceOf(int port) const override { return "/dev/ttyUSB" + std::to_string(port - 1); }
    const std::vector<unsigned>& Rates() const { return m_rates; }
    // "<rate> <command>" for every command written.
    const std::vector<std::string>& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    void SetResponder(Responder r) { m_responder = std::move(r); }
    void SetHook(std::function<void(const std::string&)> hook) { m_hook = std::move(hook); }
    void SetUnwritable(bool on) { m_unwritable = on; }

private:
    Responder m_responder;
    char m_end;
    std::vector<unsigned> m_rates;
    std::vector<std::string> m_log;
    std::function<void(const std::string&)> m_hook;
    CViewLineDevice* m_last = nullptr;
    bool m_unwritable = false;
};
