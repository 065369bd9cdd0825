// The input workflow's pages with the real frame, view, document and colour
// engine, driven through the X server as a user would: pointer clicks, drags
// and keys. Screenshots go to the build folder's test output.
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"
#include "tests/input/scan/TiffFixtures.h"
#include "tests/support/SyntheticTarget.h"
#include "tests/support/TimeBounds.h"

#include "controls/ContinueConcelDlg.h"
#include "controls/MButton.h"
#include "controls/SuperComboBox.h"
#include "controls/choosers/FileDialog.h"
#include "controls/choosers/FilterFileDlg.h"
#include "controls/choosers/MyListCtrl.h"
#include "core/SessionFile.h"
#include "core/wx/Preferences.h"
#include "input/CropFrameWindow.h"
#include "input/ProofScanDoc.h"
#include "input/ScanCreateProfilePage.h"
#include "input/ScanCropTargetPage.h"
#include "input/ScanInputTargetPage.h"
#include "input/ScanPageIds.h"
#include "input/ScanRefFile.h"
#include "input/TiffDoc.h"
#include "input/TiffView.h"
#include "wizard/Shell.h"

#include <lcms2.h>

#include <wx/choice.h>
#include <wx/eventfilter.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <fnmatch.h>
#include <gtk/gtk.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

using namespace quarel::test;
namespace fs = std::filesystem;

namespace {

// Processor time the scan check of the test scans takes at most, with room.
constexpr std::chrono::milliseconds kScanCheckWork{std::int64_t(TimeLimit(5.0) * 1000)};

// Binary mode hands the bytes over as written, carriage returns included, which the exact session
// text comparison relies on. A file that cannot be opened gives an empty string, so a missing log
// shows up as a failed search in the caller and not as an error here.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own program, profile and folders. The derived fixtures run this SetUp first
// and then bring the document to the state their page needs. Tests change the document through
// scan and look at the pages through the shell, so both sides of the link between page and
// document are checked.
class InputPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pref = env.root / "prefs";
        logs = env.root / "logs";
        fs::create_directories(pref);
        // The profile has to be open before WriteProfileString has anywhere to write, and both
        // folders are set before Start, so the program comes up with its preferences and logs
        // already pointing below the test's own root.
        ASSERT_TRUE(OpenAppProfile("QuarelProfiler"));
        WriteProfileString(kPreferencesSection, "PreferencePath", pref.string());
        WriteProfileString(kPreferencesSection, "LogFilePath", logs.string());
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(WaitFor([&] { return program.MainFrame()->IsShownOnScreen(); }));
        scan = program.Shell().GetScanDoc();
        chart = synth::LoadIt8Reference();
        // Later code counts on this size: the shuffled reference file draws its values from the
        // first 240 entries of the chart by index, so a shorter table would be read past its end.
        ASSERT_EQ(chart.size(), 264u);
        target.Prepare();
    }
    void TearDown() override
    {
        // The hooks are static and outlive the test body, while many of them hold references to
        // its local variables, which are gone by the time TearDown runs. They are cleared before
        // Finish so that nothing done while closing can call into them.
        CFileDialog::SetRunHook(nullptr);
        CFilterFileDlg::SetWindowHook(nullptr);
        CContinueConcelDlg::SetRunHook(nullptr);
        CScanCreateProfilePage::SetBuildHookForTests(nullptr);
        program.Finish();
        CloseAppProfile();
        // Park the pointer where no window of a later test lies.
        wxUIActionSimulator sim;
        const wxSize screen = wxGetDisplaySize();
        sim.MouseMove(screen.x - 1, screen.y - 1);
        PumpEvents();
    }

    // Moves through the shell and not by clicking Next, so a page can be opened without meeting
    // the conditions of the pages before it. The pause lets the new page lay itself out before its
    // controls are looked up or clicked.
    void Go(int index)
    {
        program.Shell().GoToPage(kWizardScanner, index);
        PumpEvents(std::chrono::milliseconds(150));
        ASSERT_EQ(program.Shell().GetCurrentWizard(), kWizardScanner);
        ASSERT_EQ(program.CurrentIndex(), index);
    }
    // Gives a null pointer when the page at that index is of another type, which is why callers
    // check the result. The index itself is not checked and must be one of the scanner wizard's
    // pages.
    template <class T>
    T* Page(int index)
    {
        return dynamic_cast<T*>(program.WizardPages(kWizardScanner)[std::size_t(index)]);
    }
    // A pointer click at a point of a window (its centre by default).
    void ClickAt(wxWindow* w, wxPoint at = wxDefaultPosition)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(PointerClick(w, at));
    }
    // The start is turned into screen coordinates once, before the button goes down. The window
    // may move along with the pointer during the drag, and converting again in the loop would add
    // that movement to the path. A move by -900 goes through -225, -450 and -675 before it reaches
    // -900.
    void Drag(wxWindow* w, wxPoint from, wxPoint by)
    {
        wxUIActionSimulator sim;
        const wxPoint start = w->ClientToScreen(from);
        sim.MouseMove(start);
        PumpEvents(std::chrono::milliseconds(30));
        sim.MouseDown();
        PumpEvents(std::chrono::milliseconds(30));
        // In steps, as a hand moves.
        for (int i = 1; i <= 4; ++i) {
            sim.MouseMove(start + wxPoint(by.x * i / 4, by.y * i / 4));
            PumpEvents(std::chrono::milliseconds(30));
        }
        sim.MouseUp();
        PumpEvents(std::chrono::milliseconds(60));
    }
    // A frame without a Next button counts as Next being off, so the check can be used at moments
    // when the button does not exist.
    bool NextEnabled() const { return program.NextButton() && program.NextButton()->IsEnabled(); }
    // Messages are recognised by their fixed beginning: the text before the first percent sign,
    // where a path or value is filled in, and no more than 40 characters of it. The count covers
    // the whole test so far, so a second refusal with the same message is expected as 2.
    int Boxes(unsigned id) const { return env.Count(LoadStringResource(id).BeforeFirst('%').Left(40)); }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before its path is handed out.
    fs::path WriteReference(const std::string& name, const std::vector<synth::RefPatch>& patches)
    {
        const fs::path p = pref / name;
        std::ofstream(p) << synth::It8Cgats(patches);
        return p;
    }
    // The check is an EXPECT because the ASSERT macros return without a value and cannot be used
    // in a function that returns a path. Options and scanner model default to a plain scan, and
    // tests pass their own options to spoil it.
    fs::path WriteScan(const std::string& name, synth::ScanOptions options = {},
                       synth::ScannerModel model = synth::ScannerModel())
    {
        const fs::path p = pref / name;
        EXPECT_TRUE(synth::WriteScan(chart, model, target, options, p));
        return p;
    }
    // Puts the corners straight into the document, for tests that start after the crop page.
    // Corners delivers x and y pairs, while CropPoint takes the row before the column, hence the
    // odd index first: corner 1 takes its row from c[3] and its column from c[2].
    void PlaceCorners()
    {
        std::int32_t c[8];
        target.Corners(c);
        for (int k = 0; k < 4; ++k) {
            scan->m_cropPoints[k] = CropPoint{1, k, std::int16_t(c[2 * k + 1]), std::int16_t(c[2 * k])};
            scan->m_bIsGoodCropPoint[k] = 1;
        }
    }

    // Members are destroyed in reverse order, so env, declared first, is there before the program
    // is made and outlasts it. The message boxes the program raises are recorded in env, which
    // therefore has to live longer.
    shelltest::ShellEnv env{"inputpages"};
    CProgramUnderTest program{CProgramUnderTest::Kind::WindowAndProgram};
    CProofScanDoc* scan = nullptr;
    fs::path pref, logs;
    std::vector<synth::RefPatch> chart;
    synth::TargetView target;
};

// ---- document --------------------------------------------------------------------

