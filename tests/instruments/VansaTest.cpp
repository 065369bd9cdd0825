// The THRUM strip reader driver against its simulator: a full read of the
// two-page FOGRA39L chart checked against lcms2, the parsers' cases as
// tables, seeded garbled messages through every parser, and a pulled cable.

#include "instruments/Vansa.h"
#include "instruments/sim/ThrumSimulator.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <random>

namespace {

using quarel::test::kDeviceWorkBudget;
using quarel::test::WaitForWork;

// Plugs the simulator into a simulated USB transport and puts that same transport into the
// services, so a CVansa built from them talks to the simulator. Declare the rig before the driver,
// so that the driver is destroyed first.
struct ThrumRig
{
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    CThrumSimulator sim;
    InstrumentServices services;

    explicit ThrumRig(const ThrumSimOptions& options = {}) : sim(options)
    {
        sim.PlugInto(transport);
        services.usb = transport;
    }
};

// Collects the TS messages the driver's listener sees, as the strip-reader page would.
struct StripCollector
{
    // Set vansa and perStrip before AddListener, because Callback uses both without a check and
    // without the lock.
    CVansa* vansa = nullptr;
    long perStrip = 0;
    // Guards strips and removals. Callback changes them and notifies while holding it, so a waiter
    // cannot miss a change between testing its condition and going to sleep.
    std::mutex lock;
    std::condition_variable changed;
    std::map<long, std::vector<double>> strips;
    int removals = 0;

    static unsigned char Callback(const QarnEvent* event, void* context)
    {
        auto* self = static_cast<StripCollector*>(context);
        if (event->type == kQarnEventRemoved) {
            std::lock_guard<std::mutex> guard(self->lock);
            ++self->removals;
            self->changed.notify_all();
            return 0;
        }
        // The text comes with a length and need not end in a zero, so it is copied, at most
        // kVansaMaxMessage bytes of it; the copy's c_str() gives ParseStripReading the terminator
        // it needs.
        const std::string text(event->text, std::min<std::size_t>(event->length, kVansaMaxMessage));
        if (self->vansa->ClassifyMessage(event, 0) != kVansaMsgStrip)
            return 0;
        std::vector<double> values(static_cast<std::size_t>(self->perStrip) * 3);
        long strip = 0;
        // Starts at a full strip and falls by one for each failed parse. For the last strip of
        // 1617 patches, 55 full strips take 55 * 29 = 1595 and leave 22, so 29 down to 23 fail and
        // 22 parses.
        long count = self->perStrip;
        // The last strip is shorter: try fewer triples until they all parse.
        while (count > 0 && !CVansa::ParseStripReading(text.c_str(), 0, count, values.data(), &strip))
            --count;
        if (count == 0)
            return 0;
        values.resize(static_cast<std::size_t>(count) * 3);
        // Marked before the strip enters the map, so once WaitFor sees the strip, the driver's
        // receivedCount includes it too. It also comes before the lock is taken, which keeps the
        // collector's lock out of this call into the driver.
        self->vansa->MarkStripReceived(strip);
        std::lock_guard<std::mutex> guard(self->lock);
        self->strips[strip] = values;
        self->changed.notify_all();
        return 1;
    }
    bool WaitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return WaitForWork(changed, guard, [&] { return strips.size() >= n; }, kDeviceWorkBudget);
    }
};

