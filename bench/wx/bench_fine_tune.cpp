// The Fine Tune window's work on the 33-grid CMYK profile, each next to
// lcms2 measured in the same run, in turns (alternating which goes first)
// after one untimed round of each; the median and the fastest of each side
// (ms) and their ratios (ours / reference) are reported.
//
// BM_NeutralsReloadVsLcms2: the Neutrals page's reload (the ramp's 33
// steps read as opened and as edited, the grid rebuilt and filled, each
// step's swatch converted for the monitor) next to lcms2 making the
// Lab-to-device transform of the same profile and evaluating the 33
// neutral nodes with it. Goal: ratio_med <= 3. Beside it, lcms2_nodes_ms
// is the evaluation alone with the transform made beforehand.
//
// BM_ApplyFiveColorEditsVsLcms2: the Colors page's Apply with five colour
// edits (the list given to the engine, the edited profile rebuilt and the
// after image of a 1600 x 1200 RGB picture rendered again) next to lcms2
// re-sampling the profile's 33-grid inverse table through a transform and
// transforming the picture through the same chain (picture profile, the
// printer profile both ways, the monitor). Goal: ratio_med <= 2.
//
// Run under a display: xvfb-run -a bench/bench_fine_tune

#include "bench/BenchTiming.h"
#include "bench/EditorBenchProfile.h"
#include "bench/wx/WxBenchMain.h"
#include "core/wx/ResourceModule.h"
#include "editor/ColorEditsPage.h"
#include "editor/GrayRampPage.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"

#include <lcms2.h>

#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstdint>
#include <cstring>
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
using benchtiming::Min;
using benchtiming::Ms;

constexpr int kRounds = 9;
constexpr int kPictureWidth = 1600, kPictureHeight = 1200;
const fs::path kSrgb = "/usr/share/color/icc/sRGB.icc";

// Runs ours and the reference in turns; returns our times (ms) and sets the
// counters of both sides.
std::vector<double> Interleave(benchmark::State& state, const std::string& oursName,
                               const std::function<void()>& ours, const std::string& refName,
                               const std::function<void()>& reference, std::vector<double>* refTimes = nullptr)
{
    std::vector<double> a, b;
    auto time = [](const std::function<void()>& f, std::vector<double>& into) {
        const auto start = BenchClock::now();
        f();
        into.push_back(Ms(BenchClock::now() - start));
    };
    for (auto _ : state) {
        ours();
        reference();
        a.clear();
        b.clear();
        for (int r = 0; r < kRounds; ++r) {
            if (r % 2 == 0) {
                time(ours, a);
                time(reference, b);
            } else {
                time(reference, b);
                time(ours, a);
            }
        }
    }
    state.counters[oursName + "_ms_med"] = Median(a);
    state.counters[oursName + "_ms_min"] = Min(a);
    state.counters[refName + "_ms_med"] = Median(b);
    state.counters[refName + "_ms_min"] = Min(b);
    state.counters["ratio_med"] = Median(b) > 0 ? Median(a) / Median(b) : 0;
    state.counters["ratio_min"] = Min(b) > 0 ? Min(a) / Min(b) : 0;
    if (refTimes)
        *refTimes = b;
    return a;
}

fs::path Cmyk33Profile()
{
    const fs::path dir = BenchScratchFolder("bench_fine_tune");
    fs::create_directories(dir);
    const fs::path p = dir / "cmyk33.icc";
    if (!fs::exists(p))
        benchprofile::WriteCmyk33Profile(p);
    return p;
}

// Smooth gradients with a little texture, as photographs have.
CTweakImage* MakePicture()
{
    auto* image = new CTweakImage;
    if (!image->Allocate(kTweakRgb8, kPictureWidth, kPictureHeight)) {
        delete image;
        return nullptr;
    }
    for (int y = 0; y < kPictureHeight; ++y) {
        std::uint8_t* row = image->GetRow(y);
        for (int x = 0; x < kPictureWidth; ++x)
            for (int k = 0; k < 3; ++k)
                row[x * 3 + k] = std::uint8_t((x * (k + 1) / 7 + y * (3 - k) / 5 + ((x * 31 + y * 17 + k) % 5)) & 0xFF);
    }
    return image;
}

// The five colours the edits are made on, and their ink changes.
const double kEditLab[5][3] = {{60, 20, -10}, {70, -20, 30}, {45, 35, 20}, {80, 0, 60}, {35, 5, -40}};

// An editor document on the profile and the picture, as the controller
// prepares it, and the two pages in a notebook of a hidden window.
struct FineTune
{
    std::unique_ptr<CTweakEditor> editor = std::make_unique<CTweakEditor>();
    std::unique_ptr<CTweakDoc> doc = std::make_unique<CTweakDoc>();
    wxFrame* frame = nullptr;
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

