#pragma once
// The display-evaluation trend file: a header line, then one START ... END
// block per evaluation. The display workflow appends a record after each
// evaluation; the trend graph reads them all back.

#include "core/StdioFileEx.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

struct TrendRecord
{
    std::string profileName;
    std::time_t profileDate = 0; // local time when written
    std::time_t evalDate = 0;
    double deltaE = 0;           // two decimals when read back
    std::int32_t swatchCount = 0;
};
using trendFileData = TrendRecord;

// One point of the trend graph.
struct tgEntry
{
    std::int32_t valid = 0;
    std::time_t evalTime = 0;
    double deltaE = 0;
    std::int32_t newProfile = 0; // the profile differs from the previous point's
    TrendRecord* record = nullptr; // not owned

    tgEntry() = default;
    // Copies other, or zeroes every field for null.
    void Assign(const tgEntry* other);
    void Set(std::time_t evalTime, double deltaE, std::int32_t newProfile, TrendRecord* record);
};

inline constexpr const char* kTrendFileHeader = "QUARELTREND_1.0";

class CTrendFile : public CStdioFileEx
{
public:
    BOOL OpenForRead(const std::filesystem::path& path);
    // Opens (creating when missing) for appending under an exclusive lock.
    // A file that is not a trend file is never emptied: it is renamed to a
    // free "<name>.bak", "<name>.bak1", ... and a new file is started; the
    // backup's path is then in GetBackupPath().
    BOOL OpenForAppend(const std::filesystem::path& path);
    BOOL CheckHeader();
    // False when a write fails or the profile name holds a line break
    // (it would break the record apart).
    BOOL AppendRecord(const TrendRecord& record);
    BOOL ReadRecord(TrendRecord& record);
    BOOL parseTag(const std::string& tag, const std::string& value, TrendRecord& record);

    const std::filesystem::path& GetBackupPath() const { return m_backupPath; }

private:
    std::filesystem::path m_backupPath;
};

// "Y/M/D[ h[:m[:s]]]" as local time; a date alone means noon.
BOOL ParseTrendDateTime(const std::string& text, std::time_t& out);
// Removes blanks and tabs at both ends.
void TrimBlanks(std::string& text);
