/*
 * Runs the reply parsers on plain strings, with no instrument or port involved. The tests climb
 * from finding a token, through turning tokens into integers and decimals, to judging answer codes
 * and a complete reading. Most of them loop over a table of cases and preset the outputs to a
 * marker value, so an output the parser left alone shows up as clearly as a wrong one.
 */
#include "instruments/HaldenProtocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

TEST(HaldenTokens, SkipFindsTokensAcrossRunsOfBlanks)
{
    // Counting starts at 0 with the semicolon itself, so the first value after it is token 1. The
    // leading blanks, the tab and the run of three spaces must not count as tokens.
    const char* reply = ";  187\t9 1   50.5 -3 ";
    struct Case
    {
        int count;
        const char* expect; // start of the token, null when missing
    };
    const Case cases[] = {{0, ";"}, {1, "187"}, {2, "9"}, {3, "1"}, {4, "50.5"}, {5, "-3"}, {6, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        const char* got = SkipReplyTokens(reply, c.count);
        if (!c.expect) {
            EXPECT_EQ(got, nullptr) << c.count;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.count;
        // The result points into the reply, where the rest of the line follows the token, so only
        // as many characters as expected are compared.
        EXPECT_EQ(std::string(got, std::strlen(c.expect)), c.expect);
    }
    EXPECT_EQ(SkipReplyTokens("", 0), nullptr);
    EXPECT_EQ(SkipReplyTokens("   ", 0), nullptr);
    EXPECT_EQ(SkipReplyTokens(nullptr, 0), nullptr);
}

TEST(HaldenTokens, IntegersAsTheInstrumentSendsThem)
{
    struct Case
    {
        const char* text;
        int first, count;
        int result;
        int v0, v1; // values after the call (outputs start at 7, 7)
    };
    // A result of 1 does not mean that each output was written: "; x 19" succeeds with v0 still 7.
    // The lowest int is spelled as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"; 37 0", 1, 2, 1, 37, 0},
        {"; 37", 1, 2, 0, 37, 7},           // a missing token: what was read stays
        {"; x 19", 1, 2, 1, 7, 19},         // not a number: output unchanged
        {"; +31 -4", 1, 2, 1, 31, -4},
        {"; 12abc 5", 1, 2, 1, 12, 5},      // like %d: digits up to the first other character
        {"; 2147483647 -2147483648", 1, 2, 1, 2147483647, -2147483647 - 1},
        {"; 2147483648 0", 1, 2, 0, 7, 7},  // beyond int: a failure, not undefined
        {"; 99999999999999999999999 0", 1, 2, 0, 7, 7},
        {"; 0 0", -1, 1, 0, 7, 7},
    };
    for (const Case& c : cases) {
        int v[2] = {7, 7};
        EXPECT_EQ(ParseReplyInts(c.text, c.first, c.count, v), c.result) << c.text;
        EXPECT_EQ(v[0], c.v0) << c.text;
        EXPECT_EQ(v[1], c.v1) << c.text;
    }
    const std::string longToken = "; " + std::string(64, '1') + " 0";
    int v[2] = {7, 7};
    EXPECT_EQ(ParseReplyInts(longToken.c_str(), 1, 1, v), 0);
    EXPECT_EQ(v[0], 7);
    // 62 zeros and a 5 make a token of 63 characters whose value is just 5, so leading zeros alone
    // must not fail it.
    const std::string longestAllowed = "; " + std::string(62, '0') + "5";
    EXPECT_EQ(ParseReplyInts(longestAllowed.c_str(), 1, 1, v), 1);
    EXPECT_EQ(v[0], 5);
}

TEST(HaldenTokens, DecimalsReadEachTokenOnItsOwn)
{
    double v[3] = {0, 0, 0};
    // A longer token followed by a shorter one leaves nothing of the first behind.
    ASSERT_EQ(ParseReplyDoubles("; 12.345 6.7", 1, 2, v), 1);
    EXPECT_DOUBLE_EQ(v[0], 12.345);
    EXPECT_DOUBLE_EQ(v[1], 6.7);

    struct Case
    {
        const char* text;
        int result;
        double v0;
    };
    // Text that is no number succeeds and leaves the -1, while nan, infinities, overflow and a
    // missing token fail.
    const Case cases[] = {
        {"; 1e3", 1, 1000.0},     {"; -0.5", 1, -0.5},      {"; +2.25", 1, 2.25},  {"; 3.5x", 1, 3.5},
        {"; nan", 0, -1},         {"; inf", 0, -1},         {"; -INF", 0, -1},     {"; 1e400", 0, -1},
        {"; abc", 1, -1},         {";", 0, -1},
    };
    for (const Case& c : cases) {
        double out = -1;
        EXPECT_EQ(ParseReplyDoubles(c.text, 1, 1, &out), c.result) << c.text;
        // Exact comparison works here because the expected values have exact binary forms.
        EXPECT_EQ(out, c.v0) << c.text;
    }
    double out = -1;
    // The strict variant refuses both a trailing character and plain text, which the lenient one
    // above accepts.
    EXPECT_EQ(ParseReplyDoublesStrict("; 3.5x", 1, 1, &out), 0);
    EXPECT_EQ(ParseReplyDoublesStrict("; abc", 1, 1, &out), 0);
    EXPECT_EQ(ParseReplyDoublesStrict("; 3.5", 1, 1, &out), 1);
    EXPECT_EQ(out, 3.5);
}

TEST(HaldenAnswers, ChecksOfTheCommandTable)
{
    struct Case
    {
        int code, status;
        bool ok, okTransmissive;
    };
    // Status 53 passes only when the third argument is true; status 5 fails either way. Code 33
    // fails even with status 0, so the accepted codes are not simply the range 31 to 37.
    const Case cases[] = {{31, 0, true, true},   {37, 0, true, true},    {37, 19, true, true},  {31, 19, true, true},
                          {37, 53, false, true}, {37, 5, false, false},  {33, 0, false, false}, {30, 0, false, false},
                          {38, 19, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(HaldenAnswerOk(c.code, c.status), c.ok) << c.code << " " << c.status;
        EXPECT_EQ(HaldenAnswerOk(c.code, c.status, true), c.okTransmissive) << c.code << " " << c.status;
    }
    // Each refused answer differs from the accepted one in a single value.
    EXPECT_TRUE(HaldenTableAnswerOk(209, 128, 0));
    EXPECT_FALSE(HaldenTableAnswerOk(209, 128, 3));
    EXPECT_FALSE(HaldenTableAnswerOk(210, 128, 0));
    EXPECT_FALSE(HaldenTableAnswerOk(209, 129, 0));
}

TEST(HaldenAnswers, ReadingRepliesNeedCode187AndAllThreeValues)
{
    struct Case
    {
        const char* reply;
        bool ok, codeOk;
    };
    // Token 1 is the code and tokens 4 to 6 are the values; further tokens are ignored. Unlike the
    // lenient decimals, an "x" among the values fails the reading. The code flag stays true in
    // such cases, which separates a bad value from a wrong code.
    const Case cases[] = {
        {"; 187 9 1 50.25 -3.50 12.00", true, true},
        {"; 187 9 1 50.25 -3.50 12.00 7 8", true, true},
        {"; 187 9 1 50.25 -3.50", false, true}, // a missing value fails the reading
        {"; 187 9 1", false, true},
        {"; 187 9 1 50 nan 1", false, true},
        {"; 187 9 1 50 x 1", false, true},
        {"; 189 9 1 50.25 -3.50 12.00", false, false},
        {"; 18 9 1 50.25 -3.50 12.00", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        double v[3] = {0, 0, 0};
        bool codeOk = false;
        EXPECT_EQ(ParseHaldenReading(c.reply, v, &codeOk), c.ok) << c.reply;
        EXPECT_EQ(codeOk, c.codeOk) << c.reply;
        if (c.ok) {
            EXPECT_EQ(v[0], 50.25);
            EXPECT_EQ(v[1], -3.5);
            EXPECT_EQ(v[2], 12.0);
        }
    }
}
