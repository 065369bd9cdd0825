// Session files, the main frame's commands and the grey backdrop, with the
// real frame, view and document on the test's own X server.
#include "tests/app/ShellTestSupport.h"

#include "wizard/ControlIds.h"
#include "wizard/GreyBGHandler.h"
#include "app/HomePage.h"
#include "app/MainFrame.h"
#include "wizard/PageDialog.h"
#include "app/ProofApp.h"
#include "app/ProofDoc.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"
#include "app/WorkflowPages.h"

#include "controls/choosers/FileDialog.h"
#include "core/wx/Preferences.h"
#include "tests/support/XStacking.h"

#include <cerrno>
#include <system_error>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/textctrl.h>


using namespace quarel::test;
namespace fs = std::filesystem;

namespace {

// A page that counts how often the document asked it to store its data.
class CStoringPage : public CPlaceholderPage
{
public:
    CStoringPage() : CPlaceholderPage("CStoringPage") {}
    // Only store requests are counted, so the load made when the page opens leaves stores as it
    // was.
    void ExchangeDocData(bool load) override
    {
        if (!load)
            ++stores;
    }
    int stores = 0;
};

// The base fixture makes the document, frame and view. This one adds a temporary folder for the
// session files and the helpers that move between pages. Googletest builds a new fixture object
// for each test, so members such as dir are not shared between tests.
class Sessions : public shelltest::ShellWindowTest
{
protected:
    Sessions() : ShellWindowTest("sessions") {}
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp returns from that function alone. Without this wrapper
        // the override would carry on after a failed CreateView.
        ASSERT_NO_FATAL_FAILURE(ShellWindowTest::SetUp());
        dir = MakeTempDir("sessions");
    }
    void TearDown() override
    {
        // The hook is static and would outlive the test. One test installs a lambda that holds
        // references to its locals, so the hook goes before the base class pumps events again.
        CFileDialog::SetRunHook(nullptr);
        ShellWindowTest::TearDown();
    }
    // The asserts here return from Go, not from the test that called it. A wrong page marks the
    // test as failed, but its body still runs on.
    void Go(int wizard, int index)
    {
        view->GoToPage(wizard, index);
        PumpEvents();
        ASSERT_EQ(doc->GetCurrentWizard(), wizard);
        ASSERT_EQ(doc->GetCurrentIndex(), index);
    }
    void Home()
    {
        // Showing the home page alone does not put the data back. InitSubDocuments does that, so
        // values found after a later LoadSession come from the file and not from the steps before
        // the save.
        view->ShowPage(doc->GoHome());
        doc->InitSubDocuments(false);
    }
    // Looks for the fixed part of the message, up to its first format placeholder, so a file name
    // filled in later does not matter. The boxes add up over a test: the damaged-file test expects
    // 1 and later 2 for the same id.
    int Boxes(unsigned id) const { return env.Count(LoadStringResource(id).BeforeFirst('%')); }

    fs::path dir;
};

// ---- sessions --------------------------------------------------------------------

