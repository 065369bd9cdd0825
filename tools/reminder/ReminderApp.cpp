#include "tools/reminder/ReminderApp.h"

#include "core/wx/ResourceModule.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/reminder/Reminder.h"


const ResourceModule& CalvisorResources();

bool CReminderApp::OnInit()
{
    const ReminderMode mode = ParseReminderOptions(StartUtility(*this, "Calvisor", CalvisorResources()));
    // From the event loop, so the session's start is never held up; the
    // program ends after the last reminder.
    CallAfter([this, mode] {
        ReminderMain(mode);
        ExitMainLoop();
    });
    SetExitOnFrameDelete(false);
    return true;
}
