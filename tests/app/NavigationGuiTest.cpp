// The document's wizard navigation driven through the view with test pages.
#include "tests/app/ShellTestSupport.h"

#include "wizard/ControlIds.h"
#include "wizard/GroupBoxEx.h"
#include "app/HomePage.h"
#include "app/MainFrame.h"
#include "wizard/PageDialog.h"
#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "wizard/ProofLineText.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"
#include "wizard/SubPageDlg.h"
#include "app/WorkflowPages.h"
#include "printer/CreatePrintProfile.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/PrintSelectDataDlg.h"
#include "printer/PrintSelectDeviceDlg.h"
#include "printer/reading/ColorReadPatchesDlg.h"
#include "printer/reading/ColorReadPatchesThrumDlg.h"
#include "printer/reading/LinearReadPatchesDlg.h"
#include "printer/reading/LinearReadPatchesThrumDlg.h"
#include "printer/reading/LocatePatchesDlg.h"

#include "controls/choosers/FileDialog.h"
#include "display/ProofViewDoc.h"

#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cctype>
#include <typeinfo>

using namespace quarel::test;

namespace {

class CTestPage : public CPageDialog
{
public:
    int next = -1, back = -1, title = 0;
    int loads = 0, stores = 0;
    int lastDirect = -9;
    bool postShow = false;
    bool withDecorations = false;
    int GetTemplateId() override { return 0; }
    int GetTitleStringId() override { return title; }
    int GetNextPageId() override { return next; }
    int GetBackPageId() override { return back; }
    void ExchangeDocData(bool load) override { load ? ++loads : ++stores; }
    void OnPageShown(int direct) override { lastDirect = direct; }

protected:
    bool CreatePageWindow(wxWindow* parent) override
    {
        if (!CPageDialog::CreatePageWindow(parent))
            return false;
        if (withDecorations) {
            new wxStaticBox(m_pWnd, 1100, "A long group caption", wxPoint(10, 10), wxSize(200, 80));
            new wxStaticText(m_pWnd, 1099, "INSIDE THE BOX", wxPoint(30, 40));
            new wxStaticText(m_pWnd, 1010, "bold static", wxPoint(20, 100));
            new wxStaticText(m_pWnd, 1625, "Section", wxPoint(20, 130), wxSize(200, 20));
        }
        return true;
    }
    bool OnInitDialog() override
    {
        m_bPostShowMessage = postShow;
        return CPageDialog::OnInitDialog();
    }
};

class Navigation : public shelltest::ShellWindowTest
{
protected:
    Navigation() : ShellWindowTest("nav") {}
    CTestPage* Replace(int wizard, int index)
    {
        auto& pages = *doc->GetWizardPages(wizard);
        delete pages[static_cast<size_t>(index)];
        auto* p = new CTestPage;
        pages[static_cast<size_t>(index)] = p;
        return p;
    }
    int Wizard() const { return doc->GetCurrentWizard(); }
    int Index() const { return doc->GetCurrentIndex(); }

