#include "tools/reminder/ReminderApp.h"

wxIMPLEMENT_APP(CReminderApp);