TEST_F(InputPages, DocumentPreferencesLimitsAndSessionSection)
{
    // Fresh profile: class 1, no reference files; saving writes all eight.
    ASSERT_TRUE(scan->LoadPreferences(false));
    EXPECT_EQ(scan->m_refTargetClass, 1);
    EXPECT_TRUE(scan->m_refTargetPaths.empty());
    scan->SetRefTargetPath("/refs/a.txt", 1);
    scan->SetRefTargetPath("/refs/b.txt", 5);
    scan->m_refTargetClass = 5;
    scan->SavePreferences();
    wxFileConfig* cfg = GetAppProfile();
    ASSERT_NE(cfg, nullptr);
    for (int i = 0; i <= 7; ++i)
        EXPECT_TRUE(cfg->Exists(wxString::Format("/Preferences/RefTargetPath%d", i))) << i;
    ASSERT_TRUE(scan->LoadPreferences(false));
    EXPECT_EQ(scan->m_refTargetClass, 5);
    // All eight keys are in the profile now, but only two hold a path. Loading must not turn the
    // empty ones into entries, or the count would be 8.
    EXPECT_EQ(scan->m_refTargetPaths.size(), 2u);
    EXPECT_EQ(scan->GetRefTargetPath(5), "/refs/b.txt");

    // Limits: defaults written back; the transparency classes make their own
    // gamma keys and leave the plain ones alone; a limit that is not a
    // number gives way to its default.
    cfg->DeleteGroup("/ScanLimits");
    // Class 2 is a transparency class, so the gamma limits are looked up under the keys ending in
    // Transparent. The group was deleted just before, so any key found afterwards was written by
    // this read.
    scan->m_refTargetClass = 2;
    ScanLimits l;
    ASSERT_TRUE(scan->ReadScanLimits(&l));
    EXPECT_EQ(l.highlightClipWarning, 10.0);
    EXPECT_EQ(l.shadowClipError, 30.0);
    EXPECT_EQ(l.maxAverageGamma, 100.0);
    EXPECT_TRUE(cfg->Exists("/ScanLimits/MinAverageGammaTransparent"));
    EXPECT_TRUE(cfg->Exists("/ScanLimits/MaxAverageGammaTransparent"));
    EXPECT_FALSE(cfg->Exists("/ScanLimits/MinAverageGamma"));
    for (const char* key : {"HighlightClipPercentWarning", "HighlightClipPercentError", "ShadowClipPercentWarning",
                            "ShadowClipPercentError", "NeutralRampBumps", "InitialDeltaE", "MaxInitialDeltaE"})
        EXPECT_TRUE(cfg->Exists(wxString("/ScanLimits/") + key)) << key;
    scan->m_refTargetClass = 1;
    // Common number parsers accept the text nan, so this is a value that may convert without an
    // error and still cannot serve as a limit: comparisons with it are false. The good 2.5 beside
    // it shows that one bad key does not throw the others back to their defaults.
    WriteProfileString("ScanLimits", "InitialDeltaE", "nan");
    WriteProfileString("ScanLimits", "NeutralRampBumps", "2.5");
    ASSERT_TRUE(scan->ReadScanLimits(&l));
    EXPECT_EQ(l.initialDeltaE, 6.0);
    EXPECT_EQ(l.neutralRampBumps, 2.5);
    EXPECT_TRUE(cfg->Exists("/ScanLimits/MinAverageGamma"));

    // Session section: corner 2 at column 640, row 1520 is written 1 2 640
    // 1520; corners of absurd places stay unplaced.
    scan->m_refTargetClass = 1;
    scan->SetRefTargetPath("/refs/a.txt", 1);
    scan->m_scannedImagePath = "/scans/t.tif";
    // Every flag is cleared so that corner 2 is the only one placed. The section must then hold
    // CropPoints2 and no CropPoints1, which shows that unplaced corners are left out and not
    // written as zeros.
    for (BOOL& b : scan->m_bIsGoodCropPoint)
        b = 0;
    scan->m_bIsGoodCropPoint[2] = 1;
    // The row comes before the column in the structure, but the file has the column first: row
    // 1520 and column 640 become 640 1520. Swapping the two in either the writer or the reader
    // would fail the checks below.
    scan->m_cropPoints[2] = CropPoint{1, 2, 1520, 640};
    const fs::path file = env.root / "scan.txt";
    {
        CSessionFile f;
        ASSERT_TRUE(f.Open(file, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
        ASSERT_TRUE(scan->WriteScanData(f));
    }
    const std::string text = ReadText(file);
    EXPECT_NE(text.find("CropPoints2\r\n 1 2 640 1520\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("CropPoints1"), std::string::npos);
    {
        CSessionFile f;
        ASSERT_TRUE(f.Open(file, CStdioFileEx::modeRead));
        // The flag is cleared before reading, so finding it at 1 afterwards proves that the
        // section placed the corner again and that the value is not left over from before.
        scan->m_bIsGoodCropPoint[2] = 0;
        EXPECT_TRUE(scan->ReadScanData(f));
        EXPECT_EQ(scan->m_bIsGoodCropPoint[2], 1);
        EXPECT_EQ(scan->m_cropPoints[2].column, 640);
        EXPECT_EQ(scan->m_cropPoints[2].row, 1520);
    }
    std::string absurd = text;
    // The replaced text is 13 characters long. 70176 does not fit the 16 bits of a corner
    // coordinate: cut down it would be 70176 - 65536 = 4640, a believable column. The reader
    // therefore has to judge the number before it narrows it.
    absurd.replace(absurd.find(" 1 2 640 1520"), 13, " 1 2 70176 1520");
    std::ofstream(env.root / "absurd.txt", std::ios::binary) << absurd;
    {
        CSessionFile f;
        ASSERT_TRUE(f.Open(env.root / "absurd.txt", CStdioFileEx::modeRead));
        // The read reports failure for the corner, yet the image path from the same section is
        // still there: one refused value does not undo the rest.
        EXPECT_FALSE(scan->ReadScanData(f));
        EXPECT_EQ(scan->m_bIsGoodCropPoint[2], 0);
        EXPECT_EQ(scan->m_scannedImagePath, "/scans/t.tif");
    }
    // The lightness adjustment reaches the engine only for the class that
    // shows it.
    scan->m_exposureAdjustment = 120;
    scan->m_refTargetClass = 1;
    EXPECT_EQ(scan->GetExposure(), 1.0);
    scan->m_refTargetClass = 5;
    // The adjustment is kept as a percentage and handed on as a factor, 120 / 100 = 1.2. The value
    // 120 stays in the document while class 1 is chosen; only the factor falls back to 1.0.
    EXPECT_EQ(scan->GetExposure(), 1.2);
}

// A target class the program does not have, a lightness its slider cannot
// show and a path holding a NUL are not read: the rest of the section is,
// and the read says it was incomplete.
TEST_F(InputPages, SessionValuesOutsideWhatThePagesCanHoldAreNotRead)
{
    using namespace std::string_literals;
    ASSERT_TRUE(scan->LoadPreferences(false));
    scan->m_refTargetClass = 5;
    scan->SetRefTargetPath("/refs/dc.txt", 5);
    scan->m_scannedImagePath = "/scans/dc.tif";
    scan->m_exposureAdjustment = 120;
    const fs::path file = env.root / "good.txt";
    {
        CSessionFile f;
        ASSERT_TRUE(f.Open(file, CStdioFileEx::modeCreate | CStdioFileEx::modeWrite));
        ASSERT_TRUE(scan->WriteScanData(f));
    }
    const std::string good = ReadText(file);
    // Makes a variant of the good section with one piece of text exchanged, so each case differs
    // in a single place. The text to replace must occur in the section: otherwise find gives npos
    // and replace throws.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        return t.replace(t.find(from), from.size(), to);
    };
    struct Case
    {
        const char* what;
        std::string text;
        int targetClass, exposure;
        const char* image;
    };
    // A refused class leaves class 1 and a refused lightness leaves 100, while the other columns
    // keep the values as written. 49 lies one below the slider's minimum of 50. The last case
    // needs the s suffix, because a plain literal converted to a string would end at the NUL and
    // shorten the path instead of putting a NUL inside it.
    const Case cases[] = {
        {"as written", good, 5, 120, "/scans/dc.tif"},
        {"class 0", with("refTargetClass\r\n 5", "refTargetClass\r\n 0"), 1, 120, "/scans/dc.tif"},
        {"class 99", with("refTargetClass\r\n 5", "refTargetClass\r\n 99"), 1, 120, "/scans/dc.tif"},
        {"lightness 49", with("ExposureAdjustment\r\n 120", "ExposureAdjustment\r\n 49"), 5, 100, "/scans/dc.tif"},
        {"lightness 100000", with("ExposureAdjustment\r\n 120", "ExposureAdjustment\r\n 100000"), 5, 100,
         "/scans/dc.tif"},
        {"a NUL in the image path", with("/scans/dc.tif", "/scans/d\0c.tif"s), 5, 120, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(env.root / "case.txt", std::ios::binary) << c.text;
        // Preferences are loaded again before each case, so what one case read cannot pass for the
        // result of the next.
        ASSERT_TRUE(scan->LoadPreferences(false));
        CSessionFile f;
        ASSERT_TRUE(f.Open(env.root / "case.txt", CStdioFileEx::modeRead));
        // Only the untouched text may be reported as read completely; each altered one must give
        // false even though most of its values were taken.
        EXPECT_EQ(scan->ReadScanData(f), c.text == good);
        EXPECT_EQ(scan->m_refTargetClass, c.targetClass);
        EXPECT_EQ(scan->m_exposureAdjustment, c.exposure);
        EXPECT_EQ(scan->m_scannedImagePath, c.image);
        // The reference path in the section belongs to the class named there. When that class is
        // refused, the path must not end up under class 5 either.
        EXPECT_EQ(scan->GetRefTargetPath(5), c.targetClass == 5 ? "/refs/dc.txt" : "");
    }
}

// ---- reference target page ------------------------------------------------------

TEST_F(InputPages, ReferencePageChecksFilesPerClass)
{
    std::vector<synth::RefPatch> it871 = chart;
    const fs::path it872File = WriteReference("it872.txt", chart);
    {
        std::string t = synth::It8Cgats(it871);
        // The first seven characters are the chart's identifier. Exchanging them gives a file with
        // the same patches that differs only in the type it claims, so telling the two files apart
        // rests on the identifier and not on the colours.
        t.replace(0, 7, "IT8.7/1");
        std::ofstream(pref / "it871.txt") << t;
    }
    // These two files are bait for the chooser: one is a chart of another class and the other is
    // no chart at all. Neither may appear in the list for class 1 or class 2.
    std::ofstream(pref / "corvatch.txt") << "KZQ chart\nBEGIN_DATA\nA1 1 2 3 50 0 0\nEND_DATA\n";
    std::ofstream(pref / "notes.txt") << "nothing here\n";
    scan->m_refTargetClass = 1;

    Go(0);
    auto* page = Page<CScanRefFile>(0);
    ASSERT_NE(page, nullptr);
    wxWindow* w = page->GetSafeWindow();
    auto* name = dynamic_cast<wxStaticText*>(page->GetDlgItem(IDC_REFERENCE_NAME));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetLabel(), LoadStringResource(2065));
    EXPECT_FALSE(NextEnabled());
    SaveWindowPng(program.MainFrame(), "input_reference_page_empty");

    // The chooser lists only IT8.7/2 files for class 1; a name typed in
    // anyway that is an IT8.7/1 file is refused with 2261.
    std::vector<std::string> listed;
    std::string typed = "it871.txt";
    // The hook stands in for the dialog's own modal run: it shows the window, works it with
    // pointer and keys, and returns the result. It holds typed and listed by reference, so setting
    // typed before a click decides what is entered and listed afterwards tells what that opening
    // showed.
    CFilterFileDlg::SetWindowHook([&](wxDialog& window) {
        window.Show();
        PumpEvents(std::chrono::milliseconds(200));
        auto* list = dynamic_cast<CMyListCtrl*>(FindByName(&window, "fileList"));
        auto* field = dynamic_cast<wxTextCtrl*>(FindByName(&window, "fileName"));
        if (!list || !field)
            return IDCANCEL;
        // The text files' entry of the type list (the first for class 1,
        // the second for class 2).
        auto* type = dynamic_cast<wxChoice*>(FindByName(&window, "fileType"));
        // Setting the selection of a wxChoice from code sends no event, so the dialog would go on
        // showing the files of the old type. The event a user's choice would cause is built and
        // sent by hand.
        if (type && type->GetString(type->GetSelection()).Contains("q60")) {
            type->SetSelection(1);
            wxCommandEvent choice(wxEVT_CHOICE, type->GetId());
            choice.SetEventObject(type);
            type->GetEventHandler()->ProcessEvent(choice);
            PumpEvents();
        }
        // The rows are taken before anything is typed, so they show what the class's filter let
        // through. The preset name is then selected whole so that the typed one replaces it and is
        // not added to it.
        listed = list->RowNames();
        SaveWindowPng(&window, "input_reference_chooser");
        field->SetFocus();
        field->SelectAll();
        PumpEvents();
        wxUIActionSimulator sim;
        sim.Text(typed.c_str());
        PumpEvents();
        ClickAt(FindById(&window, wxID_OK));
        return window.GetReturnCode() == wxID_OK ? IDOK : IDCANCEL;
    });
    ClickAt(page->GetDlgItem(IDC_CHOOSE_REFERENCE));
    EXPECT_EQ(listed, std::vector<std::string>{"it872.txt"});
    EXPECT_EQ(Boxes(2261), 1);
    EXPECT_TRUE(scan->GetRefTargetPath(1).empty());
    EXPECT_FALSE(NextEnabled());

    typed = "it872.txt";
    ClickAt(page->GetDlgItem(IDC_CHOOSE_REFERENCE));
    EXPECT_EQ(scan->GetRefTargetPath(1), wxString(it872File.string()));
    EXPECT_EQ(name->GetLabel(), "it872.txt");
    EXPECT_TRUE(NextEnabled());
    SaveWindowPng(program.MainFrame(), "input_reference_page_chosen");

    // Class 2 by the keyboard: it has no file yet; it gets its own.
    auto* combo = dynamic_cast<CSuperComboBox*>(page->GetDlgItem(IDC_TARGET_TYPE));
    ASSERT_NE(combo, nullptr);
    combo->SetFocus();
    PumpEvents();
    wxUIActionSimulator sim;
    // Up leads from class 1 to class 2 and Down leads back, since class 2 stands just above class
    // 1 in the list. The key arrives through the X server, so the test waits for the page's class
    // to change before it looks at the name.
    sim.Char(WXK_UP);
    ASSERT_TRUE(WaitFor([&] { return page->m_nTargetClass == 2; })) << page->m_nTargetClass;
    EXPECT_EQ(name->GetLabel(), LoadStringResource(2065));
    EXPECT_FALSE(NextEnabled());
    typed = "it871.txt";
    ClickAt(page->GetDlgItem(IDC_CHOOSE_REFERENCE));
    EXPECT_EQ(listed, std::vector<std::string>{"it871.txt"});
    EXPECT_EQ(name->GetLabel(), "it871.txt");
    combo->SetFocus();
    PumpEvents();
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return page->m_nTargetClass == 1; }));
    EXPECT_EQ(name->GetLabel(), "it872.txt");
    EXPECT_TRUE(NextEnabled());

    // A file that moved is dropped when the page shows it again.
    fs::rename(it872File, pref / "moved.txt");
    Go(1);
    Go(0);
    page = Page<CScanRefFile>(0);
    name = dynamic_cast<wxStaticText*>(page->GetDlgItem(IDC_REFERENCE_NAME));
    EXPECT_EQ(name->GetLabel(), LoadStringResource(2065));
    EXPECT_TRUE(scan->GetRefTargetPath(1).empty());
    EXPECT_EQ(scan->GetRefTargetPath(2), wxString((pref / "it871.txt").string()));
    EXPECT_FALSE(NextEnabled());
    (void)w;
}

