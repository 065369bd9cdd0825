// The strip reader's link against the simulated THRUM on the simulated USB
// transport: live strips in any order, the transfer of stored strips with
// Stop, unplugging and a strip that never comes (on a clock the test
// moves), the arrival watch, and bad instrument input that must store
// nothing out of place.
#include "patchread/format/PatchData.h"
#include "patchread/strip/StripReaderLink.h"
#include "instruments/sim/ThrumSimulator.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/patchread/strip/GatedClock.h"
#include "tests/patchread/strip/ThrumReadings.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

namespace {

using namespace std::chrono_literals;
using End = StripTransferResult::End;
using thrumtest::CGatedClock;

// The target does not divide evenly: 45 patches in strips of 20 give strip 1 patches 0 to 19,
// strip 2 patches 20 to 39 and strip 3 only 40 to 44. The short last strip appears in the tests as
// the range {40, 5}.
constexpr long kPatches = 45;
constexpr long kPerStrip = 20;

// What the link asks of its page, recorded; posts are waited for.
class CTestHost : public IStripReaderHost
{
public:
    void PostShowStripReaderInfo(int connect) override { Add("show-info", connect); }
    void PostSendXE() override { Add("send-xe", 0); }
    // Kind 1 is recorded under a name of its own, so a test can tell a target notice from a plain
    // code even when both carry the same number.
    void PostStripReaderNotice(int code, int kind) override { Add(kind == 1 ? "notice-target" : "notice-code", code); }
    void PostStartTransfer() override { Add("start-transfer", 0); }
    void PostTransferState(int transferring) override { Add("transfer-state", transferring); }
    void PostTransferEnded(const StripTransferResult& result) override
    {
        // The result and its post go in under one lock. WaitForEnd takes the result, while the
        // entry in m_posts keeps its place among the other posts for tests that look at the order.
        std::lock_guard<std::mutex> guard(m_lock);
        m_results.push_back(result);
        m_posts.emplace_back("transfer-ended", static_cast<int>(result.end));
        m_changed.notify_all();
    }
    bool HasInfoWindow() override { return true; }
    bool IsInfoWindowOpen() override { return infoOpen; }
    // Only records the call and leaves infoOpen as it is; a test that needs an open window sets
    // the flag itself.
    int ShowInfoWindow(int fullRead) override
    {
        Add("info-window", fullRead);
        return 0;
    }
    void CloseInfoWindow() override
    {
        infoOpen = false;
        Add("close-info", 0);
    }
    void EnableThrumInfoButton(bool enable) override { thrumInfoEnabled = enable; }
    void ShowTargetIdControls(bool show) override { targetIdShown = show; }

    // Looks through everything recorded since the last Clear and removes nothing, so a post made
    // before the call satisfies it at once. A test that waits for a second post of the same name
    // and value must call Clear first.
    bool WaitForPost(const std::string& name, int value, std::chrono::seconds limit = 10s)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] {
            for (const auto& p : m_posts)
                if (p.first == name && p.second == value)
                    return true;
            return false;
        });
    }
    // The transfer's end (waits for it).
    StripTransferResult WaitForEnd()
    {
        // Takes the oldest result out of the queue, so each call answers for one transfer. After
        // ten seconds without one it records a failure and returns a default result, which lets
        // the test run on to its end instead of hanging.
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, 10s, [&] { return !m_results.empty(); });
        StripTransferResult result;
        if (!m_results.empty()) {
            result = m_results.front();
            m_results.pop_front();
        } else {
            ADD_FAILURE() << "the transfer did not end";
        }
        return result;
    }
    std::vector<std::pair<std::string, int>> Posts()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posts;
    }
    // Empties the posts only; a transfer result not yet fetched stays queued for WaitForEnd.
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posts.clear();
    }

    bool infoOpen = false;
    bool thrumInfoEnabled = false;
    bool targetIdShown = false;

private:
    void Add(const std::string& name, int value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posts.emplace_back(name, value);
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::string, int>> m_posts;
    std::deque<StripTransferResult> m_results;
};

