#pragma once
// Putting a program into the desktop's autostart folder.

#include <wx/string.h>

inline constexpr unsigned IDS_STARTUP_APP_MISSING = 2062; // "Can't find the startup application: %s"
inline constexpr unsigned IDS_STARTUP_INSTALL_FAILED = 2063; // "Could not install %s into the StartUp folder"

// Writes "<base name>.desktop" that starts the program with "-Startup" into
// the autostart folder of all users, or this user's when that one is not
// writable. A missing program, or a failed write, is reported in a warning
// box owned by the main window; nothing is created for a missing program.
// Returns whether the entry was written.
bool AddToStartupFolder(const wxString& programPath);
