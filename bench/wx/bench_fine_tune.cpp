// The profile editor's fine-tuning windows on a real display, each next to
// a reference measured in the same run, in turns (alternating which goes
// first) after one untimed round of each; the median and the fastest of
// each side (ms) and their ratios (ours / reference) are reported.
//
// The editor here is a document on the 33-grid CMYK profile with a
// 1600 x 1200 RGB picture (sRGB) in a before and an after view side by
// side, in a small host frame that stands for the editor frame.
//
// Color Information tick (BM_ColorInfoTick): what the window's 300 ms timer
// does with the pointer resting on the after view: the pointer's position,
// the window under it and its view, the image point, and three pixel reads
// (column 1 as Lab, columns 2 and 3 in the profile's CMYK: the picture
// through the opened and through the edited profile) written into the
// columns. References, in the same run:
// - lcms2_cached: lcms2 transforming that one pixel through the same three
//   chains (sRGB to Lab, sRGB to the opened profile, sRGB to the edited
//   profile as saved), transforms made beforehand as the document keeps
//   them. Goal: ratio_med <= 2 and tick_ms_med <= 1.
// - lcms2_built: the same with the three transforms made for the pixel.
// Beside them the tick's parts: pointer (the pointer's position only),
// general_lookup (position and wxFindWindowAtPoint, which the tick uses
// only when another top-level window lies over the view) and reads (the
// three pixel reads only, ratio_reads_med against lcms2_cached).
//
// Neutrals reload (BM_NeutralsReloadVsLcms2): the Fine Tune window's
// Neutrals page reloading (the ramp's 33 steps read as opened and as
// edited, the grid rebuilt and filled, each step's swatch converted for the
// monitor) next to lcms2 making the Lab-to-device transform of the same
// profile and evaluating the 33 neutral nodes with it. Goal: ratio_med <= 3.
// Each timed reload follows a change of the edits; reload_unchanged_ms is a
// reload with nothing changed since the last.
// Beside it, lcms2_nodes_ms is the evaluation alone with the transform made
// beforehand, reads_ms the document's reads of the ramp (66 points) and
// swatches_ms its 33 conversions for the monitor.
//
// Apply of five colour edits (BM_ApplyFiveColorEditsVsLcms2): the Colors
// page's Apply with five edits (the list given to the engine, the edited
// profile rebuilt and the after image rendered again) next to lcms2
// re-sampling the profile's 33-grid inverse table through a transform and
// transforming the picture through the same chain (picture profile, the
// printer profile both ways, the monitor). Goal: ratio_med <= 2.
//
// Run under a display of at least 1700 x 1100:
//   xvfb-run -a -s '-screen 0 1920x1200x24' bench/bench_fine_tune

#include "bench/BenchTiming.h"
#include "bench/EditorBenchProfile.h"
#include "bench/wx/EditorBenchSetup.h"
#include "bench/wx/WxBenchMain.h"
#include "core/wx/ResourceModule.h"
#include "editor/ColorEditsPage.h"
#include "editor/ColorInfoDlg.h"
#include "editor/EditorWorkerDlgs.h"
#include "editor/GrayRampPage.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "editor/TweakView.h"
#include "engine/CmsInterfaces.h"
#include "engine/CmsText.h"

#include <lcms2.h>

#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace finetunebench {

namespace fs = std::filesystem;
using benchtiming::BenchClock;
using benchtiming::Median;
using benchtiming::Ms;

constexpr int kRounds = 41;
const fs::path& kSrgb = editorbench::BenchSrgb();

// Runs ours and the reference in turns; sets the counters of both sides and
// returns the ratio of the medians.
void Interleave(benchmark::State& state, const std::string& oursName, const std::function<void()>& ours,
                const std::string& refName, const std::function<void()>& reference, int rounds = kRounds)
{
    editorbench::Interleave(state, oursName, ours, refName, reference, rounds);
}

// Times f alone over the rounds; the median (ms).
double TimeAlone(const std::function<void()>& f, int rounds = kRounds)
{
    std::vector<double> t;
    f();
    for (int r = 0; r < rounds; ++r) {
        const auto start = BenchClock::now();
        f();
        t.push_back(Ms(BenchClock::now() - start));
    }
    return Median(t);
}

