#pragma once
// Buffered byte and line source over a zlib gz handle. gzread passes plain
// files through unchanged, so one reader serves plain and gzip-compressed
// reference files alike.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct gzFile_s;

namespace IT8Target {

class CZipStream
{
public:
    // The handle stays owned by the caller. A zero-sized or unobtainable
    // buffer leaves the stream not ready (IsReady() false).
    CZipStream(gzFile_s* file, int bufferSize);
    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;
    virtual ~CZipStream();

    bool IsReady() const { return m_buffer != nullptr; }

    // Next byte 0..255, or -1 at the end of the data or on a read error.
    int GetChar();
    // Steps back one byte within the present buffer.
    void UngetChar();
    // Reads one whole line into line: LF, CR or CR LF end it; control
    // characters and bytes 0x80..0xFF are dropped. A line longer than
    // maxLength characters is not kept: the rest of it is skipped, line is
    // left empty and tooLong (when given) is set, so an overlong line never
    // comes back as a second, made-up line. False once the end was reached
    // before the call.
    bool ReadLine(std::string& line, std::size_t maxLength, bool* tooLong = nullptr);

    bool AtEnd() const { return m_atEnd; }

    // Stop after this many bytes of (decompressed) data, so a small gzip file
    // that inflates to gigabytes cannot keep a reader busy. 0: no limit.
    void SetByteLimit(std::uint64_t limit) { m_limit = limit; }
    bool LimitReached() const { return m_limitReached; }

private:
    // Consumes the rest of a line after a cut.
    void SkipRestOfLine();

    gzFile_s* m_file;
    std::unique_ptr<unsigned char[]> m_buffer;
    int m_size;
    int m_unread = 0;
    int m_index = 0;
    bool m_atEnd = false;
    std::uint64_t m_limit = 0;
    std::uint64_t m_delivered = 0;
    bool m_limitReached = false;
};

} // namespace IT8Target
