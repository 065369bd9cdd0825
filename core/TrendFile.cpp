/*
 * Reads and writes the trend history as tagged text lines. OpenForRead and OpenForAppend both pass
 * through CheckHeader, which leaves the position just behind the header, where ReadRecord can
 * start. Appending moves to the end and writes one block; reading scans for the next block and
 * hands its tag lines to parseTag. The writer's date format and tags are the ones the parser
 * accepts, so both sides must change together.
 */
#include "core/TrendFile.h"

#include "core/CLocaleText.h"
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cmath>

#include <unistd.h>

void tgEntry::Assign(const tgEntry* other)
{
    // Only the record pointer is copied, so both entries then refer to the same record.
    if (other)
        *this = *other;
    else
        *this = tgEntry();
}

void tgEntry::Set(std::time_t time, double value, std::int32_t isNewProfile, TrendRecord* rec)
{
    valid = 1;
    evalTime = time;
    deltaE = value;
    newProfile = isNewProfile;
    record = rec;
}

void TrimBlanks(std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone has no first character to keep, and substr would throw on npos.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const std::size_t last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
}

namespace {

void TrimLeft(std::string& text)
{
    // For text of blanks alone the search gives npos; the minimum turns that into the full size,
    // so everything is erased.
    text.erase(0, std::min(text.find_first_not_of(" \t"), text.size()));
}

// Three numbers separated by sep, as "%d<sep>%d<sep>%d" reads them: stops
// at the first that does not read; returns how many did.
int ScanTriple(const std::string& text, char sep, int (&v)[3])
{
    const char* p = text.c_str();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (*p != sep)
                return i;
            ++p;
        }
        std::int32_t n;
        const char* end;
        if (!ScanCDecimal(p, n, &end))
            return i;
        // Elements from the failing one on keep the caller's values: "9:30" read over {12, 0, 0}
        // leaves 9, 30, 0 and returns 2.
        v[i] = n;
        p = end;
    }
    return 3;
}

std::string FormatTrendTime(std::time_t t)
{
    std::tm tm{};
    if (!::localtime_r(&t, &tm))
        return "1970/01/01 00:00:00";
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return buf;
}

} // namespace

BOOL ParseTrendDateTime(const std::string& text, std::time_t& out)
{
    // Date and time split at the first blank or tab, so the text must not begin with one; further
    // blanks before the time are dropped. The result is stored in out on success only.
    const std::size_t cut = text.find_first_of(" \t");
    std::string datePart = text.substr(0, cut);
    std::string timePart = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    TrimLeft(timePart);

    int date[3] = {0, 0, 0};
    if (ScanTriple(datePart, '/', date) != 3)
        return false;
    int time[3] = {12, 0, 0};
    // The count is ignored on purpose of the defaults: "2024/5/7 8" means 08:00:00, while a
    // missing time stays at noon.
    if (!timePart.empty())
        ScanTriple(timePart, ':', time);

    // The range the old time type could hold; anything else is damage.
    if (date[0] < 1970 || date[0] > 3000 || date[1] < 1 || date[1] > 12 || date[2] < 1 || date[2] > 31 ||
        time[0] < 0 || time[0] > 23 || time[1] < 0 || time[1] > 59 || time[2] < 0 || time[2] > 61)
        return false;
    std::tm tm{};
    tm.tm_year = date[0] - 1900;
    tm.tm_mon = date[1] - 1;
    tm.tm_mday = date[2];
    tm.tm_hour = time[0];
    tm.tm_min = time[1];
    tm.tm_sec = time[2];
    // A negative value lets mktime work out whether daylight saving applied on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1))
        return false;
    out = t;
    return true;
}

BOOL CTrendFile::CheckHeader()
{
    // Rewinds first, so it works from any position; blanks around the header text are tolerated.
    if (!SeekToBegin())
        return false;
    std::string line;
    if (!ReadLine(line))
        return false;
    TrimBlanks(line);
    return line == kTrendFileHeader ? true : false;
}

BOOL CTrendFile::OpenForRead(const std::filesystem::path& path)
{
    if (!Open(path, modeRead | typeText))
        return false;
    if (!CheckHeader()) {
        Close();
        return false;
    }
    return true;
}

