// The table surface of a four-channel printer with a 300 % limit and the
// gamut solid built from it, next to the face-grid solid built from the
// same device's 24 cube faces sampled on the same grid.

#include "viewer/colour/CubeFaces.h"
#include "viewer/colour/TableSurface.h"
#include "viewer/geometry/GamutObject3D.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

class Printer : public SurfaceDeviceModel
{
public:
    int FillChannelCurves(LinearData&) const override { return 0; }
    int FillParameters(double* record) const override
    {
        // Entry 0 becomes 3.0, the 300 % limit where 1.0 is one full channel; the other entries
        // are 1.0.
        for (int i = 0; i < kRecordSize; ++i)
            record[i] = i == 0 ? 3.0 : 1.0;
        return 0;
    }
};

// A closed formula, so colour lookup costs little beside building the solid. Blank paper gives L
// 95; full fourth channel alone gives 95 - 80 + 25 = 40 and leaves a and b at 0.
void Colour(const double* d, double* lab)
{
    lab[0] = 95 - 40 * d[0] - 45 * d[1] - 10 * d[2] - 80 * d[3] + 25 * d[3] * d[3];
    lab[1] = -30 * d[0] + 60 * d[1] - 5 * d[2];
    lab[2] = -45 * d[0] - 5 * d[1] + 80 * d[2];
}

// Gives samples at the same device position one shared id. Coordinates are rounded to 1e-9 so that
// small arithmetic differences still match, and emplace keeps an existing entry, so the id is that
// of the first sample seen there.
std::int32_t IdAt(std::map<std::vector<long long>, std::int32_t>& ids, const double* d, std::int32_t next)
{
    std::vector<long long> key;
    for (int k = 0; k < 4; ++k)
        key.push_back(std::llround(d[k] * 1e9));
    return ids.emplace(key, next).first->second;
}

void BM_TableSurfaceSolid(benchmark::State& state)
{
    const int n = int(state.range(0));
    const Printer printer;
    std::vector<double> limits(TableObjectSurface2::kLimitsSize, 1.0);
    limits[0] = 1e9;
    const std::int32_t row[4] = {1, 1, 1, 1};
    const IndexList faceSets(1, 4, row);
    std::int64_t points = 0;
    for (auto _ : state) {
        TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 4, n, printer, limits.data(), faceSets);
        std::map<std::vector<long long>, std::int32_t> ids;
        // The solid is built from the surface, so each point needs its colour and id before that.
        // This loop and the map are inside the timing.
        for (int i = 0; i < surface.GetPoints(); ++i) {
            double d[4], lab[3];
            surface.GetSurfacePoint(i, d);
            Colour(d, lab);
            surface.EncodeEntry(i, lab);
            surface.PointIds().Row(i)[0] = IdAt(ids, d, i);
        }
        cGamutObject3D solid(surface, 0);
        benchmark::DoNotOptimize(solid.m_faces.m_count);
        points = surface.GetPoints();
    }
    state.counters["samples"] = double(points);
}

void BM_FaceGridSolid(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::unique_ptr<double[]> faces;
    std::int64_t count = 0;
    EnumerateCubeFaces(4, faces, count);
    PointList lab(0, 3, nullptr);
    IndexList ids(0, 1, nullptr);
    std::map<std::vector<long long>, std::int32_t> byPosition;
    for (std::int64_t f = 0; f < count; ++f) {
        // A face takes 16 doubles, four corners of four channels; corner 1 starts at 4 and corner
        // 2 at 8.
        const double* c0 = faces.get() + f * 16;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                double d[4], p[3];
                // Steps r towards corner 2 and c towards corner 1. With n = 5, r = 2 and c = 4 the
                // sample is half way to corner 2 and all the way to corner 1. n must be at least
                // 2.
                for (int k = 0; k < 4; ++k)
                    d[k] = c0[k] + (c0[8 + k] - c0[k]) * r / (n - 1) + (c0[4 + k] - c0[k]) * c / (n - 1);
                Colour(d, p);
                lab.Append(p);
                // The id is the index of the point just appended, so the lab point has to go in
                // first.
                const std::int32_t id = IdAt(byPosition, d, lab.m_count - 1);
                ids.Append(&id);
            }
    }
    // Only building the solid is timed here; the samples are made once beforehand.
    for (auto _ : state) {
        std::unique_ptr<cGamutObject3D> solid(CreateGamutObject3D(lab, ids, int(count), n));
        benchmark::DoNotOptimize(solid.get());
    }
    state.counters["samples"] = double(lab.m_count);
}

}  // namespace

BENCHMARK(BM_TableSurfaceSolid)->Arg(5)->Arg(9)->Arg(17)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FaceGridSolid)->Arg(5)->Arg(9)->Arg(17)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
