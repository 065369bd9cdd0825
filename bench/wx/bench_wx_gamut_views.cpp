// The gamut views' costs: a lightness change of the section view (the
// plane's picture translated to display colours and five outlines cut
// again) next to lcms2 translating the 65,536 pixels of that picture
// alone, and painting ten solids in an 800 x 600 solid view (frames per
// second on Mesa).
// Run from the build folder under a display with GLX:
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench/bench_wx_gamut_views
#include "bench/wx/WxBenchMain.h"
#include "core/wx/ResourceModule.h"
#include "viewer/app/GL2DGamutCtrl.h"
#include "viewer/app/GL3DGamutCtrl.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/SectionDrawing.h"
#include "viewer/model/ViewerEngine.h"

#include <lcms2.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>
#include <memory>
#include <vector>

// Times two gamut views and, for comparison, a bare lcms2 transform. The two view benchmarks share
// one lazily built fixture, which owns the engine, a frame with both views, and the profile items
// the views draw. The lcms2 benchmark uses no fixture and opens its profiles itself. Since the
// fixture outlives a single benchmark, the lightness one of them sets stays set for whatever runs
// next.
const ResourceModule& QuarelSolidscopeResources();

namespace {

const std::string kPrinter = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const std::string kLab = "/usr/share/color/icc/ghostscript/lab.icc";
const std::string kDisplay = "/usr/share/color/icc/sRGB.icc";

void Pump()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// Paints on request.
class SolidView : public CGL3DGamutCtrl
{
public:
    using CGL3DGamutCtrl::CGL3DGamutCtrl;
    // Runs the paint handler directly, so a timed pass does not wait for the event loop to deliver
    // a paint event.
    void Paint() { OnPaint(); }
};

class ViewsFixture
{
public:
    bool Start()
    {
        SetResourceModule(&QuarelSolidscopeResources(), "en");
        if (FAILED(m_engine.Start()))
            return false;
        // The engine is published by bare pointer after it has started; the destructor clears the
        // pointer before stopping the engine.
        SetViewerEngine(&m_engine);
        m_engine.SetDefaultProfiles(kDisplay, kPrinter, kLab);
        m_engine.SetDisplayProfile(kDisplay);
        m_frame = new wxFrame(nullptr, wxID_ANY, "Gamut views", wxPoint(0, 0), wxSize(1100, 660));
        auto* page = new wxPanel(m_frame, wxID_ANY, wxPoint(0, 0), wxSize(1100, 660));
        m_solid = new SolidView(wxRect(0, 0, 800, 600), page, nullptr, 104);
        // 256 x 256 gives the 65,536 pixels that the lcms2 benchmark also translates; x = 810
        // leaves a 10 pixel gap beside the solid view.
        m_section = new CGL2DGamutCtrl(wxRect(810, 0, 256, 256), page, nullptr, 103);
        m_frame->Show();
        // The windows have to be realised on the display before the check below can find their GL
        // windows.
        for (int i = 0; i < 20; ++i)
            Pump();
        if (!m_solid->HasGLWindow() || !m_section->HasGLWindow())
            return false;
        for (int k = 0; k < 10; ++k) {
            auto item = std::make_unique<CDisplayProfile>(k % 2 ? kPrinter : kDisplay);
            if (FAILED(item->Load()))
                return false;
            item->SetVisible(1);
            item->SetWireFrame(0);
            item->SetColorMode(100.0f);
            // k = 0, 3, 6 and 9 get 40, the other six 0, so the paint covers both settings.
            item->SetTransparency(k % 3 == 0 ? 40 : 0);
            auto* solid = new CGL3DGamutObj;
            solid->SetQuality(2);
            m_solid->AddDrawable(item->GetSerial(), solid);
            // The serial ties the drawable to its item. The view gets a bare pointer, which stays
            // good when the unique_ptr moves into m_items, as the item itself does not move.
            m_solid->AttachItem(item->GetSerial(), item.get());
            // The section view gets k = 0 to 4: three display and two printer outlines.
            if (k < 5) {
                m_section->AddDrawable(item->GetSerial(), new CGL2DGamutObj);
                m_section->AttachItem(item->GetSerial(), item.get());
            }
            m_items.push_back(std::move(item));
        }
        m_section->SetLightness(50.0, 0);
        m_section->RebuildAll();
        return true;
    }
    // Destroy() only schedules the frame's deletion, so events are pumped to let the views go
    // before the items they point to are freed. The engine stops last. This also runs after a
    // failed Start, when the frame may still be null.
    ~ViewsFixture()
    {
        if (m_frame)
            m_frame->Destroy();
        for (int i = 0; i < 5; ++i)
            Pump();
        m_items.clear();
        SetViewerEngine(nullptr);
        m_engine.Stop();
    }
    SolidView* Solid() const { return m_solid; }
    CGL2DGamutCtrl* Section() const { return m_section; }

private:
    CViewerEngine m_engine;
    wxFrame* m_frame = nullptr;
    SolidView* m_solid = nullptr;
    CGL2DGamutCtrl* m_section = nullptr;
    std::vector<std::unique_ptr<CDisplayProfile>> m_items;
};

ViewsFixture* Fixture()
{
    // Built on the first call only. A failed start is remembered as null, so later benchmarks skip
    // instead of trying again; a started fixture is kept until the process ends.
    static ViewsFixture* fixture = [] {
        auto* f = new ViewsFixture;
        if (!f->Start()) {
            delete f;
            return static_cast<ViewsFixture*>(nullptr);
        }
        return f;
    }();
    return fixture;
}

// What the page does when the lightness moves: the view's new lightness
// (the plane's picture translated again), then every outline cut again.
void BM_SectionLightnessChange(benchmark::State& state)
{
    ViewsFixture* f = std::getenv("DISPLAY") ? Fixture() : nullptr;
    if (!f) {
        state.SkipWithError("no display with OpenGL");
        return;
    }
    double L = 20.0;
    for (auto _ : state) {
        f->Section()->SetLightness(L, 0);
        f->Section()->RebuildAll();
        // Steps 20, 21.5 and so on to 80, then back to 20: 41 planes, never the same lightness
        // twice running.
        L = L >= 80.0 ? 20.0 : L + 1.5;
    }
    state.counters["outlines"] = 5;
}
BENCHMARK(BM_SectionLightnessChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LcmsPlanePicture(benchmark::State& state)
{
    cmsHPROFILE lab = cmsOpenProfileFromFile(kLab.c_str(), "r");
    cmsHPROFILE rgb = cmsOpenProfileFromFile(kDisplay.c_str(), "r");
    cmsHTRANSFORM xf = cmsCreateTransform(lab, TYPE_Lab_8, rgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    // The transform keeps what it needs from the profiles, so both can be closed before it is
    // used.
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
    std::vector<std::uint8_t> in, out(std::size_t(256) * 256 * 3);
    double L = 20.0;
    for (auto _ : state) {
        // Fills the Lab plane inside the timed loop; it must yield 65,536 pixels of three bytes,
        // because the transform reads that many.
        sectiondraw::PlanePicture(L, in);
        cmsDoTransform(xf, in.data(), out.data(), 256 * 256);
        benchmark::DoNotOptimize(out.data());
        L = L >= 80.0 ? 20.0 : L + 1.5;
    }
    state.counters["pixels"] = 65536;
    cmsDeleteTransform(xf);
}
BENCHMARK(BM_LcmsPlanePicture)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PaintTenSolids800x600(benchmark::State& state)
{
    ViewsFixture* f = std::getenv("DISPLAY") ? Fixture() : nullptr;
    if (!f) {
        state.SkipWithError("no display with OpenGL");
        return;
    }
    f->Solid()->SetLightness(50.0, 0);
    for (auto _ : state)
        f->Solid()->Paint();
    // Frames per wall-clock second: the time the server takes counts.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// UseRealTime also makes wall-clock time the divisor of the fps rate; otherwise it would be this
// process's CPU time.
BENCHMARK(BM_PaintTenSolids800x600)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
