// The display sensor worker without windows: the command word's results,
// the choices it maps, the driver's failure text kept, the worker asleep
// while idle, long rounds, and cancelling, closing and destroying it while
// the instrument never answers.

#include "instruments/ViewSensorWorker.h"
#include "instruments/sim/SimulatedViewDevices.h"
#include "instruments/sim/VirtualDisplay.h"
#include "tests/support/FakeViewDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace {

using ms = std::chrono::milliseconds;
constexpr ms kBound{5000}; // only reached when something hangs

// A worker around the fake driver, whose behaviour the shared script steers. Members are destroyed
// in reverse order, so the worker goes first, while the counter and event its listener writes to
// still exist.
struct Rig
{
    std::shared_ptr<FakeViewScript> script = std::make_shared<FakeViewScript>();
    std::atomic<int> wakes{0};
    CManualResetEvent heard; // set by the listener
    std::unique_ptr<CViewSensorWorker> worker = std::make_unique<CViewSensorWorker>();

    explicit Rig(bool withDevice = true)
    {
        // Set before Start, so the wake that follows the making of the driver is heard too. The
        // counter is atomic because the test reads it while the listener may run on another
        // thread.
        worker->SetListener([this] {
            ++wakes;
            heard.Set();
        });
        worker->SetDarkMeasure([](CViewDevice& device, _viewReading& r) {
            // Stands for the LCD sensor's dark reading.
            const int ok = device.MeasureYxy(r);
            r.Y = 0.01;
            return ok;
        });
        // A local copy lets the factory hold the script itself instead of the rig, so the script
        // lives as long as anything that still uses it.
        auto script = this->script;
        EXPECT_TRUE(worker->Start([script, withDevice]() -> std::unique_ptr<CViewDevice> {
            if (!withDevice)
                return nullptr;
            return std::make_unique<CFakeViewDevice>(script);
        }));
        // Being idle does not prove that the listener has already run. Waiting for both gives the
        // tests a settled wake count to start from.
        EXPECT_TRUE(worker->WaitIdle(kBound));
        EXPECT_TRUE(heard.Wait(kBound)); // made (or given up): the listener heard it
    }
    // Posts and waits for the result.
    int Run(int command, int port = 1)
    {
        // Expects the post to be accepted, so it suits only an idle worker. After the wait the
        // word holds the result instead of the command.
        EXPECT_TRUE(worker->Post(command, port));
        EXPECT_TRUE(worker->WaitIdle(kBound));
        return worker->Word();
    }
};

// The scheduler state of a thread of this process ('S' asleep, 'R' running)
// and its processor time in ticks.
bool ThreadStat(long tid, char& state, long& ticks)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return false;
    // The thread name stands in parentheses and may itself contain spaces or ')', so only the last
    // ')' reliably marks where the plain fields begin.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    // Skipping ") " puts the stream at field 3, the state letter.
    std::istringstream rest(line.substr(close + 2));
    rest >> state;
    std::string skip;
    // Ten fields, 4 to 13, lie between the state and the user and system times, which are fields
    // 14 and 15.
    for (int field = 4; field <= 13; ++field)
        rest >> skip;
    long utime = 0, stime = 0;
    rest >> utime >> stime;
    ticks = utime + stime;
    // A line that is too short or has a malformed number leaves the stream failed, so the caller
    // does not take the ticks as valid.
    return bool(rest);
}

} // namespace

