#pragma once
// A serial port on termios: opened without becoming the controlling
// terminal, held exclusively (TIOCEXCL and flock, so a second program gets
// "in use" rather than half the bytes), raw, no flow control, with the
// caller's rate and framing. Standard rates go through cfsetspeed, others
// (28800) through termios2/BOTHER. Time-outs are poll() deadlines that also
// watch the caller's stop event.

#include "platform/SerialDevice.h"

#include <functional>
#include <memory>

struct termios;

class CSerialPort final : public ISerialDevice
{
public:
    ~CSerialPort() override;

    // Opens path; portNumber (1 = COM1, 0 = none) only shapes error texts.
    // Null with the reason in error when it fails.
    static std::unique_ptr<CSerialPort> Open(const std::string& path, int portNumber, const SerialFraming& framing,
                                             DeviceError* error);

    const std::string& Name() const override { return m_path; }
    IoStatus Write(const void* data, std::size_t size, std::chrono::milliseconds timeout,
                   const CManualResetEvent* stop, DeviceError* error) override;
    IoStatus ReadByte(std::uint8_t& byte, std::chrono::milliseconds timeout, const CManualResetEvent* stop,
                      DeviceError* error) override;
    void DiscardInput() override;

    int Fd() const { return m_fd; }

private:
    CSerialPort(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    int m_fd;
    std::string m_path;
};

// The line settings Open applies on top of what the port had: raw, no flow
// control, receiver on, modem lines ignored, the framing's data bits, parity
// and stop bits (not the rate). False with the reason for a framing that
// cannot be.
bool MakeSerialTermios(const SerialFraming& framing, struct termios* tio, std::string* why);

// True when baud has a termios constant (B9600 ...).
bool IsStandardSerialRate(unsigned baud);

// Tests replace the open() call (to see a refusal as a non-root user would);
// the hook returns a descriptor or -1 with errno set. Null restores open().
using SerialOpenHook = std::function<int(const char* path, int flags)>;
void SetSerialOpenHook(SerialOpenHook hook);
