// The patch-measuring and profile pages as a user runs them: the virtual
// display (its own manual clock, so it settles at once) read by the
// simulated colorimeter (seeded noise), the video-card ramp on the X
// server's XRandR gamma, Measure, Next and Create Profile... pressed with
// the pointer. Oracles: lcms2 reads the saved profile, xprop the root
// window's _ICC_PROFILE, the X server the loaded ramp.
#include "tests/display/ProfilePagesSupport.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestPaths.h"
#include "tests/support/Ticker.h"

#include "controls/ColorControl.h"
#include "controls/MButton.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/ColorDirectory.h"
#include "core/wx/MonitorProfile.h"
#include "display/CreateViewProfile.h"
#include "display/QuarelSensorDlg.h"
#include "display/ViewMeasureIds.h"
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"
#include "platform/WaitClock.h"

#include <lcms2.h>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <thread>

using disptest::AnswerSave;
using disptest::DisplayDocTest;
using disptest::Ramp;
using disptest::Rising;
using disptest::RootIccProfile;
using namespace quarel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class DisplayProfilePages : public DisplayDocTest
{
protected:
    DisplayProfilePages() : DisplayDocTest("dispprofile") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        if (!m_x.Take())
            GTEST_SKIP() << "no XRandR gamma on this X server";
        // A simulated colorimeter reading the virtual display, which sees
        // the X server's ramp.
        ASSERT_NO_FATAL_FAILURE(disptest::StartSimulatedLcd(vd, m_clock));
        m_icc = disptest::UserIccFolder();
        ASSERT_FALSE(m_icc.empty());
    }
    void TearDown() override
    {
        CFileDialog::SetRunHook(nullptr);
        CCreateViewProfile::SetBuildHookForTests(nullptr);
        if (vd && m_x.backend) {
            vd->CloseSensor(1);
            vd->RepaintAllWindows();
        }
        if (CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow())
            knobs->Destroy();
        DisplayDocTest::TearDown();
        UseVirtualDisplay(false);
        m_x.Restore();
    }

    CQuarelSensorDlg* OpenSensorPage()
    {
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(33, kWizardDisplay));
        PumpEvents(100ms);
        return dynamic_cast<CQuarelSensorDlg*>(program.ShownPage());
    }
    wxString Text(CPageDialog* page, int id)
    {
        wxWindow* w = page->GetDlgItem(id);
        return w ? w->GetLabel() : wxString("<none>");
    }
    bool Shown(CPageDialog* page, int id)
    {
        wxWindow* w = page->GetDlgItem(id);
        return w && w->IsShown();
    }

    void MeasureOnPage(CQuarelSensorDlg* page, std::vector<wxString>* statuses)
    {
        disptest::MeasurePatchesOnPage(program, page, statuses);
    }

    // The profile page's tests start from a measurement taken through the
    // document.
    void MeasureThroughDocument(bool tableBased)
    {
        ASSERT_NO_FATAL_FAILURE(disptest::MeasurePatches(vd, tableBased));
        // The fill goes, so the pointer reaches the page.
        vd->RepaintAllWindows();
        PumpEvents(50ms);
    }

    CCreateViewProfile* OpenCreatePage()
    {
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(33, kWizardDisplay) + 1);
        PumpEvents(100ms);
        return dynamic_cast<CCreateViewProfile*>(program.ShownPage());
    }
    // Holds the next build at its first progress report until it is
    // stopped, so a loaded machine cannot finish it before the user acts.
    // The build runs until it is stopped; with release, the stopped build
    // ends only once release is set, so the page is still building meanwhile.
    static void HoldBuildUntilStopped(std::shared_ptr<std::atomic<bool>> release = nullptr)
    {
        CCreateViewProfile::SetBuildHookForTests([release](const CmsCancelToken& cancel) {
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (cancel && !cancel->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            while (release && !release->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
        });
    }

    void StartBuildAndWaitForProgress(CCreateViewProfile* page)
    {
        ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VCP_CREATE)));
        ASSERT_TRUE(page->IsBuilding());
        EXPECT_EQ("Cancel", Text(page, IDC_VCP_CREATE));
        EXPECT_EQ(1, program.BuildInProgress());
        EXPECT_FALSE(program.NextButton()->IsEnabled());
        EXPECT_FALSE(program.BackButton()->IsEnabled());
        EXPECT_FALSE(program.HomeButton()->IsEnabled());
        ASSERT_TRUE(WaitFor([&] { return !Text(page, IDC_VCP_PERCENT).empty() || !page->IsBuilding(); }, 20s));
        ASSERT_TRUE(page->IsBuilding()) << "the build ended before it could be stopped";
        EXPECT_TRUE(Shown(page, IDC_VCP_PROGRESS));
        EXPECT_TRUE(Shown(page, IDC_VCP_STATUS));
    }

    void ExpectInstalled(const fs::path& file, std::uint32_t version, bool labPcs)
    {
        disptest::ExpectInstalled(m_x, vd, program.Shell(), file, version, labPcs);
    }

    CManualWaitClock m_clock;
    disptest::TickedMeasuring m_ticks;
    disptest::XRandrRamps m_x;
    fs::path m_icc;
};

} // namespace

