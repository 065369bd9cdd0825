/*
 * Brings a utility up in a fixed order: RunUtility prepares the environment and enters wxWidgets,
 * and StartUtility, called once the application object exists, undoes that preparation, sets up
 * name, folders, resources and settings and hands back the command line. The language chosen when
 * the resources start is kept in g_language, so later callers get the language of the loaded
 * strings even if the environment changes.
 */
#include "tools/common/wx/UtilityApp.h"

#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"
#include "tools/common/UtilityOptions.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/stdpaths.h>

#include <wx/crt.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* g_language = nullptr;
// RunUtility set GDK_GL, to be taken back once GTK has read it.
bool g_glSetHere = false;

// The first non-empty variable decides alone, and only its first two letters count: "zh_TW" gives
// "zh_CN", while "de:zh" gives "en". The results are string literals, so g_language may keep the
// pointer.
const char* UserLanguage()
{
    // The first of the variables that name the language, as gettext takes them.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return std::strncmp(v, "zh", 2) == 0 ? "zh_CN" : "en";
    }
    return "en";
}

} // namespace

const char* UtilityLanguage() { return g_language ? g_language : UserLanguage(); }

void StartUtilityResources(const ResourceModule& module)
{
    g_language = UserLanguage();
    SetResourceModule(&module, g_language);
}

int RunUtility(int argc, char** argv)
{
    // Must come before wxEntry, which initializes GTK. A value set by the user is left alone, and
    // g_glSetHere stays false so that StartUtility does not remove it.
    if (!std::getenv("GDK_GL")) {
        setenv("GDK_GL", "disable", 1);
        g_glSetHere = true;
    }
    return wxEntry(argc, argv);
}

std::string StartUtility(wxApp& app, const wxString& name, const ResourceModule& module)
{
    // GTK has read it by now; programs started later get the user's environment.
    if (g_glSetHere) {
        unsetenv("GDK_GL");
        g_glSetHere = false;
    }
    std::vector<std::string> args;
    for (int i = 0; i < app.argc; ++i)
        args.push_back(app.argv[i].utf8_string());
    // raw points into the strings of args, so it is filled only once args is complete; adding to
    // args later could leave the pointers dangling.
    std::vector<const char*> raw;
    for (const std::string& a : args)
        raw.push_back(a.c_str());
    wxDisableAsserts();
    app.SetAppName(name);
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    StartUtilityResources(module);
    OpenProfilerSettingsForReading();
    return JoinArguments(int(raw.size()), raw.data());
}

void OpenProfilerSettingsForReading() { OpenAppProfile("QuarelProfiler"); }

long ReadMachineDword(const CMachineKey* key, const wxString& name, long def)
{
    if (!key)
        return def;
    const wxString text = key->ReadString(name, wxString()).Trim().Trim(false);
    unsigned long value = 0;
    // The first character must be a digit because the conversion may accept a sign and wrap "-1"
    // to a huge value. "2147483647" is returned, "2147483648" and "12a" give def.
    if (text.empty() || !wxIsdigit(text[0]) || !text.ToULong(&value) || value > 0x7FFFFFFFul)
        return def;
    return long(value);
}