TEST_F(Sessions, EachWizardReopensOnItsPageWithItsData)
{
    // Printer, page index 4.
    {
        Go(kWizardPrinter, 4);
        // The reference is used again after Home and LoadSession, so the test relies on both
        // changing this same object in place.
        CProofPrintDoc& p = *doc->m_pPrintDoc;
        p.m_nRenderingIntent = 3;
        p.m_nTableSize = 17;
        p.m_nTableValueSize = 8;
        p.m_nPrinterType = 5;
        p.m_nSpectroDevice = 1;
        p.m_bScrambleColor = 1;
        // The path holds a non-ASCII letter and double quotes. Paths stand between quotes in the
        // file, so quotes inside the value have to survive both writing and reading.
        p.m_editProfilePath = "/tmp/Drücker \"A\".icc";
        const fs::path file = dir / "printer.psn";
        ASSERT_TRUE(doc->SaveSession(file.string()));
        // Saving clears the modified flag, while loading further down sets it.
        EXPECT_FALSE(doc->IsModified());
        const std::string bytes = ReadWholeFile(file);
        // rfind with position 0 tries only the start of the text, so this is a starts-with check.
        // It pins the CRLF line ends, the space before each value and the spelling of the keys.
        // Wizard 1 and page 4 are the place reached by Go above.
        EXPECT_EQ(bytes.rfind("QuarelProofSessionV1.4\r\nCurrentWizard\r\n 1\r\nCurrentWizardPage\r\n 4\r\n"
                              "QuarelProofPrintData\r\nlinearizaionMediaSelection\r\n 100\r\n",
                              0),
                  0u)
            << bytes;
        // A session saved inside the printer wizard carries no display section, unlike one saved
        // on the home page.
        EXPECT_EQ(bytes.find("QuarelProofViewData"), std::string::npos);

        Home();
        // These values differ from the saved 3, 17 and 5 on purpose, so a load that skipped a
        // field could not pass.
        p.m_nRenderingIntent = 0;
        p.m_nTableSize = 33;
        p.m_nPrinterType = 0;
        ASSERT_TRUE(doc->LoadSession(file.string()));
        EXPECT_TRUE(doc->IsModified());
        EXPECT_EQ(doc->GetCurrentWizard(), kWizardPrinter);
        EXPECT_EQ(doc->GetCurrentIndex(), 4);
        // Compares pointers: the view has to show the document's own page object for index 4, not
        // merely report that index.
        EXPECT_EQ(view->GetCurrentPage(), doc->m_printPages[4]);
        EXPECT_EQ(p.m_nRenderingIntent, 3);
        EXPECT_EQ(p.m_nTableSize, 17);
        EXPECT_EQ(p.m_nTableValueSize, 8);
        EXPECT_EQ(p.m_nPrinterType, 5);
        EXPECT_EQ(p.m_bScrambleColor, 1);
        EXPECT_EQ(p.m_editProfilePath, "/tmp/Drücker \"A\".icc");
        EXPECT_NE(bytes.find("bScrambleColor\r\n 1\r\n"), std::string::npos);
    }
    // Scanner, last page, two crop corners placed.
    {
        Go(kWizardScanner, 3);
        CProofScanDoc& s = *doc->m_pScanDoc;
        s.m_refTargetClass = 2;
        // The path is filed under class 2, the same class that is current, so
        // GetCurrentRefTargetPath finds it after the load.
        s.SetRefTargetPath("/refs/it8.txt", 2);
        s.m_scannedImagePath = "/scans/target one.tif";
        s.m_bIsGoodCropPoint[0] = 1;
        s.m_cropPoints[0] = CropPoint{1, 0, 12, 34};
        s.m_bIsGoodCropPoint[2] = 1;
        s.m_cropPoints[2] = CropPoint{1, 2, 1520, 640};
        s.m_exposureAdjustment = 85;
        const fs::path file = dir / "scan.psn";
        ASSERT_TRUE(doc->SaveSession(file.string()));
        // CropPoint takes the row before the column, but the file has the column first. Row 1520
        // and column 640 are therefore written as "640 1520", and the checks after loading make
        // sure that they are swapped back.
        EXPECT_NE(ReadWholeFile(file).find("CropPoints2\r\n 1 2 640 1520\r\n"), std::string::npos);
        // Corner 1 was never placed, so it gets no entry in the file, and its flag has to read 0
        // after loading.
        EXPECT_EQ(ReadWholeFile(file).find("CropPoints1"), std::string::npos);

        Home();
        // Blanked by hand for class 2, so the path found after loading must have been read from
        // the file.
        s.SetRefTargetPath("", 2);
        // These two checks prove that Home really reset the scanner data: the path is empty and
        // the exposure is back at 100, against the 85 that was saved.
        EXPECT_TRUE(s.m_scannedImagePath.empty());
        EXPECT_EQ(s.m_exposureAdjustment, 100);
        ASSERT_TRUE(doc->LoadSession(file.string()));
        EXPECT_EQ(doc->GetCurrentWizard(), kWizardScanner);
        EXPECT_EQ(doc->GetCurrentIndex(), 3);
        EXPECT_EQ(view->GetCurrentPage(), doc->m_scanPages[3]);
        EXPECT_EQ(s.m_refTargetClass, 2);
        EXPECT_EQ(s.GetCurrentRefTargetPath(), "/refs/it8.txt");
        EXPECT_EQ(s.m_scannedImagePath, "/scans/target one.tif");
        EXPECT_EQ(s.m_bIsGoodCropPoint[0], 1);
        EXPECT_EQ(s.m_bIsGoodCropPoint[1], 0);
        EXPECT_EQ(s.m_bIsGoodCropPoint[2], 1);
        EXPECT_EQ(s.m_cropPoints[2].column, 640);
        EXPECT_EQ(s.m_cropPoints[2].row, 1520);
        EXPECT_EQ(s.m_cropPoints[0].row, 12);
        EXPECT_EQ(s.m_exposureAdjustment, 85);
    }
    // Display, sixth page (index 5).
    {
        Go(kWizardDisplay, 5);
        CProofViewDoc& v = *doc->m_pViewDoc;
        v.m_viewDisplayType = 2;
        // 0.125 and 180.5 have exact binary forms, so the plain equality checks after the trip
        // through text need no tolerance.
        v.m_darkestBlack = 0.125;
        v.m_brightestWhite = 180.5;
        v.m_whitePatchIndex = 7;
        v.m_customGammaFile = "/home/u/gamma points.txt";
        v.m_desiredWhiteLuminance = 120;
        v.m_lastSavedProfileName = "Monitor 2026.icc";
        v.m_profileCreated = 1;
        const fs::path file = dir / "display.psn";
        ASSERT_TRUE(doc->SaveSession(file.string()));
        Home();
        EXPECT_EQ(v.m_viewDisplayType, 1); // back to the preference (CRT)
        ASSERT_TRUE(doc->LoadSession(file.string()));
        EXPECT_EQ(doc->GetCurrentWizard(), kWizardDisplay);
        EXPECT_EQ(doc->GetCurrentIndex(), 5);
        EXPECT_EQ(view->GetCurrentPage(), doc->m_viewPages[5]);
        EXPECT_EQ(v.m_viewDisplayType, 2);
        EXPECT_EQ(v.m_darkestBlack, 0.125);
        EXPECT_EQ(v.m_brightestWhite, 180.5);
        EXPECT_EQ(v.m_whitePatchIndex, 7);
        EXPECT_EQ(v.m_customGammaFile, "/home/u/gamma points.txt");
        EXPECT_EQ(v.m_desiredWhiteLuminance, 120);
        EXPECT_EQ(v.m_lastSavedProfileName, "Monitor 2026.icc");
        EXPECT_EQ(v.m_profileCreated, 1);
    }
    // The boxes gather over the whole test, so this covers the save and load of all three wizards.
    EXPECT_EQ(env.boxes.size(), 0u);
    SaveWindowPng(frame, "session-display-page5");
}

