/*
 * Runs the display-instrument drivers against simulated instruments and checks the readings, the
 * error texts and how waits end. A typical test makes a light with a manual clock, has
 * MakeViewDeviceServices build the services around it, creates a driver by its id, opens it and
 * measures. The sim pointer filled in by that call is the instrument's side of the line: through
 * it a test scripts readings, adds faults or hooks commands. Measuring time passes on the light's
 * clock, while the cancel tests also time the call on the steady clock, since there the driver
 * waits on a line.
 */
#include "instruments/Iriset.h"
#include "instruments/QuarelSensor.h"
#include "instruments/ViewDevice.h"
#include "instruments/sim/SimulatedViewDevices.h"
#include "platform/PseudoTerminal.h"
#include "platform/SharedLibrary.h"
#include "tests/instruments/DisplayRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

using namespace std::chrono_literals;

// "At once" for a wait on a real line whose own time-out is 5 s: far below
// it, with room for a loaded machine.
constexpr auto kWellBeforeTheTimeOut = 2s;

namespace {

InstrumentConfig Simulated()
{
    InstrumentConfig config;
    config.simulate = true;
    return config;
}

using DisplaySimTest = DisplayDriverTest;

// For failure messages. Ids without a case of their own, here 0 and 42, fall through to the
// Marvolin, the same driver the tests below expect for id 0.
const char* NameOf(int id)
{
    switch (id) {
    case 1: return "CQuarelSensor";
    case 2: return "CDelmo";
    case 3: return "CDelmoUSB";
    case 6: return "CIriset";
    case 7: return "CIrisetUV";
    case 8: return "CQuarelSensorL";
    case 9: return "CFenik";
    default: return "CViewMarvolin";
    }
}

} // namespace

// Checks every driver twice per patch: each reading against a wide bound, then the mean of 50
// against a narrow one. The first catches a wild reading, the second a small constant error, such
// as a slightly wrong unit factor, that the wide bound would let through.
TEST_F(DisplaySimTest, ReadingsThroughEveryDriverAgreeWithTheLight)
{
    const DisplayXYZ patches[] = {
        {114.06, 120.0, 130.66}, // white
        {32.99, 17.01, 1.544},   // red
        {0.38, 0.40, 0.4355},    // near black
    };
    SimColorimeterOptions options;
    // 42 has no case in NameOf and stands for an unknown id: CreateViewDevice must still give a
    // driver that measures properly.
    for (int id : {2, 3, 9, 0, 42, 1, 8, 6, 7}) {
        auto light = std::make_shared<CTestLight>();
        std::shared_ptr<SimulatedViewDevice> sim;
        InstrumentServices services = MakeViewDeviceServices(Simulated(), id, light, options, &sim);
        ASSERT_NE(sim, nullptr);
        auto driver = CreateViewDevice(id, services, {0, 2});
        ASSERT_NE(driver, nullptr) << id;
        ASSERT_EQ(driver->Open(1, nullptr), 1) << NameOf(id) << ": " << driver->GetErrorText();
        EXPECT_EQ(driver->GetState(), 0);
        EXPECT_EQ(driver->Calibrate(), 1) << NameOf(id) << ": " << driver->GetErrorText();
        for (const DisplayXYZ& xyz : patches) {
            light->Show(xyz);
            const SimYxy sigma = SimNoiseSigma(options, xyz);
            const SimYxy truth = XyzToYxy(xyz);
            // Drivers report Y in foot-lamberts and the light is set in candelas per square metre,
            // so truth and noise are both divided by the same factor: 120 becomes about 35.03. The
            // x and y values are ratios and need no conversion.
            const double sigmaFl = sigma.Y / kCandelasPerFootLambert;
            const double truthFl = truth.Y / kCandelasPerFootLambert;
            double sumY = 0, sumx = 0, sumy = 0;
            const int n = 50;
            for (int i = 0; i < n; ++i) {
                _viewReading r;
                ASSERT_EQ(driver->MeasureYxy(r), 1) << NameOf(id) << ": " << driver->GetErrorText();
                // Four sigma per single reading: with 50 readings of three values for each patch
                // and driver, a tighter bound would fail now and then through noise alone.
                EXPECT_LE(std::abs(r.Y - truthFl), 4 * sigmaFl) << NameOf(id) << " Y " << r.Y << " vs " << truthFl;
                EXPECT_LE(std::abs(r.x - truth.x), 4 * sigma.x) << NameOf(id) << " x";
                EXPECT_LE(std::abs(r.y - truth.y), 4 * sigma.y) << NameOf(id) << " y";
                sumY += r.Y;
                sumx += r.x;
                sumy += r.y;
            }
            // The mean of 50 independent readings scatters by sigma / sqrt(50), about 0.14 sigma,
            // so half a sigma is still some 3.5 times the expected scatter.
            EXPECT_LE(std::abs(sumY / n - truthFl), 0.5 * sigmaFl) << NameOf(id) << " mean Y at " << xyz.Y;
            EXPECT_LE(std::abs(sumx / n - truth.x), 0.5 * sigma.x) << NameOf(id) << " mean x at " << xyz.Y;
            EXPECT_LE(std::abs(sumy / n - truth.y), 0.5 * sigma.y) << NameOf(id) << " mean y at " << xyz.Y;
        }
        EXPECT_EQ(driver->Close(), 1) << NameOf(id);
        EXPECT_FALSE(driver->IsConnected());
    }
}

