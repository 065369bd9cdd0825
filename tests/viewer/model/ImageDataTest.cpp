// The image raster: TIFF layouts reduced to 8 bits, refusals, physical size,
// the DIB sections and row addressing.

#include "tests/support/TiffPixels.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/ImageData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace image_data_test {

using namespace modeltest;

TiffSpec Spec(std::uint32_t width, std::uint32_t height, std::uint16_t samples, std::uint16_t bits,
              std::uint16_t photometric)
{
    TiffSpec s;
    s.width = width;
    s.height = height;
    s.samples = samples;
    s.bits = bits;
    s.photometric = photometric;
    return s;
}

TiffSpec Strips(TiffSpec s, std::uint32_t rowsPerStrip, std::uint16_t compression = COMPRESSION_NONE)
{
    s.rowsPerStrip = rowsPerStrip;
    s.compression = compression;
    return s;
}

// Reads path with libtiff's own messages silenced, as the analyser does.
bool Read(CImageData& image, const fs::path& path)
{
    TIFFErrorHandler error = TIFFSetErrorHandler(nullptr), warning = TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    const bool ok = t && image.ReadTiff(t);
    if (t)
        TIFFClose(t);
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    return ok;
}

struct LayoutCase
{
    const char* name;
    TiffSpec spec;
    std::int32_t layout;
    std::int32_t bitsPerPixel; // bytes per pixel x 8
    bool engineFormat;
};

class ImageDataLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

// Each stored row comes back as libtiff reads it, bottom-up in the block,
// whatever the strips, compression, byte order or fill order; 16-bit
// samples give their high bytes, CIELab a and b their offset.
TEST_P(ImageDataLayouts, RowsAreReducedToEightBits)
{
    const LayoutCase& c = GetParam();
    quarel::test::ScopedTempDir dir(c.name);
    const fs::path p = dir.path / "image.tif";
    ASSERT_TRUE(WriteTiff(p, c.spec));
    CImageData image;
    ASSERT_TRUE(Read(image, p)) << image.GetLastError();
    EXPECT_EQ(c.layout, image.GetLayout());
    EXPECT_EQ(c.bitsPerPixel, image.GetBytesPerPixel() * 8);
    std::int32_t bpp = 0, format = 0;
    std::uint32_t space = 0;
    EXPECT_EQ(c.engineFormat, image.GetEngineFormat(&bpp, &space, &format));

    const quarel::test::TiffRows rows = quarel::test::ReadTiffRows(p);
    ASSERT_TRUE(rows.ok);
    const std::size_t rowBytes = std::size_t(c.spec.width) * image.GetBytesPerPixel();
    for (std::uint32_t r = 0; r < c.spec.height; ++r) {
        const std::uint8_t* row = image.GetRow(std::int32_t(r));
        ASSERT_EQ(image.GetPixels() + (c.spec.height - 1 - r) * rowBytes, row);
        for (std::size_t k = 0; k < rowBytes; ++k) {
            std::uint8_t expected = rows.rows[r][k];
            if (c.spec.bits == 16 && c.layout != ImageLayout::RGB4Byte) {
                std::uint16_t w;
                std::memcpy(&w, rows.rows[r].data() + 2 * k, 2);
                expected = std::uint8_t(w >> 8);
            }
            if (c.layout == ImageLayout::Lab8 && k % 3 != 0)
                expected = std::uint8_t(expected + 128);
            ASSERT_EQ(expected, row[k]) << "row " << r << " byte " << k;
        }
    }
}

