/*
 * Writes carriage-return PostScript text and 8-bit plate samples through m_file, in steps that
 * rely on state left by earlier ones. The setters fill in size, names and scale; WriteEps then
 * emits the comments and, in epsFormat, records where each plate reference sits so that
 * PatchPlateReference can overwrite it. In epscomFormat, WriteEps reserves the pixel area and
 * notes its start, BeginImage attaches the caller's interleaved buffer, and repeated
 * WriteImageChunk calls fill the area until done is set. Results are int codes with 0 for success,
 * so a chain stops at its first failure.
 */
#include "input/imageformats/EpsFormat.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

// Null text gives an empty field. When cutting, text[n] is the first byte left out; if it is a
// continuation byte, the cut lies inside a character. With max 4, "abcé" has 5 bytes: text[4] is
// the second byte of é, so n drops to 3 and "abc" remains.
void CopyTextField(char* field, std::size_t max, const char* text)
{
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > max) {
        n = max;
        // Step back over continuation bytes so the last character is whole.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n)
        std::memcpy(field, text, n);
    field[n] = '\0';
}

namespace {

// The operators are fetched from systemdict, so redefinitions by an enclosing document are not
// picked up. A transfer function that is equal at 0 and 1 counts as blank; negative is then judged
// by its level, otherwise by its direction. The two gsaves and the 40-entry dictionary stay open
// here and are closed by the trailer in epscomFormat::WriteEps.
const char* const kPlateProlog[] = {
    "gsave",
    "40 dict begin",
    "/_image systemdict /image get def",
    "/_setgray systemdict /setgray get def",
    "/_currentgray systemdict /currentgray get def",
    "/_settransfer systemdict /settransfer get def",
    "/_currenttransfer systemdict /currenttransfer get def",
    "/blank 0 _currenttransfer exec",
    "1 _currenttransfer exec eq def",
    "/negative blank",
    "{0 _currenttransfer exec 0.5 lt}",
    "{0 _currenttransfer exec 1 _currenttransfer exec gt}",
    "ifelse def",
    "/inverted? negative def",
    "/level2 systemdict /languagelevel known",
    "{languagelevel 2 ge} {false} ifelse def",
    "gsave",
};

// Must follow the definitions of rows and cols, because Width, Height and ImageMatrix are
// evaluated at once. The finished dictionary is left on the operand stack for beginimage to
// consume. Below level 2, image2 unpacks it into the operands of the older image operator. The
// negative rows entry in ImageMatrix puts the first stored row at the top.
const char* const kPlateImageProcedure[] = {
    "/image2 level2 {/image load def} {{begin",
    "Width Height BitsPerComponent ImageMatrix",
    "/DataSource load image end} def} ifelse",
    "/beginimage {",
    "image2",
    "} def",
    "12 dict begin",
    "/ImageType 1 def",
    "/Width cols def",
    "/Height rows def",
    "/ImageMatrix [cols 0 0 rows neg 0 rows] def",
    "/BitsPerComponent 8 def",
    "/Decode [0 1] def",
    "/DataSource {picstr1 readdata} def",
    "currentdict end",
};

// High byte first whatever the host's byte order: 1006 (0x03EE) becomes 03 EE.
void PutBig16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    PutBig16(out, static_cast<std::uint16_t>(v >> 16));
    PutBig16(out, static_cast<std::uint16_t>(v));
}

// Exact, case-sensitive match. A name that passes starts with a capital A to Z letter, which the
// lower-casing in WritePlateReference relies on.
bool IsProcessName(const char* name)
{
    return !std::strcmp(name, "Cyan") || !std::strcmp(name, "Magenta") || !std::strcmp(name, "Yellow") ||
           !std::strcmp(name, "Black");
}

} // namespace

epsFormat::epsFormat() = default;

// Sends the text as it stands, without its terminating zero. Percent signs are literal here, while
// Print needs each one doubled.
int epsFormat::Text(const char* text)
{
    return m_file.Write(static_cast<std::uint32_t>(std::strlen(text)), text) == FileHandle::kOk ? kOk
                                                                                                : kWriteFailed;
}

int epsFormat::Print(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A line that does not fit, terminator included, fails before anything reaches the file, so no
    // cut-off comment is written.
    if (n < 0 || std::size_t(n) >= sizeof line)
        return kWriteFailed;
    return Text(line);
}

// Capped at the size of the per-plate arrays, so loops over plates stay in bounds even when the
// channel count is above 8.
std::uint32_t epsFormat::PlateCount() const { return std::min<std::uint32_t>(m_channelCount, kMaxPlates); }

