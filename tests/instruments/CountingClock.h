#pragma once
// A manual wait clock that counts how often a driver looks at the time, so
// a test moves it on only once the driver waits on it: time-outs tested
// without real waiting.
#include "platform/ManualResetEvent.h"
#include "platform/WaitClock.h"
#include "tests/support/TimeBounds.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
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
    // Waits until the driver looked count times, bounded by the processor
    // time this process uses, not by the machine's load.
    bool WaitForLooks(long count, std::chrono::milliseconds cpuBudget)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return quarel::test::WaitForWork(m_looked, lock, [&] { return m_looks >= count; }, cpuBudget);
    }

private:
    CManualWaitClock m_clock;
    std::mutex m_lock;
    std::condition_variable m_looked;
    long m_looks = 0;
};

// Runs call on a thread of its own; once it looks at the clock, moves the
// clock on to a second before wait runs out (the call must still wait),
// then past it. The call's result; a call that does not end is stopped
// (stop set) and the failure recorded through the result.
inline int ResultAfterWait(CCountingClock& clock, std::chrono::milliseconds wait, const std::function<int()>& call,
                           CManualResetEvent& stop, bool* waitedWithin)
{
    auto result = std::async(std::launch::async, call);
    *waitedWithin = false;
    if (!clock.WaitForLooks(2, std::chrono::seconds(10))) {
        stop.Set();
        return result.get();
    }
    clock.Advance(wait - std::chrono::seconds(1));
    const long looks = clock.Looks();
    clock.WaitForLooks(looks + 2, std::chrono::seconds(10));
    *waitedWithin = result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
    clock.Advance(std::chrono::seconds(2));
    if (!quarel::test::PollForWork(
            [&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
            std::chrono::seconds(10)))
        stop.Set();
    return result.get();
}
