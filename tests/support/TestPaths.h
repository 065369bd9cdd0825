#pragma once
// Paths shared by the tests: the output folder under the build tree and the
// real profiles and data sets that Debian's packages install; whole files as
// bytes. Paths the build gives the tests (QUAREL_SOURCE_DIR, QUAREL_TEST_OUTPUT_DIR
// and the like) are relative to the build folder (so that another clone's
// build can reuse the cached objects): InBuildFolder makes them whole, as the
// program under test may change the current folder (a profile build does).

#include <filesystem>
#include <string>

namespace quarel::test {

// The build folder: the nearest folder above the test program that holds
// CMakeCache.txt (the current folder when there is none).
const std::filesystem::path& BuildFolder();
// A path the build gave relative to the build folder, made whole.
std::filesystem::path InBuildFolder(const std::filesystem::path& path);

inline std::filesystem::path OutputDir()
{
#ifdef QUAREL_TEST_OUTPUT_DIR
    const std::filesystem::path dir = InBuildFolder(QUAREL_TEST_OUTPUT_DIR);
#else
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "quarel-test-output";
#endif
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// icc-profiles-free puts its profiles and CGATS data here.
inline std::filesystem::path IccProfilesFreeDir() { return "/usr/share/color/icc"; }
// colord-data: v4 display profiles, several with 'vcgt'.
inline std::filesystem::path ColordDir() { return "/usr/share/color/icc/colord"; }

// Copies the default profiles made once at build time (the files
// InstallDefaultProfiles makes) into folder. False when the build has none
// or they cannot be copied; the caller then makes them itself.
bool CopyPrebuiltDefaultProfiles(const std::filesystem::path& folder);

// Makes the build folder the current one, as ctest does, so a test program
// started from anywhere runs as it does under ctest.
void EnterBuildFolder();

// A fresh, empty temporary folder unique to the calling test.
std::filesystem::path MakeTempDir(const std::string& tag);

// A MakeTempDir folder removed with everything in it when this ends.
struct ScopedTempDir
{
    explicit ScopedTempDir(const char* tag) : path(MakeTempDir(tag)) {}
    ~ScopedTempDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    std::filesystem::path path;
};

// A file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
// Replaces the file with bytes.
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace quarel::test
