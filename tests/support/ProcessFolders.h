#pragma once
// Folders of the test process's own. Before any test runs, the test mains
// point TMPDIR, HOME and the XDG folders (config, data, cache, runtime and
// the machine-wide config folders) at a fresh folder under TMPDIR, so the
// settings files, the virtual printer's job folder (in the cache folder),
// the installed profiles and every temporary file belong to this process.
// ctest runs each test case as a process of its own: tests that run at the
// same time never meet in a file. Fixtures that point a variable at their
// own folder still do so. The folder is removed when the process ends
// (QUAREL_KEEP_TEST_DIRS=1 keeps it).

#include <filesystem>
#include <sys/types.h>

namespace quarel::test {

class CProcessFolders
{
public:
    CProcessFolders();
    ~CProcessFolders();
    CProcessFolders(const CProcessFolders&) = delete;
    CProcessFolders& operator=(const CProcessFolders&) = delete;

    // Empty when the folder could not be made (the variables are then left
    // as they were and the reason is printed).
    const std::filesystem::path& Root() const { return m_root; }

private:
    std::filesystem::path m_root;
    pid_t m_owner;
};

} // namespace quarel::test