TEST_F(DisplaySimTest, MeasuringTimeGrowsAsTheLightFallsAndIsCapped)
{
    auto light = std::make_shared<CTestLight>();
    SimColorimeterOptions options;
    CSimColorimeter colorimeter(light, options);
    struct Case
    {
        double Y;
        IWaitClock::Duration time;
    };
    // Between the limits the expected time is 12000 ms divided by Y: 40 gives 300 ms, 20 gives 600
    // ms, 8 gives 1500 ms. At 120 the quotient would be 100 ms and the 300 ms minimum holds; at 1
    // it would be 12 s and the 2 s cap holds. Zero light must give the cap too, not a division by
    // zero.
    const Case cases[] = {{120.0, 300ms}, {40.0, 300ms}, {20.0, 600ms}, {8.0, 1500ms}, {1.0, 2000ms}, {0.0, 2000ms}};
    for (const Case& c : cases) {
        // X and Z are scaled along with Y, so the colour stays the same and brightness alone
        // decides the time.
        light->Show({c.Y * 0.95, c.Y, c.Y * 1.09});
        EXPECT_EQ(colorimeter.MeasuringTime(), c.time) << c.Y;
        // The manual clock must move by exactly the measuring time, so the comparison needs no
        // tolerance.
        const auto before = light->Manual().Now();
        SimYxy r;
        ASSERT_TRUE(colorimeter.Measure(nullptr, &r));
        EXPECT_EQ(light->Manual().Now() - before, c.time);
    }
    // Scripted readings come exactly, in order, before the light again.
    colorimeter.Script({{50.0, 0.3, 0.31}, {0.5, 0.2, 0.21}});
    SimYxy r;
    ASSERT_TRUE(colorimeter.Measure(nullptr, &r));
    EXPECT_EQ(r.Y, 50.0);
    ASSERT_TRUE(colorimeter.Measure(nullptr, &r));
    EXPECT_EQ(r.x, 0.2);
    // The two scripted readings are used up, so this one comes from the light, which the last case
    // left at black: 0 plus a little noise.
    ASSERT_TRUE(colorimeter.Measure(nullptr, &r));
    EXPECT_NEAR(r.Y, 0.0, 0.02);
    // A set cancel ends the wait: no reading.
    CManualResetEvent cancel(true);
    EXPECT_FALSE(colorimeter.Measure(&cancel, &r));
}

