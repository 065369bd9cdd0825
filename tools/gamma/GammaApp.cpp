#include "tools/gamma/GammaApp.h"

#include "core/wx/ResourceModule.h"
#include "tools/common/UtilityOptions.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/gamma/GammaLoader.h"

#include <wx/stdpaths.h>

const ResourceModule& QuarelGammaResources();

bool CGammaApp::OnInit()
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i].utf8_string());
    std::vector<const char*> raw;
    for (const std::string& a : args)
        raw.push_back(a.c_str());
    const GammaOptions options = ParseGammaOptions(JoinArguments(int(raw.size()), raw.data()));
    // A start-up program never stops the session on an assertion box.
    wxDisableAsserts();
    SetAppName("QuarelGamma");
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    StartUtilityResources(QuarelGammaResources());
    OpenProfilerSettingsForReading();
    auto* loader = new CGammaLoader(options);
    SetTopWindow(loader);
    // The loads run from the event loop, so the session's start is never
    // held up before it.
    loader->CallAfter([loader] { loader->Start(); });
    return true;
}