TEST(ViewSensorWorker, ChoicesMapAsTheWorkflowExpects)
{
    // Choices 1, 5 and 9 keep their number, while 10, the first past the single digits, and the
    // negative one fall back to 0. The first pair is spelled out so that the element type of the
    // braced list can be deduced.
    for (const auto& [selection, id] : {std::pair{1, 1}, {5, 5}, {9, 9}, {0, 0}, {10, 0}, {42, 0}, {100, 0}, {-3, 0}})
        EXPECT_EQ(ViewSensorDeviceId(selection), id) << selection;
    // Ports 1 to 4 pass through; on either side of that range the answer is port 1, as for 0, 5
    // and -1.
    for (const auto& [selection, port] : {std::pair{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}, {6, 1}, {-1, 1}})
        EXPECT_EQ(ViewSensorPort(selection), port) << selection;
    // Only kind 101 together with id 8 asks for the dark reading. The neighbouring rows change one
    // of the two at a time to show that neither is enough alone.
    const struct
    {
        int kind, id, command;
    } reads[] = {{101, 8, CViewSensorWorker::kDarkMeasure},
                 {101, 9, CViewSensorWorker::kMeasure},
                 {100, 8, CViewSensorWorker::kMeasure},
                 {0, 2, CViewSensorWorker::kMeasure},
                 {101, 0, CViewSensorWorker::kMeasure}};
    for (const auto& r : reads)
        EXPECT_EQ(ViewReadingCommand(r.kind, r.id), r.command) << r.kind << " " << r.id;
    // 2 and 3 share a calibrated flag; 4, 8 and 9 have their own; the rest none.
    for (const auto& [id, slot] : {std::pair{2, 0}, {3, 0}, {4, 1}, {8, 2}, {9, 3}, {1, -1}, {5, -1}, {6, -1}, {7, -1}, {0, -1}})
        EXPECT_EQ(ViewCalibratedSlot(id), slot) << id;
}

// Runs a table of commands against the scripted driver and checks three things together for each:
// the final word, whether a reading can be fetched, and whether an error text is kept.
TEST(ViewSensorWorker, CommandsGiveTheirResults)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the setups capture nothing; they change only
        // the script they are given.
        void (*setup)(FakeViewScript&);
        int command;
        int result;
        bool reading;
    };
    const Case cases[] = {
        {"open", [](FakeViewScript&) {}, CViewSensorWorker::kOpen, CViewSensorWorker::kDone, false},
        {"open fails", [](FakeViewScript& s) { s.openOk = false; }, CViewSensorWorker::kOpen, CViewSensorWorker::kFailed, false},
        {"calibrate", [](FakeViewScript&) {}, CViewSensorWorker::kCalibrate, CViewSensorWorker::kDone, false},
        {"calibrate fails", [](FakeViewScript& s) { s.calibrateOk = false; }, CViewSensorWorker::kCalibrate,
         CViewSensorWorker::kFailed, false},
        {"measure", [](FakeViewScript&) {}, CViewSensorWorker::kMeasure, CViewSensorWorker::kReadingReady, true},
        {"measure fails", [](FakeViewScript& s) { s.measureOk = false; }, CViewSensorWorker::kMeasure,
         CViewSensorWorker::kFailed, false},
        {"dark measure", [](FakeViewScript&) {}, CViewSensorWorker::kDarkMeasure, CViewSensorWorker::kReadingReady, true},
        // A reading that is not a number never reaches the pages.
        {"measure gives NaN", [](FakeViewScript& s) { s.reading.x = std::numeric_limits<double>::quiet_NaN(); },
         CViewSensorWorker::kMeasure, CViewSensorWorker::kFailed, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own rig, so a failure switched on in one row cannot spill into the
        // next.
        Rig rig;
        c.setup(*rig.script);
        EXPECT_EQ(rig.Run(c.command, 3), c.result) << c.name;
        // Starts negative so that a Reading which returned true without filling r would fail the
        // check on Y below. The dark row passes that check with the 0.01 set by the rig's dark
        // function.
        _viewReading r{-1, -1, -1};
        EXPECT_EQ(rig.worker->Reading(r), c.reading) << c.name;
        if (c.reading) {
            EXPECT_GT(r.Y, 0.0) << c.name;
        }
        // The driver's own words stay for the pages after a failure.
        EXPECT_EQ(rig.worker->ErrorText().empty(), c.result != CViewSensorWorker::kFailed) << c.name;
    }
    // Without a dark reading of its own, a driver fails the dark command.
    auto script = std::make_shared<FakeViewScript>();
    // Built without the rig because the rig installs a dark function; here SetDarkMeasure is never
    // called.
    CViewSensorWorker bare;
    ASSERT_TRUE(bare.Start([script] { return std::make_unique<CFakeViewDevice>(script); }));
    ASSERT_TRUE(bare.WaitIdle(kBound));
    ASSERT_TRUE(bare.Post(CViewSensorWorker::kDarkMeasure));
    ASSERT_TRUE(bare.WaitIdle(kBound));
    EXPECT_EQ(bare.Word(), CViewSensorWorker::kFailed);
}

