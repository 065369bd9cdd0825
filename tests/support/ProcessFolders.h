#pragma once
// Folders of the test process's own. Before any test runs, the test mains
// point TMPDIR, HOME and the XDG folders (config, data, cache, runtime and
// the machine-wide config folders) at a fresh folder under TMPDIR, so the
// settings files, the virtual printer's job folder (in the cache folder),
// the installed profiles and every temporary file belong to this process.
// Tests that run at the same time are in different processes and never meet
// in a file. A process that runs several cases gives each case a fresh set of
// these folders under its own (EnterCase). Fixtures that point a variable
// at their own folder still do so. The folders are removed when the process
// ends (QUAREL_KEEP_TEST_DIRS=1 keeps them).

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

    // Points the variables at a fresh set of folders under Root() for one
    // case, then back at the process's own (the case's folders stay until
    // the process ends); false, with the reason printed, when the case's
    // folders could not be made.
    bool EnterCase();
    void LeaveCase();
    // The folders the variables name now: the case's, else the process's.
    const std::filesystem::path& Current() const { return m_case.empty() ? m_root : m_case; }

private:
    std::filesystem::path m_root;
    std::filesystem::path m_case;
    unsigned m_cases = 0;
    pid_t m_owner;
};

} // namespace quarel::test
