#pragma once
// Command lines of the start-up utilities. Options start after '-' or '/'
// and end at the next '-', '/', blank or tab; they compare without regard to
// case and are cut at 99 characters. Later options override earlier ones.

#include <array>
#include <string>
#include <vector>

inline constexpr int kMaxUtilityDisplays = 20;

// The program's arguments (without its name) joined by blanks.
std::string JoinArguments(int argc, const char* const* argv);
// The options in order, lower-cased.
std::vector<std::string> SplitUtilityOptions(const std::string& commandLine);

struct GammaOptions
{
    int m_stayInTray = 1;
    int m_silent = 0;
    // 1: show the information dialog after each load; 0: never; -1: only
    // when ShowLoadDialog is not 0.
    int m_dialogMode = 1;
    // Display 1 to 20 (index 0 to 19) to be loaded at start.
    std::array<bool, kMaxUtilityDisplays> m_selected{};
};
GammaOptions ParseGammaOptions(const std::string& commandLine);

enum class ReminderMode { Normal, Startup };
ReminderMode ParseReminderOptions(const std::string& commandLine);
