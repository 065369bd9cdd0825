/*
 * Tests a TIFF reader that checks the directory first and then delivers pixels in chunks of the
 * caller's size. Valid files come from a libtiff-based helper or from a small builder that writes
 * header, directory, out-of-line values and pixels byte by byte, which also allows contradictory
 * directories. A test sets tags, lays the bytes out, writes them to disk and opens them, which
 * runs ReadHeader. If that answers 0, the pixels are read in a loop and compared with interleaved
 * samples. Offsets depend on the directory size, so they are set only after a first layout.
 */
#include "input/imageformats/TiffFormat.h"
#include "input/imageformats/TiffMessages.h"
#include "tests/input/imageformats/TiffTestFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// A classic TIFF built entry by entry, in either byte order, so that the
// directory can say things libtiff would never write.
struct RawTiff
{
    bool bigEndian = false;
    struct Field
    {
        std::uint16_t type;
        // One element per value, except for rationals, where numerator and denominator are two
        // neighbouring elements.
        std::vector<std::uint32_t> values;
    };
    // TIFF wants directory entries in ascending tag order. The map sorts them, so tests may call
    // Set in any order, and setting a tag again replaces its earlier value.
    std::map<std::uint16_t, Field> fields;
    std::vector<std::uint8_t> pixels;
    std::size_t truncateTo = 0; // 0: whole file

    void Set(std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) { fields[tag] = {type, values}; }

    // Changes nothing in the object, so callers can build once to measure and again with the real
    // offsets. The result is 8 header bytes, a 2-byte entry count, 12 bytes per entry, a 4-byte
    // end mark, the out-of-line values in tag order, then the pixels.
    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> f;
        // Appends the low bytes of a number in the chosen order: 42 in two bytes gives 2A 00 for
        // little-endian and 00 2A for big-endian.
        auto put = [&](std::uint32_t v, int size) {
            for (int i = 0; i < size; ++i) {
                const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
                f.push_back(static_cast<std::uint8_t>(v >> shift));
            }
        };
        // Overwrites four bytes that were already appended, so the position must lie at least four
        // bytes before the end.
        auto putAt = [&](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                f[at + i] = static_cast<std::uint8_t>(v >> (bigEndian ? 8 * (3 - i) : 8 * i));
        };
        f.push_back(bigEndian ? 'M' : 'I');
        f.push_back(bigEndian ? 'M' : 'I');
        put(42, 2);
        put(8, 4);
        // Pixels sit after the directory and its out-of-line values; the
        // caller places its strip offsets there.
        put(static_cast<std::uint32_t>(fields.size()), 2);
        // Remembers positions in the output rather than pointers, because the vector may move as
        // it grows. The field pointers stay valid, as the map does not change here.
        std::vector<std::pair<std::size_t, const Field*>> later;
        for (const auto& [tag, field] : fields) {
            put(tag, 2);
            put(field.type, 2);
            // The count is in values, not in stored numbers: {300, 1} as a rational is two numbers
            // but a count of 1.
            const std::uint32_t count = field.type == 5 ? std::uint32_t(field.values.size() / 2)
                                                        : std::uint32_t(field.values.size());
            put(count, 4);
            const int size = field.type == 3 ? 2 : field.type == 4 || field.type == 5 ? 4 : 1;
            const std::size_t bytes = field.values.size() * size;
            // Up to four bytes of values sit in the entry itself. A single SHORT takes two and is
            // padded, while four SHORTs take eight and go out of line.
            if (bytes <= 4) {
                std::size_t written = 0;
                for (std::uint32_t v : field.values) {
                    put(v, size);
                    written += size;
                }
                // Padding follows the values in both byte orders, because short values start at
                // the left of the four-byte slot.
                for (; written < 4; ++written)
                    f.push_back(0);
            } else {
                later.push_back({f.size(), &field});
                put(0, 4);
            }
        }
        // A next-directory offset of zero ends the chain, so the file has exactly one directory.
        put(0, 4);
        for (auto [at, field] : later) {
            // The current end is where this field's values are about to land, so the offset must
            // be patched before they are appended.
            putAt(at, static_cast<std::uint32_t>(f.size()));
            // Must follow the same size rule as the directory loop, or the count and the stored
            // bytes would disagree.
            const int size = field->type == 3 ? 2 : field->type == 4 || field->type == 5 ? 4 : 1;
            for (std::uint32_t v : field->values)
                put(v, size);
        }
        f.insert(f.end(), pixels.begin(), pixels.end());
        if (truncateTo)
            f.resize(truncateTo);
        return f;
    }
};

constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5, kByte = 1;

// A single-strip chunky image whose strip offset is found after layout.
std::vector<std::uint8_t> Finish(RawTiff t)
{
    // Two passes: the strip offset depends on the directory size.
    t.Set(273, kLong, {0});
    // The placeholder has the same type and count as the final value, so the second pass keeps the
    // size. For the Cmyk image there are 12 entries: 8 + 2 + 144 + 4 is 158, plus 24 bytes of
    // out-of-line values, so the strip starts at 182.
    const std::size_t headerSize = t.Bytes().size() - t.pixels.size();
    t.Set(273, kLong, {static_cast<std::uint32_t>(headerSize)});
    return t.Bytes();
}

// Uncompressed, interleaved, four 8-bit samples, all rows in one strip. The pixel bytes run 3, 10,
// 17 and so on modulo 256. A step of 7 repeats only after 256 bytes, so shifted data is noticed.
// The height is stored as a SHORT and must stay below 65536; the strip offset is still to be
// added.
RawTiff Cmyk(std::uint32_t width, std::uint32_t height)
{
    RawTiff t;
    t.Set(256, kLong, {width});
    t.Set(257, kShort, {height});
    t.Set(258, kShort, {8, 8, 8, 8});
    t.Set(259, kShort, {1});
    t.Set(262, kShort, {5});
    t.Set(277, kShort, {4});
    t.Set(278, kLong, {height});
    t.Set(279, kLong, {width * height * 4});
    t.Set(282, kRational, {300, 1});
    t.Set(283, kRational, {300, 1});
    t.Set(296, kShort, {2});
    for (std::uint32_t i = 0; i < width * height * 4; ++i)
        t.pixels.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return t;
}

struct Opened
{
    TiffFormat codec;
    // Stays -1 until ReadHeader has answered.
    int rc = -1;
};

// A failing ReadHeader is not a test failure here; its code is handed back so that tests can
// expect a refusal.
std::unique_ptr<Opened> Open(const std::vector<std::uint8_t>& bytes, const std::string& name)
{
    const auto path = TestDir() / name;
    WriteBytes(path, bytes);
    auto o = std::make_unique<Opened>();
    EXPECT_EQ(o->codec.File().OpenPath(path.c_str(), O_RDONLY), 0);
    o->rc = o->codec.ReadHeader();
    return o;
}

// Asks for chunks until the codec reports the end or an error, and leaves the code in *rc. The
// image comes back at full size even after an error, so callers must look at *rc. A percentage is
// stored only for calls that did not report the end; in the 30000-byte case that gives three, and
// a fourth call brings the end.
std::vector<std::uint8_t> ReadAll(TiffFormat& codec, std::uint32_t chunk, int* rc, std::vector<double>* percents = nullptr)
{
    std::uint32_t size = 0;
    codec.GetImageSize(&size);
    std::vector<std::uint8_t> image(size);
    *rc = codec.BeginRead(image.data(), chunk);
    for (std::int16_t done = 0; *rc == 0;) {
        *rc = codec.ReadNext(&done);
        if (done || *rc)
            break;
        if (percents)
            percents->push_back(codec.GetPercentDone());
    }
    return image;
}

