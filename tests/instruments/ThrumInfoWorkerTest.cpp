// The THRUM status window's work away from the window: what each
// instrument message does to the driver, the event log's lines, the
// status lines of a target comparison, and the worker and listener against
// the simulated THRUM (the opening read, strips arriving, a pulled cable,
// a stop while the instrument is slow, garbled messages).

#include "instruments/ThrumInfoWorker.h"
#include "instruments/sim/GridPatchChart.h"
#include "instruments/sim/ThrumSimulator.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <random>

namespace {

using quarel::test::kDeviceWorkBudget;
using quarel::test::WaitForWork;
using quarel::test::PollForWork;

const char kDescription[] = "Strip Length 29 Total Patches 100 Patch Width 750 Gap Width 0 User 1 0 User 2 0 "
                            "User 3 2 TID Checksum 77";

QarnEvent Data(const std::string& text)
{
    QarnEvent event;
    event.type = kQarnEventData;
    event.text = text.data();
    event.length = static_cast<unsigned>(text.size());
    return event;
}

// Collects what the worker and listener post, as the window's queue would.
class CPosts
{
public:
    void operator()(int kind, long value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posts.emplace_back(kind, value);
        m_changed.notify_all();
    }
    // Waits by the processor time the worker and the simulator use, so a
    // loaded machine cannot make a post late.
    bool WaitFor(int kind, long value)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return WaitForWork(
            m_changed, lock,
            [&] {
                for (const auto& p : m_posts)
                    if (p.first == kind && p.second == value)
                        return true;
                return false;
            },
            kDeviceWorkBudget);
    }
    std::vector<int> Kinds()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<int> kinds;
        for (const auto& p : m_posts)
            kinds.push_back(p.first);
        return kinds;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posts.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<int, long>> m_posts;
};

class CTestOwner : public IThrumInfoOwner
{
public:
    CVansa* GetThrumDriver() override { return driver; }
    int CompareStoredTarget(const VansaTargetTable& stored) override { return stored.IsValid() ? 0 : 2; }
    bool HasReading() const override { return false; }
    void ShowTargetIdPrompt(bool) override {}
    long GetPageTotalPatches() const override { return 100; }
    long GetFirstPartStrips() const override { return 0; }
    bool IsEventLogOpen() const override { return true; }
    void AppendEventLog(const std::string& lines) override
    {
        std::lock_guard<std::mutex> guard(lock);
        log += lines;
    }
    void OnTransferRequested() override {}

    CVansa* driver = nullptr;
    std::mutex lock;
    std::string log;
};

struct ThrumWorkerRig
{
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    CThrumSimulator sim;
    InstrumentServices services;
    CGridPatchChart chart{TwoPageLayout(100)};
    std::shared_ptr<CChartSheet> sheet;

    ThrumWorkerRig()
    {
        sim.PlugInto(transport);
        services.usb = transport;
        auto cmyk = LoadFogra39Cmyk();
        cmyk.resize(100);
        std::string why;
        sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
        sim.SetTarget(sheet, &chart);
    }
    // The page's driver, opened, and the window's worker reporting to posts.
    bool OpenWithWorker()
    {
        driver = std::make_unique<CVansa>(services);
        owner.driver = driver.get();
        worker = std::make_unique<CThrumInfoWorker>(&owner, std::ref(posts));
        return driver->Open();
    }
    int Listeners() { return driver->Device().Library().CountListeners(driver->Device().Handle()); }

    std::unique_ptr<CVansa> driver;
    CTestOwner owner;
    CPosts posts;
    std::unique_ptr<CThrumInfoWorker> worker; // goes first
};

} // namespace

