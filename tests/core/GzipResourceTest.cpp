// Packed pictures: round trips, blocks made by zlib's own gzip writer and by
// the resource script, and damaged blocks that must fail as a whole.

#include "core/GzipResource.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

// Alternates stretches of 64 bytes: even ones repeat their own index, odd ones are random. The
// generator's sequence is fixed by the C++ standard, so a given seed yields the same bytes on each
// run.
std::vector<std::uint8_t> Noise(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    // Half noise, half runs, so the data compress but not trivially.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = (i / 64) % 2 ? std::uint8_t(rng()) : std::uint8_t(i / 64);
    return v;
}

// A gzip member written by zlib itself with the size in the time field.
std::vector<std::uint8_t> ZlibGzip(const std::vector<std::uint8_t>& data, std::uint32_t timeField)
{
    // Window bits of 15 select the largest window, and the added 16 asks zlib for a gzip wrapper
    // instead of its own.
    z_stream zs{};
    EXPECT_EQ(Z_OK, deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
    gz_header h{};
    h.time = timeField;
    h.os = 3;
    // Has to follow deflateInit2 and precede the first deflate. zlib keeps the pointer, so h must
    // live until the header is written.
    EXPECT_EQ(Z_OK, deflateSetHeader(&zs, &h));
    // Sized for the worst case, because the single deflate call below must finish the stream
    // without a second buffer.
    std::vector<std::uint8_t> out(deflateBound(&zs, uLong(data.size())) + 64);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&zs, Z_FINISH));
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Plain gzip decoding by zlib (header, data and trailer checked).
std::vector<std::uint8_t> Gunzip(const std::vector<std::uint8_t>& gz)
{
    z_stream zs{};
    EXPECT_EQ(Z_OK, inflateInit2(&zs, 15 + 16));
    // Room for 4 MiB. A larger result would not reach Z_STREAM_END in the one call below and would
    // fail the check.
    std::vector<std::uint8_t> out(4 << 20);
    zs.next_in = const_cast<Bytef*>(gz.data());
    zs.avail_in = uInt(gz.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(Z_STREAM_END, inflate(&zs, Z_FINISH));
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Checks that the block begins with the data and that the rounding-up space after it is zero. A
// failed ASSERT leaves only this function; the calling test carries on.
void ExpectPrefix(const std::vector<std::uint8_t>& block, const std::vector<std::uint8_t>& data)
{
    ASSERT_GE(block.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin()));
    for (std::size_t i = data.size(); i < block.size(); ++i)
        ASSERT_EQ(0, block[i]) << i;
}

} // namespace

TEST(GzipResource, BlockSizesRoundUpToWholeKiB)
{
    // 10000 bytes need ten units of 1024, hence 10240, while an exact 1024 is not raised. A field
    // of 0 stands for a block of 921600 bytes, which is 900 KiB.
    const std::pair<std::uint32_t, std::size_t> cases[] = {
        {10000, 10240}, {1, 1024}, {1024, 1024}, {1025, 2048}, {0, 921600}};
    for (auto [field, block] : cases)
        EXPECT_EQ(block, GzipResourceBlockSize(field)) << field;
}

TEST(GzipResource, RoundTripsAndReadsZlibMembers)
{
    for (std::size_t n : {std::size_t(1), std::size_t(1000), std::size_t(10000), std::size_t(300000)}) {
        SCOPED_TRACE(n);
        const auto data = Noise(n, unsigned(n));
        const auto packed = PackGzipResource(data.data(), data.size());
        // Our packed form is a valid gzip file, too.
        EXPECT_EQ(data, Gunzip(packed));
        // Both writers must unpack alike. The zlib member gets n as its time field because that is
        // where the unpacker looks for the size.
        for (const auto& block : {packed, ZlibGzip(data, std::uint32_t(n))}) {
            std::vector<std::uint8_t> out;
            std::uint32_t field = 0;
            std::string why;
            ASSERT_TRUE(UnpackGzipResource(block.data(), block.size(), out, &field, &why)) << why;
            EXPECT_EQ(n, field);
            EXPECT_EQ(GzipResourceBlockSize(std::uint32_t(n)), out.size());
            ExpectPrefix(out, data);
        }
    }
}

TEST(GzipResource, SizeFieldZeroGivesTheDefaultBlock)
{
    const auto data = Noise(5000, 7);
    // The time field is 0 although 5000 bytes are packed, so the output size must come from the
    // default, not from the data.
    const auto block = ZlibGzip(data, 0);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(UnpackGzipResource(block.data(), block.size(), out));
    EXPECT_EQ(921600u, out.size());
    ExpectPrefix(out, data);
}

