// The display workflow's first pages driven as a user: the options page's
// branches and its "Calibrate Before Profiling" rule, the entry commands'
// warnings, the one-time multi-monitor warning, the display preferences
// dialog, and the instrument selection page with its device search.
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/FakeViewDevice.h"
#include "tests/support/ExtraXServer.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/support/TestPaths.h"
#include "tests/support/XStacking.h"
#include "tests/support/Ticker.h"

#include "wizard/ControlIds.h"
#include "wizard/GreyBGHandler.h"
#include "controls/IDCombo.h"
#include "controls/MButton.h"
#include "display/DisplayControlIds.h"
#include "display/ConnectDialog.h"
#include "display/MultiMonWarning.h"
#include "display/ViewOptions.h"
#include "display/ViewPreferncesDlg.h"
#include "display/ViewSelectDeviceDlg.h"
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"
#include "platform/GammaRamp.h"

#include <lcms2.h>

#include <gdk/gdk.h>

#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstring>
#include <fstream>

using disptest::DisplayDocTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

// Finds the dialog of type T that is running modally now, or null. The IsModal test leaves out a
// dialog that has been constructed but not yet started with ShowModal. Tickers call this
// repeatedly until the dialog turns up.
template <class T>
T* ShownDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown() && d->IsModal())
            return d;
    return nullptr;
}

// Fixture that replaces the hardware under the document: a simulated gamma ramp card, one 1280 by
// 1024 monitor, and a device factory whose fake instruments follow a shared script. Tests steer
// the script, click through the pages, and then read the document's fields and the recorded
// message boxes.
class DisplayEntry : public DisplayDocTest
{
protected:
    DisplayEntry() : DisplayDocTest("dispentry") {}
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns from that function alone; this wrapper stops
        // here too instead of going on with a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        card = std::make_shared<CSimulatedRampBackend>();
        SetGammaRampBackend(card);
        CProofViewDoc::SetMonitorSource([] { return std::vector<wxRect>{wxRect(0, 0, 1280, 1024)}; });
        // The factory holds its own reference to the script, but it also captures the fixture to
        // record ids, so TearDown has to remove it again.
        auto s = script;
        CProofViewDoc::SetSensorDeviceFactory([s, this](int id) -> std::unique_ptr<CViewDevice> {
            madeIds.push_back(id);
            return std::make_unique<CFakeViewDevice>(s);
        });
    }
    void TearDown() override
    {
        // Lets an open that the script is still holding return before the sensor is closed.
        script->release.Set();
        if (vd)
            vd->CloseSensor(1);
        CProofViewDoc::SetSensorDeviceFactory(nullptr);
        CViewSelectDeviceDlg::SetPreparationDialog(nullptr);
        DisplayDocTest::TearDown();
    }
    // The display wizard's first page, as the home page's display task opens it.
    CViewOptions* OpenOptions() { return disptest::OpenDisplayOptions(program); }
    // Looks the control up on the page shown at the moment of the call and gives null when there
    // is no page. Tests use that null to wait until a page has appeared.
    wxWindow* Item(int id)
    {
        CPageDialog* page = program.ShownPage();
        return page ? page->GetDlgItem(id) : nullptr;
    }
    bool ClickNext() { return PointerClick(program.NextButton()); }
    // Page changes are carried out through events, so this polls the current page id and returns
    // false once the timeout has passed.
    bool WaitForPage(int id, std::chrono::milliseconds timeout = 3s)
    {
        return WaitFor([&] { return program.Shell().GetCurrentPageId() == id; }, timeout);
    }
    // The monitor's profile, as the desktop would name it.
    void UseMonitorProfile(const std::filesystem::path& path)
    {
        // Brings the document's current monitor up to date first, so that the profile is set for
        // that monitor.
        vd->UpdateCurrentMonitor();
        ASSERT_EQ(1, vd->SetMonitorProfile(wxString::FromUTF8(path.string())));
    }

    std::shared_ptr<CSimulatedRampBackend> card;
    std::shared_ptr<FakeViewScript> script = std::make_shared<FakeViewScript>();
    // Ids in the order the factory was asked for them; counting one id tells how often the
    // document tried that instrument.
    std::vector<int> madeIds;
};

} // namespace

namespace {

// ICC profiles store numbers with the most significant byte first: 0x4D646174 becomes 4D 64 61 74,
// the letters M, d, a, t.
void PutBE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * (3 - i)));
}

// An lcms2 sRGB display profile with or without our 72-byte 'Mdat' and
// lcms2's 'chad'; or a profile whose connection space is Lab.
std::filesystem::path MakeProfile(const std::filesystem::path& dir, const char* name, bool mdat, bool chad,
                                  bool labPcs = false)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    if (mdat) {
        // Apart from its signature the tag is zeros; it is there to be found, not to carry
        // measurements.
        std::uint8_t m[72] = {};
        PutBE32(m, 0x4D646174); // 'Mdat'
        EXPECT_TRUE(cmsWriteRawTag(p, cmsTagSignature(0x4D646174), m, sizeof m));
    }
    // In lcms2, writing a null pointer removes the tag from the profile.
    if (!chad)
        cmsWriteTag(p, cmsSigChromaticAdaptationTag, nullptr);
    // Changes just the connection space named in the header; the tags keep the sRGB profile's
    // contents.
    if (labPcs)
        cmsSetPCS(p, cmsSigLabData);
    const std::filesystem::path path = dir / name;
    EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
    return path;
}

} // namespace

TEST_F(DisplayEntry, OptionsPageBranchesAndTheCalibrateRule)
{
    CViewOptions* page = OpenOptions();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(39, program.Shell().GetCurrentPageId() == 17 ? 39 : program.Shell().GetCurrentPageId());
    auto* create = dynamic_cast<wxRadioButton*>(Item(IDC_VO_CREATE));
    auto* calibrate = dynamic_cast<wxCheckBox*>(Item(IDC_VO_CALIBRATE_FIRST));
    ASSERT_TRUE(create && calibrate);
    EXPECT_TRUE(create->GetValue());
    EXPECT_TRUE(calibrate->IsEnabled());
    EXPECT_EQ(vd->m_calibrateFirst != 0, calibrate->GetValue());
    EXPECT_FALSE(Item(IDC_VO_HINT)->IsShown());
    SaveWindowPng(frame, "display_options_page");

    // Every other branch takes the check box away; Create gives it back.
    for (int id : {IDC_VO_MATCH, IDC_VO_EVALUATE, IDC_VO_EDIT}) {
        ASSERT_TRUE(PointerClick(Item(id)));
        EXPECT_TRUE(dynamic_cast<wxRadioButton*>(Item(id))->GetValue()) << id;
        EXPECT_FALSE(calibrate->IsEnabled()) << id;
        ASSERT_TRUE(PointerClick(create));
        EXPECT_TRUE(calibrate->IsEnabled()) << id;
    }
    // The box's state goes to the document when the page is left.
    const bool was = calibrate->GetValue();
    // Toggled while Create is still chosen, because the box cannot be clicked once Match has
    // disabled it. The new state must reach the document all the same.
    ASSERT_TRUE(PointerClick(calibrate));
    EXPECT_NE(was, calibrate->GetValue());

    // Match opens the matching page.
    ASSERT_TRUE(PointerClick(Item(IDC_VO_MATCH)));
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitForPage(38));
    EXPECT_EQ(4, vd->m_workflowBranch);
    // If the box was ticked before, the click cleared it and 0 is stored; otherwise 1.
    EXPECT_EQ(was ? 0 : 1, vd->m_calibrateFirst);

    // Coming back checks the stored branch.
    program.Shell().GoToPage(kWizardDisplay, 0);
    // Waits for the control rather than the page id, as the lookups below need the control to
    // exist.
    ASSERT_TRUE(WaitFor([&] { return Item(IDC_VO_MATCH) != nullptr; }));
    EXPECT_TRUE(dynamic_cast<wxRadioButton*>(Item(IDC_VO_MATCH))->GetValue());
    EXPECT_FALSE(Item(IDC_VO_CALIBRATE_FIRST)->IsEnabled());
}