    // Walks pass the reading pages, which start reading as they open.
    shelltest::CPortsOfTheTest ports{env.root};
    shelltest::CInstrumentMessagesClosed closed;
};

struct IdRow
{
    int id, wizard, index;
    const char* className;
    int currentId; // what GetCurrentPageId reports on that page
};

const IdRow kTable[] = {
    {1, 1, 0, "CPrintSelectDataDlg", 1},        {2, 1, 1, "CPrintSelectDeviceDlg", 2},
    {3, 1, 2, "CLinearizationOptionsDlg", 3},   {4, 1, 3, "CLocatePatchesDlg", 4},
    {5, 1, 4, "CLinearReadPatchesDlg", 5},      {6, 1, 5, "CLinearReadPatchesThrumDlg", 6},
    {7, 1, 6, "CColorOptionsDlg", 7},           {8, 1, 7, "CLocatePatchesDlg", 8},
    {9, 1, 8, "CColorReadPatchesDlg", 9},       {10, 1, 9, "CColorReadPatchesThrumDlg", 10},
    {11, 1, 10, "CColorReadPatchesThrumDlg", 11}, {12, 1, 11, "CPrintOptionsDlg", 12},
    {13, 1, 12, "CCreatePrintProfile", 13},     {14, 1, 12, "CCreatePrintProfile", 13},
    {15, 2, 0, "CScanRefFile", 15},             {16, 2, 3, "CScanCreateProfilePage", 16},
    {17, 3, 0, "CViewOptions", 17},             {18, 3, 1, "CViewSelectDeviceDlg", 18},
    {19, 3, 2, "CWhitePointDlg", 19},           {20, 3, 3, "CWhitePointAdvDlg", 20},
    {21, 3, 4, "CViewSetupAdvPage", 21},        {22, 3, 6, "CViewLcdMeasureCont", 22},
    {23, 3, 7, "CViewLcdAdjustCont", 23},       {24, 3, 8, "CViewLcdMeasureBright", 24},
    {25, 3, 9, "CViewLcdAdjustBright", 25},     {27, 3, 10, "CViewLcdBrightness", 27},
    {28, 3, 11, "CViewLightestBlackDlg", 28},   {29, 3, 12, "CViewDarkestBlackDlg", 29},
    {30, 3, 14, "CViewManualBrightSel", 30},    {31, 3, 15, "CViewManualBright", 31},
    {32, 3, 13, "CViewBrightnessDlg", 32},      {33, 3, 16, "CQuarelSensorDlg", 33},
    {34, 3, 5, "CProfileParametersDlg", 34},    {35, 3, 18, "CViewEvalReadPage", 35},
    {36, 3, 19, "CViewEvalTrendPage", 36},      {37, 3, 20, "CViewEditPage", 37},
    {38, 3, 21, "CViewMatchPage", 38},          {39, 3, 0, "CViewOptions", 17},
    {40, 3, 21, "CViewMatchPage", 38},          {41, 4, 0, "CTweakSelProfilePage", 41},
    {42, 4, 1, "CTweakInfoPage", 42},
};

// The page's class: the placeholder's name, or the built page's own type.
std::string ClassOf(CPageDialog* page)
{
    if (auto* p = dynamic_cast<CPlaceholderPage*>(page))
        return p->GetClassName();
    std::string mangled = typeid(*page).name();
    std::size_t i = 0;
    while (i < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[i])))
        ++i;
    return mangled.substr(i);
}

} // namespace

TEST_F(Navigation, StartsAtHomeWithTheHomePageShown)
{
    EXPECT_EQ(Wizard(), 0);
    EXPECT_EQ(doc->GetCurrentPageId(), 0);
    EXPECT_EQ(view->GetCurrentPage(), doc->m_pHomePage);
    ASSERT_NE(doc->m_pHomePage->GetSafeWindow(), nullptr);
    EXPECT_TRUE(doc->m_pHomePage->GetSafeWindow()->IsShown());
    EXPECT_EQ(doc->m_pHomePage->GetSafeWindow()->GetRect(), view->GetPageRect());
}

TEST_F(Navigation, EveryPageIdOfTheTableGoesToItsPage)
{
    for (const auto& row : kTable) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(doc->GetPageIndex(row.id), row.index);
        CPageDialog* byId = doc->GetPageById(row.id);
        ASSERT_NE(byId, nullptr);
        EXPECT_EQ(ClassOf(byId), row.className);
        view->GoToPage(row.wizard, doc->GetPageIndex(row.id, row.wizard));
        EXPECT_EQ(Wizard(), row.wizard);
        EXPECT_EQ(view->GetCurrentPage(), byId);
        EXPECT_EQ(doc->GetCurrentPageId(), row.currentId);
        ASSERT_NE(byId->GetSafeWindow(), nullptr);
        if (dynamic_cast<CPlaceholderPage*>(byId)) {
            auto* label = FindByName(byId->GetSafeWindow(), "PlaceholderName");
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->GetLabel(), row.className);
        }
    }
    EXPECT_EQ(view->GetBeepCount(), 0);
    // The two printer pages of the same class are two objects.
    EXPECT_NE(doc->GetPageById(4), doc->GetPageById(8));
    EXPECT_NE(doc->GetPageById(10), doc->GetPageById(11));
}

