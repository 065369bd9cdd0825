/*
 * Wraps a stdio stream with line reading, text and formatted writing, positioning and an error
 * code kept in m_error. A file is opened in place by Open, or through OpenReplacing, which writes
 * to a temporary file that takes the target's place when Commit succeeds; both end in Attach.
 * Reads and writes pass through PrepareRead and PrepareWrite, which deal with changing direction
 * on one stream. m_writeFailed remembers a failed write, so that Commit, or Close on a file opened
 * in place, cannot report success after it.
 */
#include "core/StdioFileEx.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex& ResolverMutex()
{
    static std::mutex m;
    return m;
}

// Built on first use, so a resolver can be set while other static objects are being initialised.
// Hold ResolverMutex while using the reference.
CStdioFileEx::StringResolver& Resolver()
{
    static CStdioFileEx::StringResolver r;
    return r;
}

} // namespace

void CStdioFileEx::SetStringResolver(StringResolver resolver)
{
    std::lock_guard lock(ResolverMutex());
    Resolver() = std::move(resolver);
}

CStdioFileEx::~CStdioFileEx()
{
    // An uncommitted replacement is discarded here. A file opened in place still has its buffer
    // written by fclose, but a failure of that goes unnoticed; call Close to learn of it.
    Abort();
}

BOOL CStdioFileEx::Open(const std::filesystem::path& path, unsigned flags)
{
    Abort();
    m_error = 0;
    int oflags = O_CLOEXEC;
    switch (flags & 3u) {
    case modeWrite: oflags |= O_WRONLY; break;
    case modeReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
    }
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate) && (flags & 3u) != modeRead)
            oflags |= O_TRUNC;
    }
    int fd = ::open(path.c_str(), oflags, 0666);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    // Truncation must wait for the lock, or we would empty a file another
    // program is still using.
    if (flags & shareExclusive) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            m_error = errno;
            ::close(fd);
            return false;
        }
    }
    return Attach(fd, path, flags);
}

// Takes over fd whether it succeeds or not: a failed fdopen closes it here, otherwise fclose does
// so later. Callers must not close it themselves afterwards.
BOOL CStdioFileEx::Attach(int fd, const std::filesystem::path& path, unsigned flags)
{
    const unsigned mode = flags & 3u;
    const char* fmode = mode == modeWrite ? "wb" : mode == modeReadWrite ? "r+b" : "rb";
    m_file = ::fdopen(fd, fmode);
    if (!m_file) {
        // Saved first, as close may change errno.
        m_error = errno;
        ::close(fd);
        return false;
    }
    m_path = path;
    m_text = !(flags & typeBinary);
    m_canRead = mode != modeWrite;
    m_canWrite = mode != modeRead;
    m_lastOp = LastOp::None;
    m_writeFailed = false;
    return true;
}

BOOL CStdioFileEx::OpenReplacing(const std::filesystem::path& target)
{
    Abort();
    m_error = 0;
    // Beside the file being saved (a link followed), never over a read-only
    // one. stdio gets its own descriptor; the saver keeps one to sync.
    auto saver = std::make_unique<CAtomicFile>();
    if (!saver->Begin(target)) {
        m_error = saver->Error();
        return false;
    }
    // The duplicate belongs to the stream, so fclose in Commit leaves the saver's own descriptor
    // open.
    const int fd = ::fcntl(saver->Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    if (!Attach(fd, saver->TempPath(), modeWrite | typeText))
        return false;
    // Handed over last, so on the failures above the local saver goes out of scope and takes its
    // temporary file with it.
    m_saver = std::move(saver);
    return true;
}

BOOL CStdioFileEx::Commit()
{
    if (!m_file || !m_saver)
        return false;
    // Anything that failed to reach the file since it was opened would leave
    // a partial file in place of a good one.
    bool ok = !m_writeFailed;
    if (ok && std::fflush(m_file) != 0) {
        m_error = errno;
        ok = false;
    }
    // fclose runs even after a failure, or the stream would leak. It comes before the saver's
    // Commit so that the last bytes are in the file before it replaces the target. The first error
    // is the one kept.
    if (std::fclose(m_file) != 0 && ok) {
        m_error = errno;
        ok = false;
    }
    m_file = nullptr;
    if (ok && !m_saver->Commit()) {
        m_error = m_saver->Error();
        ok = false;
    }
    m_saver.reset(); // removes an uncommitted temporary file
    return ok ? true : false;
}

void CStdioFileEx::CloseHandle()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_saver.reset();
}

BOOL CStdioFileEx::Close()
{
    if (!m_file)
        return false;
    // Closing without Commit gives up the replacement: the temporary file goes and the target
    // stays as it was. The result is true although nothing was saved.
    if (m_saver) {
        CloseHandle();
        return true;
    }
    bool ok = !m_writeFailed;
    if (std::fflush(m_file) != 0) {
        m_error = errno;
        ok = false;
    }
    if (std::fclose(m_file) != 0 && ok) {
        m_error = errno;
        ok = false;
    }
    m_file = nullptr;
    return ok ? true : false;
}

void CStdioFileEx::Abort()
{
    CloseHandle();
}

BOOL CStdioFileEx::PrepareRead()
{
    if (!m_file || !m_canRead)
        return false;
    // C requires a positioning call between writing and reading on one stream; a seek by 0 meets
    // that without moving. PrepareWrite does the same for the other direction.
    if (m_lastOp == LastOp::Write && std::fseek(m_file, 0, SEEK_CUR) != 0) {
        m_error = errno;
        return false;
    }
    m_lastOp = LastOp::Read;
    return true;
}

