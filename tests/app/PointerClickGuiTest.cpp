// The program driven with the real pointer (XTest through the X server):
// buttons whose handlers change the page, and controls whose owners destroy
// them from their own notification. The test command runs these once more
// in a build with AddressSanitizer, which fails on any use after free.
#include "tests/app/AppTestSupport.h"

#include "wizard/ControlIds.h"
#include "app/HomePage.h"
#include "wizard/PageDialog.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"
#include "printer/ProofPrintDoc.h"

#include "controls/ColorSwatchButton.h"
#include "controls/ControlNotify.h"
#include "controls/ControlRegion.h"
#include "controls/MButton.h"
#include "controls/RegionButton.h"
#include "controls/Splash.h"
#include "controls/StretchButton.h"
#include "controls/SuperStatic.h"
#include "controls/TextMButton.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <cctype>
#include <functional>
#include <typeinfo>

using namespace quarel::test;
using shelltest::ScopedApp;

namespace {

class PointerClicks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.SeedPreferenceFolder();
        ASSERT_TRUE(app->InitInstance());
        // The splash goes first: it would take the first click.
        if (CSplash* splash = app->GetSplash())
            splash->Close();
        ASSERT_TRUE(WaitFor([&] { return app->GetSplash() == nullptr; }, std::chrono::milliseconds(10000)));
        frame = app->GetMainFrame();
        ASSERT_NE(frame, nullptr);
        view = frame->GetView();
        doc = app->GetDocument();
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
        PumpEvents(std::chrono::milliseconds(100));
    }
    void TearDown() override { app.Finish(); }

    wxWindow* HomeButton(int id) const
    {
        wxWindow* home = doc->m_pHomePage->GetSafeWindow();
        return home ? home->FindWindow(id) : nullptr;
    }
    // The class name a placeholder page shows, or a built page's own
    // class; "" when the page is not on screen.
    wxString ShownPageName() const
    {
        CPageDialog* page = view->GetCurrentPage();
        wxWindow* w = page ? page->GetSafeWindow() : nullptr;
        if (!w || !w->IsShownOnScreen())
            return wxString();
        if (wxWindow* label = FindByName(w, "PlaceholderName"))
            return label->GetLabel();
        std::string mangled = typeid(*page).name();
        std::size_t i = 0;
        while (i < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[i])))
            ++i;
        return wxString(mangled.substr(i));
    }
    // Every patch of the document's linearization or colour list read.
    void ReadWholeTarget(bool linear)
    {
        CProofPrintDoc* print = doc->m_pPrintDoc;
        int count = 0;
        if (linear)
            print->GetLinearPatches(&count, nullptr, nullptr);
        else
            print->GetColorPatches(&count, nullptr, nullptr);
        ASSERT_GT(count, 0);
        double* block = CProofPrintDocCore::AllocMeasured(count);
        for (int i = 0; block && i < count; ++i) {
            block[3 * i] = 50;
            block[3 * i + 1] = block[3 * i + 2] = 0;
        }
        if (linear)
            print->SetAcquiredLinearData(block ? count : 0, block);
        else
            print->SetAcquiredColorData(block ? count : 0, block);
    }
    bool At(int wizard, int index) const
    {
        return doc->GetCurrentWizard() == wizard && (wizard == 0 || doc->GetCurrentIndex() == index);
    }
    // Clicks a navigation or task button and waits for the page it leads to.
    void ClickTo(wxWindow* button, int wizard, int index)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(PointerClick(button));
        ASSERT_TRUE(WaitFor([&] { return At(wizard, index); }))
            << "at " << doc->GetCurrentWizard() << "/" << doc->GetCurrentIndex() << ", expected " << wizard << "/"
            << index;
        // The program goes on: the new page is on screen and paints.
        PumpEvents(std::chrono::milliseconds(30));
        ASSERT_NE(view->GetCurrentPage(), nullptr);
        EXPECT_TRUE(view->GetCurrentPage()->GetSafeWindow()->IsShownOnScreen());
    }

    shelltest::ShellEnv env{"pointer"};
    ScopedApp app;
    CMainFrame* frame = nullptr;
    CProofView* view = nullptr;
    CProofDoc* doc = nullptr;
};

} // namespace