// Lets an open fail on purpose and checks both directions: the port and cancel event reach the
// driver, and the driver's state number and text come back.
TEST(ViewSensorWorker, OpenPassesPortAndCancelAndKeepsTheStateWord)
{
    Rig rig;
    rig.script->openOk = false;
    rig.script->state = 1; // a library the instrument needs is missing
    CManualResetEvent cancel;
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kOpen, 4, &cancel));
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    EXPECT_EQ(rig.worker->Word(), CViewSensorWorker::kFailed);
    EXPECT_EQ(rig.script->lastPort, 4);
    // Compared by address: the driver has to watch the caller's own event, since a copy would not
    // notice it being set during the search.
    EXPECT_EQ(rig.script->lastOpenCancel.load(), &cancel);
    EXPECT_EQ(rig.worker->ErrorState(), 1);
    // The fixed text names ttyUSB0 although port 4 was posted, so it shows the driver's words
    // passed on as they are.
    EXPECT_EQ(rig.worker->ErrorText(), "the instrument on /dev/ttyUSB0 was disconnected");
}

TEST(ViewSensorWorker, OneCommandAtATimeAndBusyUntilDone)
{
    Rig rig;
    rig.script->holdMeasure = true;
    const int wakesBefore = rig.wakes;
    // The event is still set from the start-up. Without the reset before the post, the wait for
    // the listener further down would succeed at once and prove nothing.
    rig.heard.Reset();
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kMeasure));
    // Once this is set the driver is inside the measurement and held there, so the checks that
    // follow cannot race with the worker picking up the command.
    ASSERT_TRUE(rig.script->entered.Wait(kBound));
    EXPECT_TRUE(rig.worker->Busy());
    EXPECT_EQ(rig.worker->Word(), CViewSensorWorker::kMeasure);
    EXPECT_FALSE(rig.worker->Post(CViewSensorWorker::kCalibrate)); // the previous one runs
    _viewReading r;
    EXPECT_FALSE(rig.worker->Reading(r));
    // A zero bound only asks whether the worker is idle now, and it must say no while the
    // measurement is held.
    EXPECT_FALSE(rig.worker->WaitIdle(ms(0)));
    rig.script->release.Set();
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    EXPECT_EQ(rig.worker->Word(), CViewSensorWorker::kReadingReady);
    EXPECT_TRUE(rig.worker->Reading(r));
    EXPECT_TRUE(rig.heard.Wait(kBound)); // the listener heard the end
    // The whole command, including the refused post in between, wakes the listener exactly once.
    // The count is read after the wait on heard, because the worker can be idle before the
    // listener has run.
    EXPECT_EQ(rig.wakes, wakesBefore + 1);
    // The worker is idle at this point, so only the number itself can be the reason for the
    // refusal.
    EXPECT_FALSE(rig.worker->Post(77)); // not a command
}

// The factory returns null, so there is nothing to command: the worker ends by itself, refuses
// posts, and can still be joined. The listener must be woken as well, or its owner would not learn
// of the end.
TEST(ViewSensorWorker, NoDriverEndsTheWorkerAtOnce)
{
    Rig rig(false);
    EXPECT_TRUE(rig.worker->Ended());
    EXPECT_FALSE(rig.worker->Alive());
    EXPECT_FALSE(rig.worker->Busy());
    EXPECT_FALSE(rig.worker->Post(CViewSensorWorker::kOpen));
    EXPECT_TRUE(rig.worker->Join(kBound));
    EXPECT_GE(rig.wakes, 1);
}

