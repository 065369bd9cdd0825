// The printer workflow's dialogs driven through the X server: the wait
// dialog of a default-profile build, Default Profile Preferences and the
// perceptual-options pane. Screenshots go to the build folder.
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"

#include "controls/TComboBox.h"
#include "core/MultichannelProfile.h"
#include "engine/CmsDefaultProfiles.h"
#include "printer/AdvancedOptSubDlg.h"
#include "printer/BuildDefProfileDlg.h"
#include "printer/ProfilePrefs.h"
#include "printer/ProofPrintDoc.h"
#include "tests/support/GuiTest.h"

#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <future>

using namespace quarel::test;
namespace fs = std::filesystem;

namespace {

// Walks wxWidgets' global list of top-level windows and returns the first whose dynamic type is T,
// or null if there is none. The tests use it both to wait for a dialog and, by expecting null, to
// show that it has gone. The pointer is borrowed: the dialog can vanish once its modal loop ends.
template <class T>
T* FindTopLevel()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* t = dynamic_cast<T*>(w))
            return t;
    return nullptr;
}

// Runs f from the event loop of the modal dialog about to open (a timer
void Key(int code)
{
    // The simulator sends the key to whatever holds the keyboard focus, so callers click the
    // target first. Pumping afterwards lets the key be handled before the caller looks at the
    // result.
    wxUIActionSimulator sim;
    sim.Char(code);
    PumpEvents(std::chrono::milliseconds(100));
}

} // namespace

// ---- the wait dialog of a default-profile build ----------------------------

TEST(BuildDefProfileDialog, ShowsTheBuildAndCannotBeClosed)
{
    // Declared before the program so that it is destroyed after it; locals go in reverse order.
    shelltest::ShellEnv env("printer-defbuild");
    env.SeedPreferenceFolder();
    CProgramUnderTest program;
    // The splash screen goes at the first input: it must not take a click
    // (the start waits until it has gone).
    ASSERT_TRUE(program.Start());
    CProofPrintDoc* doc = program.Shell().GetPrintDoc();
    doc->m_nProfileAction = 1;
    doc->m_nPrinterType = 104;
    const std::string file = doc->GetGenericProfilePath(104);
    ASSERT_TRUE(fs::exists(file));
    // The bytes before the build, compared at the end to show that the file was rewritten.
    const std::string before = ReadWholeFile(file);

    // The worker waits until the dialog has been tried with the keys.
    std::promise<void> go;
    // A shared future can be copied, so the hook's lambda holds its own handle on the gate. The
    // wait is capped at 20 seconds, so a check that never opens the gate delays the build but
    // cannot hang it.
    std::shared_future<void> gate = go.get_future().share();
    CBuildDefProfileDlg::SetWorkerHookForTests([gate] { gate.wait_for(std::chrono::seconds(20)); });
    bool checked = false;
    // Armed before the build starts, because UpdateDefaultProfile below keeps this thread busy
    // while the dialog is up and the checks have to run from inside that call.
    CWhenShown soon([&] {
        CBuildDefProfileDlg* dlg = nullptr;
        // The predicate assigns dlg as it polls, so the pointer stays set after the wait. It is
        // null below only if no such dialog exists at the last poll.
        EXPECT_TRUE(WaitFor([&] { return (dlg = FindTopLevel<CBuildDefProfileDlg>()) && dlg->IsShownOnScreen(); }));
        if (!dlg) {
            // Opens the gate on the early way out too, or the worker would sit out its full 20
            // seconds.
            go.set_value();
            return;
        }
        EXPECT_EQ(dlg->GetTitle(), "Please Wait....");
        EXPECT_EQ(dlg->m_textCtrl->GetLabel(), "Building Profile: Def6Color.icm");
        EXPECT_FALSE(dlg->HasFlag(wxCLOSE_BOX));
        EXPECT_FALSE(dlg->HasFlag(wxSYSTEM_MENU));
        // The first frame the timer shows is 744.
        EXPECT_TRUE(WaitFor([&] { return dlg->GetFrame() == 1; }));
        // The expected ids fit 743 + frame % 8: frame 1 gives 744, frame 7 gives 750 and frame 8
        // wraps round to 743.
        EXPECT_EQ(CBuildDefProfileDlg::FrameResourceId(dlg->GetFrame()), 744);
        EXPECT_EQ(CBuildDefProfileDlg::FrameResourceId(7), 750);
        EXPECT_EQ(CBuildDefProfileDlg::FrameResourceId(8), 743);
        EXPECT_FALSE(SaveWindowPng(dlg, "printer_build_default_profile").empty());
        // Raising and clicking the dialog gives it the input, so that the keys below really reach
        // it.
        dlg->Raise();
        PointerClick(dlg->m_textCtrl);
        // Escape and Return are the keys that normally dismiss a dialog; neither may hide this one
        // or end the build.
        for (int key : {WXK_ESCAPE, WXK_RETURN}) {
            Key(key);
            EXPECT_TRUE(dlg->IsShown()) << key;
            EXPECT_TRUE(dlg->IsBuilding());
        }
        // Close returns false when the window refuses the request. Events are pumped before
        // looking again, so a close that was merely postponed would show up.
        EXPECT_FALSE(dlg->Close());
        PumpEvents();
        EXPECT_TRUE(dlg->IsShown());
        checked = true;
        go.set_value();
    });
    const double orange[] = {60, 55, 90};
    ASSERT_TRUE(doc->SetColorantInfo(104, 4, "Orange", orange));
    // The dialog opens and the checks above run within this call, which returns once the gate is
    // open and the build has ended.
    EXPECT_TRUE(doc->UpdateDefaultProfile(104).IsDone());
    // The hook belongs to the class and not to one dialog, so it would otherwise stay set for
    // later tests in the same process.
    CBuildDefProfileDlg::SetWorkerHookForTests(nullptr);
    // Without this the test could pass although the dialog checks never ran to their end.
    EXPECT_TRUE(checked);
    EXPECT_EQ(FindTopLevel<CBuildDefProfileDlg>(), nullptr);
    EXPECT_NE(ReadWholeFile(file), before);
    // Reads the colorant back from the file on disk, so the Lab values are checked as saved and
    // not as the document remembers them.
    CMultichannelProfile read;
    ASSERT_EQ(S_OK, read.Open(file.c_str(), doc->GetHost()->GetDefaultProfile(CmsSignature::Lab).c_str()));
    double lab[3];
    ASSERT_TRUE(read.GetColorantLab(4, lab));
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(lab[k], orange[k], 0.01);
}

