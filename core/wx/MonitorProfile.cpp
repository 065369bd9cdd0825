#include "core/wx/MonitorProfile.h"

#include "core/wx/ColorDirectory.h"
#include "core/wx/Preferences.h"
#include "platform/AtomicFile.h"
#include "platform/X11RootProperty.h"

#include <wx/dir.h>
#include <wx/display.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/window.h>

#include <cerrno>
#include <string>

namespace {

bool ReadFileBytes(const wxString& path, std::vector<std::uint8_t>& bytes)
{
    wxLogNull quiet;
    wxFFile f(path, "rb");
    if (!f.IsOpened())
        return false;
    const wxFileOffset len = f.Length();
    if (len < 0 || std::uint64_t(len) > kMaxMonitorProfileBytes)
        return false;
    bytes.resize(std::size_t(len));
    return len == 0 || f.Read(bytes.data(), bytes.size()) == bytes.size();
}

// Enough of an ICC profile to be worth showing to other programs.
bool LooksLikeIccProfile(const std::vector<std::uint8_t>& b)
{
    if (b.size() < 132 || b[36] != 'a' || b[37] != 'c' || b[38] != 's' || b[39] != 'p')
        return false;
    const std::uint32_t declared = (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    return declared >= 132 && declared <= b.size();
}

bool SameBytes(const wxString& path, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> other;
    return ReadFileBytes(path, other) && other == bytes;
}

// Copies the profile into the per-user ICC folder (as the colour system's
// install did); an existing different file of the same name is kept and the
// copy gets a numbered name. Gives the installed path.
bool InstallProfile(const wxString& source, const std::vector<std::uint8_t>& bytes, wxString& installed)
{
    wxString folder;
    if (!GetColorDirectory(folder))
        return false;
    const wxFileName src(source);
    if (wxFileName(src.GetPath()).SameAs(wxFileName(folder))) {
        installed = src.GetFullPath();
        return true;
    }
    wxLogNull quiet;
    for (int n = 0; n < 1000; ++n) {
        const wxString name = n == 0 ? src.GetFullName()
                                     : wxString::Format("%s-%d.%s", src.GetName(), n, src.GetExt());
        const wxString target = folder + "/" + name;
        if (wxFileExists(target)) {
            if (SameBytes(target, bytes)) {
                installed = target;
                return true;
            }
            continue;
        }
        // Through a temporary name, so a half-copied profile is never seen,
        // and never over a file that appeared meanwhile.
        const int err = SaveFileAtomically(std::string(target.utf8_str()), bytes.data(), bytes.size(),
                                           AtomicSaveMode::CreateNew);
        if (err == EEXIST)
            continue;
        if (err != 0)
            return false;
        installed = target;
        return true;
    }
    return false;
}

bool SetProperty(int monitor, const std::vector<std::uint8_t>& bytes)
{
    return WriteRootWindowBytes(MonitorProfileAtomName(monitor).utf8_string(), bytes);
}

bool InRange(int monitor) { return monitor >= 0 && unsigned(monitor) < wxDisplay::GetCount(); }

} // namespace

wxString MonitorProfileAtomName(int monitor)
{
    return monitor <= 0 ? wxString("_ICC_PROFILE") : wxString::Format("_ICC_PROFILE_%d", monitor);
}

wxString MonitorProfileSettingKey(int monitor)
{
    return monitor <= 0 ? wxString("DefDisplayProfile") : wxString::Format("DefDisplayProfile%d", monitor);
}

bool ReadMonitorProfileData(int monitor, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (monitor < 0)
        return false;
    // An empty property counts as none.
    return ReadRootWindowBytes(MonitorProfileAtomName(monitor).utf8_string(), kMaxMonitorProfileBytes, bytes) &&
           !bytes.empty();
}

bool ReadPublishableProfile(const wxString& path, std::vector<std::uint8_t>& bytes)
{
    return ReadFileBytes(path, bytes) && LooksLikeIccProfile(bytes);
}

bool SetDefaultMonitorProfile(int monitor, const wxString& profilePath)
{
    if (!InRange(monitor) || profilePath.empty())
        return false;
    std::vector<std::uint8_t> bytes;
    if (!ReadPublishableProfile(profilePath, bytes))
        return false;
    // The property holds one profile: setting it replaces any earlier
    // association, so a second call leaves the profile associated once.
    // Installing is a convenience for other programs; without a writable
    // ICC folder the profile is recorded where it is.
    wxString installed;
    if (!InstallProfile(profilePath, bytes, installed))
        installed = wxFileName(profilePath).GetAbsolutePath();
    if (!SetProperty(monitor, bytes))
        return false;
    WriteProfileString(kPreferencesSection, MonitorProfileSettingKey(monitor), installed);
    return true;
}

bool SetMonitorProfileForWindow(wxWindow* window, const wxString& profilePath, int monitor)
{
    if (profilePath.empty())
        return false;
    if (monitor < 0) {
        const int found = window ? wxDisplay::GetFromWindow(window) : wxNOT_FOUND;
        monitor = found == wxNOT_FOUND ? 0 : found;
        if (found == wxNOT_FOUND) {
            // The primary display.
            for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
                if (wxDisplay(i).IsPrimary()) {
                    monitor = int(i);
                    break;
                }
        }
    }
    if (!InRange(monitor))
        return false;
    return SetDefaultMonitorProfile(monitor, profilePath);
}

bool GetMonitorProfile(int monitor, wxString& profilePath)
{
    profilePath.clear();
    if (monitor < 0)
        return false;
    const wxString recorded = GetProfileString(kPreferencesSection, MonitorProfileSettingKey(monitor));
    std::vector<std::uint8_t> bytes;
    if (!ReadMonitorProfileData(monitor, bytes)) {
        if (!recorded.empty() && wxFileExists(recorded)) {
            profilePath = recorded;
            return true;
        }
        return false;
    }
    if (!recorded.empty() && SameBytes(recorded, bytes)) {
        profilePath = recorded;
        return true;
    }
    // Set by another program: look for the same profile among the installed
    // ones.
    wxLogNull quiet;
    for (const wxString& folder : GetColorDirectories()) {
        wxArrayString files;
        wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES);
        for (const wxString& f : files) {
            wxStructStat st;
            if (wxStat(f, &st) != 0 || std::size_t(st.st_size) != bytes.size())
                continue;
            if (SameBytes(f, bytes)) {
                profilePath = f;
                return true;
            }
        }
    }
    return false;
}
