/*
 * Writes and reads files in which a tag line is usually followed by a value line starting with a
 * blank. Writers check their arguments, put the tag out through WriteTag and then format the value
 * line. Tagged readers first move the file behind a matching tag line with FindTag and then let a
 * value reader convert the line that comes next, so the file position is the state the two halves
 * share. m_rewind makes the first search after Open begin at the start, unless ReadFirstLine has
 * already placed the file.
 */
#include "core/SessionFile.h"

#include "core/CLocaleText.h"
#include "core/ColorValue.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// Null and empty tags fail as well as a leading blank, which is what sets value lines apart from
// tags.
bool IsValidTag(const char* tag)
{
    return tag && *tag && *tag != ' ' && !std::strpbrk(tag, "\r\n");
}

std::int32_t ClampByte(std::int32_t v)
{
    return v < 1 ? 0 : v > 255 ? 255 : v;
}

// Reads count "%i" numbers one after the other, as sscanf(" %i %i ...").
bool ScanInts(const char* p, int count, std::int32_t* out)
{
    // On failure out holds the numbers scanned so far, so callers pass a local array and copy from
    // it after success.
    for (int i = 0; i < count; ++i) {
        const char* end;
        if (!ScanCInt(p, out[i], &end))
            return false;
        p = end;
    }
    return true;
}

} // namespace

BOOL CSessionFile::Open(const std::filesystem::path& path, unsigned flags)
{
    // Set before the base opens, so a reused object does not go on from where searching in the
    // previous file stopped.
    m_rewind = true;
    return CStdioFileEx::Open(path, flags);
}

// Writers --------------------------------------------------------------

BOOL CSessionFile::WriteTagged(const char* tag, const std::string& valueLine)
{
    // The tag goes out as its own write, so a failure of the value line leaves a tag without a
    // value in the file.
    if (!WriteTag(tag))
        return false;
    return WriteText(valueLine);
}

BOOL CSessionFile::WriteTag(const char* tag)
{
    if (!IsValidTag(tag)) {
        SetError(EINVAL);
        return false;
    }
    return WriteFormat("%s\n", tag);
}

BOOL CSessionFile::WriteDouble(const char* tag, double value)
{
    // %g keeps six significant digits: 0.12345678 is written as 0.123457 and reads back as that.
    return WriteTagged(tag, FormatCLocale(" %g\n", value));
}

BOOL CSessionFile::WriteDoubles(const char* tag, int count, const double* values)
{
    // Checked before the tag is written. WriteDoublesValue makes the same check, but by then the
    // tag line would be in the file.
    if (count < 0 || (count > 0 && !values)) {
        SetError(EINVAL);
        return false;
    }
    return WriteTag(tag) && WriteDoublesValue(count, values);
}

BOOL CSessionFile::WriteVector3(const char* tag, const double* values)
{
    return WriteDoubles(tag, 3, values);
}

BOOL CSessionFile::WriteDoublesValue(int count, const double* values)
{
    if (count < 0 || (count > 0 && !values)) {
        SetError(EINVAL);
        return false;
    }
    std::string line;
    // Each number brings its own leading blank, and the first of these marks the line as a value:
    // 1, 0.5 and 0 become " 1 0.5 0". A count of 0 writes an empty line.
    for (int i = 0; i < count; ++i)
        line += FormatCLocale(" %g", values[i]);
    line += '\n';
    return WriteText(line);
}

BOOL CSessionFile::WriteVector3Value(const double* values)
{
    return WriteDoublesValue(3, values);
}

BOOL CSessionFile::WriteInt(const char* tag, int value)
{
    return WriteTagged(tag, FormatCLocale(" %i\n", value));
}

BOOL CSessionFile::WriteUInt(const char* tag, unsigned value)
{
    return WriteTagged(tag, FormatCLocale(" %u\n", value));
}

BOOL CSessionFile::WriteBool(const char* tag, BOOL value)
{
    return WriteTagged(tag, value ? " 1\n" : " 0\n");
}

BOOL CSessionFile::WriteQuotedText(const char* tag, const char* text)
{
    if (!text) {
        SetError(EINVAL);
        return false;
    }
    return WriteQuotedText(tag, std::string(text));
}

