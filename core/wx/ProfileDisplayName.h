#pragma once
// The text under which a profile is listed.

#include <wx/arrstr.h>
#include <wx/string.h>

inline constexpr unsigned IDS_NO_PROFILE_SELECTED = 2076; // "No Profile Selected"
inline constexpr unsigned IDS_PROFILE_LIST_NAME = 2292;   // "%1  (%2)"

// "No Profile Selected" for an empty path; otherwise the profile's
// description followed by two blanks and the file name in parentheses, or
// the file name alone when the engine cannot open the profile or it has no
// description.
wxString GetProfileDisplayName(const wxString& profilePath);

// Inserts the arguments for %1 .. %9 as the message formatter does ("%%"
// gives '%'); inserted texts are not scanned again.
wxString FormatInsertArguments(const wxString& format, const wxArrayString& arguments);
