// The texts of the THRUM status window from the driver's state, with the
// program's own string table.

#include "instruments/ThrumInfoText.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace {

// Each line of the string file is split at its first tab: the number before it becomes the key,
// the rest the text. Lines without a tab are skipped, and a repeated number keeps its last text.
StringLoader ProgramStrings()
{
    auto table = std::make_shared<std::map<unsigned, std::string>>();
    std::ifstream in(quarel::test::InBuildFolder(QUAREL_SOURCE_DIR) / "resources/QuarelProfiler/strings.en.txt");
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            (*table)[static_cast<unsigned>(std::strtoul(line.c_str(), nullptr, 10))] = line.substr(tab + 1);
    }
    // The lambda holds the shared pointer, so the table outlives this function. An id that is not
    // in it gives "?", as every id does if the file could not be opened.
    return [table](unsigned id) { return table->count(id) ? table->at(id) : std::string("?"); };
}

// Runs a description text through the driver's own parser, so the strip count comes from there;
// only the received strips are filled in by hand.
VansaTargetTable Target(long total, long perStrip, long colourType, std::vector<int> received = {})
{
    const std::string text = "Strip Length " + std::to_string(perStrip) + " Total Patches " + std::to_string(total) +
                             " User 3 " + std::to_string(colourType);
    VansaTargetTable table;
    CVansa::ParseTargetDescription(text.c_str(), text.size(), &table);
    table.received = std::move(received);
    // Must follow the move above, since it counts the list now in the table.
    table.receivedCount = static_cast<long>(table.received.size());
    return table;
}

} // namespace

TEST(ThrumInfoText, CalibrationAndBattery)
{
    // An age of exactly 86400 seconds, one day, is still current; one second more is not, nor is a
    // calibration time in the future.
    const long long now = 1800000000;
    EXPECT_TRUE(IsThrumCalibrationCurrent(now, now - 86400));
    EXPECT_FALSE(IsThrumCalibrationCurrent(now, now - 86401));
    EXPECT_FALSE(IsThrumCalibrationCurrent(now, now + 10));
    EXPECT_TRUE(IsThrumCalibrationCurrent(now, now));
    EXPECT_FALSE(IsThrumCalibrationCurrent(now, 0));
    const StringLoader load = ProgramStrings();
    EXPECT_EQ(ThrumBatteryText(100, load), "100%");
    EXPECT_EQ(ThrumBatteryText(0, load), "0%");
    EXPECT_EQ(ThrumBatteryText(101, load), "Unknown");
    EXPECT_EQ(ThrumBatteryText(-1, load), "Unknown");
}

TEST(ThrumInfoText, TargetPartAndStrips)
{
    const StringLoader load = ProgramStrings();
    struct Case
    {
        long total, perStrip, type;
        const char* text;
    };
    // A total of 0 gives "None" even with a valid colour type.
    const Case cases[] = {
        {1485, 33, 1, "CMYK 1485"}, {343, 7, 2, "RGB 343"},     {100, 10, 3, "HEXCOLOR 100"},
        {100, 10, 7, "8 COLOR 100"}, {100, 10, 9, "Invalid"},   {0, 10, 2, "None"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrumTargetText(Target(c.total, c.perStrip, c.type), true, 0, load), c.text) << c.total;
    VansaTargetTable twoPart = Target(600, 30, 2);
    // Part 1 of 2. The text then reads CMYK, although colour type 2 alone gives RGB, and shows the
    // part's patches against the whole total.
    twoPart.user[0] = 1;
    twoPart.user[1] = 2;
    EXPECT_EQ(ThrumTargetText(twoPart, true, 1200, load), "CMYK 600/1200");
    EXPECT_EQ(ThrumTargetText(twoPart, false, 1200, load), "CMYK 600/Unknown");
    EXPECT_EQ(ThrumPartText(twoPart, load), "(Part 1 of 2)");
    EXPECT_EQ(ThrumPartText(Target(100, 10, 2), load), "");
    EXPECT_EQ(ThrumStripsText(Target(100, 10, 2, {1, 2}), load), "2/10 strips");
    EXPECT_EQ(ThrumStripsText(Target(0, 10, 2), load), "None");
}

TEST(ThrumInfoText, MissingStrips)
{
    const StringLoader load = ProgramStrings();
    // 13 missing: the first twelve, the twelfth followed by "...".
    EXPECT_EQ(ThrumMissingText(Target(150, 10, 2, {2, 4}), 0, load), "(Missing: 1,3,5,6,7,8,9,10,11,12,13,14... )");
    EXPECT_EQ(ThrumMissingText(Target(30, 10, 2, {1, 3}), 0, load), "(Missing: 2 )");
    EXPECT_EQ(ThrumMissingText(Target(30, 10, 2, {1, 2, 3}), 0, load), "All strips measured.");
    // No patches gives an empty text, not "All strips measured."
    EXPECT_EQ(ThrumMissingText(Target(0, 10, 2), 0, load), "");
    // The second part of a two-part target counts on after the first part's strips.
    VansaTargetTable second = Target(30, 10, 2, {1});
    // 30 patches at 10 per strip make 3 strips; 2 and 3 are missing, and the 20 before them make
    // 22 and 23.
    second.user[0] = 2;
    second.user[1] = 2;
    EXPECT_EQ(ThrumMissingText(second, 20, load), "(Missing: 22,23 )");
    // An unknown placeholder such as %x stays as it stands.
    EXPECT_EQ(FormatTableText("%d%% of %s %x", {50}, "all"), "50% of all %x");
}
