/*
 * Reads a file's modification time and turns the distance between two times into whole days.
 */
#include "tools/common/ProfileAge.h"

#include <sys/stat.h>

long long ProfileAgeDays(ReminderTime now, ReminderTime written)
{
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - written).count();
    // 86399 seconds is still 0 days, 86400 is 1.
    return age <= 0 ? 0 : age / 86400;
}

bool ProfileWriteTime(const std::string& path, ReminderTime& written)
{
    struct stat st{};
    // stat follows links, so a link to a regular file counts; on failure written keeps its old
    // value.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    written = ReminderTime(std::chrono::duration_cast<ReminderTime::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return true;
}
