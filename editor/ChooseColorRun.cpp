#include "editor/ColorEditsPage.h"

// Until the Choose a Color dialog is in, no colour can be chosen.
bool RunChooseColor(wxWindow*, ChooseColorRequest&) { return false; }
