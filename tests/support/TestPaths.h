#pragma once
// Paths shared by the tests: the output folder under the build tree and the
// real profiles and data sets that Debian's packages install; whole files as
// bytes.

#include <filesystem>
#include <string>

namespace quarel::test {

inline std::filesystem::path OutputDir()
{
#ifdef QUAREL_TEST_OUTPUT_DIR
    std::filesystem::path dir = QUAREL_TEST_OUTPUT_DIR;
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

// A fresh, empty temporary folder unique to the calling test.
std::filesystem::path MakeTempDir(const std::string& tag);

// A file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
// Replaces the file with bytes.
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace quarel::test
