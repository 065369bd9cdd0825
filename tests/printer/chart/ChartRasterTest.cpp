/*
 * Tests the chart bitmap: pixel types and their sizes, row addressing in both row orders,
 * conversion between types, and copies between rasters. Converted rows are handed out as copies
 * that the raster keeps count of until they are released, written back or freed with the pixels.
 * Most tests use a bitmap with one block of memory; a small subclass at the end keeps its rows
 * apart to check that borrowed row buffers are given back. Sizes are passed rows first, then
 * columns.
 */
#include "printer/chart/ChartRaster.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ChartRaster, TypesSizesAndModels)
{
    struct Row
    {
        int type, bpp, model;
    };
    // In the ranges from 101 to 112 and from 201 to 212 the size follows from the number: type -
    // 100 bytes, or twice type - 200, so 206 takes 12. Numbers in the gaps give 0 for size and
    // model, and Create must refuse them.
    const Row rows[] = {
        {1, 1, 1}, {2, 3, 2}, {3, 3, 2}, {4, 4, 2}, {5, 4, 2}, {6, 6, 2}, {7, 4, 3}, {8, 3, 4},
        {101, 1, 0}, {105, 5, 5}, {108, 8, 8}, {112, 12, 0}, {201, 2, 0}, {206, 12, 6}, {208, 16, 8},
        {212, 24, 0}, {0, 0, 0}, {9, 0, 0}, {100, 0, 0}, {113, 0, 0}, {200, 0, 0}, {213, 0, 0}, {-2, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(CChartRaster::BytesPerPixelOf(r.type), r.bpp);
        EXPECT_EQ(CChartRaster::ModelOf(r.type), r.model);
        CChartBitmap bmp;
        EXPECT_EQ(bmp.Create(3, 5, r.type), r.bpp > 0);
        if (r.bpp > 0) {
            // Rows are packed without padding: 5 pixels of 3 bytes give 15, not 16. Code that
            // expects aligned rows cannot use this stride as it is.
            EXPECT_EQ(bmp.RowStride(), 5 * r.bpp);
            EXPECT_EQ(bmp.Model(), r.model);
            EXPECT_TRUE(bmp.IsValid());
            EXPECT_FALSE(bmp.IsBottomUp());
            // The whole block is writable (the sanitizer build checks it).
            std::memset(bmp.GetPixels(), 0x5a, static_cast<std::size_t>(3 * bmp.RowStride()));
        }
    }
}

TEST(ChartRaster, CreateRejectsBadSizesAndFreesOld)
{
    struct Size
    {
        int rows, columns, type;
    };
    // The two large cases fail at different steps. INT_MAX columns of 3 bytes overflow the row
    // stride, while in the other case a row still fits an int and the whole block of about 2^61
    // bytes does not.
    const Size bad[] = {{0, 10, 2}, {10, 0, 2}, {-1, 10, 2}, {10, -5, 7}, {1, INT_MAX, 2}, {INT_MAX, INT_MAX / 2, 1},
                        {4, 4, 99}};
    for (const Size& s : bad) {
        SCOPED_TRACE(testing::Message() << s.rows << "x" << s.columns << " type " << s.type);
        CChartBitmap bmp;
        // Starts from a good bitmap so that the checks show a failed Create also gives up the old
        // pixels, instead of leaving a raster that looks usable.
        ASSERT_TRUE(bmp.Create(2, 2, 2));
        EXPECT_FALSE(bmp.Create(s.rows, s.columns, s.type));
        EXPECT_FALSE(bmp.IsValid());
        EXPECT_EQ(bmp.GetPixels(), nullptr);
        EXPECT_EQ(bmp.GetRow(0), nullptr);
    }
    CChartRaster base;
    EXPECT_FALSE(base.Create(2, 2, 2));
    EXPECT_EQ(base.GetPixels(), nullptr);
}

TEST(ChartRaster, ClearIsWhite)
{
    const struct
    {
        int type;
        std::uint8_t fill;
    } cases[] = {{1, 0}, {2, 255}, {3, 255}, {4, 255}, {6, 255}, {7, 0}, {8, 0}, {106, 0}, {208, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        CChartBitmap bmp;
        ASSERT_TRUE(bmp.Create(7, 9, c.type));
        // Fills with a value that is neither 0 nor 255, so a byte that Clear skips is noticed
        // whichever fill is expected.
        std::memset(bmp.GetPixels(), 0x33, static_cast<std::size_t>(7 * bmp.RowStride()));
        bmp.Clear();
        const std::uint8_t* p = bmp.GetPixels();
        for (int i = 0; i < 7 * bmp.RowStride(); ++i)
            ASSERT_EQ(p[i], c.fill) << "byte " << i;
    }
}

TEST(ChartRaster, RowSpans)
{
    CChartBitmap bmp;
    ASSERT_TRUE(bmp.Create(4, 10, 2));
    std::uint8_t* base = bmp.GetPixels();
    // Offsets are row * 30 + column * 3, so row 2, column 3 is 60 + 9. A count of -1 means up to
    // the row end and fails when nothing is left, as at column 10. A count of 0 gives nothing, and
    // a span may end exactly at the row end (3 + 7) but not beyond it (3 + 8).
    const struct
    {
        int row, column, count;
        long offset; // -1: none
    } cases[] = {
        {0, 0, -1, 0},      {0, 0, 10, 0},       {2, 3, 7, 2 * 30 + 9}, {3, 9, 1, 3 * 30 + 27}, {1, 4, -1, 30 + 12},
        {0, 10, 1, -1},     {0, 10, -1, -1},     {0, 3, 8, -1},         {0, 0, 0, -1},          {4, 0, 1, -1},
        {-1, 0, 1, -1},     {0, -1, 1, -1},      {0, 0, 11, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column << "," << c.count);
        const std::uint8_t* span = bmp.GetRowSpan(c.row, c.column, c.count);
        if (c.offset < 0)
            EXPECT_EQ(span, nullptr);
        else
            EXPECT_EQ(span, base + c.offset);
    }
    EXPECT_EQ(bmp.GetRow(3), base + 90);
    // Turns the addressing round: row 0 is now the last in memory at 3 * 30 = 90, and row 3 starts
    // the block. Columns still run forward, so column 2 is at 6.
    bmp.SetBottomUp(true);
    EXPECT_EQ(bmp.GetRow(0), base + 90);
    EXPECT_EQ(bmp.GetRowSpan(3, 2, 2), base + 6);
    bmp.FreePixels();
    EXPECT_EQ(bmp.GetRow(0), nullptr);
    EXPECT_EQ(bmp.GetPixels(), nullptr);
}

TEST(ChartRaster, ConvertPixelsPairs)
{
    const Bytes rgb = {0x12, 0x34, 0x56, 0xab, 0xcd, 0xef};
    const Bytes rgbx = {0x12, 0x34, 0x56, 0x78, 0xab, 0xcd, 0xef, 0x01};
    Bytes rgb16(12);
    // The low bytes are chosen to tell cutting from rounding: 0x34ff must become 0x34. In the
    // other direction a byte is doubled, 0x12 to 0x1212, so that 0xff reaches the full 0xffff.
    const std::uint16_t words[] = {0x1200, 0x34ff, 0x5601, 0xab00, 0xcd80, 0xef7f};
    std::memcpy(rgb16.data(), words, sizeof words);
    const Bytes rev = {0x56, 0x34, 0x12, 0xef, 0xcd, 0xab};
    const Bytes revx = {0x56, 0x34, 0x12, 0x78, 0xef, 0xcd, 0xab, 0x01};
    Bytes rgbTo16(12);
    const std::uint16_t doubled[] = {0x1212, 0x3434, 0x5656, 0xabab, 0xcdcd, 0xefef};
    std::memcpy(rgbTo16.data(), doubled, sizeof doubled);

    const struct
    {
        const char* name;
        const Bytes& src;
        int srcType;
        int dstType;
        const Bytes& expected;
    } cases[] = {
        {"2 to 3", rgb, 2, 3, rev},        {"2 to 6", rgb, 2, 6, rgbTo16},   {"3 to 2", rev, 3, 2, rgb},
        {"4 to 2", rgbx, 4, 2, rgb},       {"4 to 3", rgbx, 4, 3, rev},      {"4 to 5", rgbx, 4, 5, revx},
        {"5 to 3", revx, 5, 3, rev},       {"5 to 2", revx, 5, 2, rgb},      {"5 to 4", revx, 5, 4, rgbx},
        {"6 to 2", rgb16, 6, 2, rgb},      {"6 to 3", rgb16, 6, 3, rev},     {"same type", rgbx, 7, 7, rgbx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler byte makes an output byte that was not written stand out in the comparison.
        Bytes out(c.expected.size(), 0xee);
        ASSERT_TRUE(CChartRaster::ConvertPixels(out.data(), c.dstType, c.src.data(), c.srcType, 2));
        EXPECT_EQ(out, c.expected);
    }
    // Pairs that are not converted.
    const int unsupported[][2] = {{2, 4}, {2, 7}, {3, 6}, {6, 4}, {7, 2}, {2, 1}, {1, 2}, {104, 204}, {8, 2}, {99, 99}};
    Bytes out(64);
    for (const auto& pair : unsupported)
        EXPECT_FALSE(CChartRaster::ConvertPixels(out.data(), pair[1], rgb16.data(), pair[0], 1))
            << pair[0] << " to " << pair[1];
    EXPECT_FALSE(CChartRaster::ConvertPixels(nullptr, 3, rgb.data(), 2, 1));
    EXPECT_FALSE(CChartRaster::ConvertPixels(out.data(), 3, nullptr, 2, 1));
    // This pair is refused above with a count of 1, so a count of 0 has to be settled before the
    // types are looked at.
    EXPECT_TRUE(CChartRaster::ConvertPixels(out.data(), 7, rgb.data(), 2, 0)); // nothing to do
    // In place, same size.
    Bytes inPlace = rgb;
    // Swapping the outer bytes in place works only if a pixel is read before it is overwritten;
    // otherwise the first and third bytes would end up equal.
    ASSERT_TRUE(CChartRaster::ConvertPixels(inPlace.data(), 3, inPlace.data(), 2, 2));
    EXPECT_EQ(inPlace, rev);
}

// Fills the block with a pattern in which neighbouring bytes differ, so swapped channels or
// shifted rows are noticed. A failed ASSERT leaves just this helper, not the calling test.
void Gradient(CChartBitmap& bmp, int rows, int columns, int type)
{
    ASSERT_TRUE(bmp.Create(rows, columns, type));
    std::uint8_t* p = bmp.GetPixels();
    for (int i = 0; i < rows * bmp.RowStride(); ++i)
        p[i] = static_cast<std::uint8_t>(i * 7 + 3);
}

TEST(ChartRaster, RowCopiesAndWriteBack)
{
    CChartBitmap bmp;
    ASSERT_TRUE(bmp.Create(3, 4, 2));
    bmp.Clear();
    const std::uint8_t px[] = {0x12, 0x34, 0x56};
    ASSERT_TRUE(bmp.WriteRow(px, 1, 2, 2, 1));

    // The own type is the row itself, no copy.
    EXPECT_EQ(bmp.GetRowAs(1, 0, 0, -1), bmp.GetRow(1));
    EXPECT_EQ(bmp.GetRowAs(1, 2, 1, 2), bmp.GetRowSpan(1, 1, 2));
    EXPECT_EQ(bmp.RowCopiesOut(), 0u);

    std::uint8_t* wide = bmp.GetRowAs(1, 6, 2, 2);
    ASSERT_NE(wide, nullptr);
    std::uint16_t first[3];
    std::memcpy(first, wide, sizeof first);
    EXPECT_EQ(first[0], 0x1212);
    EXPECT_EQ(first[2], 0x5656);
    EXPECT_EQ(bmp.RowCopiesOut(), 1u);
    // The refused call leaves the copy with the caller, who still has to release it.
    EXPECT_FALSE(bmp.WriteBackRowCopy(wide)); // a copy for reading
    bmp.ReleaseRowCopy(wide);
    EXPECT_EQ(bmp.RowCopiesOut(), 0u);

    EXPECT_EQ(bmp.GetRowAs(1, 7, 0, -1), nullptr); // RGB to CMYK is not converted
    EXPECT_EQ(bmp.GetRowAs(1, 3, 3, 2), nullptr);  // past the row end

    // The last argument asks for a copy that may be written back. Its bytes are in reverse order,
    // so the change to byte 0 must arrive in byte 2 of the row.
    std::uint8_t* reversed = bmp.GetRowAs(1, 3, 2, 1, true);
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed[0], 0x56);
    reversed[0] = 0x99;
    // A locked raster counts as invalid and takes no writes. The refused write-back must keep the
    // copy alive, because the same pointer is used again after Unlock, and that successful call
    // also releases it.
    bmp.Lock();
    EXPECT_FALSE(bmp.WriteBackRowCopy(reversed));
    EXPECT_FALSE(bmp.WriteRow(px, 0, 0, 2, 1));
    EXPECT_FALSE(bmp.IsValid());
    bmp.Unlock();
    EXPECT_TRUE(bmp.WriteBackRowCopy(reversed));
    EXPECT_EQ(bmp.RowCopiesOut(), 0u);
    const std::uint8_t* row = bmp.GetRowSpan(1, 2, 1);
    EXPECT_EQ(row[0], 0x12);
    EXPECT_EQ(row[2], 0x99);

    std::uint8_t out[6] = {};
    // GetPixel takes the column first, unlike the row functions. That is why (4, 0) fails below:
    // the row has columns 0 to 3. The buffer has 6 bytes because that is the size of a type 6
    // pixel.
    ASSERT_TRUE(bmp.GetPixel(2, 1, out, 6));
    EXPECT_EQ(out[0], 0x12);
    ASSERT_TRUE(bmp.GetPixel(0, 0, out));
    EXPECT_EQ(out[0], 255);
    EXPECT_FALSE(bmp.GetPixel(4, 0, out));
    EXPECT_FALSE(bmp.GetPixel(0, 0, out, 7));

    // Copies still out when the pixels go are freed with them.
    ASSERT_NE(bmp.GetRowAs(0, 3, 0, -1), nullptr);
    bmp.FreePixels();
    EXPECT_EQ(bmp.RowCopiesOut(), 0u);
}

TEST(ChartRaster, CopyFromKeepsOrConvertsPixels)
{
    CChartBitmap src;
    Gradient(src, 5, 6, 4);
    CChartBitmap same;
    ASSERT_TRUE(same.CopyFrom(src));
    EXPECT_EQ(same.PixelType(), 4);
    EXPECT_EQ(0, std::memcmp(same.GetPixels(), src.GetPixels(), 5 * 24));
    // Copying onto itself succeeds as long as the type stays the same; with a change of type it is
    // refused.
    EXPECT_TRUE(same.CopyFrom(same));
    EXPECT_FALSE(same.CopyFromAs(same, 2));

    CChartBitmap asRgb;
    ASSERT_TRUE(asRgb.CopyFromAs(src, 3));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const std::uint8_t* s = src.GetRowSpan(y, x, 1);
            const std::uint8_t* d = asRgb.GetRowSpan(y, x, 1);
            ASSERT_EQ(d[0], s[2]);
            ASSERT_EQ(d[1], s[1]);
            ASSERT_EQ(d[2], s[0]);
        }

    CChartBitmap cmyk;
    EXPECT_FALSE(cmyk.CopyFromAs(src, 7)); // not converted

    // Different row order copies row by row, keeping rows in place.
    CChartBitmap flipped;
    ASSERT_TRUE(flipped.Create(5, 6, 4));
    // One copy of the whole block would turn the picture upside down here, so the rows are
    // compared by number and not by their place in memory.
    flipped.SetBottomUp(true);
    ASSERT_TRUE(flipped.CopyPixels(src));
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(0, std::memcmp(flipped.GetRow(y), src.GetRow(y), 24)) << y;

    CChartBitmap other;
    ASSERT_TRUE(other.Create(5, 7, 4));
    EXPECT_FALSE(other.CopyPixels(src)); // sizes differ
    CChartBitmap empty;
    // Unlike a failed Create, a failed copy from an invalid source leaves the target's pixels in
    // place.
    EXPECT_FALSE(other.CopyFrom(empty));
    EXPECT_TRUE(other.IsValid()); // an invalid source changes nothing
}

// Rows kept apart, handed out through the row buffer operations.
class RowListRaster : public CChartRaster
{
public:
    RowListRaster(int rows, int columns, int type)
    {
        // SetLayout has to come first, as the row buffers are sized from the stride it sets. The
        // raster is then marked valid but not direct, which sends access through the two row
        // buffer functions.
        SetLayout(rows, columns, type);
        m_rows.assign(static_cast<std::size_t>(rows), Bytes(static_cast<std::size_t>(m_rowStride)));
        m_valid = true;
        m_direct = false;
    }
    // Row buffers handed out and not yet returned; it must be back at 0 after each finished
    // operation.
    int held = 0;

protected:
    std::uint8_t* GetRowBuffer(int row) override
    {
        ++held;
        return m_rows[static_cast<std::size_t>(row)].data();
    }
    void ReleaseRowBuffer(int) override { --held; }

private:
    std::vector<Bytes> m_rows;
};

TEST(ChartRaster, IndirectRowsReleaseTheirBuffers)
{
    RowListRaster rows(3, 4, 2);
    EXPECT_FALSE(rows.IsValid()); // not directly addressed
    EXPECT_EQ(rows.GetPixels(), nullptr);
    CChartBitmap src;
    Gradient(src, 3, 4, 2);
    ASSERT_TRUE(rows.CopyPixels(src));
    EXPECT_EQ(rows.held, 0);
    // A copy meant for writing back keeps its row buffer borrowed, hence the count of 1, until the
    // write-back returns it.
    std::uint8_t* copy = rows.GetRowAs(2, 3, 0, -1, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(rows.held, 1);
    EXPECT_TRUE(rows.WriteBackRowCopy(copy));
    EXPECT_EQ(rows.held, 0);

    CChartBitmap back;
    // IsValid is false for this raster, yet it is accepted as a source: its rows can be fetched
    // one at a time, which an empty bitmap cannot offer.
    ASSERT_TRUE(back.CopyFrom(rows));
    EXPECT_EQ(rows.held, 0);
    EXPECT_EQ(0, std::memcmp(back.GetPixels(), src.GetPixels(), 3 * 12));
}

} // namespace