    FineTune()
    {
        SetResourceModule(&QuarelProfilerResources());
        SetCurrentTweakEditor(editor.get());
        editor->SetEditMode(0);
        doc->SetMonitorProfile(kSrgb.string().c_str());
        doc->SetLabProfile("");
        if (FAILED(doc->OpenProfileToEdit(Cmyk33Profile().string().c_str())))
            return;
        doc->SetImage(MakePicture());
        doc->SetImageProfile(kSrgb.string().c_str());
        doc->BuildEditedProfile();
        doc->UpdatePreview();
        frame = new wxFrame(nullptr, wxID_ANY, "Fine Tune");
        auto* tabs = new wxNotebook(frame, wxID_ANY);
        colors = new CColorEditsPage(nullptr);
        colors->SetDocument(doc.get());
        ramp = new CGrayRampPage(nullptr);
        ramp->SetDocument(doc.get());
        if (!colors->Create(tabs) || !ramp->Create(tabs))
            return;
        tabs->AddPage(colors, "Colors");
        tabs->AddPage(ramp, "Neutrals");
        colors->FitLayout();
        ready = true;
    }
    ~FineTune()
    {
        CColorEditsPage::s_chooseHook = nullptr;
        if (frame)
            frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        doc.reset();
        SetCurrentTweakEditor(nullptr);
    }

    // Five edits on the Colors page, each asking for more cyan.
    bool MakeFiveEdits()
    {
        s_doc = doc.get();
        s_next = 0;
        CColorEditsPage::s_chooseHook = &FineTune::Choose;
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
    FineTune f;
    if (!f.ready) {
        state.SkipWithError("document not ready");
        return;
    }
    cmsHPROFILE printer = cmsOpenProfileFromFile(Cmyk33Profile().string().c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsCIELab nodes[33];
    for (int i = 0; i < 33; ++i)
        nodes[i] = cmsCIELab{100.0 * i / 32, 0, 0};
    cmsUInt16Number inks[33 * 4];
    auto ours = [&] { f.ramp->Reload(); };
    auto lcms = [&] {
        cmsHTRANSFORM xf = cmsCreateTransform(lab, TYPE_Lab_DBL, printer, TYPE_CMYK_16, 0, cmsFLAGS_NOCACHE);
        cmsDoTransform(xf, nodes, inks, 33);
        cmsDeleteTransform(xf);
    };
    Interleave(state, "reload", ours, "lcms2", lcms);
    // The evaluation alone.
    cmsHTRANSFORM made = cmsCreateTransform(lab, TYPE_Lab_DBL, printer, TYPE_CMYK_16, 0, cmsFLAGS_NOCACHE);
    std::vector<double> alone;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = BenchClock::now();
        cmsDoTransform(made, nodes, inks, 33);
        alone.push_back(Ms(BenchClock::now() - start));
    }
    state.counters["lcms2_nodes_ms"] = Median(alone);
    state.counters["steps"] = f.ramp->GetStepCount();
    state.SetLabel("goal: ratio_med <= 3");
    cmsDeleteTransform(made);
    cmsCloseProfile(lab);
    cmsCloseProfile(printer);
}

void BM_ApplyFiveColorEditsVsLcms2(benchmark::State& state)
{
    FineTune f;
    if (!f.ready || !f.MakeFiveEdits()) {
        state.SkipWithError("document not ready");
        return;
    }
    CTweakImage* picture = f.doc->GetImage();
    std::vector<std::uint8_t> out(std::size_t(picture->bitmapStride) * kPictureHeight, 0);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    int k = 0;
    auto ours = [&] {
        // One target changes between Applies, so each sends the list.
        f.SetCyan(60 + (k++ & 1));
        f.colors->Apply(true);
    };
    auto lcms = [&] {
        cmsHPROFILE printer = cmsOpenProfileFromFile(Cmyk33Profile().string().c_str(), "r");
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
            cmsDoTransformLineStride(xf, picture->pixels.get(), out.data(), kPictureWidth, kPictureHeight,
                                     cmsUInt32Number(kPictureWidth * 3), picture->bitmapStride, 0, 0);
            cmsDeleteTransform(xf);
        }
        cmsCloseProfile(chain[0]);
        cmsCloseProfile(chain[3]);
        cmsCloseProfile(printer);
    };
    Interleave(state, "apply", ours, "lcms2", lcms);
    int count = 0;
    f.doc->GetColorEditCount(&count);
    state.counters["edits"] = count;
    state.SetLabel("goal: ratio_med <= 2");
    cmsCloseProfile(lab);
}

} // namespace

BENCHMARK(BM_NeutralsReloadVsLcms2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFiveColorEditsVsLcms2)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