TEST_F(Sessions, CurrentPageStoresItsDataBeforeSaving)
{
    // The page is swapped in the document's own list, hence the reference. It has to happen before
    // Go, while the view is still on the home page and does not show the page being deleted.
    auto& pages = *doc->GetWizardPages(kWizardPrinter);
    delete pages[2];
    auto* page = new CStoringPage;
    pages[2] = page;
    Go(kWizardPrinter, 2);
    // Moving to the page may already have asked it to store. The counter starts again here, so the
    // 1 below belongs to SaveSession alone.
    page->stores = 0;
    ASSERT_TRUE(doc->SaveSession((dir / "s.psn").string()));
    EXPECT_EQ(page->stores, 1);
}

TEST_F(Sessions, HomeSessionHoldsAllSectionsButReopensNone)
{
    doc->m_pScanDoc->m_scannedImagePath = "/x.tif";
    const fs::path file = dir / "home.psn";
    ASSERT_TRUE(doc->SaveSession(file.string()));
    const std::string bytes = ReadWholeFile(file);
    // The positions serve two purposes: they show that each section is there, and comparing them
    // fixes the order print, view, scan.
    const size_t print = bytes.find("QuarelProofPrintData\r\n"), viewS = bytes.find("QuarelProofViewData\r\n"),
                 scan = bytes.find("QuarelProofScanData\r\n");
    ASSERT_NE(print, std::string::npos);
    ASSERT_NE(viewS, std::string::npos);
    ASSERT_NE(scan, std::string::npos);
    EXPECT_LT(print, viewS);
    EXPECT_LT(viewS, scan);
    EXPECT_NE(bytes.find("CurrentWizard\r\n 0\r\nCurrentWizardPage\r\n 0\r\n"), std::string::npos);

    // Home is not called before this load, yet the path set above ends up empty. LoadSession
    // therefore resets the sub-documents itself, and with wizard 0 in the file it reads no section
    // back into them.
    ASSERT_TRUE(doc->LoadSession(file.string()));
    EXPECT_EQ(doc->GetCurrentWizard(), kWizardNone);
    EXPECT_EQ(view->GetCurrentPage(), static_cast<CPageDialog*>(doc->m_pHomePage));
    EXPECT_TRUE(doc->m_pScanDoc->m_scannedImagePath.empty()); // the section was not read
}