// Strips reach the collector in two ways: 55 and 56 are sent unasked after the listener is added,
// and 1 to 54, measured before the driver connects, come when requested. Then each value is
// compared with the Lab that lcms2 computes from the patch's CMYK.
TEST(Vansa, ReadsTheStoredStripsOfTheTwoPageChart)
{
    const auto cmyk = LoadFogra39Cmyk();
    ASSERT_EQ(cmyk.size(), 1617u);
    CGridPatchChart chart(TwoPageLayout(1617));
    std::string why;
    std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
    ASSERT_TRUE(sheet) << why;
    ThrumRig rig;
    rig.sim.SetTarget(sheet, &chart);
    const int strips = rig.sim.StripCount();
    ASSERT_EQ(strips, 56);
    // The user measured every strip but the last two before connecting.
    for (int s = 1; s <= strips - 2; ++s)
        ASSERT_TRUE(rig.sim.UserMeasuresStrip(s));

    CVansa vansa(rig.services);
    ASSERT_TRUE(vansa.Open()) << vansa.GetErrorText();
    EXPECT_TRUE(vansa.ReadIdentity());
    EXPECT_STREQ(vansa.GetIdentity().serialNumber, "TH102345");
    EXPECT_STREQ(vansa.GetIdentity().mainVersion, "2.14");
    EXPECT_STREQ(vansa.GetIdentity().instrumentType, "THRUM");
    EXPECT_FALSE(vansa.ReadBatteryFlag());
    EXPECT_EQ(vansa.ReadBatteryLevel(), 75);
    EXPECT_TRUE(vansa.QueryStatus());
    // Status 2 goes with 54 of the 56 strips measured; after the last two it becomes 3, and an
    // instrument with nothing stored reports 1.
    EXPECT_EQ(vansa.GetStatus(), 2);
    ASSERT_TRUE(vansa.ReadTargetInfo());
    EXPECT_EQ(vansa.GetStatus(), 2);
    VansaTargetTable table = vansa.GetTargetTable();
    EXPECT_EQ(table.totalPatches, 1617);
    EXPECT_EQ(table.patchesPerStrip, 29);
    EXPECT_EQ(table.stripCount, 56);
    EXPECT_EQ(table.receivedCount, 54);
    EXPECT_EQ(table.user[2], 2);
    EXPECT_EQ(table.userCopy[2], 2);

    StripCollector collector;
    collector.vansa = &vansa;
    collector.perStrip = table.patchesPerStrip;
    ASSERT_TRUE(vansa.AddListener(&StripCollector::Callback, &collector, 1));
    // The last two strips are measured while connected and arrive on their own.
    ASSERT_TRUE(rig.sim.UserMeasuresStrip(strips - 1));
    ASSERT_TRUE(rig.sim.UserMeasuresStrip(strips));
    // Waiting here, before any request, proves the unasked delivery: the map was empty until now,
    // so two entries can only be strips 55 and 56.
    ASSERT_TRUE(collector.WaitFor(2));
    for (int s = 1; s <= strips - 2; ++s)
        ASSERT_TRUE(vansa.RequestStrip(s));
    ASSERT_TRUE(collector.WaitFor(static_cast<std::size_t>(strips)));
    // The description counted 54 and the two live strips raise that to 56. Marking the requested
    // strips again adds nothing, because MarkStripReceived refuses a strip already received.
    EXPECT_EQ(vansa.GetTargetTable().receivedCount, 56);
    ASSERT_TRUE(vansa.ReadTargetInfo());
    EXPECT_EQ(vansa.GetStatus(), 3);

    CLcmsOracle oracle(sheet->ReferenceProfilePath());
    ASSERT_TRUE(oracle.IsValid());
    double worst = 0;
    long patches = 0;
    std::lock_guard<std::mutex> guard(collector.lock);
    for (const auto& [strip, values] : collector.strips) {
        for (std::size_t i = 0; i < values.size() / 3; ++i) {
            // Strips count from 1 and patches within one from 0. Strip 56 with i = 21 gives 55 *
            // 29 + 21 = 1616, the last index of the 1617 patches.
            const long index = (strip - 1) * 29 + static_cast<long>(i);
            worst = std::max(worst, DeltaE2000(oracle.Lab(cmyk[static_cast<std::size_t>(index)]), &values[i * 3]));
            ++patches;
        }
    }
    EXPECT_EQ(patches, 1617);
    EXPECT_LE(worst, 1.0);
    vansa.RemoveListener(&StripCollector::Callback);
}

