/*
 * Builds the warning dialog and reduces every way of leaving it to IDOK or IDCANCEL. DoModal
 * either runs it modally or hands it to the installed hook, which is shared by all instances. The
 * button and close handlers work in both cases, since they record the return code before closing.
 */
#include "controls/ContinueConcelDlg.h"

#include "core/wx/Messages.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {
CContinueConcelDlg::RunHook g_hook;
}

CContinueConcelDlg::CContinueConcelDlg(wxWindow* parent)
    : wxDialog(parent, IDD, "Warning", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)), 0,
             wxALL, 10);
    m_text = new wxStaticText(this, IDC_MESSAGE, wxString());
    row->Add(m_text, 1, wxALL | wxEXPAND, 10);
    top->Add(row, 1, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* go = new wxButton(this, wxID_OK, "Continue");
    buttons->Add(go, 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT | wxBOTTOM, 5);
    go->SetDefault();
    SetSizer(top);
    // Plain button ids become the answers callers compare against.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        const int answer = e.GetId() == wxID_OK ? IDOK : IDCANCEL;
        SetReturnCode(answer);
        // EndModal is valid only during a modal run; under a hook the dialog is just hidden and
        // stays alive for its owner.
        if (IsModal())
            EndModal(answer);
        else
            Hide();
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
        SetReturnCode(IDCANCEL);
        if (IsModal())
            EndModal(IDCANCEL);
        else
            Hide();
    });
}

void CContinueConcelDlg::SetMessage(const wxString& text)
{
    m_message = text;
    m_text->SetLabel(text);
    // Wrapping must follow SetLabel and precede SetSizeHints, so that the dialog is fitted to the
    // wrapped text.
    m_text->Wrap(ConvertDialogToPixels(wxSize(220, 0)).x);
    GetSizer()->SetSizeHints(this);
    CentreOnParent();
}

int CContinueConcelDlg::DoModal()
{
    if (g_hook) {
        // A hook that reads the return code without pressing a button gets Cancel.
        SetReturnCode(IDCANCEL);
        return g_hook(*this);
    }
    const int answer = ShowModal();
    return answer == IDOK ? IDOK : IDCANCEL;
}

CContinueConcelDlg::RunHook CContinueConcelDlg::SetRunHook(RunHook hook)
{
    RunHook old = std::move(g_hook);
    g_hook = std::move(hook);
    return old;
}
