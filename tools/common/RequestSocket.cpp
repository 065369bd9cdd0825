/*
 * Exchanges one request line and one answer line per connection over a Unix socket. Open claims
 * the path and starts a thread in Run, which polls a wake pipe, the listening socket and the
 * clients, and calls the handler on that same thread. Close wakes the thread through the pipe and
 * joins it before it closes the descriptors they share. SendRequest is the calling side, and both
 * sides build their address with FillAddress.
 */
#include "tools/common/RequestSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A folder of ours, no link, closed to others.
bool PrivateFolder(const std::string& path, std::string& error)
{
    // A folder that already exists is no error here, but must pass the checks below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
    if (::lstat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = path + " is not a folder of this user";
        return false;
    }
    // A folder of ours with looser rights is tightened rather than refused: 0755 & 077 is 055, so
    // it becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
        error = path + " is open to other users";
        return false;
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating null must fit too, so a path as long as sun_path is already too long.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Returns a connected descriptor that the caller must close, or -1.
int ConnectTo(const std::string& path)
{
    sockaddr_un addr{};
    if (!FillAddress(path, addr))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connection whose line is not complete yet. The struct does not close fd; Run does, when it
// drops the client or ends.
struct Client
{
    int fd;
    // Set once at accept and not extended by arriving bytes, so a slow sender cannot keep its
    // place.
    Clock::time_point deadline;
    std::string buffer;
};

} // namespace

bool RequestSocketFolder(std::string& folder, std::string& error)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    if (runtime && *runtime == '/') {
        base = runtime;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        // The temporary folder is shared, so the user's own folder in it is checked before
        // anything goes below it. User 1000 without TMPDIR gets /tmp/quarel-1000/Norvel.
        base = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/quarel-" + std::to_string(::getuid());
        if (!PrivateFolder(base, error))
            return false;
    }
    folder = base + "/Norvel";
    return PrivateFolder(folder, error);
}

