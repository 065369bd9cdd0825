#include "platform/WaitClock.h"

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
