// The reading pages' base, the averaging dialog, the strip reader's clear
// warning and the locate page, on the test's own X server: buttons pressed
// with the pointer, files chosen in the filtering open dialog, measured-patch
// files exchanged through the printer document. Screenshots go to the build
// folder.
#include "tests/support/GuiTest.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"

#include "wizard/ControlIds.h"
#include "wizard/Shell.h"
#include "printer/reading/LocatePatchesDlg.h"
#include "controls/TComboBox.h"
#include "controls/choosers/FilterFileDlg.h"
#include "core/ColorValue.h"
#include "engine/CmsPrinterTypes.h"
#include "printer/reading/LocatePatchesDlg.h"
#include "printer/reading/PatchReadDialogs.h"
#include "printer/reading/ReadPatchesBaseDlg.h"
#include "patchread/format/PatchData.h"
#include "patchread/format/PatchDataFile.h"
#include "patchread/format/ReferenceMatch.h"
#include "printer/ProofPrintDoc.h"

#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <functional>

using namespace quarel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Answers with one fixed count whichever flag it is asked with, so the document's patch count can
// be made to agree with the page's own list.
class CFixedChart : public IPrintTargetChart
{
public:
    explicit CFixedChart(int count) : m_count(count) {}
    int GetPatchCount(bool) const override { return m_count; }

private:
    int m_count;
};

// A colour page as the reading pages will be: the page base with the
// document's patch list and values of its own.
class CTestBaseReadPage : public CReadPatchesBaseDlg
{
public:
    // The base constructor is given only the document, so the shell pointer is set by hand here.
    explicit CTestBaseReadPage(CShell& shell) : CReadPatchesBaseDlg(shell.GetPrintDoc()) { m_pShell = &shell; }
    int IsLinear() override { return 0; }
    int GetTemplateId() override { return 0; }
    int GetTitleStringId() override { return 0; }
    // Copies both lists into the page first and only then points the inherited pointers at the
    // copies, so the caller's vectors may go away. Changing a value in place is fine, but resizing
    // or reassigning m_ownPatches or m_values later leaves those pointers stale; call Fill again
    // instead. The values are expected as three per patch.
    void Fill(const std::vector<ColorValue>& patches, const std::vector<double>& values)
    {
        m_ownPatches = patches;
        m_values = values;
        m_patches = m_ownPatches.data();
        m_patchCount = static_cast<int>(patches.size());
        m_measuredValues = m_values.data();
    }
    std::vector<ColorValue> m_ownPatches;
    std::vector<double> m_values;
};

// A missing window, or a null parent, yields a marker text, so a comparison fails with a readable
// message instead of crashing the test run.
wxString Label(wxWindow* dlg, int id)
{
    wxWindow* w = dlg ? dlg->FindWindow(id) : nullptr;
    return w ? w->GetLabel() : wxString("<missing>");
}

// Starts the program anew for each test and puts the document into a known state: CMYK, not
// linearizing, not scrambled. Tests change these settings freely because none of them carries
// over.
class PatchReadWindows : public ::testing::Test
{
protected:
    PatchReadWindows() : env("patchread") {}
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown.
        ASSERT_TRUE(program.Start());
        print = program.Shell().GetPrintDoc();
        ASSERT_NE(print, nullptr);
        print->SetProfileAction(kActionNewProfile);
        print->SetPrinterType(PT_CMYKPrinter);
        print->m_bDoLinearize = 0;
        print->m_bScrambleColor = 0;
        print->m_nSpectroDevice = 3;
        dir = MakeTempDir("patchread-files");
    }
    void TearDown() override
    {
        // The hook is static and would outlive the test, while the averaging test's hook captures
        // local variables by reference.
        CFilterFileDlg::SetWindowHook(nullptr);
        program.Finish();
    }
    // A colour target of count CMYK patches with a reading each.
    void MakeTarget(CTestBaseReadPage& page, int count)
    {
        // The chart in the document and the list given to Fill below use the same count, so both
        // sides describe one target.
        print->SetColorChart(std::make_unique<CFixedChart>(count));
        std::vector<ColorValue> patches(static_cast<std::size_t>(count));
        std::vector<double> values;
        for (int p = 0; p < count; ++p) {
            patches[p].kind = 2;
            // Steps of 997 wrap within 16 bits: patch 1 gets 997, patch 65 gets 64805 and patch 66
            // gets 65802 - 65536 = 266. As 997 is odd, no value repeats within the first 65536
            // patches.
            ColorValueSet16(patches[p], 0, static_cast<std::uint16_t>(p * 997 % 65536));
            // Three whole numbers per patch, cycling at different lengths so that neighbouring
            // patches differ. Patch 75 gets 20 + 5 = 25, -40 + 75 = 35 and 30 - 15 = 15.
            values.insert(values.end(), {20.0 + p % 70, -40.0 + p % 80, 30.0 - p % 60});
        }
        page.m_deviceId = print->m_nSpectroDevice;
        page.Fill(patches, values);
    }
    // Writes the page's readings moved by shift, then moves them back. The values are changed in
    // place because the page reads them through the pointer set in Fill. The readings and the
    // shifts used here are whole numbers, so adding and subtracting restores them exactly, which
    // later comparisons rely on.
    fs::path Export(CTestBaseReadPage& page, const std::string& name, double shift = 0)
    {
        for (double& v : page.m_values)
            v += shift;
        const fs::path path = dir / name;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; it also lets the loop below restore the readings after a failed export.
        EXPECT_TRUE(page.ExportPatchData(wxString::FromUTF8(path.string())).IsDone());
        for (double& v : page.m_values)
            v -= shift;
        return path;
    }

    // Declared before the program, so it is built first and destroyed last.
    shelltest::ShellEnv env;
    CProgramUnderTest program{CProgramUnderTest::Kind::Window};
    CProofPrintDoc* print = nullptr;
    fs::path dir;
};

