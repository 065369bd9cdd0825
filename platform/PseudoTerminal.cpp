/*
 * Creates a pseudo-terminal pair and moves bytes through its master side under a deadline and an
 * optional stop event. Open hands both descriptors to the object; ReadMaster and WriteMaster then
 * loop over the non-blocking master and fetch the descriptor under m_lock on each pass, so a
 * CloseMaster from another thread shows as a disconnect at the next pass. ReadSlaveSettings asks
 * through the same descriptor what the slave's user has set.
 */
#include "platform/PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so a wait never ends before its deadline.
int MillisecondsLeft(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
    if (left <= 0)
        return 0;
    // 1500 microseconds left give (1500 + 999) / 1000 = 2 ms; a plain division would turn the last
    // 999 microseconds into 0, which the loops below take for a time-out.
    const long long ms = (left + 999) / 1000;
    // The cap of 2^30 ms, about twelve days, keeps the cast to poll's int from overflowing.
    return ms > (1 << 30) ? (1 << 30) : static_cast<int>(ms);
}

} // namespace

std::unique_ptr<CPseudoTerminal> CPseudoTerminal::Open(DeviceError* error)
{
    int master = -1, slave = -1;
    char name[PATH_MAX] = {};
    struct termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&raw, B9600);
    // The slave starts raw at 9600 baud, so the terminal neither echoes nor edits lines before a
    // driver applies its own settings.
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        if (error)
            *error = SystemError("a pseudo-terminal", "opening", errno);
        return nullptr;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::unique_ptr<CPseudoTerminal> pty(new CPseudoTerminal);
    // From here the object owns both descriptors and its destructor closes them.
    pty->m_master = master;
    pty->m_heldSlave = slave;
    pty->m_slavePath = name;
    return pty;
}

CPseudoTerminal::~CPseudoTerminal()
{
    CloseMaster();
    if (m_heldSlave >= 0)
        ::close(m_heldSlave);
}

bool CPseudoTerminal::IsMasterOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_master >= 0;
}

void CPseudoTerminal::CloseMaster()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    // The held slave stays open until the pair goes: while any side is open
    // the pts number is not freed, so a driver opening the pulled path finds
    // nothing rather than another program's terminal given the same number.
}

bool CPseudoTerminal::ReadSlaveSettings(SerialLineSettings* settings) const
{
    // Held during the query too, so CloseMaster cannot close the descriptor in the middle of it.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_master < 0)
        return false;
    int e = 0;
    return ReadSerialLineSettings(m_master, settings, &e);
}

IoStatus CPseudoTerminal::ReadMaster(std::uint8_t* buffer, std::size_t capacity, std::size_t* got,
                                     std::chrono::milliseconds timeout, const CManualResetEvent* stop)
{
    *got = 0;
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (IsEventSet(stop))
            return IoStatus::Stopped;
        int fd;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            fd = m_master;
        }
        if (fd < 0)
            return IoStatus::Disconnected;
        // poll skips a negative descriptor, so without a stop event the second slot does nothing.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        const int rc = ::poll(fds, 2, MillisecondsLeft(end));
        if (rc < 0 && errno != EINTR)
            return IoStatus::Failed;
        // Looked at before the hang-up flags, so bytes still buffered are delivered before a
        // disconnect is reported.
        if (rc > 0 && (fds[0].revents & POLLIN)) {
            const ssize_t n = ::read(fd, buffer, capacity);
            if (n > 0) {
                *got = static_cast<std::size_t>(n);
                return IoStatus::Ok;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return errno == EIO ? IoStatus::Disconnected : IoStatus::Failed;
        } else if (rc > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            return IoStatus::Disconnected;
        }
        // A wake through the stop event's descriptor arrives here with nothing read and must not
        // pass for a time-out.
        if (IsEventSet(stop))
            return IoStatus::Stopped;
        // Tested after the poll and the read, so a timeout of 0 still picks up bytes that are
        // already there.
        if (MillisecondsLeft(end) == 0)
            return IoStatus::Timeout;
    }
}

IoStatus CPseudoTerminal::WriteMaster(const void* data, std::size_t size, std::chrono::milliseconds timeout,
                                      const CManualResetEvent* stop)
{
    const auto end = Clock::now() + timeout;
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        if (IsEventSet(stop))
            return IoStatus::Stopped;
        int fd;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            fd = m_master;
        }
        if (fd < 0)
            return IoStatus::Disconnected;
        const ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return errno == EIO ? IoStatus::Disconnected : IoStatus::Failed;
        // Reached only when the write took nothing. On a time-out the number of bytes already sent
        // is not reported, so the caller cannot resume where this stopped.
        if (MillisecondsLeft(end) == 0)
            return IoStatus::Timeout;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stop ? stop->Fd() : -1, POLLIN, 0}};
        ::poll(fds, 2, MillisecondsLeft(end));
    }
    return IoStatus::Ok;
}