// Measure, Next, Create Profile... as a version 2 profile: the standard
// set (33 patches, white and black: 1 to 35), the matrix profile saved in
// the user's colour folder, installed on the screen and its curves loaded.
TEST_F(DisplayProfilePages, StandardSetMeasuredThenSavedAsVersion2AndInstalled)
{
    CQuarelSensorDlg* page = OpenSensorPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ("Measure", Text(page, IDC_VIEW_MEASURE));
    EXPECT_EQ(35, page->GetTotalCount());
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_FALSE(Shown(page, IDC_VIEW_SAMPLE));
    EXPECT_FALSE(Shown(page, IDC_VIEW_COMPLETE));
    EXPECT_TRUE(Text(page, IDC_VIEW_STEP1).Contains(" will now read a series of color patches")) << Text(page, IDC_VIEW_STEP1);
    EXPECT_FALSE(Text(page, IDC_VIEW_STEP1).Contains("%s"));
    SaveWindowPng(frame, "display_sensor_idle");

    std::vector<wxString> statuses;
    ASSERT_NO_FATAL_FAILURE(MeasureOnPage(page, &statuses));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ("Measuring sample 1 of 35...", statuses.front());
    EXPECT_EQ("Measuring sample 35 of 35...", statuses.back());
    EXPECT_TRUE(Rising(statuses));
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_EQ(1, vd->m_monitorCalibrated);
    EXPECT_EQ("Remeasure", Text(page, IDC_VIEW_MEASURE));
    EXPECT_TRUE(Shown(page, IDC_VIEW_COMPLETE));
    EXPECT_TRUE(Shown(page, IDC_VIEW_CHECK));
    EXPECT_FALSE(Shown(page, IDC_VIEW_PROGRESS));
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    EXPECT_TRUE(program.BackButton()->IsEnabled());
    // White and black were read through the calibration.
    double white = 0, black = 0;
    ASSERT_EQ(1, vd->GetWhiteBlackLuminance(&white, &black));
    EXPECT_GT(white, 10.0);
    EXPECT_GT(black, 0.0);
    EXPECT_LT(black, white / 100);
    SaveWindowPng(frame, "display_sensor_done");

    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CCreateViewProfile*>(program.ShownPage()) != nullptr; }));
    auto* create = dynamic_cast<CCreateViewProfile*>(program.ShownPage());
    PumpEvents(100ms);
    EXPECT_TRUE(Text(create, IDC_VCP_TARGET_WHITE).StartsWith("6500")) << Text(create, IDC_VCP_TARGET_WHITE);
    EXPECT_EQ(wxString::Format(wxString::FromUTF8("%6.2f   cd/m\u00b2"), white * 10.76 / std::numbers::pi),
              Text(create, IDC_VCP_WHITE_LUMINANCE));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_FALSE(Shown(create, IDC_VCP_DONE_TEXT));
    SaveWindowPng(frame, "display_create_idle");

    const fs::path file = m_icc / "My Screen.icm";
    AnswerSave(file, 0);
    ASSERT_TRUE(PointerClick(create->GetDlgItem(IDC_VCP_CREATE)));
    ASSERT_TRUE(WaitForWork([&] { return !create->IsBuilding(); }, disptest::kBuildWork));
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ(0x02000000u, create->GetProfileVersion());
    EXPECT_EQ(1, vd->m_profileCreated);
    EXPECT_EQ(0, program.BuildInProgress());
    EXPECT_EQ("Create Profile...", Text(create, IDC_VCP_CREATE));
    EXPECT_EQ("Saved as:  My Screen.icm", Text(create, IDC_VCP_SAVED_AS));
    EXPECT_TRUE(Shown(create, IDC_VCP_DONE_TEXT));
    EXPECT_FALSE(Shown(create, IDC_VCP_PROGRESS));
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    EXPECT_TRUE(program.BackButton()->IsEnabled());
    ExpectInstalled(file, 0x02000000u, false);
    SaveWindowPng(frame, "display_create_done");
}