std::string RequestSocketPath(const std::string& name)
{
    std::string folder, error;
    // A slash would let the name point outside the folder.
    if (name.empty() || name.find('/') != std::string::npos || !RequestSocketFolder(folder, error))
        return {};
    const std::string path = folder + "/" + name;
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

CRequestServer::CRequestServer(Handler handler) : CRequestServer(std::move(handler), Limits{}) {}

CRequestServer::CRequestServer(Handler handler, Limits limits) : m_handler(std::move(handler)), m_limits(limits)
{
    // uid_t(-1) stands for "not set" and becomes the user running this process.
    if (m_limits.allowedUid == uid_t(-1))
        m_limits.allowedUid = ::getuid();
}

CRequestServer::~CRequestServer() { Close(); }

CRequestServer::Start CRequestServer::Open(const std::string& path)
{
    Close();
    sockaddr_un addr{};
    if (!FillAddress(path, addr))
        return Start::Failed;
    struct stat st{};
    // A socket file outlives its process, and bind fails on an existing path. If a connect
    // succeeds, someone is listening and the path is left alone; otherwise the file is removed as
    // a leftover. Anything but a socket is never deleted.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return Start::Failed;
        const int probe = ConnectTo(path);
        if (probe >= 0) {
            ::close(probe);
            return Start::HeldByOther;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Start::Failed;
    // bind creates the file with rights cut by the umask, so it is closed to others from the
    // start. The umask belongs to the whole process and is put back at once.
    const mode_t old = ::umask(077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    // pipe2 comes last, so a failure in this chain leaves no pipe ends to close.
    if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (bound)
            ::unlink(path.c_str());
        ::close(fd);
        return Start::Failed;
    }
    m_listen = fd;
    m_path = path;
    // Started last, because Run reads m_listen and m_wake.
    m_thread = std::thread([this] { Run(); });
    return Start::Listening;
}

void CRequestServer::Close()
{
    // The byte ends the poll in Run. Joining comes before the closing below, so the thread never
    // polls a closed descriptor.
    if (m_thread.joinable()) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int& fd : m_wake)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    if (m_listen >= 0) {
        ::close(m_listen);
        // With the descriptors back at -1, a second Close does nothing, and the path is unlinked
        // only by a server that was listening on it.
        m_listen = -1;
        ::unlink(m_path.c_str());
    }
}

void CRequestServer::Run()
{
    std::vector<Client> clients;
    for (;;) {
        // Slots 0 and 1 are fixed, so client i is found at fds[i + 2].
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        const auto now = Clock::now();
        auto next = now + std::chrono::hours(1);
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
            next = std::min(next, c.deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        // The cast drops part of a millisecond; with 2.7 ms left, 2 + 1 waits past the deadline
        // instead of waking just before it and spinning.
        const int ready = ::poll(fds.data(), fds.size(), int(std::max<long long>(0, wait) + 1));
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        // Clients first: an answer or a drop makes room for new ones.
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            bool drop = Clock::now() >= c.deadline;
            bool answer = false;
            // A hangup or error also sets revents; recv then returns 0 or less and the client is
            // dropped.
            if (!drop && fds[i + 2].revents) {
                char buf[128];
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    drop = true;
                } else {
                    c.buffer.append(buf, std::size_t(n));
                    const auto eol = c.buffer.find('\n');
                    // The limit leaves out the newline: with maxLine 64, 64 characters and a
                    // newline pass. A line may arrive in several pieces, so the search covers the
                    // whole buffer.
                    if (eol != std::string::npos && eol <= m_limits.maxLine) {
                        // Whatever follows the newline is discarded, as a connection carries one
                        // request.
                        c.buffer.resize(eol);
                        answer = true;
                    } else if (c.buffer.size() > m_limits.maxLine) {
                        drop = true;
                    }
                }
            }
            if (answer) {
                std::string reply = m_handler ? m_handler(c.buffer) : std::string("0");
                reply += '\n';
                // MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE, and MSG_DONTWAIT
                // keeps one that does not read from stalling the loop.
                [[maybe_unused]] const ssize_t n = ::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                drop = true;
            }
            if (drop)
                ::close(c.fd);
            else
                kept.push_back(std::move(c));
        }
        clients = std::move(kept);
        // One connection is taken per round; poll reports the listener again while more are
        // waiting.
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ucred cred{};
                socklen_t len = sizeof cred;
                // The kernel supplies the peer's user id, so the client cannot choose it.
                const bool ours = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                                  len == sizeof cred && cred.uid == m_limits.allowedUid;
                // When all places are taken, the new connection is closed at once rather than kept
                // waiting.
                if (!ours || int(clients.size()) >= m_limits.maxClients)
                    ::close(fd);
                else
                    clients.push_back({fd, Clock::now() + m_limits.readTime, {}});
            }
        }
    }
    for (const Client& c : clients)
        ::close(c.fd);
}

bool SendRequest(const std::string& path, const std::string& line, std::string& answer,
                 std::chrono::milliseconds timeout)
{
    answer.clear();
    const int fd = ConnectTo(path);
    if (fd < 0)
        return false;
    const std::string text = line + "\n";
    // A partly sent line counts as failure.
    bool ok = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    const auto deadline = Clock::now() + timeout;
    std::string got;
    while (ok) {
        // Worked out anew each round, so an answer in several pieces shares one timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) {
            ok = false;
            break;
        }
        char buf[128];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A server that closes before sending a newline gives failure, and answer stays empty.
        if (n <= 0) {
            ok = false;
            break;
        }
        got.append(buf, std::size_t(n));
        const auto eol = got.find('\n');
        if (eol != std::string::npos) {
            answer = got.substr(0, eol);
            break;
        }
        // Reached only while no newline has come, so an endless answer stops the loop.
        if (got.size() > 256)
            ok = false;
    }
    ::close(fd);
    return ok;
}