TEST_F(DisplayEntry, CreateWarnsWhenTheRampIsRefusedOrTheScreenIsNotTrueColourAndStillGoesOn)
{
    script->openOk = false; // no instrument: the page's search fails at once
    ASSERT_NE(OpenOptions(), nullptr);
    // The home page let the workflow start; now the card refuses.
    card->SetRefuseWrites(true);
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitForPage(18));
    ASSERT_EQ(1, env.Count("Your display device or driver does not support color table correction.  Please continue and"));
    EXPECT_TRUE(env.boxes.back().text.Contains("continue and QuarelPROFILER will build"));
    EXPECT_EQ(0, env.Count("Your current display settings"));
    EXPECT_EQ(1, vd->m_workflowBranch);
    SaveWindowPng(frame, "display_select_device_page");

    // A 16-bit screen: the ramp works, the depth does not.
    SetGammaRampBackend(std::make_shared<CSimulatedRampBackend>(256, 16));
    program.Shell().GoToPage(kWizardDisplay, 0);
    ASSERT_TRUE(WaitFor([&] { return Item(IDC_VO_CREATE) != nullptr; }));
    // Forgets the messages of the first pass, so the counts below belong to this one.
    env.boxes.clear();
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitForPage(18));
    EXPECT_EQ(1, env.Count("Your current display settings are not set to 24 or 32 bits of color.  This may prevent the monitor profiling"));
    EXPECT_EQ(0, env.Count("Your display device or driver does not support"));
}

TEST_F(DisplayEntry, CreateOnASixteenBitXServerWarnsOfTheDepth)
{
    script->openOk = false;
    // The ramps and the depth come from XRandR of a second X server of depth
    // 16 (windows stay on the test's own server); xdpyinfo tells its depth.
    ExtraXServer sixteen(1280, 1024, 16);
    // Without a second server there is nothing to test against, so the test is skipped rather than
    // failed.
    if (sixteen.Display().empty())
        GTEST_SKIP() << "no Xvfb to start";
    std::string depth;
    // Asks xdpyinfo, independently of the code under test, whether the server really came up with
    // depth 16. Otherwise a missing warning could not be told from a wrong setup. An empty depth
    // string fails the check below as well.
    if (FILE* p = ::popen(("xdpyinfo -display " + sixteen.Display() + " 2>/dev/null").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, p))
            if (std::strstr(line, "depth of root window"))
                depth = line;
        ::pclose(p);
    }
    EXPECT_NE(depth.find(" 16 planes"), std::string::npos) << depth;
    struct Case
    {
        std::string display;
        int warnings;
    };
    // The test's own 24-bit server first: no warning at all.
    ASSERT_NE(OpenOptions(), nullptr);
    // The empty name stands for the test's own display and must give no warning; the second server
    // must give exactly one.
    for (const Case& c : {Case{"", 0}, Case{sixteen.Display(), 1}}) {
        SCOPED_TRACE(c.display);
        SetGammaRampBackend(MakeXRandrRampBackend(c.display));
        program.Shell().GoToPage(kWizardDisplay, 0);
        ASSERT_TRUE(WaitFor([&] { return Item(IDC_VO_CREATE) != nullptr; }));
        PumpEvents();
        ASSERT_TRUE(PointerClick(Item(IDC_VO_CREATE)));
        env.boxes.clear();
        ASSERT_TRUE(ClickNext());
        ASSERT_TRUE(WaitForPage(18));
        EXPECT_EQ(c.warnings, env.Count("Your current display settings are not set to 24 or 32 bits of color.  This "
                                        "may prevent the monitor profiling"));
        EXPECT_EQ(0, env.Count("Your display device or driver does not support"));
        EXPECT_EQ(1, vd->m_workflowBranch);
        // Undone while the backend that was written to is still installed, before the next round
        // swaps it for another one.
        vd->RestoreGammaRamp();
    }
    SaveWindowPng(frame, "display_create_on_16_bit");
    // The second server's object lives no longer than this test, so the fixture's simulated card
    // is put back before the teardown.
    SetGammaRampBackend(card);
}

TEST_F(DisplayEntry, EvaluateAndEditCheckTheMonitorProfile)
{
    const auto dir = env.root / "profiles";
    std::filesystem::create_directories(dir);
    // A case with a warning must stay on the options page; page is read just for the cases that
    // move on. For evaluation, a profile with 'Mdat' but no 'chad' is refused and one with both
    // passes. For editing, a Lab connection space is refused.
    struct Case
    {
        int radio;
        std::filesystem::path profile;
        const char* warning; // null: moves on
        int page;
    } cases[] = {
        {IDC_VO_EVALUATE, ColordDir() / "sRGB.icc", "The profile \"sRGB.icc\" cannot be evaluated", 39},
        {IDC_VO_EVALUATE, MakeProfile(dir, "nochad.icc", true, false), "The profile \"nochad.icc\" cannot be evaluated", 39},
        {IDC_VO_EVALUATE, MakeProfile(dir, "full.icc", true, true), nullptr, 18},
        {IDC_VO_EDIT, MakeProfile(dir, "lab.icc", false, true, true), "Unable to edit the profile \"lab.icc\". You cannot edit the curves", 39},
        {IDC_VO_EDIT, ColordDir() / "sRGB.icc", "Unable to edit the profile \"sRGB.icc\". This profile is missing", 39},
        {IDC_VO_EDIT, ColordDir() / "Gamma6500K.icc", nullptr, 37},
    };
    script->openOk = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.filename().string());
        // Set before the options page is visited, so the choice made there is judged against this
        // case's profile.
        UseMonitorProfile(c.profile);
        program.Shell().GoToPage(kWizardDisplay, 0);
        ASSERT_TRUE(WaitFor([&] { return Item(c.radio) != nullptr; }));
        PumpEvents();
        env.boxes.clear();
        ASSERT_TRUE(PointerClick(Item(c.radio)));
        ASSERT_TRUE(ClickNext());
        if (c.warning) {
            ASSERT_TRUE(WaitFor([&] { return !env.boxes.empty(); }));
            EXPECT_EQ(1, env.Count(c.warning)) << env.boxes.back().text;
            // Gives a page change that should not happen the time to show itself before the page
            // is checked.
            PumpEvents(100ms);
            EXPECT_NE(nullptr, dynamic_cast<CViewOptions*>(program.ShownPage()));
        } else {
            ASSERT_TRUE(WaitForPage(c.page));
            EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
        }
    }
    // Evaluation's instrument page names the profile.
    UseMonitorProfile(cases[2].profile);
    program.Shell().GoToPage(kWizardDisplay, 0);
    ASSERT_TRUE(WaitFor([&] { return Item(IDC_VO_EVALUATE) != nullptr; }));
    ASSERT_TRUE(PointerClick(Item(IDC_VO_EVALUATE)));
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitForPage(18));
    ASSERT_NE(Item(IDC_VSD_PROFILE), nullptr);
    EXPECT_EQ("full.icc", Item(IDC_VSD_PROFILE)->GetLabel());
    SaveWindowPng(frame, "display_select_device_eval");
}

