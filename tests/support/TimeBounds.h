#pragma once
// Time limits in tests guard against a cost that explodes, not against a few
// per cent: they must hold on a loaded two-core CI machine. Sanitizer and
// unoptimised builds run several times slower, so limits scale with the
// build; benchmarks carry the real timing goals.

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace quarel::test {

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
inline constexpr double kTimeLimitScale = 10.0;
#else
inline constexpr double kTimeLimitScale = 1.0;
#endif

// A limit of `seconds` in an optimised build, scaled for this build.
inline constexpr double TimeLimit(double seconds) { return seconds * kTimeLimitScale; }

// Processor time used by the whole process (all threads) so far. Work costs
// about the same processor time on a busy machine as on an idle one, so a
// bound on it holds under load where a bound on elapsed time does not.
inline std::chrono::milliseconds ProcessCpuTime()
{
    return std::chrono::milliseconds(std::clock() * 1000 / CLOCKS_PER_SEC);
}

// Processor time an exchange with a simulated instrument may cost in a
// test: far above what a driver and its simulator need.
inline constexpr std::chrono::milliseconds kDeviceWorkBudget{5000};

// For a condition another thread of this process brings about (a driver, a
// simulator): waits on changed (lock held) until pred() holds or the process
// has used cpuBudget of processor time since the call; returns pred(). A
// loaded machine stretches the wait, not the budget; a thread that hangs
// without using the processor is ended by the test's own time-out.
template <class Pred>
bool WaitForWork(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Pred pred,
                 std::chrono::milliseconds cpuBudget)
{
    const auto end = ProcessCpuTime() + cpuBudget;
    while (!pred()) {
        if (ProcessCpuTime() >= end)
            return pred();
        changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

// The same for a condition nobody signals: looked at every 10 ms,
// blocked in between so the waiting costs neither the budget nor the
// processor the work needs.
template <class Pred>
bool PollForWork(Pred pred, std::chrono::milliseconds cpuBudget)
{
    std::mutex lock;
    std::condition_variable never;
    std::unique_lock<std::mutex> held(lock);
    return WaitForWork(never, held, pred, cpuBudget);
}

} // namespace quarel::test