// Counts the driver's data events once the link's listener (registered
// first) has handled them.
struct CEventCounter
{
    std::mutex lock;
    std::condition_variable changed;
    // Counts from the rig's creation and is never reset, which is why tests wait for 1, then 2,
    // then 3 rather than for one more event.
    int events = 0;
    std::vector<std::string> texts;
    // Static because the driver is handed a plain function and a context pointer; the context is
    // the counter itself.
    static unsigned char Listener(const QarnEvent* event, void* context)
    {
        auto* self = static_cast<CEventCounter*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        ++self->events;
        // Keeps at most the first 64 characters. WaitForText compares whole strings, so it can
        // find a short marker such as "CS 0" but not a complete strip message.
        if (event->text)
            self->texts.emplace_back(event->text, std::min<std::size_t>(event->length, 64));
        self->changed.notify_all();
        return 1;
    }
    bool WaitFor(int count)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, 10s, [&] { return events >= count; });
    }
    bool WaitForText(const std::string& text)
    {
        std::unique_lock<std::mutex> l(lock);
        return changed.wait_for(l, 10s, [&] { return std::find(texts.begin(), texts.end(), text) != texts.end(); });
    }
};

// Makes a chart row exactly one strip long, so that the sheet the simulator measures and the
// strips the link stores are cut at the same patches.
CGridPatchChart::Layout StripLayout()
{
    CGridPatchChart::Layout layout = TwoPageLayout(kPatches);
    layout.patchesPerRow = static_cast<int>(kPerStrip);
    return layout;
}

// Wires the simulated instrument, its printed sheet, the value store, the recording host and the
// link together. The link gets the addresses of host and values, and its forwarder captures this,
// so the rig must stay where it was built and the link must go first.
struct Rig
{
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    CThrumSimulator sim;
    CGridPatchChart chart{StripLayout()};
    std::shared_ptr<CChartSheet> sheet;
    CStripTargetValues values;
    CTestHost host;
    std::mutex changesLock;
    std::vector<UsbDeviceChange> changes;
    CEventCounter counter;
    std::unique_ptr<CStripReaderLink> link;

    explicit Rig(IWaitClock* clock = nullptr, StripReaderSettings settings = {})
    {
        auto cmyk = LoadFogra39Cmyk();
        // Cuts the colour list to one entry per patch, so that the sheet holds the same 45 patches
        // as the chart and the value layout below.
        cmyk.resize(kPatches);
        std::string why;
        sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
        sim.SetTarget(sheet, &chart);
        sim.PlugInto(transport);
        StripTargetLayout layout;
        layout.wholePatches = kPatches;
        layout.patchesPerStrip = kPerStrip;
        values.AllocateValues(layout);
        InstrumentServices services;
        services.usb = transport;
        services.clock = clock;
        link = std::make_unique<CStripReaderLink>(&host, &values, services, settings);
        // Only collects the changes. Nothing passes them on to the link by itself: a test plays
        // the page and calls OnDeviceChange with the one it wants handled.
        link->SetDeviceChangeForwarder([this](const UsbDeviceChange& change) {
            std::lock_guard<std::mutex> guard(changesLock);
            changes.push_back(change);
        });
        link->Start("");
    }
    // Ends the link while the host, the values, the recorded changes and the simulator it works
    // with still exist.
    ~Rig() { link.reset(); }

    // Connects as plugging in does, and counts the driver's events after the link.
    bool Connect()
    {
        // The argument 1 asks for a connection, which must exist before GetThrumDriver has a
        // driver to offer. The counter is added after that, so once it has seen n events the link
        // is done with those n.
        link->ConnectAndShowInfo(1);
        CVansa* driver = link->GetThrumDriver();
        return driver && driver->AddListener(&CEventCounter::Listener, &counter, 0);
    }
    // Strips the simulated user measured while the instrument was not connected.
    void StoreInInstrument(std::initializer_list<int> strips)
    {
        // Tests call this before Connect, so the cable goes out and in with no driver open. Both
        // moves still reach the forwarder and take the first two places in changes.
        sim.PullCable();
        for (int s : strips)
            sim.UserMeasuresStrip(s);
        sim.PlugIn();
    }
    // The list of stored strips as the status window reads it, in this order.
    void ListStored(const std::string& list)
    {
        // The table is cleared after ReadTargetInfo and then filled from the two texts below, so
        // it holds what the test lists. The description comes first and matches this page's 20 and
        // 45; the list's order is the order in which a transfer asks for the strips.
        CVansa* driver = link->GetThrumDriver();
        ASSERT_TRUE(driver);
        ASSERT_TRUE(driver->ReadTargetInfo());
        driver->ClearTargetTable();
        char description[512];
        std::snprintf(description, sizeof description,
                      "Strip Length %ld Total Patches %ld Patch Width 1000 Gap Width 0 User 1 0 User 2 0 User 3 2",
                      kPerStrip, kPatches);
        ASSERT_TRUE(driver->ParseTargetInfoMessage(description, std::strlen(description)));
        driver->ParseStoredStripList(list.c_str(), list.size());
    }
    // Filters the simulator's log down to the two kinds of command a transfer is checked by. A
    // strip request starts with the strip's number in three digits, so strip 3 is "00301TS";
    // HoldCommands relies on the same prefix.
    std::vector<std::string> TransferCommands()
    {
        std::vector<std::string> out;
        for (const std::string& c : sim.Commands())
            if (c.find("05CF") != std::string::npos || c.find("01TS") != std::string::npos)
                out.push_back(c);
        return out;
    }
    // Patches [first, first + count) hold the instrument's readings; the
    // rest of the part and the spare triple are unread.
    void ExpectReadExactly(std::vector<std::pair<long, long>> ranges)
    {
        // Takes the store's lock, as the link may be writing from another thread. The count is one
        // more than the patches so that a write running past the last patch shows up in the spare
        // triple; an empty range list means nothing may be stored.
        std::lock_guard<std::mutex> guard(values.Lock());
        thrumtest::ExpectReadExactly(values.WholeTargetValues(), kPatches + 1, *sheet, chart, ranges);
    }
};