TEST_F(PointerClicks, EachHomeTaskPictureOpensTheFirstPageOfItsWorkflow)
{
    struct Row
    {
        int button, wizard;
        const char* firstPage;
        const char* shot;
    };
    const Row rows[] = {{IDC_TASK_PRINTER, kWizardPrinter, "CPrintSelectDataDlg", "click_task_printer"},
                        {IDC_TASK_INPUT, kWizardScanner, "CScanRefFile", "click_task_input"},
                        {IDC_TASK_DISPLAY, kWizardDisplay, "CViewOptions", "click_task_display"},
                        {IDC_TASK_EDITOR, kWizardEditor, "CTweakSelProfilePage", "click_task_editor"}};
    SaveWindowPng(frame, "click_home");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.firstPage);
        ASSERT_EQ(view->GetCurrentPage(), doc->m_pHomePage);
        ClickTo(HomeButton(row.button), row.wizard, 0);
        EXPECT_EQ(ShownPageName(), row.firstPage);
        EXPECT_TRUE(view->m_pHomeButton->IsShownOnScreen());
        SaveWindowPng(frame, row.shot);
        // Home with the pointer: the question is answered Yes.
        ClickTo(view->m_pHomeButton, 0, 0);
        EXPECT_EQ(view->GetCurrentPage(), doc->m_pHomePage);
        EXPECT_FALSE(view->m_pNextButton->IsShown());
    }
    EXPECT_EQ(env.Count("Warning!"), 3); // the editor asks its own question
    EXPECT_EQ(view->GetBeepCount(), 0);
}

TEST_F(PointerClicks, NextBackAndHomeThroughThePrinterWorkflow)
{
    const char* const pages[] = {"CPrintSelectDataDlg",       "CPrintSelectDeviceDlg",     "CLinearizationOptionsDlg",
                                 "CLocatePatchesDlg",         "CLinearReadPatchesDlg",     "CLinearReadPatchesThrumDlg",
                                 "CColorOptionsDlg",          "CLocatePatchesDlg",         "CColorReadPatchesDlg",
                                 "CColorReadPatchesThrumDlg", "CColorReadPatchesThrumDlg", "CPrintOptionsDlg",
                                 "CCreatePrintProfile"};
    // A new profile with linearization, read with instrument 1, passes
    // every page in turn but the strip reader's: the linearization target
    // is read by the time its reading page comes, which then goes on to the
    // colour target's options.
    doc->m_pPrintDoc->m_bDoLinearize = 1;
    doc->m_pPrintDoc->m_nSpectroDevice = 1;
    ClickTo(HomeButton(IDC_TASK_PRINTER), kWizardPrinter, 0);
    for (int i = 1; i < 13; ++i) {
        SCOPED_TRACE(i);
        // The reading pages let the user on once every patch is read: the
        // linearization page to the colour target's options, the colour
        // page to the print options; the strip reader's pages are not on
        // this instrument's way.
        if (i == 4 || i == 8)
            ReadWholeTarget(i == 4);
        if (i == 5)
            continue;
        if (i == 9)
            i = 11;
        ClickTo(view->m_pNextButton, kWizardPrinter, i);
        EXPECT_EQ(ShownPageName(), pages[i]);
        if (i == 1 || i == 12)
            SaveWindowPng(frame, "click_next_printer_" + std::to_string(i));
    }
    // The build page keeps Next off until a profile is built; Home leaves
    // after its question.
    EXPECT_FALSE(view->m_pNextButton->IsEnabled());
    ClickTo(view->m_pHomeButton, 0, 0);
    EXPECT_EQ(env.Count("Warning!"), 1);
    EXPECT_TRUE(doc->IsModified());

    doc->m_pPrintDoc->m_bDoLinearize = 1; // the finished workflow started afresh
    ClickTo(HomeButton(IDC_TASK_PRINTER), kWizardPrinter, 0);
    for (int i = 1; i <= 3; ++i)
        ClickTo(view->m_pNextButton, kWizardPrinter, i);
    for (int i = 2; i >= 0; --i) {
        ClickTo(view->m_pBackButton, kWizardPrinter, i);
        EXPECT_EQ(ShownPageName(), pages[i]);
    }
    SaveWindowPng(frame, "click_back_printer_0");
    EXPECT_EQ(env.Count("Warning!"), 1);
    // Back on the first page asks before leaving; No stays.
    env.answers = {IDNO};
    ASSERT_TRUE(PointerClick(view->m_pBackButton));
    ASSERT_TRUE(WaitFor([&] { return env.Count("Warning!") == 2; }));
    PumpEvents();
    EXPECT_TRUE(At(kWizardPrinter, 0));
    ClickTo(view->m_pBackButton, 0, 0);
    EXPECT_EQ(env.Count("Warning!"), 3);

    ClickTo(HomeButton(IDC_TASK_PRINTER), kWizardPrinter, 0);
    ClickTo(view->m_pNextButton, kWizardPrinter, 1);
    ClickTo(view->m_pHomeButton, 0, 0);
    EXPECT_EQ(env.Count("Warning!"), 4);
    EXPECT_EQ(view->GetBeepCount(), 0);
    SaveWindowPng(frame, "click_home_again");
}

