// The Ink Control pane hosted by a page of the printer workflow, driven
// through the X server with the pointer and the keyboard: black generation
// settings, the black curve and named sets in .bgd files.
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"
#include "tests/printer/PrinterWizardTest.h"

#include "wizard/PageDialog.h"
#include "controls/CurveWindow.h"
#include "controls/SuperComboBox.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/Preferences.h"
#include "printer/InkControlOptSubDlg.h"
#include "tests/support/GuiTest.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/vlbox.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>

using namespace quarel::test;
namespace fs = std::filesystem;

namespace {

// Puts the ink pane on an empty page that takes the place of one of the shell's wizard pages, then
// works its controls and compares three layers: what the controls show, the pane's members and the
// print document. SetUp starts the program and readies the document, and each test then calls
// Open, which builds the pane and loads it from that document; ExchangeDocData(false) writes it
// back. File dialogs are answered by a run hook, and message boxes gather in env.boxes. Sets
// travel as .bgd files in a preference folder of the test's own.
class CHostPage : public CPageDialog
{
public:
    int GetTemplateId() override { return 0; }
    int GetTitleStringId() override { return 0; }
};

void WriteAll(const fs::path& p, const std::string& text)
{
    // Binary mode writes the bytes exactly as given, CR LF pairs and control characters included.
    // The stream closes on return, so the file is complete before the pane reads it.
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Builds a set file in which a key line is followed by its value on a line indented by one space.
// Contrast 60, GCR 33 and total ink 280 are chosen apart from the values the tests otherwise use,
// so an import can be recognised by them. The caller supplies the curve section in points, with
// its own line ends; without withGcr the GCR key is left out altogether.
std::string BgdText(const std::string& header, const std::string& version, bool withGcr, const std::string& maxBlack,
                    const std::string& points)
{
    std::string t = header + "\r\nVERSION\r\n " + version + "\r\nContrastBoost\r\n 60\r\nSaturationBoost\r\n 40\r\n"
                    "bAutoBlack\r\n 0\r\nBlackType\r\n 4\r\nbUCR\r\n 0\r\n";
    if (withGcr)
        t += "GCRLevel\r\n 33\r\n";
    t += "bPreserveGamut\r\n 0\r\nMaxInk\r\n 280\r\nMaxBlack\r\n " + maxBlack + "\r\n" + points;
    return t;
}

class InkControlPane : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the environment exists before
    // the program object and outlives it.
    shelltest::ShellEnv env;
    quarel::test::CProgramUnderTest program{quarel::test::CProgramUnderTest::Kind::Window};
    InkControlPane() : env("inkpane") {}
    void SetUp() override
    {
        env.SeedPreferenceFolder();
        ASSERT_TRUE(program.Start());
        pref = env.root / "data/Norvel/QuarelProfiler/Preferences";
        // The lambda holds its own copy of the path and adds the trailing slash. It stays
        // installed for the whole process until TearDown takes it out.
        SetPreferencePathProvider([p = pref] { return wxString::FromUTF8((p.string() + "/").c_str()); });
        fs::create_directories(pref);
        // Written before Open so that the pane finds it when it fills its list. The upper-case
        // extension has to be recognised too.
        WriteAll(pref / "Zeta.BGD", BgdText("QUAREL_BLACK_GENERATION_FILE", "1", true, "95", "CustomCurveSize\r\n 0\r\n"));
        auto& pages = program.WizardPages(1);
        // The slot is overwritten just below, so the old page has to be deleted first. The
        // exchange comes before GoToPage so that the shell opens the host in its place.
        delete pages[11];
        host = new CHostPage;
        pages[11] = host;
        program.Shell().GoToPage(1, 11);
        PumpEvents();
        print = program.Shell().GetPrintDoc();
        ASSERT_NE(print, nullptr);
        // Set before Open, which loads the pane from this document.
        print->m_nProfileAction = 1;
        print->m_nPrinterType = PT_CMYKPrinter;
    }
    void TearDown() override
    {
        // The hook is static and would otherwise answer file dialogs in later tests.
        CFileDialog::SetRunHook(nullptr);
        // The pane sits on a page of the program, so it goes before the program finishes. Deleting
        // null is harmless for a test that stopped before Open.
        delete pane;
        SetPreferencePathProvider(nullptr);
        program.Finish();
    }
    void Open()
    {
        pane = new CInkControlOptSubDlg(host);
        // Only counts the requests, so a test can tell whether an action asked for the perceptual
        // settings to be reloaded, and how often.
        pane->m_reloadPerceptual = [this] { ++perceptualReloads; };
        ASSERT_TRUE(pane->CreateSubPage(host));
        pane->GetSafeWindow()->Show();
        // True loads the pane from the document, false stores it back. The window has to exist by
        // now, since the loaded values are shown in its controls.
        pane->ExchangeDocData(true);
        pane->ActivateSubPage(true);
        PumpEvents(std::chrono::milliseconds(150));
    }
    // Gives null both for an unknown id and for a control of another type.
    template <class T>
    T* Ctl(int id)
    {
        return dynamic_cast<T*>(pane->GetSafeWindow()->FindWindow(id));
    }
    // Types text into an edit as the user would: click into it, select all, type.
    void Type(int id, const std::string& text) { printerwizard::TypeInto(Ctl<wxTextCtrl>(id), text); }
    // Opens a read-only combo with the pointer and clicks the item in its list.
    void Choose(CSuperComboBox* combo, int item) { printerwizard::ChooseByPointer(combo, item); }
    // Looks up the stored name, not the text in the list: a set from a file is stored under its
    // full path but shown by its title. Returns without choosing if the name is absent.
    void ChooseName(CSuperComboBox* combo, const wxString& name)
    {
        const int i = combo->FindItemByName(name, true);
        ASSERT_GE(i, 0) << name;
        Choose(combo, i);
    }
    void ChooseValue(CSuperComboBox* combo, int value)
    {
        const int i = combo->FindItemByValue(value);
        ASSERT_GE(i, 0) << value;
        Choose(combo, i);
    }
    // Makes file dialogs return OK with this path. It must be called before Import or Export is
    // chosen and stays in force until another hook replaces it; the lambda keeps its own copy of
    // the path.
    void AnswerFile(const fs::path& path)
    {
        CFileDialog::SetRunHook([path](wxFileDialog&, std::vector<std::string>& paths, int&) {
            paths = {path.string()};
            return int(IDOK);
        });
    }

    CHostPage* host = nullptr;
    CProofPrintDoc* print = nullptr;
    CInkControlOptSubDlg* pane = nullptr;
    fs::path pref;
    int perceptualReloads = 0;
};

} // namespace

