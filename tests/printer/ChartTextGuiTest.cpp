// Chart text drawn with the program's wx painter: grey as asked, inside its
// box, and the chart font's size.
#include "printer/ChartTextPainter.h"
#include "printer/chart/ChartCanvas.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/imagpng.h>

#include <algorithm>

namespace {

struct Ink
{
    int pixels = 0, darkest = 255, minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    bool grey = true;
};

Ink InkOf(const ChartCanvas& c)
{
    Ink ink;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            const std::uint8_t* p = c.Row(y) + x * 4;
            ink.grey = ink.grey && p[0] == p[1] && p[1] == p[2];
            if (p[1] == 255)
                continue;
            ++ink.pixels;
            ink.darkest = std::min<int>(ink.darkest, p[1]);
            ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
            ink.minY = std::min(ink.minY, y), ink.maxY = std::max(ink.maxY, y);
        }
    return ink;
}

} // namespace

TEST(ChartTextPainter, DrawsGreyTextCentredInItsBox)
{
    RegisterChartTextPainter();
    IChartTextPainter* painter = GetChartTextPainter();
    ASSERT_NE(painter, nullptr);

    int w = 0, h = 0;
    ASSERT_TRUE(painter->MeasureText("A12", &w, &h));
    // A 16-pixel font: three characters, one line.
    EXPECT_GE(h, 12);
    EXPECT_LE(h, 26);
    EXPECT_GE(w, 15);
    EXPECT_LE(w, 45);
    const int avg = painter->AverageCharWidth();
    EXPECT_GE(avg, 5);
    EXPECT_LE(avg, 14);

    ChartCanvas canvas;
    ASSERT_TRUE(canvas.Create(120, 60));
    ChartTextItem item;
    item.x = 20, item.y = 10, item.boxWidth = 80, item.boxHeight = 40;
    item.text = "A12";
    item.grey = 153;
    ASSERT_TRUE(painter->DrawTexts(canvas, {item}));
    const Ink ink = InkOf(canvas);
    EXPECT_TRUE(ink.grey);
    EXPECT_GT(ink.pixels, 20);
    // Antialiased edges are lighter, never darker than the text's grey.
    EXPECT_GE(ink.darkest, 150);
    EXPECT_LE(ink.darkest, 156);
    // Centred: the ink's middle lies near the box's middle.
    EXPECT_NEAR((ink.minX + ink.maxX) / 2.0, 60, 4);
    EXPECT_NEAR((ink.minY + ink.maxY) / 2.0, 30, 5);

    // Black text at a point, drawn over what is there.
    canvas.HLine(0, 119, 55, 0);
    item = ChartTextItem();
    item.x = 2, item.y = 2, item.text = "Wj";
    ASSERT_TRUE(painter->DrawTexts(canvas, {item}));
    const Ink all = InkOf(canvas);
    EXPECT_EQ(all.darkest, 0);
    EXPECT_LE(all.minX, 6);
    EXPECT_LE(all.minY, 8);
    EXPECT_EQ(all.maxY, 55) << "the line stays";

    // For the eye: the canvas as a picture in the build folder.
    wxImage image(canvas.Width(), canvas.Height());
    for (int y = 0; y < canvas.Height(); ++y)
        for (int x = 0; x < canvas.Width(); ++x) {
            const std::uint8_t* p = canvas.Row(y) + x * 4;
            image.SetRGB(x, y, p[2], p[1], p[0]);
        }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    const auto png = quarel::test::OutputDir() / "chart_text_painter.png";
    EXPECT_TRUE(image.Rescale(480, 240, wxIMAGE_QUALITY_NEAREST).SaveFile(png.string(), wxBITMAP_TYPE_PNG));
}