TEST_F(DisplaySimTest, ScriptedReadingsReachTheCallerExactly)
{
    for (int id : {2, 3, 0, 1}) {
        auto light = std::make_shared<CTestLight>();
        std::shared_ptr<SimulatedViewDevice> sim;
        auto services = MakeViewDeviceServices(Simulated(), id, light, {}, &sim);
        // Takes the colorimeter of whichever simulator this id has: serial, then USB, then the
        // Quarel one. The last is used without a test, so an id added to the list must have one of
        // the three.
        CSimColorimeter& c = sim->serial ? sim->serial->Colorimeter()
                             : sim->usb  ? sim->usb->Colorimeter()
                                         : sim->quarel->Colorimeter();
        // Scripted before Open, so the test also needs opening to use up no reading. 80 candelas
        // per square metre come back as 23.3511 foot-lamberts; the tight tolerances hold because
        // scripted values carry no noise.
        c.Script({{80.0, 0.3127, 0.329}});
        auto driver = CreateViewDevice(id, services);
        ASSERT_EQ(driver->Open(1, nullptr), 1) << id;
        _viewReading r;
        ASSERT_EQ(driver->MeasureYxy(r), 1) << id;
        EXPECT_NEAR(r.Y, 23.3511, 1e-4) << id;
        EXPECT_NEAR(r.x, 0.3127, 1e-9) << id;
        EXPECT_NEAR(r.y, 0.329, 1e-9) << id;
    }
}

TEST_F(DisplaySimTest, SerialCablePulledMidMeasurement)
{
    for (int id : {2, 0}) {
        auto light = std::make_shared<CTestLight>();
        std::shared_ptr<SimulatedViewDevice> sim;
        auto services = MakeViewDeviceServices(Simulated(), id, light, {}, &sim);
        auto driver = CreateViewDevice(id, services);
        ASSERT_EQ(driver->Open(1, nullptr), 1);
        // Kept from before the pull, because DevicePath gives a different name after Replug.
        const std::string path = sim->serial->DevicePath();
        // The fault is tied to the measuring command, which differs by protocol, and strikes once.
        // Open has already succeeded, so the cable goes in the middle of the reading.
        sim->serial->AddFault({id == 2 ? "0301RM" : "; 32", DisplayFaultKind::PullCable, 1});
        _viewReading r;
        EXPECT_EQ(driver->MeasureYxy(r), 0);
        const std::string text = driver->GetErrorText();
        EXPECT_NE(text.find(id == 2 ? "Delmo" : "Marvolin"), std::string::npos) << text;
        EXPECT_NE(text.find(path + " was disconnected"), std::string::npos) << text;
        // Put back: a new driver opens again (the worker makes one per open).
        driver.reset();
        ASSERT_TRUE(sim->serial->Replug());
        // The pulled line's name stays taken: another terminal never gets it.
        EXPECT_NE(sim->serial->DevicePath(), path);
        DeviceError error;
        // A terminal name is handed out again once the system sees it as free, so opening one
        // right after the pull would show whether the old name had been let go.
        auto other = CPseudoTerminal::Open(&error);
        ASSERT_TRUE(other) << error.text;
        EXPECT_NE(other->SlavePath(), path);
        // The services are those from before the pull. Opening through them works only if the port
        // is looked up afresh and not remembered under its old path.
        auto again = CreateViewDevice(id, services);
        EXPECT_EQ(again->Open(1, nullptr), 1) << again->GetErrorText();
        EXPECT_EQ(again->MeasureYxy(r), 1) << again->GetErrorText();
    }
}

