// Chart sheets with their text drawn by the program's painter: column
// numbers, row letters, information and letter marks. In a CMYK chart the
// text sits in K only; pictures of the sheets go to the build folder.
#include "printer/ChartTextPainter.h"
#include "printer/chart/PatchChart.h"
#include "printer/chart/StripPatchChart.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TiffPixels.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes chart sheets to TIFF files and judges them by the ink in the pixels read back, not by
// stored pictures. CTextChart reads the layout members of its base so that a test can tell patch
// cells from margins, and Configure gives such a chart its patches, labels, marks and information
// text. Each test registers the text painter before it writes a sheet. The last test writes one
// chart from the main thread and again from a worker while the main thread runs an event loop,
// then compares the rows.
class CTextChart : public CPatchChart
{
public:
    // Inside some patch cell's rectangle (patches and their gaps).
    bool InPatchArea(int x, int y) const
    {
        // Each column counts with the gap that follows it, so the gap after the last column still
        // belongs to the patch area.
        const int right = m_tileMargins[0] + m_columns * (m_patchWidth + m_columnGap);
        const int bottom = m_tileMargins[2] + m_rows * (m_patchHeight + m_rowGap) + 1;
        // Folds x back into the first tile, so one set of margins serves for tiles side by side.
        // With a tile 300 pixels wide, x = 730 is tested as 130. y is not folded.
        const int tx = x % m_tileWidth;
        return tx >= m_tileMargins[0] && tx < right && y >= m_tileMargins[2] && y <= bottom;
    }
    int Top() const { return m_tileMargins[2]; }
    int Left() const { return m_tileMargins[0]; }
};

void Configure(CTextChart& chart, int type)
{
    ASSERT_TRUE(chart.SetColorType(type));
    chart.SetPaperById(1);
    chart.SetMinTileSize(38, 76);
    chart.SetPatchSize(8, 8);
    chart.SetFitPatches(false);
    chart.SetLabelStyle(1);
    chart.SetRowLabelStrip(true);
    chart.SetInfoPlacement(1);
    ChartMarks marks;
    marks.first = '1';
    marks.second = '2';
    marks.third = '3';
    marks.size = 4;
    chart.SetMarks(marks);
    chart.SetInfoText(0, "Device", "Marvotab");
    chart.SetInfoText(1, "Patches", "120");
    // One value per channel for each of the 120 patches, each from 0 to 1. As 29 is odd, the
    // sequence passes through all 256 levels before it repeats: index 9 gives 261 % 256 = 5, thus
    // 5/255.
    std::vector<double> values(120 * static_cast<std::size_t>(chart.GetChannels()));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 29) % 256) / 255.0;
    ASSERT_TRUE(chart.Layout(values.data(), 120));
}

// The sheet as a picture: RGB as it is, CMYK as ink on white.
void SavePicture(const fs::path& tiff, const std::string& stem)
{
    const auto sheet = quarel::test::ReadTiffRows(tiff);
    ASSERT_TRUE(sheet.ok);
    // Bytes per row divided by the width gives the samples per pixel, at one byte per sample: 3
    // for RGB and 4 for CMYK.
    const std::size_t spp = sheet.rows[0].size() / sheet.width;
    wxImage image(static_cast<int>(sheet.width), static_cast<int>(sheet.height));
    for (std::uint32_t y = 0; y < sheet.height; ++y)
        for (std::uint32_t x = 0; x < sheet.width; ++x) {
            const std::uint8_t* p = sheet.rows[y].data() + x * spp;
            // For CMYK each colour is dimmed by its own ink and then by K. Cyan 55 with K 155
            // gives a red of 200 * 100 / 255 = 78; full K gives black whatever the other inks are.
            if (spp == 3)
                image.SetRGB(static_cast<int>(x), static_cast<int>(y), p[0], p[1], p[2]);
            else
                image.SetRGB(static_cast<int>(x), static_cast<int>(y), (255 - p[0]) * (255 - p[3]) / 255,
                             (255 - p[1]) * (255 - p[3]) / 255, (255 - p[2]) * (255 - p[3]) / 255);
        }
    // A handler is added only when none is registered yet. wxImage takes ownership of it, so it is
    // not deleted here.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(image.SaveFile((quarel::test::OutputDir() / (stem + ".png")).string(), wxBITMAP_TYPE_PNG));
}

} // namespace