TEST(GzipResource, ProgramPicturesUnpackToTheirBmp)
{
    const std::filesystem::path dir = quarel::test::InBuildFolder(QUAREL_SOURCE_DIR) / "resources/QuarelProfiler/gzdata";
    // A build without the pictures skips the test, but a folder that exists and is empty fails on
    // the count at the end.
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no packed pictures in " << dir;
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().string());
        const auto gz = ReadFile(e.path());
        const auto bmp = Gunzip(gz);
        std::vector<std::uint8_t> out;
        std::uint32_t field = 0;
        std::string why;
        ASSERT_TRUE(UnpackGzipResource(gz.data(), gz.size(), out, &field, &why)) << why;
        EXPECT_EQ(bmp.size(), field);
        ExpectPrefix(out, bmp);
        BmpLayout layout;
        // Passes the field, not out.size(), so the layout is checked against the real picture
        // length without the zero padding.
        EXPECT_TRUE(ReadBmpLayout(out.data(), field, layout, &why)) << why;
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

TEST(GzipResource, DamagedBlocksFailWhole)
{
    const auto data = Noise(10000, 3);
    const auto good = PackGzipResource(data.data(), data.size());
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> block;
    };
    std::vector<Case> cases;
    // Damages a private copy of the good block, so the faults do not add up from case to case.
    auto with = [&](const char* what, auto edit) {
        auto b = good;
        edit(b);
        cases.push_back({what, b});
    };
    // The first three cases cut the block at different depths: inside the compressed data, right
    // after the header, and after 6 bytes, which is in the middle of the size field at bytes 4 to
    // 7.
    with("truncated data", [](auto& b) { b.resize(b.size() / 2); });
    with("header only", [](auto& b) { b.resize(kGzipResourceHeaderSize); });
    with("shorter than a header", [](auto& b) { b.resize(6); });
    // In deflate the low bit marks the last block and the next two give its type; 0xFF sets both
    // type bits, which is the reserved value.
    with("reserved block type", [](auto& b) { b[kGzipResourceHeaderSize] = 0xFF; });
    // The size is little-endian: 10000 is 0x2710, stored as 10 27, and 20 4E makes it 0x4E20, or
    // 20000. The stream then yields less than promised.
    with("size field claims more", [](auto& b) { b[5] = 0x4E; /* 10000 -> 20000 */ b[4] = 0x20; });
    with("size field claims less", [](auto& b) { b[4] = 100; b[5] = 0; });
    // Byte 7 is the top byte of the size, so the field claims more than two billion bytes.
    with("size field unreasonable", [](auto& b) { b[7] = 0x7F; });
    with("bad magic", [](auto& b) { b[1] = 0x8c; });
    with("not deflate", [](auto& b) { b[2] = 7; });
    // Flag 0x08 announces a stored file name, a valid gzip feature that this format refuses.
    with("optional header fields", [](auto& b) { b[3] = 0x08; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with five bytes in it, so that an empty result proves the output is cleared on
        // failure.
        std::vector<std::uint8_t> out(5, 1);
        std::string why;
        EXPECT_FALSE(UnpackGzipResource(c.block.data(), c.block.size(), out, nullptr, &why));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(why.empty());
    }
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(UnpackGzipResource(nullptr, 100, out));
}

TEST(GzipResource, BmpLayoutChecksEveryOffset)
{
    // A 3 x 2 24-bit picture: rows of 9 bytes padded to 12.
    std::vector<std::uint8_t> bmp(54 + 24, 0);
    // Stores a value in little-endian order, lowest byte first, as BMP headers require.
    auto put32 = [&](std::size_t o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[o + i] = std::uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, std::uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 3);
    put32(22, 2);
    bmp[26] = 1;
    bmp[28] = 24;
    BmpLayout l;
    std::string why;
    ASSERT_TRUE(ReadBmpLayout(bmp.data(), bmp.size(), l, &why)) << why;
    // Three pixels of 3 bytes make 9, padded to the next multiple of 4, which is 12; two such rows
    // give the 24 below.
    EXPECT_EQ(12u, l.rowBytes);
    EXPECT_EQ(24u, l.imageSize); // 0 in the header: height x row size
    EXPECT_EQ(54u, l.bitsOffset);

    // The 30 bytes exceed the 24 that the rows need, so the two sources of the size can be told
    // apart. The buffer grows to match, or the picture would run past its end.
    put32(34, 30); // the header's own image size wins
    bmp.resize(54 + 30);
    ASSERT_TRUE(ReadBmpLayout(bmp.data(), bmp.size(), l, &why)) << why;
    EXPECT_EQ(30u, l.imageSize);

    // Each entry overwrites one header field of the valid 84-byte picture. Bits at 70 plus 30
    // bytes would end at 100, 40 rows of 12 need 480 bytes, and an image size of 10 is below the
    // 24 the rows take.
    struct Bad
    {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    } bad[] = {{"bits past the end", 10, 70}, {"bits inside the header", 10, 20}, {"rows beyond the data", 22, 40},
               {"zero width", 18, 0},         {"odd depth", 28, 7},               {"short info header", 14, 12},
               {"image size below rows", 34, 10}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        auto copy = bmp;
        for (int i = 0; i < 4; ++i)
            copy[b.offset + i] = std::uint8_t(b.value >> (8 * i));
        if (b.offset == 28)
            copy[29] = 0;
        EXPECT_FALSE(ReadBmpLayout(copy.data(), copy.size(), l, &why));
    }
    // 40 bytes cannot hold the 54 bytes of the two headers.
    EXPECT_FALSE(ReadBmpLayout(bmp.data(), 40, l, &why));
}
