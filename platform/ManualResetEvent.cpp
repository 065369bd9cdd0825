#include "platform/ManualResetEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// poll() with a deadline that survives EINTR.
int PollUntil(pollfd* fds, nfds_t n, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout.count() < 0;
    const auto end = Clock::now() + (forever ? std::chrono::milliseconds(0) : timeout);
    for (;;) {
        int ms = -1;
        if (!forever) {
            // Rounded up, so a wait never ends before its deadline.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
            ms = left > 0 ? static_cast<int>(std::min<long long>((left + 999) / 1000, 1 << 30)) : 0;
        }
        const int rc = ::poll(fds, n, ms);
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

} // namespace

CManualResetEvent::CManualResetEvent(bool initiallySet)
{
    m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (initiallySet)
        Set();
}

CManualResetEvent::~CManualResetEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CManualResetEvent::Set()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_set.load())
        return;
    // Set before the descriptor wakes a waiter, so whoever woke sees it set.
    m_set.store(true, std::memory_order_release);
    if (m_fd >= 0) {
        const std::uint64_t one = 1;
        // Cannot fail short of a counter overflow, which one token never reaches.
        [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
    }
    // Under the lock, so a follower being removed is never set after it went.
    for (CManualResetEvent* follower : m_followers)
        follower->Set();
}

void CManualResetEvent::AddFollower(CManualResetEvent* follower) const
{
    if (!follower || follower == this)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_followers.push_back(follower);
    if (m_set.load())
        follower->Set();
}

void CManualResetEvent::RemoveFollower(CManualResetEvent* follower) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_followers.erase(std::remove(m_followers.begin(), m_followers.end(), follower), m_followers.end());
}

void CManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_set.load())
        return;
    if (m_fd >= 0) {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &value, sizeof value);
    }
    m_set.store(false, std::memory_order_release);
}

bool CManualResetEvent::Wait(std::chrono::milliseconds timeout) const
{
    const CManualResetEvent* self = this;
    return WaitAny(&self, 1, timeout) == 0;
}

int CManualResetEvent::WaitAny(const CManualResetEvent* const* events, int count, std::chrono::milliseconds timeout)
{
    std::vector<pollfd> fds;
    std::vector<int> index;
    for (int i = 0; i < count; ++i) {
        if (!events[i])
            continue;
        if (events[i]->IsSet())
            return i;
        if (events[i]->m_fd >= 0) {
            fds.push_back({events[i]->m_fd, POLLIN, 0});
            index.push_back(i);
        }
    }
    if (fds.empty()) {
        // Nothing to watch (no events, or no descriptor could be made): the
        // time still passes, so callers' deadlines keep their meaning.
        pollfd none{};
        PollUntil(&none, 0, timeout.count() < 0 ? std::chrono::milliseconds(0) : timeout);
        return -1;
    }
    const int rc = PollUntil(fds.data(), fds.size(), timeout);
    // The flag first: its acquire pairs with Set's release, so the waiter
    // sees what the setter wrote before Set (the descriptor alone orders
    // nothing a thread checker can follow).
    for (int i = 0; i < count; ++i)
        if (events[i] && events[i]->IsSet())
            return i;
    if (rc > 0)
        for (std::size_t k = 0; k < fds.size(); ++k)
            if (fds[k].revents & POLLIN)
                return index[k];
    return -1;
}
