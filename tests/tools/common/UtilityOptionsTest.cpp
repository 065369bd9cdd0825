/*
 * Pins down how the utilities turn a command line into options. Arguments are joined into one
 * line, the line is split into lower-case options, and these set the gamma loader's tray, silent,
 * dialog and display choices or the reminder's mode. Tables of lines and expected results cover
 * order, letter case, unknown words and numbers out of range.
 */
#include "tools/common/UtilityOptions.h"

#include <gtest/gtest.h>

namespace {

// Lists the chosen displays by their command line numbers, which start at 1 while the array index
// starts at 0.
std::string Selected(const GammaOptions& o)
{
    std::string s;
    for (int i = 0; i < kMaxUtilityDisplays; ++i)
        if (o.m_selected[std::size_t(i)])
            s += (s.empty() ? "" : ",") + std::to_string(i + 1);
    return s;
}

TEST(GammaOptions, CommandLines)
{
    const std::string all = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20";
    // Later mode options override earlier ones, so "-Silent -Tray" and "-Tray -Silent" differ.
    // Display numbers add up instead. Only 1 to 20 count, and display 1 is the default when none
    // was chosen; "-None" drops that default but does not clear "-All".
    struct Case
    {
        const char* line;
        int stayInTray, silent, dialogMode;
        std::string selected;
    } cases[] = {
        {"", 1, 0, 1, "1"},
        {"-StartUp -All", 0, 0, -1, all},
        {"/silent /3", 0, 1, 0, "3"},
        {"-Silent -Tray", 1, 0, 0, "1"},
        {"-All -None", 1, 0, 1, all},
        {"-None", 1, 0, 1, ""},
        {"-25", 1, 0, 1, "1"},
        {"-0", 1, 0, 1, "1"},
        {"-20 -7", 1, 0, 1, "7,20"},
        {"/2/4", 1, 0, 1, "2,4"},
        {"-startup -normal", 1, 0, 1, "1"},
        {"-NORMAL -sTaRtUp", 0, 0, -1, "1"},
        {"-Tray -Silent", 0, 1, 0, "1"},
        {"plain words -unknown", 1, 0, 1, "1"},
        {"-3x", 1, 0, 1, "3"},
        {"-99999999999999999999", 1, 0, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const GammaOptions o = ParseGammaOptions(c.line);
        EXPECT_EQ(c.stayInTray, o.m_stayInTray);
        EXPECT_EQ(c.silent, o.m_silent);
        EXPECT_EQ(c.dialogMode, o.m_dialogMode);
        EXPECT_EQ(c.selected, Selected(o));
    }
}

TEST(GammaOptions, OptionsAreCutAt99Characters)
{
    // "silent" followed by enough letters that only the first 99 count.
    EXPECT_EQ(0, ParseGammaOptions("-" + std::string("silent") + std::string(200, 'x')).m_silent);
    const auto options = SplitUtilityOptions("-" + std::string(150, 'A') + " -b");
    // The 51 letters beyond the limit are dropped and do not become an option of their own.
    ASSERT_EQ(2u, options.size());
    EXPECT_EQ(std::string(99, 'a'), options[0]);
    EXPECT_EQ("b", options[1]);
    // Options end at blanks, tabs, '-' and '/'.
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), SplitUtilityOptions("-a\t-b/c-d"));
}

TEST(GammaOptions, ArgumentsJoinWithBlanks)
{
    // The count includes the program name, which is left out of the joined line; a count of 1
    // therefore gives an empty line.
    const char* argv[] = {"QuarelGamma", "-StartUp", "-All", nullptr};
    EXPECT_EQ("-StartUp -All", JoinArguments(3, argv));
    EXPECT_EQ("", JoinArguments(1, argv));
}

TEST(ReminderOptions, LastModeWinsOthersIgnored)
{
    struct Case
    {
        const char* line;
        ReminderMode mode;
    } cases[] = {
        {"", ReminderMode::Normal},
        {"-Startup", ReminderMode::Startup},
        {"/STARTUP", ReminderMode::Startup},
        {"-Startup -Normal", ReminderMode::Normal},
        {"-Normal -startup -Tray -All -3", ReminderMode::Startup},
        {"-Silent", ReminderMode::Normal},
        {"Startup", ReminderMode::Normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mode, ParseReminderOptions(c.line)) << c.line;
}

} // namespace