TEST_F(Sessions, EditorRefusesBeforeTouchingTheFile)
{
    const fs::path file = dir / "keep.psn";
    WriteWholeFile(file, "old session");
    Go(kWizardEditor, 0);
    // Checks IsFailed and not just a false result, because an outcome can also be cancelled, as
    // the damaged-file test shows for loading.
    EXPECT_TRUE(doc->SaveSession(file.string()).IsFailed());
    EXPECT_EQ(Boxes(2084), 1);
    EXPECT_EQ(ReadWholeFile(file), "old session");
    // The same refusal with a new name: the check comes before the file is opened, so not even an
    // empty file appears.
    EXPECT_FALSE(doc->SaveSession((dir / "new.psn").string()));
    EXPECT_FALSE(fs::exists(dir / "new.psn"));
}

TEST_F(Sessions, FailedSaveKeepsTheOldFile)
{
    const fs::path file = dir / "keep.psn";
    WriteWholeFile(file, "old session");
    Go(kWizardScanner, 1);
    // Each value takes one line of the session file, so a path with a line break cannot be stored
    // and the save has to fail after it was started.
    doc->m_pScanDoc->m_scannedImagePath = "two\nlines.tif";
    EXPECT_FALSE(doc->SaveSession(file.string()));
    EXPECT_EQ(Boxes(9801), 1);
    EXPECT_EQ(ReadWholeFile(file), "old session");
    // Counts what is in the folder, where keep.psn should be the only entry. A leftover from the
    // failed save would make it 2.
    size_t files = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u); // no temporary file left behind

    // A folder that does not exist cannot be opened: the system says why.
    const COutcome missing = doc->SaveSession((dir / "none" / "s.psn").string());
    EXPECT_TRUE(missing.IsFailed());
    // Comparing with the library's own text for ENOENT keeps the test free of any fixed wording.
    EXPECT_EQ(missing.Reason(), std::generic_category().message(ENOENT));
    EXPECT_EQ(Boxes(2078), 1);
}