void Pump()
{
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
}

// What the views and the tool windows ask of the editor frame.
class Host : public wxFrame, public ITweakViewHost, public ITweakDocumentFrame
{
public:
    Host() : wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxDefaultSize, wxBORDER_NONE) {}
    int GetSelectedTool() const override { return kToolNone; }
    int GetCursorMode() const override { return kToolNone; }
    void SetCursorMode(int) override {}
    bool IsPickAllowed(bool) const override { return true; }
    void OnImagePointPicked(CTweakDoc*, int, int, int) override {}
    CTweakDoc* GetActiveDocument() const override { return doc; }
    CTweakDoc* doc = nullptr;
};

// The picture: 1600 x 1200 RGB, smooth ramps.
CTweakImage* MakePicture()
{
    auto* image = new CTweakImage;
    if (!image->Allocate(kTweakRgb8, 1600, 1200))
        return image;
    for (int y = 0; y < 1200; ++y) {
        std::uint8_t* row = image->GetRow(y);
        for (int x = 0; x < 1600; ++x) {
            row[x * 3] = std::uint8_t(x * 255 / 1599);
            row[x * 3 + 1] = std::uint8_t(y * 255 / 1199);
            row[x * 3 + 2] = std::uint8_t((x + y) * 255 / 2798);
        }
    }
    return image;
}

// The editor of the fine-tuning benchmarks: made once and kept to the end
// of the process (past wx's clean-up, so never destroyed).
struct Editor
{
    std::unique_ptr<CTweakEditor> editor;
    std::unique_ptr<CTweakDoc> doc;
    Host* frame = nullptr;
    CTweakView* before = nullptr;
    CTweakView* after = nullptr;
    fs::path profile;       // the 33-grid CMYK profile as opened
    fs::path editedProfile; // the edited profile as saved
    bool ready = false;
};

Editor& GetEditor()
{
    static Editor* e = [] {
        auto* s = new Editor;
        SetResourceModule(&QuarelProfilerResources());
        const fs::path dir = BenchScratchFolder("bench_fine_tune");
        fs::create_directories(dir);
        s->profile = dir / "cmyk33.icc";
        s->editedProfile = dir / "edited.icc";
        if (!benchprofile::WriteCmyk33Profile(s->profile))
            return s;
        s->editor = std::make_unique<CTweakEditor>();
        SetCurrentTweakEditor(s->editor.get());
        s->editor->SetEditMode(0);
        s->doc = std::make_unique<CTweakDoc>();
        if (!editorbench::OpenForEditing(*s->doc, s->profile, MakePicture, kSrgb.string().c_str()))
            return s;
        // One edit, so that the after view differs from the before view.
        s->doc->SetTone(0, 0, 20);
        s->doc->BuildEditedProfile();
        s->doc->UpdatePreview();
        if (!s->doc->SaveProfile(s->editedProfile.string().c_str()))
            return s;
        s->frame = new Host;
        s->frame->doc = s->doc.get();
        s->editor->m_pFrame = s->frame;
        s->frame->SetClientSize(1600, 1000);
        s->before = new CTweakView(s->frame, s->doc.get(), 2);
        s->after = new CTweakViewMod(s->frame, s->doc.get(), 2);
        s->before->SetSize(0, 0, 800, 1000);
        s->after->SetSize(800, 0, 800, 1000);
        s->frame->Show();
        s->doc->ZoomToFit();
        Pump();
        s->ready = true;
        return s;
    }();
    return *e;
}

// ---- Color Information tick ----------------------------------------------------------------

