#pragma once
// Small TIFF files made with libtiff directly, as the outside world would
// write them, for the reader's tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct TiffLayout
{
    std::uint32_t width = 8;
    std::uint32_t height = 6;
    std::uint16_t samples = 3;
    std::uint16_t bits = 8;
    std::uint16_t photometric = 2; // RGB
    std::uint16_t compression = 1;
    std::uint16_t planar = 1;
    std::uint16_t orientation = 0; // 0: tag not written
    std::uint32_t rowsPerStrip = 0; // 0: libtiff's choice
    bool tiled = false;
    float xRes = 300.0f, yRes = 300.0f; // <= 0: tag not written
};

// The value of sample s of pixel (x, y): distinct enough to catch any mix-up.
inline std::uint16_t TestSample(std::uint32_t x, std::uint32_t y, std::uint32_t s, std::uint16_t bits)
{
    std::uint32_t v = x * 7 + y * 13 + s * 31 + (x * y) % 5;
    return bits == 16 ? static_cast<std::uint16_t>(v * 257 + s) : static_cast<std::uint16_t>(v & 0xFF);
}

// A per-run scratch folder, removed at exit.
std::filesystem::path TestDir();

// Writes the file and returns its path (in a fresh temp folder).
std::filesystem::path WriteTestTiff(const TiffLayout& layout, const std::string& name);
std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Rewrites the value of a one-count SHORT or LONG entry of the first image
// directory of a little-endian classic TIFF; false when the tag is absent.
bool PatchTag(std::vector<std::uint8_t>& file, std::uint16_t tag, std::uint32_t value);
// Rewrites the numerator and denominator of a RATIONAL entry.
bool PatchRational(std::vector<std::uint8_t>& file, std::uint16_t tag, std::uint32_t num, std::uint32_t den);
