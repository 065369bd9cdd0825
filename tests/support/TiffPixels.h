#pragma once
// Pictures for the tests' oracles: the rows of a TIFF (such as a page
// Ghostscript rendered) and a small plain RGB TIFF. Header only: a test
// program that includes it links libtiff.

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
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

} // namespace quarel::test
