#pragma once
// A pseudo-terminal pair for simulated serial instruments: the driver opens
// the slave path like any serial port (so the real termios and line code
// runs) and the simulator serves the master side. The pair keeps a slave
// descriptor of its own so the master never sees a hang-up while a driver
// closes and reopens the port (as a baud scan does); closing the master is
// a pulled cable. The held slave lives as long as the pair, so a pulled
// path is never handed to another opener while the pair exists.

#include "platform/SerialDevice.h"
#include "platform/SerialTermios2.h"

#include <memory>
#include <mutex>
#include <string>

class CPseudoTerminal
{
public:
    ~CPseudoTerminal();
    CPseudoTerminal(const CPseudoTerminal&) = delete;
    CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;

    static std::unique_ptr<CPseudoTerminal> Open(DeviceError* error);

    const std::string& SlavePath() const { return m_slavePath; }
    int MasterFd() const { return m_master; }
    bool IsMasterOpen() const;

    // The rate and framing the slave's user set, read through the master.
    bool ReadSlaveSettings(SerialLineSettings* settings) const;

    // Up to capacity bytes written by the slave's user; Timeout when none
    // came in time, Stopped when stop was set, Disconnected once closed.
    IoStatus ReadMaster(std::uint8_t* buffer, std::size_t capacity, std::size_t* got,
                        std::chrono::milliseconds timeout, const CManualResetEvent* stop);
    IoStatus WriteMaster(const void* data, std::size_t size, std::chrono::milliseconds timeout,
                         const CManualResetEvent* stop);

    // The cable pulled: the slave's user sees a hang-up and the path goes.
    void CloseMaster();

private:
    CPseudoTerminal() = default;
    mutable std::mutex m_lock;
    int m_master = -1;
    int m_heldSlave = -1;
    std::string m_slavePath;
};
