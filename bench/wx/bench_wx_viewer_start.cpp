// Quarel Solidscope from its start to its first painted frame, and 30
// profiles of icc-profiles-free and colord-data added to its list through
// AddFile, next to the same 30 files opened through the engine alone; and
// both built programs (QuarelSolidscope and QuarelProfiler, each "nologo")
// from their start to their first painted frame on the same X server, with
// their resident memory then. Run from the build folder under a display
// whose root is black (an unpainted window is then one colour):
//   xvfb-run -a -s "-noreset -br" bench/bench_wx_viewer_start
// (QUAREL_SOLIDSCOPE and QUAREL_PROFILER name other program files than
// viewer/app/QuarelSolidscope and app/QuarelProfiler).
#include "bench/wx/WxBenchMain.h"
#include "controls/Splash.h"
#include "core/EngineClient.h"
#include "core/wx/Messages.h"
#include "engine/CmsInterfaces.h"
#include "viewer/app/MainFrame.h"
#include "viewer/app/ObjectListView.h"
#include "viewer/app/TessmarApp.h"
#include "viewer/app/TessmarDoc.h"
#include "viewer/model/ViewerEngine.h"

#include "bench/wx/ViewerStartBench.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <wx/eventfilter.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using viewerbench::Pump;
using viewerbench::QuietMessages;

// 30 profiles with distinct names (the list refuses a second file of the
// same name): colord-data's, then icc-profiles-free's.
const std::vector<std::string>& Profiles()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        std::set<std::string> names;
        for (const char* dir : {"/usr/share/color/icc/colord", "/usr/share/color/icc"}) {
            std::vector<fs::path> files;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.is_regular_file())
                    files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& f : files) {
                std::string ext = f.extension().string(), name = f.filename().string();
                std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                if ((ext == ".icc" || ext == ".icm") && out.size() < 30 && names.insert(name).second)
                    out.push_back(f.string());
            }
        }
        return out;
    }();
    return paths;
}

long ResidentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Fresh settings and data folders, so each start is a first start.
fs::path FreshFolders(const std::string& tag)
{
    static int round = 0;
    return viewerbench::FreshFolders("quarel-viewer-bench", tag + std::to_string(++round));
}

// The program object started in this process, and ended as the user ends
// it.
class ScopedViewer
{
public:
    ScopedViewer() : m_app({"QuarelSolidscope", "nologo"}) {}

    // InitInstance and the events until the frame's first paint.
    bool StartToFirstPaint() { return m_app.StartUntil(std::chrono::seconds(20), [] { return true; }); }
    CObjectListView* List() const
    {
        return m_app.App().GetMainFrame() ? m_app.App().GetMainFrame()->GetObjectList() : nullptr;
    }

private:
    viewerbench::ScopedTessmarApp m_app;
};