// Only the first number of each triple changes, so a stored value tells which reading it came
// from: Triples(2, 10) is " 10.000000 1.5 -2.5 11.000000 1.5 -2.5". The leading space lets it
// follow "TS 2" directly; substr(1) removes it where the readings stand alone.
std::string Triples(int count, double base)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += " " + std::to_string(base + i) + " 1.5 -2.5";
    return text;
}

} // namespace

TEST(StripReaderLink, LiveStripsInAnyOrderLandAtTheirPlace)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    EXPECT_TRUE(rig.host.thrumInfoEnabled);
    EXPECT_TRUE(rig.host.WaitForPost("info-window", 1));
    EXPECT_EQ(CStripReaderLink::CurrentStripPage(), rig.link.get());

    // The last strip comes first, so its place has to follow from its number and not from what was
    // read before: (3 - 1) * 20 = 40, and 5 patches are left.
    ASSERT_TRUE(rig.sim.UserMeasuresStrip(3));
    ASSERT_TRUE(rig.counter.WaitFor(1));
    rig.ExpectReadExactly({{40, 5}});
    // The last valid patch is 40 + 5 - 1 = 44 although patches 0 to 39 are still unread;
    // AllPatchesRead must therefore not be concluded from it.
    EXPECT_EQ(rig.values.LastValidPatch(), 44);
    EXPECT_FALSE(rig.values.AllPatchesRead());

    ASSERT_TRUE(rig.sim.UserMeasuresStrip(2));
    ASSERT_TRUE(rig.counter.WaitFor(2));
    // Strip 2 fills 20 to 39 and joins the 40 to 44 already held, hence one range of 25.
    rig.ExpectReadExactly({{20, 25}});
    ASSERT_TRUE(rig.sim.UserMeasuresStrip(1));
    ASSERT_TRUE(rig.counter.WaitFor(3));
    rig.ExpectReadExactly({{0, 45}});
    EXPECT_TRUE(rig.values.AllPatchesRead());
    // Strip 1 ends at patch 19 and leaves the position at 20, even though nothing is unread any
    // more.
    EXPECT_EQ(rig.values.CurrentPatch(), 20);
}

TEST(StripReaderLink, ALiveStripOfAnotherTargetIsOnlyMarked)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    rig.ListStored("");
    // A total of 900 against this page's 45 makes the stored target a different one, which is
    // state 1. From here on a live strip must not be written into this page's values.
    EXPECT_EQ(rig.link->CheckStoredTarget(900, kPerStrip), 1);
    ASSERT_TRUE(rig.sim.UserMeasuresStrip(2));
    ASSERT_TRUE(rig.counter.WaitFor(1));
    rig.ExpectReadExactly({});
    // The strip leaves a trace in the driver's table only: its number is listed as received while
    // the values stay untouched.
    const VansaTargetTable table = rig.link->GetThrumDriver()->GetTargetTable();
    ASSERT_EQ(table.received.size(), 1u);
    EXPECT_EQ(table.received[0], 2);
}

