/*
 * Makes CReminderApp the application class and leaves main to RunUtility.
 */
#include "tools/reminder/ReminderApp.h"

#include "tools/common/wx/UtilityApp.h"

wxIMPLEMENT_APP_NO_MAIN(CReminderApp);

int main(int argc, char** argv) { return RunUtility(argc, argv); }