TEST(TiffFormat, ReadsWhatLibtiffWrites)
{
    struct Case
    {
        const char* name;
        TiffLayout layout;
    };
    const Case cases[] = {
        {"rgb", {.width = 33, .height = 21, .samples = 3}},
        {"cmyk", {.width = 40, .height = 17, .samples = 4, .photometric = 5, .rowsPerStrip = 3}},
        {"six", {.width = 9, .height = 9, .samples = 6, .photometric = 5}},
        {"planar", {.width = 12, .height = 5, .samples = 3, .planar = 2, .rowsPerStrip = 5}},
        {"gray", {.width = 10, .height = 4, .samples = 1, .photometric = 1}},
        {"tiled", {.width = 40, .height = 20, .samples = 4, .photometric = 5, .tiled = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = WriteTestTiff(c.layout, std::string("own_") + c.name + ".tif");
        auto o = Open(ReadBytes(path), std::string("copy_") + c.name + ".tif");
        ASSERT_EQ(o->rc, 0);
        std::uint32_t w = 0, h = 0;
        std::uint16_t spp = 0;
        o->codec.GetImageWidth(&w);
        o->codec.GetImageLength(&h);
        o->codec.GetSamplesPerPixel(&spp);
        EXPECT_EQ(w, c.layout.width);
        EXPECT_EQ(h, c.layout.height);
        EXPECT_EQ(spp, c.layout.samples);
        std::uint32_t num = 0, den = 0;
        o->codec.GetXResolution(&num, &den);
        EXPECT_DOUBLE_EQ(double(num) / den, 300.0);
        int rc = 0;
        // An rgb row is 33 x 3 = 99 bytes, so chunks of 100 bytes cross row borders.
        const auto image = ReadAll(o->codec, 100, &rc);
        ASSERT_EQ(rc, 0);
        if (c.layout.tiled)
            continue; // the test file's tiles are blank; the tile path is checked below
        // The expected order is interleaved for the planar file too, so its separate planes must
        // have been merged.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::uint32_t s = 0; s < spp; ++s)
                    ASSERT_EQ(image[(std::size_t(y) * w + x) * spp + s], TestSample(x, y, s, 8))
                        << x << "," << y << "," << s;
    }
}

TEST(TiffFormat, ByteOrdersGiveTheSameImage)
{
    RawTiff little = Cmyk(5, 3);
    RawTiff big = little;
    big.bigEndian = true;
    auto a = Open(Finish(little), "ii.tif");
    auto b = Open(Finish(big), "mm.tif");
    ASSERT_EQ(a->rc, 0);
    ASSERT_EQ(b->rc, 0);
    // The tests run on a little-endian host, so an MM file counts as foreign byte order.
    EXPECT_FALSE(b->codec.SameByteOrder());
    std::uint32_t wa = 0, wb = 0, ha = 0, hb = 0;
    a->codec.GetImageWidth(&wa);
    b->codec.GetImageWidth(&wb);
    a->codec.GetImageLength(&ha); // a SHORT in both
    b->codec.GetImageLength(&hb);
    EXPECT_EQ(wa, 5u);
    EXPECT_EQ(wb, 5u);
    EXPECT_EQ(ha, 3u);
    EXPECT_EQ(hb, 3u);
    int rc1 = 0, rc2 = 0;
    // 5 x 3 x 4 is 60 bytes, so chunks of 7 end with a partial one of 4. The samples are single
    // bytes, so both files must yield the same pixels.
    EXPECT_EQ(ReadAll(a->codec, 7, &rc1), little.pixels);
    EXPECT_EQ(ReadAll(b->codec, 7, &rc2), little.pixels);
    EXPECT_EQ(rc1, 0);
    EXPECT_EQ(rc2, 0);
}

TEST(TiffFormat, RefusesWhatItCannotRead)
{
    auto cmyk = Finish(Cmyk(4, 4));
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int expected;
    };
    std::vector<Case> cases;
    auto mark = cmyk;
    // The two order bytes must agree; "IM" is neither "II" nor "MM".
    mark[1] = 'M';
    cases.push_back({"IM mark", mark, TiffFormat::kNotTiff});
    auto magic = cmyk;
    // Byte 2 is the low byte of the little-endian 42.
    magic[2] = 43;
    cases.push_back({"magic 43", magic, TiffFormat::kNotTiff});
    cases.push_back({"two bytes", {'I', 'I'}, TiffFormat::kNotTiff});
    {
        RawTiff t = Cmyk(4, 4);
        t.Set(258, kShort, {8, 8, 8, 16});
        cases.push_back({"mixed bits", Finish(t), TiffFormat::kBadDirectory});
        // Three bit depths for four samples.
        t.Set(258, kShort, {8, 8, 8});
        cases.push_back({"bits count", Finish(t), TiffFormat::kBadDirectory});
    }
    {
        RawTiff t = Cmyk(4, 4);
        // An unexpected tag can fail the whole directory, unlike tag 700, which a later test shows
        // to be skipped.
        t.Set(200, kShort, {1});
        cases.push_back({"tag 200", Finish(t), TiffFormat::kBadDirectory});
    }
    {
        RawTiff t = Cmyk(4, 4);
        t.Set(262, kShort, {2});
        t.Set(259, kShort, {5});
        cases.push_back({"rgb lzw", Finish(t), TiffFormat::kBadCompression});
    }
    {
        RawTiff t = Cmyk(4, 4);
        // The value 1 is valid for this tag, but LONG is the wrong type for it, and that alone is
        // refused.
        t.Set(259, kLong, {1});
        cases.push_back({"wrong type", Finish(t), TiffFormat::kBadDirectory});
    }
    {
        RawTiff t = Cmyk(4, 4);
        t.Set(262, kShort, {3});
        cases.push_back({"palette", Finish(t), TiffFormat::kBadDirectory});
    }
    {
        RawTiff t = Cmyk(4, 4);
        t.Set(296, kShort, {4});
        cases.push_back({"unit 4", Finish(t), TiffFormat::kBadDirectory});
    }
    {
        RawTiff t = Cmyk(4, 4);
        t.Set(256, kLong, {0});
        cases.push_back({"width 0", Finish(t), TiffFormat::kBadDirectory});
    }
    {
        // Offsets of more strips than the image has.
        RawTiff t = Cmyk(4, 4);
        // Two rows per strip over four rows make two strips, while the file still gives one offset
        // and one byte count.
        t.Set(278, kLong, {2});
        cases.push_back({"strip count", Finish(t), TiffFormat::kBadDirectory});
    }
    {
        RawTiff t = Cmyk(4, 4);
        t.fields.erase(278);
        t.fields.erase(279);
        // Built with Bytes directly, because Finish would replace the three offsets with one.
        t.Set(273, kLong, {8, 9, 10});
        cases.push_back({"no counts, three strips", t.Bytes(), TiffFormat::kBadDirectory});
    }
    {
        // An image whose size does not fit 32 bits.
        RawTiff t = Cmyk(4, 4);
        // 70000 x 70000 x 4 is 19,600,000,000 bytes, far above 4,294,967,295. The height becomes a
        // LONG because 70000 does not fit a SHORT.
        t.Set(256, kLong, {70000});
        t.Set(257, kLong, {70000});
        t.Set(279, kLong, {16});
        cases.push_back({"huge", Finish(t), TiffFormat::kBadDirectory});
    }
    {
        // A directory claiming more entries than the file holds.
        auto bytes = cmyk;
        // Bytes 8 and 9 hold the entry count. FF 7F reads as 32767 entries, or 393,204 bytes of
        // directory.
        bytes[8] = 0xFF;
        bytes[9] = 0x7F;
        cases.push_back({"entry count", bytes, TiffFormat::kBadDirectory});
    }
    {
        auto bytes = cmyk;
        // Changes the offset from 8 to 240. The file is 182 + 64 = 246 bytes long, so six bytes
        // remain there, less than one 12-byte entry.
        bytes[4] = 0xF0; // directory offset past the end
        cases.push_back({"ifd offset", bytes, TiffFormat::kBadDirectory});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = Open(c.bytes, "bad.tif");
        EXPECT_EQ(o->rc, c.expected);
    }
}

TEST(TiffFormat, HeaderRulesAndPixelDelivery)
{
    {
        SCOPED_TRACE("gray without samples per pixel");
        // Tags 277 and 259 are left out as well, so the reader must fall back to one uncompressed
        // sample.
        RawTiff t;
        t.Set(256, kShort, {4});
        t.Set(257, kShort, {2});
        t.Set(258, kShort, {8});
        t.Set(262, kShort, {0});
        t.Set(278, kShort, {2});
        t.Set(279, kShort, {8});
        t.Set(282, kRational, {72, 1});
        t.Set(283, kRational, {72, 1});
        t.pixels = {0, 1, 2, 3, 250, 251, 254, 255};
        auto o = Open(Finish(t), "gray.tif");
        ASSERT_EQ(o->rc, 0);
        std::uint16_t spp = 0;
        o->codec.GetSamplesPerPixel(&spp);
        EXPECT_EQ(spp, 1);
        int rc = 0;
        const auto image = ReadAll(o->codec, 3, &rc);
        EXPECT_EQ(rc, 0);
        // White is zero: delivered inverted.
        EXPECT_EQ(image, (std::vector<std::uint8_t> {255, 254, 253, 252, 5, 4, 1, 0}));
    }
    {
        SCOPED_TRACE("strips from the offsets");
        RawTiff t = Cmyk(1, 100);
        t.fields.erase(278);
        // The counts fit 34, 34 and 32 rows of four bytes. Without tag 278 the reader has to
        // derive the 34 itself: 100 rows over three strips, rounded up.
        t.Set(279, kLong, {136, 136, 128});
        t.Set(273, kLong, {0, 0, 0});
        auto bytes = t.Bytes();
        auto o = Open(bytes, "strips.tif");
        ASSERT_EQ(o->rc, 0);
        std::uint32_t rows = 0;
        o->codec.GetRowsPerStrip(&rows);
        EXPECT_EQ(rows, 34u);
    }
    {
        SCOPED_TRACE("packbits passes the header, not the read");
        RawTiff t = Cmyk(4, 4);
        t.Set(259, kShort, {32773});
        auto o = Open(Finish(t), "packbits.tif");
        ASSERT_EQ(o->rc, 0);
        std::vector<std::uint8_t> image(64);
        // Starting the read still answers 0; the compression is refused only when the first chunk
        // is fetched.
        ASSERT_EQ(o->codec.BeginRead(image.data(), 64), 0);
        std::int16_t done = 0;
        EXPECT_EQ(o->codec.ReadNext(&done), TiffFormat::kBadRead);
        EXPECT_EQ(o->codec.GetPercentDone(), 0.0);
    }
    {
        SCOPED_TRACE("planar with one strip per plane");
        RawTiff t;
        t.Set(256, kShort, {2});
        t.Set(257, kShort, {1});
        t.Set(258, kShort, {8, 8, 8});
        t.Set(262, kShort, {2});
        t.Set(277, kShort, {3});
        t.Set(278, kShort, {1});
        t.Set(279, kShort, {2, 2, 2});
        t.Set(284, kShort, {2});
        t.pixels = {10, 11, 20, 21, 30, 31};
        t.Set(273, kLong, {0, 0, 0});
        // Finish handles only one strip, so the three offsets are placed by hand. The six pixel
        // bytes are the end of the file, two per plane.
        const std::uint32_t start = static_cast<std::uint32_t>(t.Bytes().size() - 6);
        t.Set(273, kLong, {start, start + 2, start + 4});
        auto o = Open(t.Bytes(), "planar.tif");
        ASSERT_EQ(o->rc, 0);
        int rc = 0;
        EXPECT_EQ(ReadAll(o->codec, 6, &rc), (std::vector<std::uint8_t> {10, 20, 30, 11, 21, 31}));
        EXPECT_EQ(rc, 0);
    }
    {
        SCOPED_TRACE("tag 700 ignored, blobs kept");
        RawTiff t = Cmyk(2, 2);
        t.Set(700, kByte, {'<', 'x', '/', '>', '!'});
        // Type 2 is ASCII: four names, each closed by a zero byte. The blob must keep the inner
        // zeros, so "M" is found at offset 2.
        t.Set(333, 2, {'C', 0, 'M', 0, 'Y', 0, 'K', 0});
        auto o = Open(Finish(t), "blobs.tif");
        ASSERT_EQ(o->rc, 0);
        EXPECT_EQ(o->codec.InkNames().size(), 8u);
        // CopyBlob gets no buffer size, so the array must be at least as long as the blob.
        char names[8];
        EXPECT_EQ(TiffFormat::CopyBlob(o->codec.InkNames(), names), 0);
        EXPECT_STREQ(names + 2, "M");
        EXPECT_EQ(TiffFormat::CopyBlob(o->codec.IptcBlob(), names), TiffFormat::kEmpty);
    }
    {
        SCOPED_TRACE("chunks and percentages");
        RawTiff t = Cmyk(100, 75); // 30000 bytes
        auto o = Open(Finish(t), "chunks.tif");
        ASSERT_EQ(o->rc, 0);
        std::vector<double> percents;
        int rc = 0;
        EXPECT_EQ(ReadAll(o->codec, 10000, &rc, &percents), t.pixels);
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(percents.size(), 3u);
        EXPECT_NEAR(percents[0], 33.3, 0.05);
        EXPECT_NEAR(percents[1], 66.7, 0.05);
        EXPECT_DOUBLE_EQ(percents[2], 100.0);
    }
    {
        SCOPED_TRACE("pixels cut short");
        RawTiff t = Cmyk(10, 10);
        auto bytes = Finish(t);
        // Only pixels are lost, 50 of 400 bytes. The header still passes and the error appears
        // during the read.
        bytes.resize(bytes.size() - 50);
        auto o = Open(bytes, "short.tif");
        ASSERT_EQ(o->rc, 0);
        int rc = 0;
        ReadAll(o->codec, 10000, &rc);
        EXPECT_EQ(rc, TiffFormat::kBadRead);
    }
    {
        SCOPED_TRACE("tiles placed and clipped");
        RawTiff t;
        t.Set(256, kShort, {3});
        t.Set(257, kShort, {3});
        t.Set(258, kShort, {8});
        t.Set(262, kShort, {1});
        t.Set(322, kShort, {2});
        t.Set(323, kShort, {2});
        t.Set(325, kLong, {4, 4, 4, 4});
        // Four 2x2 tiles in order; the image keeps the top-left 3x3.
        t.pixels = {1, 2, 4, 5, 3, 0, 6, 0, 7, 8, 0, 0, 9, 0, 0, 0};
        t.Set(282, kRational, {72, 1});
        t.Set(283, kRational, {72, 1});
        t.Set(324, kLong, {0, 0, 0, 0});
        const std::uint32_t start = static_cast<std::uint32_t>(t.Bytes().size() - t.pixels.size());
        t.Set(324, kLong, {start, start + 4, start + 8, start + 12});
        auto o = Open(t.Bytes(), "tiles.tif");
        ASSERT_EQ(o->rc, 0);
        int rc = 0;
        // Chunks of 5 bytes cut through the 3-byte rows, so placing tiles must not depend on the
        // chunk size.
        EXPECT_EQ(ReadAll(o->codec, 5, &rc), (std::vector<std::uint8_t> {1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(rc, 0);
    }
}

} // namespace
