// The display workflow as one user run: from the home page's display task
// through the options, the instrument (the simulated colorimeter, found by
// the search), the white point and tone targets, the LCD set-up pages (the
// virtual display's knobs turned as they ask), patch measuring and profile
// creation, to the profile installed on the X server's XRandR ramp; then
// evaluated and trended. Everything goes through the pointer and keys; the
// virtual display keeps its own clock and the colorimeter its seeded noise.
// Oracles: lcms2 on the saved profile, xprop, the X ramp read back.
#include "tests/display/DisplayPathsSupport.h"
#include "tests/display/EvaluationSupport.h"
#include "tests/display/ProfileOracles.h"
#include "tests/display/ProfilePagesSupport.h"
#include "tests/engine/SyntheticDisplay.h"
#include "tests/support/GtkCriticals.h"
#include "tests/support/ListByPointer.h"
#include "tests/support/Ticker.h"

#include "wizard/ControlIds.h"
#include "controls/SuperComboBox.h"
#include "controls/TrendGraphCtrl.h"
#include "display/DisplayControlIds.h"
#include "display/ColorsEvalListBox.h"
#include "display/ConnectDialog.h"
#include "display/CreateViewProfile.h"
#include "display/ViewEvalTrendPage.h"
#include "display/WhitePointPages.h"
#include "display/format/EvalSwatchFile.h"
#include "instruments/wx/VirtualDisplayWindow.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>

#include <cstdio>

namespace fs = std::filesystem;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

constexpr int kDevicePage = 18;
constexpr int kWhitePointPage = 19;
constexpr int kLcdContrastPage = 22;
using disptest::kEvalPage;
using disptest::kTrendPage;

