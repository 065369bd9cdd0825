/*
 * Goes through the displays in order and shows a modal reminder for each one whose profile
 * qualifies. Displays without a readable profile or write time are passed over and not counted.
 * The age is worked out from the clock, which a caller can replace, and compared with the stored
 * settings in Startup mode only.
 */
#include "tools/reminder/Reminder.h"

#include "core/wx/MonitorProfile.h"
#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "tools/common/wx/UtilityApp.h"
#include "tools/common/wx/UtilityDisplays.h"
#include "tools/reminder/ReminderDlg.h"

namespace {

std::function<ReminderTime()> g_clock;

} // namespace

void SetReminderClock(std::function<ReminderTime()> clock) { g_clock = std::move(clock); }

ReminderTime ReminderNow() { return g_clock ? g_clock() : std::chrono::system_clock::now(); }

int ReminderMain(ReminderMode mode)
{
    // Taken once, so time spent in one reminder does not change the next display's age.
    const ReminderTime now = ReminderNow();
    int shown = 0;
    const auto displays = ListUtilityDisplays();
    for (std::size_t i = 0; i < displays.size(); ++i) {
        wxString path;
        ReminderTime written;
        if (!GetMonitorProfile(int(i), path) || !ProfileWriteTime(path.utf8_string(), written))
            continue;
        const long long age = ProfileAgeDays(now, written);
        if (mode == ReminderMode::Startup) {
            // Read again for each display, because the reminder just closed may have stored new
            // settings.
            auto key = CreateReminderSettingsKey();
            if (ReadMachineDword(key.get(), "ShowReminder", 1) == 0)
                continue;
            // With 7 days set, an age of 7 is still fresh and 8 brings the reminder.
            if (age <= ReadMachineDword(key.get(), "DaysFresh", 7))
                continue;
        }
        // The monitor's own name when its EDID gives one, else the output's.
        const UtilityDisplay& d = displays[i];
        const wxString monitor = d.monitorName.empty() ? d.output : d.monitorName;
        const wxString text = wxString::Format(LoadStringResource(IDS_REMINDER_MONITOR_TEXT), monitor, d.output);
        CReminderDlg dlg(text.Left(260), age);
        ++shown;
        if (dlg.ShowModal() == 0)
            break;
    }
    return shown;
}