// Calls the validation directly, without a page, with each file against each class. Results are
// compared with 1 and 0, so a file that is accepted must give exactly 1.
TEST_F(InputPages, ReferenceChecksOfChartClasses)
{
    // A Hueboard chart of 12 x 20 is a HueboardDC file only; a Corvatch file
    // passes for both Corvatch classes; the quick check is as strict.
    std::string dc = "BEGIN_DATA\n";
    // Twenty letters from A to T in each of twelve rows make 240 patches, A1 to T12. The loop ends
    // before 'A' + 20, which is U.
    for (int r = 1; r <= 12; ++r)
        for (char c = 'A'; c < 'A' + 20; ++c)
            dc += std::string(1, c) + std::to_string(r) + " 1 2 3 50 0 0\n";
    dc += "END_DATA\n";
    std::ofstream(pref / "dc.txt") << dc;
    std::ofstream(pref / "corvatch.txt") << "KZQ chart\nBEGIN_DATA\nA1 1 2 3 50 0 0\nEND_DATA\n";
    const wxString dcPath = (pref / "dc.txt").string(), corvatch = (pref / "corvatch.txt").string();
    for (bool quick : {false, true}) {
        for (int c = 1; c <= 7; ++c) {
            EXPECT_EQ(CScanRefFile::ValidateReferenceFile(dcPath, c, quick), c == 5) << c;
            EXPECT_EQ(CScanRefFile::ValidateReferenceFile(corvatch, c, quick), c == 3 || c == 4) << c;
        }
        // Class 8 lies just past the last class, and the second file does not exist. Both must be
        // refused quietly, in the quick check as well as in the full one.
        EXPECT_EQ(CScanRefFile::ValidateReferenceFile(dcPath, 8, quick), 0);
        EXPECT_EQ(CScanRefFile::ValidateReferenceFile((pref / "gone.txt").string(), 5, quick), 0);
    }
}