TEST(Vansa, ClearCalibrateAndCommandsAsTheInstrumentSeesThem)
{
    ThrumRig rig;
    CGridPatchChart chart(TwoPageLayout(100));
    rig.sim.SetTarget(nullptr, &chart);
    CVansa vansa(rig.services);
    ASSERT_TRUE(vansa.Open());
    EXPECT_EQ(rig.sim.Commands(),
              (std::vector<std::string>{"RI", "SV", "0007CF", "0105CF", "0122CF", "0418CF"}));
    rig.sim.ClearCommands();
    EXPECT_TRUE(vansa.Calibrate());
    EXPECT_EQ(rig.sim.Calibrations(), 1);
    EXPECT_EQ(rig.sim.Commands(), (std::vector<std::string>{"CE", "0022CF", "CR", "0122CF"}));
    // A calibration whose status has low bits set fails.
    rig.sim.FailCommand("CR", 0x80 | 12);
    EXPECT_FALSE(vansa.Calibrate());
    rig.sim.FailCommand("CR", 0x80);
    EXPECT_TRUE(vansa.Calibrate());
    // Fills the table first; otherwise IsValid would be false after the clearing whether or not
    // ClearStoredStrips did anything to it.
    ASSERT_TRUE(vansa.ReadTargetInfo());
    EXPECT_TRUE(vansa.ClearStoredStrips());
    EXPECT_FALSE(vansa.GetTargetTable().IsValid());
    // Nothing stored: status 1 and an invalid description.
    EXPECT_FALSE(vansa.ReadTargetInfo());
    EXPECT_EQ(vansa.GetStatus(), 1);
    // "06BA" answered with nothing: 101.
    rig.sim.FailCommand("06BA", 0);
    EXPECT_EQ(vansa.ReadBatteryLevel(), 101);
    rig.sim.ClearCommands();
    // The strip number goes out as three digits, 7 as "00701TS", after a "CE". 1000 needs four
    // digits and is refused before anything is sent, which the command list below shows.
    EXPECT_TRUE(vansa.RequestStrip(7));
    EXPECT_FALSE(vansa.RequestStrip(1000));
    EXPECT_TRUE(vansa.SetConfig05(false));
    EXPECT_EQ(rig.sim.Commands(), (std::vector<std::string>{"CE", "00701TS", "0005CF"}));
}

TEST(Vansa, OpenReportsAMissingInstrumentAndAPulledCable)
{
    auto transport = std::make_shared<CSimUsbTransport>();
    InstrumentServices services;
    services.usb = transport;
    {
        CVansa vansa(services);
        EXPECT_FALSE(vansa.Open());
        EXPECT_FALSE(vansa.IsConnected());
    }
    {
        CVansa vansa; // no USB at all
        EXPECT_FALSE(vansa.Open());
    }
    ThrumRig rig;
    CGridPatchChart chart(TwoPageLayout(100));
    rig.sim.SetTarget(nullptr, &chart);
    CVansa vansa(rig.services);
    ASSERT_TRUE(vansa.Open());
    StripCollector collector;
    collector.vansa = &vansa;
    collector.perStrip = 29;
    ASSERT_TRUE(vansa.AddListener(&StripCollector::Callback, &collector, 1));
    // Unplugged while the page waits for a strip: the listener hears it at once.
    rig.sim.PullCableOn("00101TS");
    EXPECT_TRUE(vansa.RequestStrip(1));
    {
        std::unique_lock<std::mutex> guard(collector.lock);
        ASSERT_TRUE(WaitForWork(
            collector.changed, guard, [&] { return collector.removals > 0; }, kDeviceWorkBudget));
    }
    EXPECT_FALSE(vansa.QueryStatus());
    int code = 0, detail = 0;
    vansa.Device().GetLastError(&code, &detail);
    EXPECT_EQ(code, kQarnErrorRemoved);
    EXPECT_NE(vansa.GetErrorText().find("Vansa"), std::string::npos);
    EXPECT_NE(vansa.GetErrorText().find("disconnected"), std::string::npos);
    // The collector is declared after vansa and so destroyed before it; left registered, the
    // callback would have a context that no longer exists.
    vansa.RemoveListener(&StripCollector::Callback);
    // Plugged in again, Open works.
    rig.sim.PlugIn();
    ASSERT_TRUE(vansa.Open());
    EXPECT_TRUE(vansa.QueryStatus());
}