TEST_F(Navigation, PagesWithoutIdsAndIdsWithoutPages)
{
    const std::pair<int, int> noId[] = {{2, 1}, {2, 2}, {3, 17}};
    for (const auto& [wizard, index] : noId) {
        view->GoToPage(wizard, index);
        EXPECT_EQ(doc->GetCurrentPageId(), -2) << wizard << "/" << index;
    }
    for (int id : {26, 43, -1, 1000})
        EXPECT_EQ(doc->GetPageById(id), nullptr) << id;
    EXPECT_EQ(doc->GetPageById(0), doc->m_pHomePage);
    EXPECT_EQ(doc->GetPageIndex(26), -1);
    EXPECT_EQ(doc->GetPageIndex(500), -1);
    EXPECT_EQ(doc->GetPageIndex(-7), -1);
}

TEST_F(Navigation, NextWalksEachWizardToItsEndAndThenHome)
{
    // The display wizard's walk ends on its profile page, whose Next goes
    // home.
    const int sizes[] = {0, 13, 4, 18, 2};
    // The display wizard's first two pages move on by their own commands
    // (the branch's entry command, the instrument search) and its white-point
    // page goes on to the measuring page of the display kind; its walk
    // starts behind them, on the advanced white-point page.
    const int first[] = {0, 0, 0, 3, 0};
    // The editing wizard goes on only with a profile, and its last page's
    // Next opens the editor: its walk is the editing workflow's own test.
    for (int wizard = 1; wizard <= 3; ++wizard) {
        SCOPED_TRACE(wizard);
        // A new printer profile with linearization, read with instrument 1,
        // passes every page of the printer wizard in turn.
        if (wizard == kWizardPrinter) {
            doc->m_pPrintDoc->m_bDoLinearize = 1;
            doc->m_pPrintDoc->m_nSpectroDevice = 1;
        }
        if (wizard == kWizardDisplay && doc->m_pViewDoc) {
            // Measuring pages with results that lead on in order: both LCD
            // whites clip, the CRT black range is wide.
            CProofViewDoc* vd = doc->m_pViewDoc;
            vd->m_lcdPureWhiteMin = vd->m_lcdPureWhiteMax = 100.0;
            vd->m_lcdAlmostWhiteMin = vd->m_lcdAlmostWhiteMax = 99.0;
            vd->m_viewDisplayType = 1;
            vd->m_lightestBlack = 2.0;
            vd->m_darkestBlack = 0.19;
            vd->m_darkestBlackRange = 0.02;
        }
        view->GoToPage(wizard, first[wizard]);
        const int patchMeasuring = doc->GetPageIndex(33, kWizardDisplay);
        for (int i = first[wizard] + 1; i < sizes[wizard]; ++i) {
            // The advanced set-up, profile-only white-point, room-lighting
            // and brightness pages (4, 5, 10, 13) go on to the patch-measuring
            // page; the walk then resumes in order.
            if (wizard == kWizardDisplay && (i == 5 || i == 6 || i == 11 || i == 14)) {
                view->OnNext();
                EXPECT_EQ(Index(), patchMeasuring);
                view->GoToPage(wizard, i);
                EXPECT_EQ(Index(), i);
                continue;
            }
            // The reading pages of spot instruments go on past the strip
            // reader's pages: the linearization reading page (4) to the
            // colour target's options (6), the colour reading page (8) to
            // the print options (11), and so does the strip page of a target
            // read in one part (9); the walk then resumes in order.
            if (wizard == kWizardPrinter && (i == 5 || i == 9 || i == 10)) {
                view->OnNext();
                EXPECT_EQ(Index(), i == 5 ? 6 : 11);
                view->GoToPage(wizard, i);
                EXPECT_EQ(Index(), i);
                continue;
            }
            // The crop page lets no one on without a judged scan: the
            // scanner wizard's last step is taken from its last page.
            if (wizard == kWizardScanner && i == 3)
                view->GoToPage(wizard, 2);
            view->OnNext();
            if (wizard == kWizardScanner && i == 3) {
                EXPECT_EQ(Index(), 2);
                // The message, with the reason under it.
                EXPECT_TRUE(env.boxes.back().text.StartsWith(LoadStringResource(2111))) << env.boxes.back().text;
                view->GoToPage(wizard, 3);
            }
            EXPECT_EQ(Wizard(), wizard);
            EXPECT_EQ(Index(), i);
            EXPECT_EQ(view->GetCurrentPage(), (*doc->GetWizardPages(wizard))[static_cast<size_t>(i)]);
        }
        view->OnNext();
        EXPECT_EQ(Wizard(), 0);
        EXPECT_EQ(view->GetCurrentPage(), doc->m_pHomePage);
        EXPECT_TRUE(doc->IsModified());
    }
    // At home there is no Next: a beep.
    view->OnNext();
    EXPECT_EQ(view->GetBeepCount(), 1);
}

