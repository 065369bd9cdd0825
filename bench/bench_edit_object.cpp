// The editor's edit object: rebuilding the edited (preview) profile after one
// write, next to lcms2 re-sampling the same grids through the source tables
// (cmsStageSampleCLut16bit) in the same run; the gamut of an edited profile
// next to the boundary of its source; the size of the saved edits. CPU time
// is the whole process's, so the engine's worker threads count too.

#include "engine/CmsInterfaces.h"
#include "engine/CmsText.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Builds printer test profiles with lcms2, edits them through the engine's edit object, and times
// the rebuild, the gamut boundary and a cancelled gamut. MakeProfile leaves its files in the
// temporary folder, where later runs find them, and Engine opens them. An edit goes in through one
// interface of the edit object, and the edited profile or its gamut is then asked from another.
// The timed loops on edit objects write before each such call, so that there is new work to do.
struct Fixture
{
    fs::path path;
    int channels;
};

// lcms2 takes a plain function pointer, so the callable travels as cargo and is called from here.
// Returning zero would stop the sampling early.
int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    (*static_cast<std::function<void(const cmsUInt16Number*, cmsUInt16Number*)>*>(cargo))(in, out);
    return TRUE;
}

cmsPipeline* Table(int in, int out, int grid, std::function<void(const cmsUInt16Number*, cmsUInt16Number*)> f)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, cmsUInt32Number(in), cmsUInt32Number(out));
    cmsStage* clut =
        cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(grid), cmsUInt32Number(in), cmsUInt32Number(out), nullptr);
    // Passing the address of the local f is enough, because the sampling ends before this call
    // returns. Flags of 0 make lcms2 store the sampled values in the table.
    cmsStageSampleCLut16bit(clut, Sample, &f, 0);
    // Null curves mean identity. The order curves, table, curves matches the layout of a v2 table
    // tag. Inserted stages belong to the pipeline, so freeing it frees them.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(in), nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(out), nullptr));
    return lut;
}

// A printer profile (v2 tables) from the free CMYK profile: channels 4 or 8
// (CMYK and four inks that add to it), inverse grid 'grid', forward grid
// 'forward'.
fs::path MakeProfile(int channels, int grid, int forward)
{
    const fs::path p = fs::temp_directory_path() /
                       ("bench-edit-" + std::to_string(channels) + "-" + std::to_string(grid) + "-" + std::to_string(forward) + ".icc");
    // An existing file is reused as it stands. The name carries just the three parameters, so
    // after a change to the recipe below the old files must be deleted, or they go on being used.
    if (fs::exists(p))
        return p;
    cmsHPROFILE cmyk = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    // Both transforms use intent 1, relative colorimetric, and the three table pairs written below
    // all sample them, so the pairs differ in their tags but not in content.
    cmsHTRANSFORM toLab = cmsCreateTransform(cmyk, TYPE_CMYK_16, lab, TYPE_Lab_16, 1, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM toCmyk = cmsCreateTransform(lab, TYPE_Lab_16, cmyk, TYPE_CMYK_16, 1, cmsFLAGS_NOCACHE);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, channels == 4 ? cmsSigCmykData : cmsSig8colorData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    for (int i = 0; i < 3; ++i) {
        cmsPipeline* a = Table(channels, 3, forward, [&](const cmsUInt16Number* in, cmsUInt16Number* out) {
            cmsUInt16Number d[4] = {in[0], in[1], in[2], in[3]};
            // Inks 4 to 7 add half their amount to inks 0 to 3, capped at full: 50000 with 40000
            // of its partner makes 70000, stored as 65535. With 4 channels the loop doesn't run.
            for (int k = 4; k < channels; ++k)
                d[k % 4] = cmsUInt16Number(std::min(65535, d[k % 4] + in[k] / 2));
            cmsDoTransform(toLab, d, out, 1);
        });
        cmsPipeline* b = Table(3, channels, grid, [&](const cmsUInt16Number* in, cmsUInt16Number* out) {
            // The way back uses CMYK alone; with 8 channels the four added inks get 0.
            cmsUInt16Number d[4];
            cmsDoTransform(toCmyk, in, d, 1);
            for (int k = 0; k < channels; ++k)
                out[k] = k < 4 ? d[k] : 0;
        });
        // The tag signatures end in a digit, so adding i steps through the tables of intents 0, 1
        // and 2. cmsWriteTag keeps its own copy, which is why the pipelines can be freed right
        // after.
        cmsWriteTag(h, cmsTagSignature(cmsSigAToB0Tag + i), a);
        cmsWriteTag(h, cmsTagSignature(cmsSigBToA0Tag + i), b);
        cmsPipelineFree(a);
        cmsPipelineFree(b);
    }
    cmsSaveProfileToFile(h, p.string().c_str());
    cmsCloseProfile(h);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(toCmyk);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
    return p;
}

struct Engine
{
    CmsPtr<ICmsUnknown> instance;
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileFile> file;
    Engine()
    {
        CmsPtr<ICmsObject> root;
        CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root);
        root->CreateCmmInstance(1, "bench", 0, instance.Out());
        CmsQueryRequired(instance.Get(), IID_ICmsProfile, loader);
        CmsQueryRequired(instance.Get(), IID_ICmsProfileFile, file);
    }
    CmsPtr<ICmsProfileObject> Open(const fs::path& p)
    {
        CmsPtr<ICmsProfileObject> out;
        const std::u16string u = cms::Utf8ToUtf16(p.string());
        loader->OpenProfile(u.c_str(), out.Out());
        return out;
    }
};

