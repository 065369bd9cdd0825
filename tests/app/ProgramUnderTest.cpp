// The program handle of the workflows' GUI tests, on the main program's own
// classes.
#include "tests/support/ProgramUnderTest.h"

#include "tests/app/AppTestSupport.h"
#include "tests/support/GuiTest.h"

#include "app/HomePage.h"
#include "app/MainFrame.h"
#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"
#include "controls/MButton.h"
#include "controls/Splash.h"
#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>

namespace quarel::test {

namespace {

// The program's ports fall back to the machine's own (COM1 is /dev/ttyS0)
// when a test has no port settings: a reading page that opens there would
// talk to whatever is on that line (on a virtual machine, its console) and
// meet the tests that run beside it. For the program under test such ports
// are not there; the tests' instruments are on terminals of their own.
int OpenOnlyTheTestsPorts(const char* path, int flags)
{
    // Matched as prefixes, so any number after them is covered: /dev/ttyS0 is refused, while
    // /dev/pts/3 goes on to the real open.
    static constexpr std::string_view kMachinePorts[] = {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM", "/dev/serial/"};
    const std::string_view device(path);
    for (std::string_view prefix : kMachinePorts)
        if (device.substr(0, prefix.size()) == prefix) {
            // The hook stands in for open, so a refusal looks like its failure on a missing
            // device: -1 with errno set.
            errno = ENOENT;
            return -1;
        }
    return ::open(path, flags);
}

} // namespace

// The state behind the handle. The program object and ownDoc are deleted by Finish; the frame is
// ended through Destroy, and the view is only borrowed from it. For Kind::Program the document
// belongs to the program and ownDoc stays null.
struct CProgramUnderTest::Impl
{
    Kind kind = Kind::Program;
    shelltest::CTestProofApp* app = nullptr;
    // Made by Start for the window kinds; the program's own otherwise.
    CProofDoc* ownDoc = nullptr;
    CMainFrame* frame = nullptr;
    CProofView* view = nullptr;
    bool started = false;

    // Reached through the view, so it is null until Start has found one, and again after Finish or
    // WindowClosed. The methods below rely on that null to tell that there is no session.
    CProofDoc* Doc() const { return view ? view->GetDocument() : nullptr; }

