#include "tests/support/ProcessFolders.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quarel::test {

namespace {

std::filesystem::path Base()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp == '/')
        return tmp;
    return "/tmp";
}

const struct
{
    const char* variable;
    const char* folder;
} kFolders[] = {
    {"HOME", "home"},
    {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_DATA_HOME", "home/.local/share"},
    {"XDG_CACHE_HOME", "home/.cache"},
    {"XDG_CONFIG_DIRS", "etc/xdg"},
    {"XDG_RUNTIME_DIR", "run"},
    {"TMPDIR", "tmp"},
};

// Makes the folders under root; false, with the reason printed, if one
// could not be made.
bool MakeFolders(const std::filesystem::path& root)
{
    std::error_code ec;
    for (const auto& f : kFolders) {
        std::filesystem::create_directories(root / f.folder, ec);
        if (ec) {
            std::fprintf(stderr, "test folders: %s: %s\n", (root / f.folder).c_str(), ec.message().c_str());
            return false;
        }
    }
    // The runtime folder is private to its user. The root and the temporary
    // folder can be passed through by others, as the machine's /tmp can: a
    // test's print server run as root starts its filters as another user,
    // and they live in a folder the server opens to them under TMPDIR.
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all, ec);
    const auto passable =
        std::filesystem::perms::owner_all | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec;
    for (const char* folder : {"", "tmp"})
        std::filesystem::permissions(root / folder, passable, ec);
    return true;
}

void PointAt(const std::filesystem::path& root)
{
    for (const auto& f : kFolders)
        setenv(f.variable, (root / f.folder).c_str(), 1);
}

} // namespace

CProcessFolders::CProcessFolders() : m_owner(getpid())
{
    std::string templ = (Base() / ("quarel-test-" + std::to_string(m_owner) + "-XXXXXX")).string();
    if (!mkdtemp(templ.data())) {
        std::perror("test folders");
        return;
    }
    const std::filesystem::path root = templ;
    if (!MakeFolders(root)) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        return;
    }
    PointAt(root);
    m_root = root;
}

CProcessFolders::~CProcessFolders()
{
    // A forked child that ends does not take its parent's files with it.
    if (m_root.empty() || getpid() != m_owner || std::getenv("QUAREL_KEEP_TEST_DIRS"))
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

bool CProcessFolders::EnterCase()
{
    if (m_root.empty())
        return false;
    LeaveCase();
    // Beside the process's own folders, not in its TMPDIR, so that a case
    // that empties its temporary folder keeps the others' files.
    m_case = m_root / ("case-" + std::to_string(++m_cases));
    if (!MakeFolders(m_case)) {
        m_case.clear();
        return false;
    }
    PointAt(m_case);
    return true;
}

void CProcessFolders::LeaveCase()
{
    // The case's folders stay until the process ends: what a case made for
    // the whole process (a shared temporary folder made on first use) must
    // outlive it.
    if (m_case.empty())
        return;
    PointAt(m_root);
    m_case.clear();
}

} // namespace quarel::test