TEST(StripReaderLink, TargetDescriptionsAreComparedWithThePage)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    rig.host.Clear();
    // This page's target: the prompt hides.
    rig.sim.SendText("ST Strip Length 20 Total Patches 45 User 3 2");
    // The link only posts what it heard; the comparison's outcome takes effect when the page calls
    // OnStripReaderNotice. The test makes that call itself, as no page runs here.
    ASSERT_TRUE(rig.host.WaitForPost("notice-target", 0));
    rig.link->OnStripReaderNotice(0, 1);
    EXPECT_EQ(rig.link->StoredTargetState(), 0);
    EXPECT_FALSE(rig.host.targetIdShown);
    // Another target: state 1, the prompt shows and the status window opens.
    rig.host.Clear();
    // The total agrees and only the strip length differs, 29 against 20. That alone must count as
    // another target, since the same patch would lie in a different strip.
    rig.sim.SendText("ST Strip Length 29 Total Patches 45");
    ASSERT_TRUE(rig.host.WaitForPost("notice-target", 0));
    rig.link->OnStripReaderNotice(0, 1);
    EXPECT_EQ(rig.link->StoredTargetState(), 1);
    EXPECT_TRUE(rig.host.targetIdShown);
    EXPECT_TRUE(rig.host.WaitForPost("show-info", 0));
    // Absurd counts are no description: nothing is posted for them.
    rig.host.Clear();
    rig.sim.SendText("ST Strip Length 999999999 Total Patches 99999999999");
    // Serves as a marker: its send-xe post shows that the absurd description sent before it has
    // been dealt with. Without it the check for a missing notice could pass simply by looking too
    // early.
    rig.sim.SendText("CS 6");
    ASSERT_TRUE(rig.host.WaitForPost("send-xe", 0));
    for (const auto& p : rig.host.Posts())
        EXPECT_NE(p.first, "notice-target");
    // A count of zero describes no target, so the answer is neither a match (0) nor another target
    // (1) but 2.
    EXPECT_EQ(rig.link->CheckStoredTarget(0, 20), 2);
}

TEST(StripReaderLink, BadStripMessagesStoreNothingOutOfPlace)
{
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    // Each message breaks one rule, except the one for strip 3, which has a valid number and
    // merely too many readings. That one must store five patches, so the test also shows that the
    // bad messages around it do not stop the link from reading.
    const std::string messages[] = {
        "TS 0" + Triples(20, 10),            // strip 0
        "TS 99999999999" + Triples(20, 10),  // huge
        "TS 4" + Triples(20, 10),            // past the part's last strip
        "TS -2" + Triples(20, 10),
        "TS 2" + Triples(19, 10),            // one triple short
        "TS 2" + Triples(5, 10) + " x y z" + Triples(14, 10),
        "TS 1 nan 1 2" + Triples(19, 10),
        "TS \x01\x02\xff garbage",
        "ZZ" + std::string(20000, '9'),     // longer than any message
        "TS 3" + Triples(2000, 10),         // far more triples than the strip holds or a message carries
        "CS 0",                              // the end of the batch
    };
    for (const std::string& m : messages)
        rig.sim.SendText(m);
    // Messages are handled in the order they were sent, and the counter runs after the link, so
    // once it holds this text all the earlier ones have been judged.
    ASSERT_TRUE(rig.counter.WaitForText("CS 0"));
    std::lock_guard<std::mutex> guard(rig.values.Lock());
    const double* v = rig.values.WholeTargetValues();
    // Only strip 3's five patches, taken from the start of its readings.
    for (long i = 0; i <= kPatches; ++i) {
        // Strip 3 was sent 2000 readings starting at 10 and keeps the first five: patch 40 holds
        // 10 and patch 44 holds 14. The loop also visits index 45, the spare triple, which must
        // stay unread.
        if (i >= 40 && i < 45) {
            EXPECT_DOUBLE_EQ(v[i * 3], 10.0 + (i - 40)) << i;
            EXPECT_DOUBLE_EQ(v[i * 3 + 2], -2.5);
        } else {
            EXPECT_EQ(v[i * 3], patchread::kUnreadValue) << i;
        }
    }
}

TEST(StripReaderLink, TransfersStoredStripsThreeThenOne)
{
    Rig rig;
    rig.StoreInInstrument({1, 3});
    ASSERT_TRUE(rig.Connect());
    rig.ListStored("3 1");
    // Drops what connecting and listing sent, so that the command list compared below belongs to
    // the transfer alone.
    rig.sim.ClearCommands();
    // The request only posts start-transfer; nothing is fetched until the page answers with
    // OnStartTransfer, as the test does after the wait.
    rig.link->OnTransferRequested();
    ASSERT_TRUE(rig.host.WaitForPost("start-transfer", 0));
    rig.link->OnStartTransfer();
    const StripTransferResult result = rig.host.WaitForEnd();
    EXPECT_EQ(result.end, End::Completed);
    EXPECT_EQ(result.arrived, (std::vector<int>{3, 1}));
    EXPECT_TRUE(result.remaining.empty());
    rig.ExpectReadExactly({{0, 20}, {40, 5}});
    // One strip is requested at a time, in listed order, each request preceded by "0005CF"; a
    // single "0105CF" closes the transfer.
    EXPECT_EQ(rig.TransferCommands(),
              (std::vector<std::string>{"0005CF", "00301TS", "0005CF", "00101TS", "0105CF"}));
    EXPECT_EQ(rig.link->TransferMode(), 0);
    // Copied as soon as the result is in, so the final transfer-state 0 must be posted before the
    // end is announced, or the list below would hold only the 1.
    const auto posts = rig.host.Posts();
    std::vector<int> states;
    for (const auto& p : posts)
        if (p.first == "transfer-state")
            states.push_back(p.second);
    EXPECT_EQ(states, (std::vector<int>{1, 0}));
}

