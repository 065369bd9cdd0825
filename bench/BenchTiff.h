#pragma once
// Large 8-bit RGB TIFFs for the benchmarks that read images, written a row at
// a time from a sample function (x, y, channel) -> byte.

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

// rowsPerStrip 0 takes libtiff's default strip size.
template <class Sample>
bool WriteRgb8Tiff(const std::string& path, std::uint32_t width, std::uint32_t height, Sample sample,
                   std::uint32_t rowsPerStrip = 0)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip ? rowsPerStrip : TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    bool ok = true;
    for (std::uint32_t y = 0; ok && y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(x) * 3 + c] = sample(x, y, c);
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}