// ---- target image page ------------------------------------------------------------

TEST_F(InputPages, TargetImagePageLoadsShowsAndDropsImages)
{
    const fs::path lzw = pref / "packed.tif";
    ASSERT_TRUE(tifffix::Write(lzw, {64, 48, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW},
                               [](std::uint32_t x, std::uint32_t y, int s) { return (x * 3 + y + std::uint32_t(s)) & 255; }));
    const fs::path wide = pref / "WIDE.TIF";
    {
        // A ramp from left to right, the same in all three channels: column 0 is 0, column 2000 is
        // 127 and column 3999 is 254. The shape, four times as wide as high, makes the width the
        // side that limits the drawing.
        std::vector<std::uint8_t> px(4000u * 1000u * 3u);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = std::uint8_t((i / 3 % 4000) * 255 / 4000);
        CTiffSave save;
        ASSERT_TRUE(save.SetImage(px.data(), 4000, 1000, 0, 1));
        ASSERT_TRUE(save.WriteFile(wide));
    }
    // The open dialog's pattern takes names in any letter case.
    const wxString filter = CScanInputTargetPage::ImageFilter();
    // A wxWidgets filter string alternates description and pattern between bars, so the pattern is
    // what lies between the first bar and the second. fnmatch is case sensitive without flags, so
    // the bracket pairs alone have to let WIDE.TIF through.
    const wxString pattern = filter.AfterFirst('|').BeforeFirst('|');
    EXPECT_EQ(pattern, "*.[tT][iI][fF]");
    EXPECT_EQ(0, fnmatch(pattern.utf8_str(), "WIDE.TIF", 0));
    EXPECT_EQ(0, fnmatch(pattern.utf8_str(), "scan.tif", 0));
    EXPECT_NE(0, fnmatch(pattern.utf8_str(), "scan.txt", 0));

    Go(1);
    auto* page = Page<CScanInputTargetPage>(1);
    ASSERT_NE(page, nullptr);
    CTiffView* tv = page->GetTiffView();
    ASSERT_NE(tv, nullptr);
    EXPECT_FALSE(tv->IsShown());
    EXPECT_FALSE(NextEnabled());

    fs::path answer = lzw;
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int&) {
        paths = {answer.string()};
        return IDOK;
    });
    // An LZW image is refused: message 10660, no path, Next stays off.
    ClickAt(page->GetDlgItem(IDC_LOAD_IMAGE));
    EXPECT_EQ(Boxes(10660), 1);
    EXPECT_TRUE(scan->GetScannedImagePath().empty());
    EXPECT_FALSE(NextEnabled());
    EXPECT_FALSE(tv->IsShown());

    // A 4000 x 1000 image in an image area of 200 x 150 is drawn 198 x 49,
    // centred.
    tv->SetSize(200, 150);
    PumpEvents();
    answer = wide;
    // Pretends that a profile was already built, so the check further down can see that a newly
    // loaded image cancels that result.
    scan->m_bProfileCreated = 1;
    ClickAt(page->GetDlgItem(IDC_LOAD_IMAGE));
    ASSERT_TRUE(WaitFor([&] { return tv->IsShown(); }));
    const ViewRect d = tv->GetDisplayRect();
    EXPECT_EQ(d.Width(), 198);
    EXPECT_EQ(d.Height(), 49);
    EXPECT_EQ(d.left, 1);
    EXPECT_EQ(d.top, 51);
    EXPECT_EQ(scan->GetScannedImagePath(), wxString(wide.string()));
    EXPECT_EQ(scan->m_bProfileCreated, 0);
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(GetProfileString(kPreferencesSection, "ScanImageDir"), wxString(pref.string()));
    PumpEvents(std::chrono::milliseconds(100));
    const fs::path shot = SaveWindowPng(program.MainFrame(), "input_target_image_page");
    EXPECT_FALSE(shot.empty());

    // The file is deleted meanwhile: returning hides the picture and drops
    // the path.
    Go(0);
    // The file is removed while another page is showing, so nothing can notice before the return
    // to page 1. Coming back must report it with the same message as the LZW refusal, which brings
    // that count to 2.
    fs::remove(wide);
    Go(1);
    page = Page<CScanInputTargetPage>(1);
    ASSERT_TRUE(WaitFor([&] { return scan->GetScannedImagePath().empty(); }));
    EXPECT_FALSE(page->GetTiffView()->IsShown());
    EXPECT_FALSE(NextEnabled());
    EXPECT_EQ(Boxes(10660), 2);
}

