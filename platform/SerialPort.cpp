/*
 * Opens a serial port exclusively, sets it raw with the requested rate and framing, then writes
 * blocks and reads single bytes against deadlines. Open works in a fixed order: descriptor,
 * terminal check, locks, settings, flush. A CSerialPort owns the descriptor from the start of the
 * checks, so a later failure closes it just by returning. Write and ReadByte combine non-blocking
 * calls with poll, which also watches the stop event. The open hook is the only changeable state
 * that ports share, and it has its own mutex.
 */
#include "platform/SerialPort.h"

#include "platform/SerialTermios2.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

struct RateEntry
{
    unsigned baud;
    speed_t code;
};

constexpr RateEntry kRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},         {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Leaves *code unset when baud is not in the table, so the result must be tested before code is
// used: 19200 gives B19200, 28800 gives false.
bool RateCode(unsigned baud, speed_t* code)
{
    for (const RateEntry& e : kRates)
        if (e.baud == baud) {
            *code = e.code;
            return true;
        }
    return false;
}

std::mutex g_hookLock;
SerialOpenHook g_openHook;

int OpenDevice(const char* path, int flags)
{
    // Copied under the lock and called after its release, so a hook may itself call
    // SetSerialOpenHook without a deadlock, and a slow open does not hold up other threads.
    SerialOpenHook hook;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        hook = g_openHook;
    }
    if (hook)
        return hook(path, flags);
    return ::open(path, flags);
}

using Clock = std::chrono::steady_clock;

// Rounded up, so a wait never ends before its deadline.
int MillisecondsLeftOnPort(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
    if (left <= 0)
        return 0;
    // 200 microseconds left become 1 ms; as 0 they would make Write and ReadByte give up early.
    const long long ms = (left + 999) / 1000;
    return ms > (1 << 30) ? (1 << 30) : static_cast<int>(ms);
}

// Lets callers report without testing error for null; the value is built either way, and a null
// error drops it.
void Report(DeviceError* error, DeviceError value)
{
    if (error)
        *error = std::move(value);
}

} // namespace

// Fields not touched here, the speeds among them, keep what the caller loaded into *tio. After a
// false return *tio is already partly changed and must not be applied.
bool MakeSerialTermios(const SerialFraming& framing, struct termios* tio, std::string* why)
{
    ::cfmakeraw(tio);
    tio->c_cflag |= CLOCAL | CREAD;
    // The cases below only switch bits on, so old framing has to be cleared first: a port left at
    // 7E2 and reopened as 8N1 would otherwise keep its parity and second stop bit.
    tio->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    // cfmakeraw clears IXON only; with IXOFF left on, the terminal could still put XOFF and XON
    // characters of its own into the outgoing bytes.
    tio->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    switch (framing.dataBits) {
    case 5: tio->c_cflag |= CS5; break;
    case 6: tio->c_cflag |= CS6; break;
    case 7: tio->c_cflag |= CS7; break;
    case 8: tio->c_cflag |= CS8; break;
    default:
        if (why)
            *why = std::to_string(framing.dataBits) + " data bits are not possible";
        return false;
    }
    switch (framing.parity) {
    case 'N': case 'n': break;
    case 'E': case 'e': tio->c_cflag |= PARENB; break;
    case 'O': case 'o': tio->c_cflag |= PARENB | PARODD; break;
    // CMSPAR makes the parity bit constant: 1 (mark) together with PARODD, 0 (space) without it.
    case 'M': case 'm': tio->c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': case 's': tio->c_cflag |= PARENB | CMSPAR; break;
    default:
        if (why)
            *why = std::string("the parity '") + framing.parity + "' is unknown";
        return false;
    }
    if (framing.stopBits == 2) {
        tio->c_cflag |= CSTOPB;
    } else if (framing.stopBits != 1) {
        if (why)
            *why = std::to_string(framing.stopBits) + " stop bits are not possible";
        return false;
    }
    // With both at 0 a read returns at once with what is there, possibly nothing, and the waiting
    // is left to poll.
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    return true;
}

bool IsStandardSerialRate(unsigned baud)
{
    speed_t code;
    return RateCode(baud, &code);
}

void SetSerialOpenHook(SerialOpenHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_openHook = std::move(hook);
}

// The order of steps matters: the port is locked before its settings are changed, so a port in use
// by a program holding the flock is not reconfigured. On success error is cleared, so a caller can
// reuse one DeviceError.
std::unique_ptr<CSerialPort> CSerialPort::Open(const std::string& path, int portNumber, const SerialFraming& framing,
                                               DeviceError* error)
{
    if (path.empty()) {
        Report(error, SerialOpenError("(no device)", portNumber, ENOENT));
        return nullptr;
    }
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and it stays set for the later
    // reads and writes.
    const int fd = OpenDevice(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Report(error, SerialOpenError(path, portNumber, errno));
        return nullptr;
    }
    std::unique_ptr<CSerialPort> port(new CSerialPort(fd, path));

    struct termios tio{};
    // Also the test that path is a terminal at all; EINVAL is turned into ENOTTY so that both
    // answers give the same error text.
    if (::tcgetattr(fd, &tio) != 0) {
        Report(error, SerialOpenError(path, portNumber, errno == EINVAL ? ENOTTY : errno));
        return nullptr;
    }
    // Another program with the same port open through flock or TIOCEXCL.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since building the error text may change errno.
        const int e = errno;
        Report(error, e == EWOULDBLOCK ? PortInUseError(path) : SystemError(path, "locking", e));
        return nullptr;
    }
    // flock only stops programs that ask for it too; TIOCEXCL has the kernel refuse further opens
    // by unprivileged processes.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        Report(error, SystemError(path, "reserving", errno));
        return nullptr;
    }

    std::string why;
    if (!MakeSerialTermios(framing, &tio, &why)) {
        Report(error, DeviceError{DeviceErrorKind::BadSetting, EINVAL, path + ": " + why});
        return nullptr;
    }
    speed_t code;
    const bool standard = RateCode(framing.baud, &code);
    if (standard) {
        // An earlier custom input rate would outlive a standard one.
        tio.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
        ::cfsetspeed(&tio, code);
    }
    // For a custom rate this applies the framing with the old speed. SetCustomSerialRate has to
    // follow, because it reads these settings back and changes only the speed; in the other order
    // this call would restore the old one.
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        Report(error, SystemError(path, "setting up", errno));
        return nullptr;
    }
    if (!standard) {
        int e = 0;
        // Rate 0 is refused before the ioctl, since termios takes a speed of 0 as a request to
        // hang up; the error then carries code 0.
        if (framing.baud == 0 || !SetCustomSerialRate(fd, framing.baud, &e)) {
            Report(error, DeviceError{DeviceErrorKind::BadSetting, e,
                                      path + " does not take the rate " + std::to_string(framing.baud) + " baud"});
            return nullptr;
        }
    }
    // Bytes from before this open belong to nobody.
    ::tcflush(fd, TCIOFLUSH);
    if (error)
        error->Clear();
    return port;
}

