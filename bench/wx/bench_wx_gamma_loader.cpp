// QuarelGamma from start to exit loading a display's curves at log-in
// (-StartUp -All, the profile recorded in the main program's settings),
// next to Argyll's dispwin loading the same profile's curves on the same X
// server; and the loader's own work for two simulated displays in this
// process (the program's start-up left out). Run from the build folder
// under a display:
//   xvfb-run -s "-noreset" bench/bench_wx_gamma_loader
// (QUAREL_GAMMA names another program file than app/QuarelGamma).
#include "bench/wx/WxBenchMain.h"
#include "core/wx/MonitorProfile.h"
#include "engine/CmsDisplayTags.h"
#include "platform/GammaRamp.h"
#include "platform/X11RootProperty.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/common/wx/UtilityDisplays.h"
#include "tools/gamma/GammaLoader.h"

#include <lcms2.h>

#include <wx/weakref.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

const ResourceModule& QuarelGammaResources();

namespace fs = std::filesystem;

namespace {

struct Setup
{
    fs::path dir, profile, gamma;
    bool ok = false;
};

const Setup& TheSetup()
{
    static Setup s = [] {
        Setup r;
        r.dir = BenchScratchFolder("quarel-gamma-bench");
        fs::create_directories(r.dir / "config/Norvel");
        fs::create_directories(r.dir / "sys/Norvel");
        fs::create_directories(r.dir / "run");
        fs::permissions(r.dir / "run", fs::perms::owner_all);
        r.profile = r.dir / "display.icc";
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        // Version 2, which dispwin reads.
        cmsSetProfileVersion(p, 2.1);
        std::vector<std::uint16_t> ramp(768);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                ramp[std::size_t(256 * c + i)] = std::uint16_t(i * (250 - 10 * c));
        const auto tag = cms::EncodeVcgt(ramp.data());
        cmsWriteRawTag(p, cmsSigVcgtTag, tag.data(), cmsUInt32Number(tag.size()));
        cmsSaveProfileToFile(p, r.profile.c_str());
        cmsCloseProfile(p);
        std::ofstream(r.dir / "config/Norvel/QuarelProfiler.conf")
            << "[Preferences]\n"
            << MonitorProfileSettingKey(0).utf8_string() << "=" << r.profile.string() << "\n"
            << MonitorProfileSettingKey(1).utf8_string() << "=" << r.profile.string() << "\n";
        std::ofstream(r.dir / "sys/Norvel/QuarelGamma.conf") << "[QuarelGamma]\nShowLoadDialog=0\n";
        const char* g = std::getenv("QUAREL_GAMMA");
        r.gamma = fs::absolute(g && *g ? g : "app/QuarelGamma");
        setenv("XDG_CONFIG_HOME", (r.dir / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (r.dir / "sys").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (r.dir / "run").c_str(), 1);
        r.ok = fs::exists(r.gamma) && std::getenv("DISPLAY");
        return r;
    }();
    return s;
}

int Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_QuarelGammaStartUpAll(benchmark::State& state)
{
    const Setup& s = TheSetup();
    if (!s.ok) {
        state.SkipWithError("no display or no QuarelGamma program");
        return;
    }
    for (auto _ : state)
        if (Run({s.gamma.string(), "-StartUp", "-All"}) != 0)
            state.SkipWithError("QuarelGamma failed");
}
BENCHMARK(BM_QuarelGammaStartUpAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DispwinLoad(benchmark::State& state)
{
    const Setup& s = TheSetup();
    if (!s.ok || std::system("command -v dispwin >/dev/null 2>&1") != 0) {
        state.SkipWithError("no display or no dispwin");
        return;
    }
    for (auto _ : state)
        if (Run({"dispwin", "-d", "1", s.profile.string()}) != 0)
            state.SkipWithError("dispwin failed");
}
BENCHMARK(BM_DispwinLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// -StartUp -All in this process on two simulated displays: the hidden
// window, both curve readings and ramps, the published profiles, the end.
void BM_GammaLoaderTwoSimulatedDisplays(benchmark::State& state)
{
    const Setup& s = TheSetup();
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display");
        return;
    }
    (void)s;
    OpenProfilerSettingsForReading();
    StartUtilityResources(QuarelGammaResources());
    SetUtilityDisplaySource([] {
        return std::vector<UtilityDisplay>{{"DP-1", "", RampArea{0, 0, 800, 600}},
                                           {"DP-2", "", RampArea{1000, 0, 800, 600}}};
    });
    auto card = std::make_shared<CSimulatedRampBackend>();
    SetGammaRampBackend(card);
    for (auto _ : state) {
        wxWeakRef<CGammaLoader> loader(new CGammaLoader(ParseGammaOptions("-StartUp -All")));
        loader->Start();
        while (loader)
            wxTheApp->ProcessIdle();
        state.PauseTiming();
        // Each round starts from unpublished properties, as at log-in.
        WriteRootWindowBytes("_ICC_PROFILE", {});
        WriteRootWindowBytes("_ICC_PROFILE_1", {});
        state.ResumeTiming();
    }
    if (card->WriteCount() < 2)
        state.SkipWithError("the curves were not loaded");
    SetGammaRampBackend(nullptr);
    SetUtilityDisplaySource(nullptr);
}
BENCHMARK(BM_GammaLoaderTwoSimulatedDisplays)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunWxBenchmarks(argc, argv); }