BOOL CSessionFile::WriteQuotedText(const char* tag, const std::string& text)
{
    // The format has no escapes: a line break would end the value early and
    // let the rest of the text read as tag lines; a NUL would cut it.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        SetError(EINVAL);
        return false;
    }
    // Quotes inside the text are written as they are; ReadQuotedTextValue copes because it takes
    // the first and the last quote of the line.
    return WriteTagged(tag, " \"" + text + "\"\n");
}

BOOL CSessionFile::WriteCropPoint(const char* tag, const CropPoint& p)
{
    return WriteTagged(tag, FormatCLocale(" %i %i %i %i\n", int(p.marker), int(p.corner), int(p.column),
                                          int(p.row)));
}

std::string CSessionFile::FormatByteChannels(int kind, int count, const ColorValue& color)
{
    std::string s = FormatCLocale(" %i", kind);
    // The size of the channel array caps the loop, so a count too large for it writes fewer
    // numbers instead of reading past the array.
    for (int i = 0; i < count && i < int(sizeof color.channels); ++i)
        s += FormatCLocale(" %i", int(color.channels[i]));
    s += '\n';
    return s;
}

BOOL CSessionFile::WriteColor(const char* tag, const ColorValue& c)
{
    if (!WriteTag(tag))
        return false;
    // The kind comes first on the value line because ReadColorValue picks the layout of the rest
    // from it.
    const int kind = c.kind;
    switch (kind) {
    case 0:
        return WriteText(FormatCLocale(" %i %i %i %i\n", kind, ColorValueGet16(c, 0), ColorValueGet16(c, 1),
                                       ColorValueGet16(c, 2)));
    case 2:
        return WriteText(FormatCLocale(" %i %i %i %i %i\n", kind, ColorValueGet16(c, 0), ColorValueGet16(c, 1),
                                       ColorValueGet16(c, 2), ColorValueGet16(c, 3)));
    case 7:
    case 10:
        return WriteText(FormatCLocale(" %i %f %f %f\n", kind, ColorValueGetDouble(c, 0),
                                       ColorValueGetDouble(c, 1), ColorValueGetDouble(c, 2)));
    // These kinds hold kind - 8 byte channels: 13 gives 5 and 16 gives 8. ReadColorValue derives
    // the count the same way, so the two must change together.
    case 13:
    case 14:
    case 15:
    case 16:
        return WriteText(FormatByteChannels(kind, kind - 8, c));
    default:
        return false;
    }
}

BOOL CSessionFile::WriteColorSpace(const char* tag, std::uint32_t colorSpace)
{
    return WriteUInt(tag, colorSpace);
}

// Search -------------------------------------------------------------------

std::int64_t CSessionFile::SearchStart(const char* tag)
{
    if (!tag || !IsOpen())
        return -1;
    if (m_rewind) {
        if (!SeekToBegin())
            return -1;
        // Cleared after the seek has worked, so a failed rewind is tried again by the next search.
        m_rewind = false;
    }
    return GetPosition();
}

// Reads to the end of the file, wraps to the beginning once and stops on reaching the place where
// it started. Among repeated tags the next one after the current position wins. A miss does not
// restore the position, unlike in FindTagAhead.
BOOL CSessionFile::FindTag(const char* tag)
{
    const std::int64_t start = SearchStart(tag);
    if (start < 0)
        return false;
    bool wrapped = false;
    std::string line;
    for (;;) {
        if (!ReadString(line)) {
            if (wrapped || HasError())
                return false;
            wrapped = true;
            // The line read here is compared below like the others. When even this read fails
            // there is nothing to search, so an empty file cannot loop.
            if (!SeekToBegin() || !ReadString(line))
                return false;
        }
        if (line == tag)
            return true;
        // Tested after the comparison, so the line that reaches start is still looked at. With
        // start at 40, lines ending at 12 and 25 go on, and one ending at 40 is the last.
        if (wrapped && GetPosition() >= start)
            return false;
    }
}