TEST(ThrumInfoEvents, EachMessageAsTheListenerAppliesIt)
{
    CVansa driver;
    ASSERT_TRUE(driver.ParseTargetInfoMessage(kDescription, sizeof kDescription - 1));
    ASSERT_EQ(driver.GetTargetTable().stripCount, 4);
    const struct
    {
        const char* text;
        bool refresh;
        int send;
        bool clearErrors;
        long received; // afterwards
    } cases[] = {
        {"TS 2 50.00 1.00 2.00", true, 0, false, 1},
        {"TS 2 50.00 1.00 2.00", false, 0, false, 1}, // already received
        {"TS 9 50.00 1.00 2.00", false, 0, false, 1}, // no strip of the target
        {"TS 0", false, 0, false, 1},
        {"   ", true, 0, false, 1},                   // blank: the list, empty here
        {"CS 6", false, 1, false, 1},                 // asks for "XE"
        {"0033", false, 0, true, 1},                  // a four-digit status
        {"garbage", false, 0, false, 1},
        {"CS 2", false, 0, false, 1},
        {"CS 1", true, 0, false, 0},                  // nothing stored any more
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const ThrumEventOutcome outcome = ApplyThrumEvent(driver, Data(text));
        EXPECT_EQ(outcome.refreshTarget, c.refresh) << c.text;
        EXPECT_EQ(outcome.sendCommand, c.send) << c.text;
        EXPECT_EQ(outcome.clearErrors, c.clearErrors) << c.text;
        EXPECT_EQ(driver.GetTargetTable().receivedCount, c.received) << c.text;
        if (c.clearErrors) {
            EXPECT_EQ(outcome.lastStatus, 0x33);
        }
    }
    // A stored target arriving as a message, then the instrument cleared.
    const std::string target = std::string("ST ") + kDescription;
    EXPECT_TRUE(ApplyThrumEvent(driver, Data(target)).refreshTarget);
    EXPECT_TRUE(driver.GetTargetTable().IsValid());
    EXPECT_TRUE(ApplyThrumEvent(driver, Data("CD")).refreshTarget);
    EXPECT_FALSE(driver.GetTargetTable().IsValid());
    QarnEvent removed;
    removed.type = kQarnEventRemoved;
    removed.id = kQarnRemovedId;
    EXPECT_TRUE(ApplyThrumEvent(driver, removed).removed);
    // Other kinds of event are not the window's.
    QarnEvent status = Data("TS 1");
    status.type = kQarnEventStatus;
    EXPECT_FALSE(ApplyThrumEvent(driver, status).refreshTarget);
}

TEST(ThrumInfoEvents, LogLinesAndTargetStates)
{
    const std::string text = std::string("TS 3\n1.00", 9);
    QarnEvent event = Data(text);
    EXPECT_EQ(ThrumEventLogLines(event), "event type\t2\nevent data length\t9\nevent data\tTS 3 1.00\n");
    // A text with a NUL inside is logged up to it.
    const std::string nul("CS\0junk", 7);
    EXPECT_EQ(ThrumEventLogLines(Data(nul)), "event type\t2\nevent data length\t7\nevent data\tCS\n");

    const struct
    {
        int comparison;
        long received;
        unsigned line1, line2;
        bool transfer, clear, mismatch;
    } states[] = {
        {0, 0, 4167, 0, false, true, false},   {0, 1, 4167, 0, true, true, false},
        {1, 5, 4164, 4165, false, true, true}, {2, 0, 4167, 0, false, false, false},
    };
    for (const auto& s : states) {
        const ThrumTargetState state = ThrumTargetStateOf(s.comparison, s.received);
        EXPECT_EQ(state.line1, s.line1) << s.comparison;
        EXPECT_EQ(state.line2, s.line2) << s.comparison;
        EXPECT_EQ(state.transfer, s.transfer) << s.comparison << " " << s.received;
        EXPECT_EQ(state.clear, s.clear) << s.comparison;
        EXPECT_EQ(state.mismatch, s.mismatch) << s.comparison;
    }
}

TEST(ThrumInfoEvents, SeededGarbleNeverCrashesTheListener)
{
    CVansa driver;
    std::mt19937 random(2207);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 300), pick(0, 5);
    const char* prefixes[] = {"TS ", "ST ", "CS ", "CD", "", "01"};
    for (int i = 0; i < 20000; ++i) {
        std::string text = prefixes[pick(random)];
        const int n = length(random);
        for (int k = 0; k < n; ++k)
            text += static_cast<char>(byte(random) % 3 == 0 ? '0' + byte(random) % 10 : byte(random));
        if (i % 50 == 0) {
            ASSERT_TRUE(driver.ParseTargetInfoMessage(kDescription, sizeof kDescription - 1));
        }
        QarnEvent event = Data(text);
        // A length beyond the text is cut at the message bound, never read past a NUL.
        ApplyThrumEvent(driver, event);
        const VansaTargetTable table = driver.GetTargetTable();
        ASSERT_LE(table.receivedCount, table.stripCount);
        ASSERT_FALSE(ThrumEventLogLines(event).empty());
    }
}

