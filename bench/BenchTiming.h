/*
 * Turns steady-clock durations into milliseconds and sums up lists of times by median and minimum.
 */
#pragma once
// Wall-clock times of interleaved rounds and their summaries.
#include <algorithm>
#include <chrono>
#include <vector>

namespace benchtiming {

using BenchClock = std::chrono::steady_clock;

inline double Ms(BenchClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's order is kept: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

} // namespace benchtiming
