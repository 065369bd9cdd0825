#include "controls/CommandLineInfoEx.h"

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

void CCommandLineInfoEx::ParseCommandLine(int argc, const wxString* argv)
{
    for (int i = 1; i < argc; ++i) {
        const wxString& a = argv[i];
        const bool isSwitch = a.length() > 1 && (a[0] == '-' || a[0] == '/');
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
