#include "controls/CommandLineInfoEx.h"

#include <wx/wxcrt.h>

#include <filesystem>
#include <system_error>

void CCommandLineInfoEx::ParseParam(const wxString& param, bool isSwitch, bool isLast)
{
    if (isSwitch) {
        m_switches[param] = "TRUE";
        m_lastSwitch = param;
    } else if (!m_lastSwitch.empty()) {
        m_switches[m_lastSwitch] = param;
        m_lastSwitch.clear();
    } else if (m_strFileName.empty()) {
        m_strFileName = param;
    }
    // The standard switches that run the program unseen.
    if (isSwitch && (param.CmpNoCase("Embedding") == 0 || param.CmpNoCase("Automation") == 0))
        m_bShowSplash = false;
    (void)isLast;
}

bool CCommandLineInfoEx::IsSwitch(const wxString& a)
{
    if (a.length() < 2 || (a[0] != '-' && a[0] != '/'))
        return false;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(std::string(a.utf8_str())), ec))
        return false;
    if (a[0] == '-')
        return true;
    // "/nologo" is the other form of "-nologo"; "/tmp/x.psn" is a path even
    // when it does not exist (it is then reported as a file not found).
    for (std::size_t i = 1; i < a.length(); ++i)
        if (!wxIsalnum(a[i]) && a[i] != '_')
            return false;
    return true;
}

void CCommandLineInfoEx::ParseCommandLine(int argc, const wxString* argv)
{
    if (!argv)
        return;
    for (int i = 1; i < argc; ++i) {
        const wxString& a = argv[i];
        const bool isSwitch = IsSwitch(a);
        ParseParam(isSwitch ? a.Mid(1) : a, isSwitch, i + 1 == argc);
    }
}

bool CCommandLineInfoEx::Lookup(const wxString& name, wxString& value) const
{
    const auto it = m_switches.find(name);
    if (it == m_switches.end())
        return false;
    value = it->second;
    return true;
}