BOOL CSessionFile::FindTagAhead(const char* tag)
{
    const std::int64_t start = SearchStart(tag);
    if (start < 0)
        return false;
    std::string line;
    while (ReadString(line))
        if (line == tag)
            return true;
    // Undoes the reading to the end, so the search for the next record starts from the same place.
    Seek(start);
    return false;
}

BOOL CSessionFile::ReadFirstLine(std::string& line)
{
    // Cleared so that SearchStart does not go back, and the first search begins at the second
    // line.
    m_rewind = false;
    if (!SeekToBegin())
        return false;
    return ReadString(line);
}

// Value readers ------------------------------------------------------------

BOOL CSessionFile::ReadDoubleValue(double& value)
{
    std::string line;
    // Converted into a local first, so value keeps its old content when the line is missing or is
    // not a number. The integer readers do the same.
    double v;
    if (!ReadString(line) || !ScanCDouble(line.c_str(), v))
        return false;
    value = v;
    return true;
}

// Takes numbers separated by a blank, a tab or a comma; text beyond the last one wanted is
// ignored. For "1.5, 2 3" the comma ends the first number, p moves to the blank behind it, and the
// skip loop brings it to the 2. With count 0 a line is still consumed.
BOOL CSessionFile::ReadDoublesValue(int count, double* values)
{
    std::string line;
    if (count < 0 || (count > 0 && !values) || !ReadString(line))
        return false;
    const char* p = line.c_str();
    for (int i = 0; i < count; ++i) {
        // strchr also finds the terminating NUL, so *p has to be tested first or the loop would
        // run past the end of the line.
        while (*p && std::strchr(" \t\n\v\f\r", *p))
            ++p;
        if (!*p || !ScanCDouble(p, values[i]))
            return false;
        // The separator must follow the number directly.
        const char* sep = std::strpbrk(p, " \t,");
        if (sep)
            p = sep + 1;
        else if (i + 1 < count)
            return false;
    }
    return true;
}

BOOL CSessionFile::ReadVector3Value(double* values)
{
    // Scanned into a copy so that values changes as a whole or not at all; ReadDoublesValue alone
    // would leave the numbers before a failure behind.
    double tmp[3];
    if (!values || !ReadDoublesValue(3, tmp))
        return false;
    std::memcpy(values, tmp, sizeof tmp);
    return true;
}

BOOL CSessionFile::ReadIntValue(int& value)
{
    std::string line;
    std::int32_t v;
    if (!ReadString(line) || !ScanCInt(line.c_str(), v))
        return false;
    value = v;
    return true;
}

BOOL CSessionFile::ReadUIntValue(unsigned& value)
{
    std::string line;
    std::uint32_t v;
    if (!ReadString(line) || !ScanCUInt(line.c_str(), v))
        return false;
    value = v;
    return true;
}

BOOL CSessionFile::ReadBoolValue(BOOL& value)
{
    int v;
    if (!ReadIntValue(v))
        return false;
    // Any number other than 0 counts as true, so 2 and -1 are accepted although the writer puts
    // out 1.
    value = v != 0;
    return true;
}

BOOL CSessionFile::ReadQuotedTextValue(std::string& text)
{
    std::string line;
    if (!ReadString(line) || line.empty() || line[0] != ' ')
        return false;
    // The text runs from the first quote to the last, so quotes inside it survive: "a "b" c" gives
    // a "b" c. A line with a single quote is refused.
    const std::size_t open = line.find('"');
    if (open == std::string::npos)
        return false;
    const std::size_t close = line.rfind('"');
    if (close == open)
        return false;
    // What the writer refuses is refused here too: kept, a NUL would be cut
    // when the text is used, and neither could be written again.
    if (line.find_first_of(std::string_view("\r\0", 2), open) < close)
        return false;
    text = line.substr(open + 1, close - open - 1);
    return true;
}

BOOL CSessionFile::ReadCropPointValue(CropPoint& point)
{
    std::string line;
    std::int32_t v[4];
    if (!ReadString(line) || !ScanInts(line.c_str(), 4, v))
        return false;
    // A column or row is an image pixel kept in 16 bits: a value outside
    // 0-32767 would wrap to another place of the image.
    if (v[2] < 0 || v[2] > 32767 || v[3] < 0 || v[3] > 32767)
        return false;
    // Stored after the checks, so a refused line leaves point as it was.
    point.marker = v[0];
    point.corner = v[1];
    point.column = static_cast<std::int16_t>(v[2]);
    point.row = static_cast<std::int16_t>(v[3]);
    return true;
}