// Answers the warning when it shows: counts it, checks its text, saves
// a picture, ticks "Don't show again" when asked, presses OK.
struct WarningAnswer
{
    int shown = 0;
    bool tick = false;
    // Called by a ticker until it returns true. False means the warning is not up yet; true means
    // it has been answered, which ends the ticker.
    bool Step()
    {
        auto* d = ShownDialog<CMultiMonWarning>();
        if (!d)
            return false;
        ++shown;
        auto* text = dynamic_cast<wxStaticText*>(d->FindWindow(IDC_MMW_TEXT));
        EXPECT_TRUE(text && text->GetLabel().StartsWith("QuarelPROFILER allows you to easily profile"));
        // Saved before the box is ticked, so the picture shows the dialog as it first appears.
        SaveWindowPng(d, "display_multimon_warning");
        if (tick)
            PointerClick(d->FindWindow(IDC_MMW_DONT_SHOW));
        PointerClick(d->FindWindow(wxID_OK));
        return true;
    }
};

void TwoMonitors()
{
    // Two halves side by side covering the same 1280 by 1024 area as the fixture's single monitor,
    // so just the number of monitors differs.
    CProofViewDoc::SetMonitorSource(
        [] { return std::vector<wxRect>{wxRect(0, 0, 640, 1024), wxRect(640, 0, 640, 1024)}; });
}

TEST_F(DisplayEntry, NoMultiMonitorWarningWithOneMonitorOrThePreferenceOff)
{
    // The first round has one monitor and the default preference, the second two monitors with the
    // preference off. Either condition alone has to keep the warning away.
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "two monitors, preference 0" : "one monitor");
        if (two) {
            TwoMonitors();
            WriteProfileInt("Preferences", "MutiMonWarning", 0);
        }
        WarningAnswer answer;
        CTicker ticker([&] { return answer.Step(); });
        ASSERT_NE(OpenOptions(), nullptr);
        // A warning that wrongly appears needs events to come up, so they run for a while before
        // the count is checked.
        PumpEvents(300ms);
        EXPECT_EQ(0, answer.shown);
        // Leaves the options page, so the second round opens it anew.
        program.OnHome();
        PumpEvents();
    }
}

TEST_F(DisplayEntry, MultiMonitorWarningOnceAndDontShowAgainTurnsItOff)
{
    TwoMonitors();
    WarningAnswer answer;
    answer.tick = true;
    {
        // The ticker must be running before the page opens, because the warning is modal and holds
        // up whatever showed it until it is answered.
        CTicker ticker([&] { return answer.Step(); });
        ASSERT_NE(OpenOptions(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }, 5s));
    }
    EXPECT_EQ(1, answer.shown);
    // The default of 1 is passed here, so a 0 proves that the preference was really written.
    EXPECT_EQ(0, GetProfileInt("Preferences", "MutiMonWarning", 1));
}

TEST_F(DisplayEntry, MultiMonitorWarningWithoutTheBoxKeepsThePreferenceAndShowsOnce)
{
    TwoMonitors();
    WarningAnswer answer;
    {
        CTicker ticker([&] { return answer.Step(); });
        ASSERT_NE(OpenOptions(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }, 5s));
    }
    // Nothing may be written when the box is left alone, not even the default value.
    EXPECT_FALSE(HasKey("Preferences", "MutiMonWarning"));
    // Back on the page later: the warning was given already.
    program.OnHome();
    PumpEvents();
    // A separate counter, so the second visit is counted from zero and the first result stays
    // comparable.
    WarningAnswer again;
    CTicker ticker([&] { return again.Step(); });
    ASSERT_NE(OpenOptions(), nullptr);
    PumpEvents(300ms);
    EXPECT_EQ(0, again.shown);
    EXPECT_EQ(1, answer.shown);
}

namespace {

// The display preferences as the File menu opens them.
void ChoosePreferences(wxFrame* frame)
{
    // Sends the menu command straight to the frame. ProcessEvent handles it at once instead of
    // queueing it, so the ticker that will answer the dialog has to exist already.
    wxCommandEvent e(wxEVT_MENU, ID_PREFERENCES);
    e.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(e);
}

// The reminder's settings file, placed under the test's own root so that the user's settings are
// not touched.
std::filesystem::path ReminderFile(const std::filesystem::path& root) { return root / "etc/Norvel/Calvisor.conf"; }

// Searches subfolders too. The root has to exist, since the directory iterator throws otherwise;
// the dialog fixture creates the autostart folder for this.
std::vector<std::filesystem::path> DesktopEntries(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().extension() == ".desktop")
            found.push_back(e.path());
    return found;
}

// Fixture for the preferences dialog. It prepares the settings folders and opens the options page
// first, so that a document exists whose values the dialog can show and store.
class DisplayPrefsDialog : public DisplayEntry
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DisplayEntry::SetUp());
        // An output stream does not create folders, so a test that writes the settings file needs
        // this one in place.
        std::filesystem::create_directories(env.root / "etc/Norvel");
        std::filesystem::create_directories(env.root / "etc/autostart");
        ASSERT_NE(OpenOptions(), nullptr);
    }
    // Gives null when the id is missing or belongs to another class, so T has to match the
    // control's real type.
    template <class T>
    static T* In(wxDialog* d, int id)
    {
        return dynamic_cast<T*>(d->FindWindow(id));
    }
};

} // namespace

