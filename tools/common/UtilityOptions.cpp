/*
 * Turns a utility's arguments into settings in three steps: the arguments are joined into one
 * line, the line is cut into lower-case options, and each parser walks the options in order.
 * Because cutting works on the joined line, argument borders mean no more than a blank, and
 * "-tray/3" gives the same options as "-tray -3". Unknown options are passed over without an
 * error.
 */
#include "tools/common/UtilityOptions.h"

#include <cctype>

namespace {

constexpr std::size_t kMaxOptionLength = 99;

bool Ends(char c) { return c == '-' || c == '/' || c == ' ' || c == '\t'; }

} // namespace

std::string JoinArguments(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        if (!line.empty())
            line += ' ';
        line += argv[i];
    }
    return line;
}

// Text before the first '-' or '/' and after a blank is skipped, so "x -Tray y" gives only "tray".
// In "--silent" the first '-' yields an empty option, which is dropped; callers may therefore read
// opt[0].
std::vector<std::string> SplitUtilityOptions(const std::string& commandLine)
{
    std::vector<std::string> options;
    std::size_t i = 0;
    while (i < commandLine.size()) {
        if (commandLine[i] != '-' && commandLine[i] != '/') {
            ++i;
            continue;
        }
        ++i;
        std::string option;
        while (i < commandLine.size() && !Ends(commandLine[i])) {
            // Characters beyond the limit are still consumed, otherwise the rest of a long option
            // would be left for the outer loop.
            if (option.size() < kMaxOptionLength)
                option += char(std::tolower(static_cast<unsigned char>(commandLine[i])));
            ++i;
        }
        if (!option.empty())
            options.push_back(std::move(option));
    }
    return options;
}

GammaOptions ParseGammaOptions(const std::string& commandLine)
{
    GammaOptions o;
    bool all = false, none = false;
    for (const std::string& opt : SplitUtilityOptions(commandLine)) {
        if (opt == "silent") {
            o.m_stayInTray = 0;
            o.m_silent = 1;
            o.m_dialogMode = 0;
        } else if (opt == "normal") {
            o.m_stayInTray = 1;
            o.m_dialogMode = 1;
        } else if (opt == "startup") {
            o.m_stayInTray = 0;
            o.m_dialogMode = -1;
        } else if (opt == "tray") {
            o.m_stayInTray = 1;
        } else if (opt == "all") {
            all = true;
        } else if (opt == "none") {
            none = true;
        } else if (std::isdigit(static_cast<unsigned char>(opt[0]))) {
            // Reads the leading digits, so "3x" selects display 3. Stopping once n is over 1000
            // keeps a long number from overflowing; such a value then fails the range check.
            long n = 0;
            for (char c : opt) {
                if (!std::isdigit(static_cast<unsigned char>(c)) || n > 1000)
                    break;
                n = n * 10 + (c - '0');
            }
            if (n >= 1 && n <= kMaxUtilityDisplays)
                o.m_selected[std::size_t(n - 1)] = true;
        }
    }
    // These two outrank display numbers wherever they stand, and all wins over none: "-2 -none"
    // selects nothing, "-all -none" everything. With neither and no valid number, display 1 is
    // selected.
    if (all || none) {
        o.m_selected.fill(all);
    } else {
        bool any = false;
        for (bool s : o.m_selected)
            any = any || s;
        if (!any)
            o.m_selected[0] = true;
    }
    // Checked after all options, so "-silent -tray" and "-tray -silent" differ: the first stays in
    // the tray and drops silent, the second is silent and leaves.
    if (o.m_stayInTray == 1)
        o.m_silent = 0;
    return o;
}

ReminderMode ParseReminderOptions(const std::string& commandLine)
{
    ReminderMode mode = ReminderMode::Normal;
    for (const std::string& opt : SplitUtilityOptions(commandLine)) {
        if (opt == "normal")
            mode = ReminderMode::Normal;
        else if (opt == "startup")
            mode = ReminderMode::Startup;
    }
    return mode;
}
