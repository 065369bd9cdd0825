// Sampling the curves of a curve editor while a point is dragged: each drag
// step re-samples every shown curve (257 samples each).
#include "core/Curve.h"
#include "core/CurveInterpolation.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Fills 16 curves with fixed synthetic points and times two things: dragging the middle point of
// each while re-sampling it, and the bare interpolation routine for the arguments 0 to 3. The
// curves are built before the loop starts, so that cost stays outside the timing.
std::vector<CCurve> MakeCurves(int points)
{
    std::vector<CCurve> curves(16);
    for (int c = 0; c < 16; ++c) {
        std::vector<CurvePoint> p;
        for (int i = 0; i < points; ++i) {
            // The division needs at least two points; with 5 they land on 0, 2500, 5000, 7500 and
            // 10000.
            const int x = i * 10000 / (points - 1);
            p.push_back({x, (x * (c + 3) / 7 + (i % 2) * 900) % 10001});
        }
        curves[c].SetPoints(p.data(), points);
    }
    return curves;
}

void BM_Sample16CurvesWhileDragging(benchmark::State& state)
{
    auto curves = MakeCurves(static_cast<int>(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        for (CCurve& c : curves) {
            c.SetCurrentIndex(c.m_nCount / 2);
            // The point keeps its x and moves in y alone: 0, 37, 74 and so on, wrapping below
            // 10000.
            c.DragStep({c.m_points[c.m_nCurrent].x, (step * 37) % 10000});
            c.UpdateSamples();
            benchmark::DoNotOptimize(c.m_samples.data());
        }
        ++step;
    }
    state.counters["us_per_curve"] =
        benchmark::Counter(16.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_Sample16CurvesWhileDragging)->Arg(5)->Arg(20)->Arg(101)->Unit(benchmark::kMicrosecond);

void BM_InterpolationKinds(benchmark::State& state)
{
    const int n = 101;
    std::vector<double> x(n), y(n), out(257);
    for (int i = 0; i < n; ++i) {
        x[i] = i * 100.0;
        // Steps of 7919 modulo 10000 give a jagged input: 0, 7919, 5838, 3757.
        y[i] = (i * 7919) % 10000;
    }
    for (auto _ : state) {
        InterpolateCurveValues(static_cast<int>(state.range(0)), x.data(), y.data(), n, 0, 10000, 0, 10000, 257,
                               out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_InterpolationKinds)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