    // Constructing a wxApp makes it wxTheApp. The test harness's object is put back at once, so
    // wxTheApp remains the harness's while the program object exists beside it.
    void MakeProgramObject()
    {
        wxApp* harness = wxTheApp;
        app = new shelltest::CTestProofApp;
        wxApp::SetInstance(harness);
    }
    // The wxApp destructor clears the global instance, so the harness's pointer is read before the
    // delete and set again after it. With no program object this does nothing.
    void DeleteProgramObject()
    {
        if (!app)
            return;
        wxApp* harness = wxTheApp;
        delete app;
        app = nullptr;
        wxApp::SetInstance(harness);
    }
};

CProgramUnderTest::CProgramUnderTest(Kind kind) : m_impl(std::make_unique<Impl>())
{
    m_impl->kind = kind;
    // Installed before the program object exists, so no port is opened without it; it stays until
    // Finish.
    SetSerialOpenHook(OpenOnlyTheTestsPorts);
    // Kind::Window goes without a program object, so the methods that go through Program() throw
    // for it.
    if (kind != Kind::Window)
        m_impl->MakeProgramObject();
}

CProgramUnderTest::~CProgramUnderTest() { Finish(); }

// Kind::Program runs the real startup and waits for its windows; the other kinds build a document,
// frame and view by hand. Failures are reported to the test here, and the result only tells the
// caller whether to go on.
bool CProgramUnderTest::Start()
{
    using namespace std::chrono_literals;
    Impl& p = *m_impl;
    if (p.started) {
        ADD_FAILURE() << "the program was started twice";
        return false;
    }
    // Set before anything is tried, so a Start that failed cannot be repeated on a half-made
    // program.
    p.started = true;
    if (p.kind == Kind::Program) {
        if (!p.app || !p.app->InitInstance()) {
            ADD_FAILURE() << "the program did not start";
            return false;
        }
        // The user need not wait out the splash's time: it goes as soon as
        // the main frame is up, as a click on it would make it go.
        if (!WaitFor([&] { return p.app->GetMainFrame() && p.app->GetMainFrame()->IsShownOnScreen(); })) {
            ADD_FAILURE() << "the main frame did not show";
            return false;
        }
        if (CSplash* splash = p.app->GetSplash())
            splash->Close();
        // Close only asks the splash to go; the program has let go of it once GetSplash returns
        // null.
        if (!WaitFor([&] { return p.app->GetSplash() == nullptr; }, 10s)) {
            ADD_FAILURE() << "the splash did not go";
            return false;
        }
        p.frame = p.app->GetMainFrame();
        if (!p.frame || !WaitFor([&] { return p.frame->IsShownOnScreen(); })) {
            ADD_FAILURE() << "the main frame did not show";
            return false;
        }
        p.view = p.frame->GetView();
        if (!p.view || !p.app->GetDocument()) {
            ADD_FAILURE() << "the main frame has no view or document";
            return false;
        }
        return true;
    }
    // Finish deletes this document, also when Start fails further down.
    p.ownDoc = new CProofDoc;
    p.frame = new CMainFrame;
    if (!p.frame->CreateView(p.ownDoc)) {
        ADD_FAILURE() << "the main frame made no view";
        return false;
    }
    p.view = p.frame->GetView();
    // The program object, where this kind has one, learns of the view before the document and the
    // view are initialised.
    if (p.app)
        p.app->SetMainView(p.view);
    p.ownDoc->OnNewDocument();
    p.view->OnInitialUpdate();
    p.frame->Show();
    PumpEvents();
    return true;
}

// Runs from the destructor and may also be called earlier by a test. The pointers are cleared at
// the end, so a second call finds nothing left to destroy.
void CProgramUnderTest::Finish()
{
    Impl& p = *m_impl;
    if (p.kind == Kind::Program) {
        if (p.app) {
            if (CMainFrame* frame = p.app->GetMainFrame())
                frame->Destroy();
            // Destroy on a top-level window only schedules its deletion; the events must run for
            // the frame to go before ExitInstance.
            PumpEvents();
            p.app->ExitInstance();
        }
    } else if (p.frame || p.ownDoc) {
        // The order is page, frame, document. The view works on the document, so the document is
        // deleted only after the pending destruction of the frame has been pumped.
        if (p.view)
            p.view->ShowPage(nullptr);
        if (p.frame)
            p.frame->Destroy();
        PumpEvents();
        delete p.ownDoc;
        // The view went with the frame, and the program object must not keep a pointer to it.
        if (p.app)
            p.app->SetMainView(nullptr);
    }
    p.ownDoc = nullptr;
    p.frame = nullptr;
    p.view = nullptr;
    p.DeleteProgramObject();
    SetSerialOpenHook(nullptr);
}

CShell& CProgramUnderTest::Shell() const
{
    CProofDoc* doc = m_impl->Doc();
    // Only after a successful Start; a test that asks before has failed already.
    if (!doc || !doc->GetDocShell())
        throw std::logic_error("the program under test has not started");
    return *doc->GetDocShell();
}

// These accessors, down to BeepCount, give null, an empty string or 0 while there is no window, so
// they may be called before Start and after Finish.
wxFrame* CProgramUnderTest::MainFrame() const { return m_impl->frame; }
wxWindow* CProgramUnderTest::ViewWindow() const { return m_impl->view; }
wxWindow* CProgramUnderTest::NextButton() const { return m_impl->view ? m_impl->view->m_pNextButton : nullptr; }
wxWindow* CProgramUnderTest::BackButton() const { return m_impl->view ? m_impl->view->m_pBackButton : nullptr; }
wxWindow* CProgramUnderTest::HomeButton() const { return m_impl->view ? m_impl->view->m_pHomeButton : nullptr; }

void CProgramUnderTest::ShowPage(CPageDialog* page)
{
    if (m_impl->view)
        m_impl->view->ShowPage(page);
}

CPageDialog* CProgramUnderTest::ShownPage() const { return m_impl->view ? m_impl->view->GetCurrentPage() : nullptr; }

wxString CProgramUnderTest::TitleText() const { return m_impl->view ? m_impl->view->GetTitleText() : wxString(); }
int CProgramUnderTest::BeepCount() const { return m_impl->view ? m_impl->view->GetBeepCount() : 0; }

// Gives the document's own list, so a test can put its own page into a slot. A reference cannot
// stand for a missing list, hence the exception.
std::vector<CPageDialog*>& CProgramUnderTest::WizardPages(int wizard)
{
    CProofDoc* doc = m_impl->Doc();
    std::vector<CPageDialog*>* pages = doc ? doc->GetWizardPages(wizard) : nullptr;
    if (!pages)
        throw std::logic_error("no such wizard in the session");
    return *pages;
}

CPageDialog* CProgramUnderTest::SetCurrentPage(int wizard, int index)
{
    CProofDoc* doc = m_impl->Doc();
    return doc ? doc->SetCurrentPage(wizard, index) : nullptr;
}

int CProgramUnderTest::CurrentIndex() const
{
    CProofDoc* doc = m_impl->Doc();
    // -1 cannot be mistaken for a page, since 0 is the first one.
    return doc ? doc->GetCurrentIndex() : -1;
}

int CProgramUnderTest::BuildInProgress() const
{
    CProofDoc* doc = m_impl->Doc();
    return doc ? doc->m_bBuildInProgress : 0;
}

CPageDialog* CProgramUnderTest::HomePage() const
{
    CProofDoc* doc = m_impl->Doc();
    return doc ? doc->m_pHomePage : nullptr;
}

bool CProgramUnderTest::IsCommandEnabled(int id) const { return m_impl->frame && m_impl->frame->IsCommandEnabled(id); }

void CProgramUnderTest::UpdateCommandStates()
{
    if (m_impl->frame)
        m_impl->frame->UpdateCommandStates();
}

bool CProgramUnderTest::SaveSessionCommand() { return m_impl->frame && m_impl->frame->OnSaveSession(); }

wxString CProgramUnderTest::GetGenericRGBProfile() const
{
    return m_impl->app ? m_impl->app->GetGenericRGBProfile() : wxString();
}

namespace {
// The callers below hand out references into the program object, so there is nothing to return
// without one: Kind::Window and any call after Finish end in the exception.
shelltest::CTestProofApp& Program(shelltest::CTestProofApp* app)
{
    if (!app)
        throw std::logic_error("the test has no program object");
    return *app;
}
} // namespace

// The object exists from the constructor on, so values written through these references before
// Start are in place when InitInstance runs. The references die with the object in Finish.
std::vector<wxString>& CProgramUnderTest::CommandLine() { return Program(m_impl->app).commandLine; }
int& CProgramUnderTest::RefuseGammaWrites() { return Program(m_impl->app).refuseWrites; }
int CProgramUnderTest::GammaWrites() const { return Program(m_impl->app).writes; }
bool& CProgramUnderTest::GammaReadOk() { return Program(m_impl->app).readOk; }

// display workflow

void CProgramUnderTest::UseScreenGammaRamp() { Program(m_impl->app).screenRamp = true; }

// OnHome, OnNext and OnBack call the view's handlers directly, without the pointer or the buttons,
// and do nothing while there is no view.
void CProgramUnderTest::OnHome()
{
    if (m_impl->view)
        m_impl->view->OnHome();
}

void CProgramUnderTest::OnNext()
{
    if (m_impl->view)
        m_impl->view->OnNext();
}

void CProgramUnderTest::OnBack()
{
    if (m_impl->view)
        m_impl->view->OnBack();
}

CPageDialog* CProgramUnderTest::PageById(int pageId) const
{
    CProofDoc* doc = m_impl->Doc();
    return doc ? doc->GetPageById(pageId) : nullptr;
}

COutcome CProgramUnderTest::SaveSession(const wxString& path)
{
    CProofDoc* doc = m_impl->Doc();
    // A missing session comes back as a failed outcome, so a test sees it in the same check as a
    // failed save.
    return doc ? doc->SaveSession(path) : COutcome::Failed("the program under test has no session");
}

COutcome CProgramUnderTest::LoadSession(const wxString& path)
{
    CProofDoc* doc = m_impl->Doc();
    return doc ? doc->LoadSession(path) : COutcome::Failed("the program under test has no session");
}

CGreyBGHandler* CProgramUnderTest::GreyBackground() const
{
    return m_impl->frame ? m_impl->frame->GetGreyBackground() : nullptr;
}

bool CProgramUnderTest::GetSecondCmsObject(ICmsUnknown*& out) { return Program(m_impl->app).GetSecondCmsObject(out); }

// For a test in which the frame has already been closed. Forgetting the pointers keeps Finish from
// calling Destroy on a window that is gone; ownDoc is kept, so for the window kinds Finish still
// deletes the document.
void CProgramUnderTest::WindowClosed()
{
    m_impl->frame = nullptr;
    m_impl->view = nullptr;
}

} // namespace quarel::test
