#pragma once
// Makes the editor frame's tool window of one kind (see TweakToolWindow in
// TweakFrame.h). A kind whose own window is not built yet gets the plain
// base window, which only records what reaches it.

#include <wx/string.h>

class CTweakFrame;
class CTweakToolWindow;

CTweakToolWindow* MakeTweakToolWindow(CTweakFrame* frame, int which, const wxString& title,
                                      const wxString& placementName, bool closeBox);
