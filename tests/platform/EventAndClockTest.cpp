/*
 * Checks an event that stays set until it is reset, and three clocks that wait on it: a manual one
 * whose time jumps without sleeping, the system one, and a stepped one that blocks until the test
 * moves its time. A wait on a clock gives true when the stop event ended it and false when its
 * time ran out. Real steady-clock readings around the calls show whether a wait truly slept. The
 * stepped clock needs an order of calls: start the waiter, see that it waits, then advance.
 */
#include "platform/ManualResetEvent.h"
#include "platform/WaitClock.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(ManualResetEvent, StaysSetUntilResetAndPollsReadableWhileSet)
{
    CManualResetEvent event;
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0ms));
    // The descriptor is taken once and polled before Set, after Set and after Reset, so it has to
    // stay the same for the life of the event. With no time-out, poll returns the number of ready
    // descriptors: 0 while clear, 1 while set.
    pollfd fd{event.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 0), 0);

    event.Set();
    event.Set(); // a second Set changes nothing
    EXPECT_TRUE(event.IsSet());
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_TRUE(event.Wait(0ms)); // manual reset: waiting does not clear it
    EXPECT_EQ(::poll(&fd, 1, 0), 1);

    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(::poll(&fd, 1, 0), 0);
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));

    CManualResetEvent initially(true);
    EXPECT_TRUE(initially.IsSet());
    EXPECT_FALSE(IsEventSet(nullptr));
    EXPECT_TRUE(IsEventSet(&initially));
}

TEST(ManualResetEvent, WaitAnyNamesTheSetEventAndWakesAtOnceFromAnotherThread)
{
    CManualResetEvent a, b;
    // A null entry is passed over but keeps its place, so setting b gives index 2, not 1.
    const CManualResetEvent* events[3] = {&a, nullptr, &b};
    EXPECT_EQ(CManualResetEvent::WaitAny(events, 3, 0ms), -1);
    b.Set();
    EXPECT_EQ(CManualResetEvent::WaitAny(events, 3, 0ms), 2);
    b.Reset();

    // A waiter with a long limit returns as soon as another thread sets.
    const auto start = std::chrono::steady_clock::now();
    std::thread setter([&] { a.Set(); });
    const int which = CManualResetEvent::WaitAny(events, 3, 10s);
    setter.join();
    EXPECT_EQ(which, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(WaitClock, ManualClockMovesOnWithoutSleepingAndStopsEarly)
{
    CManualWaitClock clock;
    CManualResetEvent stop;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(clock.WaitFor(15000ms, &stop));
    EXPECT_FALSE(clock.WaitFor(4000ms, nullptr));
    // Both waits ran to their end, so 15000 + 4000 = 19000 ms.
    EXPECT_EQ(clock.Now(), 19000ms);
    stop.Set();
    EXPECT_TRUE(clock.WaitFor(4000ms, &stop));
    EXPECT_EQ(clock.Now(), 19000ms); // a stopped wait takes no time
    // The stopped wait is recorded as well: three entries, though only two of them moved the time.
    EXPECT_EQ(clock.Waits(), (std::vector<IWaitClock::Duration>{15000ms, 4000ms, 4000ms}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(WaitClock, SystemClockEndsAWaitOnTheStop)
{
    CManualResetEvent stop(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(SystemWaitClock().WaitFor(15000ms, &stop));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    const auto before = SystemWaitClock().Now();
    EXPECT_FALSE(SystemWaitClock().WaitFor(0ms, nullptr));
    EXPECT_GE(SystemWaitClock().Now(), before);
}

TEST(WaitClock, SteppedClockWaitBlocksUntilTheTimeIsMovedToItsEnd)
{
    CSteppedWaitClock clock;
    CManualResetEvent stop;
    std::atomic<int> ended{-1};
    std::thread waiter([&] { ended = clock.WaitFor(1000ms, &stop) ? 1 : 0; });
    // Without this the time could move before the waiter starts; its 1000 ms would then count from
    // 999 ms and the second Advance would not end it.
    ASSERT_TRUE(clock.WaitForWaiting(1, 10s));
    clock.Advance(999ms);
    EXPECT_EQ(clock.Waiting(), 1); // short of its end: still waiting
    EXPECT_EQ(ended.load(), -1);
    clock.Advance(1ms);
    waiter.join();
    EXPECT_EQ(ended.load(), 0);
    EXPECT_EQ(clock.Now(), 1000ms);
    EXPECT_EQ(clock.Waiting(), 0);

    // The stop ends a wait that the time has not reached; no time passes.
    std::thread stopped([&] { ended = clock.WaitFor(5000ms, &stop) ? 1 : 0; });
    ASSERT_TRUE(clock.WaitForWaiting(1, 10s));
    stop.Set();
    stopped.join();
    EXPECT_EQ(ended.load(), 1);
    EXPECT_EQ(clock.Now(), 1000ms);
    // Set before the wait, or a wait of no time: at once.
    EXPECT_TRUE(clock.WaitFor(5000ms, &stop));
    EXPECT_FALSE(clock.WaitFor(0ms, nullptr));
    EXPECT_EQ(clock.Waiting(), 0);
}