TEST_F(Navigation, BackWalksToTheFirstPageThenAsksBeforeLeaving)
{
    // From the white-point page: it goes back to the instrument page, which
    // goes one page back.
    view->GoToPage(3, 2);
    for (int i = 1; i >= 0; --i) {
        view->OnBack();
        EXPECT_EQ(Index(), i);
    }
    EXPECT_EQ(env.boxes.size(), 0u);
    env.answers = {IDNO};
    view->OnBack();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_TRUE(env.boxes[0].text.StartsWith("Warning!\nReturning to the Home screen"));
    EXPECT_EQ(env.boxes[0].caption, "QuarelPROFILER");
    EXPECT_EQ(Wizard(), 3);
    EXPECT_EQ(Index(), 0);
    env.answers = {IDYES};
    view->OnBack();
    EXPECT_EQ(Wizard(), 0);
    EXPECT_EQ(view->GetCurrentPage(), doc->m_pHomePage);
    // At home Back beeps.
    view->OnBack();
    EXPECT_EQ(view->GetBeepCount(), 1);
}

TEST_F(Navigation, HomeAsksAndStaysOnNo)
{
    view->GoToPage(1, 5);
    env.answers = {IDNO};
    view->OnHome();
    EXPECT_EQ(Wizard(), 1);
    EXPECT_EQ(Index(), 5);
    view->OnHome(); // default answer Yes
    EXPECT_EQ(Wizard(), 0);
    EXPECT_EQ(env.Count("Warning!"), 2);
    // From home nothing is asked.
    view->OnHome();
    EXPECT_EQ(env.Count("Warning!"), 2);
}

TEST_F(Navigation, EditorWizardLeavesThroughItsOwnQuestion)
{
    struct CAskingTweakDoc : CProofTweakDoc
    {
        using CProofTweakDoc::CProofTweakDoc;
        bool PromptSaveOnLeave() override
        {
            ++asked;
            return agree;
        }
        int asked = 0;
        bool agree = false;
    };
    auto* tweak = new CAskingTweakDoc(doc);
    delete doc->m_pTweakDoc;
    doc->m_pTweakDoc = tweak;
    view->GoToPage(4, 0);
    view->OnBack();
    EXPECT_EQ(tweak->asked, 1);
    EXPECT_EQ(Wizard(), 4);
    tweak->agree = true;
    view->OnHome();
    EXPECT_EQ(Wizard(), 0);
    EXPECT_EQ(env.Count("Warning!"), 0);
}