TEST_F(DisplaySimTest, UsbUnpluggedMidMeasurement)
{
    for (int id : {3, 9}) {
        auto light = std::make_shared<CTestLight>();
        std::shared_ptr<SimulatedViewDevice> sim;
        auto services = MakeViewDeviceServices(Simulated(), id, light, {}, &sim);
        // The second number is the mode asked for: id 9 must show 2 here and 1 after the second
        // open.
        auto driver = CreateViewDevice(id, services, {0, 2});
        ASSERT_EQ(driver->Open(1, nullptr), 1) << driver->GetErrorText();
        if (id == 9) {
            EXPECT_EQ(sim->usb->Mode(), 2);
        }
        sim->usb->AddFault({"0301RM", DisplayFaultKind::PullCable, 1});
        _viewReading r;
        EXPECT_EQ(driver->MeasureYxy(r), 0);
        const std::string text = driver->GetErrorText();
        EXPECT_NE(text.find(id == 3 ? "Delmo" : "Fenik"), std::string::npos) << text;
        EXPECT_NE(text.find("was disconnected"), std::string::npos) << text;
        driver.reset();
        sim->usb->Plug();
        // Asks for mode 1 where the first open asked for 2, so the check below proves that this
        // open sets the mode itself and doesn't just find the earlier one in place.
        auto again = CreateViewDevice(id, services, {0, 1});
        ASSERT_EQ(again->Open(1, nullptr), 1) << again->GetErrorText();
        EXPECT_EQ(again->MeasureYxy(r), 1) << again->GetErrorText();
        if (id == 9) {
            EXPECT_EQ(sim->usb->Mode(), 1);
        }
    }
}

TEST_F(DisplaySimTest, ErrorRepliesAndGarbageFailTheReading)
{
    for (int id : {2, 0, 3}) {
        for (DisplayFaultKind kind : {DisplayFaultKind::ErrorReply, DisplayFaultKind::Garbage}) {
            auto light = std::make_shared<CTestLight>();
            std::shared_ptr<SimulatedViewDevice> sim;
            auto services = MakeViewDeviceServices(Simulated(), id, light, {}, &sim);
            auto driver = CreateViewDevice(id, services);
            ASSERT_EQ(driver->Open(1, nullptr), 1);
            // Strikes once, so the same driver, without being opened again, must get a proper
            // reading on its second try. Remains of the damaged reply must not be taken for the
            // answer to the next command.
            const DisplayFault fault{id == 0 ? "; 32" : "0301RM", kind, 1};
            if (sim->serial)
                sim->serial->AddFault(fault);
            else
                sim->usb->AddFault(fault);
            _viewReading r;
            EXPECT_EQ(driver->MeasureYxy(r), 0) << id;
            EXPECT_FALSE(driver->GetErrorText().empty());
            // The next reading works again.
            EXPECT_EQ(driver->MeasureYxy(r), 1) << id << ": " << driver->GetErrorText();
        }
    }
}

TEST_F(DisplaySimTest, CancelEndsASilentMeasurementAtOnce)
{
    // The instrument never answers the measuring command; the sensor
    // thread's cancel is set from the instrument's side once the command has
    // arrived, while the driver waits. The channel's own time-out is 5 s.
    for (int id : {2, 0, 3}) {
        auto light = std::make_shared<CTestLight>();
        std::shared_ptr<SimulatedViewDevice> sim;
        InstrumentServices services = MakeViewDeviceServices(Simulated(), id, light, {}, &sim);
        auto driver = CreateViewDevice(id, services);
        CManualResetEvent cancel;
        driver->SetCancelEvent(&cancel);
        ASSERT_EQ(driver->Open(1, nullptr), 1);
        const std::string command = id == 0 ? "; 32" : "0301RM";
        // Runs for every command that arrives, so it compares the text: the cancel must come while
        // the driver waits for the measuring reply, not earlier. The event is captured by
        // reference and has to live as long as commands can arrive.
        auto hook = [&cancel, command](const std::string& c) {
            if (c == command)
                cancel.Set();
        };
        if (sim->serial) {
            sim->serial->AddFault({command, DisplayFaultKind::NoReply, 1});
            sim->serial->SetCommandHook(hook);
        } else {
            sim->usb->AddFault({command, DisplayFaultKind::NoReply, 1});
            sim->usb->SetCommandHook(hook);
        }
        // Real time, not the light's manual clock: the wait under test is on the line itself, and
        // a driver that ignored the cancel would show up as about 5 s here.
        const auto start = std::chrono::steady_clock::now();
        _viewReading r;
        EXPECT_EQ(driver->MeasureYxy(r), 0) << id;
        EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheTimeOut) << id;
        // The text must name the stop, so that a cancelled reading can be told from one that timed
        // out.
        EXPECT_NE(driver->GetErrorText().find("stopped"), std::string::npos) << driver->GetErrorText();
    }
}