void epsFormat::SetPlateName(int index, const char* name)
{
    if (index >= 0 && index < kMaxPlates)
        CopyTextField(m_plateNames[index], kMaxPlateName, name);
}

const char* epsFormat::GetPlateName(int index) const
{
    return index >= 0 && index < kMaxPlates ? m_plateNames[index] : "";
}

void epsFormat::SetPlateDisplayRecord(int index, const PlateDisplayRecord& record)
{
    if (index >= 0 && index < kMaxPlates)
        m_displayRecords[index] = record;
}

void epsFormat::SetPlateCmyk(int index, const double cmyk[4])
{
    if (index >= 0 && index < kMaxPlates)
        std::copy(cmyk, cmyk + 4, m_plateCmyk[index]);
}

void epsFormat::SetTitle(const char* title) { CopyTextField(m_title, kMaxText, title); }
void epsFormat::SetCreator(const char* creator) { CopyTextField(m_creator, kMaxText, creator); }

int epsFormat::SetResolution(std::uint16_t unit, double x, double y)
{
    // Written as !(x > 0) so that NaN is refused along with zero and negative values.
    if ((unit != 2 && unit != 3) || !(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y))
        return kWriteFailed;
    // Pixels per centimetre times 2.54 gives pixels per inch. At 300 per inch a pixel is 72 / 300
    // = 0.24 points wide.
    const double scale = unit == 3 ? 2.54 : 1.0;
    m_pointsPerPixelX = 72.0 / (x * scale);
    m_pointsPerPixelY = 72.0 / (y * scale);
    // Horizontal resolution per inch as 16.16 fixed point: 300 becomes 300 * 65536 = 19660800. The
    // limit below keeps the conversion to 32 bits in range.
    const double resolution = std::trunc(x * 65536.0 * scale);
    if (resolution > 4294967295.0)
        return kWriteFailed;
    m_resolution = static_cast<std::uint32_t>(resolution);
    return kOk;
}

int epsFormat::GetBoundingBox(std::int32_t* width, std::int32_t* height) const
{
    double w, h;
    if (int rc = GetHiResBoundingBox(&w, &h))
        return rc;
    *width = static_cast<std::int32_t>(w);
    *height = static_cast<std::int32_t>(h);
    return kOk;
}

int epsFormat::GetHiResBoundingBox(double* width, double* height) const
{
    if (!width || !height || m_columns == 0 || m_rows == 0 || !(m_pointsPerPixelX > 0) || !(m_pointsPerPixelY > 0))
        return kWriteFailed;
    *width = static_cast<float>(m_pointsPerPixelX) * static_cast<float>(m_columns);
    *height = static_cast<float>(m_pointsPerPixelY) * static_cast<float>(m_rows);
    return kOk;
}

int epsFormat::ExtendTo(std::int16_t origin, std::int64_t offset)
{
    // Descriptor 0 is taken to mean that no file is open.
    if (m_file.GetDescriptor() == 0)
        return kNotOpen;
    std::int64_t length = 0, position = 0, target;
    if (m_file.GetLength(&length) != FileHandle::kOk || m_file.Tell(&position) != FileHandle::kOk)
        return kSeekFailed;
    switch (origin) {
    case FileHandle::kFromStart: target = offset; break;
    case FileHandle::kFromCurrent: target = position + offset; break;
    case FileHandle::kFromEnd: target = length + offset; break;
    default: return kSeekFailed;
    }
    if (target < 0)
        return kSeekFailed;
    // Only a target past the end changes the length; a target inside the file is a plain seek, so
    // existing data is never cut off.
    if (target > length && ::ftruncate(m_file.GetDescriptor(), target) != 0)
        return kSeekFailed;
    return m_file.SeekTo(target) == FileHandle::kOk ? kOk : kSeekFailed;
}

