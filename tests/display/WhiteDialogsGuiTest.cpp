// The white adjustment, ambient-light and on-screen-display dialogs as a user
// runs them: Measure and Done clicked with the pointer, readings from a
// scripted instrument (or the simulated colorimeter on the virtual display),
// polled on the test's clock, the LCD sensor's black wait on a manual clock.
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/FakeViewDevice.h"
#include "tests/support/Ticker.h"

#include "controls/ColorControl.h"
#include "controls/RangeReadoutCtrl.h"
#include "display/AdjustWhiteDlg.h"
#include "display/MeasureAmbient.h"
#include "display/MeasureOSDDlg.h"
#include "display/ViewMeasureIds.h"
#include "display/ViewMeasureTexts.h"
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"

#include <wx/button.h>

#include <sys/syscall.h>
#include <unistd.h>

using disptest::DisplayDocTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

// A reading is written luminance first, then CIE x and y. These three stand for the red, green and
// blue patches, which the white adjustment measures before its first white, so they must be queued
// in this order.
const _viewReading kRed{21.0, 0.64, 0.33}, kGreen{71.0, 0.30, 0.60}, kBlue{7.0, 0.15, 0.06};

// The expected targets are built with WhitePointTarget's own conversion, so the tests compare the
// dialog's choice of temperature and not a second formula for its chromaticity.
WhitePointTarget Kelvin(int k)
{
    WhitePointTarget t;
    t.SetCustomTemperature(k, TRUE);
    return t;
}

// Looks the preset up by its 6504 K, so the tests don't depend on its place among the nine. The
// result is -1 when none matches; the first test asserts on that before it uses the index.
int D65Preset()
{
    for (int n = 0; n < 9; ++n) {
        int kelvin = 0;
        double x = 0, y = 0;
        WhitePointTarget::GetPreset(n, &kelvin, &x, &y);
        if (kelvin == 6504)
            return n;
    }
    return -1;
}

WhitePointTarget D65White()
{
    WhitePointTarget t;
    t.SetFixedType(D65Preset(), TRUE);
    return t;
}

// What the white adjustment shows after each reading it is handed.
class CWatchedAdjustWhite : public CAdjustWhiteDlg
{
public:
    using CAdjustWhiteDlg::CAdjustWhiteDlg;
    // The base class handles the reading first, so the flag tells what the user sees after it. Its
    // answer is passed on unchanged and the cycle runs as it would without the watcher. A missing
    // control counts as not shown.
    int OnReading(int index, const _viewReading& reading) override
    {
        const int more = CAdjustWhiteDlg::OnReading(index, reading);
        wxWindow* red = FindWindow(IDC_VIEW_RED_READOUT);
        wxWindow* lum = FindWindow(IDC_VIEW_LUM_TEXT);
        shown.push_back(red && red->IsShown() && lum && lum->IsShown());
        return more;
    }
    // One entry per reading handed on, so the tests also use its size to wait for a given number
    // of readings.
    std::vector<bool> shown;
};

