// Makes the default profiles the application installs at its first start
// into one folder, at build time. Tests that start the application copy
// them instead of building them again in every test process (ctest runs
// each test case as a process of its own, and the build takes seconds).
#include "core/DefaultProfileFiles.h"
#include "tests/support/ProcessFolders.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // The engine's own profiles go to a folder of this run, not the
    // builder's home.
    quarel::test::CProcessFolders folders;
    const std::filesystem::path out = argv[1];
    std::filesystem::path fresh = out;
    fresh += ".new";
    std::error_code ec;
    std::filesystem::remove_all(fresh, ec);
    std::string why;
    if (!InstallDefaultProfiles(fresh, &why)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        return 1;
    }
    // Whole or not at all: a reader never sees half a folder.
    std::filesystem::remove_all(out, ec);
    std::filesystem::rename(fresh, out, ec);
    if (ec) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], out.c_str(), ec.message().c_str());
        return 1;
    }
    return 0;
}
