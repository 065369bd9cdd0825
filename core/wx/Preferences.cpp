/*
 * Keeps settings in .conf files under the XDG folders. OpenAppProfile loads the application's file
 * into one shared wxFileConfig; the profile getters and writers work on that copy in memory, and
 * changes reach the disk only through FlushAppProfile or CloseAppProfile. Before opening and after
 * closing, getters give their defaults and writers return false. CMachineKey is separate: it
 * layers a user file over a system file and saves on every write. Both share LoadConfig and
 * SaveConfig.
 */
#include "core/wx/Preferences.h"

#include "platform/AtomicFile.h"

#include <wx/display.h>
#include <wx/filename.h>
#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::unique_ptr<wxFileConfig> g_profile;
wxString g_profilePath;
std::function<wxString()> g_prefPathProvider;

// Only a value starting with '/' is taken; an unset, empty or relative one gives the fallback.
wxString EnvOr(const char* name, const wxString& fallback)
{
    const char* v = std::getenv(name);
    return v && *v == '/' ? wxString::FromUTF8(v) : fallback;
}

// wxFileConfig asserts on a line whose name is empty ("=1", "  = x"): such
// a line names nothing we could read, so it is left out before parsing.
std::string WithoutNamelessLines(const std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // end lies just past the newline, so kept lines are copied with their line ends.
        end = end == std::string::npos ? text.size() : end + 1;
        const size_t first = text.find_first_not_of(" \t\r", start);
        // When only blanks remain, first is npos. The comparison with end must come first, or
        // text[first] would read out of range.
        if (first >= end || text[first] != '=')
            kept.append(text, start, end - start);
        start = end;
    }
    return kept;
}

// Reads a config file; whatever cannot be read is dropped without a word.
std::unique_ptr<wxFileConfig> LoadConfig(const wxString& path)
{
    wxLogNull quiet;
    std::unique_ptr<wxFileConfig> cfg;
    if (wxFileName::FileExists(path)) {
        wxFileInputStream file(path);
        if (file.IsOk()) {
            wxMemoryOutputStream all;
            file.Read(all);
            std::string text(all.GetSize(), '\0');
            if (!text.empty())
                all.CopyTo(text.data(), text.size());
            text = WithoutNamelessLines(text);
            wxMemoryInputStream in(text.data(), text.size());
            cfg = std::make_unique<wxFileConfig>(in, wxConvUTF8);
        }
    }
    // Callers always get a usable object, empty if the file is missing or unreadable. Empty names
    // and style 0 tie it to no file of its own, which leaves all saving to SaveConfig.
    if (!cfg)
        cfg = std::make_unique<wxFileConfig>(wxString(), wxString(), wxString(), wxString(), 0);
    // A value such as "$HOME/x" must come back as it was stored, not expanded.
    cfg->SetExpandEnvVars(false);
    return cfg;
}

// Writes through a temporary file beside the settings file, then renames.
bool SaveConfig(wxFileConfig& cfg, const wxString& path)
{
    wxLogNull quiet;
    const wxFileName fn(path);
    if (!wxFileName::Mkdir(fn.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL) && !wxFileName::DirExists(fn.GetPath()))
        return false;
    // The whole text is built in memory first, so a failure here leaves the existing file
    // untouched.
    wxMemoryOutputStream out;
    if (!cfg.Save(out, wxConvUTF8))
        return false;
    std::vector<char> bytes(out.GetSize());
    if (!bytes.empty())
        out.CopyTo(bytes.data(), bytes.size());
    return SaveFileAtomically(std::string(path.utf8_str()), bytes.data(), bytes.size()) == 0;
}

wxString Group(const wxString& section) { return "/" + section; }

} // namespace

wxString GetConfigHome() { return EnvOr("XDG_CONFIG_HOME", wxFileName::GetHomeDir() + "/.config"); }
wxString GetDataHome() { return EnvOr("XDG_DATA_HOME", wxFileName::GetHomeDir() + "/.local/share"); }