BOOL CStdioFileEx::PrepareWrite()
{
    if (!m_file || !m_canWrite) {
        m_error = EBADF;
        return false;
    }
    if (m_lastOp == LastOp::Read && std::fseek(m_file, 0, SEEK_CUR) != 0) {
        m_error = errno;
        return false;
    }
    m_lastOp = LastOp::Write;
    return true;
}

// Returns false both at the end of the file and on an error, but reaching the end leaves m_error
// alone. A last line without a line end still counts: "a\nb" gives "a", "b" and then false, while
// a blank line gives true with an empty string.
BOOL CStdioFileEx::ReadString(std::string& line)
{
    line.clear();
    if (!PrepareRead())
        return false;
    bool any = false;
    for (;;) {
        // getc_unlocked skips the stream's lock, so one object must not be used from two threads
        // at once.
        int c = getc_unlocked(m_file);
        if (c == EOF)
            break;
        any = true;
        if (c == '\n') {
            // CR LF is one line end in text mode.
            if (m_text && !line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        // Keeps a file without line ends from filling memory. The position stays inside the long
        // line, so another read would go on from there.
        if (line.size() >= kMaxLineLength) {
            m_error = EFBIG;
            line.clear();
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(m_file)) {
        m_error = errno ? errno : EIO;
        // Without this the old error would be found again when a later read reaches the end.
        std::clearerr(m_file);
        line.clear();
        return false;
    }
    return any ? true : false;
}

BOOL CStdioFileEx::ReadLine(std::string& line)
{
    return ReadString(line);
}

// In text mode a '\n' goes out as CR LF: "a\nb" is written as "a", CR LF and "b". A '\r' already
// in the text is kept, so callers pass a bare '\n'. Binary mode writes the text unchanged.
BOOL CStdioFileEx::WriteText(const char* text)
{
    if (!text)
        return false;
    if (!PrepareWrite())
        return false;
    const char* p = text;
    while (*p) {
        const char* nl = m_text ? std::strchr(p, '\n') : nullptr;
        std::size_t n = nl ? std::size_t(nl - p) : std::strlen(p);
        if (n && std::fwrite(p, 1, n, m_file) != n) {
            m_error = errno ? errno : EIO;
            m_writeFailed = true;
            return false;
        }
        if (!nl)
            break;
        if (std::fwrite("\r\n", 1, 2, m_file) != 2) {
            m_error = errno ? errno : EIO;
            m_writeFailed = true;
            return false;
        }
        p = nl + 1;
    }
    return true;
}

BOOL CStdioFileEx::WriteFormatV(const char* format, va_list args)
{
    if (!format)
        return false;
    // The first vsnprintf uses up its list and the second one still needs args, so the first works
    // on a copy.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return false;
    // n leaves out the final NUL: 511 characters fit in small, 512 take the second pass.
    if (std::size_t(n) < sizeof small)
        return WriteText(small);
    std::string big(std::size_t(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(std::size_t(n));
    return WriteText(big.c_str());
}

BOOL CStdioFileEx::WriteFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    BOOL r = WriteFormatV(format, args);
    va_end(args);
    return r;
}

BOOL CStdioFileEx::WriteFormat(unsigned formatId, ...)
{
    if (formatId >= 0x10000)
        return false;
    std::string format;
    {
        // The resolver runs with the lock held, so it must not call SetStringResolver. The format
        // is copied out, which keeps the lock off the file output.
        std::lock_guard lock(ResolverMutex());
        if (!Resolver())
            return false;
        format = Resolver()(formatId);
    }
    if (format.empty())
        return false;
    va_list args;
    va_start(args, formatId);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    BOOL r = WriteFormatV(format.c_str(), args);
#pragma GCC diagnostic pop
    va_end(args);
    return r;
}

std::int64_t CStdioFileEx::GetPosition() const
{
    if (!m_file)
        return -1;
    // Counts bytes still in the buffer as well as the CR bytes that ReadString removes, so the
    // result can be handed to Seek.
    return ::ftello(m_file);
}

BOOL CStdioFileEx::Seek(std::int64_t offset)
{
    if (!m_file || offset < 0)
        return false;
    if (::fseeko(m_file, offset, SEEK_SET) != 0) {
        m_error = errno;
        return false;
    }
    // A seek also serves as the step between reading and writing, so the next PrepareRead or
    // PrepareWrite needs no extra one.
    m_lastOp = LastOp::None;
    return true;
}

BOOL CStdioFileEx::SeekToEnd()
{
    if (!m_file)
        return false;
    if (::fseeko(m_file, 0, SEEK_END) != 0) {
        m_error = errno;
        return false;
    }
    m_lastOp = LastOp::None;
    return true;
}

std::int64_t CStdioFileEx::GetLength() const
{
    if (!m_file)
        return -1;
    // Without the flush st_size would miss bytes still in the buffer.
    std::fflush(m_file);
    struct stat st;
    if (::fstat(::fileno(m_file), &st) != 0)
        return -1;
    return st.st_size;
}

BOOL CStdioFileEx::SetLength(std::int64_t length)
{
    if (!m_file || length < 0 || !m_canWrite)
        return false;
    // Flushed first, or buffered bytes could be written behind the new end later. The position
    // does not move: after cutting 100 bytes to 10, a write still at 100 leaves zeros from 10 on.
    if (std::fflush(m_file) != 0 || ::ftruncate(::fileno(m_file), length) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

BOOL CStdioFileEx::Flush()
{
    if (!m_file)
        return false;
    if (std::fflush(m_file) != 0) {
        m_error = errno;
        // Remembered because a later flush may succeed although these bytes were lost.
        m_writeFailed = true;
        return false;
    }
    return true;
}
