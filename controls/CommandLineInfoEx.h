#pragma once
// Command-line switches and their values: "-name value" or "/name value";
// a switch without a value holds "TRUE". Names keep their case.

#include <map>

#include <wx/string.h>

class CCommandLineInfoEx
{
public:
    virtual ~CCommandLineInfoEx() = default;
    virtual void ParseParam(const wxString& param, bool isSwitch, bool isLast);
    // Parses argv[1..argc-1].
    void ParseCommandLine(int argc, const wxString* argv);
    bool Lookup(const wxString& name, wxString& value) const;
    // The first plain parameter that follows no switch (a file to open).
    wxString m_strFileName;
    bool m_bShowSplash = true;

private:
    std::map<wxString, wxString> m_switches;
    wxString m_lastSwitch;
};