// The strip count is total / perStrip rounded up: 25 / 12 gives 3, 24 / 12 gives 2, 99999 / 101
// gives 991. 99999 / 29 would need 3449 strips and is refused, as 999 is the highest count
// accepted here. 200 per strip with 100000 patches would need only 500 strips, but the total is
// over its own limit.
TEST(Vansa, TargetDescriptions)
{
    struct Case
    {
        const char* text;
        bool valid;
        long total, perStrip, strips;
    };
    const Case cases[] = {
        {"Strip Length 12 Total Patches 25", true, 25, 12, 3},
        {"Strip Length 12 Total Patches 0", false, 0, 0, 0},
        {"Total Patches 24 Strip Length 12", true, 24, 12, 2},
        {"Strip Length 101 Total Patches 99999", true, 99999, 101, 991},
        {"Strip Length 29 Total Patches 99999", false, 0, 0, 0},
        {"Strip Length 1 Total Patches 999", true, 999, 1, 999},
        // Counts a strip request could not name.
        {"Strip Length 1 Total Patches 1000", false, 0, 0, 0},
        {"Strip Length 200 Total Patches 100000", false, 0, 0, 0},
        {"Strip Length 12 Total Patches 99999999999999999999", false, 0, 0, 0},
        {"Strip Length -3 Total Patches 25", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        VansaTargetTable table;
        EXPECT_EQ(CVansa::ParseTargetDescription(c.text, std::strlen(c.text), &table), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(table.totalPatches, c.total) << c.text;
            EXPECT_EQ(table.patchesPerStrip, c.perStrip) << c.text;
            EXPECT_EQ(table.stripCount, c.strips) << c.text;
        }
    }
    // User values: "User 10" before "User 1"; the copies follow values 1-4.
    const char* users = "Strip Length 8 Total Patches 16 User 1 1 User 2 2 User 3 3 User 4 4 User 5 5 User 9 9 "
                        "User 10 10 TID Checksum 4660 Patch Width 650 Gap Width 0";
    VansaTargetTable table;
    ASSERT_TRUE(CVansa::ParseTargetDescription(users, std::strlen(users), &table));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(table.user[k], k + 1);
        EXPECT_EQ(table.userCopy[k], k + 1);
    }
    EXPECT_EQ(table.user[4], 5);
    EXPECT_EQ(table.user[8], 9);
    EXPECT_EQ(table.user10, 10);
    EXPECT_EQ(table.checksum, 4660);
    EXPECT_EQ(table.patchWidth, 650);
}

