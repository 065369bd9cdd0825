#pragma once
// The serving side of a simulated serial instrument: a pseudo-terminal
// whose slave path a driver opens like a port, and a thread that hands the
// bytes the driver wrote to the instrument (OnBytes). Pulling the cable
// closes the master side, as a hang-up.
//
// Traffic is counted on both sides (the driver's end comes wrapped by
// WrapDriverPort), so a test can wait until the simulator has handled all
// the driver wrote (Settle), and a driver's read never times out while the
// simulator still owes it bytes: outcomes follow events, not how fast a
// loaded machine moves bytes through the pseudo-terminal.

#include "platform/PseudoTerminal.h"
#include "platform/SerialDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // Waits until every byte a driver wrote so far and every wake were
    // handled. The limit only guards against a wedged simulator: false when
    // it passed.
    bool Settle(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // The driver's end of the line, counted for Settle and for reads that
    // must not time out while bytes are still on their way.
    std::unique_ptr<ISerialDevice> WrapDriverPort(std::unique_ptr<ISerialDevice> port);

    // Bytes through the line and what the serving thread made of them.
    struct Traffic
    {
        mutable std::mutex lock;
        mutable std::condition_variable changed;
        std::uint64_t driverWrote = 0; // accepted from the driver (counted before the write)
        std::uint64_t handled = 0;     // read by the serving thread and handled
        std::uint64_t simSent = 0;     // written towards the driver
        std::uint64_t driverRead = 0;  // taken by the driver
        std::uint64_t wakes = 0;        // Wake calls
        std::uint64_t wakesHandled = 0; // of them, handled by OnWake
        bool serving = false;
        // Tests of request-and-answer instruments: a read the simulator will
        // not answer (it handled everything and owes nothing) ends at once,
        // a time-out in simulated time, instead of after the line's own.
        bool silenceEndsReads = false;
        // True once the driver's bytes and wakes are handled (or serving ended).
        bool Handled() const { return !serving || (handled >= driverWrote && wakesHandled >= wakes); }
    };

    // The counted end of a line whose traffic a simulator counts itself.
    static std::unique_ptr<ISerialDevice> WrapCountedPort(std::unique_ptr<ISerialDevice> port,
                                                          std::shared_ptr<Traffic> traffic);

protected:
    CPtyServer() = default;
    // On the serving thread, for every read.
    virtual void OnBytes(const std::uint8_t* data, std::size_t size) = 0;
    // On the serving thread after Wake.
    virtual void OnWake() {}
    // Any thread: the serving thread runs OnWake soon.
    void Wake();
    // Whole writes, whichever thread sends.
    void Write(const std::string& bytes);
    void PullCableFromServer() { m_pull = true; }

private:
    void Serve();
    void NoteHandled(std::size_t bytes, std::uint64_t wakes);
    void Finished();

    std::unique_ptr<CPseudoTerminal> m_pty;
    std::thread m_thread;
    CManualResetEvent m_wake;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_pull{false};
    std::mutex m_writeLock;
    std::shared_ptr<Traffic> m_traffic = std::make_shared<Traffic>();
};