const LayoutCase kLayouts[] = {
    {"rgb8", Spec(5, 3, 3, 8, PHOTOMETRIC_RGB), ImageLayout::RGB8, 24, true},
    {"rgb16", Spec(5, 3, 3, 16, PHOTOMETRIC_RGB), ImageLayout::RGB8, 24, true},
    {"rgba8", [] { auto s = Spec(5, 3, 4, 8, PHOTOMETRIC_RGB); s.extraSamples = 1; return s; }(),
     ImageLayout::RGB4Byte, 32, false},
    {"cmyk8", Spec(5, 3, 4, 8, PHOTOMETRIC_SEPARATED), ImageLayout::CMYK8, 32, true},
    {"cmyk16", Spec(5, 3, 4, 16, PHOTOMETRIC_SEPARATED), ImageLayout::CMYK8, 32, true},
    // Uncompressed strips are read from the file in chunks of rows: several
    // rows a chunk, a strip in several chunks, a row wider than a chunk.
    {"rgb8_strips_of_7", Strips(Spec(37, 40, 3, 8, PHOTOMETRIC_RGB), 7), ImageLayout::RGB8, 24, true},
    {"rgb8_strips_in_chunks", Strips(Spec(4000, 11, 3, 8, PHOTOMETRIC_RGB), 5), ImageLayout::RGB8, 24, true},
    {"rgb8_wide_rows", Strips(Spec(12000, 3, 3, 8, PHOTOMETRIC_RGB), 3), ImageLayout::RGB8, 24, true},
    {"rgb8_one_strip", Strips(Spec(300, 200, 3, 8, PHOTOMETRIC_RGB), 200), ImageLayout::RGB8, 24, true},
    {"cmyk8_strips_of_5", Strips(Spec(9, 12, 4, 8, PHOTOMETRIC_SEPARATED), 5), ImageLayout::CMYK8, 32, true},
    {"lab8_strips_of_4", Strips(Spec(10, 9, 3, 8, PHOTOMETRIC_CIELAB), 4), ImageLayout::Lab8, 24, true},
    {"rgb16_big_endian", [] { auto s = Strips(Spec(6, 9, 3, 16, PHOTOMETRIC_RGB), 4); s.bigEndian = true;
                              return s; }(), ImageLayout::RGB8, 24, true},
    {"rgba16_big_endian", [] { auto s = Strips(Spec(6, 9, 4, 16, PHOTOMETRIC_RGB), 4); s.extraSamples = 1;
                               s.bigEndian = true; return s; }(), ImageLayout::RGB4Byte, 32, false},
    // Layouts read through libtiff's scanlines.
    {"rgb8_lzw", Strips(Spec(37, 40, 3, 8, PHOTOMETRIC_RGB), 7, COMPRESSION_LZW), ImageLayout::RGB8, 24, true},
    {"cmyk16_deflate", Strips(Spec(9, 12, 4, 16, PHOTOMETRIC_SEPARATED), 5, COMPRESSION_ADOBE_DEFLATE),
     ImageLayout::CMYK8, 32, true},
    {"lab8_packbits", Strips(Spec(10, 9, 3, 8, PHOTOMETRIC_CIELAB), 4, COMPRESSION_PACKBITS), ImageLayout::Lab8, 24,
     true},
    {"rgb8_lsb_fill_order", [] { auto s = Strips(Spec(7, 6, 3, 8, PHOTOMETRIC_RGB), 2); s.fillOrder = FILLORDER_LSB2MSB;
                                 return s; }(), ImageLayout::RGB8, 24, true},
};

INSTANTIATE_TEST_SUITE_P(Tiff, ImageDataLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageData, RefusedTiffsLeaveTheObjectEmpty)
{
    quarel::test::ScopedTempDir dir("refused");
    const struct
    {
        const char* name;
        TiffSpec spec;
    } cases[] = {
        {"cmyk 5 samples", Spec(4, 3, 5, 8, PHOTOMETRIC_SEPARATED)},
        {"lab 16", Spec(4, 3, 3, 16, PHOTOMETRIC_CIELAB)},
        {"grey", Spec(4, 3, 1, 8, PHOTOMETRIC_MINISBLACK)},
        {"palette", Spec(4, 3, 1, 8, PHOTOMETRIC_PALETTE)},
        {"12 bits", Spec(4, 3, 3, 12, PHOTOMETRIC_RGB)},
        {"32-bit rgb", Spec(4, 3, 3, 32, PHOTOMETRIC_RGB)},
        {"separate planes", [] { auto s = Spec(4, 3, 3, 8, PHOTOMETRIC_RGB); s.planar = PLANARCONFIG_SEPARATE;
                                 return s; }()},
        {"rgb 2 samples", Spec(4, 3, 2, 8, PHOTOMETRIC_RGB)},
    };
    for (const auto& c : cases) {
        const fs::path p = dir.path / (std::string(c.name) + ".tif");
        WriteTiff(p, c.spec);
        CImageData image;
        EXPECT_FALSE(Read(image, p)) << c.name;
        EXPECT_EQ(nullptr, image.GetPixels()) << c.name;
        EXPECT_EQ(nullptr, image.GetDibHandle(1)) << c.name;
    }
}

