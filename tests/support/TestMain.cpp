/*
 * Runs the GoogleTest program from the build folder, and sets up the process folders and the
 * per-case listener only when tests really run.
 */
#include "tests/support/CaseFolders.h"
#include "tests/support/ExitGuard.h"
#include "tests/support/ProcessFolders.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <optional>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    quarel::test::EnterBuildFolder();
    // Listing the tests (ctest's discovery) touches no files.
    std::optional<quarel::test::CProcessFolders> folders;
    if (!GTEST_FLAG_GET(list_tests)) {
        // The listener list takes ownership of the new object and deletes it.
        folders.emplace();
        ::testing::UnitTest::GetInstance()->listeners().Append(new quarel::test::CCaseFolders(*folders));
    }
    const int rc = quarel::test::RunResultCode(RUN_ALL_TESTS());
    if (folders)
        quarel::test::GuardProcessEnd(rc);
    return rc;
}
