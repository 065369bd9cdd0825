#pragma once
// Stored settings. The per-user application profile is a wxFileConfig in
// $XDG_CONFIG_HOME/Norvel/<program>.conf (groups = sections, same value
// names); machine-wide keys are Norvel/<section>.conf in the first
// $XDG_CONFIG_DIRS folder, overridden by a per-user file of the same name
// when that folder is not writable.

#include <functional>
#include <memory>

#include <wx/string.h>

class wxFileConfig;
class wxTopLevelWindow;

inline constexpr const char* kPreferencesSection = "Preferences";

// $XDG_CONFIG_HOME (default ~/.config).
wxString GetConfigHome();
// $XDG_DATA_HOME (default ~/.local/share).
wxString GetDataHome();

// Opens the program's profile; a missing, unreadable or damaged file gives
// defaults (what can be read is kept). Creates missing folders. A program
// of another company keeps its profile in that company's folder.
bool OpenAppProfile(const wxString& program, const wxString& company = "Norvel");
// Writes the profile (atomically) and closes it.
bool CloseAppProfile();
bool FlushAppProfile();
wxFileConfig* GetAppProfile();
wxString GetAppProfilePath();

wxString GetProfileString(const wxString& section, const wxString& key, const wxString& def = wxString());
int GetProfileInt(const wxString& section, const wxString& key, int def);
bool WriteProfileString(const wxString& section, const wxString& key, const wxString& value);
bool WriteProfileInt(const wxString& section, const wxString& key, int value);

double GetProfileDouble(const wxString& section, const wxString& key, double def);
bool WriteProfileDouble(const wxString& section, const wxString& key, double value);

// The preference folder with its trailing '/', as the program defines it.
void SetPreferencePathProvider(std::function<wxString()> provider);
// That folder (with its '/'), empty when none is known.
wxString GetPreferenceFolder();
wxString GetPreferenceFilePath(const wxString& key, const wxString& defaultName);

// Window placements: section "<section>\<name>", ten integer keys.
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };
void RestoreWindowPlacement(const wxString& section, const wxString& name, wxTopLevelWindow* window,
                            int showCmd, bool restoreSize, bool restorePosition);
void SaveWindowPlacement(const wxString& section, const wxString& name, wxTopLevelWindow* window);

// A machine-wide section.
class CMachineKey
{
public:
    CMachineKey(const wxString& systemFile, const wxString& userFile, const wxString& section);
    ~CMachineKey();
    wxString ReadString(const wxString& name, const wxString& def) const;
    bool WriteString(const wxString& name, const wxString& value);
    bool WriteInt(const wxString& name, long value);
    wxString GetWritePath() const { return m_writePath; }

private:
    wxString m_section;
    wxString m_writePath;
    std::unique_ptr<wxFileConfig> m_system, m_user;
};

std::unique_ptr<CMachineKey> OpenMachineRegistryKey(const wxString& section);
wxString ReadMachineRegistryString(const wxString& section, const wxString& name, const wxString& def);
std::unique_ptr<CMachineKey> CreateReminderSettingsKey();