// Reads the real message box once it is on the screen: its text and a
// picture of the screen with the box over the page; then presses its OK
// button with the pointer, as the user would.
class ScreenBoxReader : public wxTimer
{
public:
    explicit ScreenBoxReader(std::string stem) : m_stem(std::move(stem)) {}
    // Runs on the timer because the click that opens the box does not return until the box is
    // closed, while timers still fire inside the box's own loop. At 100 ms a tick, the third tick
    // that finds the box reads it and clicks; the fourth and fifth click again if it is still
    // there, and the sixth closes it by force.
    void Notify() override
    {
        GtkWidget* dialog = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                dialog = GTK_WIDGET(l->data);
        // Only the list is freed here; the windows in it belong to GTK. The text fetched from the
        // dialog further down is a copy of its own and is released with g_free.
        g_list_free(all);
        if (!dialog || ++m_seen < 3) // let it paint first
            return;
        if (!m_read) {
            gchar* text = nullptr;
            g_object_get(dialog, "text", &text, nullptr);
            shown = text ? text : "";
            g_free(text);
            // The picture is taken from the root window and not from the dialog, so it shows the
            // box together with the page under it.
            GdkWindow* root = gdk_get_default_root_window();
            if (GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                            gdk_window_get_height(root))) {
                picture = (OutputDir() / (m_stem + ".png")).string();
                gdk_pixbuf_save(pix, picture.c_str(), "png", nullptr, nullptr);
                g_object_unref(pix);
            }
            // Set after the first reading, so a box that needs more clicks is not read or
            // photographed again and the picture shows it before any click.
            m_read = true;
        }
        GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        if (!ok || m_clicks >= 3) {
            // A box that does not take the click still has to end.
            forced = true;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
            return;
        }
        int x = 0, y = 0, ox = 0, oy = 0;
        // The button's corner is first found relative to the dialog; adding the origin of the
        // dialog's window gives screen coordinates, and half the button's size moves the point to
        // its centre.
        gtk_widget_translate_coordinates(ok, dialog, 0, 0, &x, &y);
        gdk_window_get_origin(gtk_widget_get_window(dialog), &ox, &oy);
        GtkAllocation a;
        gtk_widget_get_allocation(ok, &a);
        wxUIActionSimulator sim;
        sim.MouseMove(ox + x + a.width / 2, oy + y + a.height / 2);
        sim.MouseClick();
        ++m_clicks;
    }
    // The test waits for shown to be filled, so an empty string means that no box has been read
    // yet. The forced flag lets the test go on when the button fails to react and still report it.
    std::string shown, picture;
    bool forced = false;

private:
    std::string m_stem;
    int m_seen = 0, m_clicks = 0;
    bool m_read = false;
};

// Files that cannot be the target image, chosen after a good one: each is
// refused on a real message box saying why and what is taken, the picture
// goes, the path is dropped and Next is off.
TEST_F(InputPages, TargetImagesThatCannotBeUsedLeaveNoPictureAndNextOff)
{
    const auto fill = [](std::uint32_t x, std::uint32_t y, int s) { return (x * 2 + y + std::uint32_t(s) * 60) & 255; };
    // Multiplying by 257 spreads 8-bit values over the full 16-bit range without a gap at the top:
    // 0 stays 0 and 255 becomes 65535.
    const auto deep = [](std::uint32_t x, std::uint32_t y, int s) {
        return ((x * 2 + y + std::uint32_t(s) * 60) & 255) * 257;
    };
    const fs::path good = WriteScan("good.tif");
    const fs::path cmyk = pref / "cmyk.tif", cut = pref / "cut.tif", lzw = pref / "lzw.tif", grey = pref / "grey.tif";
    ASSERT_TRUE(tifffix::Write(cmyk, {240, 160, 4, 8, PHOTOMETRIC_SEPARATED}, fill));
    // 16-bit RGB whose rows stop at 60 of 160.
    ASSERT_TRUE(tifffix::WriteCutShort(cut, 240, 160, 16, 240u * 6u * 60u, deep));
    ASSERT_TRUE(tifffix::Write(lzw, {240, 160, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW}, fill));
    ASSERT_TRUE(tifffix::Write(grey, {240, 160, 1, 8, PHOTOMETRIC_MINISBLACK}, fill));

    Go(1);
    auto* page = Page<CScanInputTargetPage>(1);
    ASSERT_NE(page, nullptr);
    CTiffView* tv = page->GetTiffView();
    fs::path answer;
    CFileDialog::SetRunHook([&](wxFileDialog&, std::vector<std::string>& paths, int&) {
        paths = {answer.string()};
        return IDOK;
    });
    struct Case
    {
        const char* name;
        fs::path path;
        unsigned message, reason;
    };
    const Case cases[] = {
        {"cmyk", cmyk, 10661, 10668},
        {"cut_short", cut, 10661, 10674},
        {"lzw", lzw, 10660, 10666},
        {"grey", grey, 10661, 10669},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with an image that is accepted. Without it the picture, the path and
        // Next would be off already, and the refusal would have nothing to clear.
        answer = good;
        ClickAt(page->GetDlgItem(IDC_LOAD_IMAGE));
        ASSERT_TRUE(WaitFor([&] { return tv->IsShown() && NextEnabled(); }));

        // The box on the screen this time, not the test's answer.
        MessageBoxHook recorder = SetMessageBoxHook(nullptr);
        ScreenBoxReader reader(std::string("input_target_refused_") + c.name);
        reader.Start(100);
        answer = c.path;
        ClickAt(page->GetDlgItem(IDC_LOAD_IMAGE));
        WaitFor([&] { return !reader.shown.empty(); });
        reader.Stop();
        SetMessageBoxHook(recorder);

        // The text is put together from the same resources the program uses: the message with the
        // path filled in, an empty line, the reason for this file, and the line on accepted images
        // that is the same for each case.
        wxString expected = LoadStringResource(c.message);
        expected.Replace("%s", wxString::FromUTF8(c.path.string()));
        expected << "\n\n" << LoadStringResource(c.reason) << "\n" << LoadStringResource(10664);
        EXPECT_EQ(wxString::FromUTF8(reader.shown), expected);
        EXPECT_FALSE(reader.picture.empty());
        EXPECT_FALSE(reader.forced) << "the OK button did not take the click";
        EXPECT_TRUE(scan->GetScannedImagePath().empty());
        EXPECT_FALSE(NextEnabled());
        EXPECT_FALSE(tv->IsShown());
        EXPECT_FALSE(page->GetTiffDoc()->HasBitmap());
        EXPECT_FALSE(SaveWindowPng(program.MainFrame(), std::string("input_target_after_") + c.name).empty());
    }
}

// The document alone, without the page's check: an image that opens but
// cannot be read whole (CMYK here) leaves no picture, and says so with the
// reason under the message.
TEST_F(InputPages, ATiffDocumentThatCannotReadItsImageKeepsNoPicture)
{
    const fs::path cmyk = pref / "separations.tif";
    ASSERT_TRUE(tifffix::Write(cmyk, {64, 48, 4, 8, PHOTOMETRIC_SEPARATED},
                               [](std::uint32_t x, std::uint32_t y, int s) { return (x + y * 2 + std::uint32_t(s)) & 255; }));
    CTiffDoc tiff;
    tiff.m_bLibraryMessages = 0;
    // Opening succeeds because the header is readable, so the document has an image at this point.
    // The refusal comes when PrepareBitmap turns it into a picture, and that must take away both
    // the bitmap and the image.
    ASSERT_TRUE(tiff.Serialize(wxString::FromUTF8(cmyk.string())));
    EXPECT_TRUE(tiff.HasImage());
    tiff.PrepareBitmap(nullptr);
    EXPECT_FALSE(tiff.HasBitmap());
    EXPECT_FALSE(tiff.HasImage());
    ASSERT_FALSE(env.boxes.empty());
    wxString expected = LoadStringResource(10661);
    expected.Replace("%s", wxString::FromUTF8(cmyk.string()));
    EXPECT_EQ(env.boxes.back().text, WithReason(expected, std::string(LoadStringResource(10675).utf8_str())));
}

// ---- crop page ----------------------------------------------------------------------

