#pragma once
// What the test mains share now that ctest runs a few cases of one suite to
// a process: each case in fresh folders (ProcessFolders.h), and a process
// whose cases were all skipped reported as skipped.
#include "tests/support/ProcessFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

namespace quarel::test {

// Gives each case fresh folders, so no case sees the files or settings
// another left. entered runs with the case's folders once they are made;
// ending runs as the case ends, before its folders are left.
class CCaseFolders : public ::testing::EmptyTestEventListener
{
public:
    explicit CCaseFolders(CProcessFolders& folders,
                          std::function<void(const std::filesystem::path&)> entered = {},
                          std::function<void()> ending = {})
        : m_folders(folders), m_entered(std::move(entered)), m_ending(std::move(ending))
    {
    }

    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (!m_folders.EnterCase())
            ADD_FAILURE() << "the case's own folders could not be made";
        else if (m_entered)
            m_entered(m_folders.Current());
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (m_ending)
            m_ending();
        m_folders.LeaveCase();
    }

private:
    CProcessFolders& m_folders;
    std::function<void(const std::filesystem::path&)> m_entered;
    std::function<void()> m_ending;
};

// Every case the process ran was skipped: ctest shows the run as skipped
// (77), as it did when each case ran alone.
inline int RunResultCode(int rc)
{
    const auto& unit = *::testing::UnitTest::GetInstance();
    if (rc == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0)
        return 77;
    return rc;
}

} // namespace quarel::test
