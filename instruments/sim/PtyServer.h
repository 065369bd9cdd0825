#pragma once
// The serving side of a simulated serial instrument: a pseudo-terminal
// whose slave path a driver opens like a port, and a thread that hands the
// bytes the driver wrote to the instrument (OnBytes). Pulling the cable
// closes the master side, as a hang-up.

#include "platform/PseudoTerminal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CPtyServer
{
public:
    virtual ~CPtyServer();
    CPtyServer(const CPtyServer&) = delete;
    CPtyServer& operator=(const CPtyServer&) = delete;

    bool Start(DeviceError* error = nullptr);
    // Derived destructors call it first, so OnBytes never runs on a half-destroyed object.
    void Stop();
    std::string DevicePath() const;
    // The cable pulled now (or as soon as the serving thread sees it).
    void PullCable();

protected:
    CPtyServer() = default;
    // On the serving thread, for every read.
    virtual void OnBytes(const std::uint8_t* data, std::size_t size) = 0;
    // On the serving thread after Wake.
    virtual void OnWake() {}
    // Any thread: the serving thread runs OnWake soon.
    void Wake() { m_wake.Set(); }
    // Whole writes, whichever thread sends.
    void Write(const std::string& bytes);
    void PullCableFromServer() { m_pull = true; }

private:
    void Serve();

    std::unique_ptr<CPseudoTerminal> m_pty;
    std::thread m_thread;
    CManualResetEvent m_wake;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_pull{false};
    std::mutex m_writeLock;
};