CSerialPort::~CSerialPort()
{
    // The exclusive flag belongs to the terminal, not to this descriptor. Where another descriptor
    // keeps the terminal open, as the held slave of a pseudo-terminal does, the flag would outlive
    // the close and block the next open.
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd); // also drops the flock
    }
}

// Ok means the kernel accepted every byte, not that the bytes have left the line. On any other
// result some of them may already have gone out, and how many is not reported.
IoStatus CSerialPort::Write(const void* data, std::size_t size, std::chrono::milliseconds timeout,
                            const CManualResetEvent* stop, DeviceError* error)
{
    const auto end = Clock::now() + timeout;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        if (IsEventSet(stop)) {
            Report(error, StoppedError(m_path));
            return IoStatus::Stopped;
        }
        // Tried before the deadline is looked at, so a timeout of 0 still sends what the output
        // buffer takes at once.
        const ssize_t n = ::write(m_fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            const int e = errno;
            // The codes a vanished device gives, for instance an unplugged USB adapter; the user
            // is told of a lost connection instead of a system error.
            if (e == EIO || e == ENXIO || e == ENODEV) {
                Report(error, DisconnectedError(m_path));
                return IoStatus::Disconnected;
            }
            Report(error, SystemError(m_path, "writing to", e));
            return IoStatus::Failed;
        }
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        const int ms = MillisecondsLeftOnPort(end);
        if (ms == 0) {
            Report(error, DeviceError{DeviceErrorKind::NoReply, ETIMEDOUT,
                                      m_path + " did not take the bytes in time (is the line blocked?)"});
            return IoStatus::Timeout;
        }
        const int rc = ::poll(fds, 2, ms);
        if (rc < 0 && errno != EINTR) {
            Report(error, SystemError(m_path, "waiting for", errno));
            return IoStatus::Failed;
        }
        // After an interrupted poll revents is still 0, so the loop simply tries the write again.
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            Report(error, DisconnectedError(m_path));
            return IoStatus::Disconnected;
        }
    }
    return IoStatus::Ok;
}

// Sets byte only when it returns Ok.
IoStatus CSerialPort::ReadByte(std::uint8_t& byte, std::chrono::milliseconds timeout, const CManualResetEvent* stop,
                               DeviceError* error)
{
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (IsEventSet(stop)) {
            Report(error, StoppedError(m_path));
            return IoStatus::Stopped;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        const int rc = ::poll(fds, 2, MillisecondsLeftOnPort(end));
        if (rc < 0) {
            // The next pass works out the remaining time from end again, so signals do not
            // lengthen the wait.
            if (errno == EINTR)
                continue;
            Report(error, SystemError(m_path, "waiting for", errno));
            return IoStatus::Failed;
        }
        const short got = fds[0].revents;
        // Taken before the hang-up flags, so the last bytes of a device that has gone are still
        // read, one per call.
        if (got & POLLIN) {
            const ssize_t n = ::read(m_fd, &byte, 1);
            if (n == 1)
                return IoStatus::Ok;
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                const int e = errno;
                if (e == EIO || e == ENXIO || e == ENODEV) {
                    Report(error, DisconnectedError(m_path));
                    return IoStatus::Disconnected;
                }
                Report(error, SystemError(m_path, "reading from", e));
                return IoStatus::Failed;
            }
            // With VMIN at 0 a read of 0 bytes alone means nothing was there; only with a hang-up
            // or error flag does it mean the device is gone.
            if (n == 0 && (got & (POLLHUP | POLLERR))) {
                Report(error, DisconnectedError(m_path));
                return IoStatus::Disconnected;
            }
        } else if (got & (POLLHUP | POLLERR | POLLNVAL)) {
            Report(error, DisconnectedError(m_path));
            return IoStatus::Disconnected;
        }
        if (IsEventSet(stop)) {
            Report(error, StoppedError(m_path));
            return IoStatus::Stopped;
        }
        // A read that found nothing before the deadline goes round again instead of ending the
        // wait.
        if (MillisecondsLeftOnPort(end) == 0) {
            Report(error, DeviceError{DeviceErrorKind::NoReply, ETIMEDOUT, m_path + ": nothing arrived in time"});
            return IoStatus::Timeout;
        }
    }
}

void CSerialPort::DiscardInput()
{
    ::tcflush(m_fd, TCIFLUSH);
}
