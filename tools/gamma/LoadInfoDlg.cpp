/*
 * Fills the information dialog from its resource template and runs it until OK, Escape or the
 * close box ends it. Only OK copies the check box to m_show, which the caller reads afterwards.
 */
#include "tools/gamma/LoadInfoDlg.h"

#include "tools/common/wx/UtilityApp.h"

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

CLoadInfoDlg::CLoadInfoDlg(const wxString& profilePath, bool showAtStartup) : m_show(showAtStartup)
{
    // The template creates the window and its controls, so the lookups below must follow it.
    wxXmlResource::Get()->LoadDialog(this, nullptr, wxString("IDD_LOAD_") + UtilityLanguage());
    if (auto* path = XRCCTRL(*this, "IDC_PROFILE_PATH", wxStaticText))
        path->SetLabel(profilePath.Left(260));
    if (auto* box = XRCCTRL(*this, "IDC_SHOW_AT_STARTUP", wxCheckBox))
        box->SetValue(showAtStartup);
    Bind(wxEVT_BUTTON, &CLoadInfoDlg::OnOK, this, wxID_OK);
    // Escape and the close box leave the setting as it was (wx would take
    // the only button, OK, for them).
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE)
            EndModal(wxID_CANCEL);
        else
            e.Skip();
    });
    // With no escape button set, wx's own close handling would find nothing to press.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_CANCEL); });
    Fit();
    CentreOnScreen();
}

void CLoadInfoDlg::OnOK(wxCommandEvent&)
{
    if (auto* box = XRCCTRL(*this, "IDC_SHOW_AT_STARTUP", wxCheckBox))
        m_show = box->GetValue();
    EndModal(wxID_OK);
}