// ---- page base: files through the document ------------------------------------

TEST_F(PatchReadWindows, ExportVerifyAndImportFollowTheDocument)
{
    CTestBaseReadPage page(program.Shell());
    MakeTarget(page, 40);
    const fs::path path = Export(page, "read.tzpd");
    const std::string bytes = ReadWholeFile(path);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(bytes.rfind("PATCH_HEADER\r\nVERSION\r\n 1\r\nDEVICE_NAME\r\n", 0), 0u);
    EXPECT_NE(bytes.find("COLOR_SPACE_ID\r\n 101\r\nPATCH_COUNT\r\n 40\r\nIS_LINEAR\r\n 0\r\nIS_SCRAMBLED\r\n 0\r\n"),
              std::string::npos);
    const wxString wxPath = wxString::FromUTF8(path.string());
    EXPECT_TRUE(page.verify_export_file(wxPath, 1, 0).IsDone());
    std::vector<double> values;
    ASSERT_TRUE(page.ImportPatchData(wxPath, values).IsDone());
    // Exact equality holds because the readings are whole numbers and survive being written as
    // text and read back.
    EXPECT_EQ(values, page.m_values);

    // The document's scramble option and printer type decide.
    print->m_bScrambleColor = 1;
    // One setting is changed at a time and put back before the next, so each refusal has a single
    // cause.
    EXPECT_EQ(page.verify_export_file(wxPath, 1, 0).Reason(), patchread::kFileOfAnotherTarget);
    print->m_bScrambleColor = 0;
    print->SetPrinterType(PT_RGBPrinter);
    EXPECT_EQ(page.verify_export_file(wxPath, 1, 0).Reason(), patchread::kFileOfAnotherTarget);
    // The printer type still differs from the file's, yet with 0 as the second argument the file
    // is accepted; the comparison that refused it above depends on that argument being 1.
    EXPECT_TRUE(page.verify_export_file(wxPath, 0, 0).IsDone());
    EXPECT_EQ(page.verify_export_file(wxString::FromUTF8((dir / "absent.tzpd").string()), 0, 0).Reason(),
              patchread::kFileCannotBeOpened);
    print->SetPrinterType(PT_CMYKPrinter);

    // A save that cannot start tells the user and keeps nothing.
    const int before = static_cast<int>(env.boxes.size());
    // The parent folder does not exist, so the file cannot be created; the last check makes sure
    // the export did not create the folder either.
    EXPECT_TRUE(page.ExportPatchData(wxString::FromUTF8((dir / "gone" / "x.tzpd").string())).IsFailed());
    ASSERT_EQ(static_cast<int>(env.boxes.size()), before + 1);
    EXPECT_TRUE(env.boxes.back().text.StartsWith("Failed to open file: "));
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(PatchReadWindows, ReferenceFilesOfTheSelectedStandardSet)
{
    const fs::path fogra39 = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!fs::exists(fogra39))
        GTEST_SKIP() << "icc-profiles-free data not installed";
    CTestBaseReadPage page(program.Shell());
    // 1617 is the number of patches in the IT8.7/4 chart, the set selected below.
    MakeTarget(page, 1617);
    const wxString path = wxString::FromUTF8(fogra39.string());
    print->m_nPatchSetLevel = CmsPatchLevel::It874;
    ASSERT_TRUE(print->IsIT874Target());
    EXPECT_TRUE(page.verify_export_file(path, 1, 1).IsDone());
    // Our made-up chart matches none of its CMYK: refused, not garbage.
    std::vector<double> values = {1};
    const COutcome built = page.BuildReferenceValuesIT874(path, values);
    EXPECT_EQ(built.Reason(), patchread::kReferenceSetsUnmatched);
    // The output is resized even though matching failed: one entry goes in and 4851 come out.
    // Callers must go by the outcome, not by the size.
    EXPECT_EQ(values.size(), 3u * 1617);
    EXPECT_TRUE(page.ImportPatchData(path, values).IsFailed());
    // Only the selected set changes, so the file accepted a moment ago is now refused for
    // belonging to another one.
    print->m_nPatchSetLevel = CmsPatchLevel::Eci2002;
    EXPECT_EQ(page.verify_export_file(path, 1, 1).Reason(), patchread::kFileOfAnotherTarget);
    // Without a patch list no file is a reference file.
    CTestBaseReadPage empty(program.Shell());
    values = {7};
    EXPECT_EQ(empty.BuildReferenceValuesIT874(path, values).Reason(), patchread::kNotAReferenceFile);
    EXPECT_EQ(values, std::vector<double>{7});
}