TEST(ThrumInfoWorker, OpeningReadPostsInOrderAndStripsFollow)
{
    ThrumWorkerRig rig;
    ASSERT_TRUE(rig.sheet);
    ASSERT_TRUE(rig.sim.UserMeasuresStrip(1));
    ASSERT_TRUE(rig.OpenWithWorker()) << rig.driver->GetErrorText();
    CVansa& driver = *rig.driver;
    CPosts& posts = rig.posts;
    rig.worker->StartOpening(true);
    ASSERT_TRUE(posts.WaitFor(kThrumRefreshJobDone, kThrumJobOpening));
    EXPECT_EQ(posts.Kinds(), (std::vector<int>{kThrumRefreshCalibration, kThrumRefreshIdentity, kThrumRefreshBattery,
                                               kThrumRefreshTarget, kThrumRefreshJobDone}));
    EXPECT_STREQ(driver.GetIdentity().serialNumber, "TH102345");
    EXPECT_EQ(driver.GetTargetTable().receivedCount, 1);
    EXPECT_EQ(rig.Listeners(), 1);

    // A strip the user measures now arrives on the library's thread.
    posts.Clear();
    ASSERT_TRUE(rig.sim.UserMeasuresStrip(3));
    ASSERT_TRUE(posts.WaitFor(kThrumRefreshTarget, 0));
    EXPECT_EQ(driver.GetTargetTable().receivedCount, 2);
    {
        std::lock_guard<std::mutex> guard(rig.owner.lock);
        EXPECT_NE(rig.owner.log.find("event type\t2\nevent data length\t"), std::string::npos);
        EXPECT_NE(rig.owner.log.find("event data\tTS 3 "), std::string::npos);
    }
    // A job queued after the opening runs on the same thread.
    posts.Clear();
    rig.worker->Queue(kThrumJobUpdate, [&](CVansa& d) { d.ReadBatteryLevel(); });
    ASSERT_TRUE(posts.WaitFor(kThrumRefreshJobDone, kThrumJobUpdate));
    EXPECT_EQ(driver.GetBatteryLevel(), 75);
    rig.worker->Stop();
    rig.worker->RemoveListener();
    EXPECT_EQ(rig.Listeners(), 0);

    // Without a driver the opening says so and ends.
    CTestOwner none;
    CPosts nonePosts;
    CThrumInfoWorker worker(&none, std::ref(nonePosts));
    worker.StartOpening(true);
    ASSERT_TRUE(nonePosts.WaitFor(kThrumRefreshJobDone, kThrumJobOpening));
    EXPECT_EQ(nonePosts.Kinds(), (std::vector<int>{kThrumRefreshNoDriver, kThrumRefreshJobDone}));
}

TEST(ThrumInfoWorker, PulledCableEndsTheReadAtOnce)
{
    ThrumWorkerRig rig;
    ASSERT_TRUE(rig.OpenWithWorker());
    rig.sim.PullCableOn("GI");
    const auto start = std::chrono::steady_clock::now();
    rig.worker->StartOpening(true);
    ASSERT_TRUE(rig.posts.WaitFor(kThrumRefreshRemoved, kQarnRemovedId));
    ASSERT_TRUE(rig.posts.WaitFor(kThrumRefreshJobDone, kThrumJobOpening));
    // Every later query failed at once instead of waiting out its time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(rig.driver->GetErrorText().find("Vansa"), std::string::npos) << rig.driver->GetErrorText();
}

TEST(ThrumInfoWorker, StopWaitsForTheRunningQueryAndDropsTheRest)
{
    ThrumWorkerRig rig;
    ASSERT_TRUE(rig.OpenWithWorker());
    CThrumInfoWorker& worker = *rig.worker;
    rig.sim.HoldCommands("GI");
    rig.sim.ClearCommands();
    worker.StartOpening(true);
    ASSERT_TRUE(PollForWork([&] { return rig.sim.WaitForHeld(1, std::chrono::milliseconds(0)); },
                                          kDeviceWorkBudget));
    worker.Queue(kThrumJobUpdate, [](CVansa& d) { d.ReadBatteryLevel(); });
    worker.RequestStop();
    EXPECT_TRUE(worker.Busy()); // the identity query still runs
    rig.sim.ReleaseHeld();
    worker.Stop();
    worker.RemoveListener();
    EXPECT_FALSE(worker.Busy());
    // Nothing after the running query: no battery, no target, no queued job.
    const std::vector<std::string> commands = rig.sim.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "GI");
    EXPECT_EQ(rig.Listeners(), 0);
    // A stopped worker takes no more work.
    worker.Queue(kThrumJobUpdate, [](CVansa& d) { d.ReadBatteryLevel(); });
    EXPECT_FALSE(worker.Busy());
}
