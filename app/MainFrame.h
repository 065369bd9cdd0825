#pragma once
// The main program's top-level window: hosts the view, the status bar and
// menu 115, carries the program-wide commands (sessions, gamut window,
// default profiles, display preferences, readings per patch), keeps its size
// tied to the form and owns the grey backdrop of display measuring.

#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

class CProofDoc;
class CProofView;
class CGreyBGHandler;
class wxActivateEvent;
class wxIconizeEvent;

// System commands, as the old window messages numbered them.
enum : unsigned {
    SC_SIZE = 0xF000,
    SC_MOVE = 0xF010,
    SC_MINIMIZE = 0xF020,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

class CMainFrame : public wxFrame
{
public:
    CMainFrame();
    ~CMainFrame() override;
    // Makes the view for the document and attaches the menu.
    bool CreateView(CProofDoc* doc);
    CProofView* GetView() const { return m_pView; }
    CProofDoc* GetDocument() const;

    // Sizes the frame so that its client area shows the form exactly.
    void FitToForm(const wxSize& formSize);
    // Outer size for a client size; without one, for the view's form.
    wxSize CalcFrameSize(const wxSize& clientSize) const;
    wxSize CalcFrameSize() const;
    // Largest size = the form's; in fit mode also the smallest.
    void UpdateSizeLimits();
    void SetMessageText(const wxString& text);
    wxString GetMessageText() const;

    void ShowGreyBackground();
    void HideGreyBackground();
    CGreyBGHandler* GetGreyBackground() const { return m_pGreyBackground.get(); }

    // Session commands; false = not saved / not loaded.
    bool OnSaveSession();
    void OnOpenSession();
    bool SaveSessionCommand() { return OnSaveSession(); }
    // Loads a session named on the command line; the title follows.
    bool LoadSessionFile(const wxString& path);
    // Opens the session (named at start-up or dropped on the window) and
    // names it in the title.
    bool OpenSessionCommand(const wxString& path);
    void OnDefaultProfiles();
    void OnPreferences();
    void OnReadingsPerPatch(int commandId);
    void OnViewGamut();

    // Whether a command is available now, by the frame's rules.
    bool IsCommandEnabled(int id) const;
    // Brings every menu item's state up to date.
    void UpdateCommandStates();

    // System commands: false when the command is refused and must not run.
    bool BeforeSysCommand(unsigned command);
    void AfterSysCommand(unsigned command);
    // The program came to the front or went to the background.
    void OnActivateApp(bool active);

    // The display workflow's preferences dialog (comes with that workflow);
    // tests and the workflow set it. Runs modally for the display document.
    using DialogRunner = std::function<void(CMainFrame* frame)>;
    static void SetPreferencesDialog(DialogRunner runner);
    // The default-profiles dialog (comes with the printer workflow); returns
    // true when the user confirmed it.
    using ConfirmRunner = std::function<bool(CMainFrame* frame)>;
    static void SetDefaultProfilesDialog(ConfirmRunner runner);

private:
    void OnClose(wxCloseEvent& e);
    void OnIconize(wxIconizeEvent& e);
    void OnAppActivate(wxActivateEvent& e);
    void OnEditCommand(wxCommandEvent& e);
    void UpdateLockIndicators();

    CProofView* m_pView = nullptr;
    std::unique_ptr<CGreyBGHandler> m_pGreyBackground;
    wxTimer m_lockTimer;
};
