#include "tools/common/wx/UtilityApp.h"

#include "core/wx/Preferences.h"
#include "core/wx/ResourceModule.h"

#include <wx/crt.h>

#include <cstdlib>
#include <cstring>

namespace {

const char* g_language = nullptr;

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

void OpenProfilerSettingsForReading() { OpenAppProfile("QuarelProfiler"); }

long ReadMachineDword(const CMachineKey* key, const wxString& name, long def)
{
    if (!key)
        return def;
    const wxString text = key->ReadString(name, wxString()).Trim().Trim(false);
    unsigned long value = 0;
    if (text.empty() || !wxIsdigit(text[0]) || !text.ToULong(&value) || value > 0x7FFFFFFFul)
        return def;
    return long(value);
}