namespace {

// A patch that changes colour at a moment of its clock.
class CSteppedLight final : public IDisplayLight
{
public:
    CSteppedLight(DisplayXYZ before, DisplayXYZ after) : m_before(before), m_after(after) {}
    // The change counts from the very moment of the step: at now == m_at the new colour is already
    // given. m_lock guards m_at alone, as the two colours stay as constructed.
    DisplayXYZ Emitted(IWaitClock::Duration now) const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return now < m_at ? m_before : m_after;
    }
    IWaitClock& Clock() const override { return m_clock; }
    void StepAt(IWaitClock::Duration at)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_at = at;
    }

private:
    mutable std::mutex m_lock;
    // The largest duration means no step: until StepAt is called the patch keeps its first colour.
    IWaitClock::Duration m_at = IWaitClock::Duration::max();
    DisplayXYZ m_before, m_after;
    // Mutable because Clock is const in the interface yet hands out a clock that callers move on.
    mutable CManualWaitClock m_clock;
};

} // namespace

TEST_F(DisplaySimTest, ReadsTheLightAsItIsWhenTheMeasurementEnds)
{
    // The patch turns from white to red 100 ms after the command: every
    // instrument's measurement (300 ms or more) ends on the red. A change
    // due after the measurement is not seen.
    const DisplayXYZ white{114.06, 120.0, 130.66}, red{32.99, 17.01, 1.544};
    // Without noise the readings can be held to 1e-3 foot-lamberts, far less than the gap between
    // white (about 35.03) and red (about 4.97).
    SimColorimeterOptions quiet;
    quiet.noise = false;
    for (int id : {2, 3, 9, 0, 1, 8, 6, 7}) {
        auto light = std::make_shared<CSteppedLight>(white, red);
        auto services = MakeViewDeviceServices(Simulated(), id, light, quiet);
        auto driver = CreateViewDevice(id, services, {0, 2});
        ASSERT_EQ(driver->Open(1, nullptr), 1) << NameOf(id) << driver->GetErrorText();
        _viewReading r;
        // Ten seconds is well past the longest measuring time of 2 s, so this reading must be all
        // white even though a change is already due.
        light->StepAt(light->Clock().Now() + 10s);
        ASSERT_EQ(driver->MeasureYxy(r), 1) << NameOf(id);
        EXPECT_NEAR(r.Y, white.Y / kCandelasPerFootLambert, 1e-3) << NameOf(id);
        // Replaces the step still pending from the first reading. The time is taken from the clock
        // again, because that reading moved it on.
        light->StepAt(light->Clock().Now() + 100ms);
        ASSERT_EQ(driver->MeasureYxy(r), 1) << NameOf(id);
        EXPECT_NEAR(r.Y, red.Y / kCandelasPerFootLambert, 1e-3) << NameOf(id);
        EXPECT_NEAR(r.x, XyzToYxy(red).x, 1e-4) << NameOf(id);
    }
}

TEST_F(DisplaySimTest, SerialInstrumentsAnswerOnlyAtTheirRate)
{
    // Short time-outs, because the search waits in real time at the rates where no usable answer
    // comes.
    CommTimeouts fast;
    fast.readTotalMultiplier = 10;
    fast.readTotalConstant = 150;
    for (auto [protocol, baud] : {std::pair{SerialDisplayProtocol::Delmo, 4800u},
                                  std::pair{SerialDisplayProtocol::Marvolin, 28800u}}) {
        auto light = std::make_shared<CTestLight>();
        // Built directly, not through MakeViewDeviceServices, to choose the instrument's rate. The
        // ports get its address, so it is declared before the services and the driver and is
        // destroyed after them.
        CSerialDisplaySim sim(protocol, light, {}, baud);
        ASSERT_TRUE(sim.Start());
        InstrumentServices services;
        services.ports = std::make_shared<CSerialDisplayPorts>(&sim);
        services.timeouts = fast;
        services.clock = &light->Clock();
        auto driver = CreateViewDevice(protocol == SerialDisplayProtocol::Delmo ? kViewDelmo : 0, services);
        ASSERT_EQ(driver->Open(2, nullptr), 1) << driver->GetErrorText();
        // The first two rates' commands reached the instrument as noise only:
        // the Delmo's "RI" and "SV", the Marvolin's "; 0".
        const auto received = sim.Received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.front()[0], '?');
        // A leading '?' marks a command that arrived as noise. The Delmo sends two commands at
        // each of two wrong rates, which makes 4; the Marvolin sends one at each, which makes 2.
        // Trying the rates in another order changes these counts.
        EXPECT_EQ(std::count_if(received.begin(), received.end(), [](const std::string& c) { return c[0] == '?'; }),
                  protocol == SerialDisplayProtocol::Delmo ? 4 : 2);
        _viewReading r;
        EXPECT_EQ(driver->MeasureYxy(r), 1) << driver->GetErrorText();
    }
}

