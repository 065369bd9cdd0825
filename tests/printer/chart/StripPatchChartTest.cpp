// The strip reader's chart: parts, page queries, the identification code
// and sheets read back with libtiff.
#include "printer/chart/StripPatchChart.h"

#include "input/imageformats/TiffMessages.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Opens the protected layout fields to the tests. These are whole pixels, unlike the public
// getters in millimetres, and the margins are stored in the order left, right, top, bottom.
class CTestStrip : public CStripPatchChart
{
public:
    int Rows() const { return m_rows; }
    int Top() const { return m_tileMargins[2]; }
    int Left() const { return m_tileMargins[0]; }
    int PatchW() const { return m_patchWidth; }
    int PatchH() const { return m_patchHeight; }
    int TileH() const { return m_tileHeight; }
    int Bottom() const { return m_tileMargins[3]; }
};

// Same idea as Values, with a step of 41. Neighbouring patches get clearly different colours, so a
// patch printed in the wrong place shows up when the sheet is read back.
std::vector<double> StripValues(int count, int channels)
{
    std::vector<double> v(static_cast<std::size_t>(std::max(count, 1)) * channels);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<double>((i * 41) % 256) / 255.0;
    return v;
}

// The printed colours of the octal digits in a CMYK chart.
const std::array<std::array<int, 4>, 8> kCmykDigits = {{{0, 0, 0, 0},
                                                         {0, 0, 255, 0},
                                                         {0, 255, 0, 0},
                                                         {0, 255, 255, 0},
                                                         {255, 0, 0, 0},
                                                         {255, 0, 255, 0},
                                                         {255, 153, 0, 0},
                                                         {0, 0, 0, 255}}};

// Turns the four ink bytes at a code position back into an octal digit by looking for an exact
// match. It gives -1 for a colour outside the table, so a wrong ink value fails the test.
int DigitAt(const std::vector<std::uint8_t>& code, int position)
{
    for (int d = 0; d < 8; ++d)
        if (std::equal(kCmykDigits[d].begin(), kCmykDigits[d].end(), code.begin() + position * 4))
            return d;
    return -1;
}

} // namespace

// Two-part mode splits only above 2500 patches: 2500 stay in one part, 2501 become 2500 and 1.
// With the mode off, 2501 stay together.
TEST(StripPatchChart, PartsAndPages)
{
    const struct
    {
        bool twoParts;
        int count, parts, first, second;
    } cases[] = {{true, 2500, 1, 2500, 0}, {true, 2501, 2, 2500, 1}, {false, 2501, 1, 2501, 0}, {true, 40, 1, 40, 0}};
    for (const auto& c : cases) {
        CTestStrip chart;
        chart.SetTwoParts(c.twoParts);
        const auto values = StripValues(c.count, 4);
        ASSERT_TRUE(chart.Layout(values.data(), c.count));
        EXPECT_EQ(chart.GetPartCount(), c.parts) << c.count;
        // 6.5 mm patches down the reader's 223.2 mm strip.
        EXPECT_EQ(chart.Rows(), 34);
        // The margins take up whatever the rows leave over, so the three heights add up to the
        // tile without a stray pixel.
        EXPECT_EQ(chart.Top() + chart.Rows() * chart.PatchH() + chart.Bottom(), chart.TileH());
        EXPECT_EQ(chart.GetPatchCountOfPart(1, false), c.first);
        EXPECT_EQ(chart.GetPatchCountOfPart(2, false), c.second);
        EXPECT_EQ(chart.GetPatchCount(false), c.count);
        EXPECT_EQ(chart.GetSheetCount(), chart.GetPageCount());
        EXPECT_EQ(chart.GetPageCountOfPart(1) + chart.GetPageCountOfPart(2), chart.GetPageCount());
        // Patches per page are (rows - 5) x columns; the last page of a part
        // holds the rest, and the pages add up to the part.
        const int perPage = (chart.Rows() - 5) * chart.GetColumnsOnPage(-1);
        EXPECT_EQ(chart.GetPatchRowsOnPage(0), chart.Rows() - 5);
        int sum[3] = {};
        for (int page = 0; page < chart.GetPageCount(); ++page) {
            // Pages of part 1 come first and those of part 2 follow, so the page number alone
            // tells the part.
            const int part = page < chart.GetPageCountOfPart(1) ? 1 : 2;
            const int n = chart.GetPatchCountOnPage(page, false);
            sum[part] += n;
            // Each part may end in a short page. With a single part both conditions name the same
            // page.
            const bool last = page == chart.GetPageCountOfPart(1) - 1 || page == chart.GetPageCount() - 1;
            if (!last) {
                EXPECT_EQ(n, perPage) << page;
            }
            // Even a short page consists of whole columns, so its slot count stays a multiple of
            // the rows.
            EXPECT_EQ(chart.GetSlotCountOnPage(page) % chart.Rows(), 0) << page;
            int p = 0;
            // Only the first page of a part answers true here.
            const bool carries = chart.GetPartOfSheet(page, &p);
            EXPECT_EQ(carries, page == 0 || page == chart.GetPageCountOfPart(1)) << page;
        }
        EXPECT_EQ(sum[1], c.first);
        EXPECT_EQ(sum[2], c.second);
    }
}

