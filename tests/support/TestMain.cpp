#include "tests/support/ExitGuard.h"
#include "tests/support/ProcessFolders.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// ctest runs a few cases to a process: each gets fresh folders, so no case
// sees the files or settings another left.
class CaseFolders : public ::testing::EmptyTestEventListener
{
public:
    explicit CaseFolders(quarel::test::CProcessFolders& folders) : m_folders(folders) {}

    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (!m_folders.EnterCase())
            ADD_FAILURE() << "the case's own folders could not be made";
    }
    void OnTestEnd(const ::testing::TestInfo&) override { m_folders.LeaveCase(); }

private:
    quarel::test::CProcessFolders& m_folders;
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    quarel::test::EnterBuildFolder();
    // Listing the tests (ctest's discovery) touches no files.
    std::optional<quarel::test::CProcessFolders> folders;
    if (!GTEST_FLAG_GET(list_tests)) {
        folders.emplace();
        ::testing::UnitTest::GetInstance()->listeners().Append(new CaseFolders(*folders));
    }
    int rc = RUN_ALL_TESTS();
    // Every case it ran was skipped: ctest shows the run as skipped (77),
    // as it did when each case ran alone.
    const auto& unit = *::testing::UnitTest::GetInstance();
    if (rc == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0)
        rc = 77;
    if (folders)
        quarel::test::GuardProcessEnd(rc);
    return rc;
}
