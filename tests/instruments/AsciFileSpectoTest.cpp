/*
 * Runs the reader of measurement text files over small files written on the spot and counts the
 * readings of three numbers it hands out before the first refusal. Each case goes through Open,
 * Calibrate and OpenFile, then calls TakeReading with a rising index. A file that does not open
 * and a null path end the test.
 */
#include "instruments/AsciFileSpecto.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(AsciFileSpecto, ReadsTriplesFromTextFiles)
{
    const auto dir = quarel::test::MakeTempDir("ascifile");
    struct Case
    {
        const char* name;
        std::string content;
        int readings;       // how many succeed before the first failure
        double lastL;
    };
    // Line ends only separate numbers: "one per line" makes one triple out of three lines.
    // "binary" has length 9 because it takes in the literal's closing zero byte.
    const Case cases[] = {
        {"lf", "95.0 0.1 -2\n50 10 20\n", 2, 50},
        {"crlf", "95.0\t0.1\t-2\r\n50 10 20\r\n", 2, 50},
        {"one per line", "1\r\n2\r\n3\r\n", 1, 1},
        {"no final line end", "1 2 3", 1, 1},
        {"short", "95 0\n", 0, 0},
        {"empty", "", 0, 0},
        {"garbage", "95 abc 3\n", 0, 0},
        {"trailing junk in a number", "95x 1 3\n", 0, 0},
        {"not finite", "nan 1 2\n", 0, 0},
        {"infinite", "1 inf 2\n", 0, 0},
        {"huge", "1e999 1 2\n", 0, 0},
        {"binary", std::string("\x01\x02\xff\xfe 1 2", 9), 0, 0},
        {"over-long number", std::string(200, '1') + " 1 2\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / (std::string(c.name) + ".txt");
        std::ofstream(path, std::ios::binary) << c.content;
        CAsciFileSpecto file;
        EXPECT_EQ(file.Open(1, 9600, 'N', 8, 1), 0);
        EXPECT_EQ(file.Calibrate(), 1);
        ASSERT_EQ(file.OpenFile(path.c_str()), 1);
        double lab[3] = {-1, -1, -1};
        int n = 0;
        // n is both the next index and the count. For "lf", indices 0 and 1 succeed and 2 fails,
        // which leaves 2 and the second line's 50. The cap of 10 stops a reader that never reports
        // the end.
        while (n < 10 && file.TakeReading(n, lab))
            ++n;
        EXPECT_EQ(n, c.readings);
        if (c.readings > 0) {
            EXPECT_EQ(lab[0], c.lastL);
        }
    }
    CAsciFileSpecto missing;
    EXPECT_EQ(missing.OpenFile((dir / "nope.txt").c_str()), 0);
    EXPECT_EQ(missing.OpenFile(nullptr), 0);
    double lab[3];
    EXPECT_EQ(missing.TakeReading(0, lab), 0);
}