// The large set (1 to 99: 33, 64, white and black), saved as version 4:
// the Lab table profile with the compression the preferences ask for.
TEST_F(DisplayProfilePages, LargeSetMeasuredThenSavedAsVersion4AndInstalled)
{
    vd->m_tableBasedProfile = 1;
    vd->m_useGamutCompression = 1;
    vd->m_gamutCompression3D = 60;
    CQuarelSensorDlg* page = OpenSensorPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(99, page->GetTotalCount());
    std::vector<wxString> statuses;
    ASSERT_NO_FATAL_FAILURE(MeasureOnPage(page, &statuses));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ("Measuring sample 1 of 99...", statuses.front());
    EXPECT_EQ("Measuring sample 99 of 99...", statuses.back());
    // The secondary stage follows on at once; its first patch is the 34th.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Measuring sample 34 of 99..."), statuses.end());
    EXPECT_TRUE(Rising(statuses));
    EXPECT_TRUE(env.boxes.empty());
    ASSERT_EQ(1, vd->m_monitorCalibrated);

    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CCreateViewProfile*>(program.ShownPage()) != nullptr; }));
    auto* create = dynamic_cast<CCreateViewProfile*>(program.ShownPage());
    const fs::path file = m_icc / "Large Set.icm";
    AnswerSave(file, 1);
    ASSERT_TRUE(PointerClick(create->GetDlgItem(IDC_VCP_CREATE)));
    ASSERT_TRUE(WaitForWork([&] { return !create->IsBuilding(); }, disptest::kBuildWork));
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ(0x04000000u, create->GetProfileVersion());
    EXPECT_DOUBLE_EQ(40.0, create->GetCompressionSetting());
    ExpectInstalled(file, 0x04000000u, true);
}

// Cancel while the engine builds: no file, no message, nothing installed,
// the page idle again.
TEST_F(DisplayProfilePages, CancelDuringABuildLeavesNoFileAndNoMessage)
{
    ASSERT_NO_FATAL_FAILURE(MeasureThroughDocument(true));
    vd->m_useGamutCompression = 0;
    CCreateViewProfile* page = OpenCreatePage();
    ASSERT_NE(page, nullptr);
    const fs::path file = m_icc / "Cancelled.icm";
    AnswerSave(file, 0);
    auto release = std::make_shared<std::atomic<bool>>(false);
    HoldBuildUntilStopped(release);
    ASSERT_NO_FATAL_FAILURE(StartBuildAndWaitForProgress(page));
    EXPECT_DOUBLE_EQ(100.0, page->GetCompressionSetting());
    SaveWindowPng(frame, "display_create_building");
    // Pressed twice while the stopped build still ends: the second press
    // changes nothing more.
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VCP_CREATE)));
    ASSERT_TRUE(page->IsBuilding());
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VCP_CREATE)));
    *release = true;
    ASSERT_TRUE(WaitForWork([&] { return !page->IsBuilding(); }, disptest::kBuildWork));
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(0, vd->m_profileCreated);
    EXPECT_EQ(0, program.BuildInProgress());
    EXPECT_TRUE(RootIccProfile().empty());
    EXPECT_EQ("Create Profile...", Text(page, IDC_VCP_CREATE));
    EXPECT_FALSE(Shown(page, IDC_VCP_PROGRESS));
    EXPECT_FALSE(Shown(page, IDC_VCP_DONE_TEXT));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_TRUE(program.BackButton()->IsEnabled());
    EXPECT_TRUE(program.HomeButton()->IsEnabled());
}

