// Building the gamut drawable of a CMYK printer profile at high quality (12
// faces of 17 x 17 points converted to Lab, coloured for the display and
// compiled into display lists), the face sampling alone, and lcms2
// converting the same device values through the same two profiles one
// colour per call and all in one call.
// Run from the build folder under a display with GLX:
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench/bench_wx_gamut_drawable
#include "bench/wx/WxBenchMain.h"
#include "viewer/app/GLObj.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/GamutDrawing.h"
#include "viewer/model/ViewerEngine.h"

#include <lcms2.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Times the building of a printer profile's gamut drawable against the conversions inside it. The
// two drawable benchmarks share one DrawableFixture, which Fixture starts on first use and which
// holds the engine, the loaded profile and a window with a current OpenGL context. The sampling
// benchmark needs no window: it puts its own engine in force and restores the earlier one at the
// end. The two lcms2 benchmarks take their input from FaceDeviceValues and their transform from
// LcmsPrinterToLab, so they differ only in how many colours each call gets.
const std::string kPrinter = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const std::string kLab = "/usr/share/color/icc/ghostscript/lab.icc";
const std::string kDisplay = "/usr/share/color/icc/sRGB.icc";
// Points along each side of a face: 17 x 17 = 289 per face, 3468 for 12 faces. It must match the
// grid of the quality the drawable benchmarks set, or the figures cover different numbers of
// points.
constexpr int kGrid = 17;