TEST(BuildDefProfileDialog, AReadOnlyProfileIsReportedAndKept)
{
    shelltest::ShellEnv env("printer-defbuild-ro");
    env.SeedPreferenceFolder();
    CProgramUnderTest program;
    // The splash screen goes at the first input: it must not take a click
    // (the start waits until it has gone).
    ASSERT_TRUE(program.Start());
    CProofPrintDoc* doc = program.Shell().GetPrintDoc();
    doc->m_nProfileAction = 1;
    doc->m_nPrinterType = 105;
    const std::string file = doc->GetGenericProfilePath(105);
    const std::string before = ReadWholeFile(file);
    // Replaces the whole permission set, leaving nobody write access, so the build has to fail
    // when it comes to the file.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(doc->SetColorantInfo(105, 6, "Rot"));
    EXPECT_TRUE(doc->UpdateDefaultProfile(105).IsFailed());
    EXPECT_EQ(ReadWholeFile(file), before);
    EXPECT_EQ(FindTopLevel<CBuildDefProfileDlg>(), nullptr);
    // No file whose name starts with a dot may remain beside the profile after the failed attempt.
    for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    // Writable again: the next attempt builds.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // The colorant is not set again: the change must have survived the failure for this call to
    // have something to build.
    EXPECT_TRUE(doc->UpdateDefaultProfile(105).IsDone());
    EXPECT_NE(ReadWholeFile(file), before);
}

// ---- Default Profile Preferences ----------------------------------------------