// Leaving the page while it builds waits for the worker and associates
// nothing.
TEST_F(DisplayProfilePages, LeavingDuringABuildJoinsTheWorkerAndInstallsNothing)
{
    ASSERT_NO_FATAL_FAILURE(MeasureThroughDocument(true));
    CCreateViewProfile* page = OpenCreatePage();
    ASSERT_NE(page, nullptr);
    const fs::path file = m_icc / "Left.icm";
    AnswerSave(file, 1);
    HoldBuildUntilStopped();
    ASSERT_NO_FATAL_FAILURE(StartBuildAndWaitForProgress(page));
    program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(33, kWizardDisplay));
    EXPECT_FALSE(page->IsBuilding());
    EXPECT_EQ(page->GetSafeWindow(), nullptr);
    EXPECT_EQ(0, program.BuildInProgress());
    PumpEvents(300ms);
    EXPECT_TRUE(env.boxes.empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(0, vd->m_profileCreated);
    EXPECT_TRUE(RootIccProfile().empty());
    EXPECT_FALSE(HasKey("Preferences", "DefDisplayProfile"));
}

// A folder the profile cannot be written to: 2061, nothing installed.
TEST_F(DisplayProfilePages, UnwritableTargetGivesTheFailureMessage)
{
    ASSERT_NO_FATAL_FAILURE(MeasureThroughDocument(false));
    CCreateViewProfile* page = OpenCreatePage();
    ASSERT_NE(page, nullptr);
    const fs::path notFolder = m_icc / "not a folder";
    std::ofstream(notFolder) << "x";
    AnswerSave(notFolder / "x.icm", 0);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VCP_CREATE)));
    ASSERT_TRUE(WaitForWork([&] { return !page->IsBuilding(); }, disptest::kBuildWork));
    PumpEvents(100ms);
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_TRUE(env.boxes[0].text.StartsWith("Couldn't create monitor profile.")) << env.boxes[0].text;
    EXPECT_EQ(0, vd->m_profileCreated);
    EXPECT_TRUE(RootIccProfile().empty());
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_EQ("Create Profile...", Text(page, IDC_VCP_CREATE));
}

// Cancel pressed during the first stage: back to idle, stage 1, nothing
// measured, no message.
TEST_F(DisplayProfilePages, CancelWhileMeasuringResetsThePage)
{
    CQuarelSensorDlg* page = OpenSensorPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return page->GetReadingIndex() >= 3; }, 10s));
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    PumpEvents(100ms);
    EXPECT_FALSE(page->IsRunning());
    EXPECT_FALSE(page->IsMeasuring());
    EXPECT_EQ(1, page->GetStage());
    EXPECT_EQ(0, vd->m_monitorCalibrated);
    EXPECT_EQ("Measure", Text(page, IDC_VIEW_MEASURE));
    EXPECT_FALSE(Shown(page, IDC_VIEW_SAMPLE));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_TRUE(program.BackButton()->IsEnabled());
    EXPECT_TRUE(env.boxes.empty());
}

// The pause before white and black runs on a timer: the page still
// answers, and Cancel there ends the run.
TEST_F(DisplayProfilePages, CancelDuringThePauseBetweenStages)
{
    CQuarelSensorDlg* page = OpenSensorPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return page->IsPausing(); }, 20s));
    EXPECT_EQ("Cancel", Text(page, IDC_VIEW_MEASURE));
    EXPECT_FALSE(program.BackButton()->IsEnabled());
    // The calibration is in the card while the page waits.
    Ramp card{};
    card = m_x.Read();
    EXPECT_LT(std::min({card[255], card[511], card[767]}), 65535 - 100)
        << "the 6500 K curves lower at least one channel";
    SaveWindowPng(frame, "display_sensor_pause");
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    PumpEvents(1200ms);
    EXPECT_FALSE(page->IsRunning());
    EXPECT_FALSE(page->IsMeasuring());
    EXPECT_EQ(1, page->GetStage());
    EXPECT_EQ(0, vd->m_monitorCalibrated);
    EXPECT_TRUE(program.BackButton()->IsEnabled());
    EXPECT_TRUE(env.boxes.empty());
}

