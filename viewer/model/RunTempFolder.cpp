/*
 * Creates a temporary folder on first use, hands out new files inside it and deletes it at exit. A
 * failed creation is remembered as an empty path, so later calls fail too rather than try again.
 */
#include "viewer/model/RunTempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

struct Folder
{
    std::string path;
    // A forked child ending must not take its parent's folder with it.
    pid_t owner = ::getpid();
    Folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quarel-viewer-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()))
            path = buffer.data();
    }
    ~Folder()
    {
        if (!path.empty() && ::getpid() == owner) {
            // The error_code overload keeps file errors from being thrown out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

} // namespace

std::string RunTempFolder() { return TheFolder().path; }

std::string MakeRunTempFile(const std::string& prefix)
{
    const std::string folder = RunTempFolder();
    // A slash would place the file somewhere other than directly in the folder.
    if (folder.empty() || prefix.find('/') != std::string::npos)
        return {};
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0)
        return {};
    ::close(fd);
    return buffer.data();
}