void BM_SolidscopeStartToFirstPaint(benchmark::State& state)
{
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    QuietMessages quiet;
    long rss = 0;
    for (auto _ : state) {
        FreshFolders("start");
        ScopedViewer viewer;
        const auto t0 = Clock::now();
        if (!viewer.StartToFirstPaint()) {
            state.SkipWithError("the frame was not painted");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        rss = ResidentKiB(0);
    }
    state.counters["rss_MiB"] = double(rss) / 1024.0;
}
BENCHMARK(BM_SolidscopeStartToFirstPaint)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

// AddFile for each of the 30 files and the events until the list is
// drawn; the volumes' workers are then waited for outside the timing.
void BM_SolidscopeAddFile30Profiles(benchmark::State& state)
{
    if (!std::getenv("DISPLAY") || Profiles().size() < 30) {
        state.SkipWithError("no display or fewer than 30 profiles");
        return;
    }
    QuietMessages quiet;
    FreshFolders("add");
    ScopedViewer viewer;
    if (!viewer.StartToFirstPaint() || !viewer.List()) {
        state.SkipWithError("the frame was not painted");
        return;
    }
    CObjectListView* list = viewer.List();
    std::size_t rows = 0;
    for (auto _ : state) {
        for (const std::string& p : Profiles())
            list->AddFile(p);
        list->Update();
        Pump();
        state.PauseTiming();
        rows = list->GetRowCount();
        // The items still computing go to the reaper; it is drained before
        // the next round so their workers do not run into its timing.
        list->RemoveAllItems();
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (list->GetReaper().QueuedCount() > 0 && Clock::now() < end)
            Pump();
        state.ResumeTiming();
    }
    for (const std::string& p : Profiles())
        list->AddFile(p);
    for (int i = 0; i < 20; ++i)
        Pump();
    state.counters["rows"] = double(rows);
    state.counters["refusals"] = double(quiet.count) / double(state.iterations() + 1);
    state.counters["rss_MiB"] = double(ResidentKiB(0)) / 1024.0;
}
BENCHMARK(BM_SolidscopeAddFile30Profiles)->Iterations(7)->Unit(benchmark::kMillisecond);

// The same 30 files opened read-only through the engine, with their
// descriptions read (what an item reads first).
void BM_Engine30Profiles(benchmark::State& state)
{
    if (Profiles().size() < 30) {
        state.SkipWithError("fewer than 30 profiles");
        return;
    }
    CViewerEngine engine;
    CmsPtr<ICmsUnknown> session;
    CmsPtr<ICmsProfile> loader;
    if (FAILED(engine.Start()) || FAILED(engine.GetEngineSession(session.Out())) ||
        FAILED(CmsQueryRequired(session.Get(), IID_ICmsProfile, loader))) {
        state.SkipWithError("the engine did not start");
        return;
    }
    int opened = 0;
    for (auto _ : state) {
        opened = 0;
        for (const std::string& p : Profiles()) {
            CmsPtr<ICmsProfileObject> profile;
            const std::u16string path = AnsiToWide(p);
            if (SUCCEEDED(loader->OpenProfileEx(path.c_str(), profile.Out(), kCmsOpenReadOnly)) && profile) {
                char16_t* description = nullptr;
                if (SUCCEEDED(profile->GetDescription(&description)))
                    CmsTaskFree(description);
                ++opened;
            }
        }
    }
    state.counters["opened"] = opened;
    state.counters["rss_MiB"] = double(ResidentKiB(0)) / 1024.0;
    loader = nullptr;
    session = nullptr;
    engine.Stop();
}
BENCHMARK(BM_Engine30Profiles)->Unit(benchmark::kMillisecond);

// A built program from its spawn to its first painted frame: a top-level
// window of its process, mapped, whose top strip (menu bar) is no longer
// one colour.
void ProgramToFirstPaint(benchmark::State& state, const char* variable, const char* fallback)
{
    const char* given = std::getenv(variable);
    const std::string program = fs::absolute(given && *given ? given : fallback).string();
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !fs::exists(program)) {
        state.SkipWithError("no display or no program");
        if (dpy)
            XCloseDisplay(dpy);
        return;
    }
    long rss = 0;
    double cpu = 0;
    for (auto _ : state) {
        FreshFolders("program");
        std::string a0 = program, a1 = "nologo";
        char* argv[] = {a0.data(), a1.data(), nullptr};
        pid_t pid = 0;
        const auto t0 = Clock::now();
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        const bool painted = viewerbench::WaitForPaintedWindow(dpy, pid, t0);
        int status = 0;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        rss = ResidentKiB(pid);
        ::kill(pid, SIGKILL);
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        if (!painted) {
            state.SkipWithError("no painted frame");
            break;
        }
    }
    XCloseDisplay(dpy);
    state.counters["rss_MiB"] = double(rss) / 1024.0;
    state.counters["cpu_ms"] = 1000.0 * cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_QuarelSolidscopeProgram(benchmark::State& state)
{
    ProgramToFirstPaint(state, "QUAREL_SOLIDSCOPE", "viewer/app/QuarelSolidscope");
}
BENCHMARK(BM_QuarelSolidscopeProgram)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_QuarelProfilerProgram(benchmark::State& state)
{
    ProgramToFirstPaint(state, "QUAREL_PROFILER", "app/QuarelProfiler");
}
BENCHMARK(BM_QuarelProfilerProgram)->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
