#pragma once
// A wait clock for tests of the strip reader's transfer: its time moves
// only when the test says so.

#include "platform/WaitClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace thrumtest {

using namespace std::chrono_literals;

// A clock whose time moves only when the test says: a wait ends on its
// stop event, or when the test expires it (time jumps to the wait's end).
class CGatedClock final : public IWaitClock
{
public:
    Duration Now() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_now;
    }
    bool WaitFor(Duration duration, const CManualResetEvent* stop) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_waits.push_back(duration);
        ++m_waiting;
        m_changed.notify_all();
        const Duration end = m_now + duration;
        bool stopped = false;
        while (m_now < end) {
            if (stop && stop->IsSet()) {
                stopped = true;
                break;
            }
            if (m_expire) {
                m_expire = false;
                m_now = end;
                break;
            }
            // Bounded so a stop set meanwhile is seen (the event has no hook here).
            m_changed.wait_for(lock, 5ms);
        }
        --m_waiting;
        return stopped;
    }
    // Waits until a wait runs, then lets it run out.
    bool ExpireNextWait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_changed.wait_for(lock, 10s, [&] { return m_waiting > 0; }))
            return false;
        m_expire = true;
        m_changed.notify_all();
        return true;
    }
    std::vector<Duration> Waits()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_waits;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    Duration m_now{0};
    int m_waiting = 0;
    bool m_expire = false;
    std::vector<Duration> m_waits;
};

} // namespace thrumtest