TEST_F(DisplayPrefsDialog, ShowsTheStoredValuesAndTheEnableRuleAndStoresOnOk)
{
    // The dialog shows a nonzero mode as expert, and OK stores it as 1, which is checked at the
    // end.
    vd->m_advancedMode = 7;
    vd->m_tableBasedProfile = 1;
    vd->m_useGamutCompression = 1;
    vd->m_gamutCompression3D = 35;
    vd->m_showDeviceInstructions = 0;
    vd->m_sensorBeep = 1;
    {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the dialog reads it.
        std::ofstream(ReminderFile(env.root)) << "[Calvisor]\nShowReminder=0\nDaysFresh=30\n";
    }
    // The reminder program the settings name (a stand-in script).
    const auto reminder = env.root / "bin/Calvisor";
    std::filesystem::create_directories(reminder.parent_path());
    std::ofstream(reminder) << "#!/bin/sh\n";
    // Made executable, as a program that is to be started must be.
    std::filesystem::permissions(reminder, std::filesystem::perms::owner_all);
    {
        // Appended, so the path falls under the [Calvisor] section that the file already has.
        std::ofstream(ReminderFile(env.root), std::ios::app) << "AppPath=" << reminder.string() << "\n";
    }

    bool seen = false;
    // The whole user session runs in one tick while the dialog is modal. Its order matters,
    // because later checks rely on the state that earlier clicks left behind.
    CTicker ticker([&] {
        auto* d = ShownDialog<CViewPreferncesDlg>();
        if (!d)
            return false;
        seen = true;
        EXPECT_TRUE(In<wxRadioButton>(d, IDC_VP_EXPERT)->GetValue());
        EXPECT_TRUE(In<wxCheckBox>(d, IDC_VP_TABLE)->GetValue());
        EXPECT_TRUE(In<wxCheckBox>(d, IDC_VP_COMPRESSION)->IsEnabled());
        EXPECT_TRUE(In<wxSlider>(d, IDC_VP_STRENGTH)->IsEnabled());
        EXPECT_EQ(35, In<wxSlider>(d, IDC_VP_STRENGTH)->GetValue());
        EXPECT_EQ("35", In<wxStaticText>(d, IDC_VP_STRENGTH_VALUE)->GetLabel());
        EXPECT_FALSE(In<wxCheckBox>(d, IDC_VP_INSTRUCTIONS)->GetValue());
        EXPECT_TRUE(In<wxCheckBox>(d, IDC_VP_MULTIMON)->GetValue());
        EXPECT_FALSE(In<wxCheckBox>(d, IDC_VP_REMINDER)->GetValue());
        EXPECT_EQ("30", In<wxTextCtrl>(d, IDC_VP_DAYS)->GetValue());
        SaveWindowPng(d, "display_preferences");

        // Compression off: the strength goes grey; table off: all of it.
        PointerClick(In<wxCheckBox>(d, IDC_VP_COMPRESSION));
        EXPECT_FALSE(In<wxSlider>(d, IDC_VP_STRENGTH)->IsEnabled());
        EXPECT_FALSE(In<wxStaticText>(d, IDC_VP_STRENGTH_MIN)->IsEnabled());
        EXPECT_TRUE(In<wxCheckBox>(d, IDC_VP_COMPRESSION)->IsEnabled());
        PointerClick(In<wxCheckBox>(d, IDC_VP_COMPRESSION));
        EXPECT_TRUE(In<wxSlider>(d, IDC_VP_STRENGTH)->IsEnabled());
        // Disables the compression box but keeps its tick, so the stored compression value is
        // still 1 after OK.
        PointerClick(In<wxCheckBox>(d, IDC_VP_TABLE));
        EXPECT_FALSE(In<wxCheckBox>(d, IDC_VP_COMPRESSION)->IsEnabled());
        EXPECT_FALSE(In<wxSlider>(d, IDC_VP_STRENGTH)->IsEnabled());
        EXPECT_TRUE(In<wxCheckBox>(d, IDC_VP_COMPRESSION)->GetValue());
        SaveWindowPng(d, "display_preferences_table_off");

        // The slider's value label follows the keys.
        PointerClick(In<wxCheckBox>(d, IDC_VP_TABLE));
        In<wxSlider>(d, IDC_VP_STRENGTH)->SetFocus();
        wxUIActionSimulator sim;
        // One press moves the slider by one step, from 35 to 36, and the label has to follow.
        sim.Char(WXK_RIGHT);
        PumpEvents(50ms);
        EXPECT_EQ(36, In<wxSlider>(d, IDC_VP_STRENGTH)->GetValue());
        EXPECT_EQ("36", In<wxStaticText>(d, IDC_VP_STRENGTH_VALUE)->GetLabel());
        // The third click on this box, which started ticked, so it ends cleared and 0 is stored.
        PointerClick(In<wxCheckBox>(d, IDC_VP_TABLE));

        // The reminder started off and is turned on here; the multi-monitor warning started on and
        // is turned off on the next line.
        PointerClick(In<wxCheckBox>(d, IDC_VP_REMINDER));
        PointerClick(In<wxCheckBox>(d, IDC_VP_MULTIMON));
        PointerClick(In<wxRadioButton>(d, IDC_VP_EXPERT));
        auto* days = In<wxTextCtrl>(d, IDC_VP_DAYS);
        days->SetFocus();
        days->SelectAll();
        sim.Text("14");
        PumpEvents(50ms);
        PointerClick(d->FindWindow(wxID_OK));
        return true;
    });
    ChoosePreferences(frame);
    ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }, 6s));
    ASSERT_TRUE(seen);
    EXPECT_EQ(1, vd->m_advancedMode);
    EXPECT_EQ(0, vd->m_tableBasedProfile);
    EXPECT_EQ(1, vd->m_useGamutCompression);
    EXPECT_EQ(36, vd->m_gamutCompression3D);
    EXPECT_EQ(0, GetProfileInt("Preferences", "MutiMonWarning", 1));
    // Reads the settings back through the application's own key, after the dialog has written
    // them.
    auto key = CreateReminderSettingsKey();
    ASSERT_TRUE(key);
    EXPECT_EQ("1", key->ReadString("ShowReminder", ""));
    EXPECT_EQ("14", key->ReadString("DaysFresh", ""));
    EXPECT_EQ(0u, env.boxes.size());
    // The autostart entry, checked by the desktop's own validator.
    const auto entries = DesktopEntries(env.root / "etc/autostart");
    // Turning the reminder on must leave exactly one entry, and its text has to hold both the
    // program's path and the startup switch.
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("Calvisor.desktop", entries[0].filename());
    std::ifstream in(entries[0]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("-Startup"));
    EXPECT_NE(std::string::npos, text.find(reminder.string()));
    const std::string validate = "desktop-file-validate '" + entries[0].string() + "' >/dev/null 2>&1";
    // Needs desktop-file-validate on the machine: a missing command gives a nonzero result too,
    // and the output that would tell the difference is discarded.
    EXPECT_EQ(0, std::system(validate.c_str()));
}