TEST(StripReaderLink, StoredStripsInTheInstrumentsOwnFormAreCheckedToo)
{
    // A stored strip sent as its readings alone (no "TS"): stored at the
    // requested strip's place, at most the strip's own length; an
    // unreadable one stores nothing and the transfer goes on.
    Rig rig;
    ASSERT_TRUE(rig.Connect());
    const struct
    {
        int strip;
        std::string answer;
        std::vector<int> arrived;
    } cases[] = {
        {3, Triples(400, 50).substr(1), {3}},
        {2, "12 x 9 garbage", {}},
        {1, Triples(20, 30).substr(1), {1}},
        {2, Triples(19, 70).substr(1), {}}, // one triple short
    };
    // WaitForHeld counts all requests held since the start, so the number has to grow with each
    // case; waiting for 1 every time would be satisfied by the first case's request.
    int held = 0; // requests held so far (they stay unanswered)
    for (const auto& c : cases) {
        rig.ListStored(std::to_string(c.strip));
        // Two zeros and the number make the three-digit prefix, which holds for strips 1 to 9
        // only.
        const std::string prefix = "00" + std::to_string(c.strip);
        // The hold must be set before the transfer starts. It keeps the simulator from answering,
        // so that the text passed to the listener below is the only answer this request gets.
        rig.sim.HoldCommands(prefix);
        rig.link->OnStartTransfer();
        ASSERT_TRUE(rig.sim.WaitForHeld(++held, 10s));
        QarnEvent event;
        event.type = kQarnEventData;
        event.text = c.answer.data();
        event.length = static_cast<unsigned>(c.answer.size());
        EXPECT_EQ(CStripReaderLink::StripReaderMessageListener(&event, rig.link->GetThrumDriver()), 1);
        const StripTransferResult result = rig.host.WaitForEnd();
        EXPECT_EQ(result.end, End::Completed);
        // An unusable answer still settles its request: the transfer completes with nothing in
        // arrived, instead of waiting for the timeout.
        EXPECT_EQ(result.arrived, c.arrived) << c.strip;
        // No command starts with this, so it lifts the hold without setting a useful new one.
        rig.sim.HoldCommands("zzz");
    }
    std::lock_guard<std::mutex> guard(rig.values.Lock());
    const double* v = rig.values.WholeTargetValues();
    for (long i = 0; i <= kPatches; ++i) {
        // Patch 7 must hold 37 and patch 42 must hold 52. Patches 20 to 39 stay unread because
        // both answers for strip 2 were refused whole, including the 19 good triples of the
        // second.
        if (i < 20)
            EXPECT_DOUBLE_EQ(v[i * 3], 30.0 + i) << i;
        else if (i >= 40 && i < 45)
            EXPECT_DOUBLE_EQ(v[i * 3], 50.0 + (i - 40)) << i;
        else
            EXPECT_EQ(v[i * 3], patchread::kUnreadValue) << i;
    }
}