// The LCD sensor's black waits three seconds (on the page's clock, here the
// test's): the black patch is up and the page keeps painting meanwhile.
TEST_F(DisplayProfilePages, LcdSensorBlackWaitsWhileThePagePaints)
{
    vd->CloseSensor(1);
    vd->m_viewDeviceSelection = 8;
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    CQuarelSensorDlg* page = OpenSensorPage();
    ASSERT_NE(page, nullptr);
    page->SetCycleClock(&m_clock);
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return page->GetStage() == 3 && page->GetReadingIndex() == 1; }, 20s));
    // Ticks come and go; the black stays up unread.
    PumpEvents(500ms);
    EXPECT_TRUE(page->IsMeasuring());
    EXPECT_EQ(1, page->GetReadingIndex());
    EXPECT_EQ(0u, page->GetPatchSwatch()->GetColor() & 0xFFFFFFu);
    SaveWindowPng(frame, "display_sensor_lcd_black_wait");
    m_clock.Advance(std::chrono::milliseconds(CQuarelSensorDlg::kBlackHoldMs - 100));
    PumpEvents(300ms);
    EXPECT_TRUE(page->IsMeasuring());
    m_clock.Advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(WaitFor([&] { return !page->IsRunning(); }, 10s));
    EXPECT_EQ(1, vd->m_monitorCalibrated);
    EXPECT_TRUE(env.boxes.empty());
    page->SetCycleClock(nullptr);
}

// Back: the identity ramp goes in and the page the run came from follows.
TEST_F(DisplayProfilePages, BackGoesWhereTheRunCameFrom)
{
    struct Row
    {
        int calibrateFirst, advanced, type;
        double lcdPureWhiteMin, lightestBlack;
        int page;
    } rows[] = {{0, 0, 2, -1.0, -1.0, 34}, {1, 1, 2, -1.0, -1.0, 21}, {1, 0, 2, -1.0, -1.0, 22},
                {1, 0, 2, 80.0, -1.0, 27},  {1, 0, 1, -1.0, -1.0, 28}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.page);
        CQuarelSensorDlg* page = OpenSensorPage();
        ASSERT_NE(page, nullptr);
        vd->m_calibrateFirst = r.calibrateFirst;
        vd->m_advancedMode = r.advanced;
        vd->m_viewDisplayType = r.type;
        vd->m_lcdPureWhiteMin = r.lcdPureWhiteMin;
        vd->m_lightestBlack = r.lightestBlack;
        Ramp half{};
        for (std::size_t i = 0; i < 768; ++i)
            half[i] = std::uint16_t((i % 256) * 128);
        ASSERT_EQ(1, vd->SetGammaRamp(half.data()));
        ASSERT_TRUE(PointerClick(program.BackButton()));
        PumpEvents(50ms);
        EXPECT_EQ(r.page, program.Shell().GetCurrentPageId());
        Ramp card{};
        card = m_x.Read();
        // The identity ramp as the document writes it: 256 per step.
        EXPECT_EQ(0, card[0]);
        EXPECT_EQ(256 * 128, card[128]);
        EXPECT_EQ(256 * 255, card[767]);
    }
}