TEST_F(Sessions, DamagedAndForeignFiles)
{
    // Not a session.
    const fs::path foreign = dir / "foreign.psn";
    // Only the last digit differs from the header that is accepted, so another version of the
    // format is turned down like a foreign file. It gives box 2079, while a file that cannot be
    // opened gives 2078.
    WriteWholeFile(foreign, "QuarelProofSessionV1.3\r\nCurrentWizard\r\n 1\r\n");
    Go(kWizardPrinter, 3);
    EXPECT_TRUE(doc->LoadSession(foreign.string()).IsFailed());
    EXPECT_EQ(Boxes(2079), 1);
    EXPECT_EQ(doc->GetCurrentWizard(), kWizardPrinter); // nothing was touched
    EXPECT_FALSE(doc->LoadSession((dir / "missing.psn").string()));
    EXPECT_EQ(Boxes(2078), 1);

    // The header further down is found; a missing page index asks, and OK
    // goes home because the wizard became 0.
    const fs::path cut = dir / "cut.psn";
    // The lines end in a bare LF here, so the reader has to take both that and the CRLF which
    // saving writes.
    WriteWholeFile(cut, "something else\nQuarelProofSessionV1.4\nCurrentWizard\n 3\n");
    ASSERT_TRUE(doc->LoadSession(cut.string()));
    EXPECT_EQ(Boxes(2085), 1);
    EXPECT_EQ(doc->GetCurrentWizard(), kWizardNone);
    EXPECT_TRUE(doc->IsModified());

    // Cancel drops what was read from a damaged section.
    doc->m_pScanDoc->m_scannedImagePath.clear();
    const fs::path damaged = dir / "damaged.psn";
    // The damage is the missing closing quote after /half.tif. The keys before it are sound, and
    // the exposure of 55 after it is still read, so Cancel has both earlier and later values to
    // drop.
    WriteWholeFile(damaged, "QuarelProofSessionV1.4\r\nCurrentWizard\r\n 2\r\nCurrentWizardPage\r\n 1\r\n"
                        "QuarelProofScanData\r\nrefTargetClass\r\n 1\r\nrefTargetPath\r\n \"/r.txt\"\r\n"
                        "scannedImagePath\r\n \"/half.tif\r\nExposureAdjustment\r\n 55\r\n");
    // The answer has to be queued before the load, because the box is put up and answered inside
    // LoadSession.
    env.answers.push_back(IDCANCEL);
    EXPECT_TRUE(doc->LoadSession(damaged.string()).IsCancelled());
    // The second box of this id in the test; the first came from cut.psn.
    EXPECT_EQ(Boxes(2085), 2);
    EXPECT_TRUE(doc->m_pScanDoc->m_scannedImagePath.empty());
    EXPECT_EQ(doc->m_pScanDoc->m_exposureAdjustment, 100); // 55 was read, then dropped
    EXPECT_EQ(doc->GetCurrentWizard(), kWizardNone);

    // A page index the wizard does not have beeps and shows home.
    const int beeps = view->GetBeepCount();
    const fs::path far = dir / "far.psn";
    // Index 99 lies far past the printer pages 0 to 12 that the readings test walks through. The
    // load itself still succeeds; the bad index shows up as a single beep and the home page.
    WriteWholeFile(far, "QuarelProofSessionV1.4\nCurrentWizard\n 1\nCurrentWizardPage\n 99\nbScrambleColor\n 1\n"
                    "spectroSelection\n 1\neditProfilePath\n \"\"\nIntentSelection\n 1\nTableSize\n 9\n"
                    "ColorBits\n 16\nm_printerTypeSel\n 0\n");
    EXPECT_TRUE(doc->LoadSession(far.string()));
    EXPECT_EQ(view->GetBeepCount(), beeps + 1);
    PumpEvents();
    EXPECT_EQ(doc->GetCurrentWizard(), kWizardNone);
}

// ---- frame commands ------------------------------------------------------------------

TEST_F(Sessions, MenuCommandsEnableByWizard)
{
    // Each row gives a place, the building flag and the expected state of five command groups. The
    // session commands are on only in the printer wizard, the default profiles only at home and
    // the preferences only in the display wizard. Gamut view and exit are on everywhere until a
    // build runs, which turns off all five.
    struct Row
    {
        int wizard, index;
        bool building;
        bool session, defaults, gamut, prefs, exit;
    } rows[] = {
        {kWizardNone, 0, false, false, true, true, false, true},
        {kWizardPrinter, 0, false, true, false, true, false, true},
        {kWizardScanner, 0, false, false, false, true, false, true},
        {kWizardDisplay, 0, false, false, false, true, true, true},
        {kWizardEditor, 0, false, false, false, true, false, true},
        {kWizardPrinter, 0, true, false, false, false, false, false},
        {kWizardDisplay, 0, true, false, false, false, false, false},
    };
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_TRUE(bar);
    for (const Row& r : rows) {
        if (r.wizard == kWizardNone)
            view->ShowPage(doc->GoHome());
        else
            Go(r.wizard, r.index);
        // Set after the move, so the page change itself runs as it would without a build.
        // UpdateCommandStates is then called directly, and the test need not wait for idle time.
        doc->m_bBuildInProgress = r.building ? 1 : 0;
        frame->UpdateCommandStates();
        const std::string where = "wizard " + std::to_string(r.wizard) + (r.building ? " building" : "");
        EXPECT_EQ(bar->IsEnabled(ID_OPEN_SESSION), r.session) << where;
        EXPECT_EQ(bar->IsEnabled(ID_SAVE_SESSION), r.session) << where;
        EXPECT_EQ(bar->IsEnabled(ID_DEFAULT_PROFILES), r.defaults) << where;
        EXPECT_EQ(bar->IsEnabled(ID_VIEW_GAMUT), r.gamut) << where;
        EXPECT_EQ(bar->IsEnabled(ID_PREFERENCES), r.prefs) << where;
        EXPECT_EQ(bar->IsEnabled(ID_APP_EXIT), r.exit) << where;
    }
    // The last row leaves the flag set, so it is cleared before the remaining checks and the
    // teardown.
    doc->m_bBuildInProgress = 0;
    // Status texts of the menu.
    EXPECT_EQ(bar->FindItem(ID_OPEN_SESSION)->GetHelp(), "Load session data.");
    EXPECT_EQ(bar->FindItem(ID_VIEW_GAMUT)->GetHelp(), "Open a visual gamut surface.");
    EXPECT_EQ(bar->FindItem(ID_READINGS_2)->GetHelp(), "Take two readings per patch.");
    EXPECT_TRUE(bar->FindItem(ID_READINGS_3)->GetHelp().empty());
}

