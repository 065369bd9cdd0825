/*
 * Packs pictures into a gzip block, unpacks them again and checks the layout of a BMP held in
 * memory. The block carries the unpacked size in bytes 4 to 7 of its header, which lets the
 * unpacker allocate its output before inflating. Unpacked data and layouts are handed out only
 * once every check has passed. No state is kept between calls.
 */
#include "core/GzipResource.h"

#include <zlib.h>

#include <limits>

namespace {

// Shifts make the result independent of the alignment of p and the machine's byte order: bytes 10
// 02 00 00 (hex) give 528.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

bool Fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

// Rounds up to whole units of 1024: 1 gives 1024, 1024 stays as it is and 1025 gives 2048.
std::size_t GzipResourceBlockSize(std::uint32_t sizeField)
{
    if (sizeField == 0)
        return kGzipResourceDefaultBlock;
    return (std::size_t(sizeField) + 1023) / 1024 * 1024;
}

bool UnpackGzipResource(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                        std::uint32_t* sizeField, std::string* why)
{
    out.clear();
    if (!data || size < kGzipResourceHeaderSize)
        return Fail(why, "packed picture shorter than its header");
    // The deflate data follow the 10 bytes directly, so optional header
    // fields (flags) would be read as data: refuse them.
    if (data[0] != 0x1f || data[1] != 0x8b || data[2] != 8 || data[3] != 0)
        return Fail(why, "not a packed picture (gzip header)");
    const std::uint32_t claimed = Le32(data + 4);
    // Stored before the limit is tested, so the caller sees the claimed size even when it is
    // refused.
    if (sizeField)
        *sizeField = claimed;
    if (claimed > kGzipResourceMaxSize)
        return Fail(why, "packed picture claims an unreasonable size");
    if (size - kGzipResourceHeaderSize > std::numeric_limits<uInt>::max())
        return Fail(why, "packed picture too large");

    // The whole block becomes the output, so bytes past the inflated data are zero. A claim of
    // 1500 gives a block of 2048: a stream of 1800 bytes is accepted, while 1400 or 2049 is
    // refused.
    std::vector<std::uint8_t> block(GzipResourceBlockSize(claimed), 0);
    z_stream zs{};
    // Negative window bits select raw deflate, since the header has already been checked and
    // skipped.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return Fail(why, "inflater could not start");
    zs.next_in = const_cast<Bytef*>(data + kGzipResourceHeaderSize);
    zs.avail_in = uInt(size - kGzipResourceHeaderSize);
    zs.next_out = block.data();
    zs.avail_out = uInt(block.size());
    const int rc = inflate(&zs, Z_FINISH);
    const std::size_t produced = zs.total_out;
    inflateEnd(&zs);
    // A full block with the stream unfinished means too much data. With room left, the same code
    // means the input ended early, which is reported as damage below.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0)
        return Fail(why, "packed picture larger than its block");
    if (rc != Z_STREAM_END)
        return Fail(why, "packed picture damaged (deflate data)");
    if (produced < claimed)
        return Fail(why, "packed picture shorter than its size field");
    out = std::move(block);
    return true;
}

std::vector<std::uint8_t> PackGzipResource(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out;
    // Null data is accepted only with size 0. An empty result means failure, since a packed block
    // has at least its header and trailer.
    if ((!data && size) || size > kGzipResourceMaxSize)
        return out;
    z_stream zs{};
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    const uLong bound = deflateBound(&zs, uLong(size));
    // bound covers the worst case, so a single deflate call can finish; the other 8 bytes are for
    // the trailer.
    out.resize(kGzipResourceHeaderSize + bound + 8);
    const std::uint8_t header[kGzipResourceHeaderSize] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 255};
    std::copy(header, header + kGzipResourceHeaderSize, out.begin());
    // Takes the place of gzip's time field; UnpackGzipResource reads it back as the claimed size.
    PutLe32(out.data() + 4, std::uint32_t(size));
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(size);
    zs.next_out = out.data() + kGzipResourceHeaderSize;
    zs.avail_out = uInt(bound);
    const int rc = deflate(&zs, Z_FINISH);
    const std::size_t packed = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return {};
    // The usual gzip trailer, so the block is also a valid .gz file.
    std::uint8_t* t = out.data() + kGzipResourceHeaderSize + packed;
    PutLe32(t, std::uint32_t(crc32(0, data, uInt(size))));
    PutLe32(t + 4, std::uint32_t(size));
    out.resize(kGzipResourceHeaderSize + packed + 8);
    return out;
}

bool ReadBmpLayout(const std::uint8_t* data, std::size_t size, BmpLayout& layout, std::string* why)
{
    // Cleared now and filled only at the end, so a refused picture leaves no half-read values.
    layout = BmpLayout{};
    if (!data || size < 14 + 40)
        return Fail(why, "picture shorter than its headers");
    if (data[0] != 'B' || data[1] != 'M')
        return Fail(why, "not a BMP picture");
    BmpLayout l;
    l.bitsOffset = Le32(data + 10);
    l.infoSize = Le32(data + 14);
    if (l.infoSize < 40 || l.infoSize > size - 14)
        return Fail(why, "BMP info header damaged");
    l.width = std::int32_t(Le32(data + 18));
    l.height = std::int32_t(Le32(data + 22));
    const std::uint16_t planes = Le16(data + 26);
    l.bitCount = Le16(data + 28);
    l.compression = Le32(data + 30);
    const std::uint32_t sizeImage = Le32(data + 34);
    const bool bitsOk = l.bitCount == 1 || l.bitCount == 4 || l.bitCount == 8 || l.bitCount == 16 ||
                        l.bitCount == 24 || l.bitCount == 32;
    if (planes != 1 || !bitsOk || l.width <= 0 || l.height == 0 || l.width > 32767 || l.height < -32767 ||
        l.height > 32767)
        return Fail(why, "BMP geometry damaged");
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
    // 16 bytes.
    const std::uint64_t rowBytes = (std::uint64_t(l.width) * l.bitCount + 31) / 32 * 4;
    // A negative height means rows stored top first; only its magnitude counts here, and the
    // layout keeps the sign.
    const std::uint64_t rows = std::uint64_t(l.height < 0 ? -std::int64_t(l.height) : l.height);
    l.rowBytes = std::uint32_t(rowBytes);
    // A size field of 0 is replaced by the computed size. At the limits, 32767 by 32767 with 32
    // bits, that is 4294705156 bytes, which still fits the 32-bit imageSize.
    const std::uint64_t image = sizeImage ? sizeImage : rows * rowBytes;
    // Uncompressed bits must cover every row.
    if (l.compression == 0 && image < rows * rowBytes)
        return Fail(why, "BMP image size too small for its rows");
    // The sum is made in 64 bits so that a large offset plus size cannot wrap round and pass the
    // test.
    if (l.bitsOffset < 14 + l.infoSize || std::uint64_t(l.bitsOffset) + image > size)
        return Fail(why, "BMP bits lie outside the picture");
    l.imageSize = std::uint32_t(image);
    layout = l;
    return true;
}
