/*
 * Takes snapshots of seven environment variables around the life of a CProcessFolders and compares
 * them. The order matters: the process-wide values are read first, then two EnterCase/LeaveCase
 * pairs run, and the object's destruction comes last.
 */
#include "tests/support/ProcessFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

const char* const kVariables[] = {"HOME",          "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_CONFIG_DIRS", "XDG_RUNTIME_DIR", "TMPDIR"};

std::map<std::string, std::string> Variables()
{
    std::map<std::string, std::string> values;
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        // An unset variable is stored as an empty string, because building a std::string from a
        // null pointer is undefined.
        values[name] = value ? value : "";
    }
    return values;
}

} // namespace

// Cases that share a process each get fresh folders; what a case made stays
// until the process ends, and then everything goes.
TEST(ProcessFolders, EachCaseGetsFreshFoldersThatLastUntilTheProcessEnds)
{
    const auto before = Variables();
    // Declared outside the inner block so the paths outlive the folders object and can be checked
    // after its destructor.
    std::filesystem::path root, firstSettings;
    {
        quarel::test::CProcessFolders folders;
        root = folders.Root();
        ASSERT_FALSE(root.empty());
        const auto process = Variables();
        EXPECT_EQ(process.at("HOME"), (root / "home").string());

        ASSERT_TRUE(folders.EnterCase());
        const auto first = Variables();
        firstSettings = std::filesystem::path(first.at("XDG_CONFIG_HOME")) / "quarel.ini";
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the case is left.
        std::ofstream(firstSettings) << "left by the first case\n";
        folders.LeaveCase();
        EXPECT_EQ(Variables(), process);

        ASSERT_TRUE(folders.EnterCase());
        const auto second = Variables();
        for (const char* name : kVariables) {
            SCOPED_TRACE(name);
            EXPECT_NE(second.at(name), first.at(name));
            EXPECT_NE(second.at(name), process.at(name));
            // rfind from position 0 matches only a prefix; the added slash keeps /tmp/ab from
            // passing as inside /tmp/a.
            EXPECT_EQ(second.at(name).rfind(root.string() + "/", 0), 0u);
            EXPECT_TRUE(std::filesystem::is_directory(second.at(name)));
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(second.at("XDG_CONFIG_HOME")) / "quarel.ini"));
        EXPECT_TRUE(std::filesystem::exists(firstSettings));
        folders.LeaveCase();
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    for (const auto& [name, value] : before)
        setenv(name.c_str(), value.c_str(), 1);
}