// The hidden import command: a file of 96 groups stores nothing; one of
// 97 groups (the readings the virtual display gives for the engine's two
// sets) stores them with the fixed white and black and lets the user on.
TEST_F(DisplayProfilePages, ImportNeedsAllNinetySevenPatches)
{
    // The light of every patch through the identity ramp; the secondary
    // set's colours come after a calibration, which is then let go.
    ASSERT_EQ(1, vd->LoadLinearGammaRamp());
    std::shared_ptr<CVirtualDisplay> display = SimulatedVirtualDisplay();
    std::vector<_viewReading> readings;
    auto lightOf = [&](COLORREF c) {
        const DisplayXYZ xyz = display->Steady(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        const double sum = xyz.X + xyz.Y + xyz.Z;
        return _viewReading{xyz.Y / kCandelasPerFootLambert, xyz.X / sum, xyz.Y / sum};
    };
    for (int i = 0; i < 33; ++i) {
        COLORREF c = 0;
        ASSERT_EQ(S_OK, vd->GetPrimaryPatchColor(i, &c));
        readings.push_back(lightOf(c));
        ASSERT_EQ(S_OK, vd->StorePrimaryReading(i, readings.back()));
    }
    ASSERT_EQ(1, vd->ComputeCalibration());
    ASSERT_EQ(64, vd->GetSecondaryPatchCount());
    for (int i = 0; i < 64; ++i) {
        COLORREF c = 0;
        ASSERT_EQ(S_OK, vd->GetSecondaryPatchColor(i, &c));
        readings.push_back(lightOf(c));
    }
    vd->ReleaseEngineObjects();
    ASSERT_EQ(S_OK, vd->SetGammaSelection(139));

    auto write = [&](const fs::path& path, std::size_t groups) {
        std::ofstream out(path);
        out << "imported readings\n";
        for (std::size_t i = 0; i < groups; ++i)
            out << "patch " << i << "\nR: 0 G: 0 B: 0\nY:\t" << readings[i].Y << "\tx:\t" << readings[i].x
                << "\ty:\t" << readings[i].y << "\n";
    };
    const fs::path short96 = env.root / "short.txt";
    const fs::path full97 = env.root / "full.txt";
    write(short96, 96);
    write(full97, 97);
    EXPECT_EQ(96u, CQuarelSensorDlg::ReadImportFile(short96.string(), 97).size());
    EXPECT_EQ(97u, CQuarelSensorDlg::ReadImportFile(full97.string(), 97).size());

    CQuarelSensorDlg* page = OpenSensorPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->GetDlgItem(IDC_SENSOR_IMPORT)->IsShown());
    auto import = [&](const fs::path& path) {
        AnswerSave(path, 0);
        wxCommandEvent click(wxEVT_BUTTON, IDC_SENSOR_IMPORT);
        click.SetEventObject(page->GetDlgItem(IDC_SENSOR_IMPORT));
        page->GetDlgItem(IDC_SENSOR_IMPORT)->GetEventHandler()->ProcessEvent(click);
        PumpEvents(50ms);
    };
    import(short96);
    ASSERT_EQ(1u, env.boxes.size());
    EXPECT_EQ("Import Data File Failed", env.boxes[0].text);
    EXPECT_EQ(-1, vd->m_whitePatchIndex);
    EXPECT_FALSE(program.NextButton()->IsEnabled());

    import(full97);
    EXPECT_EQ(1u, env.boxes.size()) << env.boxes.back().text;
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    EXPECT_DOUBLE_EQ(100.0, vd->m_whiteReading.Y);
    EXPECT_DOUBLE_EQ(1.0, vd->m_blackReading.Y);
    EXPECT_GE(vd->m_whitePatchIndex, 0);
    EXPECT_EQ(0, vd->m_monitorCalibrated);
}