TEST_F(Navigation, PageAnswersJumpStayOrGoHome)
{
    struct Case
    {
        int answer;
        int wizard, index; // expected state afterwards
    };
    // A test page at printer index 2 answers Next with each value.
    const Case cases[] = {
        {-2, 1, 2}, {-1, 1, 3}, {0, 0, 0}, {14, 1, 12}, {13, 1, 12}, {1, 1, 0},
        {26, 0, 0}, // an id without a page goes home
        {99, 0, 0}, // an id outside the table goes home
        {-50, 0, 0},
    };
    CTestPage* page = Replace(1, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        view->GoToPage(1, 2);
        page->next = c.answer;
        view->OnNext();
        EXPECT_EQ(Wizard(), c.wizard);
        EXPECT_EQ(Index(), c.index);
    }
    // Display jumps: 39 is the first page, 40 the matching page.
    CTestPage* viewPage = Replace(3, 5);
    for (const auto& [answer, index] : {std::pair{39, 0}, std::pair{40, 21}, std::pair{38, 21}}) {
        view->GoToPage(3, 5);
        viewPage->next = answer;
        view->OnNext();
        EXPECT_EQ(Index(), index) << answer;
        EXPECT_EQ(Wizard(), 3);
    }
}

TEST_F(Navigation, BackAnswersIncludingZeroAndStay)
{
    CTestPage* page = Replace(1, 6);
    const std::pair<int, int> cases[] = {{-2, 6}, {-1, 5}, {3, 2}, {0, -100}, {26, -100}, {77, -100}};
    for (const auto& [answer, index] : cases) {
        SCOPED_TRACE(answer);
        view->GoToPage(1, 6);
        page->back = answer;
        const int beeps = view->GetBeepCount();
        view->OnBack();
        if (index == -100) {
            EXPECT_EQ(Wizard(), 0);
            EXPECT_EQ(view->GetCurrentPage(), doc->m_pHomePage);
        } else {
            EXPECT_EQ(Wizard(), 1);
            EXPECT_EQ(Index(), index);
        }
        // Staying beeps; the page explains itself.
        EXPECT_EQ(view->GetBeepCount() - beeps, answer == -2 ? 1 : 0);
    }
    // On the first page -1 leads home after the question.
    CTestPage* first = Replace(2, 0);
    view->GoToPage(2, 0);
    first->back = -1;
    view->OnBack();
    EXPECT_EQ(Wizard(), 0);
    EXPECT_EQ(env.Count("Warning!"), 1);
}

TEST_F(Navigation, GoToPageOutOfRangeBeepsAndShowsHome)
{
    view->GoToPage(3, 99);
    EXPECT_EQ(view->GetBeepCount(), 1);
    EXPECT_EQ(Wizard(), 0);
    EXPECT_EQ(view->GetCurrentPage(), doc->m_pHomePage);
    view->GoToPage(3, -1);
    EXPECT_EQ(view->GetBeepCount(), 2);
    EXPECT_EQ(Wizard(), 0);
    view->GoToPage(7, 3); // no such wizard: home, no beep
    EXPECT_EQ(view->GetBeepCount(), 2);
    EXPECT_EQ(Wizard(), 0);
}

TEST_F(Navigation, DocumentStatesDirectly)
{
    EXPECT_EQ(doc->SetCurrentPage(1, -1), nullptr);
    bool first = true;
    EXPECT_FALSE(doc->CanGoBack(&first));
    // Negative index: Next goes to the first page.
    doc->m_pCurrentWizard = &doc->m_scanPages;
    doc->m_nCurrentPage = -1;
    EXPECT_EQ(doc->GetNextPage(), doc->m_scanPages[0]);
    EXPECT_TRUE(doc->CanGoBack(&first));
    EXPECT_TRUE(first);
    EXPECT_FALSE(doc->IsSecondColorStripPage());
    doc->SetCurrentPage(1, 10);
    EXPECT_TRUE(doc->IsSecondColorStripPage());
    EXPECT_EQ(doc->SetCurrentPage(0, 5), doc->m_pHomePage);
    EXPECT_EQ(doc->GetCurrentIndex(), 0);
    EXPECT_EQ(doc->GetNextPage(), nullptr);
    EXPECT_EQ(doc->GetBackPage(), nullptr);
    // The reading pages are patch-reading pages.
    for (int id : {5, 6, 9, 10, 11})
        EXPECT_NE(dynamic_cast<CReadPatchesDlg*>(doc->GetPageById(id)), nullptr) << id;
    EXPECT_EQ(dynamic_cast<CReadPatchesDlg*>(doc->GetPageById(4)), nullptr);
}

