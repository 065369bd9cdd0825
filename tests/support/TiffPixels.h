#pragma once
// Pictures for the tests' oracles: the rows of a TIFF (such as a page
// Ghostscript rendered) and a small plain RGB TIFF. Header only: a test
// program that includes it links libtiff.

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quarel::test {

struct TiffRows
{
    std::uint32_t width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> rows; // as stored, one per scanline
    bool ok = false;
};

inline TiffRows ReadTiffRows(const std::filesystem::path& path)
{
    TiffRows out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return out;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out.height);
    out.rows.assign(out.height, std::vector<std::uint8_t>(static_cast<std::size_t>(TIFFScanlineSize(tif))));
    out.ok = true;
    for (std::uint32_t y = 0; y < out.height; ++y)
        out.ok = out.ok && TIFFReadScanline(tif, out.rows[y].data(), y) >= 0;
    TIFFClose(tif);
    return out;
}

// An 8-bit RGB image of width x height black pixels.
inline bool WriteSmallRgbTiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    bool ok = true;
    for (std::uint32_t y = 0; y < height; ++y)
        ok = ok && TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    TIFFClose(tif);
    return ok;
}

// A TIFF as damaged files claim: one directory of an 8-bit RGB image of the
// given size, rowsPerStrip rows a strip and stripCount strips, and no pixels
// (a single strip starts at the end of the file; the offsets of more lie
// past it). libtiff would never write such a file.
struct ClaimedTiff
{
    std::uint32_t width, height, rowsPerStrip, stripCount;
};

inline bool WriteClaimedTiff(const std::filesystem::path& path, const ClaimedTiff& c)
{
    std::string b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(char((v >> (8 * i)) & 0xFF));
    };
    constexpr std::uint16_t kShort = 3, kLong = 4;
    const std::uint16_t entries = 10;
    const std::uint32_t end = 8 + 2 + 12u * entries + 4;
    const std::uint32_t strips = c.stripCount == 1 ? end : 0x7FFF0000u;
    const struct
    {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    } ifd[entries] = {
        {256, kLong, 1, c.width},           {257, kLong, 1, c.height}, {258, kShort, 1, 8},
        {259, kShort, 1, 1},                {262, kShort, 1, 2},       {273, kLong, c.stripCount, strips},
        {277, kShort, 1, 3},                {278, kLong, 1, c.rowsPerStrip},
        {279, kLong, c.stripCount, strips}, {284, kShort, 1, 1},
    };
    put(entries, 2);
    for (const auto& e : ifd) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4);
    }
    put(0, 4);
    std::ofstream out(path, std::ios::binary);
    out << b;
    return bool(out);
}

} // namespace quarel::test