TEST_F(InkControlPane, OpensWithTheListsTheLabelsAndTheDocumentsDefaults)
{
    Open();
    CSuperComboBox* sets = pane->GetInkSetCombo();
    ASSERT_NE(sets, nullptr);
    // Four fixed entries plus Zeta, the one set file written in SetUp.
    ASSERT_EQ(sets->GetCount(), 5u);
    const char* texts[] = {"Default", "Custom", "Import...", "Export...", "Zeta"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(sets->GetString(i), texts[i]);
    EXPECT_EQ(sets->GetItem(0)->style, CSuperComboBox::kBold);
    EXPECT_TRUE(sets->GetItem(1)->separator);
    EXPECT_TRUE(sets->GetItem(3)->separator);
    EXPECT_EQ(sets->GetSelectedName(), kInkSetDefault);

    CSuperComboBox* level = pane->GetLevelCombo();
    ASSERT_EQ(level->GetCount(), 5u);
    EXPECT_EQ(level->GetString(4), "Custom");
    EXPECT_EQ(level->GetItem(4)->style, CSuperComboBox::kItalic);
    EXPECT_EQ(level->GetSelectedValue(), kBlackLight);
    EXPECT_EQ(Ctl<wxTextCtrl>(IDC_GCR_EDIT)->GetValue(), "75");
    EXPECT_EQ(Ctl<wxTextCtrl>(IDC_MAX_BLACK_EDIT)->GetValue(), "100");
    // The slider runs against the edit and holds 100 minus the maximum black: 100 gives 0 here,
    // and 90 gives 10 in the export test.
    EXPECT_EQ(Ctl<wxSlider>(IDC_MAX_BLACK_SLIDER)->GetValue(), 0);
    EXPECT_EQ(pane->GetSafeWindow()->FindWindow(IDC_INKSET_LABEL)->GetLabel(), "Ink Control Settings:");

    // Automatic: the manual controls are off and the red label shows.
    EXPECT_TRUE(Ctl<wxCheckBox>(IDC_AUTO_BLACK)->GetValue());
    EXPECT_FALSE(level->IsEnabled());
    EXPECT_FALSE(pane->GetCurveWindow()->IsEnabled());
    EXPECT_TRUE(pane->GetSafeWindow()->FindWindow(IDC_AUTO_CURVE_LABEL)->IsShown());
    // The axis numbers all share one id, so FindWindow would return just one of them; the children
    // have to be counted.
    int numbers = 0;
    for (wxWindow* child : pane->GetSafeWindow()->GetChildren())
        numbers += child->GetId() == IDC_INK_AXIS_NUMBER;
    EXPECT_EQ(numbers, 12);
    // The engine's Light curve, from no black at paper white to full black.
    double xs[100], ys[100];
    // Fills the caller's arrays up to the size passed and returns the number of points. The check
    // for at least two comes before n - 1 is used as an index.
    const int n = pane->GetCurveWindow()->GetCurvePoints(0, xs, ys, 100);
    ASSERT_GE(n, 2);
    EXPECT_DOUBLE_EQ(xs[0], 0.0);
    EXPECT_DOUBLE_EQ(xs[n - 1], 1.0);
    EXPECT_NEAR(ys[n - 1], 1.0, 1e-6);
    SaveWindowPng(pane->GetSafeWindow(), "printer_ink_control_auto");

    ASSERT_TRUE(PointerClick(Ctl<wxCheckBox>(IDC_AUTO_BLACK)));
    ASSERT_TRUE(WaitFor([&] { return level->IsEnabled(); }));
    EXPECT_FALSE(pane->GetSafeWindow()->FindWindow(IDC_AUTO_CURVE_LABEL)->IsShown());
    // Automatic black is one of the default values, so switching it off is enough to turn the set
    // into Custom.
    EXPECT_EQ(sets->GetSelectedName(), kInkSetCustom);
    SaveWindowPng(pane->GetSafeWindow(), "printer_ink_control_manual");
}

// "Default" only over the default values: settings read from a profile or
// a session, or changed elsewhere, show as Custom, and go back as such.
TEST_F(InkControlPane, DefaultIsShownOnlyOverTheDefaultValues)
{
    // Each case after the first moves a single setting away from its default, so a failure names
    // the value the pane did not compare.
    const struct
    {
        const char* name;
        std::function<void(CProofPrintDoc&)> change;
    } cases[] = {
        {"defaults", [](CProofPrintDoc&) {}},
        {"total ink", [](CProofPrintDoc& d) { d.m_nMaxInk = 250; }},
        {"black ink", [](CProofPrintDoc& d) { d.m_nMaxBlackInk = 90; }},
        {"manual black", [](CProofPrintDoc& d) { d.m_bAutoBlack = 0; }},
        {"contrast", [](CProofPrintDoc& d) { d.m_nContrastBoost = 60; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is shared by all cases and the previous one stored its values into it, so
        // each case starts from a reset.
        print->ResetInkSettings();
        c.change(*print);
        // The document still claims default settings although a value was changed. The pane must
        // therefore compare the values and not trust this flag.
        ASSERT_EQ(print->m_bDefInkControlSettings, 1);
        delete pane;
        pane = nullptr;
        // A failed assertion inside Open leaves only Open; this wrapper ends the test as well,
        // before the half-built pane is used.
        ASSERT_NO_FATAL_FAILURE(Open());
        const bool defaults = std::string(c.name) == "defaults";
        EXPECT_EQ(pane->GetInkSetCombo()->GetSelectedName(), defaults ? kInkSetDefault : kInkSetCustom);
        EXPECT_EQ(pane->GetInkSetCombo()->GetString(pane->GetInkSetCombo()->GetSelection()), defaults ? "Default" : "Custom");
        EXPECT_EQ(Ctl<wxTextCtrl>(IDC_MAX_INK_EDIT)->GetValue(), wxString::Format("%d", print->m_nMaxInk));
        pane->ExchangeDocData(false);
        // Storing corrects the flag: it stays 1 for the untouched defaults and becomes 0 once any
        // of the listed values differs.
        EXPECT_EQ(print->m_bDefInkControlSettings, defaults ? 1 : 0);
        if (!defaults)
            SaveWindowPng(pane->GetSafeWindow(), "printer_ink_control_custom_values");
    }
}

TEST_F(InkControlPane, ExportedSetComesBackAfterChangesAndCustomReturnsFromTheStash)
{
    Open();
    ASSERT_TRUE(PointerClick(Ctl<wxCheckBox>(IDC_AUTO_BLACK)));
    ASSERT_TRUE(WaitFor([&] { return pane->GetLevelCombo()->IsEnabled(); }));
    ChooseValue(pane->GetLevelCombo(), kBlackHeavy);
    Type(IDC_MAX_BLACK_EDIT, "90");
    Type(IDC_MAX_INK_EDIT, "300");
    EXPECT_EQ(pane->m_nBlackType, kBlackHeavy);
    EXPECT_EQ(pane->m_nMaxBlack, 90);
    EXPECT_EQ(pane->m_nMaxInk, 300);
    EXPECT_EQ(Ctl<wxSlider>(IDC_MAX_BLACK_SLIDER)->GetValue(), 10);
    // The preset is scaled to the new maximum.
    double xs[100], ys[100];
    int n = pane->GetCurveWindow()->GetCurvePoints(0, xs, ys, 100);
    ASSERT_GE(n, 2);
    // The curve uses fractions of full black, so a maximum of 90 % puts its last point at 0.9.
    EXPECT_NEAR(ys[n - 1], 0.9, 1e-6);

    const fs::path file = pref / "Press 300.bgd";
    AnswerFile(file);
    ChooseName(pane->GetInkSetCombo(), kInkSetExport);
    ASSERT_TRUE(fs::exists(file));
    const std::string text = quarel::test::ReadWholeFile(file);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for the file's opening lines. The contrast of 50 comes from the document, not from a
    // control on the pane.
    EXPECT_EQ(text.rfind("QUAREL_BLACK_GENERATION_FILE\r\nVERSION\r\n 1\r\nContrastBoost\r\n 50\r\n", 0), 0u) << text;
    // The level is stored as a number, 5 for Heavy; the 4 in the prepared files reads back as
    // Medium.
    EXPECT_NE(text.find("BlackType\r\n 5\r\n"), std::string::npos);
    EXPECT_NE(text.find("MaxInk\r\n 300\r\nMaxBlack\r\n 90\r\n"), std::string::npos);
    // The entry's name is the full path, and the text in the list is the file name without its
    // extension.
    EXPECT_EQ(pane->GetInkSetCombo()->GetSelectedName(), wxString::FromUTF8(file.string()));
    EXPECT_EQ(pane->GetInkSetCombo()->GetString(pane->GetInkSetCombo()->GetSelection()), "Press 300");
    // Inserted by title before "Zeta".
    EXPECT_EQ(pane->GetInkSetCombo()->GetString(5), "Zeta");

    // Changes: UCR and 320 % turn the set to Custom.
    ASSERT_TRUE(PointerClick(Ctl<wxRadioButton>(IDC_UCR)));
    // The click is handled in the event loop, so the wait comes first; typing the ink limit before
    // it could run against the old separation.
    ASSERT_TRUE(WaitFor([&] { return pane->m_nBlackType == kBlackUCR; }));
    Type(IDC_MAX_INK_EDIT, "320");
    EXPECT_EQ(pane->m_nMaxInk, 320);
    EXPECT_EQ(pane->GetInkSetCombo()->GetSelectedName(), kInkSetCustom);

    // Choosing a file set replaces the custom UCR and 320 % settings. They are written to a stash
    // file on the way, which the checks further down look for.
    ChooseName(pane->GetInkSetCombo(), wxString::FromUTF8(file.string()));
    EXPECT_EQ(pane->m_nSeparation, 1);
    EXPECT_EQ(pane->m_nBlackType, kBlackHeavy);
    EXPECT_EQ(pane->m_nMaxInk, 300);
    EXPECT_EQ(pane->m_nMaxBlack, 90);
    EXPECT_EQ(Ctl<wxTextCtrl>(IDC_MAX_INK_EDIT)->GetValue(), "300");
    EXPECT_TRUE(Ctl<wxRadioButton>(IDC_GCR)->GetValue());
    n = pane->GetCurveWindow()->GetCurvePoints(0, xs, ys, 100);
    EXPECT_NEAR(ys[n - 1], 0.9, 1e-6);
    // Copied now because the path is needed again after the window is gone.
    const wxString stash = pane->m_strStashPath;
    ASSERT_FALSE(stash.empty());
    EXPECT_TRUE(fs::exists(std::string(stash.utf8_str())));

    // The values come back from the stash: separation 0 is UCR and 1 is GCR, so this undoes what
    // the file set put in place.
    ChooseName(pane->GetInkSetCombo(), kInkSetCustom);
    EXPECT_EQ(pane->m_nSeparation, 0);
    EXPECT_EQ(pane->m_nBlackType, kBlackUCR);
    EXPECT_EQ(pane->m_nMaxInk, 320);
    EXPECT_TRUE(env.boxes.empty());
    SaveWindowPng(pane->GetSafeWindow(), "printer_ink_control_custom");

    // Stored into the document on leaving; the stash goes with the window.
    pane->ExchangeDocData(false);
    // The document counts the other way round from the pane: separation 0 is stored as m_bUseUCR
    // 1.
    EXPECT_EQ(print->m_bUseUCR, 1);
    EXPECT_EQ(print->m_nMaxInk, 320);
    EXPECT_EQ(print->m_bDefInkControlSettings, 0);
    EXPECT_EQ(print->m_inkSettingName, kInkSetCustom);
    // Ends only the window, and the stash file with it; the pane object itself is deleted in
    // TearDown.
    pane->DestroyWindow();
    PumpEvents();
    EXPECT_FALSE(fs::exists(std::string(stash.utf8_str())));
}

TEST_F(InkControlPane, ReadsForeignAndHostileFilesSafely)
{
    Open();
    const fs::path lower = pref / "lower.bgd";
    // The header in lower case and a version below 1 must both be accepted.
    WriteAll(lower, BgdText("quarel_black_generation_file", "0.5", true, "85",
                            "CustomCurveSize\r\n 2\r\nCustomBlackPt0\r\n 0 0\r\nCustomBlackPt1\r\n 1 0.8\r\n"));
    AnswerFile(lower);
    ChooseName(pane->GetInkSetCombo(), kInkSetImport);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ(pane->m_nGCRPercent, 33);
    EXPECT_EQ(pane->m_nMaxBlack, 85);
    EXPECT_EQ(pane->m_nMaxInk, 280);
    EXPECT_EQ(pane->m_nBlackType, kBlackMedium);
    EXPECT_EQ(pane->m_customPoints.size(), 2u);
    // Contrast has no member on this pane. The import writes it straight to the document and asks
    // for one reload so that the perceptual settings show it.
    EXPECT_EQ(print->m_nContrastBoost, 60);
    EXPECT_EQ(perceptualReloads, 1);
    EXPECT_EQ(pane->GetInkSetCombo()->GetString(pane->GetInkSetCombo()->GetSelection()), "lower");

    // The cases fail at different depths. Version 1.5 is refused before any value is taken, so the
    // 33 in that file never arrives. In "nan" the GCR level comes before the bad numbers and is
    // kept although the file is reported. The last text needs its explicit length because it
    // contains a zero byte, where a plain C string would end.
    struct Case
    {
        const char* name;
        std::string text;
        const char* message; // start of the one message expected
        int gcrAfter;        // 12 when the file's GCR level is missing or refused
    } cases[] = {
        {"newer", BgdText("QUAREL_BLACK_GENERATION_FILE", "1.5", true, "50", ""),
         "This file does not appear to be a valid Black Generation Data file.", 12},
        {"nogcr", BgdText("QUAREL_BLACK_GENERATION_FILE", "1", false, "70", "CustomCurveSize\r\n 0\r\n"),
         "There was an error reading this file.", 12},
        {"nan", BgdText("QUAREL_BLACK_GENERATION_FILE", "1", true, "500",
                        "CustomCurveSize\r\n 2\r\nCustomBlackPt0\r\n nan 0\r\nCustomBlackPt1\r\n 1 inf\r\n"),
         "There was an error reading this file.", 33},
        {"garbage", std::string("\x01\xff\x00\x10garbage\r\n\x7f", 13), "This file does not appear", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env.boxes.clear();
        // 12 occurs in none of the files, so afterwards it means "not taken from the file".
        // UpdateData(false) copies it to the controls, so that the edit and the member agree
        // before the import.
        pane->m_nGCRPercent = 12;
        pane->UpdateData(false);
        const fs::path p = pref / (std::string(c.name) + ".bgd");
        WriteAll(p, c.text);
        AnswerFile(p);
        ChooseName(pane->GetInkSetCombo(), kInkSetImport);
        // One message per file, even where several entries are bad, as in "nan".
        ASSERT_EQ(env.boxes.size(), 1u);
        EXPECT_TRUE(env.boxes[0].text.StartsWith(c.message)) << env.boxes[0].text;
        EXPECT_EQ(pane->m_nGCRPercent, c.gcrAfter);
        EXPECT_LE(pane->m_nMaxBlack, 100);
        // A maximum of 500 ends as 100, and points containing nan or inf leave no custom curve
        // behind.
        if (std::string(c.name) == "nan") {
            EXPECT_EQ(pane->m_nMaxBlack, 100);
            EXPECT_TRUE(pane->m_customPoints.empty());
        }
    }
}

TEST_F(InkControlPane, TypedLimitsCurveDragAndTheLevelsAfterUcr)
{
    Open();
    ASSERT_TRUE(PointerClick(Ctl<wxCheckBox>(IDC_AUTO_BLACK)));
    ASSERT_TRUE(WaitFor([&] { return pane->GetLevelCombo()->IsEnabled(); }));
    // The upper limit is asked of the document, so the entries and the message below follow it and
    // no fixed number is assumed.
    const int ceiling = print->GetEffectiveMaxInk();

    // Outside 100..ceiling: leaving the field refuses the entry with the range
    // named, and the field shows the value in use before it again (not the
    // 100 of a 1000 on its way). A four-figure entry is refused, not cut to
    // three.
    const int inUse = pane->m_nMaxInk;
    const wxString range = wxString::Format("The maximum total ink must be a whole number from 100 to %d.", ceiling);
    // The first value past the limit; the limit itself is entered after the loop and must be
    // accepted, which pins the boundary from both sides.
    const std::string tooMuch = std::to_string(ceiling + 1);
    for (const std::string& typed : {std::string("50"), std::string("0"), std::string("1000"), tooMuch}) {
        SCOPED_TRACE(typed);
        // Taken before typing, so the wait below sees exactly the one message that leaving the
        // field adds.
        const std::size_t boxes = env.boxes.size();
        Type(IDC_MAX_INK_EDIT, typed);
        // While the focus stays in the field the entry is left as typed; the check happens on
        // leaving, which the click into the GCR edit brings about.
        EXPECT_EQ(Ctl<wxTextCtrl>(IDC_MAX_INK_EDIT)->GetValue(), wxString::FromUTF8(typed));
        ASSERT_TRUE(PointerClick(Ctl<wxTextCtrl>(IDC_GCR_EDIT)));
        ASSERT_TRUE(WaitFor([&] { return env.boxes.size() == boxes + 1; }));
        EXPECT_EQ(env.boxes.back().text, range);
        EXPECT_EQ(Ctl<wxTextCtrl>(IDC_MAX_INK_EDIT)->GetValue(), wxString::Format("%d", inUse));
        EXPECT_EQ(pane->m_nMaxInk, inUse);
    }
    SaveWindowPng(pane->GetSafeWindow(), "printer_ink_control_refused");
    // An allowed value is the value used, and leaving says nothing.
    const std::size_t boxes = env.boxes.size();
    Type(IDC_MAX_INK_EDIT, wxString::Format("%d", ceiling).ToStdString());
    EXPECT_EQ(pane->m_nMaxInk, ceiling);
    ASSERT_TRUE(PointerClick(Ctl<wxTextCtrl>(IDC_GCR_EDIT)));
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
    // unwanted message time to appear.
    PumpEvents(std::chrono::milliseconds(100));
    EXPECT_EQ(env.boxes.size(), boxes);
    EXPECT_EQ(Ctl<wxTextCtrl>(IDC_MAX_INK_EDIT)->GetValue(), wxString::Format("%d", ceiling));
    // The arrows beside it step by one: down twice, up once.
    wxWindow* spin = pane->GetSafeWindow()->FindWindow(IDC_MAX_INK_SPIN);
    ASSERT_NE(spin, nullptr);
    // The lower half of the control counts down and the upper half up, so the clicks go to three
    // quarters and one quarter of its height. Two down and one up from the ceiling give ceiling -
    // 1.
    const wxSize spinSize = spin->GetClientSize();
    ASSERT_TRUE(PointerClick(spin, wxPoint(spinSize.x / 2, spinSize.y * 3 / 4)));
    ASSERT_TRUE(PointerClick(spin, wxPoint(spinSize.x / 2, spinSize.y * 3 / 4)));
    ASSERT_TRUE(PointerClick(spin, wxPoint(spinSize.x / 2, spinSize.y / 4)));
    ASSERT_TRUE(WaitFor([&] { return pane->m_nMaxInk == ceiling - 1; }));
    EXPECT_EQ(Ctl<wxTextCtrl>(IDC_MAX_INK_EDIT)->GetValue(), wxString::Format("%d", ceiling - 1));

    // Drag the curve's last point down to 80 %K.
    CCurveWindowEx* curve = pane->GetCurveWindow();
    double xs[100], ys[100];
    const int n = curve->GetCurvePoints(0, xs, ys, 100);
    ASSERT_GE(n, 2);
    // The curve window's logical units are 10000 for 1.0, so a last point at 1.0 lies at 10000 and
    // 80 % at 8000.
    const wxPoint last = curve->LogicalToClient({10000, static_cast<int>(ys[n - 1] * 10000)});
    const wxPoint to = curve->LogicalToClient({10000, 8000});
    wxUIActionSimulator sim;
    sim.MouseMove(curve->ClientToScreen(last));
    PumpEvents();
    sim.MouseDown();
    PumpEvents();
    // Several moves with the button held make it a drag and not a jump. Multiplying before
    // dividing lets the last step land exactly on the target: for a distance of 33, 33 * 5 / 5 is
    // 33, while 33 / 5 * 5 would stop at 30.
    for (int step = 1; step <= 5; ++step) {
        const wxPoint p(last.x + (to.x - last.x) * step / 5, last.y + (to.y - last.y) * step / 5);
        sim.MouseMove(curve->ClientToScreen(p));
        PumpEvents(std::chrono::milliseconds(30));
    }
    sim.MouseUp();
    PumpEvents(std::chrono::milliseconds(150));
    EXPECT_EQ(pane->m_nBlackType, kBlackCustom);
    // A pixel does not fall exactly on a percent, hence the tolerance of one. The slider below
    // shows the rest to 100, about 20.
    EXPECT_NEAR(pane->m_nMaxBlack, 80, 1);
    EXPECT_NEAR(Ctl<wxSlider>(IDC_MAX_BLACK_SLIDER)->GetValue(), 20, 1);
    EXPECT_EQ(pane->GetLevelCombo()->GetSelectedValue(), kBlackCustom);
    SaveWindowPng(pane->GetSafeWindow(), "printer_ink_control_dragged");

    // UCR and back restores the level chosen before.
    ChooseValue(pane->GetLevelCombo(), kBlackMedium);
    ASSERT_TRUE(PointerClick(Ctl<wxRadioButton>(IDC_UCR)));
    ASSERT_TRUE(WaitFor([&] { return pane->m_nBlackType == kBlackUCR; }));
    // UCR cuts the level list from five entries to two and switches the GCR slider off; going back
    // has to rebuild the list and select Medium again.
    EXPECT_EQ(pane->GetLevelCombo()->GetCount(), 2u);
    EXPECT_FALSE(Ctl<wxSlider>(IDC_GCR_SLIDER)->IsEnabled());
    ASSERT_TRUE(PointerClick(Ctl<wxRadioButton>(IDC_GCR)));
    ASSERT_TRUE(WaitFor([&] { return pane->m_nBlackType == kBlackMedium; }));
    EXPECT_TRUE(Ctl<wxSlider>(IDC_GCR_SLIDER)->IsEnabled());

    // Default puts the document's defaults back and reloads the perceptual pane.
    print->m_nContrastBoost = 70;
    ChooseName(pane->GetInkSetCombo(), kInkSetDefault);
    EXPECT_EQ(pane->m_nBlackType, kBlackLight);
    EXPECT_EQ(pane->m_nGCRPercent, 75);
    EXPECT_EQ(pane->m_nMaxBlack, 100);
    EXPECT_EQ(pane->m_bAutoBlack, 1);
    EXPECT_EQ(pane->m_bPreserveGamut, 1);
    // The 70 set just before was written past the pane, so the return to 50 shows that Default
    // resets the document too.
    EXPECT_EQ(print->m_nContrastBoost, 50);
    // Nothing earlier in this test asked for a reload, so the single one belongs to choosing
    // Default.
    EXPECT_EQ(perceptualReloads, 1);
    EXPECT_EQ(pane->GetInkSetCombo()->GetSelectedName(), kInkSetDefault);
    // A change on the perceptual pane makes the set Custom again.
    pane->OnPerceptualChange();
    EXPECT_EQ(pane->GetInkSetCombo()->GetSelectedName(), kInkSetCustom);
    // The document's flag drops at once, without ExchangeDocData(false) being called first.
    EXPECT_EQ(print->m_bDefInkControlSettings, 0);
}