TEST_F(DisplaySimTest, CancelEndsAnOpenSearchOnASilentPort)
{
    // Nothing answers at any rate; the open's cancel is set once the first
    // command arrived. Without it the search would take every rate's
    // time-out (5 s each).
    for (int id : {2, 0}) {
        auto light = std::make_shared<CTestLight>();
        std::shared_ptr<SimulatedViewDevice> sim;
        auto services = MakeViewDeviceServices(Simulated(), id, light, {}, &sim);
        // The empty command matches whatever is sent and -1 keeps the fault on for good, so the
        // instrument is silent at every rate.
        sim->serial->AddFault({"", DisplayFaultKind::NoReply, -1});
        CManualResetEvent cancel;
        sim->serial->SetCommandHook([&](const std::string&) { cancel.Set(); });
        auto driver = CreateViewDevice(id, services);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(driver->Open(1, &cancel), 0) << NameOf(id);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheTimeOut) << NameOf(id);
        EXPECT_FALSE(driver->IsConnected());
        EXPECT_EQ(driver->GetState(), 0);
        // One command in all: after the cancel the search must not go on to another command or
        // rate.
        EXPECT_EQ(sim->serial->Received().size(), 1u) << NameOf(id);
    }
}

TEST_F(DisplaySimTest, TheSensorThreadsCancelAlsoEndsAnOpenSearch)
{
    // The open has a cancel of its own that stays clear; the sensor
    // thread's cancel (set when the document closes) ends the search too.
    for (int id : {2, 0}) {
        auto light = std::make_shared<CTestLight>();
        std::shared_ptr<SimulatedViewDevice> sim;
        auto services = MakeViewDeviceServices(Simulated(), id, light, {}, &sim);
        sim->serial->AddFault({"", DisplayFaultKind::NoReply, -1});
        CManualResetEvent openCancel, workerCancel;
        sim->serial->SetCommandHook([&](const std::string&) { workerCancel.Set(); });
        auto driver = CreateViewDevice(id, services);
        // Set before Open, since it is the open itself that has to watch this event.
        driver->SetCancelEvent(&workerCancel);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(driver->Open(1, &openCancel), 0) << NameOf(id);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheTimeOut) << NameOf(id);
        // The driver may watch the caller's event but must not set it, or the caller would take
        // the stop for its own.
        EXPECT_FALSE(openCancel.IsSet());
        EXPECT_EQ(sim->serial->Received().size(), 1u) << NameOf(id);
    }
    // Neither set: the open goes ahead with both watched.
    auto light = std::make_shared<CTestLight>();
    auto services = MakeViewDeviceServices(Simulated(), 2, light);
    CManualResetEvent openCancel, workerCancel;
    auto driver = CreateViewDevice(2, services);
    driver->SetCancelEvent(&workerCancel);
    // Guards against a combined wait that takes an event which is merely present for one that is
    // set.
    EXPECT_EQ(driver->Open(1, &openCancel), 1) << driver->GetErrorText();
    _viewReading r;
    EXPECT_EQ(driver->MeasureYxy(r), 1);
}
