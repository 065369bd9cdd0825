// The 3-D hull and the n-dimensional hull next to Qhull on the same points
// in the same run: 1,000 and 10,000 points in a ball and on a sphere in
// 3-D, 1,000 points in 4-D and 6-D; the triangulation of 1,000 points in
// 3-D next to Qhull's Delaunay triangulation of them (time only: the two
// triangulations differ).

#include "tests/viewer/geometry/HullOracle.h"
#include "viewer/geometry/ConvexHullND.h"
#include "viewer/geometry/DelaunayTriangulation.h"
#include "viewer/geometry/HullBuilder3D.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

hulltest::Points Cloud(const benchmark::State& state)
{
    return hulltest::Ball(int(state.range(0)), int(state.range(1)), 12345, state.range(2) != 0);
}

void Label(benchmark::State& state)
{
    state.SetLabel(std::to_string(state.range(1)) + "-D " + (state.range(2) ? "sphere" : "ball"));
}

void BM_Hull3D(benchmark::State& state)
{
    const hulltest::Points p = Cloud(state);
    PointList list = p.List();
    for (auto _ : state) {
        int error = -1;
        std::unique_ptr<HullBuilder3D> h(CreateHull3D(list, error));
        benchmark::DoNotOptimize(h.get());
    }
    Label(state);
}

void BM_HullND(benchmark::State& state)
{
    const hulltest::Points p = Cloud(state);
    PointList list = p.List();
    for (auto _ : state) {
        int error = -1;
        std::unique_ptr<cConvexHullND> h(CreateConvexHullND(list, error));
        benchmark::DoNotOptimize(h.get());
    }
    Label(state);
}

void BM_Qhull(benchmark::State& state)
{
    const hulltest::Points p = Cloud(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(hulltest::Qhull(p).exitCode);
    Label(state);
}

void BM_Triangulation(benchmark::State& state)
{
    const hulltest::Points p = Cloud(state);
    PointList list = p.List();
    for (auto _ : state) {
        int error = -1;
        std::unique_ptr<cDelaunayTriangulation> t(CreateTriangulationFromPoints(list, error));
        benchmark::DoNotOptimize(t.get());
    }
    Label(state);
}

void BM_QhullDelaunay(benchmark::State& state)
{
    const hulltest::Points p = Cloud(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(hulltest::Qhull(p, "qhull d Qbb Qt").exitCode);
    Label(state);
}

void Hulls3D(benchmark::internal::Benchmark* b)
{
    for (long n : {1000, 10000})
        for (long sphere : {0, 1})
            b->Args({n, 3, sphere});
    b->Args({1000, 4, 0})->Args({1000, 6, 0})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Hull3D)->Args({1000, 3, 0})->Args({1000, 3, 1})->Args({10000, 3, 0})->Args({10000, 3, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HullND)->Apply(Hulls3D);
BENCHMARK(BM_Qhull)->Apply(Hulls3D);
BENCHMARK(BM_Triangulation)->Args({1000, 3, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QhullDelaunay)->Args({1000, 3, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
