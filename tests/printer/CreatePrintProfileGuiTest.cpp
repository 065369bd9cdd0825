// The printer workflow's build page through the X server: "Create
// Profile..." with the v4 filter, progress to the end, the statistics and
// the data log, Cancel during a build and leaving the page during one.
// lcms2 opening the saved profile is the oracle.
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"

#include "wizard/ControlIds.h"
#include "controls/MButton.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/Preferences.h"
#include "patchread/format/PatchDataFile.h"
#include "printer/CreatePrintProfile.h"
#include "tests/printer/model/Fogra39Data.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Ticker.h"
#include "core/wx/ColorDirectory.h"

#include <lcms2.h>
#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace quarel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Works the build page of the running program with pointer and key events, then checks its labels,
// the files written and the message boxes. SetUp starts the program, redirects the preference
// folder and fills the printer document. A test then calls OpenPage, which sets page, installs an
// answer for the save dialog and clicks the create button. The build goes on while events are
// handled, so tests wait for IsBuilding to turn false together with the status text. The same
// button cancels a running build.
class PrintBuildPage : public ::testing::Test
{
protected:
    // Constructed before program and destroyed after it, because members follow their order of
    // declaration.
    shelltest::ShellEnv env;
    quarel::test::CProgramUnderTest program{quarel::test::CProgramUnderTest::Kind::Window};
    PrintBuildPage() : env("printbuild") {}
    void SetUp() override
    {
        env.SeedPreferenceFolder();
        ASSERT_TRUE(program.Start());
        const fs::path pref = env.root / "data/Norvel/QuarelProfiler/Preferences";
        // pref is captured by value because the provider is called after SetUp has returned. The
        // path is handed over with a slash at its end.
        SetPreferencePathProvider([pref] { return wxString::FromUTF8((pref.string() + "/").c_str()); });
        out = env.root / "profiles";
        fs::create_directories(out);
        print = program.Shell().GetPrintDoc();
        ASSERT_NE(print, nullptr);
        // An ASSERT that fails inside a helper returns from that helper only. The macro around the
        // call ends SetUp as well, so no test runs on a half-filled document.
        ASSERT_NO_FATAL_FAILURE(printdoctest::PrepareFogra(*print));
    }
    void TearDown() override
    {
        // Some hooks capture a test's locals by reference, and those are gone by now, so the hook
        // is cleared before the program shuts down.
        CFileDialog::SetRunHook(nullptr);
        program.Finish();
        SetPreferencePathProvider(nullptr);
    }
    void OpenPage()
    {
        program.Shell().GoToPage(1, 12);
        PumpEvents(std::chrono::milliseconds(150));
        // Looked up afresh on each call. The window is checked as well as the page object, because
        // the object exists without a window when the page is not open.
        page = dynamic_cast<CCreatePrintProfile*>(program.WizardPages(1)[12]);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->GetSafeWindow(), nullptr);
    }
    // The save dialog answers with this path and filter entry (from 0).
    void AnswerSave(const fs::path& path, int filterIndex)
    {
        // The path and index are captured by value: the hook runs when the dialog is asked for,
        // long after this method has returned.
        CFileDialog::SetRunHook([path, filterIndex](wxFileDialog&, std::vector<std::string>& paths, int& index) {
            paths = {path.string()};
            index = filterIndex;
            return int(IDOK);
        });
    }
    wxString Text(int id) { return page->GetDlgItem(id) ? page->GetDlgItem(id)->GetLabel() : wxString("<none>"); }
    wxButton* CreateButton() { return dynamic_cast<wxButton*>(page->GetDlgItem(IDC_PRINT_CREATE)); }
    wxGauge* Progress() { return dynamic_cast<wxGauge*>(page->GetDlgItem(IDC_PRINT_PROGRESS)); }
    // Starts a build with the pointer and waits for its first report.
    void StartAndWaitForProgress()
    {
        // Calls have to be wrapped in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT here leaves
        // this method but not the test. On return the build is still running.
        ASSERT_TRUE(PointerClick(CreateButton()));
        ASSERT_TRUE(WaitFor([&] { return page->IsBuilding(); }));
        ASSERT_TRUE(WaitFor([&] { return !Text(IDC_PRINT_PERCENT).empty(); }, std::chrono::seconds(20)));
        EXPECT_EQ(CreateButton()->GetLabel(), "Cancel");
        EXPECT_EQ(program.BuildInProgress(), 1);
    }

    fs::path out;
    CProofPrintDoc* print = nullptr;
    CCreatePrintProfile* page = nullptr;
};