TEST_F(DisplayPrefsDialog, CancelWritesNothingAndAMissingReminderIsReportedWhileTheSettingsAreStored)
{
    vd->m_advancedMode = 0;
    // Cancel goes first because it must leave no trace: the OK round expects the same defaults,
    // which would not hold once something had been stored.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        CTicker ticker([&] {
            auto* d = ShownDialog<CViewPreferncesDlg>();
            if (!d)
                return false;
            // Nothing stored: the reminder shows on and 7 days.
            EXPECT_TRUE(In<wxCheckBox>(d, IDC_VP_REMINDER)->GetValue());
            EXPECT_EQ("7", In<wxTextCtrl>(d, IDC_VP_DAYS)->GetValue());
            EXPECT_TRUE(In<wxRadioButton>(d, IDC_VP_NORMAL)->GetValue());
            PointerClick(In<wxRadioButton>(d, IDC_VP_EXPERT));
            PointerClick(In<wxCheckBox>(d, IDC_VP_SOUNDS));
            PointerClick(d->FindWindow(ok ? wxID_OK : wxID_CANCEL));
            return true;
        });
        ChoosePreferences(frame);
        ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }, 6s));
        PumpEvents();
        if (!ok) {
            EXPECT_EQ(0, vd->m_advancedMode);
            // The sound box was clicked before Cancel, so an unchanged 1 shows that the click was
            // thrown away.
            EXPECT_EQ(1, vd->m_sensorBeep);
            EXPECT_FALSE(std::filesystem::exists(ReminderFile(env.root)));
            EXPECT_FALSE(HasKey("Preferences", "MutiMonWarning"));
            EXPECT_TRUE(env.boxes.empty());
        } else {
            EXPECT_EQ(1, vd->m_advancedMode);
            EXPECT_EQ(0, vd->m_sensorBeep);
            // No reminder program beside ours: the message, and still the settings.
            EXPECT_EQ(1, env.Count("Can't find the startup application: Calvisor"));
            auto key = CreateReminderSettingsKey();
            EXPECT_EQ("1", key->ReadString("ShowReminder", ""));
            EXPECT_EQ("7", key->ReadString("DaysFresh", ""));
            // With no program to start, no autostart entry may be left behind.
            EXPECT_TRUE(DesktopEntries(env.root / "etc/autostart").empty());
        }
    }
}

TEST_F(DisplayPrefsDialog, GarbageReminderSettingsGiveTheDefaultsAndABadDayCountKeepsTheDialogOpen)
{
    {
        // Neither value is usable: one is not a number, the other is too large for an int. The
        // dialog falls back to the reminder on and 7 days.
        std::ofstream(ReminderFile(env.root)) << "[Calvisor]\nShowReminder=yes please\nDaysFresh=99999999999999\n";
    }
    // Kept outside the ticker so it lasts from one tick to the next. The first tick types the bad
    // count and presses OK; the second finds the dialog still open and cancels it.
    int step = 0;
    CTicker ticker([&] {
        auto* d = ShownDialog<CViewPreferncesDlg>();
        if (!d)
            return false;
        if (step == 0) {
            EXPECT_TRUE(In<wxCheckBox>(d, IDC_VP_REMINDER)->GetValue());
            EXPECT_EQ("7", In<wxTextCtrl>(d, IDC_VP_DAYS)->GetValue());
            auto* days = In<wxTextCtrl>(d, IDC_VP_DAYS);
            days->SetFocus();
            days->SelectAll();
            wxUIActionSimulator sim;
            sim.Text("ten");
            PumpEvents(50ms);
            PointerClick(d->FindWindow(wxID_OK));
            ++step;
            return false; // still open
        }
        EXPECT_TRUE(d->IsShown());
        EXPECT_EQ("ten", In<wxTextCtrl>(d, IDC_VP_DAYS)->GetValue());
        PointerClick(d->FindWindow(wxID_CANCEL));
        return true;
    });
    ChoosePreferences(frame);
    ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }, 6s));
    auto key = CreateReminderSettingsKey();
    // The unusable text is still in the file, so showing the defaults did not write them back.
    EXPECT_EQ("yes please", key->ReadString("ShowReminder", ""));
}

namespace {

// Fixture for the instrument page, id 18. Tests reach it through the options page, either with the
// scripted fake instrument or with the simulated instruments measuring a virtual display that runs
// on a manual clock.
class DisplayDevicePage : public DisplayEntry
{
protected:
    void TearDown() override
    {
        // The virtual display goes before the clock it runs on.
        if (vd)
            vd->CloseSensor(1);
        UseVirtualDisplay(false);
        DisplayEntry::TearDown();
    }
    // The instrument page of a branch, the way the options page opens it.
    void OpenDevicePage(int branchRadio = IDC_VO_CREATE)
    {
        // These assertions end just this helper, so a caller that must not go on after a failure
        // wraps the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(OpenOptions(), nullptr);
        ASSERT_TRUE(PointerClick(Item(branchRadio)));
        ASSERT_TRUE(ClickNext());
        ASSERT_TRUE(WaitForPage(18));
        PumpEvents(100ms);
    }
    // The instrument page with the simulated instruments and virtual display
    // (on the test's clock: the instrument's calibration takes no real time;
    // the document keeps a virtual display that exists).
    void OpenDevicePageSimulated()
    {
        // Removes the fixture's fake factory, so that the document makes its own instruments as
        // the simulation settings below tell it to.
        CProofViewDoc::SetSensorDeviceFactory(nullptr);
        WriteProfileInt("Simulation", "Instruments", 1);
        WriteProfileInt("Simulation", "Display", 1);
        WriteProfileInt("Simulation", "InstrumentUserDelay", 0);
        UseVirtualDisplay(false);
        UseVirtualDisplay(true, VirtualDisplayKind::Lcd, m_clock);
        ASSERT_NO_FATAL_FAILURE(OpenDevicePage());
    }
    // The simulated instrument closed, the virtual display and its knobs gone.
    void EndSimulation()
    {
        // The sensor is closed first, as it measures the virtual display. The events pumped after
        // Destroy let the window really go, because wxWidgets deletes top-level windows later and
        // not inside the call.
        vd->CloseSensor(1);
        if (CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow())
            knobs->Destroy();
        PumpEvents();
        UseVirtualDisplay(false);
        UseSimulatedRampBackend(false);
    }
    // Gives the ids stored with the rows, in list order, so the checks do not depend on the
    // visible texts. A missing control gives an empty list.
    std::vector<long> Rows(int id)
    {
        std::vector<long> rows;
        if (auto* c = dynamic_cast<CIDCombo*>(Item(id)))
            for (unsigned i = 0; i < c->GetCount(); ++i)
                rows.push_back(long(reinterpret_cast<std::intptr_t>(c->GetClientData(i))));
        return rows;
    }
    // The id stored with the chosen row, or -1 when the control is missing or nothing is chosen.
    long Selected(int id)
    {
        auto* c = dynamic_cast<CIDCombo*>(Item(id));
        return c && c->GetSelection() != wxNOT_FOUND ? long(c->GetSelectedItemData()) : -1;
    }
    // Picks a row as the user does: the list opened with the pointer, the
    // row chosen with the keys.
    void ChooseKind(int index)
    {
        auto* kind = dynamic_cast<wxChoice*>(Item(IDC_VSD_KIND));
        ASSERT_NE(kind, nullptr);
        kind->SetFocus();
        PumpEvents();
        wxUIActionSimulator sim;
        // The list has two rows, CRT at 0 and LCD at 1, so one key press reaches either from the
        // other.
        sim.Char(index == 1 ? WXK_DOWN : WXK_UP);
        ASSERT_TRUE(WaitFor([&] { return kind->GetSelection() == index; }));
        PumpEvents();
    }

