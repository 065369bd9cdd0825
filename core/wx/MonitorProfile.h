#pragma once
// A display's colour profile. Associating a profile with a display installs
// it into the per-user ICC folder, puts its bytes into the display's
// _ICC_PROFILE (screen 0) or _ICC_PROFILE_n root-window property (the "ICC
// Profiles in X" convention colour-managed programs read) and records it in
// the settings ("Preferences", "DefDisplayProfile", with the screen number
// appended for screens after the first). Reading gives the property, falling
// back to the setting.

#include <cstdint>
#include <vector>

#include <wx/string.h>

class wxWindow;

// Profiles larger than this are refused (no display profile comes near).
inline constexpr std::size_t kMaxMonitorProfileBytes = 16u << 20;

// The file's bytes when it is an ICC profile no larger than the limit: what
// may be put into a display's property.
bool ReadPublishableProfile(const wxString& path, std::vector<std::uint8_t>& bytes);

// Makes the profile the default of display monitor (0-based, as wxDisplay
// counts); false when there is no such display, the file is no readable ICC
// profile, or the property cannot be set.
bool SetDefaultMonitorProfile(int monitor, const wxString& profilePath);
// The same for the display that holds window (the primary one when the
// window lies on none), or for monitor when it is 0 or more. False for an
// empty path.
bool SetMonitorProfileForWindow(wxWindow* window, const wxString& profilePath, int monitor = -1);

// The profile file of a display: a file whose bytes equal the display's
// property (the recorded one first, then the colour folders), or, without a
// property, the recorded file when it exists. False when there is none.
bool GetMonitorProfile(int monitor, wxString& profilePath);
// The bytes of a display's property; false when it has none.
bool ReadMonitorProfileData(int monitor, std::vector<std::uint8_t>& bytes);

// "_ICC_PROFILE" for 0, "_ICC_PROFILE_<n>" after that.
wxString MonitorProfileAtomName(int monitor);
// The setting that records a display's profile.
wxString MonitorProfileSettingKey(int monitor);
