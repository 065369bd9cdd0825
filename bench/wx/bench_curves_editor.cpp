// The profile editor's output curves on a real display, each next to a
// reference measured in the same run, in turns (alternating which goes
// first) after one untimed round of each; the median and the fastest of
// each side (ms) and their ratios (ours / reference) are reported.
//
// BM_DragStepVsOwnInterpolation: one drag step in the output-curve window
// of a 33-grid CMYK profile: the current point moves, the page hears of it
// and the window repaints its four curves, each drawn from 257 samples the
// editor's engine computes (the drawn curve is the one applied). Beside it,
// a curve window of the same size with the same four curves drawn from its
// own interpolation, the same move and repaint. Goal: ratio_med <= 3 and
// ours_ms_med <= 2. sample_us_med: one curve's 257 samples through the
// engine alone; own_us_med: the same by the window's own interpolation.
//
// BM_ApplyVsLcms2: Apply of four output curves (each with a point raised):
// the curves handed to the engine, the edited profile rebuilt and the after
// image (2000 x 1500 RGB) rendered again; beside it lcms2 doing the same
// job by hand: the inverse table's 33 grid re-sampled through the profile
// and the four curves, the profile made and opened, and the picture
// transformed through the same chain (image, edited profile both ways,
// monitor). Goal: ratio_med <= 2.
//
// Run under a display: xvfb-run -a -s '-screen 0 1280x1024x24' bench/bench_curves_editor

#include "bench/BenchTiming.h"
#include "bench/EditorBenchProfile.h"
#include "bench/wx/EditorBenchSetup.h"
#include "bench/wx/WxBenchMain.h"
#include "controls/CurveWindow.h"
#include "core/wx/ResourceModule.h"
#include "editor/CurvePages.h"
#include "editor/CurveWindows.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakImage.h"

#include <lcms2.h>

#include <wx/frame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace {

namespace fs = std::filesystem;
using benchtiming::BenchClock;
using benchtiming::Median;
using benchtiming::Ms;

constexpr int kRounds = 15;
constexpr int kWidth = 2000, kHeight = 1500;
const fs::path& kSrgb = editorbench::BenchSrgb();

void Pump()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

std::vector<double> Interleave(benchmark::State& state, const std::function<void()>& ours,
                               const std::function<void()>& reference, const std::string& refName,
                               int rounds = kRounds)
{
    return editorbench::Interleave(state, "ours", ours, refName, reference, rounds);
}

fs::path CmykProfile() { return editorbench::Cmyk33ProfileFor("bench_curves_editor"); }

CTweakImage* MakeImage() { return editorbench::GradientPicture(kTweakRgb8, kWidth, kHeight); }

// The editor's frame as the pages reach it: its active document.
class Host : public wxFrame, public ITweakDocumentFrame
{
public:
    explicit Host(CTweakDoc* doc) : wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(200, 100)), m_doc(doc)
    {
    }
    CTweakDoc* GetActiveDocument() const override { return m_doc; }

private:
    CTweakDoc* m_doc;
};

// An editor whose document has the CMYK profile and the picture, and the
// output-curve window on screen with its four curves.
struct Setup
{
    std::unique_ptr<CTweakEditor> editor = std::make_unique<CTweakEditor>();
    std::unique_ptr<CTweakDoc> doc = std::make_unique<CTweakDoc>();
    Host* host = nullptr;
    COutLutDlg* window = nullptr;
    CCalibratePropertyPage* page = nullptr;

    Setup()
    {
        SetResourceModule(&QuarelProfilerResources());
        SetCurrentTweakEditor(editor.get());
        editor->SetEditMode(0);
        if (!editorbench::OpenForEditing(*doc, CmykProfile(), MakeImage, kSrgb.string().c_str()))
            return;
        doc->BuildEditedProfile();
        doc->UpdatePreview();
        host = new Host(doc.get());
        editor->m_pFrame = host;
        host->Show();
        window = new COutLutDlg(host, kWinOutLut, "PostLutDialog", true);
        page = window->GetPage();
        window->Reload(true);
        window->Move(300, 100);
        window->Show();
        for (int i = 0; i < 50 && !window->IsShownOnScreen(); ++i)
            Pump();
        Pump();
    }
    ~Setup()
    {
        if (window)
            window->Destroy();
        if (host)
            host->Destroy();
        Pump();
        editor->m_pFrame = nullptr;
        doc.reset();
        SetCurrentTweakEditor(nullptr);
    }
    bool Ready() const { return page && page->GetCurveWindow() && doc->GetImage(); }
};