// Sets up a document whose instrument is a script shared with the test, and keeps the dialogs made
// through Make until TearDown. Tests only hide those dialogs; destroying one themselves would
// leave a dead pointer in the list.
class WhiteDialogs : public DisplayDocTest
{
protected:
    WhiteDialogs() : DisplayDocTest("whitedlg") {}
    void SetUp() override
    {
        // A fatal failure in the base SetUp leaves only that function. Without this wrapper the
        // lines below would go on with a fixture that is not ready.
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        // The factory captures its own shared pointer rather than the fixture, so the fake devices
        // and the test work on the same script and the script lives as long as any of them holds
        // it.
        auto s = script;
        // The device number is ignored: whichever instrument a test selects, the fake is made.
        // Selecting 1, 8 or 9 changes only how the program treats it.
        CProofViewDoc::SetSensorDeviceFactory(
            [s](int) -> std::unique_ptr<CViewDevice> { return std::make_unique<CFakeViewDevice>(s); });
        vd->m_viewDeviceSelection = 1;
        vd->m_sensorBeep = 0;
        UseVirtualDisplay(true);
    }
    void TearDown() override
    {
        // A test may end with a reading still held at the instrument, as the one that presses Done
        // before the first white does. The hold is lifted before the dialogs and the sensor are
        // taken down.
        script->release.Set();
        for (wxDialog* d : dialogs) {
            // A running cycle is ended before its dialog is destroyed, so that no later tick works
            // on a window that is going away. The events pumped after the loop let wxWidgets carry
            // out the deferred deletion.
            if (auto* cycle = dynamic_cast<CViewMeasureCycle*>(d); cycle && cycle->IsMeasuring())
                cycle->EndMeasuring();
            d->Destroy();
        }
        PumpEvents();
        // The document can be missing when SetUp failed early, and TearDown runs all the same.
        if (vd)
            vd->CloseSensor(1);
        // The factory is static and outlives the fixture, so it is put back or the next test would
        // get this one's fake.
        CProofViewDoc::SetSensorDeviceFactory(nullptr);
        UseVirtualDisplay(false);
        DisplayDocTest::TearDown();
    }
    // For dialogs shown without a modal loop. They must live on the heap, since TearDown calls
    // Destroy on them; a dialog on the stack must not be entered in this list.
    template <class D>
    D* Make()
    {
        auto* d = new D(vd, frame);
        dialogs.push_back(d);
        return d;
    }
    // Adds to the end of the queue. The script is read from the instrument's worker thread as
    // well, hence the lock. Once the queue is used up the instrument goes on with script->reading.
    void Queue(std::initializer_list<_viewReading> readings)
    {
        std::lock_guard<std::mutex> lock(script->lock);
        for (const auto& r : readings)
            script->queue.push_back(r);
    }
    // A missing control gives a text of its own, so a comparison with an empty string fails
    // instead of passing by accident.
    static wxString Text(wxWindow* dialog, int id)
    {
        wxWindow* w = dialog->FindWindow(id);
        return w ? w->GetLabel() : wxString("<none>");
    }
    // False for a hidden control and for one the template doesn't have, so an EXPECT_FALSE on it
    // accepts both.
    static bool Shown(wxWindow* dialog, int id)
    {
        wxWindow* w = dialog->FindWindow(id);
        return w && w->IsShown();
    }
    // Null when the control is missing or of another class. The tests use the result unchecked, so
    // ask only for readouts the dialog is known to have.
    static CRangeReadoutCtrl* Readout(wxWindow* dialog, int id)
    {
        return dynamic_cast<CRangeReadoutCtrl*>(dialog->FindWindow(id));
    }
    // Shows the dialog without blocking and waits until it is really on the screen, which a
    // pointer click needs. False after three seconds without it.
    static bool ShowAndWait(wxDialog* d)
    {
        d->Show();
        return WaitFor([&] { return d->IsShownOnScreen(); }, 3s);
    }

    std::shared_ptr<FakeViewScript> script = std::make_shared<FakeViewScript>();
    std::vector<wxDialog*> dialogs;
    disptest::TickedMeasuring m_ticks;
};

} // namespace