void BM_ColorInfoTick(benchmark::State& state)
{
    Editor& e = GetEditor();
    if (!e.ready) {
        state.SkipWithError("no editor");
        return;
    }
    auto* info = new CColorInfoDlg(e.frame, 1, "Color Information", "", true);
    info->m_nOriginalKind = ColorKind::Lab16;
    info->Reload(true);
    info->SetPosition(wxPoint(1620, 0));
    info->Show();
    Pump();

    // The pointer rests on the after view's picture.
    wxWindow* canvas = e.after->GetCanvas();
    const wxPoint at = canvas->ClientToScreen(wxPoint(canvas->GetClientSize().x / 3, canvas->GetClientSize().y / 2));
    wxUIActionSimulator().MouseMove(at);
    for (int i = 0; i < 200 && wxGetMousePosition() != at; ++i)
        Pump();
    wxPoint pixel = canvas->ScreenToClient(at);
    if (wxGetMousePosition() != at || !e.after->ClientToImage(pixel)) {
        info->Destroy();
        state.SkipWithError("the pointer is not on the picture");
        return;
    }
    info->TrackCursor();
    if (info->FindWindow(IDC_INFO_AFTER_VALUE) == nullptr ||
        info->FindWindow(IDC_INFO_AFTER_VALUE)->GetLabel().empty()) {
        info->Destroy();
        state.SkipWithError("the tick showed nothing");
        return;
    }

    // lcms2 on the same three chains: the picture's sRGB to Lab, to the
    // profile as opened and to the edited profile.
    const std::uint8_t* p = e.doc->GetImage()->GetRow(pixel.y) + pixel.x * 3;
    const std::uint8_t rgb[3] = {p[0], p[1], p[2]};
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSrgb.string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHPROFILE opened = cmsOpenProfileFromFile(e.profile.string().c_str(), "r");
    cmsHPROFILE edited = cmsOpenProfileFromFile(e.editedProfile.string().c_str(), "r");
    auto make = [&](cmsHTRANSFORM out[3]) {
        out[0] = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_16, INTENT_PERCEPTUAL, 0);
        out[1] = cmsCreateTransform(srgb, TYPE_RGB_8, opened, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
        out[2] = cmsCreateTransform(srgb, TYPE_RGB_8, edited, TYPE_CMYK_16, INTENT_PERCEPTUAL, 0);
    };
    cmsHTRANSFORM cached[3];
    make(cached);
    std::uint16_t sink[4] = {};
    auto throughCached = [&] {
        for (cmsHTRANSFORM t : cached)
            cmsDoTransform(t, rgb, sink, 1);
    };
    auto throughBuilt = [&] {
        cmsHTRANSFORM built[3];
        make(built);
        for (cmsHTRANSFORM t : built) {
            cmsDoTransform(t, rgb, sink, 1);
            cmsDeleteTransform(t);
        }
    };
    auto tick = [&] { info->TrackCursor(); };

    Interleave(state, "tick", tick, "lcms2_cached", throughCached);
    std::vector<double> built;
    for (int r = 0; r < 9; ++r) {
        const auto start = BenchClock::now();
        throughBuilt();
        built.push_back(Ms(BenchClock::now() - start));
    }
    state.counters["lcms2_built_ms_med"] = Median(built);
    state.counters["ratio_built_med"] = Median(built) > 0 ? state.counters["tick_ms_med"] / Median(built) : 0;
    state.counters["general_lookup_ms_med"] = TimeAlone([&] {
        const wxPoint pointer = wxGetMousePosition();
        wxWindow* under = wxFindWindowAtPoint(pointer);
        benchmark::DoNotOptimize(under);
    });
    state.counters["pointer_ms_med"] = TimeAlone([&] {
        const wxPoint pointer = wxGetMousePosition();
        benchmark::DoNotOptimize(pointer);
    });
    state.counters["reads_ms_med"] = TimeAlone([&] {
        ColorValue c{};
        for (int id : {11, 4, 5})
            e.doc->GetImageColor(pixel.x, pixel.y, &c, id);
        benchmark::DoNotOptimize(c);
    });
    state.counters["ratio_reads_med"] =
        state.counters["lcms2_cached_ms_med"] > 0 ? state.counters["reads_ms_med"] / state.counters["lcms2_cached_ms_med"] : 0;
    benchmark::DoNotOptimize(sink);
    for (cmsHTRANSFORM t : cached)
        cmsDeleteTransform(t);
    cmsCloseProfile(edited);
    cmsCloseProfile(opened);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    info->Destroy();
    Pump();
    state.SetLabel("goal: ratio_med <= 2 (lcms2 with transforms kept) and tick_ms_med <= 1");
}
BENCHMARK(BM_ColorInfoTick)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Fine Tune pages ------------------------------------------------------------------------

