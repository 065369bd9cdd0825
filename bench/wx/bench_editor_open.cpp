// Opening the profile editor from the editing workflow's information page,
// next to lcms2 doing the bare work of it, measured in the same run in
// turns (alternating which goes first) after one untimed round of each; the
// median and the fastest of each side (ms) and their ratios (ours /
// reference) are reported.
//
// BM_OpenEditorVsLcms2: the program's main window on the information page
// of inverse-table editing; Next is pressed and the time runs until the
// editor's frame is on the screen and both its image views have painted
// with the picture in them. The profile is a CMYK printer profile with
// 33-grid inverse tables, the picture the workflow's default one in the
// preference folder. Between rounds the editor is closed (the frame's close
// brings the wizard back, leaving the workflow deletes the editor). The
// reference: lcms2 opens the same profile, builds the two preview chains
// (picture sRGB -> printer profile and back -> monitor sRGB, once for the
// before and once for the after view) and transforms the picture through
// each into 8-bit BGR; the picture's pixels are read beforehand. Goal:
// ratio_med <= 3 and open_ms_med <= 1500.
//
// Run under a display: xvfb-run -a -s '-screen 0 1280x1024x24' bench/bench_editor_open

#include "bench/BenchTiming.h"
#include "bench/EditorBenchProfile.h"
#include "bench/wx/WxBenchMain.h"

#include "app/MainFrame.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"
#include "core/wx/Messages.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "editor/ProofTweakDoc.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakFrame.h"
#include "editor/TweakView.h"
#include "editor/TweakWizardPages.h"
#include "wizard/Shell.h"

#include <lcms2.h>
#include <tiffio.h>

#include <wx/evtloop.h>
#include <wx/eventfilter.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

const ResourceModule& QuarelProfilerResources();

namespace {

namespace fs = std::filesystem;
using benchtiming::BenchClock;
using benchtiming::Median;
using benchtiming::Min;
using benchtiming::Ms;

constexpr int kRounds = 7;
const fs::path kSrgb = "/usr/share/color/icc/sRGB.icc";

std::string g_lcmsError;

void Pump()
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    std::unique_ptr<wxEventLoop> temp;
    if (!loop) {
        temp = std::make_unique<wxEventLoop>();
        wxEventLoopBase::SetActive(temp.get());
        loop = temp.get();
    }
    while (loop->Pending())
        loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    loop->ProcessIdle();
    if (temp)
        wxEventLoopBase::SetActive(nullptr);
}

// Pumps events until done() or the time-out; false on the time-out.
bool PumpUntil(const std::function<bool()>& done, double timeoutMs = 20000)
{
    const auto start = BenchClock::now();
    while (!done()) {
        if (Ms(BenchClock::now() - start) > timeoutMs)
            return false;
        Pump();
        wxMilliSleep(1);
    }
    return true;
}

// Remembers every window a paint event went to.
class PaintWatch : public wxEventFilter
{
public:
    PaintWatch() { wxEvtHandler::AddFilter(this); }
    ~PaintWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_PAINT)
            painted.insert(event.GetEventObject());
        return Event_Skip;
    }
    std::set<wxObject*> painted;
};

// The 33-grid CMYK printer profile the editor opens.
fs::path CmykProfile(const fs::path& dir)
{
    const fs::path p = dir / "cmyk33.icc";
    benchprofile::WriteCmyk33Profile(p);
    return p;
}

std::vector<std::uint8_t> ReadRgbPixels(const fs::path& path, std::uint32_t& width, std::uint32_t& height)
{
    std::vector<std::uint8_t> pixels;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return pixels;
    std::uint16_t samples = 0, bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (samples == 3 && bits == 8 && width > 0 && height > 0 && width <= 20000 && height <= 20000) {
        pixels.resize(std::size_t(width) * height * 3);
        for (std::uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(tif, pixels.data() + std::size_t(y) * width * 3, y) < 0) {
                pixels.clear();
                break;
            }
    }
    TIFFClose(tif);
    return pixels;
}

// The main window of the program on the editing workflow's information
// page, with its own settings and preference folder.
struct Program
{
    fs::path root, pref, profile, picture;
    CProofDoc* doc = nullptr;
    CMainFrame* frame = nullptr;
    CProofView* view = nullptr;
    CProofTweakDoc* tweak = nullptr;
    std::vector<wxString> boxes;
    std::string stage;

