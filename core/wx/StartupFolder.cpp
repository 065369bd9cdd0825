/*
 * Writes an autostart entry for a program and reports failures to the user. The path is checked
 * first, then made absolute, and the entry is named after it; messages come from the string table
 * or the English fallback.
 */
#include "core/wx/StartupFolder.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include "core/StartupShortcut.h"

#include <wx/app.h>
#include <wx/filename.h>

namespace {

// Null when there is no application object or it has no top window.
wxWindow* MainWindow() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

// The string table's text, or the program's own English text when a table
// lacks it.
wxString Text(unsigned id, const char* fallback)
{
    wxString text;
    return LoadStringResource(id, text) ? text : wxString::FromUTF8(fallback);
}

} // namespace

bool AddToStartupFolder(const wxString& programPath)
{
    const wxFileName program(programPath);
    if (programPath.empty() || !program.FileExists()) {
        const wxString format = Text(IDS_STARTUP_APP_MISSING, "Can't find the startup application: %s");
        // The temporary UTF-8 buffers live until the end of the full expression, so their pointers
        // stay valid during the call.
        AppWarningBoxText(MainWindow(), format.utf8_str(), program.GetFullName().utf8_str().data());
        return false;
    }
    wxFileName absolute(program);
    // The entry must not depend on the directory that is current when it is created.
    absolute.MakeAbsolute();
    // GetName drops the extension, so "/opt/tool.bin" becomes "tool.desktop".
    const std::filesystem::path link = GetStartupFolder() / (absolute.GetName().utf8_string() + ".desktop");
    const HRESULT hr = CreateShortcut(absolute.GetFullPath().utf8_str(), link.c_str(), nullptr, "-Startup", true);
    if (FAILED(hr)) {
        const wxString format = Text(IDS_STARTUP_INSTALL_FAILED, "Could not install %s into the StartUp folder");
        AppWarningBoxText(MainWindow(), format.utf8_str(), absolute.GetName().utf8_str().data());
        return false;
    }
    return true;
}