TEST(ViewSensorWorker, CloseDeletesTheDriverAndEnds)
{
    Rig rig;
    EXPECT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone);
    EXPECT_TRUE(rig.worker->Post(CViewSensorWorker::kClose));
    // Closing ends the thread, so this waits with Join. The script's counters are read only
    // afterwards, when the worker can no longer change them.
    EXPECT_TRUE(rig.worker->Join(kBound));
    EXPECT_TRUE(rig.worker->Ended());
    EXPECT_FALSE(rig.worker->Closing());
    EXPECT_EQ(rig.worker->Word(), CViewSensorWorker::kDone);
    EXPECT_EQ(rig.script->alive, 0);
    EXPECT_EQ(rig.script->closes, 1); // the driver closed its instrument
    EXPECT_FALSE(rig.worker->Post(CViewSensorWorker::kMeasure));
}

// Samples the worker's thread through /proc while no command is posted. The thread id comes from
// the fake driver, which notes it in the script.
TEST(ViewSensorWorker, SleepsWhileIdle)
{
    Rig rig;
    EXPECT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone);
    const long tid = rig.script->workerTid;
    char state = 0;
    long ticks0 = 0, ticks1 = 0;
    ASSERT_TRUE(ThreadStat(tid, state, ticks0));
    // A worker that polled would be seen running or burn processor time.
    int asleep = 0;
    std::mutex m;
    std::condition_variable never;
    for (int i = 0; i < 10; ++i) {
        std::unique_lock<std::mutex> lock(m);
        // Nothing notifies this condition, so the wait is a 10 ms pause; ten rounds watch the
        // thread for about 100 ms.
        never.wait_for(lock, ms(10)); // let a spinning worker show itself
        ASSERT_TRUE(ThreadStat(tid, state, ticks1));
        asleep += state == 'S';
    }
    EXPECT_EQ(asleep, 10);
    // One tick is allowed because processor time is counted in whole ticks, and a little work just
    // before the first sample may be booked after it.
    EXPECT_LE(ticks1 - ticks0, 1);
    // Proves that the sleeping worker still wakes for a command.
    EXPECT_EQ(rig.Run(CViewSensorWorker::kMeasure), CViewSensorWorker::kReadingReady);
}

TEST(ViewSensorWorker, AThousandRoundsThroughTheNoInstrumentDriver)
{
    // Declared before the worker and so destroyed after it; the services hold only a pointer to
    // this clock, which the driver uses until the worker ends.
    CManualWaitClock clock; // its 100 ms readings take no time
    InstrumentServices services;
    services.clock = &clock;
    CViewSensorWorker worker;
    ASSERT_TRUE(worker.Start([services] { return std::make_unique<CDummyViewDevice>(services); }));
    ASSERT_TRUE(worker.WaitIdle(kBound));
    ASSERT_TRUE(worker.Post(CViewSensorWorker::kOpen));
    ASSERT_TRUE(worker.WaitIdle(kBound));
    ASSERT_EQ(worker.Word(), CViewSensorWorker::kDone);
    ASSERT_TRUE(worker.Post(CViewSensorWorker::kCalibrate));
    ASSERT_TRUE(worker.WaitIdle(kBound));
    ASSERT_EQ(worker.Word(), CViewSensorWorker::kDone);
    int readings = 0;
    for (int i = 0; i < 1000; ++i) {
        // Every round hands a command over and a result back between threads. A wake-up lost in
        // any of them would show as a failed WaitIdle.
        ASSERT_TRUE(worker.Post(CViewSensorWorker::kMeasure));
        ASSERT_TRUE(worker.WaitIdle(kBound));
        _viewReading r;
        readings += worker.Reading(r);
    }
    EXPECT_EQ(readings, 1000);
    // One wait for each reading, which also shows that open and calibrate did not wait on the
    // clock.
    EXPECT_EQ(clock.WaitCount(), 1000u);
    ASSERT_TRUE(worker.Post(CViewSensorWorker::kClose));
    EXPECT_TRUE(worker.Join(kBound));
}

TEST(ViewSensorWorker, CancellingASearchEndsTheOpen)
{
    Rig rig;
    rig.script->holdOpen = true; // searching a port where nothing answers
    CManualResetEvent cancel;
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kOpen, 1, &cancel));
    // Cancelling only after the driver has entered the search tests that a running open is
    // interrupted, not that an event already set is noticed at the start.
    ASSERT_TRUE(rig.script->entered.Wait(kBound));
    cancel.Set();
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    EXPECT_EQ(rig.worker->Word(), CViewSensorWorker::kFailed);
    // The worker stays usable for the next try.
    rig.script->holdOpen = false;
    EXPECT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone);
}

