#pragma once
// The main of a benchmark program over wx windows: wx started without a
// main loop, the benchmarks run, wx cleaned up. Run under a display.

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace wxbench_detail {
inline std::vector<std::filesystem::path>& ScratchFolders()
{
    static std::vector<std::filesystem::path> folders;
    return folders;
}
} // namespace wxbench_detail

// A folder of this run under the temporary folder ("name-pid"), removed with
// everything in it once the benchmarks have run.
inline std::filesystem::path BenchScratchFolder(const std::string& name)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    auto& folders = wxbench_detail::ScratchFolders();
    if (std::find(folders.begin(), folders.end(), dir) == folders.end())
        folders.push_back(dir);
    return dir;
}

inline int RunWxBenchmarks(int argc, char** argv)
{
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv))
        return 1;
    wxTheApp->CallOnInit();
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    for (const auto& dir : wxbench_detail::ScratchFolders()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    wxEntryCleanup();
    return 0;
}
