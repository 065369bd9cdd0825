#pragma once
// The display document inside a shown main frame, with a fresh settings
// file per test.

#include "tests/support/ProgramUnderTest.h"
#include "tests/support/ShellEnv.h"

#include "core/DisplayProfileInfo.h"
#include "core/wx/Preferences.h"
#include "controls/MButton.h"
#include "core/wx/ColorDirectory.h"
#include "display/ConnectDialog.h"
#include "display/ViewMeasureCycle.h"
#include "display/ProofViewDoc.h"
#include "display/ViewOptions.h"
#include "core/EngineClient.h"
#include "engine/CmsError.h"
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"
#include "platform/GammaRamp.h"
#include "platform/WaitClock.h"
#include "wizard/ControlIds.h"
#include "wizard/PageDialog.h"
#include "wizard/Shell.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <filesystem>
#include <string>

namespace disptest {

using quarel::test::CProgramUnderTest;

class DisplayDocTest : public ::testing::Test
{
protected:
    explicit DisplayDocTest(const std::string& tag = "dispdoc") : env(tag) {}
    void SetUp() override
    {
        if (GetAppProfile())
            CloseAppProfile();
        ASSERT_TRUE(OpenAppProfile("QuarelProfiler"));
        // The program object hands out the colour engine; wxTheApp stays
        // the harness's.
        const std::filesystem::path pref = env.root / "data/Norvel/QuarelProfiler/Preferences";
        env.SeedPreferenceFolder(pref);
        WriteProfileString("Preferences", "PreferencePath", wxString::FromUTF8(pref.string()));
        program.UseScreenGammaRamp();
        ASSERT_TRUE(program.Start());
        frame = program.MainFrame();
        vd = program.Shell().GetViewDoc();
        ASSERT_NE(vd, nullptr);
    }
    void TearDown() override
    {
        program.Finish();
        CloseAppProfile();
        SetGammaRampBackend(nullptr);
        CProofViewDoc::SetMonitorSource(nullptr);
    }
    static bool HasKey(const wxString& section, const wxString& key)
    {
        return GetProfileString(section, key, "\x01missing") != "\x01missing";
    }
    // The test closed the main window itself.
    void WindowClosed()
    {
        program.WindowClosed();
        frame = nullptr;
    }

    shelltest::ShellEnv env;
    CProgramUnderTest program{CProgramUnderTest::Kind::WindowAndProgram};
    wxFrame* frame = nullptr;
    CProofViewDoc* vd = nullptr;
};

// While alive, the measuring pages and dialogs poll for readings on a clock
// of the test's instead of a 100 ms timer; the clock moves one poll on each
// time a wait of the test looks at its condition. Readings then go on at
// the pace of the test's looks, and no look misses a patch the user would
// have seen.
class TickedMeasuring
{
public:
    TickedMeasuring() { CViewMeasureCycle::SetTickClock(&m_clock); }
    ~TickedMeasuring() { CViewMeasureCycle::SetTickClock(nullptr); }
    TickedMeasuring(const TickedMeasuring&) = delete;
    TickedMeasuring& operator=(const TickedMeasuring&) = delete;
    // One poll's time on: for steps inside a modal loop, where no wait of
    // the test looks.
    void Tick() { m_clock.Advance(std::chrono::milliseconds(CViewMeasureCycle::kTimerInterval)); }
    // Lets n polls go by, events handled after each: what n ticks of the
    // real timer would have done.
    void Pass(int n)
    {
        for (int i = 0; i < n; ++i) {
            Tick();
            quarel::test::PumpEvents(std::chrono::milliseconds(20));
        }
    }

private:
    CManualWaitClock m_clock;
    quarel::test::CWaitStep m_step{[this] { Tick(); }};
};

// Whether the view shows the home page.
inline bool OnHomePage(const CProgramUnderTest& program)
{
    return program.ShownPage() && program.ShownPage() == program.HomePage();
}

// The display wizard's first page, as the home page's display task opens it
// (null when it did not open).
inline CViewOptions* OpenDisplayOptions(CProgramUnderTest& program)
{
    using namespace quarel::test;
    using namespace std::chrono_literals;
    if (!OnHomePage(program)) {
        program.OnHome();
        WaitFor([&] { return OnHomePage(program); });
    }
    PumpEvents();
    CPageDialog* home = OnHomePage(program) ? program.ShownPage() : nullptr;
    if (!home || !PointerClick(home->GetDlgItem(IDC_TASK_DISPLAY)))
        return nullptr;
    WaitFor([&] { return dynamic_cast<CViewOptions*>(program.ShownPage()) != nullptr; });
    PumpEvents(100ms);
    return dynamic_cast<CViewOptions*>(program.ShownPage());
}

// The instrument's prompt (any modal dialog with an OK button but the
// connecting one) answered with OK by the pointer; false while none shows.
// A step for a CTicker.
inline bool PressOkOnInstrumentPrompt()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w);
            d && d->IsModal() && !dynamic_cast<CConnectDialog*>(d) && d->FindWindow(wxID_OK)) {
            quarel::test::PointerClick(d->FindWindow(wxID_OK));
            return true;
        }
    return false;
}