// Each kind of control, clicked with the pointer, whose owner destroys the
// panel it sits on from the click's own notification.
TEST(PointerClicksOnControls, OwnersMayDestroyAControlFromItsOwnNotification)
{
    shelltest::ShellEnv env("pointer-controls");
    wxFrame frame(nullptr, wxID_ANY, "controls", wxPoint(100, 100), wxSize(420, 260));
    frame.Show();
    ASSERT_TRUE(WaitFor([&] { return frame.IsShownOnScreen(); }));

    struct Kind
    {
        const char* name;
        wxEventTypeTag<wxCommandEvent> type;
        // Makes the control on the panel; returns the point to click, in the
        // control's client coordinates.
        std::function<wxPoint(wxWindow* panel, wxWindow*& control)> make;
    };
    const Kind kinds[] = {
        {"picture button", wxEVT_BUTTON,
         [](wxWindow* panel, wxWindow*& control) {
             auto* b = new CMButton(panel, 900, wxPoint(20, 20));
             b->LoadBitmaps(219, 220, 222, 0, 221, 0);
             control = b;
             return wxPoint(30, 30);
         }},
        {"text picture button", wxEVT_BUTTON,
         [](wxWindow* panel, wxWindow*& control) {
             control = new CTextMButton(panel, 900, "Press", wxPoint(20, 20), wxSize(120, 40));
             return wxPoint(60, 20);
         }},
        {"shaped button", wxEVT_BUTTON,
         [](wxWindow* panel, wxWindow*& control) {
             auto* b = new CRegionButton(panel, 900, "Up", wxPoint(20, 30));
             b->SetRegion(CControlRegion::Polygon({{100, 140}, {160, 80}, {220, 140}}));
             control = b;
             return wxPoint(59, 50);
         }},
        {"stretch button", wxEVT_BUTTON,
         [](wxWindow* panel, wxWindow*& control) {
             control = new CStretchButton(panel, 900, wxPoint(20, 20), wxSize(100, 40));
             return wxPoint(50, 20);
         }},
        {"colour swatch", wxEVT_BUTTON,
         [](wxWindow* panel, wxWindow*& control) {
             control = new CColorSwatchButton(panel, 900, wxPoint(20, 20), wxSize(60, 40));
             return wxPoint(30, 20);
         }},
        {"link text", EVT_CONTROL_NOTIFY,
         [](wxWindow* panel, wxWindow*& control) {
             auto* s = new CSuperStatic(panel, 900, "Go <a 1>here</a> now.", wxPoint(20, 20), wxSize(300, 40),
                                        CSuperStatic::kNotify);
             control = s;
             PumpEvents(std::chrono::milliseconds(50));
             const wxRect r = s->GetLinkRects().empty() ? wxRect() : s->GetLinkRects()[0].rect;
             return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
         }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto* panel = new wxPanel(&frame, wxID_ANY, wxPoint(0, 0), frame.GetClientSize());
        wxWindow* control = nullptr;
        const wxPoint at = kind.make(panel, control);
        ASSERT_NE(control, nullptr);
        int heard = 0;
        wxWeakRef<wxWindow> panelAlive(panel), controlAlive(control);
        // The owner closes the whole panel, as a page change does.
        panel->Bind(kind.type, [&heard, panel](wxCommandEvent&) {
            ++heard;
            panel->Destroy();
        });
        panel->Show();
        PumpEvents(std::chrono::milliseconds(80));
        ASSERT_TRUE(PointerClick(control, at));
        ASSERT_TRUE(WaitFor([&] { return !controlAlive; }));
        EXPECT_EQ(heard, 1);
        EXPECT_FALSE(panelAlive);
        // The program goes on: the frame still paints and takes input.
        PumpEvents(std::chrono::milliseconds(50));
        EXPECT_TRUE(frame.IsShownOnScreen());
    }
    SaveWindowPng(&frame, "click_controls_gone");
}