TEST(DefaultProfilePreferences, ListsStoresAndCancels)
{
    shelltest::ShellEnv env("printer-defprefs");
    env.SeedPreferenceFolder();
    CProgramUnderTest program;
    // The splash screen goes at the first input: it must not take a click
    // (the start waits until it has gone).
    ASSERT_TRUE(program.Start());
    wxFrame* frame = program.MainFrame();
    // A current default outside every profile folder.
    const fs::path own = env.root / "own" / "Adobe-like.icc";
    // The copy lies outside the profile folders, so the dialog can show it as selected only by
    // taking the stored default into its list.
    fs::create_directories(own.parent_path());
    fs::copy_file(IccProfilesFreeDir() / "compatibleWithAdobeRGB1998.icc", own);
    program.Shell().SetDefRGBProfile(wxString::FromUTF8(own.string()));
    const wxString cmykBefore = program.Shell().GetDefCMYKProfile();

    wxString chosenCmyk;
    CWhenShown soon([&] {
        CProfilePrefs* dlg = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (dlg = FindTopLevel<CProfilePrefs>()) && dlg->IsShownOnScreen(); }));
        PumpEvents(std::chrono::milliseconds(300));
        if (!dlg)
            return;
        EXPECT_EQ(dlg->GetTitle(), "Default Profile Preferences");
        bool srgb = false;
        for (unsigned i = 0; i < dlg->m_rgbCombo->GetCount(); ++i)
            srgb = srgb || dlg->m_rgbCombo->GetItemTag(int(i)).EndsWith("/sRGB.icc");
        EXPECT_TRUE(srgb);
        EXPECT_GE(dlg->m_rgbCombo->FindTag(program.GetGenericRGBProfile().utf8_str(), false), -1);
        EXPECT_EQ(dlg->m_rgbCombo->GetSelectedTag(), wxString::FromUTF8(own.string()));
        EXPECT_GE(dlg->m_cmykCombo->GetCount(), 1u);
        EXPECT_GE(dlg->m_labCombo->GetCount(), 1u);
        EXPECT_FALSE(SaveWindowPng(dlg, "printer_default_profile_preferences").empty());
        // The last CMYK entry, and an empty Lab list.
        dlg->m_cmykCombo->SetSelection(int(dlg->m_cmykCombo->GetCount()) - 1);
        // Kept outside the lambda, since the combo box can no longer be asked once Run has
        // returned.
        chosenCmyk = dlg->m_cmykCombo->GetSelectedTag();
        dlg->m_labCombo->Clear();
        PumpEvents(std::chrono::milliseconds(100));
        EXPECT_TRUE(PointerClick(dlg->FindWindow(wxID_OK)));
        // Ends a dialog that is still modal so that Run returns and the test cannot hang. The
        // result code is the opposite of the button's, so the check on Run fails as well.
        if (dlg->IsModal()) {
            ADD_FAILURE() << "OK did not close the dialog";
            dlg->EndModal(wxID_CANCEL);
        }
    });
    EXPECT_TRUE(CProfilePrefs::Run(frame));
    EXPECT_EQ(program.Shell().GetDefRGBProfile(), wxString::FromUTF8(own.string()));
    EXPECT_EQ(program.Shell().GetDefCMYKProfile(), chosenCmyk);
    EXPECT_TRUE(program.Shell().GetDefLABProfile().empty());

    // Cancel changes nothing.
    program.Shell().SetDefLABProfile(wxString::FromUTF8(cms::EngineDataFolder().string()));
    const wxString lab = program.Shell().GetDefLABProfile(), rgb = program.Shell().GetDefRGBProfile(), cmyk = program.Shell().GetDefCMYKProfile();
    CWhenShown again([&] {
        CProfilePrefs* dlg = nullptr;
        EXPECT_TRUE(WaitFor([&] { return (dlg = FindTopLevel<CProfilePrefs>()) && dlg->IsShownOnScreen(); }));
        if (!dlg)
            return;
        PumpEvents(std::chrono::milliseconds(300));
        // Changes the selections first, so that Cancel has something to discard.
        dlg->m_rgbCombo->SetSelection(0);
        dlg->m_cmykCombo->SetSelection(0);
        EXPECT_TRUE(PointerClick(dlg->FindWindow(wxID_CANCEL)));
        if (dlg->IsModal()) {
            ADD_FAILURE() << "Cancel did not close the dialog";
            dlg->EndModal(wxID_OK);
        }
    });
    EXPECT_FALSE(CProfilePrefs::Run(frame));
    EXPECT_EQ(program.Shell().GetDefRGBProfile(), rgb);
    EXPECT_EQ(program.Shell().GetDefCMYKProfile(), cmyk);
    EXPECT_EQ(program.Shell().GetDefLABProfile(), lab);
    (void)cmykBefore;
}

// ---- the perceptual-options pane ------------------------------------------------

