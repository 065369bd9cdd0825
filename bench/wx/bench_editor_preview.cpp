// The profile editor's image work, each next to a reference measured in the
// same run.
//
// Loading: a 2000 x 1500 CMYK TIFF loaded through the editor's image object
// (pixels stored bottom-up, two display bitmaps made) next to a plain
// libtiff loop that reads the same scanlines into one buffer. Goal: the
// editor's load within 1.25 x the loop. Both start each load with memory the
// process has handed back (as a first load does): the allocator's cache
// would otherwise favour whichever side frees less at once.
//
// Preview: after one output-curve write on a 33-grid CMYK profile,
// rebuilding the edited profile and updating the preview of a 2000 x 1500
// image, next to lcms2 doing the same from the same edited profile's bytes
// (open, cmsCreateExtendedTransform of the same chain with the same flags,
// 8-bit pixels into BGR). Images: RGB (with an sRGB source profile), CMYK
// (in the profile's device space) and Lab. Compare BM_DocRender/k with
// BM_Lcms2Transform/k (goal <= 1.1x for RGB), BM_DocUpdate with
// BM_EngineRebuild + 1.2 x BM_Lcms2Whole/0; Lab is reported against lcms2's
// own TYPE_Lab_8 (goal >= 0.5 x its speed, within one code of the directly
// evaluated chain: maxLsbEngineFromExact). BM_DocRenderLabFirst renders a
// Lab image through a fresh transform, BM_LabFirstPixel translates one
// pixel through one.
//
// Run under a display: xvfb-run -a bench/bench_editor_preview

#include "bench/wx/WxBenchMain.h"
#include "core/EngineClient.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "engine/CmsText.h"

#include <lcms2.h>
#include <tiffio.h>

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