// True when file is the folder's one entry. The wanted file adds 1 and anything else 100, so an
// empty folder gives 0, the file alone 1, the file with a leftover beside it 101, and a lone
// stranger 100.
bool OnlyFileIn(const fs::path& dir, const fs::path& file)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        n += e.path() == file ? 1 : 100;
    return n == 1;
}

} // namespace

TEST_F(PrintBuildPage, BuildsTheProfileShowsTheFiguresAndCancelsTheNextBuild)
{
    OpenPage();
    EXPECT_EQ(CreateButton()->GetLabel(), "Create Profile...");
    EXPECT_TRUE(Text(IDC_PRINT_BUILD_INTRO).Contains("has successfully collected all of the necessary information"));
    EXPECT_FALSE(Progress()->IsShown());
    SaveWindowPng(page->GetSafeWindow(), "printer_build_page_open");

    const fs::path file = out / "FOGRA39 test.icm";
    // Filter entry 1 asks for a version 4 profile. The result is checked twice below, as the page
    // reports it and as lcms2 reads it from the file.
    AnswerSave(file, 1);
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgress());
    EXPECT_TRUE(Progress()->IsShown());
    // Both conditions are needed: a build that is no longer running may also have failed or been
    // cancelled, and the status text tells these apart.
    ASSERT_TRUE(WaitFor([&] { return !page->IsBuilding() && Text(IDC_PRINT_STATUS) == "DONE"; },
                        std::chrono::seconds(60)));
    PumpEvents(std::chrono::milliseconds(150));
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ(page->GetProfileVersion(), 0x04000000u);
    EXPECT_EQ(Progress()->GetValue(), 100);
    EXPECT_EQ(Text(IDC_PRINT_PERCENT), "100%");
    EXPECT_EQ(Text(IDC_PRINT_DONE_TEXT), "Profile complete!");
    EXPECT_FALSE(page->GetDlgItem(IDC_PRINT_POOR_NOTE)->IsShown());
    EXPECT_EQ(Text(IDC_PRINT_STAT_LABEL1), "Average delta E:");
    // The ids of the three labels follow one another, as do those of the values, so they are
    // reached as offsets from the first.
    EXPECT_EQ(Text(IDC_PRINT_STAT_LABEL1 + 1), "Average delta E 94:");
    EXPECT_EQ(Text(IDC_PRINT_STAT_LABEL1 + 2), "Average delta E CMC:");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(page->GetDlgItem(IDC_PRINT_STAT_VALUE1 + i)->IsShown());
    EXPECT_TRUE(page->GetDlgItem(IDC_PRINT_DONE_GROUP)->IsShown());
    EXPECT_EQ(Text(IDC_PRINT_DONE_FILE), "File: " + wxString::FromUTF8(file.string()));
    EXPECT_EQ(CreateButton()->GetLabel(), "Create Profile...");
    EXPECT_EQ(program.BuildInProgress(), 0);
    EXPECT_EQ(print->m_bProfileBuilt, 1);
    SaveWindowPng(page->GetSafeWindow(), "printer_build_page_done");

    // The data log: the path block and the statistics with their labels.
    const std::string log = quarel::test::ReadWholeFile(std::string(CCreatePrintProfile::DataLogPath().utf8_str()));
    ASSERT_FALSE(log.empty()) << CCreatePrintProfile::DataLogPath();
    // rfind with position 0 can match only at the very start, which makes this a test for how the
    // log begins rather than for text somewhere in it.
    EXPECT_EQ(log.rfind("\r\n" + file.string() + "\r\n\r\n\r\nAfter Profile Creation:\r\n-----------------------\r\n\r\n", 0),
              0u)
        << log;
    EXPECT_NE(log.find("\r\nLab->device->Lab (B2A & A2B tables) average delta E: "), std::string::npos);
    EXPECT_NE(log.find("\r\ndevice->Lab (A2B table) maximum delta E 94: "), std::string::npos);

    // lcms2 reads the profile on its own.
    cmsHPROFILE p = cmsOpenProfileFromFile(file.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // The version is encoded with the major number in the top byte, so 0x04000000 is 4.0.
    EXPECT_EQ(cmsGetEncodedICCversion(p), 0x04000000u);
    EXPECT_EQ(cmsGetDeviceClass(p), cmsSigOutputClass);
    EXPECT_EQ(cmsGetColorSpace(p), cmsSigCmykData);
    // Intent 1 is relative colorimetric in the ICC numbering.
    EXPECT_EQ(cmsGetHeaderRenderingIntent(p), 1u);
    char desc[256] = {};
    cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", desc, sizeof desc);
    // The description is the chosen file name without its extension.
    EXPECT_STREQ(desc, "FOGRA39 test");
    // cmsDetectTAC estimates the highest total ink in percent, summed over the channels; four full
    // inks would be 400.
    EXPECT_LE(cmsDetectTAC(p), 303.0);
    cmsCloseProfile(p);

    // Again at 33 points to the same name, cancelled after the first report.
    const std::string before = quarel::test::ReadWholeFile(file);
    // A larger table means more work, which leaves time for the click on Cancel to arrive before
    // the build ends.
    print->m_nTableSize = 33;
    AnswerSave(file, 0);
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgress());
    // The figures of the first build are hidden as soon as the second one is under way.
    EXPECT_FALSE(page->GetDlgItem(IDC_PRINT_STAT_VALUE1)->IsShown());
    ASSERT_TRUE(PointerClick(CreateButton()));
    ASSERT_TRUE(WaitFor([&] { return !page->IsBuilding() && Text(IDC_PRINT_STATUS) == "CANCELLED"; },
                        std::chrono::seconds(10)));
    PumpEvents(std::chrono::milliseconds(150));
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_FALSE(Progress()->IsShown());
    // Nothing of the stopped build's progress stays.
    EXPECT_EQ(Text(IDC_PRINT_PERCENT), "");
    EXPECT_EQ(CreateButton()->GetLabel(), "Create Profile...");
    EXPECT_EQ(program.BuildInProgress(), 0);
    // The first build had set this to 1. A cancelled build leaves it at 0 even though the earlier
    // profile is still on disk.
    EXPECT_EQ(print->m_bProfileBuilt, 0);
    EXPECT_EQ(quarel::test::ReadWholeFile(file), before);
    // Also shows that the stopped build left no partial file beside the old one.
    EXPECT_TRUE(OnlyFileIn(out, file));
    SaveWindowPng(page->GetSafeWindow(), "printer_build_page_cancelled");
}

