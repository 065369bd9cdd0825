#include "tests/support/TestPaths.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace quarel::test {

namespace {

// Removes every folder MakeTempDir handed out when the test process ends:
// a full run makes thousands, and left behind they filled the disk. Only the
// process that made a folder removes it, so a forked child that exits does
// not delete its parent's files. QUAREL_KEEP_TEST_DIRS=1 keeps them to look at.
class TempDirJanitor {
public:
    void Add(const std::filesystem::path& dir)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dirs.push_back(dir);
    }
    ~TempDirJanitor()
    {
        if (getpid() != m_owner || std::getenv("QUAREL_KEEP_TEST_DIRS"))
            return;
        for (const auto& dir : m_dirs) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }

private:
    pid_t m_owner = getpid();
    std::mutex m_mutex;
    std::vector<std::filesystem::path> m_dirs;
};

TempDirJanitor& Janitor()
{
    static TempDirJanitor janitor;
    return janitor;
}

} // namespace

std::filesystem::path MakeTempDir(const std::string& tag)
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string templ = (base / ("quarel-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        return {};
    Janitor().Add(templ);
    return templ;
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace quarel::test
