#pragma once
// The main of a benchmark program over wx windows: wx started without a
// main loop, the benchmarks run, wx cleaned up. Run under a display.

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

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
    wxEntryCleanup();
    return 0;
}
