/*
 * Checks small helper functions by feeding them fixed inputs and comparing the results: gamma
 * value scaling and ramp checks, profile age in days, shell word splitting, program start and the
 * monitor name in an EDID block. The tests share no state and can run in any order. Most inputs
 * are literals or arrays built in place, but the file time and program start tests also depend on
 * the file system of the machine.
 */
#include "tools/common/GammaTableCheck.h"
#include "tools/common/ProfileAge.h"
#include "tools/common/ProgramStart.h"
#include "tools/common/ScreenOutputs.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>

namespace {

using namespace std::chrono;

TEST(GammaTable, ValuesScaleTo16BitsTruncated)
{
    // The expected values fit a division by 65537 that drops the remainder, not a shift by 16
    // bits. 0x80000000 / 65537 is 32767.5 and gives 32767, where a shift would give 32768;
    // likewise 65536 gives 0 and 65537 gives 1.
    struct Case
    {
        std::uint32_t in;
        std::uint16_t out;
    } cases[] = {{0, 0},          {0xFFFFFFFFu, 65535}, {0x80000000u, 32767}, {65536u, 0},
                 {65537u, 1},     {0xFFFEFFFFu, 65534}, {0x01010101u, 257}};
    for (const Case& c : cases)
        EXPECT_EQ(c.out, GammaValue32To16(c.in)) << c.in;
}

TEST(GammaTable, RampsThatWouldDarkenADisplayAreRefused)
{
    // The three channels lie one after another with 256 entries each, so index 512 + 100 is entry
    // 100 of the third. The identity step is 256, which makes the last entry 255 * 256 = 65280,
    // not 65535.
    std::array<std::uint16_t, 768> ramp{};
    IdentityGammaRamp(ramp.data());
    EXPECT_EQ(0, ramp[0]);
    EXPECT_EQ(65280, ramp[255]);
    EXPECT_EQ(256 * 100, ramp[512 + 100]);
    EXPECT_TRUE(IsUsableGammaRamp(ramp.data()));
    for (int channel = 0; channel < 3; ++channel) {
        // Each pass starts from the good ramp again, so a single dark channel, ending at 255 * 40
        // = 10200, must be enough for a refusal.
        auto dark = ramp;
        for (int i = 0; i < 256; ++i)
            dark[std::size_t(256 * channel + i)] = std::uint16_t(i * 40);
        EXPECT_FALSE(IsUsableGammaRamp(dark.data())) << channel;
    }
    std::array<std::uint16_t, 768> zero{};
    EXPECT_FALSE(IsUsableGammaRamp(zero.data()));
    EXPECT_FALSE(IsUsableGammaRamp(nullptr));
}

TEST(ProfileAge, WholeDaysTruncatedFutureCountsZero)
{
    const ReminderTime now = system_clock::time_point(seconds(1'800'000'000));
    struct Case
    {
        // Age of the profile relative to now; a negative value puts its write time in the future,
        // which must count as 0 days.
        seconds before;
        long long days;
    } cases[] = {
        {hours(24 * 7 + 23), 7}, {hours(24 * 8), 8},     {hours(23), 0},   {seconds(0), 0},
        {-hours(24 * 3), 0},     {hours(24 * 8) - seconds(1), 7}, {hours(24 * 3650), 3650},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.days, ProfileAgeDays(now, now - c.before)) << c.before.count();
}

TEST(ProfileAge, FileTimesOfMissingFilesAreNotRead)
{
    ReminderTime t;
    EXPECT_FALSE(ProfileWriteTime("", t));
    EXPECT_FALSE(ProfileWriteTime("/nonexistent/profile.icc", t));
    // A path that exists but is a directory is refused too.
    EXPECT_FALSE(ProfileWriteTime("/", t));
    // Needs this profile installed on the test machine.
    EXPECT_TRUE(ProfileWriteTime("/usr/share/color/icc/colord/sRGB.icc", t));
}

TEST(ShellWords, SplitByTheShellsQuotingRules)
{
    // Quotes and backslashes group characters, but nothing is expanded or run: $HOME, backquotes,
    // ';', '|' and '>' come back as plain text. Adjacent quoted pieces join into one word, and ''
    // still yields an empty word.
    struct Case
    {
        const char* line;
        std::vector<std::string> words;
    } cases[] = {
        {"QuarelProfiler", {"QuarelProfiler"}},
        {"  /opt/q/bin/QuarelProfiler   -display  ", {"/opt/q/bin/QuarelProfiler", "-display"}},
        {"prog 'a b' \"c d\" e\\ f", {"prog", "a b", "c d", "e f"}},
        {"prog \"x\\\"y\" '\\n' \"$HOME\"", {"prog", "x\"y", "\\n", "$HOME"}},
        {"prog ''", {"prog", ""}},
        {"prog a'b'\"c\"", {"prog", "abc"}},
        {"prog ; touch /tmp/x", {"prog", ";", "touch", "/tmp/x"}},
        {"prog `id` $(id) | cat > f", {"prog", "`id`", "$(id)", "|", "cat", ">", "f"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        EXPECT_TRUE(SplitShellWords(c.line, words)) << c.line;
        EXPECT_EQ(c.words, words) << c.line;
    }
    // A line without words fails, as does an unclosed quote. In the last case the backslash
    // escapes the second quote, so the string stays open.
    for (const char* bad : {"", "   ", "prog 'open", "prog \"open", "prog \"a\\\""}) {
        std::vector<std::string> words;
        EXPECT_FALSE(SplitShellWords(bad, words)) << bad;
    }
}

TEST(ShellWords, MissingProgramsDoNotStart)
{
    EXPECT_FALSE(StartProgram({}));
    EXPECT_FALSE(StartProgram({""}));
    EXPECT_FALSE(StartProgram({"/nonexistent/quarel-program"}));
    EXPECT_FALSE(StartProgram({"no-such-quarel-program-in-path"}));
}

TEST(ScreenOutputs, MonitorNameFromEdid)
{
    std::array<unsigned char, 128> edid{};
    const unsigned char header[] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(edid.data(), header, 8);
    EXPECT_EQ("", EdidMonitorName(edid.data(), edid.size()));
    // Serial text first (0xFF), the name in the third descriptor.
    unsigned char* serial = edid.data() + 72;
    serial[3] = 0xFF;
    std::memcpy(serial + 5, "12345\n       ", 13);
    unsigned char* name = edid.data() + 90;
    name[3] = 0xFC;
    std::memcpy(name + 5, "DELL U2415\n  ", 13);
    EXPECT_EQ("DELL U2415", EdidMonitorName(edid.data(), edid.size()));
    // With 100 bytes the block is incomplete, and the name descriptor at 90 to 107 would be cut
    // off.
    EXPECT_EQ("", EdidMonitorName(edid.data(), 100));
    EXPECT_EQ("", EdidMonitorName(nullptr, 128));
    // A name without its line end fills all 13 places; odd bytes are shown as '?'.
    std::memcpy(name + 5, "ABCDEFGHIJK\x01M", 13);
    EXPECT_EQ("ABCDEFGHIJK?M", EdidMonitorName(edid.data(), edid.size()));
}

} // namespace
