#pragma once
// Fixed waits (an instrument's lamp warming up, a calibration running) go
// through a clock object so they end early on a stop and so tests can run
// them without sleeping: the system clock really waits, the manual clock
// only moves its own time on.

#include "platform/ManualResetEvent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class IWaitClock
{
public:
    using Duration = std::chrono::milliseconds;
    virtual ~IWaitClock() = default;
    // Milliseconds since an arbitrary start; never goes back.
    virtual Duration Now() = 0;
    // Waits for the time or until stop is set (stop may be null). True when
    // the wait ended because of the stop.
    virtual bool WaitFor(Duration duration, const CManualResetEvent* stop) = 0;
};

class CSystemWaitClock final : public IWaitClock
{
public:
    Duration Now() override;
    bool WaitFor(Duration duration, const CManualResetEvent* stop) override;
};

// The clock every driver uses unless given another one.
IWaitClock& SystemWaitClock();

// A clock for tests: waits return at once and move the clock's time on by
// their duration; each wait is recorded.
class CManualWaitClock final : public IWaitClock
{
public:
    Duration Now() override;
    bool WaitFor(Duration duration, const CManualResetEvent* stop) override;
    void Advance(Duration duration);
    std::vector<Duration> Waits() const;
    std::size_t WaitCount() const;
    void ClearWaits();

private:
    mutable std::mutex m_lock;
    Duration m_now{0};
    std::vector<Duration> m_waits;
};

// A clock for tests whose waits block until the test moves the clock to
// their end (or their stop is set), so a test makes an instrument late
// without real time.
class CSteppedWaitClock final : public IWaitClock
{
public:
    Duration Now() override;
    bool WaitFor(Duration duration, const CManualResetEvent* stop) override;
    // Moves the time on and ends the waits it reaches.
    void Advance(Duration duration);
    // Waits blocked now.
    int Waiting() const;
    // Until count waits are blocked, at most limit of real time (a bound
    // for a broken test, never a pace); false when the limit ran out.
    bool WaitForWaiting(int count, std::chrono::milliseconds limit) const;

private:
    struct Waiter
    {
        Duration end;
        CManualResetEvent* wake;
    };
    int BlockedLocked() const;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Duration m_now{0};
    std::vector<Waiter*> m_waiters;
};
