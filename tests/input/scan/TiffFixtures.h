#pragma once
// Small TIFF files written straight through libtiff, for the readers' tests:
// any photometric, sample count and depth, LZW, truncated and garbage files.

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace tifffix {

struct Spec
{
    std::uint32_t width = 8, height = 8;
    std::uint16_t samples = 3, bits = 8;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t rowsPerStrip = 1;
};

// Pixel (x, y), sample s as an integer of the file's depth.
using Fill = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, int s)>;

inline bool Write(const std::filesystem::path& path, const Spec& spec, const Fill& fill)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
    if (spec.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    const std::size_t bytes = spec.bits / 8;
    std::vector<std::uint8_t> row(spec.width * spec.samples * bytes);
    bool ok = true;
    for (std::uint32_t y = 0; y < spec.height && ok; ++y) {
        for (std::uint32_t x = 0; x < spec.width; ++x)
            for (int s = 0; s < spec.samples; ++s) {
                const std::uint32_t v = fill(x, y, s);
                const std::size_t at = (std::size_t(x) * spec.samples + std::size_t(s)) * bytes;
                if (bytes == 1)
                    row[at] = std::uint8_t(v);
                else {
                    const std::uint16_t w = std::uint16_t(v);
                    std::memcpy(&row[at], &w, 2);
                }
            }
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

inline void Truncate(const std::filesystem::path& from, const std::filesystem::path& to, std::size_t keep)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    data.resize(std::min(keep, data.size()));
    std::ofstream(to, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

inline void Garbage(const std::filesystem::path& to, std::size_t size)
{
    std::vector<char> data(size);
    std::uint32_t s = 12345;
    for (char& c : data) {
        s = s * 1103515245u + 12345u;
        c = char(s >> 16);
    }
    data[0] = 'I';
    data[1] = 'I';
    data[2] = 42;
    data[3] = 0;
    std::ofstream(to, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

} // namespace tifffix
