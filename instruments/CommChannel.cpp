/*
 * Gives instruments a serial line on which they write a command and read back one line of text.
 * Open asks the port provider for a device and keeps it until the next Open or the end of the
 * channel; Write and ReadLine need that device and return EBADF without it. Both hand the stop
 * event to the device and turn its status into an errno value. A time-out in ReadLine is the
 * exception: it returns 0, and the caller has to ask LastReadTimedOut.
 */
#include "instruments/CommChannel.h"

#include <cerrno>
#include <cstring>

CCommChannel::CCommChannel(std::shared_ptr<ISerialPortProvider> ports, const CommTimeouts& timeouts)
    : m_pPorts(std::move(ports)), m_timeouts(timeouts)
{
    // Without a provider the system's own ports are used, so the other methods can use m_pPorts
    // unchecked.
    if (!m_pPorts)
        m_pPorts = std::make_shared<CSystemSerialPorts>();
}

CCommChannel::~CCommChannel() = default;

std::string CCommChannel::DeviceName() const
{
    if (m_pDevice)
        return m_pDevice->Name();
    std::string name = m_pPorts->DeviceOf(m_nPort);
    return name.empty() ? "COM" + std::to_string(m_nPort) : name;
}

std::chrono::milliseconds CCommChannel::ByteTimeout() const
{
    // The reader waits for one byte at a time, so the per-byte part counts once: a multiplier of
    // 10 and a constant of 500 give 510 ms. A sum below zero becomes 0.
    const long ms = static_cast<long>(m_timeouts.readTotalMultiplier) + m_timeouts.readTotalConstant;
    return std::chrono::milliseconds(ms > 0 ? ms : 0);
}

int CCommChannel::Open(int port, int baud, char parity, int dataBits, int stopBits)
{
    // The old device is released first, so trying another rate on the same port does not meet a
    // port still held by this channel.
    m_pDevice.reset();
    m_nPort = port;
    m_bTimedOut = false;
    if (baud <= 0) {
        m_lastError = DeviceError{DeviceErrorKind::BadSetting, EINVAL, DeviceName() + ": no rate given"};
        return 0;
    }
    SerialFraming framing;
    framing.baud = static_cast<unsigned>(baud);
    framing.parity = parity;
    framing.dataBits = dataBits;
    framing.stopBits = stopBits;
    DeviceError error;
    m_pDevice = m_pPorts->OpenPort(port, framing, &error);
    if (!m_pDevice) {
        m_lastError = error;
        return 0;
    }
    m_lastError.Clear();
    return 1;
}

namespace {

int ErrorCodeOf(IoStatus status, const DeviceError& error)
{
    switch (status) {
    case IoStatus::Ok: return 0;
    case IoStatus::Timeout: return ETIMEDOUT;
    case IoStatus::Stopped: return ECANCELED;
    case IoStatus::Disconnected: return EIO;
    case IoStatus::Failed: break;
    }
    // A failure without a system error gives -1, so it cannot be taken for the 0 of success.
    return error.systemError > 0 ? error.systemError : -1;
}

} // namespace

int CCommChannel::Write(const void* data, int length)
{
    m_bTimedOut = false;
    if (!m_pDevice) {
        m_lastError = DeviceError{DeviceErrorKind::Failed, EBADF, DeviceName() + " is not open"};
        return EBADF;
    }
    if (length < 0 || (length > 0 && !data)) {
        m_lastError = DeviceError{DeviceErrorKind::Failed, EINVAL, "nothing to write to " + DeviceName()};
        return EINVAL;
    }
    const auto timeout = std::chrono::milliseconds(static_cast<long long>(m_timeouts.writeTotalMultiplier) * length +
                                                   m_timeouts.writeTotalConstant);
    DeviceError error;
    const IoStatus status = m_pDevice->Write(data, static_cast<std::size_t>(length), timeout, m_pStop, &error);
    if (status != IoStatus::Ok) {
        m_lastError = error;
        return ErrorCodeOf(status, error);
    }
    m_lastError.Clear();
    return 0;
}

void CCommChannel::DiscardInput()
{
    if (m_pDevice)
        m_pDevice->DiscardInput();
}

int CCommChannel::ReadLine(char* buffer, std::size_t capacity, unsigned size, int lines)
{
    m_bTimedOut = false;
    if (!buffer || capacity == 0) {
        m_lastError = DeviceError{DeviceErrorKind::Failed, EINVAL, "no room for a reply from " + DeviceName()};
        return EINVAL;
    }
    buffer[0] = 0;
    if (!m_pDevice) {
        m_lastError = DeviceError{DeviceErrorKind::Failed, EBADF, DeviceName() + " is not open"};
        return EBADF;
    }
    // The characters that fit: size when it is given and fits, else the buffer.
    const std::size_t limit = (size == 0 || size > capacity - 1) ? capacity - 1 : size;
    const int maxLines = lines > 0 ? lines : 1;
    std::size_t stored = 0;
    int linesSeen = 0;
    int result = 0;
    DeviceError error;
    for (;;) {
        // Checking the room before reading leaves the rest of a long line in the device instead of
        // taking a byte that cannot be stored.
        if (stored >= limit)
            break;
        std::uint8_t byte = 0;
        const IoStatus status = m_pDevice->ReadByte(byte, ByteTimeout(), m_pStop, &error);
        if (status == IoStatus::Timeout) {
            // The characters received so far are kept and result stays 0; only this flag and the
            // last error tell of the silence.
            m_bTimedOut = true;
            break;
        }
        if (status != IoStatus::Ok) {
            result = ErrorCodeOf(status, error);
            break;
        }
        if (byte == '\n') {
            // With lines = 3, two leading line feeds are passed over and a third ends the read
            // with an empty text.
            if (stored == 0 && ++linesSeen < maxLines)
                continue;
            break;
        }
        buffer[stored++] = static_cast<char>(byte);
    }
    buffer[stored] = 0;
    while (stored > 0 && (buffer[stored - 1] == '\r' || buffer[stored - 1] == '\n'))
        buffer[--stored] = 0;
    if (result != 0 || m_bTimedOut)
        m_lastError = error;
    else
        m_lastError.Clear();
    return result;
}
