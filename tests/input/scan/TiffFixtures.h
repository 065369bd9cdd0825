/*
 * Makes TIFF files on disk for tests, by two routes that take their pixel values from the same
 * kind of Fill callback. Write hands a Spec to libtiff row by row, while WriteCutShort lays out
 * each byte itself so that it can choose where the file ends. Truncate shortens a file that
 * already exists, so it runs after a writer, and Garbage needs no source at all. The functions
 * share no state; the two writers report failure through their bool result.
 */
#pragma once
// Small TIFF files written straight through libtiff, for the readers' tests:
// any photometric, sample count and depth, LZW, truncated and garbage files.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace tifffix {

// Tests fill this by position, as in {32, 24, 3, 16}, so reordering the fields would silently
// change what those lists mean.
struct Spec
{
    std::uint32_t width = 8, height = 8;
    std::uint16_t samples = 3, bits = 8;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t compression = COMPRESSION_NONE;
    // With 10 rows a strip, a 24-row image is stored as strips of 10, 10 and 4 rows.
    std::uint32_t rowsPerStrip = 1;
};

// Pixel (x, y), sample s as an integer of the file's depth.
using Fill = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y, int s)>;

// The tags are set before the first scanline because libtiff fixes the layout of the file once
// pixel writing starts.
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
                // Byte offset of the sample in an interleaved row: x = 2, s = 1 with 3 samples of
                // 2 bytes gives (6 + 1) * 2 = 14.
                const std::size_t at = (std::size_t(x) * spec.samples + std::size_t(s)) * bytes;
                if (bytes == 1)
                    row[at] = std::uint8_t(v);
                else {
                    // Samples are passed to libtiff in the machine's own byte order. At 32 bits
                    // only the first two of a sample's four bytes are set; the rest stay zero from
                    // the vector's construction.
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
    // A keep beyond the end copies the whole file, without padding.
    data.resize(std::min(keep, data.size()));
    std::ofstream(to, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// An uncompressed RGB TIFF of 8 or 16 bits written by hand with its
// directory ahead of the pixels, one strip a row, whose file ends after
// keep bytes of pixel data: it opens, and its rows run out. (libtiff puts
// the directory last, so cutting its files loses the directory instead.)
inline bool WriteCutShort(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                          std::uint16_t bits, std::size_t keep, const Fill& fill)
{
    std::vector<std::uint8_t> f;
    // Low byte first, to match the II mark in the header; bits above the sixteenth are dropped.
    auto u16 = [&](std::uint32_t v) {
        f.push_back(std::uint8_t(v));
        f.push_back(std::uint8_t(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Header 8, entry count 2, ten entries of 12 and the next-directory offset 4 make ifdEnd 134.
    // For 24 rows the blocks after it start at 134, 140, 236 and 332.
    const std::uint32_t entries = 10, ifdEnd = 8 + 2 + entries * 12 + 4;
    const std::uint32_t bitsAt = ifdEnd, offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * height,
                        pixelsAt = countsAt + 4 * height, rowBytes = width * 3 * (bits / 8u);
    u16('I' | 'I' << 8);
    u16(42);
    u32(8);
    u16(entries);
    // An entry is 12 bytes. A single SHORT (type 3) sits in the first half of the value field with
    // zeros after it; otherwise the field takes a LONG or an offset.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    // TIFF wants tags in ascending order, and the number of these calls must equal entries, or the
    // offsets computed above are wrong.
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    // Three SHORTs take 6 bytes and don't fit the 4-byte field, so it holds their offset.
    entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, COMPRESSION_NONE);
    entry(262, 3, 1, PHOTOMETRIC_RGB);
    // A single strip offset fits in the entry, so a one-row image stores it there instead of
    // pointing to the table; the byte counts below do the same.
    entry(273, 4, height, height == 1 ? pixelsAt : offsetsAt);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, 1);
    entry(279, 4, height, height == 1 ? rowBytes : countsAt);
    entry(284, 3, 1, PLANARCONFIG_CONTIG);
    u32(0);
    // From here the blocks must be appended in the order bitsAt, offsetsAt, countsAt, pixelsAt.
    for (int i = 0; i < 3; ++i)
        u16(bits);
    // The tables describe every row, including those the cut removes.
    for (std::uint32_t y = 0; y < height; ++y)
        u32(pixelsAt + y * rowBytes);
    for (std::uint32_t y = 0; y < height; ++y)
        u32(rowBytes);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int s = 0; s < 3; ++s) {
                if (bits == 16)
                    u16(fill(x, y, s));
                else
                    f.push_back(std::uint8_t(fill(x, y, s)));
            }
    // For 32 by 24 at 8 bits, keep = 1920 leaves 332 + 1920 = 2252 of 2636 bytes, which is 20 full
    // rows. The min stops a large keep from adding zeros.
    f.resize(std::min<std::size_t>(f.size(), pixelsAt + keep));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return bool(out);
}

// The size must be at least 4, since the first four bytes are overwritten with a little-endian
// TIFF signature.
inline void Garbage(const std::filesystem::path& to, std::size_t size)
{
    std::vector<char> data(size);
    // The fixed seed yields the same bytes on every run.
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