BOOL CTrendFile::OpenForAppend(const std::filesystem::path& given)
{
    // Cleared before anything can fail, so a non-empty backup path always belongs to the latest
    // call.
    m_backupPath.clear();
    // The history is extended in place; the rule of every save still holds:
    // through a link to its file (which the backup below must not replace by
    // a plain file), never into a file the user made read-only.
    std::filesystem::path path;
    int err = ResolveSaveTarget(given, &path);
    if (err == 0)
        err = CheckSaveTarget(path);
    if (err != 0) {
        SetError(err);
        return false;
    }
    // Read access is needed for the header check, and modeNoTruncate keeps the existing history
    // until that check has passed.
    if (!Open(path, modeReadWrite | modeCreate | modeNoTruncate | shareExclusive | typeText))
        return false;
    if (CheckHeader())
        return true;
    // A failed header check may have left a read error, which must not outlast the fresh start
    // below.
    ClearError();

    // A file just created, or an empty one, has nothing to preserve and goes straight to writing
    // the header.
    if (GetLength() > 0) {
        // Someone else's data, or a damaged history: keep it under a free
        // backup name (a hard link never replaces an existing file) and
        // start a new trend file in its place.
        std::filesystem::path backup;
        bool saved = false;
        // Tries ".bak", then ".bak1" up to ".bak99". Only a name already taken moves on to the
        // next; any other link error ends the search.
        for (int i = 0; i < 100 && !saved; ++i) {
            backup = path;
            backup += i == 0 ? std::string(".bak") : ".bak" + std::to_string(i);
            if (::link(path.c_str(), backup.c_str()) == 0)
                saved = true;
            else if (errno != EEXIST)
                break;
        }
        Close();
        // Once the link exists the data has two names, and removing the old one completes the
        // rename. If that removal fails, the new link is taken away again and the data stays under
        // its original name.
        if (!saved || ::unlink(path.c_str()) != 0) {
            if (saved)
                ::unlink(backup.c_str());
            return false;
        }
        m_backupPath = backup;
        if (!Open(path, modeReadWrite | modeCreate | modeNoTruncate | shareExclusive | typeText))
            return false;
    }
    if (!SetLength(0) || !SeekToBegin() || !WriteFormat("%s\n", kTrendFileHeader) || !Flush()) {
        Close();
        return false;
    }
    return true;
}

BOOL CTrendFile::AppendRecord(const TrendRecord& record)
{
    // Checked before anything is written, so a refused record leaves the file as it was.
    if (record.profileName.find_first_of("\r\n") != std::string::npos)
        return false;
    if (!SeekToEnd())
        return false;
    // Formatted apart from the other lines because printf-style output follows the current
    // locale's decimal sign, and the number must read back under any locale.
    const std::string delta = FormatCLocale("  %s %.3f\n", "DELTA_E", record.deltaE);
    // The block starts with a newline because the previous one ends in "END" without a line end.
    // After the header this gives an empty line, which ReadRecord skips.
    if (!WriteFormat("\n%s\n", "START") ||
        !WriteFormat("  %s %s\n", "PROFILE_NAME", record.profileName.c_str()) ||
        !WriteFormat("  %s %s\n", "PROFILE_DATE", FormatTrendTime(record.profileDate).c_str()) ||
        !WriteFormat("  %s %s\n", "EVAL_DATE", FormatTrendTime(record.evalDate).c_str()) ||
        !WriteText(delta) || !WriteFormat("  %s %d\n", "SWATCH_COUNT", int(record.swatchCount)) ||
        !WriteFormat("%s", "END"))
        return false;
    return Flush();
}

BOOL CTrendFile::parseTag(const std::string& tag, const std::string& value, TrendRecord& record)
{
    if (tag == "PROFILE_NAME") {
        record.profileName = value;
        return true;
    }
    if (tag == "PROFILE_DATE" || tag == "EVAL_DATE") {
        std::time_t t;
        if (!ParseTrendDateTime(value, t))
            return false;
        (tag == "PROFILE_DATE" ? record.profileDate : record.evalDate) = t;
        return true;
    }
    if (tag == "DELTA_E") {
        float f;
        if (!ScanCFloat(value.c_str(), f) || !std::isfinite(f))
            return false;
        // Two decimals, half away from zero, from the single-precision value.
        double v = double(f) * 100.0;
        v += v > 0 ? 0.5 : -0.5;
        record.deltaE = std::trunc(v) / 100.0;
        return true;
    }
    if (tag == "SWATCH_COUNT") {
        std::int32_t n;
        if (!ScanCDecimal(value.c_str(), n))
            return false;
        record.swatchCount = n;
        return true;
    }
    return false;
}

BOOL CTrendFile::ReadRecord(TrendRecord& record)
{
    // Starting from defaults keeps values of an earlier record from showing through where a tag is
    // absent.
    record = TrendRecord();
    std::string line;
    for (;;) {
        // The end of the file here means there are no more records. In the loop below it means a
        // block without "END", and the record may then be partly filled.
        if (!ReadLine(line))
            return false;
        TrimBlanks(line);
        if (line == "START")
            break;
    }
    for (;;) {
        if (!ReadLine(line))
            return false;
        TrimBlanks(line);
        if (line == "END")
            return true;
        const std::size_t cut = line.find_first_of(" \t");
        std::string tag = line.substr(0, cut);
        // A tag alone has an empty value (not itself: an empty profile
        // name must read back empty).
        std::string value = cut == std::string::npos ? std::string() : line.substr(cut + 1);
        TrimLeft(value);
        // The result is ignored, so an unknown tag or unreadable value costs that line alone and
        // its field keeps the default.
        parseTag(tag, value, record);
    }
}
