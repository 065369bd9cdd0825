#include "tools/reminder/ReminderApp.h"

#include "core/wx/ResourceModule.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/reminder/Reminder.h"

#include <wx/stdpaths.h>

const ResourceModule& CalvisorResources();

bool CReminderApp::OnInit()
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i].utf8_string());
    std::vector<const char*> raw;
    for (const std::string& a : args)
        raw.push_back(a.c_str());
    const ReminderMode mode = ParseReminderOptions(JoinArguments(int(raw.size()), raw.data()));
    // A start-up program never stops the session on an assertion box.
    wxDisableAsserts();
    SetAppName("Calvisor");
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    StartUtilityResources(CalvisorResources());
    OpenProfilerSettingsForReading();
    // From the event loop, so the session's start is never held up; the
    // program ends after the last reminder.
    CallAfter([this, mode] {
        ReminderMain(mode);
        ExitMainLoop();
    });
    SetExitOnFrameDelete(false);
    return true;
}
