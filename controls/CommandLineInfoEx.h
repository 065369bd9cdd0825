#pragma once
// Command-line switches and their values: "-name value" or "/name value";
// a switch without a value holds "TRUE". Names keep their case. On this
// system a path starts with '/': an argument that names an existing file,
// or a '/' argument that is more than one plain word ("/home/me/a.psn"),
// is a parameter, never a switch.

#include <map>

#include <wx/string.h>

class CCommandLineInfoEx
{
public:
    virtual ~CCommandLineInfoEx() = default;
    virtual void ParseParam(const wxString& param, bool isSwitch, bool isLast);
    // Parses argv[1..argc-1].
    void ParseCommandLine(int argc, const wxString* argv);
    static bool IsSwitch(const wxString& argument);
    bool Lookup(const wxString& name, wxString& value) const;
    // The first plain parameter that follows no switch (a file to open).
    wxString m_strFileName;
    bool m_bShowSplash = true;

private:
    std::map<wxString, wxString> m_switches;
    wxString m_lastSwitch;
};
