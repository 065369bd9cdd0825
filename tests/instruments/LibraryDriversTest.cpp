/*
 * Runs the Quarel sensor and Iriset display drivers against simulated devices and checks their
 * searches, readings, error texts and clean-up. A test attaches a simulated sensor or puts a
 * simulated instrument into the services, opens a driver built from those services, and then
 * compares what the simulator recorded. Several things outlive a single driver: the attached
 * sensor, the mode for which the target time was last set, the priority functions and the library
 * folder. The tests therefore set what they need first, and some depend on what an earlier driver
 * in the same test left behind.
 */
#include "instruments/Iriset.h"
#include "instruments/QuarelSensor.h"
#include "instruments/sim/SimulatedViewDevices.h"
#include "platform/SharedLibrary.h"
#include "tests/instruments/DisplayRig.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// The services hold the address of the clock, so the fixture must outlive the drivers built from
// them. It does, because the tests keep their drivers as locals of the test body.
struct LibraryDrivers : DisplayDriverTest
{
    CManualWaitClock clock;
    std::shared_ptr<IDisplayLight> light = std::make_shared<CTestLight>();
    InstrumentServices services;
    void SetUp() override
    {
        // This override hides the base set-up from the test framework, so it has to be called by
        // hand.
        DisplayDriverTest::SetUp();
        services.clock = &clock;
    }
    // Each call puts a new sensor in the place of the one attached before, with an empty call
    // record. The test keeps the returned pointer to read that record after the driver has used
    // the sensor.
    std::shared_ptr<CQuarelSensorSim> Sensor(int where, unsigned short type)
    {
        QuarelSensorSimOptions options;
        options.where = where;
        options.type = type;
        auto sensor = std::make_shared<CQuarelSensorSim>(light, options);
        DravixAttachSensor(sensor);
        return sensor;
    }
};

// Stands in for the process priority. The plain functions below have no object to keep state in,
// and the open hook of the Iriset test writes it too, so a test must reset it before each case.
int g_priority = 0;
std::vector<int> g_prioritySets;
int FakeGetPriority()
{
    return g_priority;
}
bool FakeSetPriority(int nice)
{
    g_prioritySets.push_back(nice);
    g_priority = nice;
    return true;
}

} // namespace

TEST_F(LibraryDrivers, QuarelSensorSearch)
{
    struct Case
    {
        // 0 is USB, 1 and 2 are the serial ports, and 5 is none of the places searched.
        int where;
        unsigned short type;
        bool lcdDriver;
        int result;
        std::vector<std::string> calls;
    };
    // The call lists are exact. A failed USB attempt is not followed by a close, while each failed
    // serial attempt is. In the last row the type is still asked after every place has failed, and
    // the search then ends with a close just as it does for a wrong type.
    const Case cases[] = {
        // Found on USB: no serial attempt.
        {0, 4, false, 1, {"open 0", "type"}},
        // On COM2 after USB and COM1 failed: one serial close, after COM1.
        {2, 4, false, 1, {"open 0", "open 1", "close", "open 2", "type"}},
        {1, 9, true, 1, {"open 0", "open 1", "type"}},
        // The other type is closed again and counts as not found.
        {0, 9, false, 0, {"open 0", "type", "close"}},
        {0, 4, true, 0, {"open 0", "type", "close"}},
        // Nowhere.
        {5, 4, false, 0, {"open 0", "open 1", "close", "open 2", "close", "type", "close"}},
    };
    for (const Case& c : cases) {
        auto sensor = Sensor(c.where, c.type);
        std::unique_ptr<CViewDevice> driver;
        if (c.lcdDriver)
            driver = std::make_unique<CQuarelSensorL>(services);
        else
            driver = std::make_unique<CQuarelSensor>(services);
        EXPECT_EQ(driver->Open(1, nullptr), c.result) << c.where << " " << c.type;
        // Compared while the driver still exists, because destroying a connected driver adds one
        // more close to the record.
        EXPECT_EQ(sensor->Calls(), c.calls) << c.where << " " << c.type;
        EXPECT_EQ(driver->IsConnected(), c.result == 1);
        EXPECT_EQ(driver->GetState(), 0);
        if (!c.result) {
            EXPECT_NE(driver->GetErrorText().find("Quarel sensor"), std::string::npos);
        }
    }
    // A cancel set before the first attempt: the type is still asked, then 0.
    auto sensor = Sensor(0, 4);
    // Made in the set state, and being a manual-reset event it stays set through the whole Open,
    // until the Reset below.
    CManualResetEvent cancel(true);
    CQuarelSensor driver(services);
    EXPECT_EQ(driver.Open(1, &cancel), 0);
    EXPECT_EQ(sensor->Calls(), (std::vector<std::string>{"type", "close"}));
    // Open on a connected driver does not search again.
    cancel.Reset();
    // The same driver object can search again after a cancelled attempt.
    ASSERT_EQ(driver.Open(1, &cancel), 1);
    const auto calls = sensor->Calls().size();
    EXPECT_EQ(driver.Open(1, nullptr), 1);
    EXPECT_EQ(sensor->Calls().size(), calls);
}

