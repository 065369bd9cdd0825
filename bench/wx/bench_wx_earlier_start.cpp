// Solidscope next to Quarel Solidscope in the same run: each program object
// started in this process with a ten-profile session on its command line
// (".tzpw" for Solidscope, ".qvd" for Quarel Solidscope, the same ten
// files), timed from the start to the frame painted with the ten rows
// listed; and both built programs spawned with that session, timed to their
// painted window whose title names the session. Run from the build folder
// under a display whose root is black (an unpainted window is then one
// colour):
//   xvfb-run -a -s "-noreset -br" bench/bench_wx_earlier_start
// (SOLIDSCOPE and QUAREL_SOLIDSCOPE name other program files than
// viewer/earlier/Solidscope and viewer/app/QuarelSolidscope).
#include "bench/wx/WxBenchMain.h"
#include "controls/Splash.h"
#include "core/wx/Messages.h"
#include "viewer/app/EditionResources.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/earlier/SolidscopeProgram.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerEngine.h"
#include "viewer/model/ViewerSession.h"

#include "bench/wx/ViewerStartBench.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/eventfilter.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using viewerbench::Pump;
using viewerbench::QuietMessages;

constexpr std::size_t kItems = 10;

// Ten display profiles of colord-data (no printer profile: no volume is
// computed while the start is timed).
std::vector<std::string> TenProfiles()
{
    std::vector<std::string> out;
    for (const char* name : {"AdobeRGB1998.icc", "AppleRGB.icc", "BestRGB.icc", "BetaRGB.icc", "BruceRGB.icc",
                             "CIE-RGB.icc", "ColorMatchRGB.icc", "DonRGB4.icc", "ECI-RGBv1.icc", "ProPhotoRGB.icc"}) {
        const fs::path p = fs::path("/usr/share/color/icc/colord") / name;
        if (fs::exists(p))
            out.push_back(p.string());
    }
    return out;
}

// The session of the edition in force, written through the model's
// archive, in a folder of this run.
fs::path WriteSession(const std::string& file)
{
    const fs::path path = BenchScratchFolder("quarel-earlier-bench") / file;
    fs::create_directories(path.parent_path());
    CViewerEngine engine;
    if (FAILED(engine.Start()))
        return {};
    CViewerEngine* before = GetViewerEngine();
    SetViewerEngine(&engine);
    std::vector<std::unique_ptr<CDisplayProfile>> items;
    std::vector<CDisplayItem*> pointers;
    for (const std::string& p : TenProfiles()) {
        items.push_back(std::make_unique<CDisplayProfile>(p));
        if (SUCCEEDED(items.back()->Load()))
            pointers.push_back(items.back().get());
    }
    const bool ok = pointers.size() == kItems && SaveSessionFile(path, pointers) == 0;
    items.clear();
    SetViewerEngine(before);
    engine.Stop();
    return ok ? path : fs::path();
}

struct Sessions
{
    fs::path tzpw, qvd;
};

const Sessions& TheSessions()
{
    static const Sessions sessions = [] {
        Sessions s;
        {
            CScopedViewerEdition earlier(SolidscopeProgramEdition());
            s.tzpw = WriteSession("ten.tzpw");
        }
        s.qvd = WriteSession("ten.qvd");
        return s;
    }();
    return sessions;
}

// Fresh settings and data folders, so each start is a first start.
void FreshFolders()
{
    static int round = 0;
    viewerbench::FreshFolders("quarel-earlier-bench", "run" + std::to_string(++round));
}

// One start of the program object in this process, ended as the user ends
// it; the edition given is in force while it lives.
class ScopedViewer
{
public:
    ScopedViewer(const CViewerEdition& edition, const fs::path& session)
        : m_edition(edition), m_app({"viewer", wxString::FromUTF8(session.string()), "nologo"})
    {
    }

    // InitInstance and the events until the frame has painted with every
    // row of the session listed.
    bool StartToListedSession()
    {
        return m_app.StartUntil(std::chrono::seconds(30), [&] {
            CMainFrame* f = m_app.App().GetMainFrame();
            return f && f->GetObjectList() && f->GetObjectList()->GetRowCount() == kItems;
        });
    }

private:
    CScopedViewerEdition m_edition;
    viewerbench::ScopedTessmarApp m_app;
};

void StartWithSession(benchmark::State& state, bool earlier)
{
    const fs::path session = earlier ? TheSessions().tzpw : TheSessions().qvd;
    if (!std::getenv("DISPLAY") || session.empty()) {
        state.SkipWithError("no display or no session");
        return;
    }
    QuietMessages quiet;
    for (auto _ : state) {
        FreshFolders();
        ScopedViewer viewer(earlier ? SolidscopeProgramEdition() : QuarelSolidscopeEdition(), session);
        const auto t0 = Clock::now();
        if (!viewer.StartToListedSession()) {
            state.SkipWithError("the session was not listed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["messages"] = quiet.count;
    // Quarel Solidscope's resources for whatever runs next.
    SetEditionResources("en");
}

void BM_SolidscopeStartWithTenItemTzpw(benchmark::State& state) { StartWithSession(state, true); }
BENCHMARK(BM_SolidscopeStartWithTenItemTzpw)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_QuarelSolidscopeStartWithTenItemQvd(benchmark::State& state) { StartWithSession(state, false); }
BENCHMARK(BM_QuarelSolidscopeStartWithTenItemQvd)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

void ProgramWithSession(benchmark::State& state, const char* variable, const char* fallback, const fs::path& session)
{
    const char* given = std::getenv(variable);
    const std::string program = fs::absolute(given && *given ? given : fallback).string();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !fs::exists(program) || session.empty()) {
        state.SkipWithError("no display, program or session");
        if (dpy)
            XCloseDisplay(dpy);
        return;
    }
    // The painted window's title names the session file.
    const std::string sessionName = session.filename().string();
    for (auto _ : state) {
        FreshFolders();
        std::string a0 = program, a1 = session.string(), a2 = "nologo";
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        pid_t pid = 0;
        const auto t0 = Clock::now();
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        const bool shown = viewerbench::WaitForPaintedWindow(dpy, pid, t0, &sessionName);
        int status = 0;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        // Nothing is left to save: the session was only read.
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (!shown) {
            state.SkipWithError("no painted window with the session");
            break;
        }
    }
    XCloseDisplay(dpy);
}

void BM_SolidscopeProgramWithTenItemTzpw(benchmark::State& state)
{
    ProgramWithSession(state, "SOLIDSCOPE", "viewer/earlier/Solidscope", TheSessions().tzpw);
}
BENCHMARK(BM_SolidscopeProgramWithTenItemTzpw)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_QuarelSolidscopeProgramWithTenItemQvd(benchmark::State& state)
{
    ProgramWithSession(state, "QUAREL_SOLIDSCOPE", "viewer/app/QuarelSolidscope", TheSessions().qvd);
}
BENCHMARK(BM_QuarelSolidscopeProgramWithTenItemQvd)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