TEST(StripReaderLink, StopEndsATransferAndALaterOneStartsAfresh)
{
    Rig rig;
    rig.StoreInInstrument({1, 3});
    ASSERT_TRUE(rig.Connect());
    rig.ListStored("3 1");
    rig.sim.HoldCommands("001"); // strip 1 is never answered
    rig.link->OnStartTransfer();
    // Strip 1 is requested after strip 3, so a held request for it also means that strip 3 has
    // been received. The stop below thus always falls between the two.
    ASSERT_TRUE(rig.sim.WaitForHeld(1, 10s));
    EXPECT_EQ(rig.link->TransferMode(), 2);
    // The same button call has two meanings: during a transfer it stops it, and with none running
    // it asks for the info window.
    rig.link->OnThrumInfo(); // "Stop"
    StripTransferResult result = rig.host.WaitForEnd();
    EXPECT_EQ(result.end, End::Stopped);
    EXPECT_EQ(result.arrived, (std::vector<int>{3}));
    EXPECT_EQ(result.remaining, (std::vector<int>{1}));
    rig.ExpectReadExactly({{40, 5}});
    rig.sim.HoldCommands("zzz"); // strip 1's request stays unanswered

    // Leaving a stop behind (as StopMeasuring does) must not spoil the next transfer.
    rig.link->StopMeasuring();
    EXPECT_TRUE(rig.link->IsStopRequested());
    // Starting clears the stop left behind, and the check right after it proves that this happens
    // at the start and not only once the transfer has ended.
    rig.link->OnStartTransfer();
    EXPECT_FALSE(rig.link->IsStopRequested());
    result = rig.host.WaitForEnd();
    EXPECT_EQ(result.end, End::Completed);
    rig.ExpectReadExactly({{0, 20}, {40, 5}});

    // A pause (Reset) ends a running transfer too.
    rig.sim.HoldCommands("003");
    rig.link->OnStartTransfer();
    // The first held request was strip 1's, so strip 3's is the second. That it is requested at
    // all shows that strips already read are fetched again in a new transfer.
    ASSERT_TRUE(rig.sim.WaitForHeld(2, 10s));
    rig.link->PauseMeasuring();
    EXPECT_FALSE(rig.link->IsMeasuring());
    // A pause ends the transfer with the same result as Stop; it is not suspended, and
    // ResumeMeasuring below only lifts the pause.
    EXPECT_EQ(rig.host.WaitForEnd().end, End::Stopped);
    rig.link->ResumeMeasuring();
    EXPECT_FALSE(rig.link->IsPaused());
}

TEST(StripReaderLink, UnpluggingEndsATransferAtOnceKeepingWhatArrived)
{
    Rig rig;
    rig.StoreInInstrument({1, 3});
    ASSERT_TRUE(rig.Connect());
    rig.ListStored("3 1");
    rig.sim.HoldCommands("001");
    rig.link->OnStartTransfer();
    ASSERT_TRUE(rig.sim.WaitForHeld(1, 10s));
    // Strip 3 is in and strip 1 is pending at this moment, so the result has to name one arrived
    // and one remaining strip. The rig uses no gated clock, and the end must be Unplugged, not
    // TimedOut.
    rig.sim.PullCable();
    const StripTransferResult result = rig.host.WaitForEnd();
    EXPECT_EQ(result.end, End::Unplugged);
    EXPECT_EQ(result.arrived, (std::vector<int>{3}));
    EXPECT_EQ(result.remaining, (std::vector<int>{1}));
    EXPECT_EQ(rig.link->TransferMode(), 0);
    rig.ExpectReadExactly({{40, 5}});

    // The arrival watch heard of it; the page hands it to the link.
    std::vector<UsbDeviceChange> changes;
    {
        // Copied under the lock and used after it is released, so the link is not called while the
        // forwarder's lock is held.
        std::lock_guard<std::mutex> guard(rig.changesLock);
        changes = rig.changes;
    }
    ASSERT_EQ(changes.size(), 3u); // out and in to store the strips, then out
    EXPECT_FALSE(changes[2].arrived);
    rig.host.infoOpen = true;
    // The transfer has already ended by itself; dropping the driver, closing the window and
    // disabling the button are checked only after the page hands the change over. The values
    // outlive the driver.
    rig.link->OnDeviceChange(changes[2]);
    EXPECT_FALSE(rig.host.infoOpen);
    EXPECT_EQ(rig.link->GetThrumDriver(), nullptr);
    EXPECT_FALSE(rig.host.thrumInfoEnabled);
    EXPECT_FALSE(rig.host.targetIdShown); // a reading is held
    rig.ExpectReadExactly({{40, 5}});
}