TEST_F(WhiteDialogs, AdjustWhiteMeasuresAgainstItsTargetAndCentresAtTheTarget)
{
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    const int d65 = D65Preset();
    ASSERT_GE(d65, 0);
    WhitePointTarget native, nothing, preset, custom;
    native.SelectMonitorNative();
    preset.SelectFixed(d65);
    custom.SetCustomTemperature(5000, TRUE);
    // The target given to the dialog, the one it should aim at and the start of its text. Monitor
    // native and an untouched target have no temperature of their own here: both are expected to
    // become 7500 K.
    struct Case
    {
        const char* name;
        WhitePointTarget given;
        WhitePointTarget aimed;
        const char* kelvin;
    } cases[] = {
        {"native", native, Kelvin(7500), "7500 K"},
        {"none", nothing, Kelvin(7500), "7500 K"},
        {"D65", preset, D65White(), "6504 K"},
        {"custom", custom, Kelvin(5000), "5000 K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* dlg = Make<CWatchedAdjustWhite>();
        dlg->m_target = c.given;
        ASSERT_TRUE(ShowAndWait(dlg));
        // Whatever kind was given, the dialog turns its target into a custom one. That is why the
        // chromaticities are compared below and not the targets as a whole.
        EXPECT_TRUE(dlg->m_target.bIsCustom);
        EXPECT_DOUBLE_EQ(c.aimed.GetCIEx(), dlg->m_target.GetCIEx());
        EXPECT_DOUBLE_EQ(c.aimed.GetCIEy(), dlg->m_target.GetCIEy());
        // The comparisons above set two results of the same class against each other. The literal
        // numbers here tie one of them to the known D65 white.
        if (std::string(c.name) == "D65") {
            EXPECT_NEAR(0.3127, dlg->m_target.GetCIEx(), 1e-4);
            EXPECT_NEAR(0.3290, dlg->m_target.GetCIEy(), 1e-4);
        }
        EXPECT_TRUE(Text(dlg, IDC_VIEW_TARGET_TEXT).StartsWith(c.kelvin)) << Text(dlg, IDC_VIEW_TARGET_TEXT);
        EXPECT_EQ(WhiteText(dlg->m_target), Text(dlg, IDC_VIEW_TARGET_TEXT));
        for (int id : {IDC_VIEW_MEASURED_TEXT, IDC_VIEW_LUM_TEXT, IDC_VIEW_RED_READOUT, IDC_VIEW_GREEN_READOUT,
                       IDC_VIEW_BLUE_READOUT})
            EXPECT_FALSE(Shown(dlg, id)) << id;
        EXPECT_EQ(*wxWHITE, dlg->GetBackgroundColour());

        // The primaries, then a white exactly at the target.
        const _viewReading white{30.0, dlg->m_target.GetCIEx(), dlg->m_target.GetCIEy()};
        Queue({kRed, kGreen, kBlue, white});
        {
            // Answers from the fifth reading on, when the four queued ones are used up, so the run
            // keeps seeing the same white until Done is clicked.
            std::lock_guard<std::mutex> lock(script->lock);
            script->reading = white;
        }
        wxWindow* measure = dlg->FindWindow(IDC_VIEW_MEASURE);
        ASSERT_TRUE(PointerClick(measure));
        ASSERT_TRUE(dlg->IsMeasuring());
        EXPECT_EQ("Done", measure->GetLabel());
        EXPECT_EQ(wxColour(64, 64, 64), dlg->GetBackgroundColour());
        // The run doesn't stop by itself, so more than six readings may have come by now. The
        // check takes the first six: three primaries, the queued white and two repeats of it.
        ASSERT_TRUE(WaitFor([&] { return dlg->shown.size() >= 6; }, 5s));
        // Nothing new from the primaries; the first white shows it all.
        EXPECT_EQ((std::vector<bool>{false, false, false, true, true, true}),
                  std::vector<bool>(dlg->shown.begin(), dlg->shown.begin() + 6));
        // 0.5 is the middle of a readout's range, where the marker stands when the measured white
        // is as far from that primary as the target is.
        for (int id : {IDC_VIEW_RED_READOUT, IDC_VIEW_GREEN_READOUT, IDC_VIEW_BLUE_READOUT})
            EXPECT_NEAR(0.5, Readout(dlg, id)->GetValue(), 1e-9) << id;
        // The reading's luminance is converted for display: 30.0 * 10.76 / pi is about 102.75
        // cd/m2.
        EXPECT_EQ(CandelaText(30.0 * 10.76 / 3.141592653589793), Text(dlg, IDC_VIEW_LUM_TEXT));
        WhitePointTarget measured;
        measured.SetCustomXY(white.x, white.y, TRUE);
        EXPECT_EQ(WhiteText(measured), Text(dlg, IDC_VIEW_MEASURED_TEXT));
        if (std::string(c.name) == "D65")
            SaveWindowPng(dlg, "adjust-white-measuring");

        // The same button starts and stops. After a measured white it offers Remeasure and the
        // values stay; a stop before any white goes back to Measure, as a later test checks.
        ASSERT_TRUE(PointerClick(measure));
        EXPECT_FALSE(dlg->IsMeasuring());
        EXPECT_EQ("Remeasure", measure->GetLabel());
        EXPECT_TRUE(Shown(dlg, IDC_VIEW_RED_READOUT));
        EXPECT_TRUE(Shown(dlg, IDC_VIEW_MEASURED_TEXT));
        EXPECT_EQ(*wxWHITE, dlg->GetBackgroundColour());
        if (std::string(c.name) == "D65")
            SaveWindowPng(dlg, "adjust-white-done");
        dlg->Hide();
    }
}

TEST_F(WhiteDialogs, AdjustWhiteMarkersMoveATenthPerHundredthOfDistance)
{
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    // Red (0.64, 0.33) and the target (0.3127, 0.3290) lie on a nearly
    // horizontal line: a white 0.01 further left is 0.01 further from red
    // and closer to blue, nearly as far from green.
    auto* dlg = Make<CWatchedAdjustWhite>();
    dlg->m_target.SetCustomXY(0.3127, 0.3290, TRUE);
    ASSERT_TRUE(ShowAndWait(dlg));
    const _viewReading white{30.0, 0.3027, 0.3290};
    // Only the primaries are queued; the fourth reading and those after it are the white set as
    // script->reading.
    Queue({kRed, kGreen, kBlue});
    {
        std::lock_guard<std::mutex> lock(script->lock);
        script->reading = white;
    }
    ASSERT_TRUE(PointerClick(dlg->FindWindow(IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return dlg->shown.size() >= 4; }, 5s));
    // The white is 0.01 further from red than the target, so the marker drops by 0.1 from the
    // middle: 0.5 - 10 * 0.01 = 0.40. By the same rule blue, about 0.005 nearer, comes to about
    // 0.55, and green, about 0.0003 nearer, stays close to 0.5.
    EXPECT_NEAR(0.40, Readout(dlg, IDC_VIEW_RED_READOUT)->GetValue(), 0.002);
    EXPECT_GT(Readout(dlg, IDC_VIEW_BLUE_READOUT)->GetValue(), 0.5);
    EXPECT_NEAR(0.5, Readout(dlg, IDC_VIEW_GREEN_READOUT)->GetValue(), 0.05);
}

TEST_F(WhiteDialogs, AdjustWhiteDoneBeforeTheFirstWhiteHidesTheValues)
{
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    auto* dlg = Make<CWatchedAdjustWhite>();
    ASSERT_TRUE(ShowAndWait(dlg));
    Queue({kRed, kGreen});
    ASSERT_TRUE(PointerClick(dlg->FindWindow(IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return dlg->shown.size() >= 2; }, 5s));
    script->holdMeasure = true; // the blue (or the first white) never comes
    m_ticks.Pass(2);
    EXPECT_TRUE(Shown(dlg, IDC_VIEW_MEASURED_TEXT));
    EXPECT_EQ("Measuring...", Text(dlg, IDC_VIEW_MEASURED_TEXT));
    SaveWindowPng(dlg, "adjust-white-primaries");
    ASSERT_TRUE(PointerClick(dlg->FindWindow(IDC_VIEW_MEASURE)));
    // Done doesn't wait for the instrument: the held reading is not released until TearDown, yet
    // the run is over at once.
    EXPECT_FALSE(dlg->IsMeasuring());
    // No white was measured, so the dialog must not claim a result: the button says Measure again
    // rather than Remeasure, and the "Measuring..." text goes with the other values.
    EXPECT_EQ(0, dlg->m_shownMeasured);
    EXPECT_EQ("Measure", Text(dlg, IDC_VIEW_MEASURE));
    for (int id : {IDC_VIEW_MEASURED_TEXT, IDC_VIEW_MEASURED_LABEL, IDC_VIEW_LUM_TEXT, IDC_VIEW_RED_READOUT})
        EXPECT_FALSE(Shown(dlg, id)) << id;
}

TEST_F(WhiteDialogs, AdjustWhiteOnTheVirtualDisplayCentresWhenItsWhiteIsTheTarget)
{
    CManualWaitClock clock;
    WriteProfileInt("Simulation", "Display", 1);
    WriteProfileInt("Simulation", "Instruments", 1);
    // SetUp has already turned the display on with its default arguments. It is turned off and on
    // again to be an LCD that runs on the manual clock.
    UseVirtualDisplay(false);
    UseVirtualDisplay(true, VirtualDisplayKind::Lcd, clock);
    CProofViewDoc::SetSensorDeviceFactory(nullptr); // the simulated colorimeter
    const auto display = SimulatedVirtualDisplay();
    ASSERT_NE(display, nullptr);
    // The monitor's ramp as the options page leaves it.
    vd->m_viewDisplayType = 2;
    vd->UpdateCurrentMonitor();
    ASSERT_EQ(1, vd->InitMonitorGamma());
    // Setting up the ramp must leave the same display in place, because the models below are set
    // through this pointer.
    ASSERT_EQ(display, SimulatedVirtualDisplay());
    WhitePointTarget native, d65;
    native.SelectMonitorNative();
    d65.SelectFixed(D65Preset());
    // The screen is given the very white the dialog should aim at, so a correct measurement puts
    // the markers in the middle. For monitor native that is 7500 K, as in the first test.
    struct Case
    {
        const char* name;
        WhitePointTarget given;
        WhitePointTarget screenWhite;
    } cases[] = {{"native", native, Kelvin(7500)}, {"D65", d65, D65White()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualDisplayModel model = VirtualDisplayModel::Lcd();
        model.white = {c.screenWhite.GetCIEx(), c.screenWhite.GetCIEy()};
        display->SetModel(model);
        // The sensor is closed and opened again after the model has changed, so each case measures
        // with a newly opened instrument.
        vd->CloseSensor(1);
        ASSERT_TRUE(vd->OpenSensor().IsDone());
        auto* dlg = Make<CWatchedAdjustWhite>();
        dlg->m_target = c.given;
        ASSERT_TRUE(ShowAndWait(dlg));
        ASSERT_TRUE(PointerClick(dlg->FindWindow(IDC_VIEW_MEASURE)));
        // Three primaries and two whites.
        ASSERT_TRUE(WaitFor([&] { return dlg->shown.size() >= 5; }, 5s));
        // The primaries were red, green and blue patches on the screen.
        EXPECT_NEAR(model.primaries[0][0], dlg->m_primaries[0].x, 0.003);
        EXPECT_NEAR(model.primaries[2][1], dlg->m_primaries[2].y, 0.003);
        // These readings come from the simulated screen and not from a script, so they are not
        // exact. At a tenth per hundredth, 0.02 on a readout allows for 0.002 of chromaticity
        // distance.
        for (int id : {IDC_VIEW_RED_READOUT, IDC_VIEW_GREEN_READOUT, IDC_VIEW_BLUE_READOUT})
            EXPECT_NEAR(0.5, Readout(dlg, id)->GetValue(), 0.02) << id;
        EXPECT_EQ((std::array<int, 3>{255, 255, 255}), display->Patch());
        dlg->EndMeasuring();
        dlg->Hide();
    }
    vd->CloseSensor(1);
    // The ramp is restored while the simulated ramp backend is still switched on; switching it off
    // comes last.
    vd->RestoreGammaRamp();
    if (CVirtualDisplayWindow* knobs = FindVirtualDisplayWindow())
        knobs->Destroy();
    PumpEvents();
    UseSimulatedRampBackend(false);
}

TEST_F(WhiteDialogs, AmbientOkOnlyAfterAReadingAndTheStop)
{
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    auto* dlg = Make<CMeasureAmbient>();
    EXPECT_FALSE(dlg->HasLuminance());
    // No patch is shown: the templates have no swatch.
    EXPECT_EQ(nullptr, dlg->GetPatchSwatch());
    ASSERT_TRUE(ShowAndWait(dlg));
    wxWindow* ok = dlg->FindWindow(wxID_OK);
    wxWindow* measure = dlg->FindWindow(IDC_VIEW_MEASURE);
    EXPECT_FALSE(ok->IsEnabled());
    EXPECT_EQ("N/A", Text(dlg, IDC_VIEW_COLOR_TEXT));
    EXPECT_FALSE(Shown(dlg, IDC_VIEW_OK_HINT));

    // Stopped before any reading: nothing to hand back.
    script->holdMeasure = true;
    ASSERT_TRUE(PointerClick(measure));
    EXPECT_EQ("Stop", measure->GetLabel());
    EXPECT_EQ("Measuring...", Text(dlg, IDC_VIEW_COLOR_TEXT));
    ASSERT_TRUE(PointerClick(measure));
    EXPECT_EQ("Measure", measure->GetLabel());
    EXPECT_EQ("N/A", Text(dlg, IDC_VIEW_COLOR_TEXT));
    EXPECT_FALSE(ok->IsEnabled());
    // Lets go of the reading left from the stopped run and turns holding off, so that the next
    // run's readings come through.
    script->release.Set();
    script->holdMeasure = false;

    // Readings while measuring leave OK off until the stop.
    {
        std::lock_guard<std::mutex> lock(script->lock);
        script->reading = {20.0, 0.3457, 0.3585};
    }
    ASSERT_TRUE(PointerClick(measure));
    // The index moves on after a reading is accepted, so 2 means that readings 0 and 1 have been
    // handled.
    ASSERT_TRUE(WaitFor([&] { return dlg->GetReadingIndex() >= 2; }, 5s));
    EXPECT_FALSE(ok->IsEnabled());
    WhitePointTarget expected;
    expected.SetCustomXY(0.3457, 0.3585, TRUE);
    EXPECT_EQ(WhiteText(expected), Text(dlg, IDC_VIEW_COLOR_TEXT));
    ASSERT_TRUE(PointerClick(measure));
    EXPECT_FALSE(dlg->IsMeasuring());
    EXPECT_TRUE(ok->IsEnabled());
    EXPECT_EQ("Remeasure", measure->GetLabel());
    EXPECT_TRUE(Shown(dlg, IDC_VIEW_OK_HINT));
    EXPECT_EQ(expected, dlg->m_ambient);
    SaveWindowPng(dlg, "ambient-603-measured");
    dlg->Hide();
}

TEST_F(WhiteDialogs, AmbientOkHandsTheWhiteBackAndCancelDoesNot)
{
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    {
        std::lock_guard<std::mutex> lock(script->lock);
        script->reading = {20.0, 0.3000, 0.3200};
    }
    for (const int button : {wxID_OK, wxID_CANCEL}) {
        SCOPED_TRACE(button);
        // What the white-point page does with the dialog.
        WhitePointTarget pageTarget;
        pageTarget.SelectMonitorNative();
        const WhitePointTarget before = pageTarget;
        // A modal dialog on the stack, as its caller would have it. It is not made with Make,
        // whose list would have TearDown destroy it again.
        CMeasureAmbient dlg(vd, frame);
        int step = 0;
        // ShowModal doesn't return until the dialog closes, so the user's part is played from its
        // event loop. Each call does at most one step and returns false to be called again: start,
        // tick until a reading is in, stop if OK is to be pressed, then press the button and
        // finish.
        CTicker ticker([&] {
            if (!dlg.IsShownOnScreen())
                return false;
            wxWindow* measure = dlg.FindWindow(IDC_VIEW_MEASURE);
            if (step == 0 && PointerClick(measure))
                step = 1;
            else if (step == 1 && dlg.GetReadingIndex() < 1)
                m_ticks.Tick();
            else if (step == 1) {
                // OK and Cancel end the running measurement first; OK needs
                // the stop to be enabled.
                if (button == wxID_OK)
                    PointerClick(measure);
                step = 2;
            } else if (step == 2) {
                PointerClick(dlg.FindWindow(button));
                return true;
            }
            return false;
        });
        const int answer = dlg.ShowModal();
        // If the steps had not been played to the end, the answer would not come from the button
        // under test.
        EXPECT_TRUE(ticker.Done());
        EXPECT_EQ(button, answer);
        // Cancel was pressed with the measurement still running, so closing the dialog must have
        // ended it.
        EXPECT_FALSE(dlg.IsMeasuring());
        if (answer == wxID_OK)
            pageTarget = dlg.m_ambient;
        if (button == wxID_OK) {
            EXPECT_TRUE(pageTarget.bIsCustom);
            EXPECT_DOUBLE_EQ(0.3000, pageTarget.GetCIEx());
            EXPECT_DOUBLE_EQ(0.3200, pageTarget.GetCIEy());
        } else {
            EXPECT_EQ(before, pageTarget);
        }
    }
}

TEST_F(WhiteDialogs, AmbientTemplateFollowsTheInstrumentsMode)
{
    // Besides the template, each case lists the modes the instrument should be asked for, in
    // order. One that refuses mode 3 is asked for mode 1 next and gets the ordinary template;
    // device 1 is asked for nothing.
    struct Case
    {
        const char* name;
        int device;
        bool open;
        bool accepts;
        int expectedTemplate;
        std::vector<int> modes;
    } cases[] = {
        {"other instrument", 1, true, true, IDD_MEASURE_AMBIENT, {}},
        {"Fenik accepting", 9, true, true, IDD_MEASURE_AMBIENT_VORQ, {3}},
        {"Fenik refusing", 9, true, false, IDD_MEASURE_AMBIENT, {3, 1}},
        {"no instrument", 9, false, true, IDD_MEASURE_AMBIENT, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vd->CloseSensor(1);
        vd->m_viewDeviceSelection = c.device;
        script->applyModeOk = c.accepts;
        {
            // Cleared before the sensor is opened, so a mode asked for during opening would show
            // up in the comparison too.
            std::lock_guard<std::mutex> lock(script->lock);
            script->appliedModes.clear();
        }
        if (c.open) {
            ASSERT_TRUE(vd->OpenSensor().IsDone());
        }
        EXPECT_EQ(c.expectedTemplate, CMeasureAmbient::ChooseTemplate(vd));
        {
            std::lock_guard<std::mutex> lock(script->lock);
            EXPECT_EQ(c.modes, script->appliedModes);
        }
    }

    // The capable instrument: the diffuser's template with the luminance.
    vd->CloseSensor(1);
    vd->m_viewDeviceSelection = 9;
    script->applyModeOk = true;
    vd->m_sensorCalibrated[3] = 1; // no calibration prompt
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    {
        std::lock_guard<std::mutex> lock(script->lock);
        script->appliedModes.clear();
        script->reading = {20.0, 0.3127, 0.3290};
    }
    auto* dlg = Make<CMeasureAmbient>();
    EXPECT_TRUE(dlg->HasLuminance());
    ASSERT_TRUE(ShowAndWait(dlg));
    // This template never shows the hint here, neither now nor after the stop, while the ordinary
    // one shows it once OK is enabled.
    EXPECT_FALSE(Shown(dlg, IDC_VIEW_OK_HINT));
    ASSERT_TRUE(PointerClick(dlg->FindWindow(IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return dlg->GetReadingIndex() >= 1; }, 5s));
    // 68.52 is 20.0 times about 3.426. The factor 10.76 / pi used for the other dialogs would give
    // 68.50, so the text is written out here.
    EXPECT_EQ("68.52 cd/m2", Text(dlg, IDC_VIEW_LUM_TEXT));
    ASSERT_TRUE(PointerClick(dlg->FindWindow(IDC_VIEW_MEASURE)));
    EXPECT_TRUE(dlg->FindWindow(wxID_OK)->IsEnabled());
    EXPECT_FALSE(Shown(dlg, IDC_VIEW_OK_HINT));
    SaveWindowPng(dlg, "ambient-638-measured");
    dlg->Hide();
}

TEST_F(WhiteDialogs, AmbientModeWaitsForTheRunningCommandAndGoesThroughTheWorker)
{
    vd->m_viewDeviceSelection = 9;
    vd->m_sensorCalibrated[3] = 1;
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    // A reading is under way when the dialog is made.
    script->holdMeasure = true;
    // Reset before the request, so that the wait below sees this reading enter the instrument and
    // not an earlier one.
    script->entered.Reset();
    ASSERT_EQ(1, vd->RequestReading(100));
    ASSERT_TRUE(WaitFor([&] { return script->entered.IsSet(); }, 3s));
    bool askedDuringCommand = false;
    // Runs while ChooseTemplate is waiting for the instrument. It first notes whether a mode was
    // asked for too early and only then releases the reading; the other way round the mode could
    // arrive in between. If ChooseTemplate blocked without handling events, the reading would
    // never be released.
    CTicker ticker([&] {
        std::lock_guard<std::mutex> lock(script->lock);
        askedDuringCommand = !script->appliedModes.empty();
        script->release.Set();
        return true;
    });
    const int chosen = CMeasureAmbient::ChooseTemplate(vd);
    EXPECT_TRUE(ticker.Done());
    EXPECT_FALSE(askedDuringCommand);
    EXPECT_EQ(IDD_MEASURE_AMBIENT_VORQ, chosen);
    // The mode must be set on the thread that also takes the readings, and the next check makes
    // sure that this is not the thread of the windows.
    EXPECT_EQ(script->workerTid.load(), script->applyModeTid.load());
    EXPECT_NE(long(::syscall(SYS_gettid)), script->applyModeTid.load());
}

TEST_F(WhiteDialogs, OsdTakesTwoReadingsPerSeriesAndKeepsTheOther)
{
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    auto* dlg = Make<CMeasureOSDDlg>();
    ASSERT_TRUE(ShowAndWait(dlg));
    for (int id : {IDC_OSD_WITHOUT_WHITE, IDC_OSD_WITHOUT_BLACK, IDC_OSD_WITHOUT_TEMP, IDC_OSD_WITH_WHITE,
                   IDC_OSD_WITH_BLACK, IDC_OSD_WITH_TEMP})
        EXPECT_EQ("", Text(dlg, id)) << id;
    SaveWindowPng(dlg, "osd-idle");
    wxWindow* without = dlg->FindWindow(IDC_OSD_MEASURE_WITHOUT);
    wxWindow* with = dlg->FindWindow(IDC_OSD_MEASURE_WITH);

    // The white held: the series shows its white under way.
    script->holdMeasure = true;
    script->entered.Reset();
    Queue({{30.0, 0.3127, 0.3290}, {0.2, 0.28, 0.29}});
    ASSERT_TRUE(PointerClick(without));
    ASSERT_TRUE(WaitFor([&] { return script->entered.IsSet(); }, 3s));
    EXPECT_EQ("Measuring...", Text(dlg, IDC_OSD_WITHOUT_WHITE));
    // A series has no stop button: both buttons are off until its two readings are in.
    EXPECT_FALSE(without->IsEnabled());
    EXPECT_FALSE(with->IsEnabled());
    EXPECT_EQ(0xFFFFFFu, dlg->GetPatchSwatch()->GetColor());
    SaveWindowPng(dlg, "osd-measuring");
    // The release stays set from here on, so the black and the whole second series pass although
    // holdMeasure is still on.
    script->release.Set();
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsMeasuring(); }, 5s));
    // Further ticks after the end would bring a third reading to light if the series asked for
    // one.
    m_ticks.Pass(3);
    EXPECT_EQ(2, script->measures.load());
    const double k = 10.76 / 3.141592653589793;
    EXPECT_EQ(CandelaText(30.0 * k), Text(dlg, IDC_OSD_WITHOUT_WHITE));
    EXPECT_EQ(CandelaText(0.2 * k), Text(dlg, IDC_OSD_WITHOUT_BLACK));
    WhitePointTarget d65;
    d65.SetCustomXY(0.3127, 0.3290, TRUE);
    // The temperature comes from the white reading; the black's 0.28, 0.29 must not replace it.
    EXPECT_EQ(WhiteText(d65), Text(dlg, IDC_OSD_WITHOUT_TEMP));
    EXPECT_EQ("", Text(dlg, IDC_OSD_WITH_WHITE));
    EXPECT_TRUE(without->IsEnabled());
    EXPECT_TRUE(with->IsEnabled());

    // The OSD series: its own two readings, the first series kept.
    Queue({{27.0, 0.3000, 0.3150}, {0.5, 0.28, 0.29}});
    ASSERT_TRUE(PointerClick(with));
    ASSERT_TRUE(WaitFor([&] { return !dlg->IsMeasuring(); }, 5s));
    m_ticks.Pass(3);
    // The count runs on from the first series: two readings then and two now.
    EXPECT_EQ(4, script->measures.load());
    EXPECT_EQ(CandelaText(27.0 * k), Text(dlg, IDC_OSD_WITH_WHITE));
    EXPECT_EQ(CandelaText(0.5 * k), Text(dlg, IDC_OSD_WITH_BLACK));
    EXPECT_EQ(CandelaText(30.0 * k), Text(dlg, IDC_OSD_WITHOUT_WHITE));
    EXPECT_EQ(CandelaText(0.2 * k), Text(dlg, IDC_OSD_WITHOUT_BLACK));
    // The fields hold the converted luminance and not the raw reading: 27.0 * k is about 92.48.
    EXPECT_DOUBLE_EQ(27.0 * k, dlg->m_whiteWith);
    EXPECT_DOUBLE_EQ(0.5 * k, dlg->m_blackWith);
    EXPECT_EQ(*wxWHITE, dlg->GetBackgroundColour());
    SaveWindowPng(dlg, "osd-both");
    dlg->Hide();
}