TEST_F(Sessions, ReadingsPerPatch)
{
    wxMenuBar* bar = frame->GetMenuBar();
    // The walk passes the reading pages, which start reading as they open.
    shelltest::CPortsOfTheTest ports(env.root);
    shelltest::CInstrumentMessagesClosed closed;
    doc->m_pPrintDoc->m_nSpectroDevice = 1;
    for (int index = 0; index < 13; ++index) {
        Go(kWizardPrinter, index);
        frame->UpdateCommandStates();
        const int id = doc->GetCurrentPageId();
        // The rule goes by page id, not by the index in the wizard: the menu is on for ids 2 to 9,
        // both ends included, while the loop covers indexes 0 to 12.
        EXPECT_EQ(bar->IsEnabled(ID_READINGS_MENU), id >= 2 && id <= 9) << "page id " << id;
    }
    Go(kWizardPrinter, 4);
    // Nothing but the device changes here, and the menu must be off for device 3.
    doc->m_pPrintDoc->m_nSpectroDevice = 3;
    frame->UpdateCommandStates();
    EXPECT_FALSE(bar->IsEnabled(ID_READINGS_MENU));

    wxCommandEvent pick(wxEVT_MENU, ID_READINGS_3);
    frame->ProcessWindowEvent(pick);
    EXPECT_EQ(doc->m_pPrintDoc->m_nReadingsPerPatch, 3);
    frame->UpdateCommandStates();
    // The loop needs the five command ids to be consecutive. Exactly one of them may be checked,
    // the one picked above, and the check mark follows the document's value once the states are
    // updated.
    for (int id = ID_READINGS_1; id <= ID_READINGS_5; ++id)
        EXPECT_EQ(bar->IsChecked(id), id == ID_READINGS_3) << id;
}

TEST_F(Sessions, FileCommandsGoThroughTheDialogAndRememberTheFolder)
{
    // The folder is remembered in the application's profile, which has to be open before the save
    // command writes it and the check below reads it. It is closed at the end of the test.
    ASSERT_TRUE(OpenAppProfile("QuarelProfiler"));
    Go(kWizardPrinter, 1);
    const fs::path file = dir / "chosen.psn";
    std::vector<std::string> seenExt;
    // Takes the place of running the dialog: it notes the file filter, hands back the chosen path
    // and answers OK, so nothing waits for a user. It refers to locals of this test and is
    // replaced by the Cancel hook before they go.
    CFileDialog::SetRunHook([&](wxFileDialog& d, std::vector<std::string>& paths, int&) {
        seenExt.push_back(std::string(d.GetWildcard().utf8_str()));
        paths = {file.string()};
        return int(IDOK);
    });
    wxCommandEvent save(wxEVT_MENU, ID_SAVE_SESSION);
    frame->ProcessWindowEvent(save);
    ASSERT_TRUE(fs::exists(file));
    // The folder is stored, not the path of the chosen file.
    EXPECT_EQ(GetProfileString("Preferences", "SessionDir"), wxString(dir.string()));
    ASSERT_FALSE(seenExt.empty());
    EXPECT_NE(seenExt[0].find("*.psn"), std::string::npos);

    view->ShowPage(doc->GoHome());
    // The menu item is disabled on the home page, as the table in the menu test shows. The event
    // goes straight to the frame, so that state does not stop it.
    wxCommandEvent open(wxEVT_MENU, ID_OPEN_SESSION);
    frame->ProcessWindowEvent(open);
    EXPECT_EQ(doc->GetCurrentWizard(), kWizardPrinter);
    EXPECT_EQ(doc->GetCurrentIndex(), 1);
    EXPECT_EQ(frame->GetTitle(), "QuarelPROFILER: chosen.psn");

    // Cancel saves nothing.
    CFileDialog::SetRunHook([](wxFileDialog&, std::vector<std::string>&, int&) { return int(IDCANCEL); });
    EXPECT_FALSE(frame->OnSaveSession());
    CloseAppProfile();
}

