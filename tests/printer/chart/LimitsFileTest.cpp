/*
 * Checks how separator limits travel from text to use: ParseLimits finds keywords and numbers in
 * free text, ReadLimitsFile does the same for a file and reports why it failed, and ApplyLimits
 * lays the result over existing values. A limit of -1 means not given throughout, which works
 * because negative input is dropped.
 */
#include "printer/chart/LimitsFile.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

struct Case
{
    const char* name;
    std::string text;
    double white, black, hue;
};

TEST(LimitsFile, WordsAndNumbers)
{
    // The binary row passes its length, as the leading NUL would otherwise end the string. The 24
    // bytes include the literal's closing NUL, so the 9 is read even with a NUL behind it.
    const Case cases[] = {
        {"defaults again", "WHITE_MIN_DELTA_E 30\nBLACK_MIN_DELTA_E 50\nMIN_HUE_ANGLE 30\n", 30, 50, 30},
        {"keyword inside a word", "#MY_WHITE_MIN_DELTA_E_X\t12.5 foo", 12.5, -1, -1},
        {"white tested first", "WHITE_MIN_DELTA_E_BLACK_MIN_DELTA_E 7", 7, -1, -1},
        {"later value wins", "MIN_HUE_ANGLE 10 MIN_HUE_ANGLE 20", -1, -1, 20},
        {"no number: read on", "BLACK_MIN_DELTA_E abc BLACK_MIN_DELTA_E 4", -1, 4, -1},
        {"number glued on", "MIN_HUE_ANGLE 15deg", -1, -1, 15},
        {"not finite", "WHITE_MIN_DELTA_E inf BLACK_MIN_DELTA_E nan MIN_HUE_ANGLE 1e999", -1, -1, -1},
        {"negative", "WHITE_MIN_DELTA_E -5", -1, -1, -1},
        {"keyword at the end", "WHITE_MIN_DELTA_E", -1, -1, -1},
        {"a word far longer than any buffer", std::string(100000, 'x') + "BLACK_MIN_DELTA_E " + "3", -1, 3, -1},
        {"all zero", "WHITE_MIN_DELTA_E 0 BLACK_MIN_DELTA_E 0 MIN_HUE_ANGLE 0", 0, 0, 0},
        {"empty", "", -1, -1, -1},
        {"binary around the keyword", std::string("\0\xff\x01WHITE_MIN_DELTA_E\x00 9", 24), 9, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeparatorLimits limits = ParseLimits(c.text);
        EXPECT_EQ(limits.whiteMinDeltaE, c.white);
        EXPECT_EQ(limits.blackMinDeltaE, c.black);
        EXPECT_EQ(limits.minHueAngle, c.hue);
    }
}

TEST(LimitsFile, FilesAndApplying)
{
    const auto dir = quarel::test::MakeTempDir("limits");
    const auto path = dir / "limits.txt";
    std::ofstream(path) << "WHITE_MIN_DELTA_E 22\nMIN_HUE_ANGLE 40\n";
    SeparatorLimits limits;
    std::string why;
    ASSERT_TRUE(ReadLimitsFile(path.string(), &limits, &why)) << why;
    double white = 30, black = 50, hue = 30;
    ApplyLimits(limits, &white, &black, &hue);
    EXPECT_EQ(white, 22);
    EXPECT_EQ(black, 50); // not given: kept
    EXPECT_EQ(hue, 40);

    // Missing and oversized files change nothing and say why.
    EXPECT_FALSE(ReadLimitsFile((dir / "missing.txt").string(), &limits, &why));
    EXPECT_FALSE(why.empty());
    // The good read had left 22 here, so a failed read resets the limits to not given.
    EXPECT_EQ(limits.whiteMinDeltaE, -1);
    const auto big = dir / "big.txt";
    {
        // The inner scope closes the stream, so the complete file is on disk before it is read.
        std::ofstream out(big, std::ios::binary);
        // Twenty bytes over the maximum, with a valid entry in front: the -1 below shows that no
        // part of it is used.
        out << "WHITE_MIN_DELTA_E 5 " << std::string(kMaxLimitsFileBytes, ' ');
    }
    // Cleared so that the previous message cannot satisfy the next check.
    why.clear();
    EXPECT_FALSE(ReadLimitsFile(big.string(), &limits, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(limits.whiteMinDeltaE, -1);
    EXPECT_FALSE(ReadLimitsFile(dir.string(), &limits, &why)); // a folder
}

} // namespace
