#pragma once
// The whole program started inside a GUI test, reached the way its workflows
// reach it: through its shell, plus the few things a test looks at that no
// page needs (the main frame, the navigation buttons, the title, the beeps).
// Nothing of the main program's own classes shows here, so that a workflow's
// tests stay beside the workflow and not above it.

#include "core/Outcome.h"
#include "wizard/Shell.h"

#include <memory>
#include <vector>

#include <wx/string.h>

class CPageDialog;
class CGreyBGHandler;
class wxFrame;
class wxWindow;

namespace quarel::test {

class CProgramUnderTest
{
public:
    // Program: the program object started as the user starts it (splash,
    // main frame, session document). Window: a session document in a shown
    // main frame and view, without a program object. WindowAndProgram: the
    // same window, and a program object that is not started but names the
    // window's view as its main one.
    enum class Kind { Program, Window, WindowAndProgram };

    // The program object (Program, WindowAndProgram) is made here, inside
    // the test harness, which stays wxTheApp.
    explicit CProgramUnderTest(Kind kind = Kind::Program);
    ~CProgramUnderTest();
    CProgramUnderTest(const CProgramUnderTest&) = delete;
    CProgramUnderTest& operator=(const CProgramUnderTest&) = delete;

    // Program: starts it and waits until the splash has gone and the main
    // frame is on screen. Window kinds: makes and shows the window. False
    // (with the reason added as a test failure) when that fails.
    bool Start();
    // Ends what Start made and the program object; again is harmless.
    void Finish();

    // What the workflows ask of the program through.
    CShell& Shell() const;

    // The main frame, the view the pages sit in, its navigation buttons.
    wxFrame* MainFrame() const;
    wxWindow* ViewWindow() const;
    wxWindow* NextButton() const;
    wxWindow* BackButton() const;
    wxWindow* HomeButton() const;
    // A page shown in the view outside the wizards' order (null: none), and
    // the page the view shows, whichever it is.
    void ShowPage(CPageDialog* page);
    CPageDialog* ShownPage() const;
    wxString TitleText() const;
    int BeepCount() const;

    // The session document: a wizard's pages (a test may stand its own page
    // in for one), the index of the current page within its wizard, and the
    // build flag that keeps the session from closing.
    std::vector<CPageDialog*>& WizardPages(int wizard);
    CPageDialog* SetCurrentPage(int wizard, int index);
    int CurrentIndex() const;
    int BuildInProgress() const;
    CPageDialog* HomePage() const;

    // The main frame's commands: whether one is available now, bringing the
    // menu's states up to date, and Save Session.
    bool IsCommandEnabled(int id) const;
    void UpdateCommandStates();
    bool SaveSessionCommand();

    // The program object's own: the preference folder's generic RGB profile.
    wxString GetGenericRGBProfile() const;

    // The test program object's knobs (Program, WindowAndProgram): its
    // command line, and the simulated gamma ramp (reads fail unless
    // gammaReadOk; the next refuseGammaWrites writes fail; gammaWrites
    // counts them).
    std::vector<wxString>& CommandLine();
    int& RefuseGammaWrites();
    int GammaWrites() const;
    bool& GammaReadOk();

    // display workflow
    // The test program object reads and writes the screen's ramp (through
    // the gamma ramp backend) as the real program does, not the stand-in.
    void UseScreenGammaRamp();
    // The navigation buttons' handlers, run without the pointer.
    void OnHome();
    void OnNext();
    void OnBack();
    // A page of the session by its id (null: none).
    CPageDialog* PageById(int pageId) const;
    // The session saved to and read from a file, as the File menu does.
    COutcome SaveSession(const wxString& path);
    COutcome LoadSession(const wxString& path);
    // The main frame's grey backdrop behind the measuring pages.
    CGreyBGHandler* GreyBackground() const;
    // The program object's engine instance for version 4 profiles.
    bool GetSecondCmsObject(ICmsUnknown*& out);
    // The test closed the window (File > Exit, the window manager's close):
    // the handle forgets the frame and its view, and keeps the session
    // document until Finish.
    void WindowClosed();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quarel::test
