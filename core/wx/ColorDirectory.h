#pragma once
// Where profiles live: the colour folder (the per-user XDG ICC folder, where
// profiles are installed) and the folder the user chose for profiles.

#include <wx/arrstr.h>
#include <wx/string.h>

// The per-user ICC folder ($XDG_DATA_HOME/icc), made when missing: true.
// When it cannot be made the first existing system ICC folder (or
// "/usr/share/color/icc") fills the text and the result is false; the text
// is never empty.
bool GetColorDirectory(wxString& folder);
// The "ICMDirectory" preference, or the colour folder when it is empty.
void GetIcmDirectory(wxString& folder);
// Every folder profiles are read from: the per-user one first, then "icc"
// and "color/icc" under each $XDG_DATA_DIRS folder that exists.
wxArrayString GetColorDirectories();
