// The drawing surface of chart text and marks.
#include "printer/chart/ChartCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// These tests draw on a canvas and read the result back pixel by pixel as grey levels, where 255
// is white and 0 black. GreyAt does each read and also checks that the first three bytes of the
// pixel agree; CountDark builds on it to prove that nothing outside the expected marks was
// touched. The same reading covers clipping, the ellipse outline and quarter turns. The last test
// converts a canvas into bitmaps of several colour types and reads their channels directly. The
// painter test swaps a global pointer and has to put it back.
int GreyAt(const ChartCanvas& c, int x, int y)
{
    const std::uint8_t* p = c.Row(y) + x * 4;
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    return p[0];
}

// Anything below 255 counts, so a faint grey mark is noticed as well as a black one. The count is
// only meaningful on a canvas that starts out white, which SizesAndClipping checks first.
int CountDark(const ChartCanvas& c)
{
    int n = 0;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            n += GreyAt(c, x, y) < 255;
    return n;
}

} // namespace

TEST(ChartCanvas, SizesAndClipping)
{
    ChartCanvas c;
    EXPECT_FALSE(c.Create(0, 10));
    EXPECT_FALSE(c.Create(10, -1));
    // At four bytes a pixel this is 65536 * 65536 * 4 = 2^34 bytes. Even the pixel count, 2^32,
    // would wrap to 0 in 32-bit arithmetic, so the size has to be judged in a wider type.
    EXPECT_FALSE(c.Create(1 << 16, 1 << 16)) << "16 GiB canvas";
    EXPECT_TRUE(c.IsEmpty());
    ASSERT_TRUE(c.Create(20, 10));
    EXPECT_EQ(CountDark(c), 0);
    // Lines running off every edge stay inside.
    c.HLine(-5, 100, 3, 0);
    // The ends are given in falling order, 50 down to -50, and the line must still cover all ten
    // rows.
    c.VLine(7, 50, -50, 156);
    c.Plot(-1, 0, 0);
    c.Plot(20, 9, 0);
    // The row gives 20 pixels and the column 10, and the pixel they share at (7, 3) counts once:
    // 29. The two plots, one column outside on either side, add nothing.
    EXPECT_EQ(CountDark(c), 20 + 10 - 1);
    EXPECT_EQ(GreyAt(c, 0, 3), 0);
    EXPECT_EQ(GreyAt(c, 7, 0), 156);
    EXPECT_EQ(GreyAt(c, 7, 3), 156) << "drawn last";
}

TEST(ChartCanvas, EllipseTouchesItsBoxOnly)
{
    ChartCanvas c;
    ASSERT_TRUE(c.Create(40, 40));
    c.Ellipse(5, 5, 21, 21, 0);
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (GreyAt(c, x, y) == 0) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    EXPECT_EQ(minX, 5);
    // The box starts at 5 and is 21 wide, so its last pixel is 5 + 21 - 1 = 25.
    EXPECT_EQ(maxX, 25);
    EXPECT_EQ(minY, 5);
    EXPECT_EQ(maxY, 25);
    EXPECT_EQ(GreyAt(c, 15, 15), 255) << "an outline, not filled";
    // Closed: every row between top and bottom has a point left and right.
    for (int y = 6; y < 25; ++y) {
        int n = 0;
        for (int x = 0; x < 40; ++x)
            n += GreyAt(c, x, y) == 0;
        EXPECT_GE(n, 2) << y;
    }
}