TEST_F(Navigation, ShowingAPageAgainStoresAndLoadsItsData)
{
    CTestPage* page = Replace(1, 0);
    view->GoToPage(1, 0);
    EXPECT_EQ(page->loads, 1);
    EXPECT_EQ(page->stores, 0);
    view->ShowPage(page);
    EXPECT_EQ(page->loads, 2);
    EXPECT_EQ(page->stores, 1);
    view->ShowPage(nullptr);
    EXPECT_EQ(page->stores, 2);
    EXPECT_EQ(page->GetSafeWindow(), nullptr);
    EXPECT_EQ(view->GetCurrentPage(), nullptr);
}

TEST_F(Navigation, PageShownOncePerOpening)
{
    CTestPage* page = Replace(2, 0);
    page->postShow = true;
    view->GoToPage(2, 0);
    EXPECT_EQ(page->GetShownCallCount(), 0); // deferred
    ASSERT_TRUE(WaitFor([&] { return page->GetShownCallCount() == 1; }));
    EXPECT_EQ(page->lastDirect, 0);
    PumpEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(page->GetShownCallCount(), 1);
    view->ShowPage(page);
    ASSERT_TRUE(WaitFor([&] { return page->GetShownCallCount() == 2; }));
}

TEST_F(Navigation, TitleTipsAndStatusTexts)
{
    CTestPage* page = Replace(1, 1);
    page->title = 2202; // several lines: title first, help text last
    view->GoToPage(1, 1);
    EXPECT_EQ(view->GetTitleText(), "Warning!");
    wxString help;
    page->GetPageHelpText(help);
    EXPECT_EQ(help, "Return to Home?");

    auto* a = new wxStaticText(page->GetSafeWindow(), 1500, "a", wxPoint(5, 5));
    auto* b = new wxStaticText(page->GetSafeWindow(), 1501, "b", wxPoint(5, 40));
    EXPECT_TRUE(page->AddControlTipById(1500, 2025)); // "Output\nCreate ..."
    EXPECT_EQ(a->GetToolTipText(), "Output");
    EXPECT_TRUE(page->AddControlTip(b, 119));           // no line feed
    EXPECT_TRUE(page->AddControlTipById(1500, 2029));   // the first entry wins
    EXPECT_FALSE(page->AddControlTipById(1500, 4242));  // no such string
    EXPECT_FALSE(page->AddControlTip(nullptr, 2025));
    EXPECT_EQ(page->GetStatusText(1500), "Create ICC profiles for your output devices");
    EXPECT_EQ(b->GetToolTipText(), "QuarelPROFILER");
    EXPECT_EQ(page->GetStatusText(1501), "");
    EXPECT_EQ(page->GetStatusText(1777), "Ready");
    EXPECT_EQ(frame->GetMessageText(), "Ready");
}

TEST_F(Navigation, GroupBoxesAndSectionCaptionsAreReplaced)
{
    CTestPage* page = Replace(1, 3);
    page->withDecorations = true;
    view->GoToPage(1, 3);
    wxWindow* w = page->GetSafeWindow();
    auto* box = dynamic_cast<CGroupBoxEx*>(w->FindWindow(1100));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetLabel(), "A long group caption");
    EXPECT_TRUE(box->GetFont().GetWeight() == wxFONTWEIGHT_BOLD);
    EXPECT_NE(dynamic_cast<CProofLineText*>(w->FindWindow(1625)), nullptr);
    EXPECT_EQ(w->FindWindow(1010)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    char buf[5];
    box->SetLabel("0123456789");
    EXPECT_EQ(box->GetText(buf, 5), 4);
    EXPECT_STREQ(buf, "0123");
    box->SetLabel("Short");
    EXPECT_GT(box->GetLastCaptionArea().width, 0);

    // A control inside the box stays where it was and can be seen: the drawn
    // box must not cover it.
    wxWindow* inside = w->FindWindow(1099);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->GetScreenPosition(), w->GetScreenPosition() + wxPoint(30, 40));
    const auto shot = SaveWindowPng(w, "shell_group_box_contents");
    ASSERT_FALSE(shot.empty());
    wxImage::AddHandler(new wxPNGHandler);
    wxImage img(shot.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(img.IsOk());
    const wxRect r(inside->GetScreenPosition() - w->GetScreenPosition(), inside->GetSize());
    int dark = 0;
    for (int y = r.y; y < r.GetBottom() && y < img.GetHeight(); ++y)
        for (int x = r.x; x < r.GetRight() && x < img.GetWidth(); ++x)
            if (img.GetRed(x, y) + img.GetGreen(x, y) + img.GetBlue(x, y) < 300)
                ++dark;
    EXPECT_GT(dark, 20) << "the label's text is not visible";

    box->Enable(false);
    PumpEvents();
    SaveWindowPng(frame, "shell_page_decorations");
}