TEST(ImageData, LabStoresSignedAAndBWithAnOffset)
{
    quarel::test::ScopedTempDir dir("lab");
    TiffSpec s = Spec(2, 1, 3, 8, PHOTOMETRIC_CIELAB);
    s.pixels = {200, std::uint8_t(std::int8_t(-20)), 30, 0, std::uint8_t(std::int8_t(-128)), 127};
    ASSERT_TRUE(WriteTiff(dir.path / "lab.tif", s));
    CImageData image;
    ASSERT_TRUE(Read(image, dir.path / "lab.tif")) << image.GetLastError();
    EXPECT_EQ(ImageLayout::Lab8, image.GetLayout());
    const std::uint8_t* p = image.GetRow(0);
    const std::uint8_t expected[6] = {200, 108, 158, 0, 0, 255};
    EXPECT_EQ(0, std::memcmp(expected, p, 6));
    std::int32_t bpp = 0, format = 0;
    std::uint32_t space = 0;
    ASSERT_TRUE(image.GetEngineFormat(&bpp, &space, &format));
    EXPECT_EQ(3, bpp);
    EXPECT_EQ(CmsSig("Lab "), space);
    EXPECT_EQ(CmsPixelFormat::Lab8, format);
}

TEST(ImageData, PhysicalSizeFollowsTheResolution)
{
    quarel::test::ScopedTempDir dir("size");
    const struct
    {
        const char* name;
        std::uint32_t width, height;
        std::uint16_t unit;
        float x, y;
        double widthMm, heightMm;
    } cases[] = {
        {"none", 720, 360, 0, 0, 0, 254.0, 127.0},
        {"300 per cm", 3000, 30, RESUNIT_CENTIMETER, 300, 300, 100.0, 1.0},
        {"300 per inch", 600, 300, RESUNIT_INCH, 300, 150, 50.8, 50.8},
        {"unit none", 720, 360, RESUNIT_NONE, 300, 300, 254.0, 127.0},
        // A zero resolution measures as 72 per inch, not as an infinite size.
        {"zero", 720, 360, RESUNIT_INCH, 0, 0, 254.0, 127.0},
    };
    for (const auto& c : cases) {
        TiffSpec s = Spec(c.width, c.height, 3, 8, PHOTOMETRIC_RGB);
        s.resolutionUnit = c.unit;
        s.xResolution = c.x;
        s.yResolution = c.y;
        const fs::path p = dir.path / (std::string(c.name) + ".tif");
        ASSERT_TRUE(WriteTiff(p, s)) << c.name;
        CImageData image;
        ASSERT_TRUE(Read(image, p)) << c.name;
        EXPECT_NEAR(c.widthMm, image.GetWidthMm(), 1e-6) << c.name;
        EXPECT_NEAR(c.heightMm, image.GetHeightMm(), 1e-6) << c.name;
    }
}

