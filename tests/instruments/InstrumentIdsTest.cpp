/*
 * Checks which driver object an instrument id and port selection lead to, how stored ids are
 * turned into known ones, and what a driver answers when it lacks a feature. The factory returns
 * drivers through their base type, so the first test sorts them by dynamic type with a helper and
 * compares the result with a table. Drivers registered for an id stay in force for later factory
 * calls, so the test that registers them takes them out again before it ends. The other tests
 * build drivers directly and call them on their own type or through a base reference.
 */
#include "instruments/AsciFileSpecto.h"
#include "instruments/HaldenHand.h"
#include "instruments/HaldenScan.h"
#include "instruments/HaldenScanT.h"
#include "instruments/InstrumentIds.h"
#include "instruments/Rovak.h"
#include "instruments/StrellUsb.h"
#include "instruments/Ketro.h"
#include "instruments/Strell.h"

#include <gtest/gtest.h>

namespace {

enum class Made { None, Scan, ScanT, Hand, Strell, StrellT, Ketro, Registered };

// dynamic_cast also succeeds for a class derived from the one asked for, so the T types are asked
// before the plain ones; were a T type derived from its plain type, the reverse order would report
// it as plain. The USB strip readers have no value of their own: the table expects Strell for id 4
// or 5 on port 5 and for id 6.
Made Kind(const CSpectroPhotometer* driver)
{
    if (!driver)
        return Made::None;
    if (dynamic_cast<const CHaldenScanT*>(driver))
        return Made::ScanT;
    if (dynamic_cast<const CHaldenScan*>(driver))
        return Made::Scan;
    if (dynamic_cast<const CHaldenHand*>(driver))
        return Made::Hand;
    if (dynamic_cast<const CStrellT*>(driver))
        return Made::StrellT;
    if (dynamic_cast<const CStrell*>(driver))
        return Made::Strell;
    if (dynamic_cast<const CKetro*>(driver))
        return Made::Ketro;
    // Reached by every non-null driver that matched none of the casts, so it covers both the Rovak
    // driver of id 24 and the ASCII file driver registered further down.
    return Made::Registered;
}

} // namespace