TEST(ChartCanvas, TurnedBothWays)
{
    ChartCanvas c;
    ASSERT_TRUE(c.Create(3, 2));
    c.Plot(0, 0, 10); // top left
    c.Plot(2, 1, 20); // bottom right
    c.Plot(2, 0, 30); // top right
    // Clockwise, (x, y) moves to (height - 1 - y, x). With height 2 the bottom right (2, 1) lands
    // on (0, 2).
    const ChartCanvas cw = c.Turned(true);
    ASSERT_EQ(cw.Width(), 2);
    ASSERT_EQ(cw.Height(), 3);
    // Clockwise: the top left goes to the top right.
    EXPECT_EQ(GreyAt(cw, 1, 0), 10);
    EXPECT_EQ(GreyAt(cw, 0, 2), 20);
    EXPECT_EQ(GreyAt(cw, 1, 2), 30);
    // The other way, (x, y) moves to (y, width - 1 - x), so with width 3 the bottom right (2, 1)
    // lands on (1, 0).
    const ChartCanvas ccw = c.Turned(false);
    ASSERT_EQ(ccw.Width(), 2);
    // Counter-clockwise: the top left goes to the bottom left.
    EXPECT_EQ(GreyAt(ccw, 0, 2), 10);
    EXPECT_EQ(GreyAt(ccw, 1, 0), 20);
    EXPECT_EQ(GreyAt(ccw, 0, 0), 30);
    // Four quarter turns give the canvas back.
    const ChartCanvas back = cw.Turned(true).Turned(true).Turned(true);
    ASSERT_EQ(back.Width(), 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(GreyAt(back, x, y), GreyAt(c, x, y));
}

TEST(ChartCanvas, PainterRegistry)
{
    struct NullPainter : IChartTextPainter
    {
        bool MeasureText(const std::string&, int*, int*) override { return false; }
        int AverageCharWidth() override { return 0; }
        bool DrawTexts(ChartCanvas&, const std::vector<ChartTextItem>&) override { return false; }
    } painter;
    // The painter under test lives on this function's stack. The earlier pointer is kept and set
    // again before the return, or the registry would be left pointing at a dead object.
    IChartTextPainter* before = GetChartTextPainter();
    SetChartTextPainter(&painter);
    EXPECT_EQ(GetChartTextPainter(), &painter);
    SetChartTextPainter(before);
    EXPECT_EQ(GetChartTextPainter(), before);
}

TEST(ChartCanvas, BitmapsOfEveryColourType)
{
    ChartCanvas c;
    ASSERT_TRUE(c.Create(4, 2));
    c.Plot(1, 0, 153); // text grey
    c.Plot(2, 1, 0);   // black
    auto value = [](const CChartBitmap& b, int x, int y, int ch, int bytes) {
        const std::uint8_t* p = b.GetRow(y) + x * b.BytesPerPixel() + ch * bytes;
        if (bytes == 1)
            return static_cast<int>(*p);
        std::uint16_t v;
        // Copying the two bytes avoids reading through a pointer that may not be aligned for 16
        // bits; the value is taken in the machine's own byte order.
        std::memcpy(&v, p, 2);
        return static_cast<int>(v);
    };
    const struct
    {
        int type, channels, bytes;
    } types[] = {{2, 3, 1}, {6, 3, 2}, {7, 4, 1}, {105, 5, 1}, {108, 8, 1}, {205, 5, 2}, {208, 8, 2}};
    for (const auto& t : types) {
        auto b = ChartBitmapFromCanvas(c, t.type);
        ASSERT_TRUE(b) << t.type;
        ASSERT_EQ(b->Width(), 4);
        ASSERT_EQ(b->Height(), 2);
        const int full = t.bytes == 2 ? 65535 : 255;
        for (int ch = 0; ch < t.channels; ++ch) {
            if (t.channels == 3) {
                EXPECT_EQ(value(*b, 0, 0, ch, t.bytes), full) << t.type;
                // Widening to 16 bits is exact because 65535 = 255 * 257: grey 153 becomes 39321,
                // and K 102 below becomes 26214.
                EXPECT_EQ(value(*b, 1, 0, ch, t.bytes), 153 * full / 255) << t.type;
                EXPECT_EQ(value(*b, 2, 1, ch, t.bytes), 0) << t.type;
            } else {
                // Text sits in the fourth channel only: grey 153 is K 102.
                const bool k = ch == 3;
                EXPECT_EQ(value(*b, 0, 0, ch, t.bytes), 0) << t.type << " " << ch;
                EXPECT_EQ(value(*b, 1, 0, ch, t.bytes), k ? 102 * full / 255 : 0) << t.type << " " << ch;
                EXPECT_EQ(value(*b, 2, 1, ch, t.bytes), k ? full : 0) << t.type << " " << ch;
            }
        }
    }
    // Unknown types and an empty canvas give a null result rather than an empty bitmap.
    EXPECT_FALSE(ChartBitmapFromCanvas(c, 3));
    EXPECT_FALSE(ChartBitmapFromCanvas(c, 109));
    EXPECT_FALSE(ChartBitmapFromCanvas(ChartCanvas(), 7));
}
