// The display document's sensor operations as the pages and a user meet
// them: the worker's edge cases, the calibration prompt of each instrument
// answered with the pointer, the Retry question after a failed calibration,
// the main window disabled but painting while the document waits, and a
// close asked for during a wait carried out after it.
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/FakeViewDevice.h"
#include "tests/support/Ticker.h"

#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "instruments/wx/VirtualDisplayWindow.h"
#include "instruments/wx/PictDlg.h"

#include <wx/button.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>

using disptest::DisplayDocTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

CPictDlg* ShownPrompt()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<CPictDlg*>(w); d && d->IsShown() && d->IsModal())
            return d;
    return nullptr;
}

wxString Joined(wxString text)
{
    text.Replace("\n", " ");
    return text;
}

class DisplaySensor : public DisplayDocTest
{
protected:
    DisplaySensor() : DisplayDocTest("dispsensor") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        auto script = m_script;
        CProofViewDoc::SetSensorDeviceFactory([script, this](int id) -> std::unique_ptr<CViewDevice> {
            m_madeIds.push_back(id);
            if (id == 5)
                return nullptr;
            return std::make_unique<CFakeViewDevice>(script);
        });
    }
    void TearDown() override
    {
        if (vd)
            vd->CloseSensor(1);
        CProofViewDoc::SetSensorDeviceFactory(nullptr);
        DisplayDocTest::TearDown();
    }
    void Choose(int id, int port = 0)
    {
        vd->m_viewDeviceSelection = id;
        vd->m_viewPortSelection = port;
    }

    std::shared_ptr<FakeViewScript> m_script = std::make_shared<FakeViewScript>();
    std::vector<int> m_madeIds;
};

} // namespace

TEST_F(DisplaySensor, WorkerEdgeCases)
{
    // Opening twice makes one worker.
    Choose(9, 5);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    EXPECT_EQ(1, vd->IsSensorOpen());
    EXPECT_TRUE(vd->OpenSensor().IsDone());
    EXPECT_EQ(1, m_script->made);
    // USB (port choice 5) reaches the driver as port 1.
    EXPECT_EQ(1, m_script->lastPort);

    // A dark request to anything but the LCD sensor takes a normal reading;
    // GetReading says pending while it runs.
    m_script->holdMeasure = true;
    ASSERT_EQ(1, vd->RequestReading(101));
    ASSERT_TRUE(m_script->entered.Wait(5000ms));
    EXPECT_TRUE(vd->GetReading(nullptr).pending);
    m_script->release.Set();
    vd->WaitWhileSensorBusy();
    _viewReading r{};
    EXPECT_TRUE(vd->GetReading(&r).IsTaken());
    EXPECT_DOUBLE_EQ(20.0, r.Y);
    EXPECT_DOUBLE_EQ(0.3290, r.y);
    EXPECT_EQ(1, m_script->measures);
    m_script->holdMeasure = false;

    // A failed reading carries the instrument's words for the pages.
    m_script->measureOk = false;
    ASSERT_EQ(1, vd->RequestReading(0));
    vd->WaitWhileSensorBusy();
    const SensorReading failed = vd->GetReading(&r);
    EXPECT_FALSE(failed.pending);
    EXPECT_TRUE(failed.outcome.IsFailed());
    EXPECT_EQ("the instrument on /dev/ttyUSB0 was disconnected", failed.outcome.Reason());
    m_script->measureOk = true;

    // A close without waiting, then an open: the open waits for the close.
    EXPECT_EQ(1, vd->CloseSensor(0));
    Choose(2, 3);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    EXPECT_EQ(2, m_script->made);
    EXPECT_EQ(1, m_script->alive);
    EXPECT_EQ(3, m_script->lastPort);
    EXPECT_EQ(1, vd->CloseSensor(1));
    EXPECT_EQ(0, vd->IsSensorOpen());
    EXPECT_EQ(0, m_script->alive);

    // Instrument 5 has no driver: no worker remains, no message.
    Choose(5);
    EXPECT_TRUE(vd->OpenSensor().IsFailed());
    EXPECT_EQ(0, vd->IsSensorOpen());
    EXPECT_EQ(0, vd->IsSensorClosing());
    EXPECT_EQ(0, vd->RequestReading(0));
    EXPECT_TRUE(vd->GetReading(nullptr).outcome.IsFailed());
    EXPECT_TRUE(env.boxes.empty());

    // Ids outside 1 to 9 make the Marvolin's driver (id 0).
    Choose(42);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    EXPECT_EQ(0, m_madeIds.back());
    vd->CloseSensor(1);

    // The LCD sensor's dark request reaches its dark reading (which this
    // driver does not have: no reading).
    Choose(8);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    const int measures = m_script->measures;
    ASSERT_EQ(1, vd->RequestReading(101));
    vd->WaitWhileSensorBusy();
    EXPECT_TRUE(vd->GetReading(&r).outcome.IsFailed());
    EXPECT_EQ(measures, m_script->measures);
    vd->CloseSensor(1);

    // Detection stores the choices and leaves the instrument closed.
    EXPECT_TRUE(vd->TestSensor(2, 3, 4).IsDone());
    EXPECT_EQ(2, vd->m_viewDisplayType);
    EXPECT_EQ(3, vd->m_viewDeviceSelection);
    EXPECT_EQ(4, vd->m_viewPortSelection);
    EXPECT_EQ(4, m_script->lastPort);
    EXPECT_EQ(0, vd->IsSensorOpen());
}