class DisplayUserRun : public disptest::LcdPathTest
{
protected:
    DisplayUserRun() : LcdPathTest("userrun") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LcdPathTest::SetUp());
        if (!m_x.Take())
            GTEST_SKIP() << "no XRandR gamma on this X server";
        disptest::ConnectEngine(program);
        WriteProfileInt("Simulation", "InstrumentUserDelay", 0);
        m_pref = disptest::PreferenceFolderWithSwatchSet();
        m_icc = disptest::UserIccFolder();
        ASSERT_FALSE(m_icc.empty());
    }
    void TearDown() override
    {
        disptest::LeaveDisplayPages(program, vd);
        LcdPathTest::TearDown();
        m_x.Restore();
        // A widget used wrongly somewhere on the way (a list touched after
        // its window went, a row out of range) shows up only as a message.
        const std::vector<std::string> criticals = m_criticals.Messages();
        EXPECT_TRUE(criticals.empty()) << criticals.size() << " critical messages, the first: " << criticals.front();
    }

    bool WaitForPage(int id, std::chrono::milliseconds timeout = 8s)
    {
        return WaitFor([&] { return program.Shell().GetCurrentPageId() == id; }, timeout);
    }
    // The display task opened from the home page, a branch chosen with the
    // pointer and Next pressed: the instrument page, where the search finds
    // the simulated colorimeter; Next again, its calibration prompt answered
    // with OK. Returns the page reached.
    int ThroughOptionsAndInstrument(int branch, const std::string& shot)
    {
        if (!disptest::OnHomePage(program)) {
            // Home from the middle of a run asks first; the script says Yes.
            env.boxes.clear();
            EXPECT_TRUE(PointerClick(program.HomeButton()));
            EXPECT_TRUE(WaitFor([&] { return disptest::OnHomePage(program); }));
            EXPECT_EQ(1u, env.boxes.size());
            EXPECT_TRUE(!env.boxes.empty() && env.boxes[0].text.EndsWith("Return to Home?")) << env.boxes[0].text;
            env.boxes.clear();
        }
        CViewOptions* options = disptest::OpenDisplayOptions(program);
        EXPECT_NE(options, nullptr);
        if (!options)
            return -1;
        EXPECT_TRUE(PointerClick(options->GetDlgItem(branch)));
        if (branch == IDC_VO_CREATE) {
            auto* calibrate = dynamic_cast<wxCheckBox*>(options->GetDlgItem(IDC_VO_CALIBRATE_FIRST));
            EXPECT_NE(calibrate, nullptr);
            if (calibrate && !calibrate->GetValue()) {
                EXPECT_TRUE(PointerClick(calibrate));
            }
        }
        SaveWindowPng(frame, shot + "-options");
        EXPECT_TRUE(PointerClick(program.NextButton()));
        EXPECT_TRUE(WaitForPage(kDevicePage));
        EXPECT_TRUE(WaitFor([&] { return vd->m_autoDetectState == 9; }, 15s));
        SaveWindowPng(frame, shot + "-instrument");
        CTicker ok(disptest::PressOkOnInstrumentPrompt);
        EXPECT_TRUE(PointerClick(program.NextButton()));
        EXPECT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() != kDevicePage; }, 20s));
        EXPECT_TRUE(vd->IsSensorOpen());
        EXPECT_EQ(9, vd->GetDeviceId());
        EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
        PumpEvents(100ms);
        return program.Shell().GetCurrentPageId();
    }

    // Create, the targets chosen, then the LCD pages at the display's middle
    // contrast → the patch-measuring page.
    void WalkToPatchMeasuring(const std::string& shot)
    {
        ASSERT_NO_FATAL_FAILURE(ChooseTargets(shot));

        // Contrast at its middle: 95 % grey stays under white on both
        // measuring pages, so neither adjusting twin is needed.
        Turn(0, 50);
        ASSERT_EQ(24, MeasureAndGoOn(shot + "-lcd-contrast"));
        Turn(100, 50);
        ASSERT_EQ(27, MeasureAndGoOn(shot + "-lcd-brightness"));
        auto* room = dynamic_cast<CViewLcdBrightness*>(program.ShownPage());
        ASSERT_NE(room, nullptr);
        TurnBrightnessForTheRoom(room, shot + "-room-lighting");
        ASSERT_EQ(disptest::kPatchMeasuringPage, ClickNext());
    }

    // Create: options → instrument → 6500 K and gamma 2.2 chosen from their
    // lists → the first LCD page.
    void ChooseTargets(const std::string& shot)
    {
        ASSERT_EQ(kWhitePointPage, ThroughOptionsAndInstrument(IDC_VO_CREATE, shot));
        auto* whites = dynamic_cast<CSuperComboBox*>(program.ShownPage()->GetDlgItem(IDC_WP_WHITE));
        auto* gammas = dynamic_cast<CSuperComboBox*>(program.ShownPage()->GetDlgItem(IDC_WP_GAMMA));
        ASSERT_TRUE(whites && gammas);
        ASSERT_NO_FATAL_FAILURE(ChooseByPointer(whites, whites->FindItemByValue(kWhitePreset0 + 2)));
        ASSERT_NO_FATAL_FAILURE(ChooseByPointer(gammas, gammas->FindItemByValue(kGamma22Item)));
        EXPECT_EQ("6500 K", whites->GetString(unsigned(whites->GetSelection())));
        SaveWindowPng(frame, shot + "-white-point");
        ASSERT_TRUE(PointerClick(program.NextButton()));
        ASSERT_TRUE(WaitForPage(kLcdContrastPage));
        EXPECT_EQ(kGamma22Item, vd->m_gammaSelection);
    }

    // Measure on the patch-measuring page: samples 1 to count, in order;
    // Next to the profile page.
    CCreateViewProfile* MeasurePatches(int count, const std::string& shot)
    {
        auto* page = dynamic_cast<CQuarelSensorDlg*>(program.ShownPage());
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        EXPECT_EQ(count, page->GetTotalCount());
        std::vector<wxString> statuses;
        disptest::MeasurePatchesOnPage(program, page, &statuses, shot + "-measuring");
        EXPECT_FALSE(statuses.empty());
        if (statuses.empty())
            return nullptr;
        EXPECT_EQ("Measuring sample 1 of " + std::to_string(count) + "...", statuses.front());
        EXPECT_EQ(wxString::Format("Measuring sample %d of %d...", count, count), statuses.back());
        EXPECT_TRUE(disptest::Rising(statuses));
        EXPECT_EQ(1, vd->m_monitorCalibrated);
        EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
        SaveWindowPng(frame, shot + "-measured");
        EXPECT_TRUE(PointerClick(program.NextButton()));
        EXPECT_TRUE(WaitFor([&] { return dynamic_cast<CCreateViewProfile*>(program.ShownPage()) != nullptr; }));
        PumpEvents(100ms);
        return dynamic_cast<CCreateViewProfile*>(program.ShownPage());
    }

    // Create Profile... with the save dialog answered (filter 0: version 2,
    // 1: version 4); the build followed to its end.
    void Create(CCreateViewProfile* page, const fs::path& file, int filterIndex, const std::string& shot)
    {
        ASSERT_NO_FATAL_FAILURE(CreateIn(program, vd, page, file, filterIndex, shot));
    }
    // The same in a main window of the test's choosing.
    void CreateIn(CProgramUnderTest& owner, CProofViewDoc* run, CCreateViewProfile* page, const fs::path& file,
                  int filterIndex, const std::string& shot)
    {
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->GetDlgItem(IDC_VCP_TARGET_WHITE)->GetLabel().StartsWith("6500"));
        SaveWindowPng(owner.MainFrame(), shot + "-create");
        disptest::AnswerSave(file, filterIndex);
        ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VCP_CREATE)));
        ASSERT_TRUE(WaitForWork([&] { return !page->IsBuilding(); }, disptest::kBuildWork));
        PumpEvents(100ms);
        EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
        EXPECT_EQ(1, run->m_profileCreated);
        EXPECT_EQ("Saved as:  " + file.filename().string(), page->GetDlgItem(IDC_VCP_SAVED_AS)->GetLabel());
        EXPECT_TRUE(owner.NextButton()->IsEnabled());
        SaveWindowPng(owner.MainFrame(), shot + "-created");
        CFileDialog::SetRunHook(nullptr);
    }

    // The whole create branch: walked to the patch-measuring page, count
    // patches measured, the profile created as version (2: the standard
    // matrix form, 4: the Lab table the large set makes) and installed.
    void ProfileAndInstall(int count, const fs::path& file, std::uint32_t version, const std::string& shot)
    {
        ASSERT_NO_FATAL_FAILURE(WalkToPatchMeasuring(shot));
        CCreateViewProfile* create = MeasurePatches(count, shot + "-patches");
        const bool v4 = version == 0x04000000u;
        ASSERT_NO_FATAL_FAILURE(Create(create, file, v4 ? 1 : 0, shot));
        EXPECT_EQ(version, create->GetProfileVersion());
        ASSERT_NO_FATAL_FAILURE(disptest::ExpectInstalled(m_x, vd, program.Shell(), file, version, v4));
    }

    CGtkCriticals m_criticals; // for the whole walk
    disptest::XRandrRamps m_x;
    fs::path m_pref, m_icc;
};

} // namespace

