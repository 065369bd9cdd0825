// Gamut solid construction from sampled cube faces and one section at
// L* = 50, for 17 x 17 (the section view's grid) and 33 x 33 grids, next to
// lcms2 sampling the same cube faces from sRGB to Lab.

#include "viewer/geometry/GamutObject3D.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <array>
#include <memory>
#include <vector>

namespace {

// Samples of the six faces of the RGB cube, face by face, row by row, with
// ids from the device grid coordinates.
struct CubeSamples
{
    // Three values from 0 to 1 per sample, in the same order as the rows of ids.
    std::vector<double> rgb;
    IndexList ids;

    explicit CubeSamples(int n)
    {
        ids.Resize(0, 1);
        for (int k = 0; k < 3; ++k)
            for (int v = 0; v < 2; ++v) {
                // Opposite faces swap their row and column channels, so that column direction
                // cross row direction points out of the cube on both. For k = 0 the upper face has
                // columns along 1 and rows along 2, the lower face the reverse.
                const int colCh = v ? (k + 1) % 3 : (k + 2) % 3;
                const int rowCh = v ? (k + 2) % 3 : (k + 1) % 3;
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c) {
                        int idx[3];
                        idx[k] = v ? n - 1 : 0;
                        idx[colCh] = c;
                        idx[rowCh] = r;
                        // The grid coordinates read as a base-n number, so a point on a shared
                        // edge or corner gets the same id from each face it lies on. With n = 17
                        // the corner (16, 16, 16) is 4912 on all three of its faces.
                        const std::int32_t id = (idx[0] * n + idx[1]) * n + idx[2];
                        ids.Append(&id);
                        for (int a = 0; a < 3; ++a)
                            rgb.push_back(idx[a] / double(n - 1));
                    }
            }
    }
};

// Falls back to lcms2's built-in sRGB profile when the file cannot be opened. The caller has to
// delete the transform.
cmsHTRANSFORM SrgbToLab()
{
    cmsHPROFILE srgb = cmsOpenProfileFromFile("/usr/share/color/icc/sRGB.icc", "r");
    if (!srgb)
        srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return x;
}

// Input for the solid benchmarks, prepared before their timed loops. Row i of lab is the colour of
// row i of cube.ids; for n = 17 there are 1,734 rows, for n = 33 there are 6,534.
struct Fixture
{
    CubeSamples cube;
    PointList lab;

    explicit Fixture(int n) : cube(n)
    {
        cmsHTRANSFORM x = SrgbToLab();
        const auto count = cmsUInt32Number(cube.rgb.size() / 3);
        std::vector<double> out(cube.rgb.size());
        cmsDoTransform(x, cube.rgb.data(), out.data(), count);
        cmsDeleteTransform(x);
        lab = PointList(std::int32_t(count), 3, out.data());
    }
};

// Reference: lcms2 converting the same samples.
void BM_Lcms2SampleFaces(benchmark::State& state)
{
    const int n = int(state.range(0));
    CubeSamples cube(n);
    cmsHTRANSFORM x = SrgbToLab();
    const auto count = cmsUInt32Number(cube.rgb.size() / 3);
    std::vector<double> out(cube.rgb.size());
    for (auto _ : state) {
        cmsDoTransform(x, cube.rgb.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
    }
    cmsDeleteTransform(x);
    state.counters["samples"] = count;
}

void BM_BuildSolid(benchmark::State& state)
{
    const int n = int(state.range(0));
    Fixture f(n);
    for (auto _ : state) {
        // The solid is also destroyed within each pass, so the time covers building and freeing
        // it.
        std::unique_ptr<cGamutObject3D> solid(CreateGamutObject3D(f.lab, f.cube.ids, 6, n));
        benchmark::DoNotOptimize(solid.get());
    }
    // Built once more outside the timing, just to report the face count.
    std::unique_ptr<cGamutObject3D> solid(CreateGamutObject3D(f.lab, f.cube.ids, 6, n));
    state.counters["faces"] = solid ? solid->m_faces.m_count : 0;
}

void BM_SectionL50(benchmark::State& state)
{
    const int n = int(state.range(0));
    Fixture f(n);
    std::unique_ptr<cGamutObject3D> solid(CreateGamutObject3D(f.lab, f.cube.ids, 6, n));
    if (!solid) {
        state.SkipWithError("solid not built");
        return;
    }
    // The normal runs along the first Lab coordinate, so the offset 50 is the lightness of the
    // section.
    const double normal[3] = {1, 0, 0};
    PointList section;
    for (auto _ : state) {
        const int status = solid->IntersectPlane(section, normal, 50.0);
        benchmark::DoNotOptimize(status);
    }
    state.counters["points"] = section.m_count;
}

} // namespace

BENCHMARK(BM_Lcms2SampleFaces)->Arg(17)->Arg(33)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildSolid)->Arg(17)->Arg(33)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SectionL50)->Arg(17)->Arg(33)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