TEST_F(Navigation, CommandsWaitWhileThePagePumpsMessages)
{
    CTestPage* page = Replace(1, 0);
    view->GoToPage(1, 0);
    // Next arrives while the page works and pumps messages.
    wxTheApp->CallAfter([this] { view->OnNext(); });
    page->RepaintAndPumpMessages();
    EXPECT_EQ(Index(), 0);
    EXPECT_NE(page->GetSafeWindow(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return Index() == 1; }));
    EXPECT_EQ(page->GetSafeWindow(), nullptr);
}

TEST_F(Navigation, SubPagesLiveInTheirHostAndExchangeOnlyWhenAsked)
{
    struct CTestSub : CSubPageDlg
    {
        using CSubPageDlg::CSubPageDlg;
        int GetTemplateId() override { return 0; }
        void ExchangeDocData(bool load) override { load ? ++loads : ++stores; }
        int loads = 0, stores = 0;
    };
    CTestPage* host = Replace(3, 1);
    view->GoToPage(3, 1);
    CTestSub sub(host);
    EXPECT_EQ(sub.GetPageShell(), nullptr);
    EXPECT_FALSE(sub.CreatePage(view->GetPageShell()));
    ASSERT_TRUE(sub.CreateSubPage(host));
    EXPECT_EQ(sub.m_pParentPage, host);
    EXPECT_EQ(sub.GetPageShell(), view->GetPageShell());
    EXPECT_EQ(sub.GetViewDoc(), doc->m_pViewDoc);
    EXPECT_EQ(sub.GetSafeWindow()->GetParent(), host->GetSafeWindow());
    view->ShowPage(doc->GoHome());
    EXPECT_EQ(sub.loads, 0);
    EXPECT_EQ(sub.stores, 0);
}

TEST_F(Navigation, SaveModifiedAsksOnlyInsideAWizard)
{
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(env.boxes.size(), 0u);
    view->GoToPage(2, 1);
    env.answers = {IDNO};
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_EQ(env.Count("Would you like to save current session?"), 1);
    env.answers = {IDCANCEL};
    EXPECT_FALSE(doc->SaveModified());
    // Yes needs the session to be saved through the frame's command; when
    // its file dialog is cancelled it is not.
    int dialogs = 0;
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>&, int&) {
        ++dialogs;
        return int(IDCANCEL);
    });
    env.answers = {IDYES};
    EXPECT_FALSE(doc->SaveModified());
    CFileDialog::SetRunHook(nullptr);
    EXPECT_EQ(dialogs, 1);
}