// The standard set made into a version 2 profile, installed; then the same
// run goes on to evaluate it (its curves in the card, the default swatch set
// measured, the colours the screen shows within 1 delta E), Next records
// the run in the trend and the trend page graphs it.
TEST_F(DisplayUserRun, StandardSetProfiledAsVersion2ThenEvaluatedAndTrended)
{
    const fs::path file = m_icc / "User Run.icm";
    ASSERT_NO_FATAL_FAILURE(ProfileAndInstall(35, file, 0x02000000u, "user-run"));

    // Evaluation: the instrument page names the installed profile.
    ASSERT_EQ(kEvalPage, ThroughOptionsAndInstrument(IDC_VO_EVALUATE, "user-run-eval"));
    auto* page = dynamic_cast<CViewEvalReadPage*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HasTransforms());
    disptest::Ramp vcgt{};
    ASSERT_TRUE(disptest::VcgtRamp(file, vcgt));
    const disptest::Ramp card = m_x.Read();
    for (std::size_t i = 0; i < 768; ++i)
        ASSERT_NEAR(int(vcgt[i]), int(card[i]), 1) << "ramp entry " << i;
    const celbEntryList& entries = page->GetColorList()->GetEntryList();
    const std::size_t colours = DefaultSwatchColors().size();
    ASSERT_EQ(colours, entries.size());
    SaveWindowPng(frame, "user-run-eval-idle");
    const std::vector<wxString> seen = disptest::MeasureEvalPage(program, page, "user-run-eval-measuring");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(wxString::Format("Measuring sample %zu of %zu...", colours, colours), seen.back());
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ(1, page->IsMeasured());
    ASSERT_NO_FATAL_FAILURE(disptest::ExpectMeasuredWithinOne(entries));
    SaveWindowPng(frame, "user-run-eval-measured");

    // Next: one trend record for this profile, graphed on the trend page.
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitForPage(kTrendPage));
    const std::vector<TrendRecord> trend = disptest::ReadTrend(m_pref / "Trend Data.txt");
    ASSERT_EQ(1u, trend.size());
    EXPECT_EQ("User Run.icm", trend[0].profileName);
    EXPECT_EQ(int(colours), trend[0].swatchCount);
    auto* trendPage = dynamic_cast<CViewEvalTrendPage*>(program.ShownPage());
    ASSERT_NE(trendPage, nullptr);
    ASSERT_EQ(1u, trendPage->GetRecords().size());
    EXPECT_DOUBLE_EQ(trend[0].deltaE, trendPage->GetRecords().front().deltaE);
    PumpEvents(100ms);
    SaveWindowPng(frame, "user-run-trend");
}