TEST(StripReaderLink, ARequestedStripThatNeverComesEndsTheTransfer)
{
    // Declared before the rig, so it is destroyed after the link that waits on it.
    CGatedClock clock;
    Rig rig(&clock);
    rig.StoreInInstrument({1, 3});
    ASSERT_TRUE(rig.Connect());
    rig.ListStored("3 1");
    rig.sim.HoldCommands("001");
    rig.link->OnStartTransfer();
    ASSERT_TRUE(rig.sim.WaitForHeld(1, 10s));
    // Moves the clock straight to the end of the wait for strip 1, so the timeout is reached
    // without ten real seconds passing.
    ASSERT_TRUE(clock.ExpireNextWait());
    const StripTransferResult result = rig.host.WaitForEnd();
    EXPECT_EQ(result.end, End::TimedOut);
    // The result names the strip that was being waited for, here also the only one in remaining.
    EXPECT_EQ(result.strip, 1);
    EXPECT_EQ(FormatStripList(result.arrived), "3");
    EXPECT_EQ(FormatStripList(result.remaining), "1");
    const auto waits = clock.Waits();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back(), 10000ms); // the default bound, from the request on
    rig.ExpectReadExactly({{40, 5}});
    // A timeout ends the transfer without leaving a stop request, which keeps it distinct from the
    // user's Stop.
    EXPECT_FALSE(rig.link->IsStopRequested());
}

TEST(StripReaderLink, TheTimeoutIsASetting)
{
    CGatedClock clock;
    StripReaderSettings settings;
    settings.transferTimeout = 2500ms;
    Rig rig(&clock, settings);
    rig.StoreInInstrument({2});
    ASSERT_TRUE(rig.Connect());
    rig.ListStored("2");
    rig.sim.HoldCommands("002");
    rig.link->OnStartTransfer();
    ASSERT_TRUE(rig.sim.WaitForHeld(1, 10s));
    ASSERT_TRUE(clock.ExpireNextWait());
    EXPECT_EQ(rig.host.WaitForEnd().end, End::TimedOut);
    // The bound must come from the settings and reach the clock unrounded; 2500 ms is no whole
    // number of seconds, so a loss would show.
    EXPECT_EQ(clock.Waits().back(), 2500ms);
}

TEST(StripReaderLink, ArrivalOfTheStripReaderOnlyConnects)
{
    Rig rig;
    auto mouse = std::make_shared<CSimUsbDevice>(0x046D, 0xC077);
    rig.transport->Plug(mouse);
    rig.sim.PullCable();
    rig.sim.PlugIn();
    std::vector<UsbDeviceChange> changes;
    {
        std::lock_guard<std::mutex> guard(rig.changesLock);
        changes = rig.changes;
    }
    ASSERT_EQ(changes.size(), 2u); // the strip reader out and in; the mouse is not forwarded
    UsbDeviceChange mouseChange{true, 0x046D, 0xC077, "VID_046D&PID_C077"};
    // The watch has already left this device out; the link is given the change directly to show
    // that it compares the ids as well.
    rig.link->OnDeviceChange(mouseChange);
    EXPECT_TRUE(rig.host.Posts().empty());
    // The second change is the arrival. The link answers it with a post only, and the connection
    // is made when the page calls ConnectAndShowInfo(1), which the test does next.
    rig.link->OnDeviceChange(changes[1]);
    EXPECT_TRUE(rig.host.WaitForPost("show-info", 1));
    rig.link->ConnectAndShowInfo(1);
    EXPECT_NE(rig.link->GetThrumDriver(), nullptr);
    // "Get THRUM Info" shows the window without connecting anew.
    CVansa* driver = rig.link->GetThrumDriver();
    rig.host.Clear();
    rig.link->OnThrumInfo();
    EXPECT_TRUE(rig.host.WaitForPost("show-info", 0));
    // With 0 nothing is connected anew: the driver pointer must be the same one as before, so
    // listeners and the target table survive a look at the info window.
    rig.link->ConnectAndShowInfo(0);
    EXPECT_EQ(rig.link->GetThrumDriver(), driver);
}

TEST(StripReaderLink, ConnectsAtStartOnlyWhenTheReaderIsAttached)
{
    Rig rig;
    rig.sim.PullCable();
    rig.link->ConnectIfPresent();
    EXPECT_EQ(rig.link->GetThrumDriver(), nullptr);
    EXPECT_TRUE(rig.host.Posts().empty());
    rig.sim.PlugIn();
    // The same call that did nothing without the instrument now connects and opens the window with
    // full reading, with no change handed over by the page.
    rig.link->ConnectIfPresent();
    EXPECT_NE(rig.link->GetThrumDriver(), nullptr);
    EXPECT_TRUE(rig.host.WaitForPost("info-window", 1));

    // Hardware: the description in sysfs decides, case and all.
    const auto root = quarel::test::MakeTempDir("strip-sysfs");
    // Builds a device directory holding a product text, enough for the search to find a
    // description under sysfsRoot without real hardware. The file ends in a line feed, which must
    // not spoil the match.
    std::filesystem::create_directories(root / "1-4");
    quarel::test::WriteWholeFile(root / "1-4" / "product", "Norvel THRUM\n");
    StripReaderSettings settings;
    settings.sysfsRoot = root.string();
    auto hardware = std::make_shared<CLibUsbTransport>();
    EXPECT_EQ(IsVansaPresent(settings, hardware), 1);
    settings.description = "NORVEL THRUM";
    EXPECT_EQ(IsVansaPresent(settings, hardware), 0);
}