TEST(Vansa, ReadingsListsAndListenerSlots)
{
    ThrumRig rig;
    CVansa vansa(rig.services);
    // Lab triples: zeros end the list early.
    double out[15];
    // Five triples are asked for, but the fourth is 0 0 0 and ends the list after three, so the
    // call fails even though another triple follows.
    EXPECT_FALSE(CVansa::ParseLabTriples("1 2 3 4 5 6 7 8 9 0 0 0 10 11 12", 0, 5, out));
    EXPECT_TRUE(CVansa::ParseLabTriples(" 1 2 3 4 5 6", 0, 2, out));
    EXPECT_DOUBLE_EQ(out[5], 6);
    long strip = -1;
    // Strip 0 is refused, yet the number is written: strip goes from -1 to 0. A caller must go by
    // the result, not by the number.
    EXPECT_FALSE(CVansa::ParseStripReading("TS 0 50 1 2", 0, 1, out, &strip));
    EXPECT_EQ(strip, 0);
    EXPECT_TRUE(CVansa::ParseStripReading("TS 12 50.5 -1.25 2", 0, 1, out, &strip));
    EXPECT_EQ(strip, 12);
    EXPECT_DOUBLE_EQ(out[1], -1.25);
    EXPECT_FALSE(CVansa::ParseStripReading("TS 12 50.5 x 2", 0, 1, out, &strip));
    EXPECT_EQ(CVansa::ParseStripNumber("  TS 42 1 2 3"), 42);
    EXPECT_EQ(CVansa::ParseStripNumber("TS"), 0);

    // Received strips.
    const char* text = "Strip Length 12 Total Patches 60";
    // 60 / 12 makes 5 strips, so 6 is out of range below. The second 4 is refused as a duplicate,
    // and receivedCount stays at 1.
    ASSERT_TRUE(vansa.ParseTargetInfoMessage(text, std::strlen(text)));
    EXPECT_TRUE(vansa.MarkStripReceived(4));
    EXPECT_FALSE(vansa.MarkStripReceived(4));
    EXPECT_FALSE(vansa.MarkStripReceived(6));
    EXPECT_EQ(vansa.GetTargetTable().receivedCount, 1);
    // 15 is the length of the whole text. 4 is already in the list, so it keeps its first place
    // and is not added twice; 99 is over the 5 strips and skipped; 3 is added; "x" ends the parse,
    // so the 5 is not reached.
    vansa.ParseStoredStripList(" 1 2 4 99 3 x 5", 15);
    EXPECT_EQ(vansa.GetTargetTable().received, (std::vector<int>{4, 1, 2, 3}));

    // Status and four-digit codes.
    EXPECT_TRUE(vansa.ParseStatusMessage("CS 3"));
    EXPECT_EQ(vansa.GetStatus(), 3);
    EXPECT_FALSE(vansa.ParseStatusMessage("CS6"));
    vansa.ParseHexMessage("00A3", 4);
    EXPECT_EQ(vansa.Device().GetLastStatus(), 0xA3);
    // "G" is no hex digit. The status falls to 0 instead of keeping the 0xA3 of the message
    // before.
    vansa.ParseHexMessage("00G3", 4);
    EXPECT_EQ(vansa.Device().GetLastStatus(), 0);

    // Five listener slots.
    CGridPatchChart chart(TwoPageLayout(10));
    rig.sim.SetTarget(nullptr, &chart);
    ASSERT_TRUE(vansa.Open());
    static auto callback = [](const QarnEvent*, void*) -> unsigned char { return 0; };
    static auto other = [](const QarnEvent*, void*) -> unsigned char { return 1; };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(vansa.AddListener(callback, nullptr, 1));
    EXPECT_TRUE(vansa.AddListener(other, nullptr, 1));
    EXPECT_FALSE(vansa.AddListener(callback, nullptr, 1));
    vansa.RemoveListener(other);
    EXPECT_TRUE(vansa.AddListener(callback, nullptr, 1));
}

TEST(Vansa, MessageClassification)
{
    CVansa vansa;
    struct Case
    {
        const char* text;
        // Decides how digits are read: "12 3" is kVansaMsgDigits1 in context 1 and
        // kVansaMsgDigits2 in context 2. In context 0 "0033" counts as kVansaMsgFourDigits, but
        // "0000" gives kVansaMsgNone.
        int context;
        int kind;
    };
    const Case cases[] = {
        {"", 0, kVansaMsgBlank},          {"   ", 0, kVansaMsgBlank},          {"CS 1", 0, kVansaMsgStatus},
        {" ST Strip", 0, kVansaMsgTarget}, {"TS 3 1 2 3", 0, kVansaMsgStrip},   {"CD", 0, kVansaMsgCleared},
        {"12 3", 1, kVansaMsgDigits1},    {"12 3", 2, kVansaMsgDigits2},       {"0033", 0, kVansaMsgFourDigits},
        {"0000", 0, kVansaMsgNone},       {"0100", 0, kVansaMsgFourDigits},    {"XY", 0, kVansaMsgNone},
        {"1234567890123456789", 3, kVansaMsgContext3},
    };
    for (const Case& c : cases) {
        QarnEvent event;
        event.type = kQarnEventData;
        event.text = c.text;
        event.length = static_cast<unsigned>(std::strlen(c.text));
        EXPECT_EQ(vansa.ClassifyMessage(&event, c.context), c.kind) << '"' << c.text << '"';
    }
    EXPECT_EQ(vansa.ClassifyMessage(nullptr, 0), kVansaMsgNone);
}