namespace {

// A bare page with no template or title of its own, there only to be the parent of the pane under
// test.
class CDialogHostPage : public CPageDialog
{
public:
    int GetTemplateId() override { return 0; }
    int GetTitleStringId() override { return 0; }
};

// Starts the program, puts an empty host page in place of a wizard page and creates the pane on
// it. The changes counter records each call of the pane's change callback.
class PerceptualPane : public ::testing::Test
{
protected:
    shelltest::ShellEnv env;
    quarel::test::CProgramUnderTest program{quarel::test::CProgramUnderTest::Kind::Window};
    PerceptualPane() : env("printer-perceptual") {}
    void SetUp() override
    {
        ASSERT_TRUE(program.Start());
        auto& pages = program.WizardPages(1);
        // The old page is deleted before its slot is reused. The host then stays in the page list,
        // and TearDown deletes only the pane.
        delete pages[11];
        host = new CDialogHostPage;
        pages[11] = host;
        // Comes after the swap, so that the page shown is the host and the pane created on it is
        // visible and can be clicked.
        program.Shell().GoToPage(1, 11);
        PumpEvents();
        print = program.Shell().GetPrintDoc();
        pane = new CAdvancedOptSubDlg(host);
        ASSERT_TRUE(pane->CreateSubPage(host));
        pane->GetSafeWindow()->Show();
        pane->m_onChange = [this] { ++changes; };
    }
    void TearDown() override
    {
        // The pane goes before the program finishes, because its parent is a page of that program.
        // If SetUp stopped early the pointer is still null and the delete does nothing.
        delete pane;
        program.Finish();
    }
    CDialogHostPage* host = nullptr;
    CProofPrintDoc* print = nullptr;
    CAdvancedOptSubDlg* pane = nullptr;
    int changes = 0;
};

} // namespace

TEST_F(PerceptualPane, SlidersShowAndStoreTheDocumentsValues)
{
    // The document counts contrast and saturation from 0 to 100 with 50 as neutral, while the
    // sliders run from -50 to 50, so 50 here shows as 0. The gray axis value is passed through
    // unchanged.
    print->m_nContrastBoost = 50;
    print->m_nSaturationBoost = 50;
    print->m_nColorBalanceBlend = 40;
    pane->ExchangeDocData(true);
    PumpEvents();
    EXPECT_EQ(pane->m_contrastSlider->GetValue(), 0);
    EXPECT_EQ(pane->m_contrastEdit->GetValue(), "0");
    EXPECT_EQ(pane->m_grayAxisSlider->GetValue(), 40);
    EXPECT_EQ(pane->m_contrastSlider->GetMin(), -50);
    EXPECT_EQ(pane->m_grayAxisSlider->GetMax(), 100);
    EXPECT_EQ(changes, 0); // loading announces nothing

    // The contrast slider moved 20 steps left with the keyboard.
    ASSERT_TRUE(PointerClick(pane->m_contrastSlider, wxPoint(pane->m_contrastSlider->GetSize().x / 2, 4)));
    PumpEvents();
    const int clicked = pane->m_contrastSlider->GetValue();
    for (int i = 0; i < 20 + clicked; ++i)
        Key(WXK_LEFT);
    EXPECT_TRUE(WaitFor([&] { return pane->m_contrastSlider->GetValue() == -20; }));
    EXPECT_EQ(pane->m_contrastEdit->GetValue(), "-20");
    // Only more than zero is asked for, as the number of changes depends on where the click
    // landed.
    EXPECT_GT(changes, 0);

    // Typing 70 into the saturation read-out: the read-out holds at 50.
    ASSERT_TRUE(PointerClick(pane->m_saturationEdit));
    // Selects the old text so that the typed digits replace it instead of joining it.
    pane->m_saturationEdit->SelectAll();
    wxUIActionSimulator sim;
    sim.Text("70");
    PumpEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(pane->m_saturationSlider->GetValue(), 50);
    // Waits, because the read-out may be corrected a little after the slider has stopped at its
    // limit.
    EXPECT_TRUE(WaitFor([&] { return pane->m_saturationEdit->GetValue() == "50"; }));
    SaveWindowPng(pane->GetSafeWindow(), "printer_perceptual_options");

    // False stores the controls in the document, adding the 50 back: contrast -20 becomes 30 and
    // saturation 50 becomes 100, while the gray axis stays 40.
    pane->ExchangeDocData(false);
    EXPECT_EQ(print->m_nContrastBoost, 30);
    EXPECT_EQ(print->m_nSaturationBoost, 100);
    EXPECT_EQ(print->m_nColorBalanceBlend, 40);

    // The refresh hook reloads the controls from what the pane keeps.
    pane->m_nGrayAxisPos = 70;
    EXPECT_TRUE(pane->RefreshSubPage(true));
    EXPECT_EQ(pane->m_grayAxisSlider->GetValue(), 70);
    EXPECT_EQ(pane->m_grayAxisEdit->GetValue(), "70");
}
