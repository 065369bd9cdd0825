#pragma once
// Start-up of the utilities: their string tables in the user's language and
// the main program's settings, which they read but never write.

#include <string>

#include <wx/string.h>

struct ResourceModule;
class wxApp;
class CMachineKey;

// "zh_CN" when the user's language is Chinese, else "en"; once resources
// were started, the language they were started in.
const char* UtilityLanguage();
// Registers the program's resources in that language.
void StartUtilityResources(const ResourceModule& module);
// The utilities' main(): runs the wx application without GDK's OpenGL set-up
// (neither program draws with OpenGL, and setting it up loads the GL driver
// at every start), unless the user's environment asks for a GL mode.
int RunUtility(int argc, char** argv);
// Everything a utility does before its work: no assertion boxes (a start-up
// program never stops the session on one), its name and folders, its
// resources, QuarelProfiler's settings. Returns its command line.
std::string StartUtility(wxApp& app, const wxString& name, const ResourceModule& module);
// Opens QuarelProfiler's per-user settings, where the displays' profiles are
// recorded; the utilities never save them.
void OpenProfilerSettingsForReading();
// A DWORD value of a machine-wide key; def when missing, not a number,
// negative or beyond 2147483647 (the values are compared as signed 32-bit
// numbers, where larger ones would turn negative).
long ReadMachineDword(const CMachineKey* key, const wxString& name, long def);
