/*
 * Splits a file into lines one character at a time, whichever line end it uses. A run of CRs can
 * end several lines at once, so ReadLine returns the first and counts the rest in m_emptyLinesDue
 * for the next calls. An error sticks: every later ReadLine fails until Open clears it.
 */
#include "display/format/TextLineReader.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

TextLineReader::~TextLineReader()
{
    Close();
}

bool TextLineReader::Open(const std::filesystem::path& path)
{
    Close();
    m_error = 0;
    m_emptyLinesDue = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    m_file = ::fdopen(fd, "rb");
    if (!m_file) {
        // The error is kept before close, which may set errno itself.
        m_error = errno;
        ::close(fd);
        return false;
    }
    return true;
}

void TextLineReader::Close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool TextLineReader::ReadLine(std::string& line)
{
    line.clear();
    if (!m_file || m_error)
        return false;
    if (m_emptyLinesDue) {
        --m_emptyLinesDue;
        return true;
    }
    bool any = false;
    for (;;) {
        int c = getc_unlocked(m_file);
        if (c == EOF)
            break;
        any = true;
        if (c == '\n')
            return true;
        if (c == '\r') {
            // The whole run decides: before an LF it is one line end,
            // otherwise each CR ends a line of its own.
            std::size_t run = 1;
            while ((c = getc_unlocked(m_file)) == '\r')
                ++run;
            if (c != '\n') {
                if (c != EOF)
                    std::ungetc(c, m_file);
                // For "a", CR, CR, CR, "b" the run is 3: this call returns "a", the next two
                // return empty lines, and "b" follows, pushed back above.
                m_emptyLinesDue = run - 1;
            }
            if (c == EOF && std::ferror(m_file))
                break;
            return true;
        }
        if (line.size() >= kMaxLineLength) {
            m_error = EFBIG;
            line.clear();
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(m_file)) {
        m_error = errno ? errno : EIO;
        m_emptyLinesDue = 0;
        line.clear();
        return false;
    }
    // Text without a final line end still counts as a line; at a plain end of file nothing was
    // read and the result is false.
    return any;
}
