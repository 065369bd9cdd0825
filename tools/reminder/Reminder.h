#pragma once
// Calvisor's run: for each display with a profile (at most 20), the
// reminder when the profile is older than the days set (Startup), or
// always (Normal), one after the other; a start of the main program ends
// the run.

#include "tools/common/ProfileAge.h"
#include "tools/common/UtilityOptions.h"

#include <functional>

// The time ages are counted to (tests put a clock of their own in place;
// null brings back the system's).
void SetReminderClock(std::function<ReminderTime()> clock);
ReminderTime ReminderNow();

// The number of reminders shown.
int ReminderMain(ReminderMode mode);
