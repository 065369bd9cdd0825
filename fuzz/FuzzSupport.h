#pragma once
// What the fuzz targets share: a scratch folder for readers that only take
// paths, and small helpers to draw choices from the input's bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzz {

// This process's scratch folder (made on first use, removed at exit).
const std::filesystem::path& ScratchDir();

// Writes data to name in the scratch folder (replacing it) and returns the
// path; an empty path when the file cannot be written.
std::filesystem::path ScratchFile(const char* name, const std::uint8_t* data, std::size_t size);

// Removes everything in the scratch folder.
void ClearScratch();

// Ends the run as a found fault: for checks of what a reader promises
// (a refusal gives a reason, what was written reads back) beyond crashes.
[[noreturn]] void Fail(const char* what);

// The input as text, with NUL bytes kept.
inline std::string AsText(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A 32-bit hash of the input for choices that should follow its content.
inline std::uint32_t HashOf(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

} // namespace fuzz

// libFuzzer's entry point, which every target defines. A target may also
// define LLVMFuzzerInitialize(int*, char***) for work done once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
