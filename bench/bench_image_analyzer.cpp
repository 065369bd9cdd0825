// The image analyser on a 6000 x 4000 8-bit RGB image: Render in each mode
// (again, and after a change of settings, its memos of Lab values dropped)
// next to lcms2 transforming the same pixels once from the image's profile
// to the display's (BGR), and CImageData::ReadTiff next to libtiff reading
// the same file row by row, in the same run.
#include "bench/BenchTiff.h"
#include "core/EngineClient.h"
#include "viewer/model/ImageAnalyzer.h"
#include "viewer/model/ViewerEngine.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
const char* const kImageProfile = "/usr/share/color/icc/sRGB.icc";
const char* const kDisplayProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kOutputProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kLabProfile = "/usr/share/color/icc/ghostscript/lab.icc";

// Set by main, which writes the test image there before the benchmarks run and removes it at the
// end.
std::string g_path;
// Points to the analyser local to main, so it is valid only while the benchmarks run inside that
// block.
CImageAnalizer* g_analyser = nullptr;

// Smooth gradients with some texture: every part of the RGB cube, as a
// photograph would reach it.
std::uint8_t Sample(std::uint32_t x, std::uint32_t y, int channel)
{
    switch (channel) {
    case 0: return std::uint8_t(x * 255 / (kWidth - 1));
    case 1: return std::uint8_t(y * 255 / (kHeight - 1));
    // Only the low 8 bits are kept, so the channel wraps round and gives the texture. At x = 100,
    // y = 200 the sum is 2100 + 312 = 2412, stored as 108. The largest product, 5999 * 3999, still
    // fits in 32 bits.
    default: return std::uint8_t((x + y) * 7 + (x * y >> 6));
    }
}

bool WriteImage(const std::string& path)
{
    return WriteRgb8Tiff(path, kWidth, kHeight, Sample);
}

// Needs a started engine already passed to SetViewerEngine. Returns null if the session or loader
// is not available; otherwise the caller owns the reference and has to release it, as main does.
ICmsProfileObject* OpenProfile(const char* path)
{
    CmsPtr<ICmsUnknown> session;
    CmsPtr<ICmsProfile> loader;
    ICmsProfileObject* profile = nullptr;
    if (FAILED(GetViewerEngine()->GetEngineSession(session.Out())) ||
        FAILED(CmsQueryRequired(session.Get(), IID_ICmsProfile, loader)))
        return nullptr;
    const std::u16string wide = AnsiToWide(path);
    loader->OpenProfileEx(wide.c_str(), &profile, 32);
    return profile;
}

// The reference: one lcms2 transform of the whole image to the display.
void BM_Lcms2ImageToDisplayBgr(benchmark::State& state)
{
    cmsHPROFILE in = cmsOpenProfileFromFile(kImageProfile, "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(kDisplayProfile, "r");
    cmsHTRANSFORM xf = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_BGR_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    const CImageData* image = g_analyser->GetImage();
    std::vector<std::uint8_t> target(std::size_t(image->GetDibStride()) * kHeight);
    for (auto _ : state) {
        // Source rows are 18,000 bytes apart, while target rows follow the image's DIB stride, for
        // which the buffer was sized.
        cmsDoTransformLineStride(xf, image->GetPixels(), target.data(), kWidth, kHeight, kWidth * 3,
                                 std::uint32_t(image->GetDibStride()), 0, 0);
        benchmark::DoNotOptimize(target.data());
    }
    cmsDeleteTransform(xf);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}

// Each benchmark sets its own mode before timing, so the results do not depend on which others ran
// before or were filtered out.
void RenderMode(benchmark::State& state, std::int32_t mode)
{
    g_analyser->SetMode(mode); // builds the mode's transforms and renders once
    for (auto _ : state) {
        if (FAILED(g_analyser->Render(0))) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("render failed");
            break;
        }
    }
    // Items are pixels, 24 million per pass, so the rate can be set against the lcms2 reference.
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}

void BM_RenderImageProfile(benchmark::State& s) { RenderMode(s, DisplayMode::ImageProfile); }
void BM_RenderSoftProof(benchmark::State& s) { RenderMode(s, DisplayMode::SoftProof); }
void BM_RenderGamutWarning(benchmark::State& s) { RenderMode(s, DisplayMode::GamutWarning); }
void BM_RenderDeltaE(benchmark::State& s) { RenderMode(s, DisplayMode::DeltaE); }

// A change of settings: the mode's transforms rebuilt (their memos of Lab
// values dropped) and one rendering.
void SettingsChange(benchmark::State& state, std::int32_t mode)
{
    g_analyser->SetMode(mode);
    // The intent stays 0 on every pass: the work measured comes from the call itself, not from a
    // new value.
    for (auto _ : state)
        g_analyser->SetIntent(0, true);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}

