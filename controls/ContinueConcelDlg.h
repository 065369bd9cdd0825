#pragma once
// The modal "Warning" dialog that asks whether to go on: an icon, the
// message, the default button "Continue" (IDOK) and "Cancel" (IDCANCEL).

#include <wx/dialog.h>

#include <functional>

class wxStaticText;

class CContinueConcelDlg : public wxDialog
{
public:
    enum { IDD = 8027, IDC_MESSAGE = 1853 };

    explicit CContinueConcelDlg(wxWindow* parent);
    void SetMessage(const wxString& text);
    wxString GetMessage() const { return m_message; }
    // IDOK (Continue) or IDCANCEL.
    int DoModal();

    // Tests and scripted runs get the shown dialog instead of a modal run
    // and answer IDOK or IDCANCEL (pressing its buttons sets the return code
    // they can read back). Returns the previous hook.
    using RunHook = std::function<int(CContinueConcelDlg& dialog)>;
    static RunHook SetRunHook(RunHook hook);

private:
    wxString m_message;
    wxStaticText* m_text = nullptr;
};
