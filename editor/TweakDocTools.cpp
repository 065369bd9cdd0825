#include "editor/TweakDoc.h"

int CTweakDoc::GetToolMode() { return 0; }
int CTweakDoc::GetBeforeViewToolMode() { return 0; }
int CTweakDoc::GetAfterViewToolMode() { return 0; }
