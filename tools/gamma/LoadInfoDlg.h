#pragma once
// The information dialog shown after a display's curves were loaded: the
// profile's path and whether to show the dialog at start-up.

#include <wx/dialog.h>

class CLoadInfoDlg : public wxDialog
{
public:
    CLoadInfoDlg(const wxString& profilePath, bool showAtStartup);
    // The check box as OK left it; unchanged by Cancel.
    bool GetShowAtStartup() const { return m_show; }

private:
    void OnOK(wxCommandEvent& event);
    bool m_show;
};