// Two curves of three x, y pairs that differ in the middle one: 0.5 goes to 0.6 or to 0.55.
// Switching between them makes each write a real change.
const double kCurves[2][6] = {{0, 0, 0.5, 0.6, 1, 1}, {0, 0, 0.5, 0.55, 1, 1}};

// Rebuild of form 0 after one write. Args: channels, inverse grid, forward
// grid, option.
void BM_EditRebuild(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const fs::path p = MakeProfile(channels, int(state.range(1)), int(state.range(2)));
    Engine e;
    auto profile = e.Open(p);
    CmsPtr<ICmsUnknown> edit;
    if (FAILED(e.file->CreateEditObject(profile.Get(), std::uint32_t(state.range(3)), edit.Out()))) {
        state.SkipWithError("no edit object");
        return;
    }
    CmsPtr<ICmsCurveEdit> curves;
    // The option is tested as a flag: forward has to be 0 and inverse non-zero, or the wrong
    // interface would be queried.
    CmsQueryRequired(edit.Get(), state.range(3) ? IID_ICmsCurveEditInverse : IID_ICmsCurveEditForward, curves);
    CmsPtr<ICmsEditObject> object;
    CmsQueryRequired(edit.Get(), IID_ICmsEditObject, object);
    // The source's tables are read once, by the first rebuild of an edit
    // object; every write after that is what is timed.
    curves->SetOutputCurve(0, 0, 3, kCurves[1]);
    {
        CmsPtr<ICmsProfileObject> first;
        object->GetEditedProfile(0, first.Out());
    }
    // The warm-up wrote curve 1, so the first timed write, with k = 0, takes curve 0; from then on
    // they alternate.
    int k = 0;
    for (auto _ : state) {
        curves->SetOutputCurve(0, 0, 3, kCurves[k++ & 1]);
        CmsPtr<ICmsProfileObject> out;
        object->GetEditedProfile(0, out.Out());
        benchmark::DoNotOptimize(out.Get());
    }
}

// lcms2 re-sampling the same table through the source's: inverse (0) or
// forward (1) table of intent 0.
void BM_Lcms2Resample(benchmark::State& state)
{
    const int channels = int(state.range(0));
    const int grid = int(state.range(1)), forward = int(state.range(2));
    // 0 picks the device-to-Lab table, 1 the Lab-to-device one. The work differs widely: {4, 33,
    // 33, 0} fills 33^4 = 1185921 nodes, {4, 33, 17, 1} just 33^3 = 35937.
    const bool a2b = state.range(3) == 0;
    const fs::path p = MakeProfile(channels, grid, forward);
    cmsHPROFILE h = cmsOpenProfileFromFile(p.string().c_str(), "r");
    // The pipeline belongs to the open profile: it isn't freed here and stays valid until
    // cmsCloseProfile.
    auto* src = static_cast<cmsPipeline*>(cmsReadTag(h, a2b ? cmsSigAToB0Tag : cmsSigBToA0Tag));
    const int in = a2b ? channels : 3, out = a2b ? 3 : channels;
    for (auto _ : state) {
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(a2b ? forward : grid), cmsUInt32Number(in),
                                                cmsUInt32Number(out), nullptr);
        cmsStageSampleCLut16bit(
            clut,
            [](const cmsUInt16Number i[], cmsUInt16Number o[], void* c) -> cmsInt32Number {
                cmsPipelineEval16(i, o, static_cast<cmsPipeline*>(c));
                return TRUE;
            },
            src, 0);
        cmsStageFree(clut);
    }
    cmsCloseProfile(h);
}