// The five colours the colour edits are made on.
const double kEditLab[5][3] = {{60, 20, -10}, {70, -20, 30}, {45, 35, 20}, {80, 0, 60}, {35, 5, -40}};

// The Fine Tune window's two pages in a notebook of a hidden window, on the
// benchmarks' document.
struct FineTunePages
{
    wxFrame* window = nullptr;
    CGrayRampPage* ramp = nullptr;
    CColorEditsPage* colors = nullptr;
    bool ready = false;
    static inline CTweakDoc* s_doc = nullptr;
    static inline int s_next = 0;

    // The Choose a Color dialog's answer: the next colour of the list.
    static bool Choose(wxWindow*, ChooseColorRequest& r)
    {
        ColorValue lab{};
        lab.kind = 7;
        std::memcpy(lab.channels, kEditLab[s_next++ % 5], sizeof kEditLab[0]);
        r.lab = lab;
        return s_doc && s_doc->ConvertColor(&r.device, &r.lab, 13) && s_doc->ConvertColor(&r.display, &r.device, 15);
    }

    explicit FineTunePages(CTweakDoc* doc)
    {
        window = new wxFrame(nullptr, wxID_ANY, "Fine Tune");
        auto* tabs = new wxNotebook(window, wxID_ANY);
        colors = new CColorEditsPage(nullptr);
        colors->SetDocument(doc);
        ramp = new CGrayRampPage(nullptr);
        ramp->SetDocument(doc);
        if (!colors->Create(tabs) || !ramp->Create(tabs))
            return;
        tabs->AddPage(colors, "Colors");
        tabs->AddPage(ramp, "Neutrals");
        colors->FitLayout();
        s_doc = doc;
        ready = true;
    }
    ~FineTunePages()
    {
        CColorEditsPage::s_chooseHook = nullptr;
        window->Destroy();
        Pump();
    }

    // Five edits on the Colors page, each asking for more cyan.
    bool MakeFiveEdits()
    {
        s_next = 0;
        CColorEditsPage::s_chooseHook = &FineTunePages::Choose;
        for (int i = 0; i < 5; ++i) {
            wxCommandEvent press(wxEVT_BUTTON, IDC_FT_NEW);
            press.SetEventObject(colors);
            colors->ProcessWindowEvent(press);
            SetCyan(40 + 5 * i);
        }
        return colors->GetEdits().size() == 5;
    }

    // The selected edit's cyan, as typed into its edit.
    void SetCyan(int percent)
    {
        if (auto* edit = dynamic_cast<wxTextCtrl*>(colors->FindWindow(IDC_FT_DST1)))
            edit->SetValue(wxString::Format("%d", percent));
    }
};

