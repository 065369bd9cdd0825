#pragma once
// Connects the print jobs of target pages to the windows: our print dialog
// over the print server's destinations and the virtual printer, the jobs'
// messages as boxes, and the virtual printer's settings.

#include <functional>

class wxWindow;

// owner gives the window dialogs and boxes belong to (may give null).
void InstallPrintHooks(std::function<wxWindow*()> owner);
