#pragma once
// One table for every writer that saves through a temporary file and a
// rename: each runs against the targets that used to go wrong.
// - a read-only target (mode 0444): refused, kept byte for byte, mode kept;
// - a symbolic link: the file it names is updated, the link stays a link
//   (writers that never replace an existing name refuse it and keep both);
// - a 250-byte name: saved.
// In every case no temporary file is left in either folder.

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace quarel::test {

struct SaveWriter
{
    const char* name;
    // Saves the writer's content to path; true on success.
    std::function<bool(const std::filesystem::path&)> save;
    // Whether bytes are what this writer saves.
    std::function<bool(const std::vector<std::uint8_t>&)> saved;
    // What the target holds before the save.
    std::string old = "the old contents";
    // False for writers that never replace an existing name.
    bool replaces = true;
};

inline std::vector<std::uint8_t> SaveTargetBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::set<std::string> SaveTargetListing(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

inline void CheckSaveTargets(const SaveWriter& w)
{
    namespace fs = std::filesystem;
    SCOPED_TRACE(w.name);
    const fs::path dir = MakeTempDir(std::string("save-targets-") + w.name);
    const std::vector<std::uint8_t> old(w.old.begin(), w.old.end());
    auto put = [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << w.old; };

    // Read-only: refused and kept.
    {
        const fs::path ro = dir / "read-only.out";
        put(ro);
        fs::permissions(ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_FALSE(w.save(ro)) << "read-only target";
        EXPECT_EQ(SaveTargetBytes(ro), old);
        struct stat st {};
        ASSERT_EQ(0, ::stat(ro.c_str(), &st));
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(SaveTargetListing(dir), std::set<std::string>{"read-only.out"});
        fs::permissions(ro, fs::perms::owner_all);
        fs::remove(ro);
    }

    // A link to a file in another folder.
    {
        const fs::path realDir = dir / "real";
        fs::create_directories(realDir);
        const fs::path real = realDir / "target.out";
        put(real);
        const fs::path link = dir / "link.out";
        fs::create_symlink(fs::path("real") / "target.out", link);
        if (w.replaces) {
            EXPECT_TRUE(w.save(link)) << "through a link";
            EXPECT_TRUE(w.saved(SaveTargetBytes(real))) << "the linked file is updated";
        } else {
            EXPECT_FALSE(w.save(link)) << "an existing name is not replaced";
            EXPECT_EQ(SaveTargetBytes(real), old);
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), fs::path("real") / "target.out");
        EXPECT_EQ(SaveTargetListing(dir), (std::set<std::string>{"link.out", "real"}));
        EXPECT_EQ(SaveTargetListing(realDir), std::set<std::string>{"target.out"});
        fs::remove(link);
        fs::remove_all(realDir);
    }

    // A name of 250 bytes, new and then replaced.
    {
        std::string name(250, 'n');
        name.replace(246, 4, ".out");
        const fs::path longName = dir / name;
        EXPECT_TRUE(w.save(longName)) << "250-byte name";
        EXPECT_TRUE(w.saved(SaveTargetBytes(longName)));
        if (w.replaces) {
            EXPECT_TRUE(w.save(longName)) << "250-byte name, replaced";
            EXPECT_TRUE(w.saved(SaveTargetBytes(longName)));
        }
        EXPECT_EQ(SaveTargetListing(dir), std::set<std::string>{name});
    }
    fs::remove_all(dir);
}

} // namespace quarel::test