// Four curves with a raised middle point, on the window given.
void SetFourCurves(CCurveWindow* w, double lift)
{
    for (int i = 0; i < 4; ++i) {
        const double xs[3] = {0, 0.5, 1};
        const double ys[3] = {0, 0.5 + lift * (i + 1) / 4, 1};
        w->SetCurvePoints(i, xs, ys, 3, false);
        w->ShowCurve(i, true);
    }
    w->SetCurrentPoint(3, 1);
}

void BM_DragStepVsOwnInterpolation(benchmark::State& state)
{
    Setup s;
    if (!s.Ready()) {
        state.SkipWithError("editor not ready");
        return;
    }
    CCurveWindow* ours = s.page->GetCurveWindow();
    SetFourCurves(ours, 0.1);

    // The reference: the same window class, size and curves, its own
    // interpolation.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "reference", wxPoint(700, 100), wxDefaultSize);
    auto* plain = new CCurveWindowEx(frame, wxID_ANY, wxPoint(0, 0), ours->GetClientSize(), 8);
    plain->SetBackgroundColor(0xE6E6E6);
    plain->m_crGrid = 0xB4B4B4;
    frame->SetClientSize(ours->GetClientSize());
    frame->Show();
    for (int i = 0; i < 50 && !plain->IsShownOnScreen(); ++i)
        Pump();
    SetFourCurves(plain, 0.1);
    Pump();

    int step = 0;
    auto dragStep = [&](CCurveWindow* w) {
        const double y = 0.55 + 0.002 * (step++ % 20);
        w->MoveCurrentPoint(0.5, y, 3);
        w->Refresh(false);
        w->Update();
    };
    Interleave(state, [&] { dragStep(ours); }, [&] { dragStep(plain); }, "own_interpolation", 41);

    // The sampling alone, one curve of 257 samples.
    const CurvePoint points[3] = {{0, 0}, {5000, 6000}, {10000, 10000}};
    std::vector<CurvePoint> samples(257);
    auto* curve = dynamic_cast<CCurveEx*>(ours->GetCurve(3));
    std::vector<double> engine, own;
    for (int r = 0; r < 41 && curve; ++r) {
        auto t0 = BenchClock::now();
        curve->ComputeSamples(points, 3, 10000, samples.data(), 257);
        engine.push_back(Ms(BenchClock::now() - t0) * 1000);
        t0 = BenchClock::now();
        ComputeCurveSamples(points, 3, 10000, samples.data(), 257);
        own.push_back(Ms(BenchClock::now() - t0) * 1000);
    }
    state.counters["sample_us_med"] = Median(engine);
    state.counters["own_us_med"] = Median(own);
    state.SetLabel("goal: ratio_med <= 3, ours_ms_med <= 2");
    frame->Destroy();
    Pump();
}

// lcms2's tone curve of the points (x, y pairs), as a 4096-entry table.
cmsToneCurve* LcmsCurve(const std::vector<double>& xy)
{
    std::vector<cmsUInt16Number> table(4096);
    // Monotone piecewise-linear through the points is enough for a reference
    // of the work; the engine's curve is smooth.
    for (int i = 0; i < 4096; ++i) {
        const double x = i / 4095.0;
        size_t k = 0;
        while (k + 3 < xy.size() && xy[k + 2] < x)
            k += 2;
        const double x0 = xy[k], y0 = xy[k + 1], x1 = xy[k + 2], y1 = xy[k + 3];
        const double y = x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
        table[size_t(i)] = cmsUInt16Number(std::lround(std::clamp(y, 0.0, 1.0) * 65535));
    }
    return cmsBuildTabulatedToneCurve16(nullptr, 4096, table.data());
}

struct Resample
{
    cmsHTRANSFORM toCmyk;
    cmsToneCurve* curves[4];
};

