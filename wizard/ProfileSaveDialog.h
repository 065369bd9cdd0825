#pragma once
// The save step of the pages that build a profile: the profile folder is made
// the current one (a message names it when that fails), then the save dialog
// asks for the new profile's file, with one filter for each profile version.

#include <wx/string.h>

class wxWindow;

struct ProfileSaveChoice
{
    wxString path;
    unsigned version = 0; // 0x02000000 or 0x04000000, from the chosen filter
};

// The two filter descriptions (version 2 first, then version 4) list
// `patterns`; the file name offered is the text of `defaultNameId`. False
// when the user cancels.
bool AskProfileSavePath(wxWindow* parent, unsigned version2FilterId, unsigned version4FilterId,
                        const wxString& patterns, unsigned defaultNameId, ProfileSaveChoice* choice);
