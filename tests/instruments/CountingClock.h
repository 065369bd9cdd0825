#pragma once
// A manual wait clock that counts how often a driver looks at the time, so
// a test moves it on only once the driver waits on it: time-outs tested
// without real waiting.
#include "platform/WaitClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class CCountingClock final : public IWaitClock
{
public:
    Duration Now() override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_looks;
        }
        m_looked.notify_all();
        return m_clock.Now();
    }
    bool WaitFor(Duration duration, const CManualResetEvent* stop) override { return m_clock.WaitFor(duration, stop); }
    void Advance(Duration duration) { m_clock.Advance(duration); }
    long Looks()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_looks;
    }
    bool WaitForLooks(long count, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_looked.wait_for(lock, limit, [&] { return m_looks >= count; });
    }

private:
    CManualWaitClock m_clock;
    std::mutex m_lock;
    std::condition_variable m_looked;
    long m_looks = 0;
};