TEST(ViewSensorWorker, ClosingDuringAMeasurementThatNeverAnswers)
{
    Rig rig;
    EXPECT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone);
    rig.script->holdMeasure = true; // never released
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kMeasure));
    ASSERT_TRUE(rig.script->entered.Wait(kBound));
    // As the document closes: cancel what runs, then post the close.
    rig.worker->Cancel();
    // A post is refused while a command runs, so the cancelled measurement has to finish before
    // the close can be accepted.
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    EXPECT_EQ(rig.worker->Word(), CViewSensorWorker::kFailed);
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kClose));
    EXPECT_TRUE(rig.worker->Join(kBound));
    EXPECT_EQ(rig.script->alive, 0);
}

TEST(ViewSensorWorker, DestroyedWithACommandRunning)
{
    Rig rig;
    EXPECT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone);
    rig.script->holdCalibrate = true;
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kCalibrate));
    ASSERT_TRUE(rig.script->entered.Wait(kBound));
    rig.worker.reset(); // cancels, deletes the driver and joins
    // The script is shared with the rig and outlives the worker. Since the reset has joined the
    // thread, these counts are final.
    EXPECT_EQ(rig.script->alive, 0);
    EXPECT_EQ(rig.script->closes, 1);
}

// ---- the worker with the simulated colorimeters reading a virtual display

namespace {

InstrumentConfig SimulatedInstrumentConfig()
{
    InstrumentConfig config;
    config.simulate = true;
    return config;
}

// A worker around the driver of id on its simulated instrument.
struct SimRig
{
    // Filled in by MakeViewDeviceServices; through it the tests reach the simulated serial and USB
    // sides to add faults and hooks.
    std::shared_ptr<SimulatedViewDevice> sim;
    InstrumentServices services;
    std::unique_ptr<CViewSensorWorker> worker = std::make_unique<CViewSensorWorker>();

    SimRig(int id, std::shared_ptr<IDisplayLight> light)
    {
        services = MakeViewDeviceServices(SimulatedInstrumentConfig(), id, std::move(light), {}, &sim);
        Start(id);
    }
    void Start(int id)
    {
        // Replaces only the worker. The services stay the same, so the new driver meets the same
        // simulated instrument, in whatever state the test has left it.
        worker = std::make_unique<CViewSensorWorker>();
        EXPECT_TRUE(worker->Start([id, s = services] { return CreateViewDevice(id, s, {0, 2}); }));
        EXPECT_TRUE(worker->WaitIdle(kBound));
    }
    int Run(int command, const CManualResetEvent* cancel = nullptr)
    {
        EXPECT_TRUE(worker->Post(command, 1, cancel));
        EXPECT_TRUE(worker->WaitIdle(kBound));
        return worker->Word();
    }
};

} // namespace

TEST(ViewSensorWorkerSim, ReadsTheVirtualDisplayThroughEachDriver)
{
    auto card = std::make_shared<CSimulatedRampBackend>();
    CManualWaitClock clock;
    // At about 3.426 cd/m² to the foot-lambert, a 100 cd/m² white should read near 29.2, and the 2
    // % allowance below is about 0.58 either way.
    auto display = std::make_shared<CVirtualDisplay>(VirtualDisplayModel::Srgb(100.0), clock, card);
    display->ShowPatch(255, 255, 255);
    // The display is shared and the rig is rebuilt for each id, so every driver measures the same
    // white patch on an instrument of its own.
    for (int id : {2, 3, 9, 0, 1, 8}) {
        SCOPED_TRACE(id);
        SimRig rig(id, display);
        ASSERT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone) << rig.worker->ErrorText();
        ASSERT_EQ(rig.Run(CViewSensorWorker::kCalibrate), CViewSensorWorker::kDone) << rig.worker->ErrorText();
        ASSERT_EQ(rig.Run(CViewSensorWorker::kMeasure), CViewSensorWorker::kReadingReady) << rig.worker->ErrorText();
        _viewReading r;
        ASSERT_TRUE(rig.worker->Reading(r));
        // Foot-lamberts of the 100 cd/m² white, within the instruments' noise.
        EXPECT_NEAR(r.Y, 100.0 / kCandelasPerFootLambert, 0.02 * 100.0 / kCandelasPerFootLambert);
        // The chromaticity of D65, the white point of sRGB.
        EXPECT_NEAR(r.x, 0.3127, 0.003);
        EXPECT_NEAR(r.y, 0.3290, 0.003);
    }
}