// The user's ICC folder, made when missing (empty when there is none).
inline std::filesystem::path UserIccFolder()
{
    wxString folder;
    if (!GetColorDirectory(folder))
        return {};
    const std::filesystem::path path(folder.utf8_string());
    std::filesystem::create_directories(path);
    return path;
}

// One reading of a colour filled on the monitor, as the pages take it.
inline _viewReading ReadFilled(CProofViewDoc* vd, COLORREF color)
{
    _viewReading r{};
    EXPECT_EQ(1, vd->FillMonitor(color));
    EXPECT_EQ(1, vd->RequestReading(100));
    vd->WaitWhileSensorBusy();
    const SensorReading got = vd->GetReading(&r);
    EXPECT_TRUE(got.IsTaken()) << got.outcome.Reason();
    return r;
}

// One stage of the patch-measuring page: each patch's colour filled, read
// and stored.
inline void MeasureStage(CProofViewDoc* vd, int count, HRESULT (CProofViewDoc::*color)(int, COLORREF*),
                         HRESULT (CProofViewDoc::*store)(int, const _viewReading&))
{
    for (int i = 0; i < count; ++i) {
        COLORREF c = 0;
        ASSERT_EQ(S_OK, (vd->*color)(i, &c));
        ASSERT_EQ(S_OK, (vd->*store)(i, ReadFilled(vd, c)));
    }
}

// The patch-measuring page's stages through the document: the primary set
// through the identity ramp, the calibration, the secondary set
// (table-based), the calibration loaded, white and black through it.
inline void MeasurePatches(CProofViewDoc* vd, bool tableBased)
{
    vd->m_tableBasedProfile = tableBased ? 1 : 0;
    vd->m_monitorCalibrated = 0;
    ASSERT_EQ(1, vd->LoadLinearGammaRamp());
    ASSERT_EQ(33, vd->GetPrimaryPatchCount());
    MeasureStage(vd, 33, &CProofViewDoc::GetPrimaryPatchColor, &CProofViewDoc::StorePrimaryReading);
    ASSERT_EQ(1, vd->ComputeCalibration());
    if (tableBased) {
        ASSERT_EQ(1, vd->LoadLinearGammaRamp());
        ASSERT_EQ(64, vd->GetSecondaryPatchCount());
        MeasureStage(vd, 64, &CProofViewDoc::GetSecondaryPatchColor, &CProofViewDoc::StoreSecondaryReading);
        ASSERT_EQ(1, vd->FinishSecondaryStage());
    }
    ASSERT_EQ(1, vd->ApplyEngineGammaRamp());
    MeasureStage(vd, 2, &CProofViewDoc::GetWhiteBlackPatchColor, &CProofViewDoc::StoreWhiteBlackReading);
    vd->m_monitorCalibrated = 1;
}

// The simulated colorimeter opened on the virtual LCD (time on clock, so it
// settles at once), which sees the video-card ramp; the targets of the
// target pages: 6500 K, gamma 2.2.
inline void StartSimulatedLcd(CProofViewDoc* vd, CManualWaitClock& clock)
{
    WriteProfileInt("Simulation", "Instruments", 1);
    UseVirtualDisplay(false);
    UseVirtualDisplay(true, VirtualDisplayKind::Lcd, clock);
    ASSERT_NE(SimulatedVirtualDisplay(), nullptr);
    SimulatedVirtualDisplay()->SetModel(VirtualDisplayModel::Lcd());
    vd->m_viewDisplayType = 2;
    vd->UpdateCurrentMonitor();
    ASSERT_EQ(1, vd->InitMonitorGamma());
    ASSERT_EQ(1, vd->CanSetGammaRamp());
    vd->m_viewDeviceSelection = 1;
    vd->m_sensorBeep = 0;
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    ASSERT_TRUE(vd->CalibrateSensor().IsDone());
    vd->m_targetWhite.SelectFixed(2);
    ASSERT_EQ(S_OK, vd->SetGammaSelection(139));
}