// Gamut boundary of an edited 33-grid CMYK profile (0) and of its source (1).
void BM_EditGamut(benchmark::State& state)
{
    const fs::path p = MakeProfile(4, 33, 17);
    Engine e;
    auto profile = e.Open(p);
    CmsPtr<ICmsProfileModel> gamut;
    CmsPtr<ICmsUnknown> edit;
    std::size_t edts = 0;
    // Case 0 edits the profile and takes the model from the edit object; otherwise the model comes
    // straight from the source, and edts stays 0, which leaves the counter out.
    if (state.range(0) == 0) {
        e.file->CreateEditObject(profile.Get(), kCmsEditInverse, edit.Out());
        CmsPtr<ICmsCurveEdit> curves;
        CmsQueryRequired(edit.Get(), IID_ICmsCurveEditInverse, curves);
        curves->SetOutputCurve(0, 0, 3, kCurves[0]);
        CmsQueryRequired(edit.Get(), IID_ICmsProfileModel, gamut);
        CmsPtr<ICmsEditObject> object;
        CmsQueryRequired(edit.Get(), IID_ICmsEditObject, object);
        CmsPtr<ICmsProfileObject> saved;
        object->GetEditedProfile(1, saved.Out());
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        if (SUCCEEDED(saved->ReadTag(0x45445453, &size, &data)))
            edts = size;
        CmsTaskFree(data);
    } else {
        CmsPtr<ICmsUnknown> model;
        e.file->GetProfileModel(profile.Get(), 0, model.Out());
        CmsQueryRequired(model.Get(), IID_ICmsProfileModel, gamut);
    }
    const double t[3] = {50, 50, 50};
    // Stays empty for the unedited source, whose loop then times the boundary call with no write
    // before it.
    CmsPtr<ICmsToneEdit> tone;
    if (edit)
        CmsQueryRequired(edit.Get(), IID_ICmsToneEdit, tone);
    for (auto _ : state) {
        if (tone) // a write drops the kept boundary, as an edit does
            tone->SetTone(3, 0, t);
        double lo, hi;
        std::int32_t n = 0;
        float* block = nullptr;
        gamut->ComputeGamutBoundary(0, &lo, &hi, &n, &block, 1);
        CmsTaskFree(block);
    }
    if (edts)
        state.counters["edtsBytes"] = double(edts);
}

// Cancel latency of the gamut of an edited 33-grid CMYK profile: the token
// is set once the call has run 30 ms (its tables rebuilt or the boundary
// under way); the time from then to its return.
void BM_EditGamutCancel(benchmark::State& state)
{
    const fs::path p = MakeProfile(4, 33, 17);
    Engine e;
    auto profile = e.Open(p);
    CmsPtr<ICmsUnknown> edit;
    e.file->CreateEditObject(profile.Get(), kCmsEditInverse, edit.Out());
    CmsPtr<ICmsCurveEdit> curves;
    CmsQueryRequired(edit.Get(), IID_ICmsCurveEditInverse, curves);
    CmsPtr<ICmsProfileModel> gamut;
    CmsQueryRequired(edit.Get(), IID_ICmsProfileModel, gamut);
    CmsPtr<IProfileBuilder> builder;
    CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder);
    double worst = 0, sum = 0;
    int k = 0, aborted = 0;
    for (auto _ : state) {
        curves->SetOutputCurve(0, 0, 3, kCurves[k++ & 1]);
        auto cancel = MakeCmsCancelToken();
        builder->Attach(gamut.Get(), nullptr, cancel);
        std::atomic<bool> done{false};
        std::atomic<HRESULT> result{S_OK};
        // Needs no atomic: the worker writes it and it is read after join, which orders the two.
        std::chrono::steady_clock::time_point finished;
        const auto start = std::chrono::steady_clock::now();
        std::thread worker([&] {
            double lo, hi;
            std::int32_t n = 0;
            float* block = nullptr;
            result = gamut->ComputeGamutBoundary(0, &lo, &hi, &n, &block, 1);
            finished = std::chrono::steady_clock::now();
            CmsTaskFree(block);
            done = true;
        });
        // Spins rather than sleeps, so a late wake-up can't delay the cancel; it ends early if the
        // call is already done.
        while (!done && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(30)) {
        }
        const auto asked = std::chrono::steady_clock::now();
        cancel->store(true);
        worker.join();
        builder->Detach(gamut.Get());
        // A call that finished before it noticed the token isn't counted. Aborts after 4, 6 and 8
        // ms give a mean of 6 and a worst of 8; with none, both are 0.
        if (result.load() == E_ABORT) {
            const double ms = std::chrono::duration<double, std::milli>(finished - asked).count();
            worst = std::max(worst, ms);
            sum += ms;
            ++aborted;
        }
    }
    state.counters["cancelMsMean"] = aborted ? sum / aborted : 0;
    state.counters["cancelMsWorst"] = worst;
}

} // namespace

BENCHMARK(BM_EditGamutCancel)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditRebuild)->Args({4, 33, 17, kCmsEditInverse})->Args({4, 33, 33, kCmsEditForward})->Args({8, 17, 5, kCmsEditInverse})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
// The channels and grids repeat those of BM_EditRebuild in the same order, so the two can be
// compared pair by pair; the last value is 1 where the edit is inverse and 0 where it is forward.
BENCHMARK(BM_Lcms2Resample)->Args({4, 33, 17, 1})->Args({4, 33, 33, 0})->Args({8, 17, 5, 1})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditGamut)->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
