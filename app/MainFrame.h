#pragma once
// The main program's top-level window: hosts the view and its status bar.
// The frame's own commands (sessions, preferences, gamut window) come with
// their workflows.

#include <wx/frame.h>

class CProofDoc;
class CProofView;

class CMainFrame : public wxFrame
{
public:
    CMainFrame();
    // Makes the view for the document and attaches the menu.
    bool CreateView(CProofDoc* doc);
    CProofView* GetView() const { return m_pView; }

    // Sizes the frame so that its client area shows the form exactly.
    void FitToForm(const wxSize& formSize);
    wxSize CalcFrameSize(const wxSize& clientSize) const;
    void SetMessageText(const wxString& text);
    wxString GetMessageText() const;

    // Full-screen grey backdrop of display measuring (built with it).
    void ShowGreyBackground() {}
    void HideGreyBackground() {}
    // Session commands (built with the session file); false = not saved.
    bool SaveSessionCommand() { return false; }
    bool LoadSessionFile(const wxString& path) { (void)path; return false; }

private:
    void OnClose(wxCloseEvent& e);
    CProofView* m_pView = nullptr;
};
