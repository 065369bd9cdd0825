#pragma once
// The displays the start-up utilities look at: the outputs that show a part
// of the screen, numbered as wxDisplay numbers them, at most 20. Tests may
// put a source of their own in place (Xvfb has a single output).

#include "platform/GammaRamp.h"

#include <functional>
#include <vector>

#include <wx/string.h>

struct UtilityDisplay
{
    wxString output;      // "HDMI-1"
    wxString monitorName; // from the EDID; empty without one
    RampArea area;
};

using UtilityDisplaySource = std::function<std::vector<UtilityDisplay>()>;
// Null brings back the screen's own displays.
void SetUtilityDisplaySource(UtilityDisplaySource source);
// At most 20 displays.
std::vector<UtilityDisplay> ListUtilityDisplays();
// "HDMI-1", or "HDMI-1 (DELL U2415)" with the monitor's name.
wxString DisplayLabel(const UtilityDisplay& display);

// Puts the profile into the display's _ICC_PROFILE / _ICC_PROFILE_n
// property, so colour-managed programs started later find it.
bool PublishDisplayProfile(int display, const wxString& path);