void BM_NeutralsReloadVsLcms2(benchmark::State& state)
{
    Editor& e = GetEditor();
    if (!e.ready) {
        state.SkipWithError("no editor");
        return;
    }
    FineTunePages pages(e.doc.get());
    if (!pages.ready) {
        state.SkipWithError("no pages");
        return;
    }
    cmsHPROFILE printer = cmsOpenProfileFromFile(e.profile.string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsCIELab nodes[33];
    for (int i = 0; i < 33; ++i)
        nodes[i] = cmsCIELab{100.0 * i / 32, 0, 0};
    cmsUInt16Number inks[33 * 4];
    // A reload follows a change of the edits: the ramp is cleared first (a
    // change the engine sees), so nothing read before is reused.
    auto ours = [&] {
        e.doc->ClearGrayPoints();
        pages.ramp->Reload();
    };
    auto lcms = [&] {
        cmsHTRANSFORM xf = cmsCreateTransform(lab, TYPE_Lab_DBL, printer, TYPE_CMYK_16, 0, cmsFLAGS_NOCACHE);
        cmsDoTransform(xf, nodes, inks, 33);
        cmsDeleteTransform(xf);
    };
    Interleave(state, "reload", ours, "lcms2", lcms);
    cmsHTRANSFORM made = cmsCreateTransform(lab, TYPE_Lab_DBL, printer, TYPE_CMYK_16, 0, cmsFLAGS_NOCACHE);
    state.counters["lcms2_nodes_ms"] = TimeAlone([&] { cmsDoTransform(made, nodes, inks, 33); });
    state.counters["steps"] = pages.ramp->GetStepCount();
    state.counters["reload_unchanged_ms"] = TimeAlone([&] { pages.ramp->Reload(); });
    // The reload's parts in the document: the ramp's reads and the swatches'
    // conversions.
    state.counters["reads_ms"] = TimeAlone([&] {
        int n = 0;
        e.doc->GetGrayPointCount(&n);
        ColorValue a{}, b{};
        e.doc->QueryGrayRamp(&a, &b);
        for (int i = 0; i < n; ++i) {
            e.doc->GetGrayPointOriginal(i, &a);
            e.doc->GetGrayPoint(i, &b);
        }
    });
    state.counters["swatches_ms"] = TimeAlone([&] {
        ColorValue a{}, b{};
        e.doc->GetGrayPoint(3, &a);
        for (int i = 0; i < 33; ++i)
            e.doc->ConvertColor(&b, &a, 15);
    });
    benchmark::DoNotOptimize(inks);
    cmsDeleteTransform(made);
    cmsCloseProfile(lab);
    cmsCloseProfile(printer);
    state.SetLabel("goal: ratio_med <= 3");
}
BENCHMARK(BM_NeutralsReloadVsLcms2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ApplyFiveColorEditsVsLcms2(benchmark::State& state)
{
    Editor& e = GetEditor();
    if (!e.ready) {
        state.SkipWithError("no editor");
        return;
    }
    FineTunePages pages(e.doc.get());
    if (!pages.ready || !pages.MakeFiveEdits()) {
        state.SkipWithError("no pages");
        return;
    }
    CTweakImage* picture = e.doc->GetImage();
    const int width = picture->width, height = picture->height;
    std::vector<std::uint8_t> out(std::size_t(picture->bitmapStride) * std::size_t(height), 0);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    int k = 0;
    auto ours = [&] {
        // One target changes between Applies, so each sends the list.
        pages.SetCyan(60 + (k++ & 1));
        pages.colors->Apply(true);
    };
    auto lcms = [&] {
        cmsHPROFILE printer = cmsOpenProfileFromFile(e.profile.string().c_str(), "r");
        cmsHTRANSFORM toInk = cmsCreateTransform(lab, TYPE_Lab_16, printer, TYPE_CMYK_16, 0, cmsFLAGS_NOCACHE);
        cmsPipeline* table = benchprofile::TableThrough(3, 4, 33, toInk);
        cmsPipelineFree(table);
        cmsDeleteTransform(toInk);
        cmsHPROFILE chain[4] = {cmsOpenProfileFromFile(kSrgb.string().c_str(), "r"), printer, printer,
                                cmsOpenProfileFromFile(kSrgb.string().c_str(), "r")};
        cmsBool bpc[4] = {};
        cmsUInt32Number intents[4] = {0, 0, 1, 0};
        cmsFloat64Number adaptation[4] = {1, 1, 1, 1};
        cmsHTRANSFORM xf = cmsCreateExtendedTransform(nullptr, 4, chain, bpc, intents, adaptation, nullptr, 0,
                                                      TYPE_RGB_8, TYPE_BGR_8, cmsFLAGS_NOCACHE);
        if (xf) {
            cmsDoTransformLineStride(xf, picture->pixels.get(), out.data(), cmsUInt32Number(width),
                                     cmsUInt32Number(height), cmsUInt32Number(width * 3), picture->bitmapStride, 0, 0);
            cmsDeleteTransform(xf);
        }
        cmsCloseProfile(chain[0]);
        cmsCloseProfile(chain[3]);
        cmsCloseProfile(printer);
    };
    Interleave(state, "apply", ours, "lcms2", lcms, 9);
    int count = 0;
    e.doc->GetColorEditCount(&count);
    state.counters["edits"] = count;
    cmsCloseProfile(lab);
    state.SetLabel("goal: ratio_med <= 2");
}
BENCHMARK(BM_ApplyFiveColorEditsVsLcms2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace finetunebench

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