class CropPage : public InputPages
{
protected:
    // The document is filled before the page is opened, so the page finds its image and reference
    // on arrival. Corner 3 is the last of the four, so waiting for its frame means that the
    // close-ups can be used. The reference member may be exchanged before a call to try another
    // file.
    void Open(const fs::path& image)
    {
        scan->m_refTargetClass = 1;
        scan->SetRefTargetPath(reference.string(), 1);
        scan->SetScannedImagePath(image.string());
        Go(2);
        page = Page<CScanCropTargetPage>(2);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(WaitFor([&] { return page->GetCropFrame(3) != nullptr; }));
        PumpEvents(std::chrono::milliseconds(100));
    }
    // A click in close-up k at image point (x, y).
    void ClickCorner(int k, int x, int y)
    {
        // Goes from an image pixel to the view position that shows it. The added 0.5 aims at the
        // middle of the pixel: with 100 source columns drawn 300 wide, the tenth column from the
        // left edge, counted from 0, lands at 10.5 * 3 = 31. A point outside the part on show
        // cannot be clicked, so it fails with the corner's number.
        CTiffView* v = page->GetCloseUp(k);
        const ViewRect s = v->GetSourceRect(), d = v->GetDisplayRect();
        ASSERT_TRUE(x >= s.left && x < s.right && y >= s.top && y < s.bottom) << k;
        const wxPoint at(d.left + int((x - s.left + 0.5) * d.Width() / double(s.Width())),
                         d.top + int((y - s.top + 0.5) * d.Height() / double(s.Height())));
        ClickAt(v, at);
    }
    // Unlike PlaceCorners this goes through pointer clicks, so the page itself stores the corners
    // and switches Next on. The corners must lie inside the close-ups as they stand.
    void PlaceAll()
    {
        std::int32_t c[8];
        target.Corners(c);
        for (int k = 0; k < 4; ++k)
            ClickCorner(k, c[2 * k], c[2 * k + 1]);
    }
    void SetUp() override
    {
        // The base has to run first: it creates the folder and loads the chart that writing the
        // reference file needs.
        InputPages::SetUp();
        reference = WriteReference("it872.txt", chart);
    }
    fs::path reference;
    CScanCropTargetPage* page = nullptr;
};

TEST_F(CropPage, SquaresStayOnThePictureAndCloseUpsFollow)
{
    Open(WriteScan("scan.tif"));
    CTiffView* main = page->GetMainView();
    const ViewRect d = main->GetDisplayRect();
    SaveWindowPng(program.MainFrame(), "input_crop_page_start");
    struct Move
    {
        int corner;
        wxPoint by;
        const char* edge;
    };
    // Each square pulled far past one edge, and past the opposite one.
    const Move moves[] = {{0, {-900, 0}, "left"}, {0, {0, -900}, "top"},    {3, {900, 0}, "right"},
                          {3, {0, 900}, "bottom"}, {1, {900, -900}, "top right"}, {2, {-900, 900}, "bottom left"}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.edge);
        CCropFrameWindow* f = page->GetCropFrame(m.corner);
        ASSERT_NE(f, nullptr);
        const ViewRect before = page->GetCloseUp(m.corner)->GetSourceRect();
        // First pull the square towards the middle, so every move shows.
        Drag(f, wxPoint(f->GetClientSize().x / 2, f->GetClientSize().y / 2),
             wxPoint((m.by.x > 0 ? -1 : m.by.x < 0 ? 1 : 0) * 40, (m.by.y > 0 ? -1 : m.by.y < 0 ? 1 : 0) * 40));
        Drag(f, wxPoint(f->GetClientSize().x / 2, f->GetClientSize().y / 2), m.by);
        // wxRect::GetRight and GetBottom give the last pixel inside the rectangle, while right and
        // bottom of the display area are compared as the first pixel outside. Adding 1 brings the
        // two to the same meaning.
        const wxRect r = f->GetRect();
        EXPECT_GE(r.x, d.left);
        EXPECT_GE(r.y, d.top);
        EXPECT_LE(r.GetRight() + 1, d.right);
        EXPECT_LE(r.GetBottom() + 1, d.bottom);
        // Staying inside is not enough: a square pulled 900 pixels too far has to lie exactly on
        // the edge it was pulled to. An axis without movement is left unchecked here.
        if (m.by.x < 0) {
            EXPECT_EQ(r.x, d.left);
        }
        if (m.by.x > 0) {
            EXPECT_EQ(r.GetRight() + 1, d.right);
        }
        if (m.by.y < 0) {
            EXPECT_EQ(r.y, d.top);
        }
        if (m.by.y > 0) {
            EXPECT_EQ(r.GetBottom() + 1, d.bottom);
        }
        // The close-up shows the image under the square and keeps its size.
        const ViewRect after = page->GetCloseUp(m.corner)->GetSourceRect();
        // The part shown may shift but must not shrink at the border, or the scale of the close-up
        // would change as the square is moved.
        EXPECT_EQ(after.Width(), before.Width());
        EXPECT_EQ(after.Height(), before.Height());
    }
    SaveWindowPng(program.MainFrame(), "input_crop_page_dragged");
}

TEST_F(CropPage, ClicksPlaceCornersAndNextChecksTheScan)
{
    Open(WriteScan("scan.tif"));
    // Marked as built so that placing a corner can be seen to withdraw the profile: it no longer
    // matches the crop points.
    scan->m_bProfileCreated = 1;
    EXPECT_FALSE(NextEnabled());
    std::int32_t c[8];
    target.Corners(c);
    for (int k = 0; k < 4; ++k) {
        ClickCorner(k, c[2 * k], c[2 * k + 1]);
        wxPoint p;
        ASSERT_TRUE(page->GetCloseUp(k)->GetMarker(p, 0)) << k;
        // A click can only hit whole pixels of the view, and the way back to image coordinates
        // rounds once more, so two image pixels of difference are allowed. The close-up keeps its
        // single mark under index 0, while the overview keeps one for each corner.
        EXPECT_NEAR(p.x, c[2 * k], 2) << k;
        EXPECT_NEAR(p.y, c[2 * k + 1], 2) << k;
        // The overview shows the same mark.
        wxPoint q;
        EXPECT_TRUE(page->GetMainView()->GetMarker(q, k));
        EXPECT_EQ(p, q);
        EXPECT_EQ(scan->m_bProfileCreated, 0);
        // Next has to stay off after three corners and come on with the fourth, not sooner.
        EXPECT_EQ(NextEnabled(), k == 3) << k;
    }
    PumpEvents(std::chrono::milliseconds(100));
    SaveWindowPng(program.MainFrame(), "input_crop_page_placed");
    // Next: the scan is clean; on to the profile page, corners kept.
    ClickAt(program.NextButton());
    ASSERT_TRUE(WaitForWork([&] { return program.CurrentIndex() == 3; }, kScanCheckWork));
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(scan->m_bIsGoodCropPoint[k], 1);
    const std::string log = ReadText(logs / "ScannerData.rtf");
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the log begins with the heading.
    EXPECT_EQ(log.rfind("Before Profile Creation:\n", 0), 0u) << log;
    EXPECT_NE(log.find("\nstatus: no warnings or errors\n"), std::string::npos) << log;
    EXPECT_TRUE(env.boxes.empty());
}

// A reference value the engine refuses: Next keeps the page, and the
// message says which patch, in the box and in the data log.
TEST_F(CropPage, ARefusedPatchIsNamedUnderTheScanMessage)
{
    std::vector<synth::RefPatch> patches = chart;
    // A b value of 150 on one patch is enough for the refusal. The rest of the chart stays good,
    // so the message has to pick out K20 among all the patches.
    for (auto& p : patches)
        if (synth::CgatsId(p) == "K20")
            p.lab = {50, 0, 150};
    reference = WriteReference("refused.txt", patches);
    Open(WriteScan("scan.tif"));
    PlaceAll();
    ASSERT_TRUE(NextEnabled());
    ClickAt(program.NextButton());
    ASSERT_TRUE(WaitForWork([&] { return !env.boxes.empty(); }, kScanCheckWork));
    const wxString why = "the colour engine refused patch K20: reference Lab out of range";
    EXPECT_EQ(env.boxes.back().text, WithReason(LoadStringResource(2111), std::string(why.utf8_str())));
    EXPECT_EQ(program.CurrentIndex(), 2);
    const std::string log = ReadText(logs / "ScannerData.rtf");
    EXPECT_NE(log.find("\nstatus: (2111) IDS_ERR_SCAN_NOT_EVALUATED\n"), std::string::npos) << log;
    EXPECT_NE(log.find(why.utf8_string()), std::string::npos) << log;
}

