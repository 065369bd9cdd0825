#pragma once
// Packed pictures ("GZDATA" blocks): one gzip member holding a BMP file. The
// member's 10-byte header carries the unpacked size in its time field (bytes
// 4 to 7, little-endian) and the deflate data follow it directly; the
// trailing checksum and length are not read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kGzipResourceHeaderSize = 10;
// The block size when the size field is 0 (the full-screen pictures of old).
inline constexpr std::uint32_t kGzipResourceDefaultBlock = 921600;
// Larger size fields are taken for damage rather than allocated.
inline constexpr std::uint32_t kGzipResourceMaxSize = 64u << 20;

// The size of the block a packed picture is unpacked into: the size field
// rounded up to whole KiB, or kGzipResourceDefaultBlock for 0.
std::size_t GzipResourceBlockSize(std::uint32_t sizeField);

// Unpacks a packed block into out (resized to GzipResourceBlockSize, the
// tail past the data zero). sizeField receives the header's size field when
// the header could be read. A damaged header or deflate stream, data that
// do not fit the block, or fewer bytes than the size field claims are
// errors (false, out empty, why says which), never a partly filled block.
bool UnpackGzipResource(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                        std::uint32_t* sizeField = nullptr, std::string* why = nullptr);

// The packed form of data (how the pictures are made; also for tests).
// Empty when data exceed kGzipResourceMaxSize.
std::vector<std::uint8_t> PackGzipResource(const std::uint8_t* data, std::size_t size);

// Where the pieces of a BMP file lie, checked against the file's size.
struct BmpLayout
{
    std::int32_t width = 0;
    std::int32_t height = 0;     // negative: top-down rows
    std::uint16_t bitCount = 0;  // 1, 4, 8, 16, 24 or 32
    std::uint32_t compression = 0;
    std::uint32_t infoOffset = 14;
    std::uint32_t infoSize = 0;  // 40 or more
    std::uint32_t bitsOffset = 0;
    std::uint32_t rowBytes = 0;  // width x bits rounded up to 32-bit words
    std::uint32_t imageSize = 0; // the info header's, or |height| x rowBytes when it says 0
};

// Reads the file header and the info header behind it. The image size is
// the info header's, or |height| x the row size when that is 0. False when
// the headers are damaged or the bits lie (partly) outside the data.
bool ReadBmpLayout(const std::uint8_t* data, std::size_t size, BmpLayout& layout, std::string* why = nullptr);