int SampleThroughCurves(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* r = static_cast<Resample*>(cargo);
    cmsUInt16Number cmyk[4];
    cmsDoTransform(r->toCmyk, in, cmyk, 1);
    for (int k = 0; k < 4; ++k)
        out[k] = cmsEvalToneCurve16(r->curves[k], cmyk[k]);
    return TRUE;
}

void BM_ApplyVsLcms2(benchmark::State& state)
{
    Setup s;
    if (!s.Ready()) {
        state.SkipWithError("editor not ready");
        return;
    }
    CCurveWindow* w = s.page->GetCurveWindow();
    CTweakImage* image = s.doc->GetImage();
    int k = 0;
    auto ours = [&] {
        SetFourCurves(w, 0.05 + 0.01 * (k++ % 4));
        s.page->ApplyCurves(true);
    };

    const fs::path original = CmykProfile();
    std::vector<std::uint8_t> out(std::size_t(kWidth) * kHeight * 3);
    auto lcms = [&] {
        const double lift = 0.05 + 0.01 * (k++ % 4);
        cmsHPROFILE src = cmsOpenProfileFromFile(original.string().c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
        Resample r{};
        r.toCmyk = cmsCreateTransform(lab, TYPE_Lab_16, src, TYPE_CMYK_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        for (int i = 0; i < 4; ++i)
            r.curves[i] = LcmsCurve({0, 0, 0.5, 0.5 + lift * (i + 1) / 4, 1, 1});
        cmsPipeline* b2a = cmsPipelineAlloc(nullptr, 3, 4);
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 33, 3, 4, nullptr);
        cmsStageSampleCLut16bit(clut, SampleThroughCurves, &r, 0);
        cmsPipelineInsertStage(b2a, cmsAT_END, clut);
        // The edited profile: the re-sampled inverse table, the forward
        // table as it was.
        cmsHPROFILE edited = cmsCreateProfilePlaceholder(nullptr);
        cmsSetProfileVersion(edited, 2.1);
        cmsSetDeviceClass(edited, cmsSigOutputClass);
        cmsSetColorSpace(edited, cmsSigCmykData);
        cmsSetPCS(edited, cmsSigLabData);
        cmsWriteTag(edited, cmsSigMediaWhitePointTag, cmsD50_XYZ());
        cmsWriteTag(edited, cmsSigBToA0Tag, b2a);
        cmsWriteTag(edited, cmsSigAToB0Tag, cmsReadTag(src, cmsSigAToB0Tag));
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(edited, nullptr, &size);
        std::vector<std::uint8_t> bytes(size);
        cmsSaveProfileToMem(edited, bytes.data(), &size);
        cmsHPROFILE reopened = cmsOpenProfileFromMem(bytes.data(), size);
        cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.string().c_str(), "r");
        cmsHPROFILE chain[4] = {srgb, reopened, reopened, srgb};
        cmsBool bpc[4] = {};
        cmsUInt32Number intents[4] = {0, 0, 0, 0};
        cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
        cmsHTRANSFORM xf = cmsCreateExtendedTransform(nullptr, 4, chain, bpc, intents, adaptation, nullptr, 0,
                                                      TYPE_RGB_8, TYPE_BGR_8, cmsFLAGS_NOCACHE);
        if (xf) {
            cmsDoTransformLineStride(xf, image->pixels.get(), out.data(), kWidth, kHeight, kWidth * 3, kWidth * 3, 0,
                                     0);
            cmsDeleteTransform(xf);
        }
        cmsCloseProfile(srgb);
        cmsCloseProfile(reopened);
        cmsCloseProfile(edited);
        cmsPipelineFree(b2a);
        for (auto* c : r.curves)
            cmsFreeToneCurve(c);
        cmsDeleteTransform(r.toCmyk);
        cmsCloseProfile(lab);
        cmsCloseProfile(src);
    };
    Interleave(state, ours, lcms, "lcms2", 7);
    state.SetLabel("goal: ratio_med <= 2");
}

} // namespace

BENCHMARK(BM_DragStepVsOwnInterpolation)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ApplyVsLcms2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
