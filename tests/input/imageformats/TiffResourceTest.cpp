/*
 * Feeds TIFF files held in memory to LoadTiffResource and checks the bitmap it fills. The
 * parameterised test takes each layout in the table, writes it to disk, reads the bytes back and
 * compares the decoded samples, or expects no bitmap for a layout that is turned down. A separate
 * test passes unusable blocks and checks that libtiff's error handler is neither called nor left
 * replaced.
 */
#include "input/imageformats/DibSection.h"
#include "input/imageformats/TiffSave.h"
#include "tests/input/imageformats/TiffTestFiles.h"

#include <gtest/gtest.h>
#include <tiffio.h>

namespace {

struct ResourceCase
{
    const char* name;
    TiffLayout layout;
    // When this is false the test stops after checking for a missing bitmap, so bitsPerPixel is
    // not used.
    bool loads;
    int bitsPerPixel;
};

// GoogleTest picks this up to name the case in its messages; otherwise it would dump the raw bytes
// of the struct.
void PrintTo(const ResourceCase& c, std::ostream* os) { *os << c.name; }

TiffLayout Res(std::uint16_t samples, std::uint16_t photometric, std::uint16_t compression = 1, std::uint16_t bits = 8)
{
    TiffLayout s;
    // At 21 pixels a 24-bit row has 63 bytes, not a multiple of four, so mixing up row length and
    // stride shows in the samples.
    s.width = 21;
    s.height = 11;
    s.samples = samples;
    s.photometric = photometric;
    s.compression = compression;
    s.bits = bits;
    return s;
}

const ResourceCase kResources[] = {
    {"rgb", Res(3, 2), true, 24},          {"rgbLzw", Res(3, 2, 5), true, 24},   {"rgba", Res(4, 2), true, 32},
    {"rgbaLzw", Res(4, 2, 5), true, 32},   {"grayAlpha", Res(2, 1), false, 0},   {"cmyk", Res(4, 5), false, 0},
    {"rgb16", Res(3, 2, 1, 16), false, 0}, {"deflate", Res(3, 2, 8), false, 0},
};

class TiffResourceTest : public ::testing::TestWithParam<ResourceCase>
{};

TEST_P(TiffResourceTest, DecodesRgbAndRgbaIntoBottomUpBgr)
{
    const ResourceCase& c = GetParam();
    const auto bytes = ReadBytes(WriteTestTiff(c.layout, std::string("res_") + c.name + ".tif"));
    CDibSection dib;
    ASSERT_EQ(LoadTiffResource(bytes.data(), bytes.size(), dib), c.loads ? 1 : 0);
    if (!c.loads) {
        EXPECT_EQ(dib.GetSafeHandle(), nullptr);
        return;
    }
    EXPECT_EQ(dib.GetBitsPerPixel(), c.bitsPerPixel);
    ASSERT_EQ(dib.GetWidth(), 21);
    ASSERT_EQ(dib.GetHeight(), 11);
    const auto* bits = static_cast<const std::uint8_t*>(dib.GetBits());
    const int n = c.bitsPerPixel / 8;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 21; ++x) {
            // Rows are stored bottom up: image row 0 is the last of the 11 in memory, at 10
            // strides from the start.
            const std::uint8_t* p = bits + (10 - y) * dib.GetStride() + x * n;
            // The bytes run blue, green, red, so byte 0 is compared with file sample 2. An alpha
            // sample keeps its place as byte 3.
            ASSERT_EQ(p[0], TestSample(x, y, 2, 8));
            ASSERT_EQ(p[1], TestSample(x, y, 1, 8));
            ASSERT_EQ(p[2], TestSample(x, y, 0, 8));
            if (n == 4) {
                ASSERT_EQ(p[3], TestSample(x, y, 3, 8));
            }
        }
}

// The name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, TiffResourceTest, ::testing::ValuesIn(kResources),
                         [](const auto& info) { return std::string(info.param.name); });

int g_errors = 0;
void CountError(const char*, const char*, va_list) { ++g_errors; }

TEST(TiffResource, BadBlocksFailQuietlyAndHandlersComeBack)
{
    TIFFErrorHandler before = TIFFSetErrorHandler(CountError);
    CDibSection dib;
    // The block starts with MM, TIFF's big-endian mark, but the number 42 that must follow is
    // missing.
    std::vector<std::uint8_t> junk(300, 0x4D);
    EXPECT_FALSE(LoadTiffResource(junk.data(), junk.size(), dib));
    EXPECT_FALSE(LoadTiffResource(nullptr, 10, dib));
    EXPECT_EQ(g_errors, 0);
    // Our handler is in force again afterwards.
    EXPECT_EQ(TIFFSetErrorHandler(before), &CountError);
}

} // namespace