TEST(StripReaderLink, TheListenerLeavesAClosedPageAlone)
{
    Rig rig;
    const auto dir = quarel::test::MakeTempDir("strip-log");
    // The rig has already started the link, so it is closed and started again to give it a log
    // file; this also shows that a closed link can be reused.
    rig.link->Close();
    rig.link->Start((dir / "Vansadata.txt").string());
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.sim.UserMeasuresStrip(1));
    ASSERT_TRUE(rig.counter.WaitFor(1));
    const std::string log = quarel::test::ReadWholeFile(dir / "Vansadata.txt");
    // Searching backwards from position 0 can only match at the start, so this checks that the log
    // begins with this event and nothing precedes it.
    EXPECT_EQ(log.rfind("event type\t2\nevent data length\t", 0), 0u) << log;
    EXPECT_NE(log.find("event data\tTS 1 "), std::string::npos);

    rig.link->Close();
    EXPECT_EQ(CStripReaderLink::CurrentStripPage(), nullptr);
    EXPECT_EQ(rig.link->GetThrumDriver(), nullptr);
    // A listener call that arrives late finds no page.
    const std::string text = "TS 2" + Triples(20, 10);
    QarnEvent event;
    event.type = kQarnEventData;
    event.text = text.data();
    event.length = static_cast<unsigned>(text.size());
    // The context is no driver, so the call must give up on finding no current page before making
    // use of it. The 0 tells it from a handled message, which returns 1; strip 2 is not stored and
    // strip 1 stays.
    EXPECT_EQ(CStripReaderLink::StripReaderMessageListener(&event, &rig), 0);
    rig.ExpectReadExactly({{0, 20}});
}

TEST(StripReaderSettings, TextsInRangeReplaceTheDefaults)
{
    const StripReaderSettings defaults;
    EXPECT_EQ(defaults.transferTimeout, 10000ms);
    // Builds settings from a map of texts through the lookup function. The map is captured by
    // value, so the lookup does not depend on the argument's lifetime.
    auto from = [](std::map<std::string, std::string> texts) {
        return StripReaderSettingsFrom([texts](const char* key) {
            auto it = texts.find(key);
            return it == texts.end() ? std::string() : it->second;
        });
    };
    StripReaderSettings s = from({{"UsbVendorId", "0x0765"},
                                  {"UsbProductId", "53264"},
                                  {"UsbDescription", "Norvel THRUM II"},
                                  {"SysfsRoot", "/run/sysfs-copy"},
                                  {"TransferTimeout", "25"}});
    // Ids are accepted in hexadecimal with 0x as well as in decimal, as the product id shows.
    EXPECT_EQ(s.vendorId, 0x0765);
    EXPECT_EQ(s.productId, 53264);
    EXPECT_EQ(s.description, "Norvel THRUM II");
    EXPECT_EQ(s.sysfsRoot, "/run/sysfs-copy");
    // The text counts seconds while the setting holds milliseconds: "25" becomes 25000 ms.
    EXPECT_EQ(s.transferTimeout, 25000ms);
    // Out of range or not a number: the defaults stay.
    s = from({{"UsbVendorId", "0x10000"},
              {"UsbProductId", "-3"},
              {"UsbDescription", "two\nlines"},
              {"SysfsRoot", "relative/path"},
              {"TransferTimeout", "0"}});
    // 0x10000 is 65536, one more than a 16-bit id can hold. Each bad text falls back on its own
    // default, with no error raised.
    EXPECT_EQ(s.vendorId, defaults.vendorId);
    EXPECT_EQ(s.productId, defaults.productId);
    EXPECT_EQ(s.description, defaults.description);
    EXPECT_EQ(s.sysfsRoot, defaults.sysfsRoot);
    EXPECT_EQ(s.transferTimeout, defaults.transferTimeout);
    // 601 is a well-formed number and still refused, so the timeout has an upper bound. "10s"
    // fails for its trailing letter, and the last text is too large for 64 bits and must not wrap
    // round to something acceptable.
    for (const char* bad : {"601", "10s", "", "99999999999999999999"})
        EXPECT_EQ(from({{"TransferTimeout", bad}}).transferTimeout, defaults.transferTimeout) << bad;
}
