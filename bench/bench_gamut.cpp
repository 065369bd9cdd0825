// Gamut boundary (ICmsProfileModel slot 3): time per profile, and how long a
// cancel takes to stop the computation. Reference in the same run: lcms2's
// own Lab conversion of the same number of device colours. The profiles with
// random device-to-Lab tables are the roughest surfaces there are; their
// goal is 0.5 s, as for any profile.

#include "bench/CancelAt.h"
#include "engine/CmsEngineProfiles.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsText.h"
#include "tests/support/LcmsTestProfiles.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

fs::path CmykPath()
{
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / "bench-gamut-generic-cmyk.icc";
        cmsHPROFILE h = cms::CreateEngineCmykProfile(nullptr);
        cmsSaveProfileToFile(h, p.string().c_str());
        cmsCloseProfile(h);
        return p;
    }();
    return path;
}

// A CMYK profile whose table of grid^4 entries holds random numbers.
fs::path RandomTablePath(int grid)
{
    const fs::path p = fs::temp_directory_path() / ("bench-gamut-random-" + std::to_string(grid) + ".icc");
    if (!fs::exists(p))
        quarel::test::WriteRandomTableProfile(p, grid, 1);
    return p;
}

// 0 sRGB, 1 the engine's generic CMYK, 2 and 3 random tables of 17 and 33
// points a side.
fs::path PathOf(int which)
{
    switch (which) {
    case 0: return "/usr/share/color/icc/sRGB.icc";
    case 1: return CmykPath();
    case 2: return RandomTablePath(17);
    default: return RandomTablePath(33);
    }
}

const char* LabelOf(int which)
{
    static const char* const kLabels[] = {"sRGB", "generic CMYK", "random table 17", "random table 33"};
    return kLabels[std::clamp(which, 0, 3)];
}

struct Model
{
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfileObject> profile;
    CmsPtr<ICmsProfileModel> model;
};

Model Open(const fs::path& path)
{
    Model m;
    CmsPtr<ICmsObject> root;
    CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root);
    root->CreateCmmInstance(1, "bench", 0, m.instance.Out());
    CmsPtr<ICmsProfile> loader;
    m.instance.As(IID_ICmsProfile, loader);
    const std::u16string u = cms::Utf8ToUtf16(path.string());
    loader->OpenProfile(u.c_str(), m.profile.Out());
    CmsPtr<ICmsProfileFile> file;
    m.instance.As(IID_ICmsProfileFile, file);
    CmsPtr<ICmsUnknown> object;
    file->GetProfileModel(m.profile.Get(), 4096, object.Out());
    object.As(IID_ICmsProfileModel, m.model);
    return m;
}

void BM_GamutBoundary(benchmark::State& state)
{
    Model m = Open(PathOf(int(state.range(0))));
    for (auto _ : state) {
        float* data = nullptr;
        std::int32_t count = 0;
        double lo = 0, hi = 0;
        if (FAILED(m.model->ComputeGamutBoundary(0, &lo, &hi, &count, &data, 0)))
            state.SkipWithError("boundary failed");
        CmsTaskFree(data);
    }
    state.SetLabel(LabelOf(int(state.range(0))));
}
BENCHMARK(BM_GamutBoundary)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Reference: lcms2 converting 110 000 device colours to Lab doubles.
void BM_LcmsReference(benchmark::State& state)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(PathOf(int(state.range(0))).string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    const bool cmyk = state.range(0) != 0;
    cmsHTRANSFORM x = cmsCreateTransform(h, cmyk ? TYPE_CMYK_16 : TYPE_RGB_16, lab, TYPE_Lab_DBL, 0, cmsFLAGS_NOCACHE);
    std::vector<std::uint16_t> in(110000 * 4, 1000);
    std::vector<double> out(110000 * 3);
    for (auto _ : state)
        cmsDoTransform(x, in.data(), out.data(), 110000);
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(h);
    state.SetLabel(LabelOf(int(state.range(0))));
}
BENCHMARK(BM_LcmsReference)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Time from setting the token (at a progress value) to the call's return.
void BM_CancelLatency(benchmark::State& state)
{
    Model m = Open(CmykPath());
    CmsPtr<IProfileBuilder> builder;
    CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder);
    double worst = 0;
    for (auto _ : state) {
        auto token = MakeCmsCancelToken();
        auto sink = std::make_shared<CancelAt>(token, int(state.range(0)));
        builder->Attach(m.model.Get(), sink, token);
        float* data = nullptr;
        std::int32_t count = 0;
        const HRESULT hr = m.model->ComputeGamutBoundary(0, nullptr, nullptr, &count, &data, 0);
        const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - sink->set).count();
        builder->Detach(m.model.Get());
        if (hr != E_ABORT || data)
            state.SkipWithError("not cancelled");
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_CancelLatency)->Arg(10)->Arg(50)->Arg(90)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