// A resolution stored as 0/0 (a file libtiff would not write) measures as
// 72 per inch too.
TEST(ImageData, ZeroOverZeroResolutionMeasuresAt72)
{
    quarel::test::ScopedTempDir dir("zero-over-zero");
    TiffSpec s = Spec(720, 360, 3, 8, PHOTOMETRIC_RGB);
    s.resolutionUnit = RESUNIT_INCH;
    s.xResolution = s.yResolution = 300;
    const fs::path p = dir.path / "image.tif";
    ASSERT_TRUE(WriteTiff(p, s));
    std::string bytes = quarel::test::ReadWholeFile(p);
    const std::string rational("\x2C\x01\0\0\x01\0\0\0", 8);
    int patched = 0;
    for (std::size_t at = bytes.find(rational); at != std::string::npos; at = bytes.find(rational, at + 8), ++patched)
        std::memset(&bytes[at], 0, 8);
    ASSERT_EQ(2, patched);
    quarel::test::WriteWholeFile(p, bytes);
    CImageData image;
    ASSERT_TRUE(Read(image, p)) << image.GetLastError();
    EXPECT_TRUE(std::isfinite(image.GetWidthMm()));
    EXPECT_NEAR(254.0, image.GetWidthMm(), 1e-6);
    EXPECT_NEAR(127.0, image.GetHeightMm(), 1e-6);
}