int epsFormat::WriteDscHeader(const char* title)
{
    // Appending in single-file mode starts behind what the file already holds; otherwise the
    // header goes to offset 0.
    const int seek = m_append && m_singleFile ? m_file.Seek(FileHandle::kFromEnd, 0) : m_file.SeekTo(0);
    if (seek != FileHandle::kOk)
        return kWriteFailed;
    double w = 0, h = 0;
    if (GetHiResBoundingBox(&w, &h) != kOk)
        return kWriteFailed;
    char date[64] = {}, clock[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%x", &local);
    std::strftime(clock, sizeof clock, "%X", &local);
    int rc = Text("%!PS-Adobe-3.0 EPSF-3.0\r");
    if (!rc) rc = Print("%%%%Creator: %s\r", m_creator);
    if (!rc) rc = Print("%%%%Title: %s\r", title ? title : "");
    if (!rc) rc = Print("%%%%CreationDate: %s %s\r", date, clock);
    if (!rc) rc = Print("%%%%BoundingBox: 0 0 %d %d\r", static_cast<int>(w), static_cast<int>(h));
    if (!rc) rc = Print("%%%%HiResBoundingBox: 0 0 %f %f\r", w, h);
    if (!rc) rc = Text("%%SuppressDotGainCompensation\r");
    return rc;
}

int epsFormat::WritePlateReference(int index)
{
    char name[kMaxPlateName + 1];
    // Works on a copy, so lower-casing "Cyan" to "cyan" affects only this reference and not the
    // stored name that the other comments and resources use. The sizes match, and CopyTextField
    // terminates every name it stores.
    std::strcpy(name, m_plateNames[index]);
    if (index < 4 && IsProcessName(name))
        name[0] = static_cast<char>(name[0] - 'A' + 'a');
    if (int rc = Print("%%%%PlateFile: (%s) EPS ", name))
        return rc;
    if (!m_singleFile)
        return Text("\r");
    // Taken just before the "#" is written, because PatchPlateReference overwrites the placeholder
    // from that byte on.
    if (m_file.Tell(&m_placeholders[index]) != FileHandle::kOk)
        return kWriteFailed;
    return Text("#                     \r");
}

int epsFormat::WriteClosingComments()
{
    return Text("%%EndComments\r%%BeginProlog\r%%EndProlog\r%%BeginSetup\r%%EndSetup\r");
}

int epsFormat::WriteProcessComments()
{
    int rc = WriteDscHeader(m_title);
    if (!rc)
        rc = Print("%%%%DocumentProcessColors: %s %s %s %s\r", m_plateNames[0], m_plateNames[1], m_plateNames[2],
                   m_plateNames[3]);
    for (int i = 0; i < 4 && !rc; ++i)
        rc = WritePlateReference(i);
    return rc ? rc : WriteClosingComments();
}

int epsFormat::WriteCustomComments()
{
    const int plates = static_cast<int>(PlateCount());
    int rc = WriteDscHeader(m_title);
    if (!rc)
        rc = Print("%%%%DocumentCustomColors: (%s)\r", m_plateNames[0]);
    // The first name shares the line with the keyword; the others follow on "%%+" continuation
    // lines.
    for (int i = 1; i < plates && !rc; ++i)
        rc = Print("%%%%+ (%s)\r", m_plateNames[i]);
    for (int i = 0; i < plates && !rc; ++i) {
        const double* c = m_plateCmyk[i];
        rc = Print("%%%%CMYKCustomColor: %04.2f %04.2f %04.2f %04.2f (%s)\r", c[0], c[1], c[2], c[3],
                   m_plateNames[i]);
    }
    for (int i = 0; i < plates && !rc; ++i)
        rc = WritePlateReference(i);
    return rc ? rc : WriteClosingComments();
}

int epsFormat::WriteImageDataComment()
{
    // Passing through Print, "%%" comes out as a single percent sign, as it does for
    // BeginPhotoshop.
    return Print("%%ImageData: %ld %ld %d %d %d %d %d \"beginimage\"\r", long(m_columns), long(m_rows),
                 int(m_bitsPerComponent), int(m_imageDataMode), int(m_padChannels), int(m_blockSize), int(m_binary));
}

// Appends one block to out and returns the bytes added, padding included. Name (with its length
// byte) and data are each padded to even length, but the stored size is the unpadded one. "Alpha
// Channel Settings" takes 1 + 22 bytes plus one pad byte; with 56 bytes of data the block is 4 + 2
// + 24 + 4 + 56 = 90 bytes.
std::size_t epsFormat::MakeResourceBlock(std::uint16_t id, const char* name, const std::uint8_t* data,
                                         std::uint32_t size, std::vector<std::uint8_t>& out)
{
    const std::size_t start = out.size();
    out.insert(out.end(), {'8', 'B', 'I', 'M'});
    PutBig16(out, id);
    const std::size_t nameLength = std::min<std::size_t>(std::strlen(name), 255);
    out.push_back(static_cast<std::uint8_t>(nameLength));
    out.insert(out.end(), name, name + nameLength);
    if ((nameLength + 1) % 2)
        out.push_back(0);
    PutBig32(out, size);
    out.insert(out.end(), data, data + size);
    if (size % 2)
        out.push_back(0);
    return out.size() - start;
}

int epsFormat::BuildPhotoshopResources(std::vector<std::uint8_t>& data)
{
    try {
        std::vector<std::uint8_t> names, records;
        for (std::uint32_t i = 0; i < PlateCount(); ++i) {
            // Names are stored back to back, each behind a length byte; kMaxPlateName keeps the
            // length well within that byte. Records are 14 bytes per plate, in the same plate
            // order.
            const std::size_t n = std::strlen(m_plateNames[i]);
            names.push_back(static_cast<std::uint8_t>(n));
            names.insert(names.end(), m_plateNames[i], m_plateNames[i] + n);
            const PlateDisplayRecord& r = m_displayRecords[i];
            PutBig16(records, r.colourSpace);
            for (std::uint16_t c : r.components)
                PutBig16(records, c);
            PutBig16(records, r.opacity);
            records.push_back(r.kind);
            records.push_back(r.padding);
        }
        data.clear();
        MakeResourceBlock(1006, "Alpha Channel Names", names.data(), static_cast<std::uint32_t>(names.size()), data);
        MakeResourceBlock(1007, "Alpha Channel Settings", records.data(), static_cast<std::uint32_t>(records.size()),
                          data);
    } catch (const std::bad_alloc&) {
        return kWriteFailed;
    }
    return kOk;
}

int epsFormat::WritePhotoshopBlock()
{
    std::vector<std::uint8_t> data;
    if (BuildPhotoshopResources(data) != kOk)
        return kWriteFailed;
    // The count is of resource bytes, not of hex digits or lines.
    int rc = Print("%%BeginPhotoshop: %d\r", static_cast<int>(data.size()));
    // Each line holds up to 32 bytes as 64 digits: 90 bytes give lines of 32, 32 and 26. The
    // buffer has room for "% ", the digits, the carriage return and the terminator.
    for (std::size_t at = 0; at < data.size() && !rc; at += 32) {
        char line[2 + 64 + 2] = "% ";
        char* out = line + 2;
        for (std::size_t i = at; i < std::min(data.size(), at + 32); ++i, out += 2)
            std::snprintf(out, 3, "%02X", data[i]);
        *out++ = '\r';
        *out = '\0';
        rc = Text(line);
    }
    return rc ? rc : Text("%EndPhotoshop\r");
}

int epsFormat::WriteEps()
{
    int rc = m_channelCount == 4 ? WriteProcessComments() : WriteCustomComments();
    if (!rc)
        rc = WriteImageDataComment();
    return rc ? rc : WritePhotoshopBlock();
}

int epsFormat::PatchPlateReference(int index, std::int64_t offset, std::int64_t length)
{
    if (index < 0 || index >= kMaxPlates)
        return kWriteFailed;
    char text[64];
    const int n = std::snprintf(text, sizeof text, "#%ld %ld", long(offset), long(length));
    // The text must leave room for the carriage return. The new reference has to fill exactly the
    // placeholder's bytes, or it would overwrite the following comments. "#2048 500000" is 12
    // characters, so 10 blanks and the carriage return complete the 23.
    if (n < 0 || n > int(kPlaceholderSize) - 1)
        return kSeekFailed;
    std::memset(text + n, ' ', kPlaceholderSize - 1 - n);
    text[kPlaceholderSize - 1] = '\r';
    std::int64_t position = 0;
    // Needs the offset recorded by WritePlateReference in single-file mode. The current position
    // is saved first and restored after the write, so writing can go on where it was.
    if (m_file.Tell(&position) != FileHandle::kOk || m_file.SeekTo(m_placeholders[index]) != FileHandle::kOk)
        return kSeekFailed;
    if (m_file.Write(kPlaceholderSize, text) != FileHandle::kOk)
        return kWriteFailed;
    return m_file.SeekTo(position) == FileHandle::kOk ? kOk : kSeekFailed;
}

// The master carries no pixels, so a loop that runs until done ends at once.
int epsFormat::WriteImageChunk(std::int16_t* done)
{
    if (done)
        *done = 1;
    return kOk;
}

int epscomFormat::WriteEps()
{
    // The plate index starts at -1, so SetPlateIndex must come before this call.
    if (m_plateIndex < 0 || m_plateIndex >= kMaxPlates || m_channelCount == 0)
        return kWriteFailed;
    int rc = WriteDscHeader(m_title);
    if (!rc) rc = WriteClosingComments();
    if (!rc) rc = WriteImageDataComment();
    for (const char* line : kPlateProlog)
        if (!rc) rc = Print("%s\r", line);
    if (!rc) rc = Print("/rows %ld def\r/cols %ld def\r", long(m_rows), long(m_columns));
    // 72 * 65536 / m_resolution is points per pixel, 0.24 for 19660800; multiplied by cols and
    // rows it scales the unit square to the image size.
    if (!rc) rc = Print("72 65536 mul %ld div dup cols mul exch rows mul scale\r", long(m_resolution));
    // From level 2 on, image with a dictionary takes its colour space from the graphics state, so
    // gray is set explicitly.
    if (!rc) rc = Text("level2 {\r/DeviceGray\rsetcolorspace} if\r");
    // The string holds one row, so each call of readdata delivers cols bytes.
    if (!rc) rc = Print("/picstr1 %ld string def\r", long(m_columns));
    if (!rc) rc = Text("/readdata {currentfile exch readstring pop} def\r");
    for (const char* line : kPlateImageProcedure)
        if (!rc) rc = Print("%s\r", line);
    const std::int64_t pixels = std::int64_t(m_columns) * m_rows;
    // The 11 extra bytes are "beginimage" and its carriage return, which count as part of the
    // binary section. The samples must start directly after that return.
    if (!rc) rc = Print("%%%%BeginBinary: %ld\rbeginimage\r", long(pixels + 11));
    if (rc)
        return rc;
    if (m_file.Tell(&m_imageOffset) != FileHandle::kOk)
        return kWriteFailed;
    m_sourceSize = std::uint64_t(m_channelCount) * std::uint64_t(pixels);
    // Leaves a gap of one byte per pixel and writes the trailer behind it, so the file has its
    // full length before any pixel arrives. WriteImageChunk fills the gap later.
    if (ExtendTo(FileHandle::kFromStart, m_imageOffset + pixels) != kOk)
        return kWriteFailed;
    return Text("\r%%EndBinary\rgrestore end\rgrestore\r");
}

// WriteEps must have run, since it sets m_sourceSize; with 0 there, m_pixelsPerCall becomes 0 and
// WriteImageChunk fails. The buffer is not copied and must stay valid until the last chunk.
int epscomFormat::BeginImage(const std::uint8_t* buffer, std::int32_t pixelsPerCall)
{
    if (pixelsPerCall <= 0 || m_plateIndex < 0 || m_plateIndex >= kMaxPlates || !buffer || m_channelCount == 0 ||
        m_plateIndex >= m_channelCount)
        return kWriteFailed;
    m_pixelsPerCall = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_sourceSize / m_channelCount,
                                                                          std::uint64_t(pixelsPerCall)));
    m_source = buffer;
    m_pixelsWritten = 0;
    return kOk;
}