// The engine as the program object hands it to the profile questions.
inline void ConnectEngine(CProgramUnderTest& program)
{
    CShell* shell = &program.Shell();
    SetDisplayProfileEngineAccess({[&program, shell](bool second) -> ICmsUnknown* {
                                       ICmsUnknown* cms = nullptr;
                                       return (second ? program.GetSecondCmsObject(cms)
                                                      : shell->GetCmsObject(cms, false))
                                                  ? cms
                                                  : nullptr;
                                   },
                                   [shell]() -> ICmsProfileFile* {
                                       ICmsProfileFile* session = nullptr;
                                       if (FAILED(shell->GetCmsInterface(&session)) || !session)
                                           return nullptr;
                                       session->AddRef();
                                       return session;
                                   }});
}


// The display document with the simulated display (the virtual display on
// the test's manual clock, behind a simulated video card) and the simulated
// instruments; profiles go to a scratch folder.
class VirtualDisplayTest : public DisplayDocTest
{
protected:
    explicit VirtualDisplayTest(const std::string& tag) : DisplayDocTest(tag) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        WriteProfileInt("Simulation", "Display", 1);
        WriteProfileInt("Simulation", "Instruments", 1);
        // The virtual display on a manual clock before the document turns
        // the simulation on (it keeps a display that exists).
        UseVirtualDisplay(false);
        UseVirtualDisplay(true, VirtualDisplayKind::Lcd, m_clock);
        m_display = SimulatedVirtualDisplay();
        ASSERT_NE(m_display, nullptr);
        m_folder = env.root / "profiles";
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override
    {
        if (vd) {
            vd->CloseSensor(1);
            vd->RestoreGammaRamp();
            vd->RepaintAllWindows();
        }
        if (CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow())
            knobs->Destroy();
        quarel::test::PumpEvents();
        m_display.reset();
        UseVirtualDisplay(false);
        UseSimulatedRampBackend(false);
        DisplayDocTest::TearDown();
    }

    // The display options and instrument pages: the display's kind, the
    // monitor's ramp, the instrument (1: no prompt) opened and calibrated.
    void StartWith(const VirtualDisplayModel& model)
    {
        vd->m_viewDisplayType = model.kind == VirtualDisplayKind::Crt ? 1 : 2;
        m_display->SetModel(model);
        vd->UpdateCurrentMonitor();
        ASSERT_EQ(1, vd->InitMonitorGamma());
        ASSERT_EQ(m_display, SimulatedVirtualDisplay());
        if (!vd->IsSensorOpen()) {
            vd->m_viewDeviceSelection = 1;
            vd->m_sensorBeep = 0;
            ASSERT_TRUE(vd->OpenSensor().IsDone());
            ASSERT_TRUE(vd->CalibrateSensor().IsDone());
        }
    }

    // The creation page's worker on what was measured: the version (0
    // leaves the engine's), the large set's compression (as the engine
    // takes it), the build, its name, saved into the scratch folder. Empty
    // when anything failed.
    std::filesystem::path BuildAndSave(const std::string& name, std::uint32_t version, double compression)
    {
        ICmsProfileFile* file = nullptr;
        ICmsDisplayProfile* profiler = nullptr;
        EXPECT_EQ(S_OK, program.Shell().GetCmsInterface(&file));
        EXPECT_EQ(S_OK, vd->GetDisplayProfiler(&profiler));
        if (!file || !profiler)
            return {};
        if (version) {
            CmsPtr<IProfileParameters> params;
            EXPECT_EQ(S_OK, CmsQueryRequired(profiler, IID_IProfileParameters, params));
            EXPECT_EQ(S_OK, params->SetProfileVersion(version));
        }
        CmsPtr<ICmsEditableProfile> made;
        if (vd->m_tableBasedProfile == 1) {
            EXPECT_EQ(S_OK, profiler->SetGamutCompression(compression));
            EXPECT_EQ(S_OK, file->BuildLargeDisplayProfile(profiler, 0, made.Out())) << CmsLastError();
        } else {
            EXPECT_EQ(S_OK, file->BuildDisplayProfile(profiler, 0, made.Out())) << CmsLastError();
        }
        if (!made)
            return {};
        EXPECT_EQ(S_OK, made->SetProfileDescription(AnsiToWide(name).c_str()));
        CmsPtr<ICmsPersistFile> persist;
        EXPECT_EQ(S_OK, CmsQueryRequired(made.Get(), IID_ICmsPersistFile, persist));
        const std::filesystem::path path = m_folder / (name + ".icm");
        EXPECT_EQ(S_OK, persist->Save(AnsiToWide(path.string()).c_str(), 1));
        return path;
    }

    CManualWaitClock m_clock;
    std::shared_ptr<CVirtualDisplay> m_display;
    std::filesystem::path m_folder;
};

} // namespace disptest