TEST_F(LibraryDrivers, LcdTargetTimeOncePerMode)
{
    // The mode is remembered across driver objects, so the first expected entry needs a remembered
    // mode other than LCD when the test begins.
    auto sensor = Sensor(0, 9);
    _viewReading r;
    {
        CQuarelSensorL first(services);
        first.SetMode(kViewModeLcd);
        ASSERT_EQ(first.Open(1, nullptr), 1);
        EXPECT_EQ(first.MeasureYxy(r), 1);
        EXPECT_EQ(first.MeasureYxy(r), 1);
    }
    {
        CQuarelSensorL second(services);
        second.SetMode(kViewModeLcd);
        ASSERT_EQ(second.Open(1, nullptr), 1);
        EXPECT_EQ(second.MeasureYxy(r), 1);
    }
    // Three readings by two drivers in LCD mode set the time once: the second driver finds the
    // mode already remembered.
    EXPECT_EQ(sensor->TargetTimesSet(), std::vector<double>{1.0});
    {
        CQuarelSensorL third(services);
        third.SetMode(kViewModeCrt);
        ASSERT_EQ(third.Open(1, nullptr), 1);
        EXPECT_EQ(third.MeasureYxy(r), 1);
        EXPECT_EQ(third.MeasureYxy(r), 1);
        // Other modes set nothing, but are remembered.
        third.SetMode(3);
        EXPECT_EQ(third.MeasureYxy(r), 1);
    }
    // The change to CRT added one entry for two readings, and mode 3 added none.
    EXPECT_EQ(sensor->TargetTimesSet(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(CQuarelSensorL::TargetTimeMode(), 3);
    // The LCD sensor's own operations.
    CQuarelSensorL lcd(services);
    ASSERT_EQ(lcd.Open(1, nullptr), 1);
    EXPECT_EQ(lcd.Calibrate(), 1);
    EXPECT_EQ(lcd.MeasureDark(r), 1);
    EXPECT_NEAR(r.Y, 0.0, 1e-12);
    const auto calls = sensor->Calls();
    // Looked up from the end, because the earlier drivers and this one's Open have already filled
    // the front of the same record.
    EXPECT_EQ(calls[calls.size() - 2], "dark current");
    EXPECT_EQ(calls.back(), "dark measure");
    // A failed reading keeps a text.
    sensor->FailNextMeasurements(1);
    EXPECT_EQ(lcd.MeasureYxy(r), 0);
    EXPECT_NE(lcd.GetErrorText().find("Quarel sensor"), std::string::npos);
    // Without the attached sensor (no simulation), nothing is found.
    DravixAttachSensor(nullptr);
    CQuarelSensor none(services);
    EXPECT_EQ(none.Open(1, nullptr), 0);
}

TEST_F(LibraryDrivers, IrisetLibraryAbsentGivesStateOne)
{
    // A folder of the test's own: nobody else can put a library in it.
    const auto empty = quarel::test::MakeTempDir("no-libraries");
    // The folder is a setting of the class, not of a driver, and has to be in place before Open
    // looks for the library.
    CSharedLibrary::SetProgramLibraryFolder(empty);
    for (int id : {kViewIriset, kViewIrisetUV}) {
        auto driver = CreateViewDevice(id, services);
        EXPECT_EQ(driver->Open(1, nullptr), 0);
        EXPECT_EQ(driver->GetState(), kViewStateLibraryMissing);
        EXPECT_NE(driver->GetErrorText().find("libIrisetVHandler.so"), std::string::npos) << driver->GetErrorText();
        _viewReading r;
        // After a failed Open the driver stays usable as an object: measuring and calibrating
        // answer 0, and Close still succeeds.
        EXPECT_EQ(driver->MeasureYxy(r), 0);
        EXPECT_EQ(driver->Calibrate(), 0);
        EXPECT_EQ(driver->Close(), 1);
        driver.reset(); // the destructor still runs
    }
}

TEST_F(LibraryDrivers, IrisetForwardsAndRestoresPriority)
{
    auto instrument = std::make_shared<CIrisetSim>(light);
    services.irisetVInstrument = instrument;
    // Given to the class and not to one driver, so it holds for all the drivers created in the
    // loop.
    CIriset::SetPriorityAccess(FakeGetPriority, FakeSetPriority);
    // The library raises the priority while it opens.
    instrument->SetOpenHook([] { g_priority = -5; });

    struct Case
    {
        // With 0 the driver puts the earlier priority back after opening; with 1 it leaves what
        // the library set.
        int setting; // "IrisetPriority"
        int id;
        int priorityAfter;
        bool uv;
    };
    // In the first row the priority goes from 0 to -5 in the open hook and back to 0 in the
    // driver; in the second it stays at -5.
    const Case cases[] = {{0, kViewIriset, 0, false}, {1, kViewIriset, -5, false}, {0, kViewIrisetUV, 0, true}};
    for (const Case& c : cases) {
        // The row with setting 1 leaves -5 behind, which the next driver would otherwise take as
        // the priority to return to.
        g_priority = 0;
        g_prioritySets.clear();
        // All rows share one instrument, so its counters keep growing and only their differences
        // mean something.
        const int opens = instrument->Opens();
        auto driver = CreateViewDevice(c.id, services, {c.setting, 1});
        ASSERT_EQ(driver->Open(1, nullptr), 1) << driver->GetErrorText();
        EXPECT_EQ(g_priority, c.priorityAfter) << c.setting;
        EXPECT_EQ(instrument->LastOpenUV(), c.uv);
        // Open on a connected driver does not call the library again.
        EXPECT_EQ(driver->Open(1, nullptr), 1);
        EXPECT_EQ(instrument->Opens(), opens + 1);
        EXPECT_EQ(driver->Calibrate(), 1);
        _viewReading r;
        EXPECT_EQ(driver->MeasureYxy(r), 1);
        // The expected value is about 29.19, so readings from 28.19 to 30.19 pass.
        EXPECT_NEAR(r.Y, 100.0 / 3.42596, 1.0);
        const int shutdowns = instrument->Shutdowns();
        driver.reset();
        EXPECT_EQ(instrument->Shutdowns(), shutdowns + 1);
    }
    // The instrument not there: the handler opens but is not connected.
    instrument->SetPresent(false);
    auto driver = CreateViewDevice(kViewIriset, services);
    EXPECT_EQ(driver->Open(1, nullptr), 0);
    // Differs from kViewStateLibraryMissing, so a caller can tell an absent instrument from an
    // absent library.
    EXPECT_EQ(driver->GetState(), 0);
}

TEST_F(LibraryDrivers, DestroyingAConnectedSensorClosesIt)
{
    auto sensor = Sensor(0, 4);
    {
        CQuarelSensor driver(services);
        ASSERT_EQ(driver.Open(1, nullptr), 1);
    }
    EXPECT_EQ(sensor->Calls().back(), "close");
    // A closed one is not closed again.
    {
        CQuarelSensor driver(services);
        ASSERT_EQ(driver.Open(1, nullptr), 1);
        EXPECT_EQ(driver.Close(), 1);
    }
    const auto calls = sensor->Calls();
    // One close comes from the first driver's destructor and one from the explicit Close; a third
    // would mean that the second destructor had closed again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 2);
}