TEST(InstrumentIds, DriversOfIdAndPortSelection)
{
    struct Case
    {
        int id, port;
        Made made;
    };
    // The factory takes the id as passed: 0, 9 and 99 give the Scan driver here, although
    // NormalizeInstrumentId would turn each of them into 8, for which no driver is made.
    const Case cases[] = {
        {1, 1, Made::Scan},  {2, 2, Made::ScanT}, {3, 4, Made::Hand},  {0, 1, Made::Scan},   {9, 1, Made::Scan},
        {99, 1, Made::Scan}, {8, 1, Made::None},  {20, 1, Made::None}, {23, 1, Made::None},  {25, 5, Made::None},
        {26, 1, Made::None}, {27, 1, Made::None}, {24, 5, Made::Registered},
        // The serial strip readers on COM1-COM4 and the Ketro on any port; on USB the Strell
        // and the Pimbar (any port selection) are the USB strip readers.
        {4, 3, Made::Strell}, {4, 1, Made::Strell}, {5, 4, Made::StrellT}, {4, 5, Made::Strell}, {5, 5, Made::Strell}, {6, 1, Made::Strell},
        {4, 6, Made::None}, {7, 2, Made::Ketro},
    };
    for (const Case& c : cases) {
        auto driver = CreateSpectroPhotometer(c.id, c.port, {});
        EXPECT_EQ(Kind(driver.get()), c.made) << "id " << c.id;
    }
    // The table sees these USB drivers only as Strell or Registered, so the exact classes are
    // asked for here. The temporary driver lives until the end of the whole statement, long enough
    // for the cast and the comparison with null.
    EXPECT_NE(dynamic_cast<CStrellUSB*>(CreateSpectroPhotometer(4, 5, {}).get()), nullptr);
    EXPECT_NE(dynamic_cast<CStrellUSBT*>(CreateSpectroPhotometer(5, 5, {}).get()), nullptr);
    EXPECT_NE(dynamic_cast<CPimbar*>(CreateSpectroPhotometer(6, 2, {}).get()), nullptr);
    EXPECT_NE(dynamic_cast<CRovak*>(CreateSpectroPhotometer(24, 5, {}).get()), nullptr);
    // A later family registers its driver; the page's invalid combinations still give none.
    RegisterSpectroPhotometer(4, [](int, int, const InstrumentServices& s) {
        // The callback ignores id and port and gives a type that Kind reports as Registered. For
        // id 4 that tells it apart from the built-in Strell.
        return std::make_unique<CAsciFileSpecto>(s);
    });
    // Ports 3 and 5 gave a Strell in the table and now give the registered driver. Ports 6 and 0
    // still give none, although the callback itself would accept them, so the port is judged apart
    // from the callback.
    EXPECT_EQ(Kind(CreateSpectroPhotometer(4, 3, {}).get()), Made::Registered);
    EXPECT_EQ(Kind(CreateSpectroPhotometer(4, 5, {}).get()), Made::Registered);
    EXPECT_EQ(Kind(CreateSpectroPhotometer(4, 6, {}).get()), Made::None);
    EXPECT_EQ(Kind(CreateSpectroPhotometer(4, 0, {}).get()), Made::None);
    RegisterSpectroPhotometer(24, [](int, int, const InstrumentServices& s) {
        return std::make_unique<CAsciFileSpecto>(s);
    });
    EXPECT_EQ(Kind(CreateSpectroPhotometer(24, 5, {}).get()), Made::Registered);
    EXPECT_EQ(Kind(CreateSpectroPhotometer(24, 2, {}).get()), Made::None);
    // A null callback removes the registration, and id 4 on port 3 is a Strell again. Without this
    // step, later factory calls in the same process would still get the ASCII driver for ids 4 and
    // 24.
    RegisterSpectroPhotometer(4, nullptr);
    RegisterSpectroPhotometer(24, nullptr);
    EXPECT_EQ(Kind(CreateSpectroPhotometer(4, 3, {}).get()), Made::Strell);
}

TEST(InstrumentIds, StoredIdsNamesAndMeasuringThreads)
{
    struct Case
    {
        int stored, id;
        const char* name;
        bool spotThread, stripThread;
    };
    // Stored values 0, 9, 28 and 99 fall back to 8; the other rows keep their id. Rows 26 and 27
    // are the ones where the spot and strip answers differ.
    const Case cases[] = {
        {0, 8, "ASCII Data File", false, false},
        {99, 8, "ASCII Data File", false, false},
        {1, 1, "HaldenTorwick Marvotab", true, true},
        {2, 2, "HaldenTorwick Marvotab (transmissive)", true, true},
        {3, 3, "HaldenTorwick Marvolin", true, true},
        {9, 8, "ASCII Data File", false, false},
        {16, 16, "Camvessa (strip mode)", true, true},
        {20, 20, "Norvel Kelvane (Small)", false, false},
        {23, 23, "Norvel Kelvane (Medium & Large)", false, false},
        {26, 26, "Norvel Ormidel (Small)", false, true},
        {27, 27, "Norvel Ormidel (Medium & Large)", false, true},
        {28, 8, "ASCII Data File", false, false},
    };
    for (const Case& c : cases) {
        // Name and thread answers are asked with the normalized id, so the row for 99 really
        // checks id 8.
        const int id = NormalizeInstrumentId(c.stored);
        EXPECT_EQ(id, c.id) << c.stored;
        EXPECT_STREQ(GetDeviceName(id), c.name);
        EXPECT_EQ(StartsMeasuringThread(id, false), c.spotThread) << id;
        EXPECT_EQ(StartsMeasuringThread(id, true), c.stripThread) << id;
    }
    // An id without a name gives an empty string and not null, since EXPECT_STREQ tells the two
    // apart.
    EXPECT_STREQ(GetDeviceName(12), "");
}

