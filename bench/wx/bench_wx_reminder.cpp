// Calvisor from the start of its run to its first reminder on the screen,
// with 20 monitors that each have a profile: Normal (every monitor is
// reminded, so the first dialog is the first monitor's) and Startup where
// only the twentieth profile is older than the days set (all 20 are looked
// at before the dialog), next to the same dialog template loaded and shown
// by itself in the same run; and the built program from its start to its
// reminder on the screen's one monitor (its request socket opens as the
// dialog shows; a request then starts a program that does nothing, which
// ends the reminder). Run from the build folder under a display:
//   xvfb-run -s "-noreset" bench/bench_wx_reminder
// (QUAREL_CALVISOR names another program file than app/Calvisor).
#include "bench/wx/WxBenchMain.h"
#include "core/wx/MonitorProfile.h"
#include "core/wx/ResourceModule.h"
#include "tools/common/RequestSocket.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/common/wx/UtilityDisplays.h"
#include "tools/reminder/Reminder.h"

#include <lcms2.h>

#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/xrc/xmlres.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

const ResourceModule& CalvisorResources();

namespace fs = std::filesystem;

namespace {

struct Setup
{
    fs::path dir;
    bool ok = false;
};

// 20 monitors, each with a profile recorded where the main program keeps it.
const Setup& TheSetup()
{
    static Setup s = [] {
        Setup r;
        r.dir = BenchScratchFolder("quarel-reminder-bench");
        for (const char* d : {"config/Norvel", "sys/Norvel", "run", "profiles"})
            fs::create_directories(r.dir / d);
        fs::permissions(r.dir / "run", fs::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (r.dir / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (r.dir / "sys").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (r.dir / "run").c_str(), 1);
        std::ofstream conf(r.dir / "config/Norvel/QuarelProfiler.conf");
        conf << "[Preferences]\n";
        for (int i = 0; i < 20; ++i) {
            const fs::path p = r.dir / "profiles" / ("display" + std::to_string(i) + ".icc");
            cmsHPROFILE h = cmsCreate_sRGBProfile();
            cmsSaveProfileToFile(h, p.c_str());
            cmsCloseProfile(h);
            conf << MonitorProfileSettingKey(i).utf8_string() << "=" << p.string() << "\n";
            if (i == 19)
                fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
        }
        conf.close();
        OpenProfilerSettingsForReading();
        StartUtilityResources(CalvisorResources());
        SetUtilityDisplaySource([] {
            std::vector<UtilityDisplay> list;
            for (int i = 0; i < 20; ++i)
                list.push_back({wxString::Format("DP-%d", i + 1), wxString::Format("QX %d", i),
                                RampArea{1000 * i, 0, 800, 600}});
            return list;
        });
        r.ok = std::getenv("DISPLAY") != nullptr;
        return r;
    }();
    return s;
}

// Stops the clock when the first dialog is shown and ends that dialog with
// 0, which ends the run (as a start of the main program does).
class CFirstDialog : public wxEventFilter
{
public:
    CFirstDialog() { wxEvtHandler::AddFilter(this); }
    ~CFirstDialog() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_SHOW && !shown)
            if (auto* d = dynamic_cast<wxDialog*>(event.GetEventObject()); d && d->IsShown()) {
                shown = std::chrono::steady_clock::now();
                d->CallAfter([d] { d->EndModal(0); });
            }
        return Event_Skip;
    }
    std::optional<std::chrono::steady_clock::time_point> shown;
};

void BM_CalvisorFirstReminder20Monitors(benchmark::State& state)
{
    if (!TheSetup().ok) {
        state.SkipWithError("no display");
        return;
    }
    const auto mode = state.range(0) ? ReminderMode::Startup : ReminderMode::Normal;
    for (auto _ : state) {
        CFirstDialog first;
        const auto start = std::chrono::steady_clock::now();
        ReminderMain(mode);
        if (!first.shown) {
            state.SkipWithError("no reminder shown");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*first.shown - start).count());
    }
}
// 0: Normal, 1: Startup.
BENCHMARK(BM_CalvisorFirstReminder20Monitors)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// The reference: the reminder's template loaded and shown, nothing looked at.
void BM_ReminderTemplateShown(benchmark::State& state)
{
    if (!TheSetup().ok) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        CFirstDialog first;
        const auto start = std::chrono::steady_clock::now();
        wxDialog dlg;
        wxXmlResource::Get()->LoadDialog(&dlg, nullptr, wxString("IDD_REMINDER_") + UtilityLanguage());
        dlg.Fit();
        dlg.CentreOnScreen();
        dlg.ShowModal();
        if (!first.shown) {
            state.SkipWithError("no dialog shown");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*first.shown - start).count());
    }
}
BENCHMARK(BM_ReminderTemplateShown)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_CalvisorProgramToItsReminder(benchmark::State& state)
{
    if (!TheSetup().ok) {
        state.SkipWithError("no display");
        return;
    }
    const char* given = std::getenv("QUAREL_CALVISOR");
    const std::string program = fs::absolute(given && *given ? given : "app/Calvisor").string();
    std::ofstream(TheSetup().dir / "sys/Norvel/Calvisor.conf") << "[Calvisor]\nLaunchApp=true\n";
    const std::string socket = RequestSocketPath("Calvisor");
    for (auto _ : state) {
        std::error_code none;
        fs::remove(socket, none);
        const auto start = std::chrono::steady_clock::now();
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("Calvisor did not start");
            return;
        }
        int status = 0;
        bool ended = false;
        while (!fs::exists(socket) && !(ended = ::waitpid(pid, &status, WNOHANG) == pid))
            ::poll(nullptr, 0, 1);
        const auto shown = std::chrono::steady_clock::now();
        std::string answer;
        if (!ended) {
            SendRequest(socket, "1004", answer);
            ::waitpid(pid, &status, 0);
        }
        if (answer != "1") {
            state.SkipWithError("no reminder answered");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    }
}
BENCHMARK(BM_CalvisorProgramToItsReminder)->Iterations(8)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