    bool Start()
    {
        root = BenchScratchFolder("bench_editor_open");
        pref = root / "data/Norvel/QuarelProfiler/Preferences";
        fs::create_directories(pref);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        SetResourceModule(&QuarelProfilerResources());
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text);
            return int(IDOK);
        });
        if (!OpenAppProfile("QuarelProfiler"))
            return false;
        WriteProfileString("Preferences", "PreferencePath", wxString::FromUTF8(pref.string()));
        profile = CmykProfile(root);
        if (!ProvideDefaultTweakImage(pref))
            return false;
        picture = pref / kDefaultTweakImageName;

        doc = new CProofDoc;
        frame = new CMainFrame;
        if (!frame->CreateView(doc))
            return false;
        view = frame->GetView();
        doc->OnNewDocument();
        view->OnInitialUpdate();
        frame->Show();
        tweak = doc->m_pTweakDoc;
        tweak->m_strProfilePath = wxString::FromUTF8(profile.string());
        tweak->m_nEditType = kTweakEditInverse;
        tweak->m_bNoSelectiveEdit = 0;
        tweak->m_bLinkProfile = 0;
        view->GoToPage(kWizardEditor, 1);
        return PumpUntil([&] { return frame->IsShownOnScreen() && dynamic_cast<CTweakInfoPage*>(view->GetCurrentPage()); });
    }
    void Finish()
    {
        if (tweak)
            tweak->PromptSaveAndCloseEditor(2348);
        if (view)
            view->ShowPage(nullptr);
        if (frame)
            frame->Destroy();
        Pump();
        delete doc;
        SetMessageBoxHook(nullptr);
        CloseAppProfile();
    }
    CTweakFrame* EditorFrame()
    {
        CTweakEditor* e = tweak->AcquireEditor(false);
        CTweakFrame* f = e ? e->GetTweakFrame() : nullptr;
        if (e)
            tweak->ReleaseEditor();
        return f;
    }
    // Next on the information page until both views have painted the
    // picture; false when that did not happen.
    bool OpenEditor()
    {
        PaintWatch watch;
        view->OnNext();
        const bool done = PumpUntil([&] {
            CTweakFrame* f = EditorFrame();
            stage = "no editor frame";
            if (!f || !f->IsShownOnScreen())
                return false;
            stage = "no picture";
            if (!f->GetActiveDocument() || !f->GetActiveDocument()->GetImage())
                return false;
            stage = "views not painted";
            return f->GetBeforeView() && f->GetAfterView() && watch.painted.count(f->GetBeforeView()->GetCanvas()) &&
                   watch.painted.count(f->GetAfterView()->GetCanvas());
        });
        if (done)
            stage.clear();
        return done;
    }
    // The frame closed (the wizard comes back), then the workflow left.
    void CloseEditor()
    {
        if (CTweakFrame* f = EditorFrame())
            f->Close();
        Pump();
        tweak->PromptSaveAndCloseEditor(2348);
        PumpUntil([&] { return tweak->GetEditorRefCount() == 0 && frame->IsShownOnScreen(); }, 5000);
    }
};

void BM_OpenEditorVsLcms2(benchmark::State& state)
{
    cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char* text) { g_lcmsError = text ? text : ""; });
    Program program;
    if (!program.Start()) {
        program.Finish();
        state.SkipWithError("the program's window did not come up on the information page");
        return;
    }
    std::uint32_t width = 0, height = 0;
    const std::vector<std::uint8_t> pixels = ReadRgbPixels(program.picture, width, height);
    if (pixels.empty()) {
        program.Finish();
        state.SkipWithError("the default picture is not 8-bit RGB");
        return;
    }
    std::vector<std::uint8_t> before(pixels.size()), after(pixels.size());
    bool failed = false;

    auto ours = [&] {
        if (!program.OpenEditor())
            failed = true;
    };
    auto reference = [&] {
        cmsHPROFILE printer = cmsOpenProfileFromFile(program.profile.c_str(), "r");
        cmsHPROFILE source = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
        cmsHPROFILE monitor = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
        // Into the printer's colours and back out to the monitor.
        cmsHPROFILE chain[] = {source, printer, printer, monitor};
        cmsHTRANSFORM beforeChain = cmsCreateMultiprofileTransform(chain, 4, TYPE_RGB_8, TYPE_BGR_8, 0, 0);
        cmsHTRANSFORM afterChain = cmsCreateMultiprofileTransform(chain, 4, TYPE_RGB_8, TYPE_BGR_8, 0, 0);
        if (!beforeChain || !afterChain) {
            failed = true;
            program.stage = std::string("lcms2 made no transform: ") + (printer ? "" : "no printer profile ") +
                            (source ? "" : "no sRGB ") + g_lcmsError;
        }
        else {
            cmsDoTransform(beforeChain, pixels.data(), before.data(), width * height);
            cmsDoTransform(afterChain, pixels.data(), after.data(), width * height);
        }
        if (beforeChain)
            cmsDeleteTransform(beforeChain);
        if (afterChain)
            cmsDeleteTransform(afterChain);
        cmsCloseProfile(printer);
        cmsCloseProfile(source);
        cmsCloseProfile(monitor);
    };

    std::vector<double> a, b;
    auto time = [](const std::function<void()>& f, std::vector<double>& into) {
        const auto start = BenchClock::now();
        f();
        into.push_back(Ms(BenchClock::now() - start));
    };
    for (auto _ : state) {
        a.clear();
        b.clear();
        // One untimed round of each.
        ours();
        program.CloseEditor();
        reference();
        for (int r = 0; r < kRounds && !failed; ++r) {
            if (r % 2 == 0) {
                time(ours, a);
                program.CloseEditor();
                time(reference, b);
            } else {
                time(reference, b);
                time(ours, a);
                program.CloseEditor();
            }
        }
    }
    benchmark::DoNotOptimize(before.data());
    benchmark::DoNotOptimize(after.data());
    program.Finish();
    if (failed) {
        std::string why = "the editor did not open with both views painted: " + program.stage;
        for (const wxString& box : program.boxes)
            why += "; message: " + std::string(box.utf8_str());
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["open_ms_med"] = Median(a);
    state.counters["open_ms_min"] = Min(a);
    state.counters["lcms2_ms_med"] = Median(b);
    state.counters["lcms2_ms_min"] = Min(b);
    state.counters["ratio_med"] = Median(b) > 0 ? Median(a) / Median(b) : 0;
    state.counters["ratio_min"] = Min(b) > 0 ? Min(a) / Min(b) : 0;
    state.counters["picture_w"] = width;
    state.counters["picture_h"] = height;
    state.SetLabel("goal: ratio_med <= 3 and open_ms_med <= 1500");
}
BENCHMARK(BM_OpenEditorVsLcms2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