TEST(SpectroPhotometerBase, DefaultsOfTheInterface)
{
    CAsciFileSpecto driver; // answers the base's defaults
    EXPECT_EQ(driver.GetPage(), 1);
    EXPECT_EQ(driver.GetErrorCode(), 0);
    EXPECT_EQ(driver.GetErrorText(), "");
    EXPECT_EQ(driver.IsStopRequested(), 0);
    EXPECT_EQ(driver.IsHeld(), 0);
    for (int stage = 0; stage < 4; ++stage) {
        EXPECT_EQ(driver.PrepareTarget(stage), 1);
    }
    EXPECT_EQ(driver.UserResponded(nullptr), 1);
    // Starts at 5 so that the 0 below proves the call wrote it; the null call before shows that
    // the output may be left out.
    int answer = 5;
    EXPECT_EQ(driver.UserResponded(&answer), 1);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(driver.Initialize(), 1);
    EXPECT_EQ(driver.IsTable(), 0);
    EXPECT_EQ(driver.CanReadSpots(), 1);
    EXPECT_EQ(driver.CanReadStrips(), 0);
    EXPECT_EQ(driver.SetReadtype(2), 1);
    volatile int abandon = 0;
    EXPECT_EQ(driver.InitializeStrip(0, &abandon), 1);
    driver.SetContext(42);
    EXPECT_EQ(driver.GetContext(), 42);

    CManualResetEvent stop, hold;
    driver.SetStopEvent(&stop);
    driver.SetHoldEvent(&hold);
    EXPECT_EQ(driver.IsStopRequested(), 0);
    // The events are set only after the driver has received them, so the answers of 1 show that it
    // looks at the events when asked and does not keep the state they had at the hand-over.
    stop.Set();
    hold.Set();
    EXPECT_EQ(driver.IsStopRequested(), 1);
    EXPECT_EQ(driver.IsHeld(), 1);
    driver.SetPage(2);
    EXPECT_EQ(driver.GetPage(), 2);

    CHaldenScan table;
    EXPECT_EQ(table.IsTable(), 1);
    EXPECT_EQ(table.CanReadSpots(), 1);
    EXPECT_EQ(table.CanReadStrips(), 0);
    CHaldenScanT transmissive;
    EXPECT_EQ(transmissive.IsTable(), 0);
    EXPECT_EQ(transmissive.GetCalibrationInterval(), 10);
    // Zero is raised to 1, the smallest interval the driver keeps.
    transmissive.SetCalibrationInterval(0);
    EXPECT_EQ(transmissive.GetCalibrationInterval(), 1);
    CHaldenHand hand;
    EXPECT_EQ(hand.IsTable(), 0);
    EXPECT_EQ(hand.CanReadStrips(), 0);
}

// The measuring thread sets and asks these through the interface alone: the
// drivers that have the feature answer, the others keep the defaults.
TEST(InstrumentIds, FeatureSettingsReachTheDriverThroughTheInterface)
{
    CHaldenScan table;
    CHaldenScanT transmissive;
    CAsciFileSpecto file;
    CSpectroPhotometer& asTable = table;
    CSpectroPhotometer& asTransmissive = transmissive;
    CSpectroPhotometer& asFile = file;

    asTable.SetReadingsPerPatch(3);
    EXPECT_EQ(table.GetReadingsPerPatch(), 3);
    asTable.SetCalibrationInterval(4); // not a transmissive table: nothing changes
    asTransmissive.SetCalibrationInterval(4);
    EXPECT_EQ(transmissive.GetCalibrationInterval(), 4);
    // Must leave the interval at the 4 set before: the two settings are independent.
    asTransmissive.SetReadingsPerPatch(5);
    EXPECT_EQ(transmissive.GetCalibrationInterval(), 4);

    asFile.SetScanSpeed(7, 12);
    asFile.SetReadingsPerPatch(2);
    asFile.RestorePriorityClass();
    EXPECT_EQ(asFile.IsCalibrated(), 1);
    // Starts true and must still be true afterwards: when the answer is false, the output is left
    // as it was.
    bool onBase = true;
    EXPECT_FALSE(asFile.IsOnBase(&onBase));
    EXPECT_TRUE(onBase);
}