// The session saved on the profile page after the large set and opened
// again (as a relaunch with the file does): the page shows the luminances
// read, and Create Profile... makes the table profile from what the session
// kept. A session of the program before it kept them shows them as unknown.
TEST_F(DisplayProfilePages, ReopenedSessionShowsTheLuminancesAndBuildsTheLargeSet)
{
    WriteProfileInt("Preferences", "LargePatchSet", 1); // the display preferences' large set
    vd->m_tableBasedProfile = 1;
    ASSERT_NO_FATAL_FAILURE(MeasureThroughDocument(true));
    CCreateViewProfile* create = OpenCreatePage();
    ASSERT_NE(create, nullptr);
    const wxString white = Text(create, IDC_VCP_WHITE_LUMINANCE), black = Text(create, IDC_VCP_BLACK_LUMINANCE);
    EXPECT_TRUE(white.EndsWith(wxString::FromUTF8("cd/m\u00b2"))) << white;
    const fs::path session = env.root / "display run.psn";
    ASSERT_TRUE(program.SaveSession(wxString::FromUTF8(session.string())));

    ASSERT_TRUE(program.LoadSession(wxString::FromUTF8(session.string())));
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CCreateViewProfile*>(program.ShownPage()) != nullptr; }));
    create = dynamic_cast<CCreateViewProfile*>(program.ShownPage());
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ(1, vd->m_tableBasedProfile);
    EXPECT_EQ(white, Text(create, IDC_VCP_WHITE_LUMINANCE));
    EXPECT_EQ(black, Text(create, IDC_VCP_BLACK_LUMINANCE));
    SaveWindowPng(frame, "display_create_reopened");
    const fs::path file = m_icc / "Reopened Large.icm";
    AnswerSave(file, 1);
    ASSERT_TRUE(PointerClick(create->GetDlgItem(IDC_VCP_CREATE)));
    ASSERT_TRUE(WaitForWork([&] { return !create->IsBuilding(); }, disptest::kBuildWork));
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ(1, vd->m_profileCreated);
    ExpectInstalled(file, 0x04000000u, true);

    // An older session: its luminances were never kept.
    const fs::path older = quarel::test::InBuildFolder(QUAREL_SOURCE_DIR) / "tests/display/data/older-display-session.psn";
    ASSERT_TRUE(program.LoadSession(wxString::FromUTF8(older.string())));
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CCreateViewProfile*>(program.ShownPage()) != nullptr; }));
    create = dynamic_cast<CCreateViewProfile*>(program.ShownPage());
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ("N/A", Text(create, IDC_VCP_WHITE_LUMINANCE));
    EXPECT_EQ("N/A", Text(create, IDC_VCP_BLACK_LUMINANCE));
    SaveWindowPng(frame, "display_create_older_session");
}

// A session the program wrote on the profile page after the large set opens
// on that page again with what it kept: the luminances the page showed and
// a reading for every patch of both sets.
TEST_F(DisplayProfilePages, StoredSessionOpensOnItsPageWithItsReadings)
{
    const fs::path stored = quarel::test::InBuildFolder(QUAREL_SOURCE_DIR) / "tests/display/data/display-session.psn";
    ASSERT_TRUE(program.LoadSession(wxString::FromUTF8(stored.string())));
    ASSERT_TRUE(WaitFor([&] { return dynamic_cast<CCreateViewProfile*>(program.ShownPage()) != nullptr; }));
    CCreateViewProfile* create = dynamic_cast<CCreateViewProfile*>(program.ShownPage());
    PumpEvents(100ms);
    EXPECT_TRUE(env.boxes.empty()) << env.boxes.front().text;
    EXPECT_EQ(kWizardDisplay, program.Shell().GetCurrentWizard());
    EXPECT_EQ(program.Shell().GetPageIndex(33, kWizardDisplay) + 1, program.CurrentIndex());
    EXPECT_EQ(wxString::FromUTF8("208.07   cd/m\u00b2"), Text(create, IDC_VCP_WHITE_LUMINANCE));
    EXPECT_EQ(wxString::FromUTF8("  0.25   cd/m\u00b2"), Text(create, IDC_VCP_BLACK_LUMINANCE));
    EXPECT_EQ(1, vd->m_monitorCalibrated);
    auto readings = [&](bool secondary) {
        int n = 0;
        const int count = secondary ? vd->GetSecondaryPatchCount() : vd->GetSessionPatchCount();
        for (int i = 0; i < count; ++i) {
            CmsPtr<IDisplayPatch> patch;
            ColorValue v{};
            if (SUCCEEDED(secondary ? vd->GetSecondaryPatch(i, patch.Out()) : vd->GetSessionPatch(i, patch.Out())))
                n += SUCCEEDED(patch->GetMeasuredColor(&v));
        }
        return n;
    };
    EXPECT_EQ(33, readings(false));
    EXPECT_EQ(64, readings(true));
    double white = 0, black = 0;
    ASSERT_EQ(1, vd->GetWhiteBlackLuminance(&white, &black));
    // The readings as the file keeps them (in single precision).
    EXPECT_NEAR(60.750881, white, 1e-6);
    EXPECT_NEAR(0.073127002, black, 1e-9);
    SaveWindowPng(frame, "display_create_stored_session");
}
