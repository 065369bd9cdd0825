/*
 * Gives fuzz code one private temporary folder per process, created on first use and deleted at
 * normal exit, plus a way to write input bytes there and to abort on a failed check.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace fuzz {

namespace {

std::filesystem::path g_scratch;
std::once_flag g_scratchOnce;

void RemoveScratch()
{
    std::error_code ec;
    if (!g_scratch.empty())
        std::filesystem::remove_all(g_scratch, ec);
}

} // namespace

const std::filesystem::path& ScratchDir()
{
    std::call_once(g_scratchOnce, [] {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X characters in place, so templ then holds the real path.
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarel-fuzz-XXXXXX";
        if (!mkdtemp(templ.data())) {
            std::perror("fuzz: cannot make a scratch folder");
            std::exit(2);
        }
        g_scratch = templ;
        std::atexit(RemoveScratch);
    });
    return g_scratch;
}

// Reusing a name truncates the earlier file; an empty path means failure.
std::filesystem::path ScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::filesystem::path path = ScratchDir() / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    std::size_t done = 0;
    while (done < size) {
        // A write may be short: if 4 of 10 bytes go out, the next pass sends 6 from data + 4.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return {};
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz: check failed: %s\n", what);
    std::fflush(stderr);
    // abort skips atexit handlers, so the scratch folder survives.
    std::abort();
}

// Empties the folder but keeps it, because call_once would not create it again.
void ClearScratch()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchDir(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

} // namespace fuzz
