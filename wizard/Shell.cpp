/*
 * Keeps the one shell pointer of the program and answers font and folder questions through it. The
 * pointer is not owned here and may be null, so each lookup has a fallback: stored settings for
 * folders, an invalid font for fonts.
 */
#include "wizard/Shell.h"

#include "core/wx/Paths.h"
#include "core/wx/Preferences.h"

#include <wx/filename.h>
#include <wx/font.h>

namespace {
CShell* g_shell = nullptr;
}

CShell* GetShell() { return g_shell; }
void SetShell(CShell* shell) { g_shell = shell; }

wxString GetLogFolder()
{
    wxString folder;
    if (CShell* shell = GetShell())
        shell->GetLogFilePath(folder, true);
    // Reached without a shell or when it gives no folder. A stored preference path of "/a" yields
    // "/a/LogFiles/".
    if (folder.empty()) {
        folder = GetProfileString(kPreferencesSection, "LogFilePath");
        if (folder.empty()) {
            const wxString prefs = GetProfileString(kPreferencesSection, "PreferencePath");
            folder = (prefs.empty() ? GetPreferenceFolder() : prefs + "/") + "LogFiles";
        }
        if (!folder.EndsWith("/"))
            folder += "/";
    }
    return folder;
}

wxFont* GetViewFont(int key)
{
    // Callers always get a pointer, but must test IsOk before drawing with it. This fallback is
    // shared and must not be deleted.
    static wxFont none;
    CShell* shell = GetShell();
    wxFont* font = shell ? shell->GetKeyFont(key) : nullptr;
    return font ? font : &none;
}

wxString GetPreferenceDir(const wxString& key)
{
    const wxString value = GetProfileString(kPreferencesSection, key);
    if (!value.empty() && value.length() < kMaxPathLength && FileExists(value))
        return value;
    // The user's own files (sessions, measured patches, exported targets)
    // start in the documents folder: the preference folder is hidden here.
    if (key == "SessionDir" || key == "PatchDataDir" || key == "PrinterTargetsDir") {
        wxString documents;
        if (GetMyDocumentsFolder(documents) && wxFileName::DirExists(documents))
            return documents;
    }
    wxString pref;
    if (CShell* shell = GetShell())
        shell->GetPreferencePath(pref, false);
    else
        pref = GetProfileString(kPreferencesSection, "PreferencePath");
    // Can be empty when there is no shell and no stored path.
    return pref;
}

bool SetPreferenceDir(const wxString& key, const wxString& value)
{
    wxString v = value;
    // Strips trailing blanks and separators, so "/data/ /" is stored as "/data"; a lone "/" stays,
    // as it names the root.
    if (!v.empty())
        while (!v.empty() && (v.Last() == ' ' || v.Last() == '/' || v.Last() == '\\') && v != "/")
            v.RemoveLast();
    return WriteProfileString(kPreferencesSection, key, v);
}