BOOL CSessionFile::ReadColorValue(ColorValue& color)
{
    std::string line;
    if (!ReadString(line))
        return false;
    std::int32_t kind;
    if (!ScanCInt(line.c_str(), kind))
        return false;
    color.kind = kind;
    const char* p = line.c_str();
    switch (kind) {
    case 0:
    case 2: {
        const int n = kind == 0 ? 3 : 4;
        // v[0] takes the kind again because the scan restarts at the beginning of the line; the
        // channels follow in v[1] to v[n].
        std::int32_t v[5];
        if (!ScanInts(p, n + 1, v))
            return false;
        for (int i = 0; i < n; ++i)
            ColorValueSet16(color, i, static_cast<std::uint16_t>(v[i + 1]));
        return true;
    }
    case 7:
    case 10: {
        const char* end;
        std::int32_t k;
        // Scanned as float, so a channel keeps about seven significant digits even though it is
        // set as a double. No channel is set until the three have been read.
        float f[3];
        if (!ScanCInt(p, k, &end))
            return false;
        for (float& x : f) {
            if (!ScanCFloat(end, x, &end))
                return false;
        }
        for (int i = 0; i < 3; ++i)
            ColorValueSetDouble(color, i, f[i]);
        return true;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
        const int n = kind - 8;
        // Each channel is read from the next blank on; values must be
        // separated by single blanks.
        const char* blank = line.empty() ? nullptr : std::strchr(p + 1, ' ');
        for (int i = 0; i < n; ++i) {
            std::int32_t v;
            if (!blank || !ScanCInt(blank, v))
                return false;
            // Stored as they are read, so channels before a failure stay changed. Values outside
            // 0-255 are clamped: 300 becomes 255 and -4 becomes 0.
            color.channels[i] = static_cast<std::uint8_t>(ClampByte(v));
            blank = std::strchr(blank + 1, ' ');
        }
        return true;
    }
    default:
        return false;
    }
}

BOOL CSessionFile::ReadColorSpaceValue(std::uint32_t& colorSpace)
{
    unsigned v;
    if (!ReadUIntValue(v))
        return false;
    colorSpace = v;
    return true;
}

// Tagged readers -----------------------------------------------------------

BOOL CSessionFile::ReadDouble(const char* tag, double& v) { return FindTag(tag) && ReadDoubleValue(v); }
// The && keeps a missing tag from consuming a value: the value reader runs only when FindTag has
// placed the file directly in front of the value line.
BOOL CSessionFile::ReadDoubles(const char* tag, int n, double* v) { return FindTag(tag) && ReadDoublesValue(n, v); }
// Goes through ReadDoublesValue directly, so a line that fails at the third number has already
// changed the first two.
BOOL CSessionFile::ReadVector3(const char* tag, double* v) { return FindTag(tag) && ReadDoublesValue(3, v); }
BOOL CSessionFile::ReadInt(const char* tag, int& v) { return FindTag(tag) && ReadIntValue(v); }
BOOL CSessionFile::ReadUInt(const char* tag, unsigned& v) { return FindTag(tag) && ReadUIntValue(v); }
BOOL CSessionFile::ReadBool(const char* tag, BOOL& v) { return FindTag(tag) && ReadBoolValue(v); }
BOOL CSessionFile::ReadQuotedText(const char* tag, std::string& t) { return FindTag(tag) && ReadQuotedTextValue(t); }
BOOL CSessionFile::ReadCropPoint(const char* tag, CropPoint& p) { return FindTag(tag) && ReadCropPointValue(p); }
BOOL CSessionFile::ReadColor(const char* tag, ColorValue& c) { return FindTag(tag) && ReadColorValue(c); }
BOOL CSessionFile::ReadColorSpace(const char* tag, std::uint32_t& c) { return FindTag(tag) && ReadColorSpaceValue(c); }