TEST(ChartSheetText, CmykTextSitsInBlackOnly)
{
    RegisterChartTextPainter();
    const fs::path dir = quarel::test::MakeTempDir("chart-sheet-text");
    CTextChart chart;
    Configure(chart, 7);
    const fs::path file = dir / "cmyk.tif";
    ASSERT_TRUE(chart.WriteTiff(file.string(), 0));
    const auto sheet = quarel::test::ReadTiffRows(file);
    ASSERT_TRUE(sheet.ok);
    const std::uint32_t w = sheet.width;
    int inkLabels = 0, inkStrip = 0, inkInfo = 0, inkMarks = 0, colouredText = 0;
    for (std::uint32_t y = 0; y < sheet.height; ++y) {
        const std::vector<std::uint8_t>& row = sheet.rows[y];
        for (std::uint32_t x = 0; x < w; ++x) {
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            // Patches carry ink of their own and would be taken for text, so the whole patch area
            // is left out of the counts.
            if (chart.InPatchArea(ix, iy))
                continue;
            const std::uint8_t* p = row.data() + x * 4;
            // Adds one for a pixel with any C, M or Y ink. This comes before the K test below, so
            // coloured pixels without K are counted too.
            colouredText += (p[0] | p[1] | p[2]) != 0;
            if (!p[3])
                continue;
            // The order decides where a corner belongs, since each pixel is counted once. The
            // column label band starts right of the left margin, so the top left corner falls to
            // the row letter strip; what fits no band counts as marks.
            if (iy < chart.Top() && ix >= chart.Left())
                ++inkLabels;
            else if (ix < chart.MillimetresToPixelsUp(6))
                ++inkStrip;
            else if (ix >= static_cast<int>(w) - chart.MillimetresToPixelsUp(6))
                ++inkInfo;
            else
                ++inkMarks;
        }
    }
    EXPECT_EQ(colouredText, 0) << "text and marks in K only";
    // The limits are lower bounds: they show that something was drawn in each region without
    // fixing how many pixels a font produces.
    EXPECT_GT(inkLabels, 100);
    EXPECT_GT(inkStrip, 50);
    EXPECT_GT(inkInfo, 50);
    EXPECT_GT(inkMarks, 20);
    SavePicture(file, "chart_sheet_cmyk");

    // The RGB sheet is written for its picture; its ink is not counted.
    CTextChart rgb;
    Configure(rgb, 2);
    ASSERT_TRUE(rgb.WriteTiff((dir / "rgb.tif").string(), 0));
    SavePicture(dir / "rgb.tif", "chart_sheet_rgb");
    fs::remove_all(dir);
}

TEST(ChartSheetText, StripChartNumbersAndLabel)
{
    RegisterChartTextPainter();
    const fs::path dir = quarel::test::MakeTempDir("chart-sheet-strip");
    CStripPatchChart chart;
    chart.SetFirstPartLabel("Quarel strip target, part 1");
    chart.SetInfoText(0, "Device", "Vansa");
    // Four values for each of the 200 patches, matching the four samples per pixel read back
    // below.
    std::vector<double> values(200 * 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>((i * 53) % 256) / 255.0;
    ASSERT_TRUE(chart.Layout(values.data(), 200));
    const fs::path file = dir / "strip.tif";
    ASSERT_TRUE(chart.WriteTiff(file.string(), 0));
    const auto sheet = quarel::test::ReadTiffRows(file);
    ASSERT_TRUE(sheet.ok);
    // The part label runs along the left edge, in K only.
    const int labelWidth = chart.MillimetresToPixelsUp(4);
    int labelInk = 0, labelColour = 0;
    for (const std::vector<std::uint8_t>& row : sheet.rows) {
        for (int x = 0; x < labelWidth; ++x) {
            // The fourth byte of each pixel is K; the three before it are C, M and Y.
            labelInk += row[static_cast<std::size_t>(x) * 4 + 3] != 0;
            labelColour += (row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) != 0;
        }
    }
    EXPECT_GT(labelInk, 50);
    EXPECT_EQ(labelColour, 0);
    SavePicture(file, "chart_sheet_strip");
    fs::remove_all(dir);
}

// The page workers of printing and export render sheets off the main
// thread; their text is drawn by the main thread, pixel for pixel as a
// sheet rendered there.
TEST(ChartSheetText, SheetOfAWorkerEqualsTheMainThreads)
{
    RegisterChartTextPainter();
    const fs::path dir = quarel::test::MakeTempDir("chart-sheet-worker");
    // 7 gives a CMYK sheet and 2 an RGB one, so both pixel layouts are compared.
    for (const int type : {7, 2}) {
        SCOPED_TRACE(type);
        CTextChart chart;
        Configure(chart, type);
        const fs::path here = dir / "main.tif", there = dir / "worker.tif";
        ASSERT_TRUE(chart.WriteTiff(here.string(), 0));

        // A plain bool is enough: the worker sets it and the main thread reads it after join,
        // which orders the two accesses.
        bool written = false;
        wxGUIEventLoop loop;
        std::thread worker([&] {
            written = chart.WriteTiff(there.string(), 0);
            // The exit is requested through the main thread's event queue. If the worker finishes
            // before Run has started, the request waits there and ends the loop once it runs.
            wxTheApp->CallAfter([&loop] { loop.ScheduleExit(); });
        });
        // The loop has to run before join. Joining first would block the main thread while the
        // worker waits for it to draw the text.
        loop.Run();
        worker.join();
        ASSERT_TRUE(written);

        const auto a = quarel::test::ReadTiffRows(here), b = quarel::test::ReadTiffRows(there);
        ASSERT_TRUE(a.ok);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_TRUE(a.rows == b.rows) << "the worker's sheet differs";
    }
    EXPECT_FALSE(ChartTextUsedOffMainThread());
    fs::remove_all(dir);
}