int epscomFormat::WriteImageChunk(std::int16_t* done)
{
    if (!done || !m_source)
        return kWriteFailed;
    *done = 0;
    const std::uint64_t total = std::uint64_t(m_columns) * m_rows;
    // Done is reported by the call after the last samples: 1000 pixels at 400 per call are written
    // as 400, 400 and 200, and the fourth call sets done.
    if (m_pixelsWritten >= total) {
        *done = 1;
        return kOk;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_pixelsPerCall, total - m_pixelsWritten));
    if (count == 0)
        return kWriteFailed;
    std::vector<std::uint8_t> plane;
    try {
        plane.resize(count);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // Picks one channel out of the interleaved pixels. For plate 2 of 4 with 100 pixels written,
    // it starts at byte 402 and goes on with 406, 410 and so on.
    const std::uint8_t* from = m_source + std::size_t(m_pixelsWritten) * m_channelCount + m_plateIndex;
    for (std::uint32_t i = 0; i < count; ++i)
        plane[i] = from[std::size_t(i) * m_channelCount];
    // Seeks on every call, because WriteEps leaves the file behind the trailer. After the last
    // chunk the position is at the start of the trailer, not at the end of the file.
    if (m_file.SeekTo(m_imageOffset) != FileHandle::kOk || m_file.Write(count, plane.data()) != FileHandle::kOk)
        return kWriteFailed;
    // Both counters move only after a successful write, so a failed chunk can be tried again from
    // the same place.
    m_imageOffset += count;
    m_pixelsWritten += count;
    return kOk;
}

double epscomFormat::GetPercentDone() const
{
    // Zero until WriteEps has set m_sourceSize; the check also avoids dividing by zero.
    const std::uint64_t pixels = m_channelCount ? m_sourceSize / m_channelCount : 0;
    return pixels ? m_pixelsWritten * 100.0 / double(pixels) : 0.0;
}
