/*
 * Exercises a TIFF reader that opens from a path, from memory or from an existing libtiff handle,
 * and then serves rows, single pixels and rendered RGB. The helper's sample values can be
 * recomputed from position, sample index and bit depth, so results are checked without stored
 * images. Most answers are integer codes: 0 for success, 14 for data that cannot be opened, 21 for
 * a null argument, 23 for out of bounds, 49 and 83 for unsupported layouts. The later tests patch,
 * cut or scramble good files and expect a refusal or an honest row count.
 */
#include "input/imageformats/TiffImage.h"
#include "input/imageformats/TiffMessages.h"
#include "tests/input/imageformats/TiffTestFiles.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Every test reads quietly; the files below are broken on purpose.
class TiffImageTest : public ::testing::Test
{
protected:
    // Built with the fixture and destroyed after the test body, so it covers each image object for
    // its whole life.
    TiffMessageGuard quiet;
};

// Checks every row of an open image against the values the file was written with.
void ExpectRowsMatch(CTiffImage& image, const TiffLayout& layout, const std::vector<std::uint32_t>& order)
{
    // Valid for depths of 8 and 16 bits, giving 1 or 2 bytes per sample.
    const std::uint32_t bps = layout.bits / 8;
    for (std::uint32_t y : order) {
        const std::uint8_t* row = image.GetRow(y);
        // A fatal failure leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_NE(row, nullptr) << "row " << y;
        for (std::uint32_t x = 0; x < layout.width; ++x)
            for (std::uint32_t s = 0; s < layout.samples; ++s) {
                std::uint16_t v = 0;
                // Copying avoids a misaligned 16-bit read. For 8-bit samples only the first byte
                // of the zeroed value is filled, which on a little-endian host is the low one.
                std::memcpy(&v, row + (std::size_t(x) * layout.samples + s) * bps, bps);
                ASSERT_EQ(v, TestSample(x, y, s, layout.bits)) << "x " << x << " y " << y << " s " << s;
            }
    }
}

std::vector<std::uint32_t> AllRows(std::uint32_t h)
{
    std::vector<std::uint32_t> rows(h);
    for (std::uint32_t i = 0; i < h; ++i)
        rows[i] = i;
    return rows;
}

struct OpenCase
{
    const char* name;
    TiffLayout layout;
    bool allowLzw;
    int code;
    // Also compared when the open fails, where 0 is expected. The gray case opens successfully and
    // still expects 0.
    std::uint32_t colourSpace;
};

// The fields not set here keep the defaults of TiffLayout, including its size and compression.
TiffLayout Layout(std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits = 8)
{
    TiffLayout s;
    s.photometric = photometric;
    s.samples = samples;
    s.bits = bits;
    return s;
}

// Works on a copy, so the base layout is untouched. The plain function pointer means that only
// lambdas without captures can be passed.
TiffLayout With(TiffLayout s, void (*change)(TiffLayout&))
{
    change(s);
    return s;
}

