/*
 * Builds the dialogs from XRC templates, runs them modally and hands the results back through
 * public members. Controls are found by name once, given fixed numbers and looked up by those
 * numbers from then on. The caller constructs a dialog, sets its members and calls DoModal, which
 * copies them into the controls; OK copies the controls back, and OK, Cancel and the close box end
 * in EndWith. A control that is missing leaves a null pointer, and the code that would use it is
 * skipped.
 */
#include "editor/FineTuneWarningDlgs.h"

#include "core/wx/Messages.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

struct NamedId
{
    const char* name;
    int id;
};

// Loads the template (a bare captioned dialog when it is missing) and gives
// its controls their numbers.
void LoadDialogTemplate(wxDialog* dialog, wxWindow* parent, const char* name, int templateId,
                        std::initializer_list<NamedId> ids)
{
    {
        // A missing template is an expected case, so the loader's log message is held back. The
        // inner block ends the silence before the controls are numbered.
        wxLogNull quiet;
        if (!wxXmlResource::Get()->LoadDialog(dialog, parent, name))
            dialog->Create(parent, templateId, wxString(), wxDefaultPosition, wxDefaultSize,
                           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    }
    // FindWindow gives null for a name the template lacks, so one list of names can serve both
    // warnings.
    for (const auto& n : ids)
        if (wxWindow* w = dialog->FindWindow(n.name))
            w->SetId(n.id);
}

} // namespace

// ---- the warnings' shared part -----------------------------------------------------------------

CFineTuneWarningBase::CFineTuneWarningBase(wxWindow* parent, const char* name, int templateId)
{
    LoadDialogTemplate(this, parent, name, templateId,
                       {{"IDC_FT_WARNING_ICON", IDC_FT_WARNING_ICON},
                        {"IDC_FT_DONT_SHOW", IDC_FT_DONT_SHOW},
                        {"IDC_FT_WARNING_TITLE", IDC_FT_WARNING_TITLE},
                        {"IDC_FT_WARNING_TEXT", IDC_FT_WARNING_TEXT},
                        {"IDC_FT_START_TITLE", IDC_FT_START_TITLE},
                        {"IDC_FT_START_TEXT", IDC_FT_START_TEXT}});
    // The cast gives null for an absent control and for one of another type, so later code needs
    // just one test.
    m_icon = dynamic_cast<wxStaticBitmap*>(FindWindow(IDC_FT_WARNING_ICON));
    m_check = dynamic_cast<wxCheckBox*>(FindWindow(IDC_FT_DONT_SHOW));
    // OnCancel is virtual and is looked up when the event arrives, so a derived override also
    // answers the Cancel button and the close box.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
}

int CFineTuneWarningBase::DoModal()
{
    // Runs here and not in the constructor, where a derived override would not be reached and the
    // caller could not yet have set the members it reads.
    OnInitDialog();
    CentreOnParent();
    return ShowModal() == IDOK ? IDOK : IDCANCEL;
}

void CFineTuneWarningBase::OnInitDialog()
{
    if (m_check)
        m_check->SetValue(m_bDontShow != 0);
    if (m_icon)
        m_icon->SetBitmap(wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX));
}

void CFineTuneWarningBase::OnCancel() { EndWith(IDCANCEL); }

void CFineTuneWarningBase::OnOK()
{
    // The member is written on this path alone, which is why a cancelled run keeps the caller's
    // value.
    if (m_check)
        m_bDontShow = m_check->GetValue() ? 1 : 0;
    EndWith(IDOK);
}

void CFineTuneWarningBase::EndWith(int answer)
{
    // EndModal may be called only while the modal loop runs. Outside it the answer is just stored
    // as the return code.
    if (IsModal())
        EndModal(answer);
    else
        SetReturnCode(answer);
}

// ---- 740 ---------------------------------------------------------------------------------------

CFineTuneWarningDlg::CFineTuneWarningDlg(wxWindow* parent)
    : CFineTuneWarningBase(parent, "IDD_FINE_TUNE_WARNING", IDD_FINE_TUNE_WARNING)
{
}

void CFineTuneWarningDlg::OnInitDialog()
{
    CFineTuneWarningBase::OnInitDialog();
    if (!m_bAllowCancel)
        if (wxWindow* cancel = FindWindow(wxID_CANCEL))
            cancel->Hide();
}

void CFineTuneWarningDlg::OnCancel()
{
    // The informative form ends only with OK, so Escape and the close box
    // read the check box too.
    if (m_bAllowCancel)
        CFineTuneWarningBase::OnCancel();
    else
        OnOK();
}

// ---- 5135 --------------------------------------------------------------------------------------

CFineTuneStartWarningDlg::CFineTuneStartWarningDlg(wxWindow* parent)
    : CFineTuneWarningBase(parent, "IDD_FINE_TUNE_START_WARNING", IDD_FINE_TUNE_START_WARNING)
{
}

// ---- 5136 --------------------------------------------------------------------------------------

CEnterNameDlg::CEnterNameDlg(wxWindow* parent)
{
    LoadDialogTemplate(this, parent, "IDD_ENTER_NAME", IDD_ENTER_NAME,
                       {{"IDC_ENTER_NAME_EDIT", IDC_ENTER_NAME_EDIT}});
    m_edit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_ENTER_NAME_EDIT));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (m_edit)
            m_strName = m_edit->GetValue();
        EndWith(IDOK);
    }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndWith(IDCANCEL); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndWith(IDCANCEL); });
}

int CEnterNameDlg::DoModal()
{
    if (m_edit) {
        // The limit restricts typing, while Left cuts a longer starting name: 100 characters come
        // in as the first 80. ChangeValue sets the text without sending a text event.
        m_edit->SetMaxLength(kEnterNameMaxLength);
        m_edit->ChangeValue(m_strName.Left(kEnterNameMaxLength));
        m_edit->SetFocus();
    }
    CentreOnParent();
    return ShowModal() == IDOK ? IDOK : IDCANCEL;
}

void CEnterNameDlg::EndWith(int answer)
{
    if (IsModal())
        EndModal(answer);
    else
        SetReturnCode(answer);
}