TEST(ViewSensorWorkerSim, CancellingTheSearchOfASilentPort)
{
    CManualWaitClock clock; // the instruments' measuring times pass at once
    auto light = std::make_shared<CVirtualDisplay>(VirtualDisplayModel::Srgb(), clock,
                                                   std::make_shared<CSimulatedRampBackend>());
    SimRig rig(0, light);
    rig.sim->serial->AddFault({"", DisplayFaultKind::NoReply, -1});
    CManualResetEvent cancel, arrived;
    // The hook refers to a local that is destroyed before the rig, so the worker must have ended
    // by then; the close and join at the end of the test see to that.
    rig.sim->serial->SetCommandHook([&](const std::string&) { arrived.Set(); });
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kOpen, 1, &cancel));
    // A command has reached the instrument, so the search is under way when the cancel comes.
    ASSERT_TRUE(arrived.Wait(kBound));
    cancel.Set();
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    EXPECT_EQ(rig.worker->Word(), CViewSensorWorker::kFailed);
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kClose));
    EXPECT_TRUE(rig.worker->Join(kBound));
}

TEST(ViewSensorWorkerSim, ClosingDuringAMeasurementTheInstrumentNeverAnswers)
{
    CManualWaitClock clock; // the instruments' measuring times pass at once
    auto light = std::make_shared<CVirtualDisplay>(VirtualDisplayModel::Srgb(), clock,
                                                   std::make_shared<CSimulatedRampBackend>());
    SimRig rig(2, light);
    ASSERT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone) << rig.worker->ErrorText();
    CManualResetEvent arrived;
    // Signals only for the measuring command, so other traffic on the line cannot trigger the
    // cancel too early.
    rig.sim->serial->SetCommandHook([&](const std::string& c) {
        if (c == "0301RM")
            arrived.Set();
    });
    // Added after the open, which needs the instrument to answer.
    rig.sim->serial->AddFault({"0301RM", DisplayFaultKind::NoReply, -1});
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kMeasure));
    ASSERT_TRUE(arrived.Wait(kBound));
    rig.worker->Cancel();
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    EXPECT_EQ(rig.worker->Word(), CViewSensorWorker::kFailed);
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kClose));
    EXPECT_TRUE(rig.worker->Join(kBound));
    // And destroyed with the command running: no hang.
    SimRig again(2, light);
    ASSERT_EQ(again.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone);
    again.sim->serial->AddFault({"0301RM", DisplayFaultKind::NoReply, -1});
    ASSERT_TRUE(again.worker->Post(CViewSensorWorker::kMeasure));
    // There is no wait for the command to arrive first, so the destructor may meet it before,
    // during or after its start, and has to return in each case.
    again.worker.reset();
}