// The table fixes which layouts are served. Ink images (photometric 5) need four to eight samples,
// and three or nine give 83. Other compressions, tiles and orientations 2 to 4 give 49, yet
// orientation 6 opens. Allowing LZW does not let deflate through. A depth of 12 bits gives 5.
const OpenCase kOpenCases[] = {
    {"rgb8", Layout(2, 3), false, 0, kColourSpaceRgb},
    {"rgb16", Layout(2, 3, 16), false, 0, kColourSpaceRgb},
    {"lzwRefused", With(Layout(2, 3), [](TiffLayout& s) { s.compression = 5; }), false, 49, 0},
    {"lzwAllowed", With(Layout(2, 3), [](TiffLayout& s) { s.compression = 5; }), true, 0, kColourSpaceRgb},
    {"deflateRefused", With(Layout(2, 3), [](TiffLayout& s) { s.compression = 8; }), true, 49, 0},
    {"cmyk", Layout(5, 4), false, 0, kColourSpaceCmyk},
    {"fiveInks", Layout(5, 5), false, 0, kColourSpace5Clr},
    {"sixInks", Layout(5, 6), false, 0, kColourSpace6Clr},
    {"sevenInks", Layout(5, 7), false, 0, kColourSpace7Clr},
    {"eightInks", Layout(5, 8), false, 0, kColourSpace8Clr},
    {"threeInks", Layout(5, 3), false, 83, 0},
    {"nineInks", Layout(5, 9), false, 83, 0},
    {"lab", Layout(8, 3), false, 0, kColourSpaceLab},
    {"gray", Layout(1, 1), false, 0, 0},
    {"twelveBits", Layout(2, 3, 12), false, 5, 0},
    {"orientation2", With(Layout(2, 3), [](TiffLayout& s) { s.orientation = 2; }), false, 49, 0},
    {"orientation3", With(Layout(2, 3), [](TiffLayout& s) { s.orientation = 3; }), false, 49, 0},
    {"orientation4", With(Layout(2, 3), [](TiffLayout& s) { s.orientation = 4; }), false, 49, 0},
    {"orientation6", With(Layout(2, 3), [](TiffLayout& s) { s.orientation = 6; }), false, 0, kColourSpaceRgb},
    {"tiled", With(Layout(2, 3), [](TiffLayout& s) { s.tiled = true; }), false, 49, 0},
    {"planar", With(Layout(2, 3), [](TiffLayout& s) { s.planar = 2; }), false, 0, kColourSpaceRgb},
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// Parameterized tests need a base of their own, so the quiet guard is declared again here.
class TiffOpenTest : public ::testing::TestWithParam<OpenCase>
{
protected:
    TiffMessageGuard quiet;
};

TEST_P(TiffOpenTest, OpenAnswersCodeAndColourSpace)
{
    const OpenCase& c = GetParam();
    auto path = WriteTestTiff(c.layout, std::string(c.name) + ".tif");
    CTiffImage image;
    image.SetAllowLzw(c.allowLzw);
    EXPECT_EQ(image.Open(path.c_str()), c.code);
    EXPECT_EQ(image.colourSpace, c.colourSpace);
    if (c.code == 0) {
        EXPECT_EQ(image.width, c.layout.width);
        EXPECT_EQ(image.height, c.layout.height);
        EXPECT_EQ(image.bytesPerSample, c.layout.bits / 8);
        // For three 16-bit samples this is 3 x 16 / 8 = 6.
        EXPECT_EQ(image.bytesPerPixel, c.layout.samples * c.layout.bits / 8);
        EXPECT_FLOAT_EQ(image.xResolution, 300.0f);
        ExpectRowsMatch(image, c.layout, AllRows(c.layout.height));
    } else {
        // After a refused open the object must hold no handle, so callers can test either the code
        // or the handle.
        EXPECT_EQ(image.handle, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffOpenTest, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiffImageTest, LzwOpensInScanlineModeOnly)
{
    TiffLayout layout;
    layout.compression = 5;
    CTiffImage image;
    image.SetAllowLzw(true);
    ASSERT_EQ(image.Open(WriteTestTiff(layout, "lzwmode.tif")), 0);
    EXPECT_TRUE(image.scanlineMode);
    EXPECT_FALSE(image.stripMode);
    // An uncompressed file moves to strip mode with a buffer of this size, as the row cases below
    // show; an LZW file must stay in scanline mode.
    EXPECT_EQ(image.AllocateBuffer(0x80000), 0);
    EXPECT_FALSE(image.stripMode);
}

TEST_F(TiffImageTest, LzwRowsReadInAnyOrderRestartWhenGoingBack)
{
    TiffLayout layout;
    layout.width = 37;
    layout.height = 40;
    layout.compression = 5;
    layout.rowsPerStrip = 16;
    CTiffImage image;
    image.SetAllowLzw(true);
    ASSERT_EQ(image.Open(WriteTestTiff(layout, "lzworder.tif")), 0);
    // With 16 rows per strip the strips start at rows 0, 16 and 32. The order goes forward inside
    // a strip, back inside one (11 to 5, 17 to 16), and across borders both ways. LZW data decodes
    // only forwards, so each step back inside a strip needs a new start.
    ExpectRowsMatch(image, layout, {10, 11, 5, 0, 39, 17, 16, 15, 2, 33});
    EXPECT_EQ(image.lastRequestedRow, 33u);
    // Rows count from 0, so 40 is the first one outside, and the answer is null.
    EXPECT_EQ(image.GetRow(40), nullptr);
}

struct RowCase
{
    const char* name;
    TiffLayout layout;
    std::uint32_t cache; // 0: default buffer
    // The mode expected once the buffer has its final size, not right after opening.
    bool stripMode;
};

// 31 rows do not divide evenly: at four rows per strip there are eight strips, and the last holds
// only three rows.
TiffLayout Rows(std::uint16_t samples, std::uint16_t bits, std::uint32_t rps, std::uint16_t planar = 1,
              std::uint16_t photometric = 2)
{
    TiffLayout s;
    s.width = 53;
    s.height = 31;
    s.samples = samples;
    s.bits = bits;
    s.rowsPerStrip = rps;
    s.planar = planar;
    s.photometric = photometric;
    return s;
}

// Strip mode needs a buffer that holds a whole strip. A row of 53 x 3 = 159 bytes fits the default
// buffer, but four rows, 636 bytes, are expected to need the larger one. The planar cases stay out
// of strip mode, even with the large buffer.
const RowCase kRowCases[] = {
    {"oneRowStrips", Rows(3, 8, 1), 0, true},
    {"fourRowStripsSmallBuffer", Rows(3, 8, 4), 0, false},
    {"fourRowStripsLargeBuffer", Rows(3, 8, 4), 0x80000, true},
    {"singleStripLargeBuffer", Rows(3, 8, 31), 0x80000, true},
    {"rgb16Strips", Rows(3, 16, 5), 0x80000, true},
    {"cmyk16", Rows(4, 16, 3, 1, 5), 0, false},
    {"planarRgb", Rows(3, 8, 4, 2), 0x80000, false},
    {"planarRgb16", Rows(3, 16, 1, 2), 0, false},
    {"sixInks", Rows(6, 8, 7, 1, 5), 0x80000, true},
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class TiffRowsTest : public ::testing::TestWithParam<RowCase>
{
protected:
    TiffMessageGuard quiet;
};

TEST_P(TiffRowsTest, RowsComeAsWritten)
{
    const RowCase& c = GetParam();
    CTiffImage image;
    ASSERT_EQ(image.Open(WriteTestTiff(c.layout, std::string(c.name) + ".tif")), 0);
    if (c.cache) {
        ASSERT_EQ(image.AllocateBuffer(c.cache), 0);
    }
    EXPECT_EQ(image.stripMode, c.stripMode);
    ExpectRowsMatch(image, c.layout, AllRows(c.layout.height));
    // Repeats the check after the full pass, starting in the last, possibly short strip and then
    // jumping back and forth, so that rows left in the buffer from earlier reads cannot pass for
    // the requested ones.
    ExpectRowsMatch(image, c.layout, {30, 0, 15, 14, 29});
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffRowsTest, ::testing::ValuesIn(kRowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiffImageTest, GetPixelChecksArgumentsAndBounds)
{
    TiffLayout layout;
    CTiffImage image;
    ASSERT_EQ(image.Open(WriteTestTiff(layout, "pixel.tif")), 0);
    std::uint8_t px[3] = {};
    EXPECT_EQ(image.GetPixel(0, 0, nullptr), 21);
    // right and bottom are exclusive: they equal the width and height, so the last valid column is
    // right - 1.
    EXPECT_EQ(image.GetPixel(image.right, 0, px), 23);
    EXPECT_EQ(image.GetPixel(-1, 0, px), 23);
    EXPECT_EQ(image.GetPixel(0, image.bottom, px), 23);
    ASSERT_EQ(image.GetPixel(5, 4, px), 0);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(px[s], TestSample(5, 4, s, 8));
}

TEST_F(TiffImageTest, OpenMemoryServesTheSameRows)
{
    TiffLayout layout;
    layout.compression = 5;
    auto bytes = ReadBytes(WriteTestTiff(layout, "memory.tif"));
    CTiffImage image;
    EXPECT_EQ(image.OpenMemory(nullptr, 100), 14);
    // A run of 0x41 bytes has no "II" or "MM" mark, so it fails as unreadable data (14), not as an
    // unsupported layout (49).
    std::vector<std::uint8_t> junk(200, 0x41);
    EXPECT_EQ(image.OpenMemory(junk.data(), junk.size()), 14);
    EXPECT_EQ(image.OpenMemory(bytes.data(), bytes.size()), 49); // LZW not allowed yet
    image.SetAllowLzw(true);
    ASSERT_EQ(image.OpenMemory(bytes.data(), bytes.size()), 0);
    ExpectRowsMatch(image, layout, {3, 4, 1});
    // Reopening from memory replaces the first image cleanly.
    ASSERT_EQ(image.OpenMemory(bytes.data(), bytes.size()), 0);
    ExpectRowsMatch(image, layout, AllRows(layout.height));
}

TEST_F(TiffImageTest, NullPathLeavesTheObjectClosed)
{
    CTiffImage image;
    // A null path answers 0 although nothing is opened, so code 0 alone does not prove that there
    // is an image; the handle does.
    EXPECT_EQ(image.Open(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(image.handle, nullptr);
    EXPECT_EQ(image.GetRow(0), nullptr);
    EXPECT_EQ(image.Open("/nonexistent/none.tif"), 14);
}

TEST_F(TiffImageTest, MissingResolutionKeepsEarlierValues)
{
    TiffLayout with;
    TiffLayout without;
    without.xRes = 0;
    CTiffImage image;
    ASSERT_EQ(image.Open(WriteTestTiff(with, "res.tif")), 0);
    // The second file brings no resolution, and reopening does not reset the field, so the 300
    // from the first file remains.
    ASSERT_EQ(image.Open(WriteTestTiff(without, "nores.tif")), 0);
    EXPECT_FLOAT_EQ(image.xResolution, 300.0f);
    // A constructor returns no code, so the handle shows whether the open worked.
    CTiffImage fresh(WriteTestTiff(without, "nores2.tif").c_str());
    EXPECT_EQ(fresh.xResolution, 0.0f);
    EXPECT_NE(fresh.handle, nullptr);
}

// A bottom-up 24-bit destination, as a DIB keeps it.
struct Dest
{
    int w, h, bpp;
    std::vector<std::uint8_t> bytes;
    int stride;
    // Rows are rounded up to four bytes: 11 pixels of 24 bits are 264 bits, which gives nine
    // 32-bit words, or 36 bytes. bytes is declared before stride and so initialized first; that is
    // why it gets its size in the body.
    Dest(int w_, int h_, int bpp_) : w(w_), h(h_), bpp(bpp_), stride(((bpp_ * w_ + 31) / 32) * 4)
    {
        // The 0xEE fill lets a test recognise bytes that rendering did not touch.
        bytes.assign(std::size_t(stride) * h, 0xEE);
    }
    // The top row of the picture lies last in memory. Tests pass this address with a negative
    // stride, so rendering walks down the picture and backwards through the buffer.
    std::uint8_t* LastRow() { return bytes.data() + std::size_t(stride) * (h - 1); }
    const std::uint8_t* Pixel(int x, int y) const { return bytes.data() + std::size_t(stride) * (h - 1 - y) + x * bpp / 8; }
};

TEST_F(TiffImageTest, RenderRgbCopiesPixelForPixel)
{
    TiffLayout layout;
    layout.width = 11;
    layout.height = 7;
    CTiffImage image;
    ASSERT_EQ(image.Open(WriteTestTiff(layout, "render.tif")), 0);
    Dest d(11, 7, 24);
    // The order of the fields puts the height third and the width fourth, here 7 rows by 11
    // columns.
    TiffRect all{0, 0, 7, 11};
    ASSERT_EQ(image.RenderRgb(d.LastRow(), all, 24, -d.stride, all, all), 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) {
            const std::uint8_t* p = d.Pixel(x, y);
            // The destination stores blue, green, red, while the file has red first, so sample 2
            // is expected at byte 0.
            EXPECT_EQ(p[0], TestSample(x, y, 2, 8));
            EXPECT_EQ(p[1], TestSample(x, y, 1, 8));
            EXPECT_EQ(p[2], TestSample(x, y, 0, 8));
        }
}

TEST_F(TiffImageTest, RenderRgbDoublesIntoTwoByTwoBlocks)
{
    TiffLayout layout;
    layout.width = 5;
    layout.height = 4;
    layout.bits = 16;
    CTiffImage image;
    ASSERT_EQ(image.Open(WriteTestTiff(layout, "render2.tif")), 0);
    Dest d(10, 8, 32);
    // The target is twice the source in both directions, so pixel (x, y) must come from (x / 2, y
    // / 2); columns 6 and 7 both show source column 3. 16-bit samples are reduced to their high
    // byte.
    TiffRect dst{0, 0, 8, 10};
    TiffRect src{0, 0, 4, 5};
    ASSERT_EQ(image.RenderRgb(d.LastRow(), dst, 32, -d.stride, src, dst), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const std::uint8_t* p = d.Pixel(x, y);
            EXPECT_EQ(p[2], TestSample(x / 2, y / 2, 0, 16) >> 8) << x << "," << y;
            EXPECT_EQ(p[0], TestSample(x / 2, y / 2, 2, 16) >> 8);
            EXPECT_EQ(p[3], 0xEE); // the fourth byte is left alone
        }
}

TEST_F(TiffImageTest, RenderRgbPacks16BitPixelsAndRefusesBadCalls)
{
    TiffLayout layout;
    layout.width = 4;
    layout.height = 3;
    CTiffImage image;
    ASSERT_EQ(image.Open(WriteTestTiff(layout, "render3.tif")), 0);
    Dest d(4, 3, 16);
    TiffRect all{0, 0, 3, 4};
    ASSERT_EQ(image.RenderRgb(d.LastRow(), all, 16, -d.stride, all, all), 0);
    std::uint16_t v = 0;
    std::memcpy(&v, d.Pixel(3, 2), 2);
    const unsigned r = TestSample(3, 2, 0, 8), g = TestSample(3, 2, 1, 8), b = TestSample(3, 2, 2, 8);
    // Five bits per colour, with red in bits 10 to 14 and the top bit clear. A red of 255 becomes
    // 31 and adds 31744.
    EXPECT_EQ(v, ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));

    // The buffer was sized for 16-bit rows of 8 bytes, while four 24-bit pixels need 12. The
    // refusals below must therefore come before anything is written.
    EXPECT_EQ(image.RenderRgb(d.LastRow(), all, 8, -d.stride, all, all), 8);
    EXPECT_EQ(image.RenderRgb(nullptr, all, 24, -d.stride, all, all), 21);
    // Four rows, one more than the image and the destination have. It is refused both as source
    // and as the last rectangle.
    TiffRect tooBig{0, 0, 4, 4};
    EXPECT_EQ(image.RenderRgb(d.LastRow(), all, 24, -d.stride, tooBig, all), 23);
    EXPECT_EQ(image.RenderRgb(d.LastRow(), all, 24, -d.stride, all, tooBig), 23);

    CTiffImage cmyk;
    ASSERT_EQ(cmyk.Open(WriteTestTiff(Layout(5, 4), "render4.tif")), 0);
    EXPECT_EQ(cmyk.RenderRgb(d.LastRow(), all, 24, -d.stride, all, all), 83);
}

// Opens bytes from memory and reads every row; nothing may crash or hang.
int OpenAndReadAll(const std::vector<std::uint8_t>& bytes, int* rowsRead = nullptr)
{
    CTiffImage image;
    image.SetAllowLzw(true);
    int rc = image.OpenMemory(bytes.data(), bytes.size());
    int ok = 0;
    // Decides by the handle, not the code, so rows are asked for only when an image is really
    // open.
    if (image.handle) {
        for (std::uint32_t y = 0; y < image.height; ++y)
            if (image.GetRow(y))
                ++ok;
        std::uint8_t px[64];
        image.GetPixel(0, 0, px);
    }
    if (rowsRead)
        *rowsRead = ok;
    // The code and the row count are reported separately, because a damaged file may open and
    // still serve only some of its rows.
    return rc;
}

TEST_F(TiffImageTest, TruncatedFileFailsCleanly)
{
    TiffLayout layout;
    layout.width = 64;
    layout.height = 64;
    layout.rowsPerStrip = 64;
    auto good = ReadBytes(WriteTestTiff(layout, "trunc.tif"));
    // Cut short: libtiff puts the directory last, so it is gone.
    auto bytes = good;
    bytes.resize(bytes.size() / 2);
    EXPECT_EQ(OpenAndReadAll(bytes), 14);
    // Pixels that run past the end of the file: the directory is intact.
    bytes = good;
    // The only strip needs 64 x 64 x 3 = 12288 bytes, but 500 are left after the new offset. Those
    // would hold two rows of 192 bytes, yet none may be served from an incomplete strip.
    ASSERT_TRUE(PatchTag(bytes, TIFFTAG_STRIPOFFSETS, static_cast<std::uint32_t>(bytes.size() - 500)));
    int rows = -1;
    OpenAndReadAll(bytes, &rows);
    EXPECT_EQ(rows, 0);
}

TEST_F(TiffImageTest, LyingStripByteCountsAreCaught)
{
    TiffLayout layout;
    layout.width = 40;
    layout.height = 30;
    layout.rowsPerStrip = 30;
    auto good = ReadBytes(WriteTestTiff(layout, "lying.tif"));
    // The true count is 40 x 30 x 3 = 3600. The first three values are too small, the third by a
    // single byte, and the last reaches far beyond the file.
    for (std::uint32_t count : {1u, 100u, 3599u, 0xFFFFFFF0u}) {
        auto bytes = good;
        ASSERT_TRUE(PatchTag(bytes, TIFFTAG_STRIPBYTECOUNTS, count));
        int rows = -1;
        const int rc = OpenAndReadAll(bytes, &rows);
        // Either the image refuses to open or every row it hands out is whole.
        if (rc == 0) {
            CTiffImage image;
            ASSERT_EQ(image.OpenMemory(bytes.data(), bytes.size()), 0);
            for (std::uint32_t y = 0; y < image.height; ++y)
                if (const std::uint8_t* row = image.GetRow(y)) {
                    // Red of the last pixel in the row; a row filled only in part would show here
                    // first.
                    EXPECT_EQ(row[3 * 39], TestSample(39, y, 0, 8));
                }
        }
    }
}

TEST_F(TiffImageTest, HugeDimensionsAreRefused)
{
    TiffLayout layout;
    auto good = ReadBytes(WriteTestTiff(layout, "huge.tif"));
    // 32768 is one above the largest accepted size. The last two sit at the edges of 32-bit
    // arithmetic, where 0xFFFFFFFF turns into -1 as a signed number.
    for (std::uint32_t w : {32768u, 100000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        auto bytes = good;
        ASSERT_TRUE(PatchTag(bytes, TIFFTAG_IMAGEWIDTH, w));
        EXPECT_NE(OpenAndReadAll(bytes), 0) << w;
        bytes = good;
        ASSERT_TRUE(PatchTag(bytes, TIFFTAG_IMAGELENGTH, w));
        EXPECT_NE(OpenAndReadAll(bytes), 0) << w;
    }
    auto bytes = good;
    ASSERT_TRUE(PatchTag(bytes, TIFFTAG_SAMPLESPERPIXEL, 60000));
    EXPECT_NE(OpenAndReadAll(bytes), 0);
}

TEST_F(TiffImageTest, ZeroResolutionOpensWithZero)
{
    TiffLayout layout;
    auto bytes = ReadBytes(WriteTestTiff(layout, "zerores.tif"));
    ASSERT_TRUE(PatchRational(bytes, TIFFTAG_XRESOLUTION, 0, 1));
    // A zero denominator must not stop the open. The check further down accepts zero, a non-finite
    // or a positive value, so only a finite negative one fails.
    ASSERT_TRUE(PatchRational(bytes, TIFFTAG_YRESOLUTION, 5, 0));
    CTiffImage image;
    ASSERT_EQ(image.OpenMemory(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(image.xResolution, 0.0f);
    EXPECT_TRUE(image.yResolution == 0.0f || !std::isfinite(image.yResolution) || image.yResolution > 0);
    ExpectRowsMatch(image, layout, AllRows(layout.height));
}

TEST_F(TiffImageTest, DamagedFilesNeverCrashAndCutFilesAreRefused)
{
    TiffLayout layout;
    layout.width = 23;
    layout.height = 17;
    // The layout is changed step by step, so the seeds are uncompressed, LZW, and LZW with
    // separate planes.
    std::vector<std::vector<std::uint8_t>> seeds;
    seeds.push_back(ReadBytes(WriteTestTiff(layout, "fuzz1.tif")));
    layout.compression = 5;
    seeds.push_back(ReadBytes(WriteTestTiff(layout, "fuzz2.tif")));
    layout.planar = 2;
    seeds.push_back(ReadBytes(WriteTestTiff(layout, "fuzz3.tif")));
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    for (const auto& seed : seeds)
        for (int round = 0; round < 600; ++round) {
            auto bytes = seed;
            // One to eight overwrites per round; a byte may be hit twice or receive the value it
            // already had.
            const int flips = 1 + static_cast<int>(rng() % 8);
            // Mostly past the header, so the damage reaches the directory and pixels.
            for (int i = 0; i < flips; ++i)
                bytes[8 + rng() % (bytes.size() - 8)] = static_cast<std::uint8_t>(rng());
            // A cut file has lost its directory (written last) or its pixels:
            // it never reads whole.
            const bool cut = rng() % 4 == 0;
            // The new length is at least one byte shorter than the file and can be 0.
            if (cut)
                bytes.resize(rng() % bytes.size());
            int rows = -1;
            const int rc = OpenAndReadAll(bytes, &rows);
            // Rounds without a cut have no expected result, since harmless damage may leave a
            // readable image; they only have to finish.
            if (cut) {
                EXPECT_TRUE(rc != 0 || rows < static_cast<int>(layout.height))
                    << "cut to " << bytes.size() << " bytes, round " << round;
            }
        }
}

TEST_F(TiffImageTest, GuardKeepsLibtiffsErrorText)
{
    // The stored text is reached through static calls and does not belong to one guard, so text
    // from an earlier test has to go first.
    TiffMessageGuard::ClearLastError();
    std::vector<std::uint8_t> junk(64, 'x');
    CTiffImage image;
    EXPECT_EQ(image.OpenMemory(junk.data(), junk.size()), 14);
    EXPECT_NE(TiffMessageGuard::LastError().find("Memory"), std::string::npos) << TiffMessageGuard::LastError();
}

} // namespace

namespace {

TEST_F(TiffImageTest, BorrowedHandleStaysOpenAfterClose)
{
    TiffLayout layout;
    const auto path = WriteTestTiff(layout, "borrowed.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    {
        CTiffImage image;
        // false means that the image does not take ownership, so neither Close nor its destructor
        // may close the TIFF, and the test must do it itself.
        ASSERT_EQ(image.Attach(tif, false), 0);
        ExpectRowsMatch(image, layout, {0, 5});
        image.Close();
        EXPECT_EQ(image.handle, nullptr);
    }
    std::uint32_t w = 0;
    EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w)); // still ours and usable
    EXPECT_EQ(w, layout.width);
    TIFFClose(tif);
    CTiffImage image;
    // A null handle is refused even when ownership is offered.
    EXPECT_EQ(image.Attach(nullptr, true), 21);
}

TEST_F(TiffImageTest, TooSmallBufferServesNoRows)
{
    TiffLayout layout;
    layout.rowsPerStrip = 1;
    CTiffImage image;
    ASSERT_EQ(image.Open(WriteTestTiff(layout, "smallbuf.tif")), 0);
    // The call succeeds although ten bytes cannot hold one row. The effect shows only in both
    // modes being off and in the later reads failing.
    ASSERT_EQ(image.AllocateBuffer(10), 0);
    EXPECT_FALSE(image.stripMode);
    EXPECT_FALSE(image.scanlineMode);
    EXPECT_EQ(image.GetRow(0), nullptr);
    std::uint8_t px[3];
    EXPECT_EQ(image.GetPixel(0, 0, px), 1);
    EXPECT_EQ(image.ReadStrip(0), 74);
    EXPECT_EQ(image.ReadScanline(0), 74);
    // Bad indexes give 23 even with the small buffer, so bounds are checked before the buffer
    // size, which gives 74.
    EXPECT_EQ(image.ReadStrip(image.stripCount), 23);
    EXPECT_EQ(image.ReadScanline(image.height), 23);
    // Enlarged again, the same object serves rows.
    ASSERT_EQ(image.AllocateBuffer(0x80000), 0);
    ExpectRowsMatch(image, layout, AllRows(layout.height));
}

TEST_F(TiffImageTest, WidestServedImageOpensAndOneMoreIsRefused)
{
    TiffLayout layout;
    layout.width = kTiffMaxDimension;
    layout.height = 2;
    CTiffImage image;
    ASSERT_EQ(image.Open(WriteTestTiff(layout, "widest.tif")), 0);
    EXPECT_EQ(image.right, 32767);
    std::uint8_t px[3];
    // The last pixel of the last row, counted from 0, for a width of 32767.
    ASSERT_EQ(image.GetPixel(32766, 1, px), 0);
    EXPECT_EQ(px[1], TestSample(32766, 1, 1, 8));
    layout.width = kTiffMaxDimension + 1;
    layout.height = 1;
    // The object still held the previous image. A refused reopen must close that one too, which
    // the null handle confirms.
    EXPECT_EQ(image.Open(WriteTestTiff(layout, "toowide.tif")), 23);
    EXPECT_EQ(image.handle, nullptr);
}

} // namespace