// Seeded garbled messages through every parser: nothing crashes, reads out
// of bounds, or grows a table beyond its limits (run under the sanitizers).
TEST(Vansa, GarbledMessagesThroughEveryParser)
{
    // A fixed seed, with plain % in place of the library's distributions, gives the same messages
    // on each run of a build, so a failure can be repeated.
    std::mt19937 random(20261214);
    const std::vector<std::string> seeds = {
        "TS 12 50.1 2.2 -3.3 60 1 1 0 0 0", "ST Strip Length 12 Total Patches 25 User 3 2", "CS 6", "0033",
        " 1 2 3 4", "Total Patches 99999999 Strip Length 0", "GI Serial Number: 12", "CD",
    };
    const char alphabet[] = "0123456789 .-+eE TSCDGI\t\nUser Strip Length Total Patches\x03\xff";
    CVansa vansa;
    double out[64 * 3];
    for (int i = 0; i < 100000; ++i) {
        std::string text = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // May equal text.size(), which is a valid place to insert at but not to overwrite,
            // hence the checks in cases 1 and 2.
            const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
            switch (random() % 4) {
            case 0: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
            case 1:
                if (at < text.size())
                    text.erase(at, 1 + random() % 4);
                break;
            case 2:
                if (at < text.size())
                    text[at] = static_cast<char>(random() % 256);
                break;
            case 3: text.insert(at, std::string(random() % 40, alphabet[random() % (sizeof alphabet - 1)])); break;
            }
        }
        // Not terminated, as the library hands it over.
        std::vector<char> raw(text.begin(), text.end());
        QarnEvent event;
        event.type = kQarnEventData;
        event.text = raw.data();
        event.length = static_cast<unsigned>(raw.size());
        vansa.ClassifyMessage(&event, static_cast<int>(random() % 4));
        vansa.ParseTargetInfoMessage(raw.data(), raw.size());
        vansa.ParseStoredStripList(raw.data(), raw.size());
        vansa.ParseHexMessage(raw.data(), raw.size());
        // The parsers that take terminated text get a terminated copy.
        const std::string copy(text.c_str());
        long strip = 0;
        CVansa::ParseStripReading(copy.c_str(), 0, 1 + static_cast<long>(random() % 64), out, &strip);
        CVansa::ParseLabTriples(copy.c_str(), 0, 1 + static_cast<long>(random() % 64), out);
        CVansa::ParseStripNumber(copy.c_str());
        vansa.ParseStatusMessage(copy.c_str());
        vansa.MarkStripReceived(strip);
        const VansaTargetTable table = vansa.GetTargetTable();
        ASSERT_LE(table.stripCount, kVansaMaxStrips);
        ASSERT_LE(table.totalPatches, kVansaMaxPatches);
        ASSERT_LE(static_cast<long>(table.received.size()), std::max(table.stripCount, 0L));
    }
}

} // namespace

#include "instruments/InstrumentIds.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "instruments/sim/SimulatedUsbInstruments.h"

namespace {

TEST(Vansa, TheSimulationSettingPlugsInASimulatedThrum)
{
    CGridPatchChart chart(TwoPageLayout(100));
    const std::vector<std::array<double, 4>> cmyk(100, {10, 20, 30, 0});
    std::string why;
    std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
    ASSERT_TRUE(sheet) << why;
    InstrumentConfig config;
    config.simulate = true;
    InstrumentServices services = MakeInstrumentServices(config, kInstrumentThrum, nullptr, sheet, &chart);
    ASSERT_NE(dynamic_cast<CThrumSimulator*>(SimulatedUsbInstrumentOf(services.usb)), nullptr);
    CVansa vansa(services);
    ASSERT_TRUE(vansa.Open());
    ASSERT_TRUE(vansa.ReadTargetInfo());
    // Status 3 without a UserMeasuresStrip call: the simulator made by the setting starts with all
    // its strips measured. 100 patches at 29 per strip make 4 strips, the last with 13.
    EXPECT_EQ(vansa.GetStatus(), 3);
    EXPECT_EQ(vansa.GetTargetTable().stripCount, 4);
    // Without simulation there is no THRUM on this machine's USB.
    config.simulate = false;
    CVansa real(MakeInstrumentServices(config, kInstrumentThrum, nullptr));
    EXPECT_FALSE(real.Open());
}

} // namespace