TEST(ViewSensorWorkerSim, CablePulledAndUsbUnpluggedMidMeasurementThenPluggedBack)
{
    CManualWaitClock clock; // the instruments' measuring times pass at once
    auto light = std::make_shared<CVirtualDisplay>(VirtualDisplayModel::Srgb(), clock,
                                                   std::make_shared<CSimulatedRampBackend>());
    // Id 2 is driven over the serial line and id 3 over USB, so both kinds of lost connection go
    // through the same steps.
    for (int id : {2, 3}) {
        SCOPED_TRACE(id);
        SimRig rig(id, light);
        // Stays valid across rig.Start below, because the rig keeps its share of the simulated
        // device and only swaps the worker.
        SimulatedViewDevice* sim = rig.sim.get();
        ASSERT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone) << rig.worker->ErrorText();
        if (id == 2)
            sim->serial->AddFault({"0301RM", DisplayFaultKind::PullCable, 1});
        else
            sim->usb->AddFault({"0301RM", DisplayFaultKind::PullCable, 1});
        EXPECT_EQ(rig.Run(CViewSensorWorker::kMeasure), CViewSensorWorker::kFailed);
        _viewReading r;
        EXPECT_FALSE(rig.worker->Reading(r));
        const std::string text = rig.worker->ErrorText();
        // Looks for the instrument's name and the phrase separately, because the device named in
        // the text may differ between the two connections.
        EXPECT_NE(text.find("Delmo"), std::string::npos) << text;
        EXPECT_NE(text.find("was disconnected"), std::string::npos) << text;
        // Closed as the document closes (cancel first, so the goodbye to a
        // gone instrument does not wait out its time-out); plugged back, a
        // new worker (as the next open makes) works again.
        rig.worker->Cancel();
        ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kClose));
        ASSERT_TRUE(rig.worker->Join(kBound));
        if (id == 2)
            ASSERT_TRUE(sim->serial->Replug());
        else
            sim->usb->Plug();
        // The old worker has ended and accepts no more posts, so trying again takes a new worker
        // and a new driver.
        rig.Start(id);
        EXPECT_EQ(rig.Run(CViewSensorWorker::kOpen), CViewSensorWorker::kDone) << rig.worker->ErrorText();
        EXPECT_EQ(rig.Run(CViewSensorWorker::kMeasure), CViewSensorWorker::kReadingReady) << rig.worker->ErrorText();
    }
}

// Mode changes follow the same path as commands: posted, run on the worker's thread, and ended
// with a word and, on failure, the driver's text.
TEST(ViewSensorWorker, ModeRequestsRunOnTheWorkerBetweenCommands)
{
    Rig rig;
    ASSERT_EQ(CViewSensorWorker::kDone, rig.Run(CViewSensorWorker::kOpen));
    // Accepted, then refused with the driver's words kept.
    ASSERT_TRUE(rig.worker->PostApplyMode(kViewModeFenik3));
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    EXPECT_EQ(CViewSensorWorker::kDone, rig.worker->Word());
    EXPECT_EQ(kViewModeFenik3, rig.script->mode.load());
    rig.script->applyModeOk = false;
    ASSERT_TRUE(rig.worker->PostApplyMode(kViewModeCrt));
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    EXPECT_EQ(CViewSensorWorker::kFailed, rig.worker->Word());
    EXPECT_EQ(rig.script->failText, rig.worker->ErrorText());
    {
        // The worker's thread appends to this list, so it is read under the script's lock. The
        // block releases the lock before the next command is posted.
        std::lock_guard<std::mutex> lock(rig.script->lock);
        // Both modes are listed in order: the second did reach the driver, which then refused it.
        EXPECT_EQ((std::vector<int>{kViewModeFenik3, kViewModeCrt}), rig.script->appliedModes);
    }
    // The driver is to be used from one thread only, so the mode must be applied on the thread
    // noted as the worker's.
    EXPECT_EQ(rig.script->workerTid.load(), rig.script->applyModeTid.load());

    // Never while a command runs: the request is refused, the driver untouched.
    rig.script->holdMeasure = true;
    ASSERT_TRUE(rig.worker->Post(CViewSensorWorker::kMeasure));
    ASSERT_TRUE(rig.script->entered.Wait(kBound));
    EXPECT_FALSE(rig.worker->PostApplyMode(kViewModeLcd));
    rig.script->release.Set();
    ASSERT_TRUE(rig.worker->WaitIdle(kBound));
    // Declared after the rig and so released before it, which means the worker is not torn down
    // with the script's lock held.
    std::lock_guard<std::mutex> lock(rig.script->lock);
    // Still two entries, counted after the worker became idle: the request refused during the
    // measurement was dropped, not saved for later.
    EXPECT_EQ(2u, rig.script->appliedModes.size());
}