// The large set (1 to 99) made into a version 4 profile: Lab connection
// space, installed the same way.
TEST_F(DisplayUserRun, LargeSetProfiledAsVersion4AndInstalled)
{
    vd->m_tableBasedProfile = 1; // the display preferences' large patch set
    ASSERT_NO_FATAL_FAILURE(ProfileAndInstall(99, m_icc / "User Run Large.icm", 0x04000000u, "user-run-large"));
}

// The LCD set up as its pages guide from full contrast and no backlight:
// the contrast turned until the marker sits in the middle of "Good" (where
// full drive clips a little), the backlight for the room; then measured and
// created. The saved profile's white is the white read through the
// calibration, and it predicts 500 colours it never saw on the virtual
// display as the display's own model shows them (lcms2, relative
// colorimetric).
TEST_F(DisplayUserRun, ContrastTurnedIntoGoodFromFullKeepsTheMeasuredWhite)
{
    const std::string shot = "user-run-good-contrast";
    ASSERT_NO_FATAL_FAILURE(ChooseTargets(shot));
    Turn(0, 100);
    ASSERT_EQ(23, MeasureAndGoOn(shot + "-max-contrast"));
    auto* contrast = dynamic_cast<CViewLcdAdjustCont*>(program.ShownPage());
    ASSERT_NE(contrast, nullptr);
    TurnContrastIntoTheBand(contrast, shot + "-set-contrast");
    EXPECT_GT(m_knobs.contrast, 50); // full drive clips
    ASSERT_EQ(24, ClickNext());
    Turn(100, m_knobs.contrast);
    int page = MeasureAndGoOn(shot + "-max-brightness");
    if (auto* bright = dynamic_cast<CViewLcdAdjustBright*>(program.ShownPage())) {
        TurnContrastIntoTheBand(bright, shot + "-set-brightness");
        page = ClickNext();
    }
    ASSERT_EQ(27, page);
    auto* room = dynamic_cast<CViewLcdBrightness*>(program.ShownPage());
    ASSERT_NE(room, nullptr);
    TurnBrightnessForTheRoom(room, shot + "-room-lighting");
    ASSERT_EQ(disptest::kPatchMeasuringPage, ClickNext());
    CCreateViewProfile* create = MeasurePatches(35, shot + "-patches");
    const fs::path file = m_icc / "Good Contrast.icm";
    ASSERT_NO_FATAL_FAILURE(Create(create, file, 1, shot));

    cmsHPROFILE h = cmsOpenProfileFromFile(file.c_str(), "r");
    ASSERT_TRUE(h);
    auto xyz = [](double Y, double x, double y) { return synth::Vec3{x / y * Y, Y, (1 - x - y) / y * Y}; };
    const _viewReading& w = vd->m_whiteReading;
    const synth::Vec3 measured = xyz(w.Y, w.x, w.y);
    const synth::Vec3 described = synth::DescribedWhite(h, w.Y);
    const cmsCIELab want = synth::RelativeLab(measured, measured), got = synth::RelativeLab(described, measured);
    const double dWhite = cmsCIE2000DeltaE(&want, &got, 1, 1, 1);
    EXPECT_LE(dWhite, 0.3);
    // The card holds the profile's curves: the display shows the calibrated colours.
    auto shown = [this](int r, int g, int b) {
        const DisplayXYZ c = m_display->Steady(r, g, b);
        return synth::Vec3{c.X, c.Y, c.Z};
    };
    const synth::HeldOut figures = synth::HeldOutDeltaE(h, shown(255, 255, 255), shown, 2029);
    EXPECT_GE(figures.mean, 0.0);
    EXPECT_LE(figures.mean, 0.25);
    EXPECT_LE(figures.max, 0.8);
    std::printf("[figures] user run, contrast %d, brightness %d: profile white dE00 %.3f from the measured white; "
                "500 held-out colours dE00 mean %.3f max %.3f\n",
                m_knobs.contrast, m_knobs.brightness, dWhite, figures.mean, figures.max);
    cmsCloseProfile(h);
}