TEST_F(PrintBuildPage, LeavingDuringABuildWaitsForTheWorkerAndWritesNothing)
{
    OpenPage();
    const fs::path file = out / "left.icm";
    AnswerSave(file, 0);
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgress());
    // There is no wait after this call: the checks below expect the worker to have ended by the
    // time GoToPage returns.
    program.Shell().GoToPage(1, 11);
    // The page's window is gone only after its worker ended.
    EXPECT_FALSE(page->IsBuilding());
    // The page object outlives its window, which is why it can still be asked here.
    EXPECT_EQ(page->GetSafeWindow(), nullptr);
    EXPECT_EQ(program.BuildInProgress(), 0);
    // Gives events the worker may have queued a chance to be handled, so that a late message box
    // or file would be noticed below.
    PumpEvents(std::chrono::milliseconds(300));
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(PrintBuildPage, UnwritableFolderGivesTheSaveMessageOnly)
{
    OpenPage();
    // A folder that cannot be written to, whoever runs the test.
    const fs::path locked = out / "not a folder";
    // A regular file stands where the path needs a folder, so opening anything beneath it fails.
    // Permission bits would not do, because they do not stop root.
    std::ofstream(locked) << "x";
    AnswerSave(locked / "x.icm", 0);
    print->m_nTableSize = 9;
    ASSERT_TRUE(PointerClick(CreateButton()));
    ASSERT_TRUE(WaitFor([&] { return !page->IsBuilding() && Text(IDC_PRINT_STATUS) == "FAILED"; },
                        std::chrono::seconds(60)));
    EXPECT_EQ(Text(IDC_PRINT_PERCENT), "");
    // One box in total: the failure is reported once, with the full path.
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].text, "Error saving printer profile to file: " + wxString::FromUTF8((locked / "x.icm").string()));
    EXPECT_FALSE(Progress()->IsShown());
}