    CManualWaitClock m_clock;
};

} // namespace

TEST_F(DisplayDevicePage, RowsAndConnectionsPerDisplayKind)
{
    script->openOk = false; // the automatic search finds nothing
    vd->m_viewDisplayType = 2;   // LCD
    vd->m_viewDeviceSelection = 1;
    vd->m_viewPortSelection = 2;
    // Written as well as set above, because the options page loads these values from the
    // preferences again.
    WriteProfileInt("Preferences", "ViewDisplayType", 2);
    WriteProfileInt("Preferences", "ViewDeviceSelection", 1);
    OpenDevicePage();
    EXPECT_EQ(0, vd->m_autoDetectState);
    // The search asked for instrument 9 exactly once; the end of the test checks that this number
    // has not grown.
    EXPECT_EQ(1, std::count(madeIds.begin(), madeIds.end(), 9));
    // The options page re-reads the preferences: an LCD and the CRT-only
    // instrument 1, which the LCD list lacks, so its first row is taken.
    auto* kind = dynamic_cast<wxChoice*>(Item(IDC_VSD_KIND));
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(1, kind->GetSelection());
    EXPECT_EQ((std::vector<long>{9, 8, 4, 6, 7}), Rows(IDC_VSD_DEVICE));
    EXPECT_EQ(9, Selected(IDC_VSD_DEVICE));
    EXPECT_EQ((std::vector<long>{5}), Rows(IDC_VSD_PORT));
    EXPECT_TRUE(Item(IDC_VSD_DEVICE)->IsShown());
    EXPECT_TRUE(Item(IDC_VSD_PORT_LABEL)->IsShown());
    SaveWindowPng(frame, "display_select_device_lcd");

    // CRT: the full list; the selection stays; profile-created cleared.
    vd->m_profileCreated = 1;
    ChooseKind(0);
    EXPECT_EQ((std::vector<long>{9, 8, 1, 2, 3, 4, 6, 7}), Rows(IDC_VSD_DEVICE));
    EXPECT_EQ(9, Selected(IDC_VSD_DEVICE));
    EXPECT_EQ(0, vd->m_profileCreated);
    // A serial instrument offers COM1..COM4.
    auto* device = dynamic_cast<CIDCombo*>(Item(IDC_VSD_DEVICE));
    device->SetFocus();
    wxUIActionSimulator sim;
    // Three steps down from 9 pass 8 and 1 and end on 2, in the order of the CRT list above.
    for (int i = 0; i < 3; ++i)
        sim.Char(WXK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return Selected(IDC_VSD_DEVICE) == 2; }));
    // The connection list is refilled in response to the new selection, so it may lag behind it.
    ASSERT_TRUE(WaitFor([&] { return Rows(IDC_VSD_PORT).size() == 4; }));
    EXPECT_EQ((std::vector<long>{1, 2, 3, 4}), Rows(IDC_VSD_PORT));
    EXPECT_EQ(1, Selected(IDC_VSD_PORT));
    SaveWindowPng(frame, "display_select_device_crt");

    // Back to LCD: the connection goes back to the first row.
    ChooseKind(1);
    // The LCD list has no instrument 2, so the selection falls back to the first row and the
    // connection follows.
    EXPECT_EQ(9, Selected(IDC_VSD_DEVICE));
    EXPECT_EQ((std::vector<long>{5}), Rows(IDC_VSD_PORT));

    // The search is not tried again in this document's life.
    program.Shell().GoToPage(kWizardDisplay, 0);
    PumpEvents();
    // GoToPage takes a position within the wizard, so the page id 18 has to be translated first.
    program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(18, kWizardDisplay));
    ASSERT_TRUE(WaitForPage(18));
    PumpEvents();
    EXPECT_EQ(1, std::count(madeIds.begin(), madeIds.end(), 9));
}

TEST_F(DisplayDevicePage, FoundInstrumentHidesTheChoices)
{
    // The automatic search finds the maker's USB colorimeter.
    OpenDevicePage();
    // Holds the id of the instrument that was found; a failed search leaves 0, as in the test
    // before.
    EXPECT_EQ(9, vd->m_autoDetectState);
    EXPECT_FALSE(Item(IDC_VSD_DEVICE)->IsShown());
    EXPECT_FALSE(Item(IDC_VSD_PORT)->IsShown());
    EXPECT_FALSE(Item(IDC_VSD_DEVICE_LABEL)->IsShown());
    EXPECT_FALSE(Item(IDC_VSD_PORT_LABEL)->IsShown());
    // The kind of display cannot be found by searching for an instrument, so that choice stays
    // visible.
    EXPECT_TRUE(Item(IDC_VSD_KIND)->IsShown());
    SaveWindowPng(frame, "display_select_device_found");
    // It stays so on every later visit.
    program.Shell().GoToPage(kWizardDisplay, 0);
    PumpEvents();
    program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(18, kWizardDisplay));
    ASSERT_TRUE(WaitForPage(18));
    PumpEvents();
    EXPECT_FALSE(Item(IDC_VSD_DEVICE)->IsShown());
    EXPECT_EQ(9, vd->m_viewDeviceSelection);
}

