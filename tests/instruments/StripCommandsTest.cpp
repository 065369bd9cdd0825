// Strip definitions and strip messages of the USB strip readers: the
// fields as tables, refused numbers, and seeded garbled messages through
// the strip-token reader (run under the sanitizers).

#include "instruments/StripCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

TEST(StripCommands, DefinitionsAndLeaders)
{
    struct Case
    {
        int count;
        double p, g;
        bool leader;
        int leaderMm;
        const char* command; // null: refused
    };
    const Case cases[] = {
        {13, 6.5, 0.0, false, 0, "01306500000" "08DS"},
        {13, 6.5, 0.0, true, 30, "0130650000008" "0030DS"},
        {3, 10.0, 1.25, false, 0, "00310000125" "08DS"},
        {3, 6.999, 0.009, false, 0, "00306990000" "08DS"}, // truncated, never rounded
        {999, 99.99, 99.99, false, 0, "99999999999" "08DS"},
        {1000, 6.5, 0.0, false, 0, nullptr},
        {0, 6.5, 0.0, false, 0, nullptr},
        {13, 100.0, 0.0, false, 0, nullptr},
        {13, 6.5, 100.0, false, 0, nullptr},
        {13, -1.0, 0.0, false, 0, nullptr},
        {13, 6.5, 0.0, true, 10000, nullptr},
    };
    for (const Case& c : cases) {
        std::string command = "untouched";
        EXPECT_EQ(BuildStripDefinition(c.count, c.p, c.g, c.leader, c.leaderMm, &command), c.command != nullptr)
            << c.count << " " << c.p << " " << c.g;
        EXPECT_EQ(command, c.command ? c.command : "untouched");
    }
    // A full strip of 12 in a row of 12: count 13, leader 30.
    EXPECT_EQ(StripLeader(6.5, 0.0, 12, 13), 30);
    // The last strip of 2 patches (count 3) in rows of 12: (g + p) x 10 + 30.
    EXPECT_EQ(StripLeader(7.25, 0.5, 12, 3), 107);
}

TEST(StripCommands, StripNumbers)
{
    double out[6] = {};
    EXPECT_TRUE(ReadStripNumbers(" 1 2.5  -3e1\t4 5 6 7", 20, out, 6));
    EXPECT_DOUBLE_EQ(out[2], -30.0);
    EXPECT_DOUBLE_EQ(out[5], 6.0);
    // Too few numbers, a token that is no number, one that is too long.
    EXPECT_FALSE(ReadStripNumbers("1 2 3", 5, out, 6));
    EXPECT_FALSE(ReadStripNumbers("1 2 x 4 5 6", 11, out, 6));
    EXPECT_FALSE(ReadStripNumbers("1 2 3x 4 5 6", 12, out, 6));
    EXPECT_FALSE(ReadStripNumbers("1 2 1234567890.1234567 4 5 6", 28, out, 6));
    EXPECT_FALSE(ReadStripNumbers("1 2 nan 4 5 6", 13, out, 6));
    EXPECT_FALSE(ReadStripNumbers(nullptr, 0, out, 6));
    // Only the first 4095 characters count.
    std::string longText(4090, ' ');
    longText += "1 2 3 4 5 6";
    EXPECT_FALSE(ReadStripNumbers(longText.c_str(), longText.size(), out, 6));
}

TEST(StripCommands, GarbledStripMessages)
{
    std::mt19937 random(4107);
    const char alphabet[] = "0123456789 .-+eE\t\nxTS";
    double out[40 * 3];
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        const int tokens = static_cast<int>(random() % 50);
        for (int t = 0; t < tokens; ++t) {
            const int n = 1 + static_cast<int>(random() % 20);
            for (int k = 0; k < n; ++k)
                text += random() % 7 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % (sizeof alphabet - 1)];
            text += ' ';
        }
        std::vector<char> raw(text.begin(), text.end()); // not terminated
        const int needed = static_cast<int>(random() % 41) * 3;
        ReadStripNumbers(raw.data(), raw.size(), out, needed);
    }
}