TEST_F(PrintBuildPage, WhileBuildingTheWayOutIsClosedAndCancelOpensItAgain)
{
    OpenPage();
    const fs::path file = out / "busy.icm";
    AnswerSave(file, 0);
    print->m_nTableSize = 33;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgress());
    for (wxWindow* b : {program.BackButton(), program.HomeButton(), program.NextButton()})
        EXPECT_FALSE(b->IsEnabled());
    // A braced list in a range-based for needs a single element type, hence the casts to int.
    for (int id : {int(ID_OPEN_SESSION), int(ID_SAVE_SESSION), int(ID_APP_EXIT)})
        EXPECT_FALSE(program.IsCommandEnabled(id)) << id;
    // Closing the window is refused with a message; the build goes on.
    EXPECT_FALSE(program.MainFrame()->Close());
    PumpEvents();
    ASSERT_EQ(env.boxes.size(), 1u);
    EXPECT_EQ(env.boxes[0].text, "Can not exit QuarelProfiler while building the profile.");
    EXPECT_TRUE(program.MainFrame()->IsShown());
    EXPECT_TRUE(page->IsBuilding());
    SaveWindowPng(program.MainFrame(), "printer_build_page_busy");

    ASSERT_TRUE(PointerClick(CreateButton()));
    ASSERT_TRUE(WaitFor([&] { return !page->IsBuilding() && Text(IDC_PRINT_STATUS) == "CANCELLED"; },
                        std::chrono::seconds(10)));
    PumpEvents(150ms);
    EXPECT_TRUE(program.BackButton()->IsEnabled());
    EXPECT_TRUE(program.HomeButton()->IsEnabled());
    // Cancelling reopens the ways back but not the way forward, as there is no finished profile.
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_TRUE(program.IsCommandEnabled(ID_SAVE_SESSION));
    // Still the one box from the refused close; cancelling adds no message of its own.
    EXPECT_EQ(env.boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(file));
}

