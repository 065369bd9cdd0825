/*
 * Wraps POSIX open, read, write, lseek and fstat behind small integer result codes. Opening stores
 * a descriptor that the transfer, seek and query methods share; the value 0 marks a closed handle,
 * and those methods then answer kNotOpen. The kernel's file position is the cursor, so a read or
 * write continues where the previous transfer or seek ended.
 */
#include "input/imageformats/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FileHandle::FileHandle() { m_path[0] = '\0'; }

int FileHandle::SetPath(const char* path)
{
    if (!path || std::strlen(path) > kMaxPath)
        return kOpenFailed;
    std::strcpy(m_path, path);
    return kOk;
}

int FileHandle::GetPath(char* buffer) const
{
    // The buffer needs room for kMaxPath + 1 bytes, the longest path that can be stored plus its
    // terminator.
    if (buffer)
        std::strcpy(buffer, m_path);
    return kOk;
}

int FileHandle::OpenPath(const char* path, int flags)
{
    if (!path || std::strlen(path) > kMaxPath)
        return kOpenFailed;
    int fd = ::open(path, flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return kOpenFailed;
    // Descriptor 0 means "not open" here, so never keep that number.
    if (fd == 0) {
        // Asks for the lowest free descriptor from 1 upwards and sets close-on-exec on it, which a
        // plain dup would not do.
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (moved < 0)
            return kOpenFailed;
        fd = moved;
    }
    m_descriptor = fd;
    m_openFlags = flags;
    std::strcpy(m_path, path);
    SeekTo(0);
    return kOk;
}

int FileHandle::Close()
{
    if (m_descriptor == 0)
        return kNotOpen;
    ::close(m_descriptor);
    m_descriptor = 0;
    return kOk;
}

int FileHandle::Read(std::uint32_t count, void* destination)
{
    if (m_descriptor == 0)
        return kNotOpen;
    if (count == 0)
        return kOk;
    auto* d = static_cast<char*>(destination);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(m_descriptor, d + done, count - done);
        if (n < 0) {
            // A signal arrived before any byte was moved, so the same request is repeated with
            // done unchanged.
            if (errno == EINTR)
                continue;
            return kReadFailed;
        }
        if (n == 0)
            break; // end of file: callers check what they got
        // A read may return less than asked: with count 100 and a first result of 60, the next
        // round asks for 40 bytes at d + 60.
        done += static_cast<std::uint32_t>(n);
    }
    return kOk;
}

int FileHandle::Write(std::uint32_t count, const void* source)
{
    if (m_descriptor == 0)
        return kNotOpen;
    if (count == 0)
        return kOk;
    const auto* s = static_cast<const char*>(source);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(m_descriptor, s + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return kWriteFailed;
        }
        if (n == 0)
            break;
        done += static_cast<std::uint32_t>(n);
    }
    return kOk;
}

int FileHandle::Seek(std::int16_t origin, std::int64_t offset)
{
    if (m_descriptor == 0)
        return kNotOpen;
    // An origin other than kFromCurrent or kFromEnd counts from the start of the file.
    const int whence = origin == kFromCurrent ? SEEK_CUR : origin == kFromEnd ? SEEK_END : SEEK_SET;
    return ::lseek(m_descriptor, offset, whence) == -1 ? kSeekFailed : kOk;
}

int FileHandle::SeekTo(std::int64_t offset)
{
    if (m_descriptor == 0)
        return kNotOpen;
    return Seek(kFromStart, offset) == kOk ? kOk : kSeekFailed;
}

int FileHandle::Tell(std::int64_t* position)
{
    if (m_descriptor == 0)
        return kNotOpen;
    off_t p = ::lseek(m_descriptor, 0, SEEK_CUR);
    if (p == -1)
        return kSeekFailed;
    if (position)
        *position = p;
    return kOk;
}

int FileHandle::GetLength(std::int64_t* length)
{
    if (m_descriptor == 0)
        return kNotOpen;
    struct stat st {};
    if (::fstat(m_descriptor, &st) != 0)
        return kSeekFailed;
    if (length)
        *length = st.st_size;
    return kOk;
}

bool FileHandle::Exists(const char* path)
{
    if (!path)
        return false;
    // Existence is tested by opening for reading, so a file that is present but not readable
    // counts as absent.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
