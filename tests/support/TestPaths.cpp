/*
 * Gives tests their file locations and simple file access. Temporary folders are registered with
 * one object that deletes them at process end, while the build folder is found from the program's
 * own location and serves as the base for relative paths.
 */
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
        // Any value of the variable keeps the folders, since only its presence is tested.
        if (getpid() != m_owner || std::getenv("QUAREL_KEEP_TEST_DIRS"))
            return;
        for (const auto& dir : m_dirs) {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    }

private:
    // Taken at the first MakeTempDir call, when Janitor builds its object; a child forked later
    // inherits the parent's id and so deletes nothing.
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
    // mkdtemp replaces the six X in place with a unique ending; on failure the empty path is
    // returned and nothing is registered.
    std::string templ = (base / ("quarel-" + tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        return {};
    Janitor().Add(templ);
    return templ;
}

const std::filesystem::path& BuildFolder()
{
    static const std::filesystem::path folder = [] {
        std::error_code ec;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec)
            return std::filesystem::current_path(ec);
        // Goes up from the program: for /b/tests/unit/prog it looks in /b/tests/unit, /b/tests and
        // then /b, and the first CMakeCache.txt wins.
        for (std::filesystem::path dir = program.parent_path(); !dir.empty(); dir = dir.parent_path()) {
            if (std::filesystem::exists(dir / "CMakeCache.txt", ec))
                return dir;
            // The root is its own parent, so without this the loop would not end.
            if (dir == dir.root_path())
                break;
        }
        return std::filesystem::current_path(ec);
    }();
    return folder;
}

// An absolute path comes back unchanged, since operator/ then drops the left side.
std::filesystem::path InBuildFolder(const std::filesystem::path& path) { return BuildFolder() / path; }

void EnterBuildFolder()
{
    std::error_code ec;
    std::filesystem::current_path(BuildFolder(), ec);
}

bool CopyPrebuiltDefaultProfiles(const std::filesystem::path& folder)
{
#ifdef QUAREL_DEFAULT_PROFILES_DIR
    const std::filesystem::path made = InBuildFolder(QUAREL_DEFAULT_PROFILES_DIR);
    std::error_code ec;
    if (!std::filesystem::is_directory(made, ec))
        return false;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::copy(made, folder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing, ec);
    return !ec;
#else
    (void)folder;
    return false;
#endif
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string.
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