TEST(ImageData, SectionsAndRowAddressing)
{
    CImageData image;
    EXPECT_EQ(nullptr, image.GetRow(0));
    ASSERT_TRUE(image.Create(ImageLayout::RGB8, 5, 4));
    EXPECT_EQ(16, image.GetDibStride());
    EXPECT_EQ(image.GetPixels(), image.GetRow(-1));
    EXPECT_EQ(nullptr, image.GetRow(4));
    EXPECT_EQ(image.GetPixels() + 3 * 15, image.GetRow(0));
    for (int section : {0, 1}) {
        DibBitmapDesc d;
        ASSERT_TRUE(DibGetBitmap(image.GetDibHandle(section), &d));
        EXPECT_EQ(5, d.width);
        EXPECT_EQ(4, d.height);
        EXPECT_EQ(24, d.bitsPixel);
        EXPECT_EQ(16, d.widthBytes);
        EXPECT_EQ(2835, image.GetDibHandle(section)->header.biXPelsPerMeter);
        EXPECT_EQ(image.GetDibBits(section), d.bits);
    }
    EXPECT_EQ(nullptr, image.GetDibHandle(2));

    const std::uint8_t row[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    image.SetDibRow(1, 0, row);
    EXPECT_EQ(0, std::memcmp(row, image.GetDibBits(1) + 3 * 16, 15));
    image.SetRow(3, row);
    EXPECT_EQ(0, std::memcmp(row, image.GetPixels(), 15));
    image.SetRow(4, row); // past the end: ignored

    // A layout past the last is refused; a later good Create works.
    EXPECT_FALSE(image.Create(6, 5, 4));
    EXPECT_EQ(nullptr, image.GetPixels());
    bool ok = false;
    CImageData sized(ImageLayout::CMYK16, 2, 3, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(3, sized.GetWidth());
    EXPECT_EQ(2, sized.GetHeight());
    std::int32_t bpp = 0, format = 0;
    std::uint32_t space = 0;
    ASSERT_TRUE(sized.GetEngineFormat(&bpp, &space, &format));
    EXPECT_EQ(8, bpp);
    EXPECT_EQ(CmsPixelFormat::Cmyk16, format);
}

TEST(ImageData, CreateFromBitmapCopiesRowsTopDown)
{
    const std::uint8_t bits[2 * 8] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    ImageBitmapDesc d;
    d.format = CmsPixelFormat::Rgb8;
    d.bits = bits;
    d.width = 2;
    d.height = 2;
    d.stride = 8;
    d.widthMm = 3.5;
    d.heightMm = 4.5;
    CImageData image;
    ASSERT_TRUE(image.CreateFromBitmap(d));
    EXPECT_EQ(0, std::memcmp(bits, image.GetRow(0), 6));
    EXPECT_EQ(0, std::memcmp(bits + 8, image.GetRow(1), 6));
    EXPECT_EQ(3.5, image.GetWidthMm());
    d.format = CmsPixelFormat::Bgr8;
    EXPECT_FALSE(image.CreateFromBitmap(d));
}

// Truncated files and headers claiming sizes past what can be held: refused
// with a reason, before any claimed memory is asked for.
TEST(ImageData, DamagedAndHostileTiffsAreRefused)
{
    quarel::test::ScopedTempDir dir("hostile");
    const fs::path good = dir.path / "good.tif";
    ASSERT_TRUE(WriteTiff(good, Spec(64, 8, 3, 8, PHOTOMETRIC_RGB)));
    const std::string bytes = quarel::test::ReadWholeFile(good);
    for (std::size_t cut : {std::size_t(20), bytes.size() / 3, bytes.size() / 2, bytes.size() - 10}) {
        const fs::path p = dir.path / ("cut" + std::to_string(cut) + ".tif");
        quarel::test::WriteWholeFile(p, bytes.substr(0, cut));
        CImageData image;
        EXPECT_FALSE(Read(image, p)) << cut;
        EXPECT_EQ(nullptr, image.GetPixels()) << cut;
    }
    const struct
    {
        const char* name;
        quarel::test::ClaimedTiff tiff;
        const char* reason;
    } cases[] = {
        {"100000x100000 one strip", {100000, 100000, 100000, 1}, "larger than the viewer can hold"},
        {"100000x100000", {100000, 100000, 1, 100000}, ""}, // libtiff may refuse it first
        {"4x4000000000", {4, 4000000000u, 4000000000u, 1}, ""},
        {"0x3", {0, 3, 1, 3}, ""},
        {"100000x3 without pixels", {100000, 3, 3, 1}, "cannot be read"},
    };
    for (const auto& c : cases) {
        const fs::path p = dir.path / (std::string(c.name) + ".tif");
        ASSERT_TRUE(quarel::test::WriteClaimedTiff(p, c.tiff)) << c.name;
        CImageData image;
        EXPECT_FALSE(Read(image, p)) << c.name;
        EXPECT_EQ(nullptr, image.GetPixels()) << c.name;
        EXPECT_NE(std::string::npos, image.GetLastError().find(c.reason)) << c.name << ": " << image.GetLastError();
    }
}

// Sets entry index of a strip array (273: offsets, 279: byte counts) in a
// little-endian TIFF; false when the array is not found or the value does
// not fit its type.
bool PatchStripArray(std::string& bytes, std::uint16_t tag, std::uint32_t index, std::uint32_t value)
{
    auto get = [&bytes](std::size_t at, int size) {
        std::uint32_t v = 0;
        for (int i = size - 1; i >= 0; --i)
            v = (v << 8) | std::uint8_t(bytes.at(at + std::size_t(i)));
        return v;
    };
    const std::size_t ifd = get(4, 4);
    for (std::uint32_t e = 0, entries = get(ifd, 2); e < entries; ++e) {
        const std::size_t entry = ifd + 2 + 12 * std::size_t(e);
        if (get(entry, 2) != tag)
            continue;
        const std::uint32_t type = get(entry + 2, 2), count = get(entry + 4, 4);
        const int size = type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : 0;
        if (size == 0 || index >= count || (size == 2 && value > 0xFFFF))
            return false;
        const std::size_t array = std::size_t(count) * size <= 4 ? entry + 8 : get(entry + 8, 4);
        for (int i = 0; i < size; ++i)
            bytes.at(array + std::size_t(index) * size + std::size_t(i)) = char((value >> (8 * i)) & 0xFF);
        return true;
    }
    return false;
}

// A strip table pointing past the end of the file refuses the image before
// its rows are read; so does a strip holding fewer bytes than its rows.
TEST(ImageData, StripsPastTheEndOfTheFileAreRefused)
{
    quarel::test::ScopedTempDir dir("strips");
    const fs::path good = dir.path / "good.tif";
    ASSERT_TRUE(WriteTiff(good, Strips(Spec(64, 8, 3, 8, PHOTOMETRIC_RGB), 2)));
    const std::string bytes = quarel::test::ReadWholeFile(good);
    const std::uint32_t size = std::uint32_t(bytes.size());
    const struct
    {
        const char* name;
        std::uint16_t tag;
        std::uint32_t strip, value;
    } cases[] = {
        {"offset past the end", 273, 2, size + 100},
        {"last strip starting at the end", 273, 3, size},
        // (libtiff recounts all strips when the first two differ, so the
        // later ones are changed.)
        {"byte count past the end", 279, 3, 0xFFFF},
        {"strip shorter than its rows", 279, 2, 10},
    };
    for (const auto& c : cases) {
        std::string damaged = bytes;
        ASSERT_TRUE(PatchStripArray(damaged, c.tag, c.strip, c.value)) << c.name;
        const fs::path p = dir.path / (std::string(c.name) + ".tif");
        quarel::test::WriteWholeFile(p, damaged);
        CImageData image;
        EXPECT_FALSE(Read(image, p)) << c.name;
        EXPECT_EQ(nullptr, image.GetPixels()) << c.name;
        EXPECT_EQ(nullptr, image.GetDibHandle(0)) << c.name;
        EXPECT_NE(std::string::npos, image.GetLastError().find("cannot be read")) << c.name << ": "
                                                                                  << image.GetLastError();
    }
    CImageData image;
    EXPECT_TRUE(Read(image, good)) << image.GetLastError();
}

// A TIFF in memory behind libtiff's client procedures; its size procedure
// may not know the size (0).
struct MemoryTiff
{
    std::string bytes;
    std::uint64_t position = 0;
    bool tellsSize = true;

    static tmsize_t Read(thandle_t h, void* to, tmsize_t n)
    {
        auto* m = static_cast<MemoryTiff*>(h);
        const std::uint64_t left = m->position < m->bytes.size() ? m->bytes.size() - m->position : 0;
        const std::size_t count = std::size_t(std::min<std::uint64_t>(left, std::uint64_t(n)));
        std::memcpy(to, m->bytes.data() + m->position, count);
        m->position += count;
        return tmsize_t(count);
    }
    static tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
    static toff_t Seek(thandle_t h, toff_t to, int whence)
    {
        auto* m = static_cast<MemoryTiff*>(h);
        m->position = whence == SEEK_SET ? to : whence == SEEK_CUR ? m->position + to : m->bytes.size() + to;
        return m->position;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h)
    {
        auto* m = static_cast<MemoryTiff*>(h);
        return m->tellsSize ? m->bytes.size() : 0;
    }
};

// The rows are read through the TIFF's own read procedure, so a TIFF opened
// on any reader gives libtiff's pixels, whether or not it tells its size.
TEST(ImageData, TiffsOnAnyReaderGiveLibtiffsRows)
{
    quarel::test::ScopedTempDir dir("reader");
    const fs::path p = dir.path / "image.tif";
    ASSERT_TRUE(WriteTiff(p, Strips(Spec(33, 21, 3, 8, PHOTOMETRIC_RGB), 4)));
    const quarel::test::TiffRows rows = quarel::test::ReadTiffRows(p);
    ASSERT_TRUE(rows.ok);
    for (bool tellsSize : {true, false}) {
        MemoryTiff memory;
        memory.bytes = quarel::test::ReadWholeFile(p);
        memory.tellsSize = tellsSize;
        TIFF* tif = TIFFClientOpen("memory", "rm", &memory, MemoryTiff::Read, MemoryTiff::Write, MemoryTiff::Seek,
                                   MemoryTiff::Close, MemoryTiff::Size, nullptr, nullptr);
        ASSERT_NE(nullptr, tif);
        CImageData image;
        const bool ok = image.ReadTiff(tif);
        TIFFClose(tif);
        ASSERT_TRUE(ok) << tellsSize << ": " << image.GetLastError();
        for (std::uint32_t r = 0; r < 21; ++r)
            ASSERT_EQ(0, std::memcmp(rows.rows[r].data(), image.GetRow(std::int32_t(r)), 33 * 3)) << tellsSize
                                                                                                  << " row " << r;
    }
}

} // namespace image_data_test