// The large set measured on the virtual display and both profiles made from
// it; then Exit, the session saved as the question offers, and the program
// started again with the file: it opens on the profile page with the
// luminances read, and both profiles made there again predict as the ones
// made before saving.
TEST_F(DisplayUserRun, SessionSavedOnExitRebuildsBothProfilesAfterARelaunch)
{
    const std::string shot = "user-run-relaunch";
    WriteProfileInt("Preferences", "LargePatchSet", 1); // the display preferences' large set
    vd->m_tableBasedProfile = 1;
    ASSERT_NO_FATAL_FAILURE(WalkToPatchMeasuring(shot));
    CCreateViewProfile* create = MeasurePatches(99, shot + "-patches");
    ASSERT_NE(create, nullptr);
    const wxString white = create->GetDlgItem(IDC_VCP_WHITE_LUMINANCE)->GetLabel();
    const wxString black = create->GetDlgItem(IDC_VCP_BLACK_LUMINANCE)->GetLabel();
    EXPECT_TRUE(white.EndsWith(wxString::FromUTF8("cd/m\u00b2"))) << white;
    const std::array<fs::path, 2> before = {m_icc / "Before Matrix.icm", m_icc / "Before Table.icm"};
    const std::array<fs::path, 2> after = {m_icc / "After Matrix.icm", m_icc / "After Table.icm"};
    ASSERT_NO_FATAL_FAILURE(Create(create, before[1], 1, shot + "-table"));
    vd->m_tableBasedProfile = 0;
    ASSERT_NO_FATAL_FAILURE(Create(create, before[0], 0, shot + "-matrix"));

    // Exit: "save current session?" answered Yes, the file named in the save dialog.
    const fs::path session = env.root / "display run.psn";
    disptest::AnswerSave(session, 0);
    env.boxes.clear();
    env.answers = {IDYES};
    ASSERT_TRUE(frame->Close()); // what File > Exit does
    WindowClosed();
    PumpEvents();
    CFileDialog::SetRunHook(nullptr);
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("Would you like to save current session?", env.boxes[0].text);
    ASSERT_TRUE(fs::exists(session));
    // The settings written as the program's end does.
    ASSERT_TRUE(FlushAppProfile());
    vd->CloseSensor(1);
    if (CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow())
        knobs->Destroy();
    PumpEvents();

    // Started again with the file: the profile page of the display run.
    env.boxes.clear();
    CProgramUnderTest again;
    again.CommandLine() = {"QuarelProfiler", wxString::FromUTF8(session.string())};
    ASSERT_TRUE(again.Start());
    wxFrame* reopened = again.MainFrame();
    ASSERT_NE(reopened, nullptr);
    CProofViewDoc* vd2 = again.Shell().GetViewDoc();
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CCreateViewProfile*>(again.ShownPage()) != nullptr; }));
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ("QuarelPROFILER: display run.psn", reopened->GetTitle());
    create = dynamic_cast<CCreateViewProfile*>(again.ShownPage());
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(white, create->GetDlgItem(IDC_VCP_WHITE_LUMINANCE)->GetLabel());
    EXPECT_EQ(black, create->GetDlgItem(IDC_VCP_BLACK_LUMINANCE)->GetLabel());
    EXPECT_EQ(1, vd2->m_tableBasedProfile);
    SaveWindowPng(reopened, shot + "-reopened");
    ASSERT_NO_FATAL_FAILURE(CreateIn(again, vd2, create, after[1], 1, shot + "-reopened-table"));
    vd2->m_tableBasedProfile = 0;
    ASSERT_NO_FATAL_FAILURE(CreateIn(again, vd2, create, after[0], 0, shot + "-reopened-matrix"));
    for (std::size_t k = 0; k < 2; ++k)
        disptest::ExpectSameProfiles(before[k], after[k]);
    again.Finish();
}
