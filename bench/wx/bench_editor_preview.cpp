// The profile editor's image work, each next to a reference measured in the
// same run. The machine may be shared: every comparison runs ours and the
// reference in turns (alternating which goes first), several rounds after
// one untimed round of each, and reports the median and the fastest of
// each side (ms) and their ratios (ours / reference).
//
// Loading (BM_LoadVsLibtiff): a 2000 x 1500 CMYK TIFF loaded through the
// editor's image object (pixels stored bottom-up, two display bitmaps made)
// next to the plain libtiff loop a careful developer writes for the job:
// open, allocate the image's buffer, read each scanline into its bottom-up
// place, close. Goal: ratio <= 1.25. Each side puts the image in memory it
// allocates for that load and frees it before the other side runs, so both
// meet the same allocator. Arg 0: repeated loads in one process (freed
// memory is reused as the allocator sees fit); arg 1: the allocator hands
// its free memory back to the system before each load, as at a first load.
//
// Preview: after one output-curve write on a 33-grid CMYK profile,
// rebuilding the edited profile and updating the preview of a 2000 x 1500
// image, next to lcms2 doing the same from the same edited profile's bytes
// (open, cmsCreateExtendedTransform of the same chain with the same flags,
// 8-bit pixels into BGR). Images: RGB (with an sRGB source profile), CMYK
// (in the profile's device space) and Lab.
// - BM_RenderVsLcms2/image:k/threads:n: the render alone (image 0 RGB, 1
//   CMYK, 2 Lab; the engine on all cores, or on n threads) next to lcms2's
//   transform made beforehand (goal for RGB: ratio_med <= 1.1); Lab is
//   reported against lcms2's own TYPE_Lab_8.
// - BM_UpdateVsLcms2/0: the whole update (write, rebuild, preview) next to
//   lcms2's open, link and translate; the rebuild is timed inside each
//   update. Goal: update <= rebuild + 1.2 x lcms2, i.e.
//   preview_over_lcms2_med <= 1.2.
// BM_DocRenderLabFirst renders a Lab image through a fresh transform (Arg 1:
// on the exact chain); BM_LabFirstVsLcms2 puts that first render next to
// lcms2's TYPE_Lab_8 in turns; BM_LabFirstPixel translates one pixel
// through a fresh transform.
//
// Run under a display: xvfb-run -a bench/bench_editor_preview

#include "bench/BenchTiming.h"
#include "bench/EditorBenchProfile.h"
#include "bench/wx/EditorBenchSetup.h"
#include "bench/wx/WxBenchMain.h"
#include "core/EngineClient.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "engine/CmsBuildMonitor.h"
#include "engine/CmsText.h"

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchtiming::BenchClock;
using benchtiming::Median;
using benchtiming::Min;
using benchtiming::Ms;

constexpr int kRounds = 9;

// Runs ours and the reference in turns; returns our times (ms) and sets the
// counters of both sides.
std::vector<double> Interleave(benchmark::State& state, const std::string& oursName,
                               const std::function<void()>& ours, const std::string& refName,
                               const std::function<void()>& reference, int rounds = kRounds)
{
    return editorbench::Interleave(state, oursName, ours, refName, reference, rounds);
}

constexpr std::uint32_t kWidth = 2000;
constexpr std::uint32_t kHeight = 1500;

const std::string& CmykTiff()
{
    static const std::string path = [] {
        const std::filesystem::path dir = BenchScratchFolder("bench_editor_preview");
        std::filesystem::create_directories(dir);
        const std::string p = (dir / "cmyk.tif").string();
        TIFF* tif = TIFFOpen(p.c_str(), "w");
        if (!tif)
            return std::string();
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<std::uint8_t> row(std::size_t(kWidth) * 4);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<std::uint8_t>(i * 7 + y * 3);
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        TIFFClose(tif);
        return p;
    }();
    return path;
}

