/*
 * Turns a zlib handle into bytes and then into whole text lines. ReadLine pulls bytes through
 * GetChar, which refills one shared buffer whenever it runs empty. Line ends are recognised by
 * peeking one byte past a CR and putting it back if it is not an LF. Once m_atEnd is set, later
 * ReadLine calls return false.
 */
#include "core/IT8ZipStream.h"

#include <new>
#include <zlib.h>

namespace IT8Target {

CZipStream::CZipStream(gzFile_s* file, int bufferSize)
    : m_file(file), m_size(bufferSize > 0 ? bufferSize : 0)
{
    if (m_size > 0)
        m_buffer.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(m_size)]);
}

CZipStream::~CZipStream() = default;

int CZipStream::GetChar()
{
    if (m_unread <= 0) {
        if (!m_file || !m_buffer)
            return -1;
        unsigned request = static_cast<unsigned>(m_size);
        if (m_limit > 0) {
            if (m_delivered >= m_limit) {
                m_limitReached = true;
                m_unread = 0;
                return -1;
            }
            // The last request shrinks to what the limit leaves: a limit of 10000 with a 4096-byte
            // buffer asks for 4096, 4096 and 1808.
            if (m_limit - m_delivered < request)
                request = static_cast<unsigned>(m_limit - m_delivered);
        }
        const int got = gzread(m_file, m_buffer.get(), request);
        m_index = 0;
        if (got <= 0) {
            m_unread = 0;
            return -1;
        }
        m_unread = got;
        m_delivered += static_cast<std::uint64_t>(got);
    }
    --m_unread;
    return m_buffer[static_cast<std::size_t>(m_index++)];
}

// Works after any successful GetChar, even one that refilled, because the refill resets m_index
// before the byte is taken.
void CZipStream::UngetChar()
{
    if (m_index > 0) {
        --m_index;
        ++m_unread;
    }
}

static bool KeepByte(int c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || (c >= 0x21 && c <= 0x7E);
}

void CZipStream::SkipRestOfLine()
{
    for (;;) {
        const int c = GetChar();
        if (c < 0) {
            m_atEnd = true;
            return;
        }
        if (c == '\n')
            return;
        if (c == '\r') {
            const int next = GetChar();
            if (next < 0)
                m_atEnd = true;
            else if (next != '\n')
                UngetChar();
            return;
        }
    }
}

// The end is reported one call late, so an unterminated last line is still delivered: "A" gives
// "A", then false, while "A\n" gives "A", an empty line, then false.
bool CZipStream::ReadLine(std::string& line, std::size_t maxLength, bool* tooLong)
{
    line.clear();
    if (tooLong)
        *tooLong = false;
    if (m_atEnd)
        return false;

    for (;;) {
        const int c = GetChar();
        if (c < 0) {
            m_atEnd = true;
            break;
        }
        if (c == '\n')
            break;
        if (c == '\r') {
            const int next = GetChar();
            if (next < 0)
                m_atEnd = true;
            else if (next != '\n')
                UngetChar();
            break;
        }
        if (!KeepByte(c))
            continue;
        // Only kept bytes count, so a line of exactly maxLength characters still passes.
        if (line.size() >= maxLength) {
            // Past the cap: drop the rest rather than hand it back as a new line.
            line.clear();
            if (tooLong)
                *tooLong = true;
            SkipRestOfLine();
            break;
        }
        line.push_back(static_cast<char>(c));
    }
    return true;
}

} // namespace IT8Target