// Succeeds even when there is no file yet; the profile then starts empty. Changes in a profile
// that is already open are not saved here, so flush it first.
bool OpenAppProfile(const wxString& program, const wxString& company)
{
    g_profilePath = GetConfigHome() + "/" + company + "/" + program + ".conf";
    {
        wxLogNull quiet;
        wxFileName::Mkdir(GetConfigHome() + "/" + company, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    g_profile = LoadConfig(g_profilePath);
    return true;
}

bool FlushAppProfile() { return g_profile && SaveConfig(*g_profile, g_profilePath); }

// The profile is dropped even if saving failed, so a false result means that its unsaved changes
// are gone.
bool CloseAppProfile()
{
    const bool ok = FlushAppProfile();
    g_profile.reset();
    return ok;
}

// The pointer stays owned here and is valid only until the profile is closed or opened again.
wxFileConfig* GetAppProfile() { return g_profile.get(); }
wxString GetAppProfilePath() { return g_profilePath; }

// A key stored with an empty value gives the empty value, not the default.
wxString GetProfileString(const wxString& section, const wxString& key, const wxString& def)
{
    if (!g_profile)
        return def;
    wxString value;
    return g_profile->Read(Group(section) + "/" + key, &value) ? value : def;
}

// The whole text must be a number apart from blanks around it: " 12 " gives 12, "12px" the
// default.
int GetProfileInt(const wxString& section, const wxString& key, int def)
{
    if (!g_profile)
        return def;
    wxString text;
    if (!g_profile->Read(Group(section) + "/" + key, &text))
        return def;
    long v = 0;
    return text.Trim().Trim(false).ToLong(&v) ? static_cast<int>(v) : def;
}

bool WriteProfileString(const wxString& section, const wxString& key, const wxString& value)
{
    return g_profile && g_profile->Write(Group(section) + "/" + key, value);
}

bool WriteProfileInt(const wxString& section, const wxString& key, int value)
{
    return g_profile && g_profile->Write(Group(section) + "/" + key, wxString::Format("%d", value));
}

// The form of the text decides how it is read. "7" gives 7.0, and "-1" and "4294967295" both have
// all 32 bits set and give the default. "-1.000000" is no whole number, so it goes through float
// and gives -1.
double GetProfileDouble(const wxString& section, const wxString& key, double def)
{
    if (!g_profile)
        return def;
    wxString text;
    if (!g_profile->Read(Group(section) + "/" + key, &text))
        return def;
    text.Trim().Trim(false);
    if (text.empty())
        return def;
    // A whole number is a 32-bit value; all bits set means "no value".
    long long whole = 0;
    if (text.ToLongLong(&whole)) {
        const auto u = static_cast<std::uint32_t>(whole);
        return u == 0xFFFFFFFFu ? def : static_cast<double>(u);
    }
    // "nan", "inf" or a number beyond float's range is no usable value.
    float f = 0;
    if (std::sscanf(text.utf8_str(), "%f", &f) != 1 || !std::isfinite(f))
        return def;
    return f;
}

// Six decimals are written even for whole values, so 2 is stored as "2.000000" and is read back
// through the float branch.
bool WriteProfileDouble(const wxString& section, const wxString& key, double value)
{
    return WriteProfileString(section, key, wxString::FromCDouble(value, 6));
}

// The provider takes precedence over the "PreferencePath" setting, and an empty function brings
// the setting back. Its folder is used as given, so it must end in '/' itself.
void SetPreferencePathProvider(std::function<wxString()> provider) { g_prefPathProvider = std::move(provider); }

wxString GetPreferenceFolder()
{
    if (g_prefPathProvider)
        return g_prefPathProvider();
    wxString folder = GetProfileString(kPreferencesSection, "PreferencePath");
    if (!folder.empty() && !folder.EndsWith("/"))
        folder += "/";
    return folder;
}

// A value with a slash is taken as a path; a bare name is put behind the preference folder. If
// that folder is empty, the bare name is returned.
wxString GetPreferenceFilePath(const wxString& key, const wxString& defaultName)
{
    wxString value = GetProfileString(kPreferencesSection, key, defaultName);
    if (!value.Contains("/"))
        value = GetPreferenceFolder() + value;
    return value;
}

void RestoreWindowPlacement(const wxString& section, const wxString& name, wxTopLevelWindow* window,
                            int showCmd, bool restoreSize, bool restorePosition)
{
    if (!window)
        return;
    // Must be built exactly as in SaveWindowPlacement, or the saved values are not found.
    const wxString s = section + "\\" + name;
    const wxRect cur = window->GetRect();
    int show = window->IsMaximized() ? SW_SHOWMAXIMIZED : window->IsIconized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    show = GetProfileInt(s, "showCmd", show);
    int left = GetProfileInt(s, "left", cur.x);
    int top = GetProfileInt(s, "top", cur.y);
    // right and bottom are stored one past the last pixel. For x 100 and width 800, GetRight() is
    // 899 and the stored value 900, so right - left gives the width again.
    int right = GetProfileInt(s, "right", cur.GetRight() + 1);
    int bottom = GetProfileInt(s, "bottom", cur.GetBottom() + 1);
    if (!restoreSize) {
        right = left + cur.width;
        bottom = top + cur.height;
    }
    if (!restorePosition) {
        // Moves the far edges before left and top are overwritten, which keeps the size. With left
        // 50, right 850 and the window at 200, right becomes 1000 and the width stays 800.
        right += cur.x - left;
        bottom += cur.y - top;
        left = cur.x;
        top = cur.y;
    }
    // The work area is that of the display the window is on now, or of display 0 when it is on
    // none.
    int idx = wxDisplay::GetFromWindow(window);
    const wxRect work = wxDisplay(idx == wxNOT_FOUND ? 0u : static_cast<unsigned>(idx)).GetClientArea();
    wxRect r(left, top, right - left, bottom - top);
    if (!work.Contains(r)) {
        // The far edge is corrected first and the near edge last, so a window too large for the
        // work area keeps its top left corner visible. At x 100 and width 1200 in a work area of
        // 1000 from 0, x goes to -200 and then to 0.
        if (r.GetRight() + 1 > work.GetRight() + 1)
            r.x -= (r.GetRight() + 1) - (work.GetRight() + 1);
        if (r.x < work.x)
            r.x = work.x;
        if (r.GetBottom() + 1 > work.GetBottom() + 1)
            r.y -= (r.GetBottom() + 1) - (work.GetBottom() + 1);
        if (r.y < work.y)
            r.y = work.y;
    }
    // -1 keeps the saved state, or the window's present one if nothing was saved.
    if (showCmd != -1)
        show = showCmd;
    window->SetSize(r);
    if (show == SW_SHOWMAXIMIZED)
        window->Maximize();
    else if (show == SW_SHOWMINIMIZED)
        window->Iconize();
}

void SaveWindowPlacement(const wxString& section, const wxString& name, wxTopLevelWindow* window)
{
    if (!window)
        return;
    const wxString s = section + "\\" + name;
    const wxRect r = window->GetRect();
    WriteProfileInt(s, "showCmd",
                    window->IsMaximized() ? SW_SHOWMAXIMIZED : window->IsIconized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    // These five entries are constants that RestoreWindowPlacement doesn't read.
    WriteProfileInt(s, "flags", 0);
    WriteProfileInt(s, "ptMinPosition.x", -1);
    WriteProfileInt(s, "ptMinPosition.y", -1);
    WriteProfileInt(s, "ptMaxPosition.x", -1);
    WriteProfileInt(s, "ptMaxPosition.y", -1);
    WriteProfileInt(s, "left", r.x);
    WriteProfileInt(s, "right", r.GetRight() + 1);
    WriteProfileInt(s, "top", r.y);
    WriteProfileInt(s, "bottom", r.GetBottom() + 1);
}

// The write target is chosen once, here. Without a system file or a writable folder for it, values
// go to the user file.
CMachineKey::CMachineKey(const wxString& systemFile, const wxString& userFile, const wxString& section)
    : m_section(section)
{
    m_system = LoadConfig(systemFile);
    m_user = LoadConfig(userFile);
    // Write where it sticks: the system file when a save may replace it (the
    // rule every save follows, so a read-only file counts as such even for
    // root), or may create it in its folder.
    const wxFileName sys(systemFile);
    const bool sysWritable = wxFileName::FileExists(systemFile)
                                 ? CheckSaveTarget(std::string(systemFile.utf8_str())) == 0
                                 : wxFileName::IsDirWritable(sys.GetPath());
    m_writePath = sysWritable ? systemFile : userFile;
}

CMachineKey::~CMachineKey() = default;

// The user's value hides the system's, and def is given only when neither file has the name.
wxString CMachineKey::ReadString(const wxString& name, const wxString& def) const
{
    wxString v;
    const wxString key = "/" + m_section + "/" + name;
    if (m_user->Read(key, &v))
        return v;
    if (m_system->Read(key, &v))
        return v;
    return def;
}

bool CMachineKey::WriteString(const wxString& name, const wxString& value)
{
    // Re-read the target file so other writers' values are kept.
    auto cfg = LoadConfig(m_writePath);
    cfg->Write("/" + m_section + "/" + name, value);
    if (!SaveConfig(*cfg, m_writePath))
        return false;
    // Updated even when the system file was written, because ReadString asks m_user first and
    // would otherwise return an older user value. A failed save leaves it unchanged.
    m_user->Write("/" + m_section + "/" + name, value);
    return true;
}

bool CMachineKey::WriteInt(const wxString& name, long value) { return WriteString(name, wxString::Format("%ld", value)); }

// The section becomes a file name, so one that is empty or contains '/' or ".." gives null, which
// callers must check for.
std::unique_ptr<CMachineKey> OpenMachineRegistryKey(const wxString& section)
{
    if (section.empty() || section.Contains("/") || section.Contains(".."))
        return nullptr;
    wxString dirs = wxString::FromUTF8(std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "");
    // Only the first folder of the list is used: "/a:/b" gives "/a". An unset list or a relative
    // first entry gives "/etc/xdg".
    wxString first = dirs.BeforeFirst(':');
    if (first.empty() || !first.StartsWith("/"))
        first = "/etc/xdg";
    const wxString systemFile = first + "/Norvel/" + section + ".conf";
    const wxString userFile = GetConfigHome() + "/Norvel/" + section + ".conf";
    return std::make_unique<CMachineKey>(systemFile, userFile, section);
}

// Loads both files anew on each call; keep a key open to read several values. A refused section
// gives def.
wxString ReadMachineRegistryString(const wxString& section, const wxString& name, const wxString& def)
{
    auto key = OpenMachineRegistryKey(section);
    return key ? key->ReadString(name, def) : def;
}

std::unique_ptr<CMachineKey> CreateReminderSettingsKey() { return OpenMachineRegistryKey("Calvisor"); }