// The save dialog offers "Printer Profile.icm" and "Link Profile.icm", never
// the case-free pattern; Enter in the dialog as it comes saves the profile
// under that very name in the profile folder.
TEST_F(PrintBuildPage, DefaultNamesEndInIcmAndEnterSavesUnderThem)
{
    const struct
    {
        int action;
        const char* name;
    } rows[] = {{kActionNewProfile, "Printer Profile.icm"}, {kActionDeviceLink, "Link Profile.icm"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Set before OpenPage, so that the page opens with this action already chosen.
        print->m_nProfileAction = r.action;
        OpenPage();
        wxString offered, typed;
        // The hook reads the names and returns IDCANCEL, so no build starts and the page can be
        // opened again for the next row. It writes to locals of this pass, which stay alive
        // through the wait below.
        CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>&, int&) {
            offered = dialog.GetFilename();
            // Asks GTK for the text in the name entry, which is what the user sees and what Enter
            // would save under. The string is newly allocated and belongs to the caller, so it is
            // released with g_free.
            gchar* current = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog.GetHandle()));
            typed = wxString::FromUTF8(current ? current : "");
            g_free(current);
            return int(IDCANCEL);
        });
        ASSERT_TRUE(PointerClick(CreateButton()));
        ASSERT_TRUE(WaitFor([&] { return !offered.empty(); }));
        EXPECT_EQ(offered, r.name);
        EXPECT_EQ(typed, r.name);
        EXPECT_FALSE(page->IsBuilding());
    }

    // The dialog itself, as it comes: Enter saves.
    print->m_nProfileAction = kActionNewProfile;
    print->m_nTableSize = 9;
    OpenPage();
    wxString folder;
    GetIcmDirectory(folder);
    const fs::path icm(std::string(folder.utf8_str()));
    // A file left from before would make the existence check below meaningless and could bring up
    // a question about replacing it. Removing a file that is not there is no error.
    fs::remove(icm / "Printer Profile.icm");
    CFileDialog::SetRunHook([&](wxFileDialog& dialog, std::vector<std::string>&, int&) {
        // Unlike the other hooks, this one runs the real dialog. The ticker has to exist before
        // ShowModal blocks, and as a local of the hook it lives until the dialog has closed.
        CTicker enter([&] {
            if (!dialog.IsShownOnScreen())
                return false;
            // Gives the dialog time to settle before the key is sent, as the simulated key goes to
            // whichever window has the focus.
            PumpEvents(std::chrono::milliseconds(300));
            SaveWindowPng(&dialog, "printer_build_save_dialog");
            wxUIActionSimulator sim;
            sim.Char(WXK_RETURN);
            return true;
        });
        // The hook answers with IDOK or IDCANCEL, so the wx result is translated.
        return dialog.ShowModal() == wxID_OK ? int(IDOK) : int(IDCANCEL);
    });
    ASSERT_TRUE(PointerClick(CreateButton()));
    ASSERT_TRUE(WaitFor([&] { return !page->IsBuilding() && Text(IDC_PRINT_STATUS) == "DONE"; }, std::chrono::seconds(60)));
    EXPECT_EQ(page->GetProfilePath(), wxString::FromUTF8((icm / "Printer Profile.icm").string()));
    EXPECT_TRUE(fs::exists(icm / "Printer Profile.icm"));
    for (const auto& e : fs::directory_iterator(icm))
        EXPECT_EQ(e.path().extension(), ".icm") << e.path();
}