TEST_F(Navigation, EditorReferencesAreCounted)
{
    CProofTweakDoc* t = doc->m_pTweakDoc;
    EXPECT_EQ(t->AcquireEditor(false), nullptr);
    EXPECT_EQ(t->GetEditorRefCount(), 0);
    CTweakEditor* e = t->AcquireEditor(true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(t->AcquireEditor(false), e);
    EXPECT_EQ(t->GetEditorRefCount(), 2);
    t->ReleaseEditor();
    t->ReleaseEditor();
    EXPECT_EQ(t->GetEditorRefCount(), 0);
    t->ReleaseEditor(); // below 1: nothing
    EXPECT_EQ(t->GetEditorRefCount(), 0);
    EXPECT_EQ(t->AcquireEditor(false), nullptr);
}

TEST_F(Navigation, BackgroundLooksAndFitMode)
{
    auto paintedAt = [&](const wxPoint& source) {
        wxBitmap bmp(20, 20);
        wxColour c;
        {
            wxMemoryDC dc(bmp);
            EXPECT_TRUE(view->DrawBackground(dc, source, wxRect(0, 0, 20, 20)));
        }
        const wxImage img = bmp.ConvertToImage();
        return wxColour(img.GetRed(10, 10), img.GetGreen(10, 10), img.GetBlue(10, 10));
    };
    const wxColour band = paintedAt(wxPoint(0, 100)); // the blue band on the left
    EXPECT_GT(band.Blue(), band.Red());
    view->SetMeasuringLook(true);
    const wxColour measuring = paintedAt(wxPoint(0, 100));
    EXPECT_LT(measuring.Red(), 160);
    EXPECT_EQ(measuring.Red(), measuring.Blue()); // grey
    view->SetMeasuringLook(false);

    const wxSize before = view->GetFormSize();
    const wxRect r(100, 60, 300, 200);
    EXPECT_TRUE(view->FitFrameToRect(&r));
    EXPECT_TRUE(view->IsFitMode());
    EXPECT_EQ(view->GetFormSize(), r.GetSize());
    EXPECT_EQ(paintedAt(wxPoint(0, 100)), *wxWHITE);
    EXPECT_TRUE(view->FitFrameToRect(nullptr));
    EXPECT_FALSE(view->IsFitMode());
    EXPECT_EQ(view->GetFormSize(), before);
    EXPECT_EQ(paintedAt(wxPoint(0, 100)), band);
}

TEST_F(Navigation, LongTitlesWrapBelowTheirFirstLine)
{
    CTestPage* page = Replace(1, 2);
    view->GoToPage(1, 2);
    view->SetTitleText("A very long page title that certainly does not fit into the title static on one line");
    frame->Refresh();
    PumpEvents(std::chrono::milliseconds(150));
    SaveWindowPng(frame, "shell_long_title");
    EXPECT_EQ(view->GetTitleText().Left(6), "A very");
    (void)page;
}

TEST_F(Navigation, TextHelpersRedrawOnlyWhatChanges)
{
    CTestPage* page = Replace(1, 4);
    view->GoToPage(1, 4);
    auto* text = new wxStaticText(page->GetSafeWindow(), 1600, "old", wxPoint(5, 5), wxSize(200, 20));
    page->SetItemTextRedraw(1600, 116u); // a string id
    EXPECT_EQ(text->GetLabel(), "QuarelPROFILER");
    page->SetItemTextRedraw(1600, "plain text");
    EXPECT_EQ(text->GetLabel(), "plain text");
    wxString value = "plain text";
    page->DDX_TextIfChanged(false, 1600, value); // same text: left alone
    EXPECT_EQ(text->GetLabel(), "plain text");
    value = "new text";
    page->DDX_TextIfChanged(false, 1600, value);
    EXPECT_EQ(text->GetLabel(), "new text");
    text->SetLabel("typed");
    page->DDX_TextIfChanged(true, 1600, value);
    EXPECT_EQ(value, "typed");
    page->SetItemTextRedraw(4242, "nothing there"); // no such item: nothing happens

    auto* combo = new wxComboBox(page->GetSafeWindow(), 1601, "", wxPoint(5, 40), wxSize(100, 60));
    page->MatchComboHeight(combo);
    EXPECT_EQ(combo->GetSize().y, view->FindWindow(IDC_MODEL_COMBO)->GetSize().y);

    page->UseAltBackground();
    EXPECT_TRUE(view->IsMeasuringLook());
    page->UseNormalBackground();
    EXPECT_FALSE(view->IsMeasuringLook());
}

TEST(ViewFont, WithoutAViewTheFontHasNoFace)
{
    const wxFont* f = GetViewFont(100);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->IsOk());
}
