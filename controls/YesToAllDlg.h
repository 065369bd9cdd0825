#pragma once
// The question for operations over several files: Yes, Yes to All, No and
// Cancel. Each button ends the dialog with its own id.

#include <wx/dialog.h>

class CYesToAllDlg : public wxDialog
{
public:
    enum { kTemplate = 532, kMessageId = 1156 };
    // Return codes: 1 yes, 6 yes to all, 7 no, 2 cancel.
    enum { kYes = 1, kCancel = 2, kYesToAll = 6, kNo = 7 };

    CYesToAllDlg(const wxString& message, int messageId, const wxString& caption, int templateId, wxWindow* parent);
    bool IsBuilt() const { return m_bBuilt; }
    int ShowModal() override;

private:
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxString m_caption;
    wxString m_message;
    int m_messageId = 0;
    bool m_bBuilt = false;
};

// Runs the question modally; the button that ended it, 0 when it could not run.
int YesToAllBox(const wxString& message, int messageId, const wxString& caption, wxWindow* owner, int templateId);