TEST(StripPatchChart, IdentificationCode)
{
    CTestStrip chart;
    const auto values = StripValues(1000, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 1000));
    // Only rows that hold patches are coded: 34 - 5 = 29, which is 35 in octal, so positions 1 and
    // 2 read 3 and 5.
    const int rows = chart.Rows() - 5;
    auto code = chart.MakeIdCode(1000, 1);
    ASSERT_EQ(code.size(), 21u * 4);
    // Indexed by code position, with entry 0 unused as the loop starts at 1. Positions 3 to 6 hold
    // the patch count in octal: 1000 is 1750.
    const int expected[] = {-1, (rows >> 3) & 7, rows & 7, 1, 7, 5, 0, 0, 0, 2, 1};
    for (int pos = 1; pos <= 10; ++pos)
        EXPECT_EQ(DigitAt(code, pos), expected[pos]) << pos;
    EXPECT_EQ(DigitAt(code, 0), 4) << "cyan";
    for (int pos = 11; pos <= 18; ++pos)
        EXPECT_EQ(DigitAt(code, pos), pos % 2 ? 5 : 4) << "green and cyan fillers " << pos;
    EXPECT_EQ(DigitAt(code, 19), 1);
    EXPECT_EQ(DigitAt(code, 20), 2);

    // Patch heights and row gaps have codes; 4 mm and more read as black.
    const struct
    {
        double height, gap;
        // The gap is coded in half millimetres and stops at 7: 1.5 gives 3, 3 gives 6, 4 and 6
        // both give 7. Heights of 7, 10 and 13 mm give 1, 4 and 7, while 9 mm in the last case
        // reads 0 like 6.5.
        int heightCode, gapCode;
    } sizes[] = {{6.5, 0, 0, 0}, {7.0, 1.5, 1, 3}, {10.0, 3, 4, 6}, {13.0, 4, 7, 7}, {9.0, 6, 0, 7}};
    for (const auto& s : sizes) {
        CTestStrip c;
        c.SetPatchSize(12, s.height);
        c.SetPatchSpacing(s.gap, 0);
        ASSERT_TRUE(c.Layout(values.data(), 100));
        code = c.MakeIdCode(100, 1);
        EXPECT_EQ(DigitAt(code, 7), s.heightCode) << s.height;
        EXPECT_EQ(DigitAt(code, 8), s.gapCode) << s.gap;
    }

    // Two-part mode adds the part and the part count; six inks have a
    // variant.
    CTestStrip two;
    two.SetTwoParts(true);
    ASSERT_TRUE(two.SetColorType(106));
    two.SetSixColourVariant(true);
    two.SetTargetKind(3);
    // 2600 patches lie above the 2500 limit, so this chart really has two parts.
    const auto six = StripValues(2600, 6);
    ASSERT_TRUE(two.Layout(six.data(), 2600));
    code = two.MakeIdCode(100, 2);
    ASSERT_EQ(code.size(), 21u * 6);
    // Like DigitAt, but with six bytes to a position. The two extra inks must be zero, because
    // digits are printed with the first four alone.
    auto digit6 = [&](int pos) {
        for (int d = 0; d < 8; ++d)
            if (std::equal(kCmykDigits[d].begin(), kCmykDigits[d].end(), code.begin() + pos * 6) &&
                code[pos * 6 + 4] == 0 && code[pos * 6 + 5] == 0)
                return d;
        return -1;
    };
    EXPECT_EQ(digit6(9), 2);
    EXPECT_EQ(digit6(10), 2);
    // Positions 11 and 12 are plain fillers in the four-colour code above; here they carry digits.
    EXPECT_EQ(digit6(11), 3) << "six inks, variant";
    EXPECT_EQ(digit6(12), 3) << "target kind";
}

