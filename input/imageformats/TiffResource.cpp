/*
 * Unpacks a TIFF held in memory into a bitmap section. The image is opened and its pixel layout
 * checked first; only then is the section created and filled row by row, turned upside down and
 * with red and blue swapped.
 */
#include "input/imageformats/DibSection.h"
#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"

#include <cstring>

BOOL LoadTiffResource(const void* data, std::size_t size, CDibSection& dib)
{
    if (!data || size == 0)
        return false;
    TiffMessageGuard quiet;
    CTiffImage image;
    image.SetAllowLzw(true);
    if (image.OpenMemory(data, size) != 0)
        return false;
    // Only 8-bit RGB(A) maps onto DIB pixels; anything else would be noise.
    if (image.colourSpace != kColourSpaceRgb || image.bytesPerSample != 1 ||
        (image.bytesPerPixel != 3 && image.bytesPerPixel != 4))
        return false;
    const int bpp = image.bytesPerPixel;
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    // dib is first touched here, so data refused above leaves the caller's section as it was.
    if (!(bpp == 3 ? dib.Create24(w, h) : dib.Create32(w, h)))
        return false;
    auto* bits = static_cast<std::uint8_t*>(dib.GetBits());
    const std::size_t stride = static_cast<std::size_t>(dib.GetStride());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = image.GetRow(static_cast<std::uint32_t>(y));
        if (!row)
            continue; // a row the picture cannot deliver stays as it was
        // Rows go in bottom up: with h = 3, picture row 0 lands at offset 2 * stride.
        std::uint8_t* d = bits + static_cast<std::size_t>(h - 1 - y) * stride;
        for (int x = 0; x < w; ++x, row += bpp, d += bpp) {
            d[0] = row[2];
            d[1] = row[1];
            d[2] = row[0];
            if (bpp == 4)
                d[3] = row[3];
        }
    }
    return true;
}
