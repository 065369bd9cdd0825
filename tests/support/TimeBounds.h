#pragma once
// Time limits in tests guard against a cost that explodes, not against a few
// per cent: they must hold on a loaded two-core CI machine. Sanitizer and
// unoptimised builds run several times slower, so limits scale with the
// build; benchmarks carry the real timing goals.

#include <chrono>
#include <ctime>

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

} // namespace quarel::test
