// Patch sampling: cell averages of 8- and 16-bit images, cells on and past
// the image's edge, the wanted count, and the images that cannot be sampled.
#include "input/scan/PatchRead.h"
#include "tests/input/scan/TiffFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Corners as x, y pairs: top left, top right, bottom left, bottom right.
void Box(std::int32_t c[8], int left, int top, int right, int bottom)
{
    const std::int32_t v[8] = {left, top, right, top, left, bottom, right, bottom};
    std::copy(v, v + 8, c);
}

class PatchRead : public ::testing::Test
{
protected:
    void SetUp() override { dir = quarel::test::MakeTempDir("patchread"); }
    fs::path dir;
};

TEST_F(PatchRead, AveragesOfEightAndSixteenBitCells)
{
    // 8 bits: every pixel red 200, green 100, blue 50; a 9 x 9 image as one
    // cell sampled in full.
    const fs::path flat = dir / "flat.tif";
    ASSERT_TRUE(tifffix::Write(flat, {9, 9}, [](auto, auto, int s) { return s == 0 ? 200u : s == 1 ? 100u : 50u; }));
    CPatchRead r;
    ASSERT_TRUE(r.OpenImage(flat));
    ASSERT_TRUE(r.SetGrid(PatchSection{0, 0, 1, 1, 1, 1}, 1, 1.0));
    std::int32_t c[8];
    Box(c, 0, 0, 9, 9);
    double s[3] = {};
    ASSERT_EQ(1, r.SamplePatches(s, 1, c));
    EXPECT_EQ(s[0], 50);
    EXPECT_EQ(s[1], 100);
    EXPECT_EQ(s[2], 200);

    // 16 bits on the 0-255 scale: red 0x1234 counts 0x1234 x 255 / 65535
    // towards the third value, full scale exactly 255 (never above, which
    // the engine would refuse); the cell mean over varying pixels is exact.
    const fs::path deep = dir / "deep.tif";
    ASSERT_TRUE(tifffix::Write(deep, {4, 4, 3, 16}, [](std::uint32_t x, std::uint32_t y, int s) {
        return s == 0 ? 0x1234u : s == 1 ? 256u * (x + y) : 0xFFFFu;
    }));
    ASSERT_TRUE(r.OpenImage(deep));
    ASSERT_TRUE(r.SetGrid(PatchSection{0, 0, 1, 1, 1, 1}, 1, 1.0));
    Box(c, 0, 0, 4, 4);
    ASSERT_EQ(1, r.SamplePatches(s, 1, c));
    EXPECT_DOUBLE_EQ(s[2], 0x1234 * 255.0 / 65535.0);
    EXPECT_DOUBLE_EQ(s[1], 768.0 * 255.0 / 65535.0); // mean of 256 (x + y) over 0..3 x 0..3
    EXPECT_EQ(s[0], 255.0);
}

TEST_F(PatchRead, CellsOnAndPastTheEdgeAndTheWantedCount)
{
    const fs::path path = dir / "ramp.tif";
    ASSERT_TRUE(tifffix::Write(path, {40, 10}, [](std::uint32_t x, auto, int) { return x * 5; }));
    CPatchRead r;
    ASSERT_TRUE(r.OpenImage(path));
    std::int32_t c[8];
    double s[3 * 8] = {};
    struct Case
    {
        const char* name;
        int right; // the crop's right edge
        int columns, wanted, expected;
    };
    const Case cases[] = {
        {"all inside, right edge on the image's", 40, 4, 4, 4},
        {"last cells past the right edge", 60, 4, 4, 2},
        {"wanted cut to the cell count", 40, 4, 8, 4},
        {"fewer wanted than cells", 40, 4, 3, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(r.SetGrid(PatchSection{0, 0, 1, 1, 1, k.columns}, 8, 1.0));
        Box(c, 0, 0, k.right, 10);
        EXPECT_EQ(k.expected, r.SamplePatches(s, k.wanted, c));
    }
    // The geometry's count of the SetGrid call also bounds the count.
    ASSERT_TRUE(r.SetGrid(PatchSection{0, 0, 1, 1, 1, 4}, 2, 1.0));
    Box(c, 0, 0, 40, 10);
    EXPECT_EQ(2, r.SamplePatches(s, 4, c));
    // Each of four 10-pixel cells averages its columns: 5 x (4.5 + 10 k).
    ASSERT_TRUE(r.SetGrid(PatchSection{0, 0, 1, 1, 1, 4}, 4, 1.0));
    ASSERT_EQ(4, r.SamplePatches(s, 4, c));
    for (int k = 0; k < 4; ++k)
        EXPECT_DOUBLE_EQ(s[3 * k], 5.0 * (4.5 + 10 * k));
    // Corners beyond 16 bits are refused, not wrapped.
    Box(c, 0, 0, 40 + 65536, 10);
    EXPECT_EQ(0, r.SamplePatches(s, 4, c));
    // Without a grid, nothing.
    CPatchRead none;
    EXPECT_EQ(0, none.SamplePatches(s, 1, c));
}

TEST_F(PatchRead, ImagesThatCannotBeSampled)
{
    const auto fill = [](std::uint32_t x, std::uint32_t y, int s) { return (x + y + std::uint32_t(s)) & 0xFF; };
    struct Case
    {
        const char* name;
        tifffix::Spec spec;
    };
    const Case cases[] = {
        {"lzw", {16, 16, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW}},
        {"cmyk", {16, 16, 4, 8, PHOTOMETRIC_SEPARATED}},
        {"one sample", {16, 16, 1, 8, PHOTOMETRIC_MINISBLACK}},
        {"lab", {16, 16, 3, 8, PHOTOMETRIC_CIELAB}},
        {"rgba", {16, 16, 4, 8, PHOTOMETRIC_RGB}},
    };
    CPatchRead r;
    for (const Case& k : cases) {
        const fs::path path = dir / (std::string(k.name) + ".tif");
        ASSERT_TRUE(tifffix::Write(path, k.spec, fill)) << k.name;
        EXPECT_FALSE(r.OpenImage(path)) << k.name;
    }
    const fs::path good = dir / "good.tif";
    ASSERT_TRUE(tifffix::Write(good, {64, 64}, fill));
    ASSERT_TRUE(r.OpenImage(good));
    tifffix::Truncate(good, dir / "truncated.tif", 2000);
    tifffix::Garbage(dir / "garbage.tif", 3000);
    // Its directory whole and its centre row present, the last rows missing.
    ASSERT_TRUE(tifffix::WriteCutShort(dir / "cut.tif", 64, 64, 8, 64 * 3 * 40, fill));
    for (const char* name : {"truncated.tif", "garbage.tif", "missing.tif", "cut.tif"})
        EXPECT_FALSE(r.OpenImage(dir / name)) << name;
    EXPECT_FALSE(r.OpenImage(static_cast<const char*>(nullptr)));
}

} // namespace