TEST_F(CropPage, WarningsAskAndErrorsKeepThePage)
{
    // Shadows a little crushed: a warning. Cancel stays, Continue goes on.
    synth::ScanOptions crushed;
    // Crushes the dark end and keeps white: 0.15 and anything below becomes 0, 0.5 becomes about
    // 0.41 and 1 stays 1. Only the shadows lose detail, so the black warning is the one expected.
    crushed.doctor = [](double, double, double* d) {
        for (int c = 0; c < 3; ++c)
            d[c] = std::max(0.0, (d[c] - 0.15) / 0.85);
    };
    Open(WriteScan("crushed.tif", crushed));
    PlaceAll();
    ASSERT_TRUE(NextEnabled());
    int asked = 0;
    wxString message;
    int answer = wxID_CANCEL;
    // Shows the dialog and presses the button named by answer, which the test changes from Cancel
    // to OK between its two clicks on Next. Counting the calls lets the test wait for the dialog
    // and see that it was asked once.
    CContinueConcelDlg::SetRunHook([&](CContinueConcelDlg& dlg) {
        ++asked;
        message = dlg.GetMessage();
        dlg.Show();
        PumpEvents(std::chrono::milliseconds(100));
        SaveWindowPng(&dlg, "input_crop_warning");
        ClickAt(FindById(&dlg, answer));
        const int rc = dlg.GetReturnCode();
        dlg.Hide();
        return rc;
    });
    ClickAt(program.NextButton());
    ASSERT_TRUE(WaitFor([&] { return asked == 1; }));
    PumpEvents();
    EXPECT_EQ(program.CurrentIndex(), 2);
    EXPECT_EQ(message, LoadStringResource(2245));
    std::string log = ReadText(logs / "ScannerData.rtf");
    EXPECT_NE(log.find("\nstatus: (2245) IDS_ERR_SCANNER_BLACK_WARNING\n"), std::string::npos) << log;
    answer = wxID_OK;
    ClickAt(program.NextButton());
    ASSERT_TRUE(WaitForWork([&] { return program.CurrentIndex() == 3; }, kScanCheckWork));
    log = ReadText(logs / "ScannerData.rtf");
    // Going on in spite of the warning must not turn the log entry into a clean result.
    EXPECT_EQ(log.find("no warnings or errors"), std::string::npos);

    // Another target's reference file: an error box, the page stays.
    std::vector<synth::RefPatch> other = chart;
    // Gives the patches of section 0 each other's colours and leaves the other sections as they
    // are, so the file stays well formed and does not fit the scan. Entry 0 takes the colour of 11
    // and entry 1 that of 48; as 37 and 240 share no factor, 240 entries in a row get 240
    // different sources. Reading from chart keeps values already exchanged out of it.
    for (std::size_t i = 0; i < other.size(); ++i)
        if (other[i].section == 0)
            other[i].lab = chart[(i * 37 + 11) % 240].lab;
    reference = WriteReference("other.txt", other);
    Open(WriteScan("scan.tif"));
    PlaceAll();
    // Boxes from earlier steps may already be recorded, so the wait is for the number to grow and
    // not for the list to be filled.
    const std::size_t before = env.boxes.size();
    ClickAt(program.NextButton());
    ASSERT_TRUE(WaitForWork([&] { return env.boxes.size() > before; }, kScanCheckWork));
    EXPECT_EQ(env.boxes.back().text, LoadStringResource(2250));
    EXPECT_EQ(program.CurrentIndex(), 2);
    log = ReadText(logs / "ScannerData.rtf");
    EXPECT_NE(log.find("\nstatus: (2250) IDS_ERR_SCANNER_DELTAE\n"), std::string::npos) << log;

    // A scan whose grey scale is cut off cannot be judged: 2111.
    synth::ScanOptions cut;
    cut.imageEndsAtV = 13.3;
    reference = WriteReference("it872.txt", chart);
    Open(WriteScan("cut.tif", cut));
    // The picture is shorter: the lower squares go down to the crop marks.
    for (int k : {2, 3}) {
        CCropFrameWindow* f = page->GetCropFrame(k);
        // 300 pixels may be more than there is room for. That does no harm, since a square stops
        // at the edge of the picture, and this is the place wanted here.
        Drag(f, wxPoint(f->GetClientSize().x / 2, f->GetClientSize().y / 2), wxPoint(0, 300));
    }
    PlaceAll();
    ASSERT_TRUE(NextEnabled());
    const std::size_t shown = env.boxes.size();
    ClickAt(program.NextButton());
    ASSERT_TRUE(WaitForWork([&] { return env.boxes.size() > shown; }, kScanCheckWork));
    // The reason under the general message tells this 2111 apart from the one for a refused patch,
    // which has the same number and another explanation.
    EXPECT_EQ(env.boxes.back().text,
              WithReason(LoadStringResource(2111), "the grey scale below the crop is not inside the image"));
    EXPECT_EQ(program.CurrentIndex(), 2);
    log = ReadText(logs / "ScannerData.rtf");
    EXPECT_NE(log.find("\nstatus: (2111) "), std::string::npos) << log;
}

// ---- profile page ---------------------------------------------------------------------

class ProfilePage : public InputPages
{
protected:
    void SetUp() override
    {
        InputPages::SetUp();
        scan->m_refTargetClass = 1;
        scan->SetRefTargetPath(WriteReference("it872.txt", chart).string(), 1);
        scan->SetScannedImagePath(WriteScan("scan.tif").string());
        PlaceCorners();
        fs::create_directories(logs);
        // The scan check normally writes this heading when the crop page is left. It is skipped
        // here, so the file is prepared by hand; the build test then checks that the results are
        // added after it and do not replace it. The folder must exist first, because a stream does
        // not create one.
        std::ofstream(logs / "ScannerData.rtf") << "Before Profile Creation:\n";
        Go(3);
        page = Page<CScanCreateProfilePage>(3);
        ASSERT_NE(page, nullptr);
        create = page->GetDlgItem(IDC_CREATE_PROFILE);
        ASSERT_NE(create, nullptr);
    }
    // Path and index are captured by value, since the hook is called long after this function has
    // returned. The index stands for the file type picked in the dialog and decides the profile
    // version: 0 leads to version 2 and 1 to version 4.
    void Answer(const fs::path& path, int filterIndex)
    {
        CFileDialog::SetRunHook([path, filterIndex](wxFileDialog&, std::vector<std::string>& paths, int& index) {
            paths = {path.string()};
            index = filterIndex;
            return IDOK;
        });
    }
    CScanCreateProfilePage* page = nullptr;
    wxWindow* create = nullptr;
};

// Runs once, as the first report of a worker thread reaches the program:
// what a page shows while its worker runs, however soon the worker ends.
class CAtFirstReport : public wxEventFilter
{
public:
    // The filter is active exactly as long as the object lives. Create it before the click that
    // starts the worker, or the first report may already be through.
    explicit CAtFirstReport(std::function<void()> look) : m_look(std::move(look)) { wxEvtHandler::AddFilter(this); }
    ~CAtFirstReport() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        // The function is taken out of the member before it runs. If it makes further events pass
        // through here, they find it empty and it cannot run twice; the empty member is also what
        // Seen reports.
        if (m_look && dynamic_cast<wxThreadEvent*>(&event))
            std::exchange(m_look, {})();
        // The event goes on to its normal handler, so watching does not change what the page does
        // with the report.
        return Event_Skip;
    }
    bool Seen() const { return !m_look; }

private:
    std::function<void()> m_look;
};