// The reference loader: libtiff's scanlines into a buffer it allocates,
// rows placed bottom-up as the editor keeps them.
std::unique_ptr<std::uint8_t[]> LibtiffScanlineLoop(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return nullptr;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const std::size_t rowBytes = std::size_t(TIFFScanlineSize(tif));
    std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[rowBytes * height]);
    for (std::uint32_t y = 0; y < height; ++y)
        if (TIFFReadScanline(tif, pixels.get() + (height - 1 - y) * rowBytes, y, 0) < 0) {
            pixels.reset();
            break;
        }
    TIFFClose(tif);
    return pixels;
}

void BM_LoadVsLibtiff(benchmark::State& state)
{
    const std::string& path = CmykTiff();
    const bool handBack = state.range(0) == 1;
    bool failed = false;
    std::uint8_t sink = 0;
    auto ours = [&] {
        if (handBack)
            malloc_trim(0);
        CTweakImage image;
        if (!image.LoadTiffFile(path.c_str()))
            failed = true;
        else
            sink = std::uint8_t(sink + *image.GetRow(0));
    };
    auto reference = [&] {
        if (handBack)
            malloc_trim(0);
        const std::unique_ptr<std::uint8_t[]> pixels = LibtiffScanlineLoop(path);
        if (!pixels)
            failed = true;
        else
            sink = std::uint8_t(sink + pixels[std::size_t(kWidth) * 4 * (kHeight - 1)]);
    };
    Interleave(state, "editor", ours, "libtiff", reference);
    benchmark::DoNotOptimize(sink);
    if (failed)
        state.SkipWithError("a load failed");
    state.SetLabel(handBack ? "memory handed back before each load; goal: ratio_med <= 1.25"
                            : "repeated loads; goal: ratio_med <= 1.25");
}

} // namespace


namespace {

namespace fs = std::filesystem;

constexpr int kPreviewWidth = 2000, kPreviewHeight = 1500;
const fs::path& kSrgb = editorbench::BenchSrgb();

// The 33-grid CMYK printer profile, made once.
fs::path CmykProfile() { return editorbench::Cmyk33ProfileFor("bench_editor_preview"); }

// Smooth gradients with a little texture, as photographs have.
CTweakImage* MakeImage(std::int32_t kind)
{
    return editorbench::GradientPicture(kind, kPreviewWidth, kPreviewHeight);
}

const double kCurves[2][6] = {{0, 0, 0.5, 0.6, 1, 1}, {0, 0, 0.5, 0.55, 1, 1}};

// An editor with its document prepared as the controller does.
struct Preview
{
    std::unique_ptr<CTweakEditor> editor = std::make_unique<CTweakEditor>();
    std::unique_ptr<CTweakDoc> doc = std::make_unique<CTweakDoc>();
    CmsPtr<ICmsCurveEdit> curves;
    std::int32_t kind;
    fs::path editedProof;
    fs::path source; // the image's profile: slot 5, else the opened profile

    explicit Preview(std::int32_t imageKind) : kind(imageKind)
    {
        SetCurrentTweakEditor(editor.get());
        editor->SetEditMode(0);
        if (!editorbench::OpenForEditing(*doc, CmykProfile(), [&] { return MakeImage(kind); },
                                         kind == kTweakRgb8 ? kSrgb.string().c_str() : nullptr))
            return;
        std::string path;
        GetProfileFilePath(path, doc->GetProfileSlot(5) ? doc->GetProfileSlot(5) : doc->GetProfileSlot(0));
        source = path;
        CmsQueryRequired(doc->GetEditObject(), IID_ICmsCurveEditInverse, curves);
        // The source's tables are read by the first rebuild.
        Write(0);
        doc->BuildEditedProfile();
        doc->UpdatePreview();
        editedProof = BenchScratchFolder("bench_editor_preview") / ("proof-" + std::to_string(kind) + ".icc");
        CmsPtr<ICmsPersistFile> file;
        const std::u16string proofPath = cms::Utf8ToUtf16(editedProof.string());
        if (FAILED(CmsQueryRequired(doc->GetProfileSlot(3), IID_ICmsPersistFile, file)) ||
            FAILED(file->Save(proofPath.c_str(), FALSE)))
            editedProof.clear();
    }
    ~Preview()
    {
        doc.reset();
        SetCurrentTweakEditor(nullptr);
    }
    bool Ready() const { return curves && doc->GetImage() && !editedProof.empty() && !source.empty(); }
    void Write(int k) { curves->SetOutputCurve(0, 0, 3, kCurves[k & 1]); }