// Readings that cannot be right are named before a build: Cancel stays, Yes
// goes back to the reading page, No builds, and a profile that poor is
// saved but never shown as complete.
TEST_F(PrintBuildPage, ReadingsThatCannotBeRightAreNamedAndAPoorProfileIsNoSuccess)
{
    // A measured-patch file whose last block reads as one colour: what a
    // reader that measures its lead-in instead of the page hands over. It is
    // exported, doctored and imported as the reading page would.
    int count = 0;
    double* values = nullptr;
    print->GetAcquiredColorData(&count, &values);
    ASSERT_EQ(count, 1617);
    ColorValue* patches = nullptr;
    print->GetColorPatches(nullptr, nullptr, &patches);
    // The same context serves for the export and the import, so both sides agree on the patch list
    // and its 1617 entries.
    patchread::PatchFileContext context;
    context.deviceId = 24;
    context.printerType = PT_CMYKPrinter;
    context.printerTypeName = "CMYK";
    context.patchCount = count;
    context.lastIndex = count - 1;
    context.patches = patches;
    context.patchListCount = count;
    const fs::path measured = env.root / "readings.tzpd";
    ASSERT_EQ(patchread::ExportPatchFile(context, values, count, measured), patchread::ExportResult::Written);
    std::vector<std::string> lines;
    {
        std::istringstream in(quarel::test::ReadWholeFile(measured));
        // getline removes the line feed but keeps a carriage return before it. The replacement
        // lines therefore end in one too, and writing in binary mode adds just the line feed back.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    // Keeps the unsigned subtraction below from wrapping round on a short file.
    ASSERT_GT(lines.size(), 617u);
    // The last 617 lines are the last 617 patches: 1617 - 617 = 1000 stay as they were, so the
    // changed ones are 1001 to 1617, as the message is expected to say.
    for (std::size_t i = lines.size() - 617; i < lines.size(); ++i)
        lines[i] = " 95.00 0.50 -2.00\r";
    {
        // The inner scope closes the stream, so the file is complete on disk before it is
        // imported.
        std::ofstream doctored(measured, std::ios::binary);
        for (const std::string& line : lines)
            doctored << line << "\n";
    }
    std::vector<double> imported;
    ASSERT_TRUE(patchread::ImportPatchFile(context, measured, imported));
    ASSERT_EQ(imported.size(), 3u * 1617);
    // With three values per patch, index 3 * 1000 is the L of patch 1001, the first one changed,
    // and 3 * 999 is that of patch 1000, the last one untouched. Together they fix the border
    // exactly.
    ASSERT_EQ(imported[3 * 1000], 95.0);
    ASSERT_NE(imported[3 * 999], 95.0);
    // The block comes from the document's own allocator and is handed to the document on the next
    // lines; the test does not free it.
    double* block = CProofPrintDocCore::AllocMeasured(count);
    std::copy(imported.begin(), imported.end(), block);
    print->SetAcquiredColorData(count, block);
    print->m_nTableSize = 9;
    OpenPage();
    const fs::path file = out / "doctored.icm";
    AnswerSave(file, 0);
    const wxString named = "Patches 1001-1617 all read L 95.00, a 0.50, b -2.00, though they were printed with "
                           "different inks.";

    // Cancel: nothing happens.
    env.answers = {IDCANCEL};
    ASSERT_TRUE(PointerClick(CreateButton()));
    ASSERT_TRUE(WaitFor([&] { return env.boxes.size() == 1; }));
    EXPECT_TRUE(env.boxes[0].text.StartsWith("Some readings cannot be right")) << env.boxes[0].text;
    EXPECT_TRUE(env.boxes[0].text.Contains("Color target:\n" + named)) << env.boxes[0].text;
    EXPECT_EQ(env.boxes[0].style & 0xF, unsigned(MB_YESNOCANCEL));
    // Gives a build that started in spite of Cancel the chance to show itself before the checks.
    PumpEvents(std::chrono::milliseconds(150));
    EXPECT_FALSE(page->IsBuilding());
    // The id is one above the index 12 that OpenPage goes to, so the page has not changed.
    EXPECT_EQ(program.Shell().GetCurrentPageId(), 13);
    EXPECT_FALSE(fs::exists(file));

    // No: built from them anyway, and shown as poor.
    env.answers = {IDNO};
    ASSERT_TRUE(PointerClick(CreateButton()));
    ASSERT_TRUE(WaitFor([&] { return !page->IsBuilding() && Text(IDC_PRINT_STATUS) == "DONE"; },
                        std::chrono::seconds(60)));
    PumpEvents(std::chrono::milliseconds(150));
    // The boxes add up over the test: one from the Cancel pass and one from this pass. The poor
    // result is told on the page, without a box of its own.
    EXPECT_EQ(env.boxes.size(), 2u);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(Text(IDC_PRINT_DONE_TEXT), "Profile complete!");
    EXPECT_EQ(Text(IDC_PRINT_DONE_TEXT), "Profile saved, but poor");
    EXPECT_TRUE(page->GetDlgItem(IDC_PRINT_POOR_NOTE)->IsShown());
    // Only the wording around the figure is compared, so the test does not depend on the exact
    // average.
    EXPECT_TRUE(Text(IDC_PRINT_POOR_NOTE).StartsWith("The profile misses its own readings by an average delta E of "))
        << Text(IDC_PRINT_POOR_NOTE);
    EXPECT_TRUE(Text(IDC_PRINT_POOR_NOTE).Contains(", more than 3.0: the readings are most likely wrong."));
    SaveWindowPng(page->GetSafeWindow(), "printer_build_page_poor");
    const std::string log = quarel::test::ReadWholeFile(std::string(CCreatePrintProfile::DataLogPath().utf8_str()));
    // The log names the suspect patches in the same words as the message box.
    EXPECT_NE(log.find(std::string(named.utf8_str())), std::string::npos);
    EXPECT_NE(log.find("The profile misses its own readings by an average delta E of "), std::string::npos);

    // Yes: back to the page that read them.
    env.answers = {IDYES};
    ASSERT_TRUE(PointerClick(CreateButton()));
    // The question is answered with Yes, so the page changes without a build; the wait is for the
    // shell to report the new page.
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 9; }));
    EXPECT_EQ(env.boxes.size(), 3u);
}