TEST_F(ProfilePage, BuildsSavesShowsAndLogsTheProfile)
{
    EXPECT_FALSE(NextEnabled());
    EXPECT_FALSE(page->GetDlgItem(IDC_LIGHTNESS_SLIDER)->IsShown());
    SaveWindowPng(program.MainFrame(), "input_profile_page_start");
    const fs::path out = env.root / "Scanner v4.icm";
    Answer(out, 1);
    // -1 is neither of the two answers, so a look that never happened cannot be mistaken for a
    // build that was not in progress.
    int building = -1;
    wxString label;
    CAtFirstReport whileBuilding([&] {
        building = program.BuildInProgress();
        label = create->GetLabel();
    });
    ClickAt(create);
    // The top byte of the word is the major version, so 0x04000000 is version 4.0. The same word
    // is read back from the saved file below, which shows that the choice in the dialog reached
    // the profile.
    EXPECT_EQ(page->GetVersionWord(), 0x04000000u);
    ASSERT_TRUE(WaitFor([&] { return !page->IsBuilding(); }, std::chrono::milliseconds(20000)));
    ASSERT_TRUE(whileBuilding.Seen());
    EXPECT_EQ(building, 1);
    EXPECT_EQ(label, LoadStringResource(2283));
    PumpEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(program.BuildInProgress(), 0);
    EXPECT_EQ(scan->m_bProfileCreated, 1);
    EXPECT_TRUE(NextEnabled());
    EXPECT_EQ(create->GetLabel(), LoadStringResource(2282));
    EXPECT_TRUE(env.boxes.empty());
    // The saved profile: exact version word, named after its file, converts.
    cmsHPROFILE p = cmsOpenProfileFromFile(out.c_str(), "r");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cmsGetEncodedICCversion(p), 0x04000000u);
    char desc[64] = {};
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", desc, sizeof desc);
    // The description is the file's name without its extension; the blank in it has to survive.
    EXPECT_STREQ(desc, "Scanner v4");
    cmsCloseProfile(p);
    // The results on the page and in the data log.
    wxWindow* value = page->GetDlgItem(IDC_RESULT_VALUE1);
    EXPECT_TRUE(value->IsShown());
    EXPECT_TRUE(value->GetLabel().StartsWith(" 0."));
    EXPECT_TRUE(page->GetDlgItem(IDC_COMPLETE_TEXT)->IsShown());
    // The result fields have consecutive ids, so adding 2 reaches the third value, the one given
    // as a percentage.
    EXPECT_TRUE(page->GetDlgItem(IDC_RESULT_VALUE1 + 2)->GetLabel().Contains("%"));
    const std::string log = ReadText(logs / "ScannerData.rtf");
    EXPECT_EQ(log.rfind("Before Profile Creation:\n", 0), 0u);
    EXPECT_NE(log.find("\nAfter Profile Creation:\n-----------------------\n\naverage delta E: 0."), std::string::npos)
        << log;
    EXPECT_NE(log.find("number of out of gamut colors: "), std::string::npos);
    SaveWindowPng(program.MainFrame(), "input_profile_page_done");
}

TEST_F(ProfilePage, CancelShowsNothingAndLeavingJoinsTheWorker)
{
    // Each build waits until it is stopped, so a loaded machine cannot end
    // it before the user does (bounded by processor time, not real time).
    CScanCreateProfilePage::SetBuildHookForTests([](const CmsCancelToken& cancel) {
        // The wait ends as soon as the token is set, and at once if there is no token. The budget
        // ends it in any case, so a cancel that never arrives makes the test fail and not hang.
        quarel::test::PollForWork([&cancel] { return !cancel || cancel->load(); }, quarel::test::kDeviceWorkBudget);
    });
    const fs::path out = env.root / "cancelled.icm";
    Answer(out, 0);
    ClickAt(create);
    EXPECT_EQ(page->GetVersionWord(), 0x02000000u);
    ASSERT_TRUE(page->IsBuilding());
    // The same button cancels.
    ClickAt(create);
    // The worker may have ended by the time the test looks, so either state is accepted here:
    // still cancelling, or already finished. The next line then insists on the end.
    EXPECT_TRUE(WaitFor([&] { return page->IsCancelling() || !page->IsBuilding(); }));
    ASSERT_TRUE(WaitFor([&] { return !page->IsBuilding(); }, std::chrono::milliseconds(10000)));
    PumpEvents(std::chrono::milliseconds(100));
    // The text after << is evaluated only when the check fails, so front is not called on an empty
    // list.
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text.utf8_str().data();
    EXPECT_FALSE(page->GetDlgItem(IDC_RESULT_VALUE1)->IsShown());
    EXPECT_FALSE(page->GetDlgItem(IDC_COMPLETE_TEXT)->IsShown());
    EXPECT_EQ(scan->m_bProfileCreated, 0);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(program.BuildInProgress(), 0);
    SaveWindowPng(program.MainFrame(), "input_profile_page_cancelled");

    // Leaving the page during a build waits for the worker.
    Answer(env.root / "left.icm", 0);
    ClickAt(create);
    ASSERT_TRUE(page->IsBuilding());
    // The shell is called directly and not through Go, which handles events before it returns. The
    // checks that follow therefore prove that the change of page itself waited for the worker and
    // closed the window.
    program.Shell().GoToPage(kWizardScanner, 0);
    EXPECT_FALSE(page->IsBuilding());
    EXPECT_EQ(page->GetSafeWindow(), nullptr);
    EXPECT_EQ(program.BuildInProgress(), 0);
    // Reports the worker had sent before it ended may still be in the queue. Handling them now,
    // with the page's window gone, must not raise a message.
    PumpEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(Boxes(2069), 0);
}

TEST_F(ProfilePage, HueboardDcShowsTheLightnessAndKeepsItsValue)
{
    // The class is set where no page holds it (the first page stores its
    // own when left).
    program.Shell().GoToPage(kWizardScanner, 1);
    PumpEvents();
    scan->m_refTargetClass = 5;
    scan->m_exposureAdjustment = 120;
    Go(3);
    EXPECT_EQ(page->GetTemplateId(), 508);
    auto* slider = dynamic_cast<wxSlider*>(page->GetDlgItem(IDC_LIGHTNESS_SLIDER));
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->IsShown());
    EXPECT_EQ(slider->GetValue(), 120);
    EXPECT_EQ(slider->GetMin(), 50);
    EXPECT_EQ(slider->GetMax(), 150);
    // Keys move the slider; leaving the page keeps its value.
    slider->SetFocus();
    PumpEvents();
    wxUIActionSimulator sim;
    sim.Char(WXK_RIGHT);
    // The key is delivered through the X server, so the value changes some time later. The new
    // value is read back and not assumed, which keeps the test independent of the slider's step.
    ASSERT_TRUE(WaitFor([&] { return slider->GetValue() != 120; }));
    const int moved = slider->GetValue();
    PumpEvents(std::chrono::milliseconds(100));
    SaveWindowPng(program.MainFrame(), "input_profile_page_lightness");
    program.Shell().GoToPage(kWizardScanner, 1);
    PumpEvents();
    // The document holds the new lightness after the page is left, as a percentage; the factor for
    // the engine is that number divided by 100.
    EXPECT_EQ(scan->m_exposureAdjustment, moved);
    EXPECT_DOUBLE_EQ(scan->GetExposure(), moved / 100.0);
    // Other classes keep the adjustment out of the build and do not touch it.
    scan->m_refTargetClass = 1;
    Go(3);
    EXPECT_FALSE(page->GetDlgItem(IDC_LIGHTNESS_SLIDER)->IsShown());
    EXPECT_DOUBLE_EQ(scan->GetExposure(), 1.0);
    program.Shell().GoToPage(kWizardScanner, 1);
    PumpEvents();
    // For class 1 the slider is hidden, and leaving the page must not store its position.
    // Otherwise a value set for class 5 would be lost by looking at the page with another class.
    EXPECT_EQ(scan->m_exposureAdjustment, moved);
}

} // namespace