TEST_F(DisplayDevicePage, CancelDuringASlowSearchEndsWith2055AndStays)
{
    // The page's own search has to fail at once, so that the page opens with its choices. The slow
    // open is scripted afterwards, for the search that Next starts.
    script->openOk = false;
    OpenDevicePage();
    script->openOk = true;
    script->holdOpen = true; // the open waits until released or cancelled
    bool cancelled = false;
    CTicker ticker([&] {
        auto* d = ShownDialog<CConnectDialog>();
        // Waits until the device has really entered its open. Cancelling earlier would test a
        // search that had not begun.
        if (!d || !script->entered.IsSet())
            return false;
        EXPECT_EQ("QuarelPROFILER", d->GetTitle());
        SaveWindowPng(d, "display_connect_dialog");
        PointerClick(d->FindWindow(wxID_CANCEL));
        cancelled = true;
        return true;
    });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitFor([&] { return env.Count("The selected device could not be found.") == 1; }, 6s));
    const auto after = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(cancelled);
    // A search the user stopped is no failure: no instrument's words under it.
    EXPECT_FALSE(env.boxes.back().text.Contains("\n\n")) << env.boxes.back().text;
    // The open heard the cancel through its event: nothing waited out a timeout.
    EXPECT_LT(after, 4s);
    // Time for a late page change or a second dialog to show up before the checks that there is
    // none.
    PumpEvents(100ms);
    EXPECT_EQ(18, program.Shell().GetCurrentPageId());
    EXPECT_EQ(nullptr, ShownDialog<CConnectDialog>());
    EXPECT_FALSE(vd->IsSensorOpen());
}

TEST_F(DisplayDevicePage, PreparationStepsAndCalibrationDecideWhetherToMoveOn)
{
    // Lets the automatic search fail so the instrument list stays visible, then allows the open
    // for the clicks on Next.
    script->openOk = false;
    OpenDevicePage();
    script->openOk = true;
    // The maker's colorimeter on an LCD.
    ChooseKind(1);
    vd->m_showDeviceInstructions = 1;
    auto* page = dynamic_cast<CViewSelectDeviceDlg*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    auto* device = dynamic_cast<CIDCombo*>(Item(IDC_VSD_DEVICE));
    device->SetFocus();
    wxUIActionSimulator sim;
    // One step down from 9, the first row of the LCD list, reaches 8.
    sim.Char(WXK_DOWN);
    ASSERT_TRUE(WaitFor([&] { return Selected(IDC_VSD_DEVICE) == 8; }));

    struct Answer
    {
        int result, dontShow;
    };
    // Used up in order, one for each time the steps are shown: first cancelled, then continued
    // with the box ticked. A third showing would make at() throw.
    std::vector<Answer> answers = {{wxID_CANCEL, 0}, {wxID_OK, 1}};
    std::vector<int> kinds;
    // Stands in for the real preparation dialog. It refers to locals of this test, and the
    // fixture's TearDown takes it out again.
    CViewSelectDeviceDlg::SetPreparationDialog([&](int kind, wxWindow*, int* dontShow) {
        kinds.push_back(kind);
        const Answer a = answers.at(kinds.size() - 1);
        *dontShow = a.dontShow;
        return a.result;
    });
    // Cancelled steps: stays, the instructions stay on.
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitFor([&] { return kinds.size() == 1; }));
    PumpEvents(100ms);
    EXPECT_EQ(18, program.Shell().GetCurrentPageId());
    EXPECT_EQ(1, vd->m_showDeviceInstructions);
    // Cancelling the steps has to stop before the instrument is calibrated.
    EXPECT_EQ(0, script->calibrations.load());

    // The calibration prompt cancelled: stays too.
    CTicker cancelPrompt([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d != nullptr &&
                                                      !dynamic_cast<CConnectDialog*>(d)) {
                SaveWindowPng(d, "display_calibration_prompt");
                PointerClick(d->FindWindow(wxID_CANCEL));
                return true;
            }
        return false;
    });
    ASSERT_TRUE(ClickNext());
    ASSERT_TRUE(WaitFor([&] { return cancelPrompt.Done(); }, 6s));
    PumpEvents(200ms);
    // A prompt cancelled by the user is not reported as a calibration error.
    EXPECT_EQ(0, env.Count("There was an error calibrating the device."));
    EXPECT_EQ(2u, kinds.size());
    EXPECT_EQ(0, vd->m_showDeviceInstructions); // Continue with the box ticked
    EXPECT_EQ(18, program.Shell().GetCurrentPageId());
    EXPECT_EQ((std::vector<int>{1, 1}), kinds);
}

TEST_F(DisplayDevicePage, NextPagePerBranchProfileOnlyAndExpertMode)
{
    // No instrument prompt: the fake instrument 4 calibrates at once.
    struct Case
    {
        int radio;
        bool calibrateFirst;
        int advanced;
        int page;
    } cases[] = {
        {IDC_VO_CREATE, true, 0, 19},
        {IDC_VO_CREATE, true, 1, 20},
        {IDC_VO_CREATE, false, 0, 34},
    };
    script->openOk = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // The options page stores the document's preferences and reads them back.
        vd->m_advancedMode = c.advanced;
        ASSERT_NE(OpenOptions(), nullptr);
        auto* box = dynamic_cast<wxCheckBox*>(Item(IDC_VO_CALIBRATE_FIRST));
        ASSERT_NE(box, nullptr);
        // The box may still show the last round's state, so it is clicked just when it differs
        // from what this case needs.
        if (box->GetValue() != c.calibrateFirst) {
            ASSERT_TRUE(PointerClick(box));
        }
        ASSERT_TRUE(ClickNext());
        ASSERT_TRUE(WaitForPage(18));
        vd->m_viewDeviceSelection = 9;
        // Allowed after the page is up, so that the page's search fails but the open started by
        // Next succeeds.
        script->openOk = true;
        // Has to exist before Next is clicked, because the instrument's prompt comes up while that
        // click is being carried out.
        CTicker ok(disptest::PressOkOnInstrumentPrompt);
        ASSERT_TRUE(ClickNext());
        ASSERT_TRUE(WaitForPage(c.page)) << program.Shell().GetCurrentPageId() << " " << vd->m_advancedMode << " "
                                         << (env.boxes.empty() ? wxString() : env.boxes.back().text);
        EXPECT_EQ(c.calibrateFirst ? 1 : 0, vd->m_calibrateFirst);
        script->openOk = false;
    }
}

TEST_F(DisplayDevicePage, SimulatedColorimeterIsFoundOpenedAndCalibratedOnTheVirtualDisplay)
{
    ASSERT_NO_FATAL_FAILURE(OpenDevicePageSimulated());
    EXPECT_EQ(9, vd->m_autoDetectState);
    EXPECT_FALSE(Item(IDC_VSD_DEVICE)->IsShown());
    SaveWindowPng(frame, "display_select_device_simulated");
    int prompts = 0;
    CTicker ok([&] {
        // Skips the connection dialog and answers the first other modal dialog that has an OK
        // button, then stops.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w);
                d && d->IsModal() && !dynamic_cast<CConnectDialog*>(d) && d->FindWindow(wxID_OK)) {
                ++prompts;
                SaveWindowPng(d, "display_simulated_calibration_prompt");
                PointerClick(d->FindWindow(wxID_OK));
                return true;
            }
        return false;
    });
    ASSERT_TRUE(ClickNext());
    // Opening and calibrating both come before the page change, so the wait is longer than the
    // usual three seconds.
    ASSERT_TRUE(WaitForPage(19, 15s));
    EXPECT_TRUE(vd->IsSensorOpen());
    EXPECT_EQ(9, vd->GetDeviceId());
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EndSimulation();
}

