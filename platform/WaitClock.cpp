/*
 * Implements three clocks behind one interface: the first waits in real time, the second adds each
 * wait to its own time and returns at once, the third blocks a wait until Advance reaches its end.
 * In the stepped clock a waiting thread lists a Waiter that lives on its own stack, and Advance
 * sets that waiter's event under the mutex guarding the list. m_changed wakes WaitForWaiting
 * whenever a wait joins or leaves the list.
 */
#include "platform/WaitClock.h"

#include <algorithm>

IWaitClock::Duration CSystemWaitClock::Now()
{
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

bool CSystemWaitClock::WaitFor(Duration duration, const CManualResetEvent* stop)
{
    if (duration.count() < 0)
        duration = Duration(0);
    if (stop)
        return stop->Wait(duration);
    const CManualResetEvent* none = nullptr;
    CManualResetEvent::WaitAny(&none, 1, duration);
    return false;
}

IWaitClock& SystemWaitClock()
{
    static CSystemWaitClock clock;
    return clock;
}

IWaitClock::Duration CManualWaitClock::Now()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_now;
}

bool CManualWaitClock::WaitFor(Duration duration, const CManualResetEvent* stop)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Recorded before the stop is looked at, so Waits also holds waits that the stop ended,
    // although those do not move the time.
    m_waits.push_back(duration);
    if (IsEventSet(stop))
        return true;
    if (duration.count() > 0)
        m_now += duration;
    return false;
}

void CManualWaitClock::Advance(Duration duration)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_now += duration;
}

std::vector<IWaitClock::Duration> CManualWaitClock::Waits() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waits;
}

std::size_t CManualWaitClock::WaitCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waits.size();
}

void CManualWaitClock::ClearWaits()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_waits.clear();
}

IWaitClock::Duration CSteppedWaitClock::Now()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_now;
}

bool CSteppedWaitClock::WaitFor(Duration duration, const CManualResetEvent* stop)
{
    CManualResetEvent wake;
    Waiter waiter{Duration(0), &wake};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A wait of no length is never listed, so WaitForWaiting cannot count it.
        if (duration.count() <= 0)
            return IsEventSet(stop);
        // At time 100 a wait of 50 ends at 150: Advance(30) leaves it blocked, and a further
        // Advance(20) sets its event.
        waiter.end = m_now + duration;
        m_waiters.push_back(&waiter);
    }
    m_changed.notify_all();
    // One event serves both causes: Advance sets it through the waiter list, the stop by having it
    // as a follower.
    if (stop)
        stop->AddFollower(&wake);
    wake.Wait(Duration(-1));
    if (stop)
        stop->RemoveFollower(&wake);
    bool reached = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The entry must go before this function returns, because the list points to waiter and
        // wake on this stack.
        m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), &waiter), m_waiters.end());
        reached = m_now >= waiter.end;
    }
    m_changed.notify_all();
    // When the end was reached and the stop is set as well, the wait counts as completed.
    return !reached && IsEventSet(stop);
}

void CSteppedWaitClock::Advance(Duration duration)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (duration.count() > 0)
        m_now += duration;
    for (Waiter* waiter : m_waiters)
        if (m_now >= waiter->end)
            waiter->wake->Set();
}

int CSteppedWaitClock::Waiting() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return BlockedLocked();
}

int CSteppedWaitClock::BlockedLocked() const
{
    // A wait already ended but not yet gone is not counted.
    return static_cast<int>(
        std::count_if(m_waiters.begin(), m_waiters.end(), [](const Waiter* w) { return !w->wake->IsSet(); }));
}

bool CSteppedWaitClock::WaitForWaiting(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, limit, [&] { return BlockedLocked() >= count; });
}