    // lcms2 on the same chain: image profile (or the opened profile for a
    // CMYK image in its device space), the edited proof copy both ways, the
    // monitor.
    cmsHTRANSFORM LcmsTransform(std::vector<cmsHPROFILE>& handles, cmsUInt32Number flags) const
    {
        handles.push_back(cmsOpenProfileFromFile(source.string().c_str(), "r"));
        handles.push_back(cmsOpenProfileFromFile(editedProof.string().c_str(), "r"));
        handles.push_back(handles.back());
        handles.push_back(cmsOpenProfileFromFile(kSrgb.string().c_str(), "r"));
        cmsBool bpc[4] = {};
        cmsUInt32Number intents[4] = {0, 0, 0, 0};
        cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
        const cmsUInt32Number in = kind == kTweakRgb8 ? TYPE_RGB_8 : kind == kTweakCmyk8 ? TYPE_CMYK_8 : TYPE_Lab_8;
        return cmsCreateExtendedTransform(nullptr, 4, handles.data(), bpc, intents, adaptation, nullptr, 0, in,
                                          TYPE_BGR_8, flags);
    }
};

void CloseAll(std::vector<cmsHPROFILE>& handles)
{
    cmsCloseProfile(handles[0]);
    cmsCloseProfile(handles[1]);
    cmsCloseProfile(handles[3]);
    handles.clear();
}

std::int32_t KindOf(std::int64_t arg) { return arg == 0 ? kTweakRgb8 : arg == 1 ? kTweakCmyk8 : kTweakLab8; }

// Rendering the after image through the cached transform, next to lcms2
// translating the same pixels through a transform of the same chain made
// beforehand.
void BM_RenderVsLcms2(benchmark::State& state)
{
    Preview p(KindOf(state.range(0)));
    ICmsTranslator* t = p.Ready() ? p.doc->GetTransformQuiet(3) : nullptr;
    if (!t) {
        state.SkipWithError("no transform");
        return;
    }
    const bool lab = p.kind == kTweakLab8;
    std::vector<cmsHPROFILE> handles;
    cmsHTRANSFORM xf = p.LcmsTransform(handles, cmsFLAGS_NOCACHE);
    CTweakImage* image = p.doc->GetImage();
    std::vector<std::uint8_t> out(std::size_t(image->bitmapStride) * kPreviewHeight);
    // Both targets are written once before timing: neither pays first-touch
    // page faults.
    p.doc->RenderImage(t, FALSE);
    auto lcms = [&] {
        cmsDoTransformLineStride(xf, image->pixels.get(), out.data(), kPreviewWidth, kPreviewHeight,
                                 cmsUInt32Number(kPreviewWidth * image->bytesPerPixel), image->bitmapStride, 0, 0);
    };
    lcms();
    bool failed = false;
    // Second argument: the engine's threads (0: all cores).
    cms::SetBuildThreads(int(state.range(1)));
    Interleave(state, "render", [&] { failed = failed || FAILED(p.doc->RenderImage(t, FALSE)); }, "lcms2", lcms,
               lab ? 3 : kRounds);
    cms::SetBuildThreads(0);
    if (failed)
        state.SkipWithError("render failed");
    // How far the engine's picture lies from lcms2's.
    int worst = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(int(out[i]) - int(image->afterBits[i])));
    state.counters["maxLsbFromEngine"] = worst;
    if (lab) {
        // And from the chain evaluated directly, which the engine's Lab
        // picture must stay within one code of.
        std::vector<cmsHPROFILE> exactHandles;
        cmsHTRANSFORM exact = p.LcmsTransform(exactHandles, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        cmsDoTransformLineStride(exact, image->pixels.get(), out.data(), kPreviewWidth, kPreviewHeight,
                                 cmsUInt32Number(kPreviewWidth * image->bytesPerPixel), image->bitmapStride, 0, 0);
        int exactWorst = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            exactWorst = std::max(exactWorst, std::abs(int(out[i]) - int(image->afterBits[i])));
        state.counters["maxLsbEngineFromExact"] = exactWorst;
        cmsDeleteTransform(exact);
        CloseAll(exactHandles);
    }
    state.SetLabel(lab ? "lcms2 TYPE_Lab_8, optimised" : "same chain and flags");
    cmsDeleteTransform(xf);
    CloseAll(handles);
}

// The first Lab render of a freshly built transform: with the Lab table
// (Arg 0) its cells are built as the pixels meet them; Arg 1 is the same
// transform on the exact chain.
void BM_DocRenderLabFirst(benchmark::State& state)
{
    Preview p(kTweakLab8);
    if (!p.Ready()) {
        state.SkipWithError("document not ready");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        ICmsTranslator* t = p.doc->BuildTransform(3, TRUE);
        CmsPtr<ICmsTranslatorOptions> options;
        if (t && state.range(0) == 1 && SUCCEEDED(CmsQueryRequired(t, IID_ICmsTranslatorOptions, options)))
            options->SetLabTable(FALSE);
        state.ResumeTiming();
        if (!t || FAILED(p.doc->RenderImage(t, FALSE)))
            state.SkipWithError("render failed");
    }
}

// The first Lab render of a freshly built transform (built untimed before
// each round) next to lcms2 rendering the same pixels through its
// optimised TYPE_Lab_8 transform of the same chain, made beforehand, in
// turns. Goal: ratio_med <= 2, i.e. at least half lcms2's speed.
void BM_LabFirstVsLcms2(benchmark::State& state)
{
    Preview p(kTweakLab8);
    if (!p.Ready()) {
        state.SkipWithError("document not ready");
        return;
    }
    std::vector<cmsHPROFILE> handles;
    cmsHTRANSFORM xf = p.LcmsTransform(handles, cmsFLAGS_NOCACHE);
    CTweakImage* image = p.doc->GetImage();
    std::vector<std::uint8_t> out(std::size_t(image->bitmapStride) * kPreviewHeight);
    auto lcms = [&] {
        cmsDoTransformLineStride(xf, image->pixels.get(), out.data(), kPreviewWidth, kPreviewHeight,
                                 cmsUInt32Number(kPreviewWidth * image->bytesPerPixel), image->bitmapStride, 0, 0);
    };
    bool failed = false;
    std::vector<double> ours, ref;
    auto first = [&] {
        ICmsTranslator* t = p.doc->BuildTransform(3, TRUE);
        const auto start = BenchClock::now();
        failed = failed || !t || FAILED(p.doc->RenderImage(t, FALSE));
        ours.push_back(Ms(BenchClock::now() - start));
    };
    auto reference = [&] {
        const auto start = BenchClock::now();
        lcms();
        ref.push_back(Ms(BenchClock::now() - start));
    };
    for (auto _ : state) {
        first();
        reference();
        ours.clear();
        ref.clear();
        for (int r = 0; r < kRounds; ++r) {
            if (r % 2 == 0) {
                first();
                reference();
            } else {
                reference();
                first();
            }
        }
    }
    if (failed)
        state.SkipWithError("render failed");
    state.counters["first_ms_med"] = Median(ours);
    state.counters["first_ms_min"] = Min(ours);
    state.counters["lcms2_ms_med"] = Median(ref);
    state.counters["lcms2_ms_min"] = Min(ref);
    state.counters["ratio_med"] = Median(ref) > 0 ? Median(ours) / Median(ref) : 0;
    state.counters["ratio_min"] = Min(ref) > 0 ? Min(ours) / Min(ref) : 0;
    state.SetLabel("lcms2 TYPE_Lab_8, optimised; goal: ratio_med <= 2");
    cmsDeleteTransform(xf);
    CloseAll(handles);
}

// One Lab pixel through a freshly built transform, its lcms2 transforms
// compiled on the way: with the Lab table (Arg 0) and on the exact chain
// (Arg 1).
void BM_LabFirstPixel(benchmark::State& state)
{
    Preview p(kTweakLab8);
    if (!p.Ready()) {
        state.SkipWithError("document not ready");
        return;
    }
    const std::uint8_t lab[3] = {120, 140, 100};
    std::uint8_t out[3] = {};
    const EngineBitmapDesc from{CmsPixelFormat::Lab8, 1, 1, 3}, to{CmsPixelFormat::Bgr8, 1, 1, 3};
    for (auto _ : state) {
        state.PauseTiming();
        ICmsTranslator* t = p.doc->BuildTransform(3, TRUE);
        CmsPtr<ICmsTranslatorOptions> options;
        if (t && state.range(0) == 1 && SUCCEEDED(CmsQueryRequired(t, IID_ICmsTranslatorOptions, options)))
            options->SetLabTable(FALSE);
        state.ResumeTiming();
        if (!t || FAILED(t->TranslateBitmap(from, 3, lab, to, 3, out, 1)))
            state.SkipWithError("translation failed");
    }
}

// One curve write, the edited profile rebuilt and the preview updated, next
// to lcms2 doing the whole update from the saved bytes: open, link,
// translate (RGB, CMYK and Lab images). The engine's rebuild is timed apart inside the same update, so
// the preview's share (update - rebuild) compares with lcms2's whole.
void BM_UpdateVsLcms2(benchmark::State& state)
{
    Preview p(KindOf(state.range(0)));
    if (!p.Ready()) {
        state.SkipWithError("document not ready");
        return;
    }
    CTweakImage* image = p.doc->GetImage();
    std::vector<std::uint8_t> out(std::size_t(image->bitmapStride) * kPreviewHeight, 0);
    std::vector<double> rebuild;
    int k = 1;
    auto ours = [&] {
        const auto start = BenchClock::now();
        p.Write(k++);
        p.doc->BuildEditedProfile();
        rebuild.push_back(Ms(BenchClock::now() - start));
        p.doc->UpdatePreview();
    };
    auto lcms = [&] {
        std::vector<cmsHPROFILE> handles;
        cmsHTRANSFORM xf = p.LcmsTransform(handles, cmsFLAGS_NOCACHE);
        cmsDoTransformLineStride(xf, image->pixels.get(), out.data(), kPreviewWidth, kPreviewHeight,
                                 cmsUInt32Number(kPreviewWidth * image->bytesPerPixel), image->bitmapStride, 0, 0);
        cmsDeleteTransform(xf);
        CloseAll(handles);
    };
    auto builtSoFar = [&] {
        int built = 0;
        for (int id = 1; id <= CTweakDoc::kTransformCount; ++id)
            built += p.doc->GetTransformBuildCount(id);
        return built;
    };
    const int builtBefore = builtSoFar();
    // Second argument: the engine's threads (0: all cores; lcms2 uses one).
    cms::SetBuildThreads(int(state.range(1)));
    const std::vector<double> update = Interleave(state, "update", ours, "lcms2", lcms);
    cms::SetBuildThreads(0);
    // Each update's preview part: the update less its own rebuild.
    std::vector<double> preview;
    for (std::size_t i = 0; i < update.size() && i < rebuild.size(); ++i)
        preview.push_back(update[i] - rebuild[i]);
    const double lcmsMedian = state.counters["lcms2_ms_med"];
    state.counters["rebuild_ms_med"] = Median(rebuild);
    state.counters["rebuild_ms_min"] = Min(rebuild);
    // Goal: update <= rebuild + 1.2 x lcms2, i.e. this ratio <= 1.2.
    state.counters["preview_over_lcms2_med"] = lcmsMedian > 0 ? Median(preview) / lcmsMedian : 0;
    // How many of the document's transforms one update makes.
    state.counters["transforms_per_update"] = double(builtSoFar() - builtBefore) / double(kRounds + 1);
    // A Lab image is rendered within one code of the exact chain, which
    // lcms2's optimised TYPE_Lab_8 transform is not: its goal is half
    // lcms2's speed for the whole update.
    state.SetLabel(p.kind == kTweakLab8 ? "goal: ratio_med <= 2" : "goal: preview_over_lcms2_med <= 1.2");
}

} // namespace

BENCHMARK(BM_LoadVsLibtiff)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateVsLcms2)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"image", "threads"})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderVsLcms2)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"image", "threads"})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DocRenderLabFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LabFirstVsLcms2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabFirstPixel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(20);


int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