TEST_F(WhiteDialogs, OsdBlackWaitOfTheLcdSensorRunsOnTheClock)
{
    // Device 8 has to wait 3000 ms on the black patch before it is read; device 1 reads it at
    // once.
    struct Case
    {
        int device;
        int waitMs;
    } cases[] = {{1, 0}, {8, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        vd->CloseSensor(1);
        vd->m_viewDeviceSelection = c.device;
        // The script is shared by both cases and its count would otherwise carry over.
        script->measures = 0;
        ASSERT_TRUE(vd->OpenSensor().IsDone());
        CManualWaitClock clock;
        auto* dlg = Make<CMeasureOSDDlg>();
        dlg->SetCycleClock(&clock);
        ASSERT_TRUE(ShowAndWait(dlg));
        Queue({{30.0, 0.3127, 0.3290}, {0.2, 0.28, 0.29}});
        ASSERT_TRUE(PointerClick(dlg->FindWindow(IDC_OSD_MEASURE_WITHOUT)));
        // For device 1 the clock is never moved, so its series can finish only if there is no wait
        // at all.
        if (c.waitMs > 0) {
            // The white is read; the black is up and waits for its time
            // while the dialog keeps painting.
            ASSERT_TRUE(WaitFor([&] { return dlg->GetReadingIndex() == 1; }, 5s));
            // With the clock standing still, ticks alone must not start the black reading.
            m_ticks.Pass(4);
            EXPECT_EQ(1, script->measures.load());
            EXPECT_EQ(0u, dlg->GetPatchSwatch()->GetColor());
            EXPECT_TRUE(dlg->GetPatchSwatch()->IsShown());
            EXPECT_EQ((std::array<int, 3>{0, 0, 0}), SimulatedVirtualDisplay()->Patch());
            EXPECT_EQ("Measuring...", Text(dlg, IDC_OSD_WITHOUT_BLACK));
            SaveWindowPng(dlg, "osd-lcd-black-wait");
            // At 2999 ms the black is still not read; the last millisecond below completes the
            // 3000 and lets the series finish.
            clock.Advance(std::chrono::milliseconds(c.waitMs - 1));
            m_ticks.Pass(3);
            EXPECT_EQ(1, script->measures.load());
            clock.Advance(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(WaitFor([&] { return !dlg->IsMeasuring(); }, 5s));
        EXPECT_EQ(2, script->measures.load());
        EXPECT_EQ(CandelaText(0.2 * 10.76 / 3.141592653589793), Text(dlg, IDC_OSD_WITHOUT_BLACK));
        dlg->Hide();
    }
}