void BM_EditorImageLoadCmykTiff(benchmark::State& state)
{
    const std::string& path = CmykTiff();
    for (auto _ : state) {
        CTweakImage image;
        if (!image.LoadTiffFile(path.c_str())) {
            state.SkipWithError("the editor did not load the image");
            break;
        }
        benchmark::DoNotOptimize(image.GetRow(0));
        state.PauseTiming();
        image.Free();
        malloc_trim(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorImageLoadCmykTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: libtiff's scanlines into a buffer of the same size, rows
// placed bottom-up as the editor keeps them.
void BM_LibtiffScanlineLoop(benchmark::State& state)
{
    const std::string& path = CmykTiff();
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        if (!tif) {
            state.SkipWithError("libtiff did not open the image");
            break;
        }
        const std::size_t rowBytes = std::size_t(kWidth) * 4;
        std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[rowBytes * kHeight]);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            TIFFReadScanline(tif, pixels.get() + (kHeight - 1 - y) * rowBytes, y, 0);
        TIFFClose(tif);
        benchmark::DoNotOptimize(pixels.get());
        state.PauseTiming();
        pixels.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LibtiffScanlineLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace


namespace {

namespace fs = std::filesystem;

constexpr int kPreviewWidth = 2000, kPreviewHeight = 1500;
const fs::path kSrgb = "/usr/share/color/icc/sRGB.icc";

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
    cmsStageSampleCLut16bit(clut, Sample, &f, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(in), nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(out), nullptr));
    return lut;
}

// A CMYK printer profile (v2) with the free CMYK profile's colours: inverse
// tables on a 33 grid, forward tables on 17.
fs::path CmykProfile()
{
    const fs::path dir = BenchScratchFolder("bench_editor_preview");
    fs::create_directories(dir);
    const fs::path p = dir / "cmyk33.icc";
    if (fs::exists(p))
        return p;
    cmsHPROFILE cmyk = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(cmyk, TYPE_CMYK_16, lab, TYPE_Lab_16, 1, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM toCmyk = cmsCreateTransform(lab, TYPE_Lab_16, cmyk, TYPE_CMYK_16, 1, cmsFLAGS_NOCACHE);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    for (int i = 0; i < 3; ++i) {
        cmsPipeline* a = Table(4, 3, 17, [&](const cmsUInt16Number* in, cmsUInt16Number* out) {
            cmsDoTransform(toLab, in, out, 1);
        });
        cmsPipeline* b = Table(3, 4, 33, [&](const cmsUInt16Number* in, cmsUInt16Number* out) {
            cmsDoTransform(toCmyk, in, out, 1);
        });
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

// Smooth gradients with a little texture, as photographs have.
CTweakImage* MakeImage(std::int32_t kind)
{
    auto* image = new CTweakImage;
    if (!image->Allocate(kind, kPreviewWidth, kPreviewHeight)) {
        delete image;
        return nullptr;
    }
    const int n = image->bytesPerPixel;
    for (int y = 0; y < kPreviewHeight; ++y) {
        std::uint8_t* row = image->GetRow(y);
        for (int x = 0; x < kPreviewWidth; ++x)
            for (int k = 0; k < n; ++k)
                row[x * n + k] = std::uint8_t((x * (k + 1) / 9 + y * (3 - k % 3) / 7 + ((x * 31 + y * 17 + k) % 5)) & 0xFF);
    }
    return image;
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
        doc->SetMonitorProfile(kSrgb.string().c_str());
        doc->SetLabProfile("");
        if (FAILED(doc->OpenProfileToEdit(CmykProfile().string().c_str())))
            return;
        doc->SetImage(MakeImage(kind));
        doc->SetImageProfile(kind == kTweakRgb8 ? kSrgb.string().c_str() : nullptr);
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

// One curve write, the edited profile rebuilt and the preview updated.
void BM_DocUpdate(benchmark::State& state)
{
    Preview p(KindOf(state.range(0)));
    if (!p.Ready()) {
        state.SkipWithError("document not ready");
        return;
    }
    int k = 1;
    for (auto _ : state) {
        p.Write(k++);
        p.doc->BuildEditedProfile();
        p.doc->UpdatePreview();
    }
}

// The engine's part of it: the write and the rebuild alone.
void BM_EngineRebuild(benchmark::State& state)
{
    Preview p(kTweakRgb8);
    if (!p.Ready()) {
        state.SkipWithError("document not ready");
        return;
    }
    int k = 1;
    for (auto _ : state) {
        p.Write(k++);
        p.doc->BuildEditedProfile();
    }
}

// Rendering the after image through the cached transform.
void BM_DocRender(benchmark::State& state)
{
    Preview p(KindOf(state.range(0)));
    ICmsTranslator* t = p.Ready() ? p.doc->GetTransformQuiet(3) : nullptr;
    if (!t) {
        state.SkipWithError("no transform");
        return;
    }
    for (auto _ : state)
        if (FAILED(p.doc->RenderImage(t, FALSE)))
            state.SkipWithError("render failed");
}

// lcms2 translating the same pixels through a transform made beforehand.
void BM_Lcms2Transform(benchmark::State& state)
{
    Preview p(KindOf(state.range(0)));
    if (!p.Ready()) {
        state.SkipWithError("document not ready");
        return;
    }
    const bool lab = p.kind == kTweakLab8;
    std::vector<cmsHPROFILE> handles;
    cmsHTRANSFORM xf = p.LcmsTransform(handles, cmsFLAGS_NOCACHE);
    CTweakImage* image = p.doc->GetImage();
    std::vector<std::uint8_t> out(std::size_t(image->bitmapStride) * kPreviewHeight);
    for (auto _ : state)
        cmsDoTransformLineStride(xf, image->pixels.get(), out.data(), kPreviewWidth, kPreviewHeight,
                                 cmsUInt32Number(kPreviewWidth * image->bytesPerPixel), image->bitmapStride, 0, 0);
    // How far the engine's picture lies from lcms2's.
    p.doc->RenderImage(p.doc->GetTransformQuiet(3), FALSE);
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

// lcms2 doing the whole update from the saved bytes: open, link, translate.
void BM_Lcms2Whole(benchmark::State& state)
{
    Preview p(KindOf(state.range(0)));
    if (!p.Ready()) {
        state.SkipWithError("document not ready");
        return;
    }
    CTweakImage* image = p.doc->GetImage();
    std::vector<std::uint8_t> out(std::size_t(image->bitmapStride) * kPreviewHeight);
    for (auto _ : state) {
        std::vector<cmsHPROFILE> handles;
        cmsHTRANSFORM xf = p.LcmsTransform(handles, cmsFLAGS_NOCACHE);
        cmsDoTransformLineStride(xf, image->pixels.get(), out.data(), kPreviewWidth, kPreviewHeight,
                                 cmsUInt32Number(kPreviewWidth * image->bytesPerPixel), image->bitmapStride, 0, 0);
        cmsDeleteTransform(xf);
        CloseAll(handles);
    }
}

} // namespace

BENCHMARK(BM_EngineRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DocUpdate)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Lcms2Whole)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DocRender)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lcms2Transform)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocRenderLabFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LabFirstPixel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(20);


int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
