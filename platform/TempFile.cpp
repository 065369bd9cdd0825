/*
 * Creates a uniquely named file in the temporary folder and ties its path and stdio stream to one
 * object. An empty path means that no file is owned. Remove, the destructor and a repeated Create
 * delete the file the path names, while Keep empties the path so that nothing is deleted later.
 */
#include "platform/TempFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string CTempFile::Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    struct stat st {};
    if (tmp && *tmp && ::stat(tmp, &st) == 0 && S_ISDIR(st.st_mode))
        return tmp;
    return "/tmp";
}

CTempFile::~CTempFile() { Remove(); }

bool CTempFile::Create(const char* prefix, std::string* why)
{
    Remove();
    std::string pattern = Folder();
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += prefix && *prefix ? prefix : "tmp";
    pattern += "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        if (why)
            *why = "cannot make a temporary file in " + Folder() + ": " + std::strerror(errno);
        return false;
    }
    // The path is stored before fdopen so that Remove can unlink the file, which mkostemp has
    // already made, if no stream can be opened on it.
    m_path = name.data();
    m_stream = ::fdopen(fd, "w+b");
    if (!m_stream) {
        ::close(fd);
        Remove();
        if (why)
            *why = "cannot open the temporary file";
        return false;
    }
    return true;
}

bool CTempFile::CloseStream()
{
    // With no stream open the answer is whether a file is still owned: false before Create and
    // after Keep.
    if (!m_stream)
        return !m_path.empty();
    const bool ok = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    const bool closed = std::fclose(m_stream) == 0;
    m_stream = nullptr;
    return ok && closed;
}

void CTempFile::Remove()
{
    if (m_stream) {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

std::string CTempFile::Keep()
{
    CloseStream();
    std::string path;
    path.swap(m_path);
    return path;
}