void Pump()
{
    // Handles queued events first, then those of the window system. The true makes a nested Yield
    // return quietly instead of raising an assertion.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// Start must have returned true before Item is used. A Start that fails half-way leaves later
// members null, which the destructor allows for.
class DrawableFixture
{
public:
    bool Start()
    {
        if (FAILED(m_engine.Start()))
            return false;
        // The engine is put in force and given its profiles before the item is created and loaded;
        // the destructor goes the other way and drops the item before the engine.
        SetViewerEngine(&m_engine);
        m_engine.SetDefaultProfiles(kDisplay, kPrinter, kLab);
        m_engine.SetDisplayProfile(kDisplay);
        m_item = std::make_unique<CDisplayProfile>(kPrinter);
        if (FAILED(m_item->Load()))
            return false;
        m_item->SetWireFrame(0);
        m_item->SetColorMode(100.0f);
        m_frame = new wxFrame(nullptr, wxID_ANY, "Gamut drawable", wxDefaultPosition, wxSize(400, 400));
        wxGLAttributes attributes;
        attributes.PlatformDefaults().RGBA().DoubleBuffer().Depth(24).EndList();
        if (!wxGLCanvas::IsDisplaySupported(attributes))
            return false;
        // The canvas is a child of the frame, and wx deletes it with the frame, which is why both
        // are held as plain pointers.
        m_canvas = new wxGLCanvas(m_frame, attributes);
        m_frame->Show();
        // A context can be made current only on a window that is really on screen, so the events
        // that show it are handled first.
        for (int i = 0; i < 10; ++i)
            Pump();
        m_context = std::make_unique<wxGLContext>(m_canvas);
        // The context stays current from here on; the drawable benchmarks build their display
        // lists in it without selecting it again.
        return m_context->IsOK() && m_canvas->SetCurrent(*m_context);
    }
    ~DrawableFixture()
    {
        m_context.reset();
        // Destroy only queues a top-level window for deletion; the event rounds that follow give
        // wx the chance to carry it out.
        if (m_frame)
            m_frame->Destroy();
        for (int i = 0; i < 5; ++i)
            Pump();
        m_item.reset();
        SetViewerEngine(nullptr);
        m_engine.Stop();
    }
    CDisplayProfile* Item() const { return m_item.get(); }

private:
    CViewerEngine m_engine;
    std::unique_ptr<CDisplayProfile> m_item;
    wxFrame* m_frame = nullptr;
    wxGLCanvas* m_canvas = nullptr;
    std::unique_ptr<wxGLContext> m_context;
};

DrawableFixture* Fixture()
{
    // The outcome is kept for the whole run: after a failed start later callers get null without
    // another try, and a started fixture is never deleted.
    static DrawableFixture* fixture = [] {
        auto* f = new DrawableFixture;
        if (!f->Start()) {
            delete f;
            // The cast gives both returns of the lambda the same type, which its deduced return
            // type requires.
            return static_cast<DrawableFixture*>(nullptr);
        }
        return f;
    }();
    return fixture;
}

// The device values the drawable samples, in its order.
std::vector<std::uint16_t> FaceDeviceValues()
{
    std::vector<gamutdraw::FaceGrid> faces;
    // Only the device values are wanted, so the callback skips the conversion and reports a zero
    // Lab for each point.
    gamutdraw::SampleCubeFaces(4, kGrid, [](const double*, double* lab) {
        lab[0] = lab[1] = lab[2] = 0.0;
        return 1;
    }, faces);
    std::vector<std::uint16_t> words;
    for (const auto& g : faces)
        for (double v : g.device)
            words.push_back(std::uint16_t(v * 65535.0));
    return words;
}

cmsHTRANSFORM LcmsPrinterToLab()
{
    cmsHPROFILE chain[2] = {cmsOpenProfileFromFile(kPrinter.c_str(), "r"), cmsOpenProfileFromFile(kLab.c_str(), "r")};
    cmsHTRANSFORM xf = cmsCreateTransform(chain[0], TYPE_CMYK_16, chain[1], TYPE_Lab_DBL,
                                          INTENT_ABSOLUTE_COLORIMETRIC, 0);
    // A finished transform no longer needs its profiles, so they are closed here; the caller
    // deletes the transform.
    cmsCloseProfile(chain[0]);
    cmsCloseProfile(chain[1]);
    return xf;
}

void BM_DrawableBuildCmykHigh(benchmark::State& state)
{
    // DISPLAY is tested first so that no window is attempted without a display.
    DrawableFixture* f = std::getenv("DISPLAY") ? Fixture() : nullptr;
    if (!f) {
        state.SkipWithError("no display with OpenGL");
        return;
    }
    for (auto _ : state) {
        // A new drawable per round keeps nothing from the round before, so its set-up and the
        // deletion of its lists are timed too.
        CGL3DGamutObj drawable;
        drawable.SetQuality(2);
        drawable.AttachItem(f->Item());
        drawable.Rebuild();
        if (!drawable.GetSolidList())
            state.SkipWithError("no solid was built");
        drawable.DeleteLists();
    }
}
BENCHMARK(BM_DrawableBuildCmykHigh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same drawable's lists again with its transforms kept (a setting
// changed).
void BM_DrawableRebuildCmykHigh(benchmark::State& state)
{
    DrawableFixture* f = std::getenv("DISPLAY") ? Fixture() : nullptr;
    if (!f) {
        state.SkipWithError("no display with OpenGL");
        return;
    }
    CGL3DGamutObj drawable;
    drawable.SetQuality(2);
    drawable.AttachItem(f->Item());
    // Whatever only the first Rebuild has to prepare is counted once and spread over all rounds.
    for (auto _ : state)
        drawable.Rebuild();
    drawable.DeleteLists();
}
BENCHMARK(BM_DrawableRebuildCmykHigh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FaceSamplingCmykHigh(benchmark::State& state)
{
    CViewerEngine engine;
    if (FAILED(engine.Start())) {
        state.SkipWithError("no engine");
        return;
    }
    // A fixture from an earlier benchmark may still have its engine in force, so that one is
    // remembered and put back at the end.
    CViewerEngine* before = GetViewerEngine();
    SetViewerEngine(&engine);
    engine.SetDefaultProfiles(kDisplay, kPrinter, kLab);
    engine.SetDisplayProfile(kDisplay);
    CDisplayProfile item(kPrinter);
    item.Load();
    CGLTransform transform(&item);
    // Done before the loop, so the rounds time the sampling and its conversions, not this
    // preparation.
    transform.Prepare();
    std::vector<gamutdraw::FaceGrid> faces;
    for (auto _ : state)
        gamutdraw::SampleCubeFaces(
            4, kGrid, [&](const double* d, double* lab) { return transform.DeviceToLab(d, lab); }, faces);
    state.counters["points"] = double(faces.size() * kGrid * kGrid);
    SetViewerEngine(before);
}
BENCHMARK(BM_FaceSamplingCmykHigh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LcmsOneByOne(benchmark::State& state)
{
    const std::vector<std::uint16_t> words = FaceDeviceValues();
    cmsHTRANSFORM xf = LcmsPrinterToLab();
    // Four words make one CMYK colour: 13872 words are 3468 colours.
    const std::size_t n = words.size() / 4;
    for (auto _ : state)
        for (std::size_t i = 0; i < n; ++i) {
            cmsCIELab lab;
            cmsDoTransform(xf, &words[4 * i], &lab, 1);
            benchmark::DoNotOptimize(lab);
        }
    state.counters["points"] = double(n);
    cmsDeleteTransform(xf);
}
BENCHMARK(BM_LcmsOneByOne)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LcmsOneCall(benchmark::State& state)
{
    const std::vector<std::uint16_t> words = FaceDeviceValues();
    cmsHTRANSFORM xf = LcmsPrinterToLab();
    const std::size_t n = words.size() / 4;
    std::vector<cmsCIELab> lab(n);
    for (auto _ : state) {
        // The last argument counts colours, not words, and lab must have room for that many.
        cmsDoTransform(xf, words.data(), lab.data(), cmsUInt32Number(n));
        benchmark::DoNotOptimize(lab.data());
    }
    state.counters["points"] = double(n);
    cmsDeleteTransform(xf);
}
BENCHMARK(BM_LcmsOneCall)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