TEST_F(DisplaySensor, FailedOpenClosesAndNamesAMissingLibrary)
{
    m_script->openOk = false;
    Choose(6);
    const COutcome failed = vd->OpenSensor();
    EXPECT_TRUE(failed.IsFailed());
    EXPECT_EQ(0, vd->IsSensorOpen());
    EXPECT_EQ(0, env.Count("Unable to locate a required DLL"));
    EXPECT_EQ("the instrument on /dev/ttyUSB0 was disconnected", failed.Reason());
    m_script->state = 1;
    EXPECT_TRUE(vd->OpenSensor().IsFailed());
    EXPECT_EQ(1, vd->GetSensorErrorState());
    ASSERT_EQ(1, env.Count("Unable to locate a required DLL for this device.  Please make sure the application is "
                           "installed correctly."));
    EXPECT_EQ(0, m_script->alive);
    // Plugged in again: the open works.
    m_script->openOk = true;
    m_script->state = 0;
    EXPECT_TRUE(vd->OpenSensor().IsDone());
}

TEST_F(DisplaySensor, CalibrationPromptOfEachInstrument)
{
    const wxString desk = "Place the device on a flat, completely opaque surface such as the top of a desk, then "
                          "click \"Calibrate\".";
    const wxString plate = "Place the device on the calibration plate, then click \"Calibrate\".";
    struct Case
    {
        int id, dialogId, pictureId;
        const char* caption;
        wxString text;
        const char *ok, *cancel;
        bool promptsAgain; // after a calibration
    };
    const Case cases[] = {
        {2, 589, 146, "Calibrate NorvelColor Lumatrim", desk, "Calibrate", "Cancel", false},
        {4, 575, 147, "Calibrate Marvolin", plate, "Calibrate", "Cancel", false},
        {6, 590, 136, "Calibrate HaldenTorwick Iriset", plate, "Calibrate", "Cancel", true},
        {8, 597, 150, "Calibrate QuarelNIVOX", desk, "Cali&brate", "&Cancel", false},
        {9, 8022, 629, "Calibrate QuarelNIVOX Vorq", desk, "Calibrate", "Cancel", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        vd->CloseSensor(1);
        Choose(c.id);
        ASSERT_TRUE(vd->OpenSensor().IsDone());
        const int calibrations = m_script->calibrations;
        int prompts = 0;
        auto answer = [&](int button) {
            return [&, button] {
                CPictDlg* dlg = ShownPrompt();
                if (!dlg || !dlg->IsShownOnScreen())
                    return false;
                ++prompts;
                EXPECT_EQ(c.dialogId, dlg->GetDialogId());
                EXPECT_EQ(c.pictureId, dlg->GetPictureId());
                EXPECT_TRUE(dlg->HasPicture());
                EXPECT_EQ(c.caption, dlg->GetTitle());
                EXPECT_EQ(Joined(c.text), Joined(FindInstrumentItem(dlg, IDC_INSTRUCTION)->GetLabel()));
                EXPECT_EQ(c.ok, dlg->FindWindow(wxID_OK)->GetLabel());
                EXPECT_EQ(c.cancel, dlg->FindWindow(wxID_CANCEL)->GetLabel());
                if (button == wxID_OK) {
                    PumpEvents(100ms);
                    SaveWindowPng(dlg, "sensor-prompt-" + std::to_string(c.dialogId));
                }
                EXPECT_TRUE(PointerClick(dlg->FindWindow(button)));
                return true;
            };
        };
        {
            CTicker ticker(answer(wxID_OK));
            EXPECT_TRUE(vd->CalibrateSensor().IsDone());
            EXPECT_TRUE(ticker.Done());
        }
        EXPECT_EQ(1, prompts);
        EXPECT_EQ(calibrations + 1, m_script->calibrations);
        EXPECT_EQ(c.promptsAgain ? 0 : 1, vd->IsSensorCalibrated(c.id)); // 6 and 7 keep no flag
        if (c.promptsAgain) {
            // Prompted every time; Cancel stops without a failure and
            // calibrates nothing.
            CTicker ticker(answer(wxID_CANCEL));
            const COutcome cancelled = vd->CalibrateSensor();
            EXPECT_TRUE(cancelled.IsCancelled());
            EXPECT_EQ("", cancelled.Reason());
            EXPECT_EQ(2, prompts);
            EXPECT_EQ(calibrations + 1, m_script->calibrations);
        } else {
            // Calibrated in this document's life: neither prompt nor calibration.
            EXPECT_TRUE(vd->CalibrateSensor().IsDone());
            EXPECT_EQ(calibrations + 1, m_script->calibrations);
        }
    }
    // 3 shares 2's flag; 1 has no prompt and calibrates each time.
    vd->CloseSensor(1);
    Choose(3);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    const int before = m_script->calibrations;
    EXPECT_TRUE(vd->CalibrateSensor().IsDone());
    EXPECT_EQ(before, m_script->calibrations);
    vd->CloseSensor(1);
    Choose(1);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    EXPECT_TRUE(vd->CalibrateSensor().IsDone());
    EXPECT_TRUE(vd->CalibrateSensor().IsDone());
    EXPECT_EQ(before + 2, m_script->calibrations);
    // A cancelled prompt of a fresh instrument 8 after a close keeps its flag.
    EXPECT_EQ(1, vd->IsSensorCalibrated(8));
    // Without an open sensor nothing is calibrated.
    vd->CloseSensor(1);
    EXPECT_TRUE(vd->CalibrateSensor().IsFailed());
}

TEST_F(DisplaySensor, FailedCalibrationAsksRetry)
{
    Choose(1);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    m_script->calibrateOk = false;
    env.answers = {IDRETRY, IDCANCEL};
    // Given up after the error: a failure with the instrument's words.
    const COutcome failed = vd->CalibrateSensor();
    EXPECT_TRUE(failed.IsFailed());
    EXPECT_EQ("the instrument on /dev/ttyUSB0 was disconnected", failed.Reason());
    EXPECT_EQ(2, m_script->calibrations);
    ASSERT_EQ(2, env.Count("There was an error calibrating the device.\n"));
    EXPECT_EQ(unsigned(MB_ICONWARNING | MB_RETRYCANCEL), env.boxes.back().style);
    // Retry after the instrument recovered.
    env.answers = {IDRETRY};
    m_script->calibrateOk = true;
    m_script->holdCalibrate = false;
    EXPECT_TRUE(vd->CalibrateSensor().IsDone());
    EXPECT_FALSE(wxIsBusy());
}

TEST_F(DisplaySensor, WaitDisablesTheMainWindowWhichStillPaints)
{
    Choose(9);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    // The view outlives this test's body and paints again while it is torn
    // down: the count lives with the handler, not on this stack.
    auto counted = std::make_shared<int>(0);
    const int& paints = *counted;
    program.ViewWindow()->Bind(wxEVT_PAINT, [counted](wxPaintEvent& e) {
        ++*counted;
        e.Skip();
    });
    m_script->holdMeasure = true;
    m_script->entered.Reset();
    ASSERT_EQ(1, vd->RequestReading(0));
    bool sawDisabled = false, sawBusy = false, sawWaiting = false;
    int paintsBefore = -1;
    int step = 0;
    CTicker ticker([&] {
        switch (step++) {
        case 0:
            sawDisabled = !frame->IsEnabled();
            sawBusy = wxIsBusy();
            sawWaiting = vd->IsWaitingForSensor();
            paintsBefore = paints;
            program.ViewWindow()->Refresh();
            return false;
        case 1:
        case 2: return false;
        default:
            SaveWindowPng(frame, "sensor-wait-disabled");
            m_script->release.Set();
            return true;
        }
    });
    vd->WaitWhileSensorBusy();
    EXPECT_TRUE(ticker.Done());
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(sawWaiting);
    EXPECT_GT(paints, paintsBefore); // painted during the wait
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_FALSE(wxIsBusy());
    EXPECT_FALSE(vd->IsWaitingForSensor());
    EXPECT_TRUE(vd->GetReading(nullptr).IsTaken());
}

TEST_F(DisplaySensor, CloseDuringAWaitTakesEffectAfterIt)
{
    Choose(9);
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    m_script->holdMeasure = true;
    ASSERT_EQ(1, vd->RequestReading(0));
    wxWeakRef<wxFrame> watched(frame);
    bool stillThere = false;
    int step = 0;
    CTicker ticker([&] {
        if (step++ == 0) {
            frame->Close(); // as the window manager's close button asks
            return false;
        }
        stillThere = watched && !frame->IsBeingDeleted() && frame->IsShown();
        m_script->release.Set();
        return true;
    });
    vd->WaitWhileSensorBusy();
    EXPECT_TRUE(ticker.Done());
    EXPECT_TRUE(stillThere);
    EXPECT_TRUE(vd->GetReading(nullptr).IsTaken());
    // The deferred close runs from the event loop after the wait.
    ASSERT_TRUE(WaitFor([&] { return !watched || frame->IsBeingDeleted(); }));
    PumpEvents();
    EXPECT_FALSE(watched);
    WindowClosed();
}

TEST_F(DisplaySensor, SimulatedDisplayShowsWhatTheDocumentShowsAndLoads)
{
    WriteProfileInt("Simulation", "Display", 1);
    vd->m_viewDisplayType = 2; // LCD
    UseVirtualDisplay(false);
    vd->UpdateCurrentMonitor();
    ASSERT_EQ(1, vd->InitMonitorGamma());
    const auto display = SimulatedVirtualDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(VirtualDisplayKind::Lcd, display->Model().kind);
    // The knobs' window comes with it.
    CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow();
    ASSERT_NE(knobs, nullptr);
    EXPECT_TRUE(WaitFor([&] { return knobs->IsShownOnScreen(); }));

    // The fill colour is the patch the virtual display shows.
    ASSERT_EQ(1, vd->FillMonitor(0x00FFFFFF));
    EXPECT_EQ((std::array<int, 3>{255, 255, 255}), display->Patch());
    const double settle = double(display->Model().settle.count());
    const DisplayXYZ identity = display->Steady(255, 255, 255);
    // A ramp the document loads is what the display shows through: half
    // the blue drive leaves a yellower, dimmer white.
    std::array<std::uint16_t, 768> ramp{};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ramp[std::size_t(256 * c + i)] = std::uint16_t(i * 257 / (c == 2 ? 2 : 1));
    ASSERT_EQ(1, vd->SetGammaRamp(ramp.data()));
    const DisplayXYZ halfBlue = display->Steady(255, 255, 255);
    EXPECT_LT(halfBlue.Z, 0.5 * identity.Z);
    EXPECT_LT(halfBlue.Y, identity.Y);
    EXPECT_GT(settle, 0.0);
    vd->RepaintAllWindows();
    vd->RestoreGammaRamp();
    knobs->Destroy();
    PumpEvents();
    UseVirtualDisplay(false);
    UseSimulatedRampBackend(false);
}
