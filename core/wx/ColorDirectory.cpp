#include "core/wx/ColorDirectory.h"

#include "core/wx/Preferences.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>

namespace {

wxArrayString SystemColorDirectories()
{
    wxString dirs;
    if (!wxGetEnv("XDG_DATA_DIRS", &dirs) || dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    wxArrayString out;
    wxStringTokenizer tok(dirs, ":", wxTOKEN_STRTOK);
    while (tok.HasMoreTokens()) {
        const wxString base = tok.GetNextToken();
        if (!wxFileName(base).IsAbsolute())
            continue; // relative entries are ignored, as the base directory rules say
        for (const char* sub : {"/icc", "/color/icc"}) {
            const wxString dir = base + sub;
            if (wxDirExists(dir) && out.Index(dir) == wxNOT_FOUND)
                out.Add(dir);
        }
    }
    return out;
}

} // namespace

bool GetColorDirectory(wxString& folder)
{
    const wxString user = GetDataHome() + "/icc";
    wxLogNull quiet; // a folder that cannot be made is answered by the fallback
    if (wxDirExists(user) || wxFileName::Mkdir(user, 0755, wxPATH_MKDIR_FULL)) {
        folder = user;
        return true;
    }
    const wxArrayString system = SystemColorDirectories();
    folder = system.empty() ? wxString("/usr/share/color/icc") : system[0];
    return false;
}

void GetIcmDirectory(wxString& folder)
{
    folder = GetProfileString(kPreferencesSection, "ICMDirectory");
    // A chosen folder that has gone is not opened: the colour folder instead.
    if (folder.empty() || !wxDirExists(folder))
        GetColorDirectory(folder);
}

wxArrayString GetColorDirectories()
{
    wxArrayString out;
    wxString user;
    if (GetColorDirectory(user))
        out.Add(user);
    for (const wxString& dir : SystemColorDirectories())
        if (out.Index(dir) == wxNOT_FOUND)
            out.Add(dir);
    return out;
}