TEST_F(Sessions, BuildingRefusesToCloseAndFitModeFixesTheSize)
{
    Go(kWizardPrinter, 1);
    doc->m_bBuildInProgress = 1;
    // Close returns false when the close event is vetoed. The frame must then still be shown, and
    // box 3061 explains why.
    EXPECT_FALSE(frame->Close());
    PumpEvents();
    EXPECT_EQ(Boxes(3061), 1);
    EXPECT_TRUE(frame->IsShown());
    doc->m_bBuildInProgress = 0;

    // The frame never grows past its form; in fit mode it cannot change.
    EXPECT_EQ(frame->GetMaxSize(), frame->CalcFrameSize());
    EXPECT_NE(frame->GetMinSize(), frame->GetMaxSize());
    const wxRect part(wxPoint(10, 10), wxSize(420, 300));
    // Fit mode sizes the client area to the rectangle, 420 by 300, and pins the frame by making
    // its minimum and maximum equal. Passing nullptr ends the mode and makes the two differ again.
    view->FitFrameToRect(&part);
    EXPECT_EQ(frame->GetMinSize(), frame->GetMaxSize());
    EXPECT_EQ(frame->GetClientSize(), wxSize(420, 300));
    view->FitFrameToRect(nullptr);
    EXPECT_NE(frame->GetMinSize(), frame->GetMaxSize());
    EXPECT_FALSE(frame->GetWindowStyle() & wxMAXIMIZE_BOX);
}

TEST_F(Sessions, EditingKeysActOnTheFocusedTextField)
{
    auto* text = new wxTextCtrl(view, wxID_ANY, "abc", wxPoint(200, 200), wxSize(120, -1));
    text->SetFocus();
    PumpEvents();
    // Cut and paste act on whichever field has the focus. If the display does not grant it, the
    // checks would say nothing about the commands, so the test is skipped.
    if (wxWindow::FindFocus() != text)
        GTEST_SKIP() << "the text field did not get the focus";
    text->SelectAll();
    // The command goes to the frame, not to the text field, so the frame has to pass it on to the
    // focused window.
    wxCommandEvent cut(wxEVT_MENU, ID_EDIT_CUT);
    frame->ProcessWindowEvent(cut);
    EXPECT_EQ(text->GetValue(), "");
    wxCommandEvent paste(wxEVT_MENU, ID_EDIT_PASTE);
    frame->ProcessWindowEvent(paste);
    // Under X the clipboard's contents are fetched from their owner through events, so the pasted
    // text may arrive a little later and is waited for.
    EXPECT_TRUE(WaitFor([&] { return text->GetValue() == "abc"; }, std::chrono::milliseconds(1000)));
    text->Destroy();
}

// ---- grey backdrop -------------------------------------------------------------------

class Backdrop : public Sessions
{
protected:
    void TearDown() override
    {
        // The monitor source is static. It is cleared before the frame is destroyed, so invented
        // monitors do not reach the next test.
        CGreyBGHandler::SetMonitorSource(nullptr);
        Sessions::TearDown();
    }
};