TEST(StripPatchChart, SheetsCarryPatchesInListOrderAndTheCode)
{
    TiffMessageGuard quiet;
    const fs::path dir = quarel::test::MakeTempDir("strip-chart");
    CTestStrip chart;
    // Scrambling is switched on to show that it has no effect on this chart: the patches below are
    // still expected in list order.
    chart.SetScrambled(true);
    const auto values = StripValues(300, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 300));
    ASSERT_TRUE(chart.WriteTiff((dir / "strip.tif").string(), 0));
    TIFF* tif = TIFFOpen((dir / "strip.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    EXPECT_EQ(w, static_cast<std::uint32_t>(chart.GetImageWidth()));
    // Four bytes to a pixel, one per ink, because the default chart is CMYK with 8 bits a channel.
    std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * 4));
    for (std::uint32_t y = 0; y < h; ++y)
        ASSERT_GE(TIFFReadScanline(tif, rows[y].data(), y), 0);
    TIFFClose(tif);
    auto pixel = [&](int x, int y) { return std::vector<std::uint8_t>(rows[y].begin() + x * 4, rows[y].begin() + x * 4 + 4); };

    // Slot row m sits rows - 1 - m from the top; patches fill rows 4 ..
    // rows - 2 of each column in list order, scrambled or not.
    const int pitch = chart.PatchH();
    int patch = 0;
    // Walks the patches in list order, column by column, with m counted from the bottom. In 34
    // rows m = 4 is row 29 from the top, so patch 0 lies near the foot of the strip.
    for (int c = 0; c < chart.GetColumnsOnPage(0) && patch < 300; ++c)
        for (int m = 4; m < chart.Rows() - 1 && patch < 300; ++m, ++patch) {
            // Samples the middle of the patch, well away from its edges.
            const int x = chart.Left() + c * chart.PatchW() + chart.PatchW() / 2;
            const int y = chart.Top() + (chart.Rows() - 1 - m) * pitch + pitch / 2;
            // The cast below truncates, so 0.5 is expected as 127 and not 128.
            std::vector<std::uint8_t> want(4);
            for (int k = 0; k < 4; ++k)
                want[k] = static_cast<std::uint8_t>(values[static_cast<std::size_t>(patch) * 4 + k] * 255);
            ASSERT_EQ(pixel(x, y), want) << "patch " << patch;
        }
    // The code strip beside the patches, position 20 at the top.
    const auto code = chart.MakeIdCode(300, 1);
    const int ch = chart.MillimetresToPixelsUp(6);
    // The 21 code cells, each 6 mm high, are centred on the tile height.
    const int first = (chart.TileH() - 21 * ch) / 2;
    // The code strip is 12 mm wide and ends 2 mm left of the patches, so this is its middle.
    const int x = chart.Left() - chart.MillimetresToPixelsUp(2) - chart.MillimetresToPixelsUp(12) / 2;
    for (int pos = 0; pos < 21; ++pos) {
        const std::vector<std::uint8_t> want(code.begin() + pos * 4, code.begin() + pos * 4 + 4);
        EXPECT_EQ(pixel(x, first + (20 - pos) * ch + ch / 2), want) << pos;
    }
    // The TIFF was closed before this, as an open file can block the removal on Windows.
    fs::remove_all(dir);
}