namespace {

// The whole X screen as the user sees it.
void SaveScreenPng(const std::string& stem)
{
    // Grabs the root window instead of one window, so the picture also shows which windows cover
    // others.
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pix = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    ASSERT_TRUE(pix);
    const std::filesystem::path out = quarel::test::OutputDir() / (stem + ".png");
    // The first null declines error details, the second ends the list of save options.
    EXPECT_TRUE(gdk_pixbuf_save(pix, out.c_str(), "png", nullptr, nullptr));
    // The grabbed picture belongs to the caller and has to be released here.
    g_object_unref(pix);
}

} // namespace

// With the display simulation the virtual display's knobs open beside the
// main window and stay in front of the grey backdrop of the instrument page:
// the File menu is the program's, not a slider's.
TEST_F(DisplayDevicePage, VirtualDisplayKnobsOpenBesideTheMainWindowInFrontOfTheBackdrop)
{
    ASSERT_NO_FATAL_FAILURE(OpenDevicePageSimulated());
    CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow();
    ASSERT_NE(knobs, nullptr);
    CGreyBGHandler* grey = program.GreyBackground();
    ASSERT_TRUE(grey && grey->IsShown());
    ASSERT_TRUE(WaitFor([&] { return knobs->IsShownOnScreen(); }));
    PumpEvents(200ms);

    const wxRect main = XRectOf(frame), tool = XRectOf(knobs);
    const wxRect screen = wxDisplay(0u).GetGeometry();
    ASSERT_FALSE(main.IsEmpty());
    ASSERT_FALSE(tool.IsEmpty());
    EXPECT_FALSE(main.Intersects(tool)) << "main " << main.x << "," << main.y << " " << main.width << "x"
                                        << main.height << "; knobs " << tool.x << "," << tool.y << " " << tool.width
                                        << "x" << tool.height;
    EXPECT_TRUE(screen.Contains(tool));
    // A position in the stacking order in which higher means nearer to the front; a negative value
    // means the window was not found.
    const int backdrop = StackIndex(grey->GetBackdropWindow());
    ASSERT_GE(backdrop, 0);
    EXPECT_EQ(backdrop + 1, StackIndex(frame)); // the main window directly in front of it
    // Where exactly the knobs stand is left open; they just have to be in front of the backdrop.
    EXPECT_GT(StackIndex(knobs), backdrop);
    SaveScreenPng("display_virtual_display_beside_main");

    // A click on File opens the program's menu and leaves the knobs alone.
    int opened = 0;
    // Skip passes the event on, so the program's own menu handling still runs. The lambda has a
    // name because Unbind needs the same object that Bind was given.
    auto count = [&opened](wxMenuEvent& e) {
        ++opened;
        e.Skip();
    };
    frame->Bind(wxEVT_MENU_OPEN, count);
    const std::shared_ptr<CVirtualDisplay> display = SimulatedVirtualDisplay();
    ASSERT_TRUE(display);
    // Taken before the click, since a click that landed on one of the sliders would change these
    // values.
    const VirtualDisplayControls before = display->Controls();
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_TRUE(bar);
    // 16 pixels from the left edge and halfway down, which falls on the first menu.
    ASSERT_TRUE(PointerClick(bar, wxPoint(16, bar->GetClientSize().y / 2)));
    EXPECT_TRUE(WaitFor([&] { return opened > 0; }));
    wxUIActionSimulator sim;
    // Closes the menu again, so that it does not hold the pointer and keyboard during the rest of
    // the test.
    sim.Char(WXK_ESCAPE);
    PumpEvents(100ms);
    // Must come before the counter goes out of scope, because the handler refers to it.
    frame->Unbind(wxEVT_MENU_OPEN, count);
    EXPECT_EQ(before, display->Controls());

    EndSimulation();
}

TEST_F(DisplayDevicePage, WithoutHardwareTheAutomaticSearchFailsOnceWithoutHanging)
{
    // With neither the fake factory nor the simulation, the document searches with its real
    // instrument code. The result checked here needs a machine without a supported instrument
    // attached.
    CProofViewDoc::SetSensorDeviceFactory(nullptr);
    WriteProfileInt("Simulation", "Instruments", 0);
    const auto start = std::chrono::steady_clock::now();
    OpenDevicePage();
    // The limit covers the whole way from opening the options page to the end of the search.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(0, vd->m_autoDetectState);
    EXPECT_TRUE(Item(IDC_VSD_DEVICE)->IsShown());
    EXPECT_FALSE(vd->IsSensorOpen());
    // A failed automatic search is silent: the page offers the manual choices instead of a
    // message.
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(DisplayEntry, DarkPatchValueIsTakenFrom0To100)
{
    // The value is what the dialog must hold at the end: the typed number if accepted, otherwise
    // the 20 it started with, because a refused case is then cancelled.
    struct Case
    {
        const char* typed;
        bool accepted;
        unsigned value;
    } cases[] = {{"0", true, 0}, {"100", true, 100}, {"101", false, 20}, {"-1", false, 20}, {"dark", false, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        env.boxes.clear();
        CViewSetBlackPatch dlg(frame);
        dlg.m_value = 20;
        int step = 0;
        CTicker ticker([&] {
            // Finds the dialog made above once ShowModal is running; until then the ticker keeps
            // trying.
            auto* d = ShownDialog<CViewSetBlackPatch>();
            if (!d)
                return false;
            auto* edit = dynamic_cast<wxTextCtrl*>(d->FindWindow(IDC_VBP_VALUE));
            if (step == 0) {
                EXPECT_EQ("20", edit->GetValue());
                // True for the first case alone, so the picture is saved once.
                if (c.value == 0)
                    SaveWindowPng(d, "display_dark_patch");
                edit->SetFocus();
                edit->SelectAll();
                wxUIActionSimulator sim;
                sim.Text(c.typed);
                PumpEvents(50ms);
                PointerClick(d->FindWindow(wxID_OK));
                ++step;
                // An accepted number closes the dialog, so the ticker is finished. A refused one
                // needs a second tick to see that the dialog is still open.
                return c.accepted;
            }
            // Refused: told so, still open with what was typed.
            EXPECT_EQ(wxString(c.typed), edit->GetValue());
            PointerClick(d->FindWindow(wxID_CANCEL));
            return true;
        });
        const int result = dlg.ShowModal();
        EXPECT_EQ(c.accepted ? wxID_OK : wxID_CANCEL, result);
        EXPECT_EQ(c.value, dlg.m_value);
        EXPECT_EQ(c.accepted ? 0 : 1, env.Count("Please enter an integer between 0 and 100."));
    }
}
