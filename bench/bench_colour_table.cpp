// The colour table's 16-bit interpolation on a 33 x 33 x 33 x 3 grid next to
// lcms2 evaluating a 16-bit CLUT stage of the same grid and data
// (tetrahedral, comparable work).
#include "viewer/colour/TableObject.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kGrid = 33;
constexpr int kPoints = 4096;

double Shape(double x, double y, double z, int ch)
{
    return 0.5 + 0.45 * std::sin(3.0 * x + 2.0 * y * (ch + 1) - z + ch);
}

// A fixed seed gives both benchmarks the same 4096 points in the unit cube.
std::vector<double> Inputs()
{
    std::mt19937 rng(33);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v(std::size_t(3 * kPoints));
    for (auto& x : v)
        x = u(rng);
    return v;
}

void BM_TableInterpolateUInt16_Ours(benchmark::State& state)
{
    const std::int32_t sizes[3] = {kGrid, kGrid, kGrid};
    TableObject table(1, 1, TableObject::kUInt16, 3, 3, sizes);
    double c[3], e[3];
    // Asks the table for each point's coordinates instead of assuming a storage order, so the data
    // is right however the points are numbered.
    for (std::int32_t p = 0; p < table.GetPoints(); ++p) {
        table.IndexToCoordinates(c, p);
        for (int ch = 0; ch < 3; ++ch)
            e[ch] = Shape(c[0], c[1], c[2], ch);
        table.EncodeEntry(p, e);
    }
    const auto in = Inputs();
    double out[3];
    for (auto _ : state)
        for (int i = 0; i < kPoints; ++i) {
            table.InterpolateUInt16(&in[std::size_t(3 * i)], out);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_TableInterpolateUInt16_Lcms(benchmark::State& state)
{
    std::vector<cmsUInt16Number> clut(std::size_t(kGrid * kGrid * kGrid * 3));
    std::size_t k = 0;
    // lcms2 expects the first input to vary slowest and the output channel fastest, so the entry
    // is ((i * 33 + j) * 33 + l) * 3 + ch. Node 0, 1, 2 starts at 105, and the table has 107811
    // entries.
    for (int i = 0; i < kGrid; ++i)
        for (int j = 0; j < kGrid; ++j)
            for (int l = 0; l < kGrid; ++l)
                for (int ch = 0; ch < 3; ++ch)
                    clut[k++] = cmsUInt16Number(std::lround(
                        65535.0 * Shape(i / (kGrid - 1.0), j / (kGrid - 1.0), l / (kGrid - 1.0), ch)));
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 3);
    // The pipeline takes ownership of the stage, so cmsPipelineFree releases both.
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocCLut16bit(nullptr, kGrid, 3, 3, clut.data()));
    const auto in = Inputs();
    // cmsPipelineEval16 takes 16-bit input, while our table takes doubles. Converting before the
    // loop keeps the rounding out of the measured time.
    std::vector<cmsUInt16Number> in16(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in16[i] = cmsUInt16Number(std::lround(in[i] * 65535.0));
    cmsUInt16Number out[3];
    for (auto _ : state)
        for (int i = 0; i < kPoints; ++i) {
            cmsPipelineEval16(&in16[std::size_t(3 * i)], out, pipe);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kPoints);
    cmsPipelineFree(pipe);
}

}  // namespace

BENCHMARK(BM_TableInterpolateUInt16_Ours);
BENCHMARK(BM_TableInterpolateUInt16_Lcms);

BENCHMARK_MAIN();