void BM_SettingsChangeSoftProof(benchmark::State& s) { SettingsChange(s, DisplayMode::SoftProof); }
void BM_SettingsChangeGamutWarning(benchmark::State& s) { SettingsChange(s, DisplayMode::GamutWarning); }
void BM_SettingsChangeDeltaE(benchmark::State& s) { SettingsChange(s, DisplayMode::DeltaE); }

// Opening and closing the file are timed too, as in BM_ReadTiff. One row buffer of 18,000 bytes is
// reused, so hardly any fresh memory is touched.
void BM_LibtiffScanline(benchmark::State& state)
{
    std::vector<std::uint8_t> buffer(kWidth * 3);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(g_path.c_str(), "r");
        for (std::uint32_t y = 0; y < kHeight; ++y)
            if (TIFFReadScanline(tif, buffer.data(), y, 0) < 0)
                state.SkipWithError("read failed");
        TIFFClose(tif);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 3);
}

// The same reads into a fresh image-sized block, as a loaded image needs:
// the difference to the above is the memory's first touch.
void BM_LibtiffScanlineIntoNewBlock(benchmark::State& state)
{
    const std::size_t row = kWidth * 3;
    for (auto _ : state) {
        // Plain new leaves the bytes uninitialised, so the pages are first touched by the reads
        // below. A zero-filled block would be written twice.
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[row * kHeight]);
        TIFF* tif = TIFFOpen(g_path.c_str(), "r");
        // Rows are stored bottom-up: file row 0 goes to the last row of the block, at offset 3999
        // * 18,000, and row 3999 to the start.
        for (std::uint32_t y = 0; y < kHeight; ++y)
            if (TIFFReadScanline(tif, block.get() + (kHeight - 1 - y) * row, y, 0) < 0)
                state.SkipWithError("read failed");
        TIFFClose(tif);
        benchmark::DoNotOptimize(block.get());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 3);
}

void BM_ReadTiff(benchmark::State& state)
{
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(g_path.c_str(), "r");
        // A fresh image on each pass, so allocating and freeing its pixels is part of the time.
        CImageData image;
        if (!image.ReadTiff(tif))
            state.SkipWithError("read failed");
        TIFFClose(tif);
        benchmark::DoNotOptimize(image.GetPixels());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kWidth) * kHeight * 3);
}

BENCHMARK(BM_Lcms2ImageToDisplayBgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderImageProfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderSoftProof)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderGamutWarning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDeltaE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsChangeSoftProof)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsChangeGamutWarning)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsChangeDeltaE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffScanline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffScanlineIntoNewBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTiff)->Unit(benchmark::kMillisecond);

} // namespace

// Takes the place of BENCHMARK_MAIN because the image file, the engine and the analyser have to
// exist before any benchmark runs.
int main(int argc, char** argv)
{
    // An unset or empty TMPDIR falls back to /tmp. The process id in the name keeps simultaneous
    // runs from sharing a file.
    const char* tmp = std::getenv("TMPDIR");
    g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarel_bench_image_analyzer_" + std::to_string(getpid()) +
             ".tif";
    if (!WriteImage(g_path)) {
        std::fprintf(stderr, "cannot write %s\n", g_path.c_str());
        return 1;
    }
    CViewerEngine engine;
    if (FAILED(engine.Start())) {
        std::fprintf(stderr, "the colour engine does not start\n");
        return 1;
    }
    // Has to come before OpenProfile, which finds the engine through GetViewerEngine.
    SetViewerEngine(&engine);
    engine.SetDefaultProfiles("", "", kLabProfile);
    // Stays 1 unless the benchmarks have been run.
    int rc = 1;
    {
        // The inner block destroys the analyser before the engine is stopped below.
        CImageAnalizer analyser;
        g_analyser = &analyser;
        analyser.SetDisplayProfile(kDisplayProfile);
        ICmsProfileObject* image = OpenProfile(kImageProfile);
        ICmsProfileObject* output = OpenProfile(kOutputProfile);
        // Both profiles were opened beforehand, so a failure of any of the three ends in the
        // message below and no benchmark runs.
        if (analyser.LoadImage(g_path) && image && output) {
            analyser.SetIntent(0, false);
            analyser.SetSourceProfile(image);
            analyser.SetOutputProfile(output);
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            rc = 0;
        } else {
            std::fprintf(stderr, "cannot load the image or its profiles: %s\n", analyser.GetLoadError().c_str());
        }
        // Reached on both paths, so the references from OpenProfile are given back while the
        // engine is still running.
        ReleaseInterfacePtr(image);
        ReleaseInterfacePtr(output);
    }
    SetViewerEngine(nullptr);
    engine.Stop();
    std::remove(g_path.c_str());
    return rc;
}