TEST_F(Backdrop, CoversTheWholeScreenBehindTheMainWindow)
{
    // The real monitors of this X server.
    wxRect all;
    // Takes the first monitor as it stands and joins the others to it. The result is the bounding
    // rectangle, which can include areas that no monitor shows.
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        all = all.IsEmpty() ? wxDisplay(i).GetGeometry() : all.Union(wxDisplay(i).GetGeometry());
    ASSERT_FALSE(all.IsEmpty());

    CGreyBGHandler* grey = frame->GetGreyBackground();
    ASSERT_TRUE(grey);
    EXPECT_FALSE(grey->IsShown());
    frame->ShowGreyBackground();
    PumpEvents();
    ASSERT_TRUE(grey->IsShown());
    CGreyBackGround* w = grey->GetBackdropWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetRect(), all);
    EXPECT_FALSE(w->IsEnabled()); // clicks do nothing
    const int backIndex = StackIndex(w), frameIndex = StackIndex(frame);
    // Without this check, indexes of -1 and 0 would satisfy the comparison below.
    ASSERT_GE(backIndex, 0);
    EXPECT_EQ(frameIndex, backIndex + 1); // directly behind the main window

    // Showing again makes no second window.
    frame->ShowGreyBackground();
    EXPECT_EQ(grey->GetBackdropWindow(), w);
    SaveWindowPng(w, "grey-backdrop");

    // Minimise hides it, restore brings it back.
    EXPECT_TRUE(frame->BeforeSysCommand(SC_MINIMIZE));
    frame->AfterSysCommand(SC_MINIMIZE);
    EXPECT_FALSE(grey->IsShown());
    EXPECT_TRUE(frame->BeforeSysCommand(SC_RESTORE));
    frame->AfterSysCommand(SC_RESTORE);
    EXPECT_TRUE(grey->IsShown());
    // Another program in front hides it; coming back shows it.
    frame->OnActivateApp(false);
    EXPECT_FALSE(grey->IsShown());
    EXPECT_TRUE(grey->IsSuspended());
    frame->OnActivateApp(true);
    EXPECT_TRUE(grey->IsShown());
    PumpEvents();
    // Being shown again is not enough: the backdrop has to return to its place directly under the
    // frame and not above it.
    EXPECT_EQ(StackIndex(frame), StackIndex(w) + 1);

    frame->HideGreyBackground();
    EXPECT_FALSE(grey->IsShown());
    // Hidden while suspended stays hidden on resume.
    frame->OnActivateApp(false);
    frame->OnActivateApp(true);
    EXPECT_FALSE(grey->IsShown());
}

TEST_F(Backdrop, SpansTwoMonitorsIncludingNegativeCoordinates)
{
    // A second monitor left of the primary one, lower and narrower.
    CGreyBGHandler::SetMonitorSource([] {
        return std::vector<wxRect>{wxRect(0, 0, 800, 600), wxRect(-640, 100, 640, 480)};
    });
    // The union runs from x = -640 to 800, which makes it 1440 wide. The left monitor covers y
    // from 100 to 580, inside the 0 to 600 of the primary one, so the height stays 600.
    EXPECT_EQ(CGreyBGHandler::GetVirtualScreenRect(), wxRect(-640, 0, 1440, 600));
    frame->ShowGreyBackground();
    PumpEvents();
    CGreyBackGround* w = frame->GetGreyBackground()->GetBackdropWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->GetRect(), wxRect(-640, 0, 1440, 600));
    // The X window itself sits there too.
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Waits until the X server has handled the pending requests, so the attributes read next are
    // current. They come from the server itself, not from what the toolkit remembers. Their x
    // counts from the parent window, so -640 is a screen position only while the backdrop sits
    // directly on the root window.
    XSync(dpy, False);
    XWindowAttributes attr;
    ASSERT_TRUE(XGetWindowAttributes(dpy, XidOf(w), &attr));
    EXPECT_EQ(attr.x, -640);
    EXPECT_EQ(attr.width, 1440);
    EXPECT_EQ(attr.height, 600);
}

TEST_F(Backdrop, HandlerWithoutMainWindowShowsNothing)
{
    CGreyBGHandler lonely(nullptr);
    EXPECT_FALSE(lonely.Show()); // no application main window in this test
    EXPECT_FALSE(lonely.IsShown());
    // With no backdrop to hide, the handler still returns true for a minimise command.
    EXPECT_TRUE(lonely.OnSysCommand(TRUE, SC_MINIMIZE));
}

} // namespace
