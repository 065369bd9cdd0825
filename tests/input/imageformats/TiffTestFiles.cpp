/*
 * Makes small TIFF files for tests and lets a test alter their raw bytes afterwards. WriteTestTiff
 * turns a layout into a file in the scratch folder TestDir creates on first use, with strip data
 * taken from TestSample so that a reader's output can be predicted pixel by pixel. To get an odd
 * variant, a test loads the file with ReadBytes, changes the buffer in place with PatchTag or
 * PatchRational and stores it with WriteBytes. Both patchers find their field through FindEntry.
 */
#include "tests/input/imageformats/TiffTestFiles.h"

#include "tests/support/TestPaths.h"

#include <tiffio.h>

#include <cstring>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::filesystem::path TestDir()
{
    // Never destroyed, so the exit hook can still use it.
    static const auto* dir = [] {
        auto* d = new std::filesystem::path(quarel::test::MakeTempDir("imageformats"));
        // The hook calls TestDir() rather than capturing dir, because atexit takes a plain
        // function pointer.
        std::atexit([] {
            // With an error code remove_all reports failure instead of throwing; an exception
            // leaving an exit hook would end the process.
            std::error_code ec;
            std::filesystem::remove_all(TestDir(), ec);
        });
        return d;
    }();
    return *dir;
}

std::filesystem::path WriteTestTiff(const TiffLayout& layout, const std::string& name)
{
    auto path = TestDir() / name;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        throw std::runtime_error("cannot create test tiff");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, layout.planar);
    if (layout.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    // xRes alone decides whether the three resolution tags are written.
    if (layout.xRes > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, layout.xRes);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, layout.yRes);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    const std::uint32_t bps = layout.bits / 8;
    if (layout.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        // Tiles hold zeros, not TestSample values. The size is asked for after the tags are set,
        // since libtiff derives it from them.
        std::vector<std::uint8_t> tile(TIFFTileSize(tif), 0);
        for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t)
            TIFFWriteEncodedTile(tif, t, tile.data(), tile.size());
        TIFFClose(tif);
        return path;
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 layout.rowsPerStrip ? layout.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
    // Planar 2 stores each sample in its own plane. Eight RGB pixels of 8 bits take one pass of
    // 24-byte rows when interleaved, and three passes of 8-byte rows when separate.
    const int planes = layout.planar == 2 ? layout.samples : 1;
    const std::uint32_t perRow = layout.planar == 2 ? 1 : layout.samples;
    // libtiff reads a full scanline from this buffer, so it is never smaller than
    // TIFFScanlineSize.
    std::vector<std::uint8_t> row(std::max<std::size_t>(std::size_t(layout.width) * perRow * bps,
                                                        static_cast<std::size_t>(TIFFScanlineSize(tif))));
    for (int p = 0; p < planes; ++p)
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            for (std::uint32_t x = 0; x < layout.width; ++x)
                for (std::uint32_t k = 0; k < perRow; ++k) {
                    // The sample's number within the pixel, so both planar layouts store the same
                    // picture.
                    const std::uint32_t s = layout.planar == 2 ? p : k;
                    const std::uint16_t v = TestSample(x, y, s, layout.bits);
                    const std::size_t at = (std::size_t(x) * perRow + k) * bps;
                    if (bps == 2)
                        std::memcpy(&row[at], &v, 2);
                    else
                        row[at] = static_cast<std::uint8_t>(v);
                }
            if (TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)) < 0)
                throw std::runtime_error("cannot write test tiff row");
        }
    TIFFClose(tif);
    return path;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::uint32_t Get32(const std::vector<std::uint8_t>& f, std::size_t at)
{
    // The top byte is widened before the shift, as 0x80 or more would otherwise reach an int's
    // sign bit. Callers check the range.
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (std::uint32_t(f[at + 3]) << 24);
}

void Put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offset of the entry of tag in the first directory, or 0.
std::size_t FindEntry(const std::vector<std::uint8_t>& f, std::uint16_t tag)
{
    if (f.size() < 8 || f[0] != 'I' || f[1] != 'I')
        return 0;
    const std::size_t ifd = Get32(f, 4);
    if (ifd + 2 > f.size())
        return 0;
    const unsigned n = f[ifd] | (f[ifd + 1] << 8);
    for (unsigned i = 0; i < n; ++i) {
        // Entries are 12 bytes after a 2-byte count: with the directory at 8, the third starts at
        // 8 + 2 + 24 = 34.
        const std::size_t e = ifd + 2 + 12 * i;
        if (e + 12 > f.size())
            return 0;
        if ((f[e] | (f[e + 1] << 8)) == tag)
            return e;
    }
    return 0;
}

} // namespace

bool PatchTag(std::vector<std::uint8_t>& file, std::uint16_t tag, std::uint32_t value)
{
    const std::size_t e = FindEntry(file, tag);
    // With another count the field may hold an offset, which must not be overwritten.
    if (!e || Get32(file, e + 4) != 1)
        return false;
    const unsigned type = file[e + 2] | (file[e + 3] << 8);
    if (type == 3) { // SHORT
        file[e + 8] = static_cast<std::uint8_t>(value);
        file[e + 9] = static_cast<std::uint8_t>(value >> 8);
    } else if (type == 4) { // LONG
        Put32(file, e + 8, value);
    } else {
        return false;
    }
    return true;
}

bool PatchRational(std::vector<std::uint8_t>& file, std::uint16_t tag, std::uint32_t num, std::uint32_t den)
{
    const std::size_t e = FindEntry(file, tag);
    if (!e || (file[e + 2] | (file[e + 3] << 8)) != 5)
        return false;
    // A RATIONAL's eight bytes do not fit in the entry, so its value field holds their offset.
    const std::size_t at = Get32(file, e + 8);
    if (at + 8 > file.size())
        return false;
    Put32(file, at, num);
    Put32(file, at + 4, den);
    return true;
}
