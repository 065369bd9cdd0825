#pragma once
// Ages of profile files for the re-profiling reminder.

#include <chrono>
#include <string>

using ReminderTime = std::chrono::system_clock::time_point;

// Whole days from written to now, truncated; a time in the future counts 0.
long long ProfileAgeDays(ReminderTime now, ReminderTime written);
// The file's modification time; false when it cannot be read.
bool ProfileWriteTime(const std::string& path, ReminderTime& written);