// ---- averaging dialog -----------------------------------------------------------

TEST_F(PatchReadWindows, AverageOfFilesChosenInTheOpenDialog)
{
    CTestBaseReadPage page(program.Shell());
    MakeTarget(page, 30);
    // The shifts cancel out in the mean: the first reading is written as 15 and as 25, which
    // averages to the page's 20.
    Export(page, "a.tzpd", -5);
    Export(page, "b.tzpd", +5);
    // A file of another printer type is not offered and refused when typed.
    print->SetPrinterType(PT_RGBPrinter);
    Export(page, "other.tzpd");
    print->SetPrinterType(PT_CMYKPrinter);
    WriteWholeFile(dir / "notes.tzpd", "hello\n");

    CAvePatchesDlg dlg(&page, program.ViewWindow());
    bool checked = false;
    // Set up before DoModal, which blocks until the dialog ends. The steps therefore wait for the
    // dialog to appear before they touch it.
    CWhenShown run([&] {
        // A failed check below still ends the modal loop.
        struct Closer
        {
            wxDialog& dialog;
            bool& done;
            ~Closer()
            {
                if (!done && dialog.IsModal())
                    dialog.EndModal(IDCANCEL);
            }
        } closer{dlg, checked};
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        PumpEvents(200ms);
        EXPECT_EQ(dlg.GetTitle(), "Average Patch Data");
        EXPECT_EQ(Label(&dlg, CAvePatchesDlg::IDC_FILES_LABEL), "Patch Data Files:");
        EXPECT_EQ(Label(&dlg, CAvePatchesDlg::IDC_ADD), "Add..");
        EXPECT_EQ(Label(&dlg, wxID_OK), "Done");
        EXPECT_FALSE(dlg.FindWindow(wxID_OK)->IsEnabled());
        EXPECT_FALSE(dlg.FindWindow(CAvePatchesDlg::IDC_REMOVE)->IsEnabled());
        SaveWindowPng(&dlg, "average_empty");

        // The open dialog lists only the two fitting files; both are picked
        // with the pointer (the second with Ctrl held).
        std::vector<wxString> listed;
        // Stands in for the user while the open dialog is up: it shows the window, goes to the
        // test folder, notes what is listed, picks a file and returns the dialog's answer.
        CFilterFileDlg::SetWindowHook([&](wxDialog& window) {
            window.Show();
            PumpEvents(200ms);
            auto* lookIn = dynamic_cast<wxTextCtrl*>(FindByName(&window, "lookIn"));
            auto* list = dynamic_cast<wxListCtrl*>(FindByName(&window, "fileList"));
            // The casts to int give all return statements one type, which the lambda's deduced
            // return type requires.
            if (!lookIn || !list)
                return int(IDCANCEL);
            lookIn->SetValue(wxString::FromUTF8(dir.string()));
            // Setting the text does not by itself act like pressing Enter, so the event is sent by
            // hand to make the dialog go to the folder. The events are pumped before the list is
            // read.
            wxCommandEvent enter(wxEVT_TEXT_ENTER, lookIn->GetId());
            enter.SetEventObject(lookIn);
            lookIn->ProcessWindowEvent(enter);
            PumpEvents(200ms);
            // The folder also holds other.tzpd and notes.tzpd with the same extension, so their
            // absence from the list shows that the filter looks at more than the name.
            for (long i = 0; i < list->GetItemCount(); ++i)
                if (list->GetItemText(i).EndsWith(".tzpd"))
                    listed.push_back(list->GetItemText(i));
            SaveWindowPng(&window, "average_open_dialog");
            auto* name = dynamic_cast<wxTextCtrl*>(FindByName(&window, "fileName"));
            if (!name)
                return int(IDCANCEL);
            // This round picks a.tzpd alone, by its full path; b.tzpd is added in a second round
            // below.
            name->SetValue(wxString::FromUTF8((dir / "a.tzpd").string()));
            Click(FindById(&window, wxID_OK));
            PumpEvents(100ms);
            return window.GetReturnCode() == wxID_OK ? int(IDOK) : int(IDCANCEL);
        });
        EXPECT_TRUE(PointerClick(dlg.FindWindow(CAvePatchesDlg::IDC_ADD)));
        // One listed file is enough to enable Done.
        EXPECT_TRUE(WaitFor([&] { return dlg.FindWindow(wxID_OK)->IsEnabled(); }));
        EXPECT_EQ(listed, (std::vector<wxString>{"a.tzpd", "b.tzpd"}));
        shelltest::ChooseInDialog(dir / "b.tzpd");
        EXPECT_TRUE(PointerClick(dlg.FindWindow(CAvePatchesDlg::IDC_ADD)));
        auto* files = dynamic_cast<CTListBox*>(dlg.FindWindow(CAvePatchesDlg::IDC_FILE_LIST));
        ASSERT_NE(files, nullptr);
        EXPECT_TRUE(WaitFor([&] { return files->GetCount() == 2; }));
        // The row shows just the file name, while its tag keeps the full path.
        EXPECT_EQ(files->GetItemTag(1), wxString::FromUTF8((dir / "b.tzpd").string()));

        // Typing a file the filter would hide: refused with its message.
        shelltest::ChooseInDialog(dir / "other.tzpd");
        ASSERT_TRUE(PointerClick(dlg.FindWindow(CAvePatchesDlg::IDC_ADD)));
        // Waiting for the message first makes sure the refusal has happened before the unchanged
        // list is checked.
        ASSERT_TRUE(WaitFor([&] { return env.Count("The file:") == 1; }));
        EXPECT_EQ(files->GetCount(), 2u);

        // Selecting one enables Remove; removing it and adding it back.
        ASSERT_TRUE(PointerClick(files, wxPoint(20, 8)));
        ASSERT_TRUE(WaitFor([&] { return dlg.FindWindow(CAvePatchesDlg::IDC_REMOVE)->IsEnabled(); }));
        ASSERT_TRUE(PointerClick(dlg.FindWindow(CAvePatchesDlg::IDC_REMOVE)));
        ASSERT_TRUE(WaitFor([&] { return files->GetCount() == 1; }));
        EXPECT_EQ(files->GetString(0), "b.tzpd");
        shelltest::ChooseInDialog(dir / "a.tzpd");
        ASSERT_TRUE(PointerClick(dlg.FindWindow(CAvePatchesDlg::IDC_ADD)));
        ASSERT_TRUE(WaitFor([&] { return files->GetCount() == 2; }));
        SaveWindowPng(&dlg, "average_two_files");
        // Set before the click, because from here on Done closes the dialog itself and the guard
        // above must not cancel it.
        checked = true;
        PointerClick(dlg.FindWindow(wxID_OK));
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(checked);
    // The mean of -5 and +5 is the page's own values (to the file's digits).
    ASSERT_EQ(dlg.GetResultCount(), 30);
    for (std::size_t i = 0; i < page.m_values.size(); ++i)
        EXPECT_NEAR(dlg.GetResult()[i], page.m_values[i], 1e-4) << i;
}

TEST_F(PatchReadWindows, AverageStopsOnAFileThatNoLongerReads)
{
    CTestBaseReadPage page(program.Shell());
    MakeTarget(page, 5);
    const fs::path a = Export(page, "a.tzpd");
    CAvePatchesDlg dlg(&page, program.ViewWindow());
    CWhenShown run([&] {
        ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
        shelltest::ChooseInDialog(a);
        ASSERT_TRUE(PointerClick(dlg.FindWindow(CAvePatchesDlg::IDC_ADD)));
        ASSERT_TRUE(WaitFor([&] { return dlg.FindWindow(wxID_OK)->IsEnabled(); }));
        // The file goes bad after it was listed: Done says so, the dialog
        // and its list stay.
        WriteWholeFile(a, "PATCH_HEADER\nVERSION\n 1\nPATCH_COUNT\n 1000000000\nPATCH_DATA\n 1 2 3\n");
        ASSERT_TRUE(PointerClick(dlg.FindWindow(wxID_OK)));
        ASSERT_TRUE(WaitFor([&] { return env.Count("Failed to read file: ") == 1; }));
        PumpEvents(100ms);
        EXPECT_TRUE(dlg.IsShown());
        EXPECT_EQ(dynamic_cast<wxListBox*>(dlg.FindWindow(CAvePatchesDlg::IDC_FILE_LIST))->GetCount(), 1u);
        // The dialog is still open after the failure, so it has to be cancelled for DoModal to
        // return.
        PointerClick(dlg.FindWindow(wxID_CANCEL));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(dlg.GetResult().empty());
}

// ---- strip reader's clear warning -----------------------------------------------

TEST_F(PatchReadWindows, ClearWarningButtonsAndModes)
{
    struct Case
    {
        int mode;
        int button;
        int answer;
    };
    // Done with OK or Cancel, the dialog answers with the matching standard code; the button for
    // not clearing answers with its own id. Mode 1 is tried with OK only, as that button is hidden
    // there.
    const Case cases[] = {{0, wxID_OK, IDOK},
                          {0, CClearVansaWarnDlg::IDC_DONT_CLEAR, CClearVansaWarnDlg::IDC_DONT_CLEAR},
                          {0, wxID_CANCEL, IDCANCEL},
                          {1, wxID_OK, IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CClearVansaWarnDlg dlg(c.mode, program.ViewWindow());
        CWhenShown run([&] {
            ASSERT_TRUE(WaitFor([&] { return dlg.IsShownOnScreen(); }));
            PumpEvents(100ms);
            EXPECT_EQ(dlg.GetTitle(), "Warning");
            wxString text = Label(&dlg, CClearVansaWarnDlg::IDC_TEXT);
            // Line breaks become blanks, so the comparison does not depend on where the text
            // wraps.
            text.Replace("\n", " ");
            EXPECT_TRUE(text.StartsWith("All measured data has been copied from the THRUM")) << text;
            EXPECT_EQ(Label(&dlg, CClearVansaWarnDlg::IDC_QUESTION),
                      "Would you like to clear the THRUM before continuing?");
            // The button exists in both modes and is merely hidden in mode 1, so looking it up
            // succeeds either way.
            EXPECT_EQ(dlg.FindWindow(CClearVansaWarnDlg::IDC_DONT_CLEAR)->IsShown(), c.mode == 0);
            if (c.button == wxID_OK)
                SaveWindowPng(&dlg, "clear_warning_mode" + std::to_string(c.mode));
            PointerClick(dlg.FindWindow(c.button));
        });
        EXPECT_EQ(dlg.DoModal(), c.answer);
    }
}

// ---- locate page ------------------------------------------------------------------

TEST_F(PatchReadWindows, LocatePageShowsItsStepsAndPictures)
{
    // Replaces the fixture's device before the page is opened, so the page comes up with this one
    // already chosen.
    print->m_nSpectroDevice = 1;
    // Pages are opened by index but known by id, so id 8 is translated first; the check after Next
    // compares ids again.
    program.Shell().GoToPage(1, program.Shell().GetPageIndex(8, 1));
    PumpEvents(200ms);
    auto* page = dynamic_cast<CLocatePatchesDlg*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    wxWindow* w = page->GetSafeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(page->HasPictures());
    EXPECT_EQ(Label(w, CLocatePatchesDlg::IDC_HEADING), "Place the printer target on the Marvotab Table.");
    wxString hold = Label(w, CLocatePatchesDlg::IDC_HOLD);
    hold.Replace("\n", " ");
    EXPECT_EQ(hold, "Press the 'Pap.hold' key to hold the paper on the table.");
    for (int id : {CLocatePatchesDlg::IDC_TABLE_PICTURE, CLocatePatchesDlg::IDC_PATCH_PICTURE})
        ASSERT_NE(w->FindWindow(id), nullptr) << id;
    SaveWindowPng(program.MainFrame(), "locate_page");
    // Next goes on to the colour reading page.
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 9; }));
}

} // namespace
