// Chart sheets written as TIFF files and read back with libtiff: patch and
// separator pixels equal the patch set's device values, tags, turned
// tiles, cut marks, bars, previews and failures that keep the old file.
#include "printer/chart/PatchChart.h"
#include "tests/printer/chart/TwoTileChart.h"

#include "input/imageformats/TiffMessages.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The chart with its pixel geometry in reach.
class CTestChart : public CPatchChart
{
public:
    // The base class keeps its layout numbers out of public reach, so these readers let the tests
    // work out pixel positions themselves. The values describe a grid only once Layout has run.
    int TileWidth() const { return m_tileWidth; }
    int TileHeight() const { return m_tileHeight; }
    // Index 0 is the left margin and index 2 the top one, as CellX and CellY use them.
    int Margin(int i) const { return m_tileMargins[i]; }
    int PatchW() const { return m_patchWidth; }
    int PatchH() const { return m_patchHeight; }
    int RowGap() const { return m_rowGap; }
    int ColumnGap() const { return m_columnGap; }
    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }
    // Top-left pixel of a grid cell in its tile.
    int CellX(int c) const { return m_tileMargins[0] + c * (m_patchWidth + m_columnGap); }
    // With a top margin of 30, patches 45 high and a row gap of 3, row 2 starts at 30 + 2 * 48 =
    // 126. The result is relative to an unturned tile; callers add the tile's offset and any turn.
    int CellY(int r) const { return m_tileMargins[2] + r * (m_patchHeight + m_rowGap); }
};

// Gives repeatable values from 0 to 1, channel after channel for each patch. Each one is a whole
// number of 255ths. With 4 channels and seed 0, index 5 (second patch, second channel) gives 185 +
// 5 = 190, so 190/255. The patch term shifts neighbouring patches against each other, and the seed
// shifts the whole set.
std::vector<double> SeededValues(int count, int channels, int seed = 0)
{
    std::vector<double> v(static_cast<std::size_t>(count) * channels);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<double>((i * 37 + seed * 11 + i / channels * 5) % 256) / 255.0;
    return v;
}

// A sheet as read back from disk: its tags and its raw scanlines. Tags the file does not carry
// keep their zero, so a missing tag shows up as a failed comparison. The field widths must match
// what TIFFGetField writes through its untyped arguments: 16 bits, 32 bits or float, depending on
// the tag.
struct Sheet
{
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, unit = 0, compression = 0, planar = 0;
    std::uint32_t rowsPerStrip = 0;
    float xres = 0, yres = 0;
    // One buffer per image row, samples interleaved. At and PixelIs index it without a bounds
    // check, so check ok and the coordinates first.
    std::vector<std::vector<std::uint8_t>> rows;
    bool ok = false;

    // Channel value at (x, y).
    int At(int x, int y, int ch) const
    {
        // The pixel offset plus the channel offset, both in bytes. For 5 samples of 16 bits, x = 3
        // and channel 2 give 3 * 10 + 4 = 34.
        const std::uint8_t* p = rows[y].data() + static_cast<std::size_t>(x) * samples * (bits / 8) + ch * (bits / 8);
        if (bits == 8)
            return *p;
        // Copied instead of cast, because the byte buffer promises no 16-bit alignment. libtiff
        // hands samples over in the machine's own byte order, so no swap is needed.
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    // Compares a whole pixel at once. device must hold samples * (bits / 8) bytes in the sheet's
    // own layout, for example 16 bytes for 8 channels of 16 bits.
    bool PixelIs(int x, int y, const std::uint8_t* device) const
    {
        return std::memcmp(rows[y].data() + static_cast<std::size_t>(x) * samples * (bits / 8), device,
                           samples * (bits / 8)) == 0;
    }
};

// Reads the complete file into memory and closes it, so callers may replace or delete it
// afterwards. A file that cannot be opened gives a Sheet with ok false and no rows.
Sheet ReadSheet(const fs::path& path)
{
    Sheet s;
    // Separated sheets of 5 to 8 inks name no inks: libtiff would say so.
    TiffMessageGuard quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return s;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &s.bits);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &s.samples);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &s.photometric);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &s.unit);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &s.compression);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &s.planar);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &s.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &s.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &s.yres);
    s.rows.assign(s.height, std::vector<std::uint8_t>(static_cast<std::size_t>(TIFFScanlineSize(tif))));
    s.ok = true;
    // One unreadable row makes ok false for good, and the short circuit then skips the remaining
    // reads. The loop still runs on to TIFFClose, so the handle is released either way.
    for (std::uint32_t y = 0; y < s.height; ++y)
        s.ok = s.ok && TIFFReadScanline(tif, s.rows[y].data(), y) >= 0;
    TIFFClose(tif);
    return s;
}

// A plain chart without text: Letter, 8 mm patches.
void PlainChart(CTestChart& chart, int colorType)
{
    // A fatal assertion returns from this helper only. The calling test goes on, with a chart that
    // has none of the settings below.
    ASSERT_TRUE(chart.SetColorType(colorType));
    chart.SetPaperById(1);
    chart.SetMinTileSize(38, 76);
    chart.SetPatchSize(8, 8);
    chart.SetFitPatches(false);
    chart.SetInfoPlacement(0);
}

// Every slot's centre on every sheet holds its device value (tile k of a
// sheet turned when asked).
void ExpectPatches(CTestChart& chart, const fs::path& dir, const char* tag, bool rotated = false)
{
    // The patch set supplies the expected values, so the check compares the written pixels with
    // what the chart itself holds for each slot, not with the numbers passed to Layout.
    CChartPatchSet* set = chart.GetPatchSet();
    ASSERT_NE(set, nullptr);
    // Bytes in one pixel: 4 for four 8-bit channels, 6 for three 16-bit ones.
    const int pb = chart.GetChannels() * chart.GetBytesPerChannel();
    int checked = 0;
    for (int sheet = 0; sheet < chart.GetSheetCount(); ++sheet) {
        const fs::path file = dir / (std::string(tag) + std::to_string(sheet) + ".tif");
        ASSERT_TRUE(chart.WriteTiff(file.string(), sheet)) << tag << sheet;
        const Sheet s = ReadSheet(file);
        ASSERT_TRUE(s.ok) << tag;
        for (int k = 0; k < chart.GetTilesAcross(); ++k) {
            const int page = sheet * chart.GetTilesAcross() + k;
            // The last sheet may have fewer pages than tiles. With 4 tiles across and 6 pages,
            // sheet 1 stops at k = 2.
            if (page >= chart.GetPageCount())
                break;
            const bool turned = rotated && chart.GetTilesAcross() > 1 && (k & 1);
            for (int c = 0; c < chart.GetColumnsOnPage(page); ++c)
                for (int r = 0; r < chart.Rows(); ++r) {
                    // A negative index marks a grid cell without a patch, as on a page that is
                    // only partly filled.
                    if (chart.GetSlotIndex(page, r, c) < 0)
                        continue;
                    std::vector<std::uint8_t> device(static_cast<std::size_t>(pb));
                    ASSERT_TRUE(set->GetPatchValue(page, r, c, device.data()));
                    // The centre is used because it stays clear of gaps and of the neighbouring
                    // patches.
                    int x = chart.CellX(c) + chart.PatchW() / 2, y = chart.CellY(r) + chart.PatchH() / 2;
                    // A half turn mirrors both axes inside the tile, and only odd tiles are
                    // turned. In a tile 100 wide, x = 10 becomes 89. This must come before the
                    // tile offset is added: for k = 1 the pixel is then 189.
                    if (turned)
                        x = chart.TileWidth() - 1 - x, y = chart.TileHeight() - 1 - y;
                    x += k * chart.TileWidth();
                    ASSERT_TRUE(s.PixelIs(x, y, device.data()))
                        << tag << " sheet " << sheet << " page " << page << " r " << r << " c " << c;
                    ++checked;
                }
        }
    }
    // Guards against a loop that skips slots and so passes without looking: the number of pixels
    // compared must match the chart's own count.
    EXPECT_EQ(checked, chart.GetPatchCount(true)) << tag;
}

} // namespace

// Runs the same layout through 8-bit and 16-bit RGB and separated types of 4 to 8 channels, then
// checks the tags of the first sheet and two of its corners.
TEST(ChartRender, SheetsHoldTheDeviceValuesOfEveryColourType)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-render-types");
    const struct
    {
        int type, channels, bits;
        std::uint16_t photometric;
    } types[] = {{2, 3, 8, PHOTOMETRIC_RGB},       {6, 3, 16, PHOTOMETRIC_RGB},       {7, 4, 8, PHOTOMETRIC_SEPARATED},
                 {105, 5, 8, PHOTOMETRIC_SEPARATED}, {106, 6, 8, PHOTOMETRIC_SEPARATED}, {108, 8, 8, PHOTOMETRIC_SEPARATED},
                 {205, 5, 16, PHOTOMETRIC_SEPARATED}, {208, 8, 16, PHOTOMETRIC_SEPARATED}};
    for (const auto& t : types) {
        CTestChart chart;
        PlainChart(chart, t.type);
        // A small paper keeps the files small.
        chart.SetPaperSize(100, 120);
        chart.SetPaperMargins(5, 5, 5, 5);
        // Two sheets, the second one partly filled.
        ASSERT_TRUE(chart.Layout(SeededValues(1, t.channels).data(), 1));
        // The single-patch layout above is there to learn the grid size, which depends on paper
        // and patch settings. With a grid of 10 by 9, the next layout would get 107 patches: 90 on
        // the first sheet and 17 on the second.
        const int perPage = chart.Rows() * chart.Columns();
        const auto values = SeededValues(perPage + 17, t.channels, t.type);
        ASSERT_TRUE(chart.Layout(values.data(), perPage + 17));
        ASSERT_EQ(chart.GetSheetCount(), 2) << t.type;
        ExpectPatches(chart, dir, ("type" + std::to_string(t.type) + "-").c_str());

        // ExpectPatches has left its files in place, so sheet 0 is read again here under the same
        // name.
        const Sheet s = ReadSheet(dir / ("type" + std::to_string(t.type) + "-0.tif"));
        EXPECT_EQ(s.width, static_cast<std::uint32_t>(chart.GetImageWidth()));
        EXPECT_EQ(s.height, static_cast<std::uint32_t>(chart.GetImageHeight()));
        EXPECT_EQ(s.bits, t.bits);
        EXPECT_EQ(s.samples, t.channels);
        EXPECT_EQ(s.photometric, t.photometric);
        EXPECT_EQ(s.unit, RESUNIT_CENTIMETER);
        EXPECT_EQ(s.compression, COMPRESSION_NONE);
        EXPECT_EQ(s.planar, PLANARCONFIG_CONTIG);
        EXPECT_EQ(s.rowsPerStrip, 1u);
        // 170/3 is about 56.667 pixels per centimetre. It has no exact float form, hence the
        // tolerance.
        EXPECT_NEAR(s.xres, 170.0 / 3.0, 1e-3);
        EXPECT_NEAR(s.yres, 170.0 / 3.0, 1e-3);
        // Outside the patches the sheet is white.
        const int white = t.channels == 3 ? (t.bits == 16 ? 65535 : 255) : 0;
        for (int ch = 0; ch < t.channels; ++ch) {
            // The first and the last pixel lie in the paper margins, so they show the background
            // and not a patch.
            EXPECT_EQ(s.At(0, 0, ch), white) << t.type;
            EXPECT_EQ(s.At(static_cast<int>(s.width) - 1, static_cast<int>(s.height) - 1, ch), white) << t.type;
        }
    }
    fs::remove_all(dir);
}

namespace {

// Device values to 8-bit Lab by a fixed rule: inks darken, a and b from the
// first channels.
class CFakeLab final : public CmsSingleInterface<ICmsTranslator, IID_ICmsTranslator>
{
public:
    // The unused calls report E_NOTIMPL, so a chart that came to depend on one of them would get
    // an error and not made-up data.
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT TranslateBitmap(EngineBitmapDesc, std::uint32_t sourceBytes, const void* sourceBits, EngineBitmapDesc,
                            std::uint32_t, void* targetBits, std::int32_t) override
    {
        // Treats the whole source as one colour and writes one three-byte result. At least three
        // source bytes are needed, because a and b read the first three.
        const auto* p = static_cast<const std::uint8_t*>(sourceBits);
        auto* o = static_cast<std::uint8_t*>(targetBits);
        int sum = 0;
        for (std::uint32_t c = 0; c < sourceBytes; ++c)
            sum += p[c];
        // The sum is halved and capped at 255, so lightness stops at 0 instead of wrapping. Bytes
        // 100, 50, 0, 30 add up to 180 and give 255 - 90 = 165.
        o[0] = static_cast<std::uint8_t>(255 - std::min(255, sum / 2));
        // A difference of at most 255 divided by 4 stays within 63, so the result lies between 65
        // and 191 and cannot overflow the byte. For 100 and 50 it is 128 + 12 = 140.
        o[1] = static_cast<std::uint8_t>(128 + (p[0] - p[1]) / 4);
        o[2] = static_cast<std::uint8_t>(128 + (p[1] - p[2]) / 4);
        return S_OK;
    }
    HRESULT GetColorSpaces(std::uint32_t*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT TranslateColors(const ColorValue*, std::int32_t, ColorValue*, std::int32_t) override { return E_NOTIMPL; }
};

void WriteText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text can be read as soon as the function returns. An existing file is overwritten.
    std::ofstream(path) << text;
}

} // namespace

TEST(ChartRender, SeparatorsOfBothModesFillTheGaps)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-render-separators");
    // Created ahead of the loop so that one engine serves the charts of all cases and outlives
    // each of them.
    CmsPtr<CFakeLab> engine = CmsPtr<CFakeLab>::Adopt(new CFakeLab);
    const struct
    {
        int mode;
        const char* limits; // null: no limits file
        int expectWhite;    // 1 all white, 0 some coloured, -1 any
    } cases[] = {
        {1, nullptr, -1},
        {2, nullptr, -1},
        // Nothing has to stand apart: white everywhere.
        {2, "WHITE_MIN_DELTA_E 0\nBLACK_MIN_DELTA_E 0\nMIN_HUE_ANGLE 0\n", 1},
        // Neither white nor black ever qualifies: coloured separators.
        {2, "xxWHITE_MIN_DELTA_Eyy 1000\nBLACK_MIN_DELTA_E 1000\nMIN_HUE_ANGLE 1\n", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        CTestChart chart;
        PlainChart(chart, 7);
        chart.SetPatchSpacing(3, 0);
        // The mode, engine and limits path are set before Layout, so they are in place when the
        // sheet is written.
        chart.SetSeparatorMode(c.mode);
        chart.SetEngine(engine.Get());
        if (c.limits) {
            const fs::path limits = dir / ("limits" + std::to_string(n) + ".txt");
            WriteText(limits, c.limits);
            chart.SetLimitsFilePath(limits.string());
        }
        const auto values = SeededValues(60, 4, n);
        ASSERT_TRUE(chart.Layout(values.data(), 60));
        const fs::path file = dir / ("sep" + std::to_string(n++) + ".tif");
        ASSERT_TRUE(chart.WriteTiff(file.string(), 0));
        CChartPatchSet* set = chart.GetPatchSet();
        ASSERT_TRUE(set && set->HasSeparators());
        const Sheet s = ReadSheet(file);
        ASSERT_TRUE(s.ok);
        // Counts the separators by colour, so that the limits cases can show that the file really
        // steered the choice. Cases without a limits file only have their pixels compared.
        int white = 0, other = 0;
        for (int col = 0; col < chart.GetColumnsOnPage(0); ++col)
            for (int r = 0; r < chart.Rows(); ++r) {
                if (chart.GetSlotIndex(0, r, col) < 0)
                    continue;
                std::uint8_t sep[4], patch[4];
                ASSERT_TRUE(set->GetSeparatorValue(0, r, col, sep));
                ASSERT_TRUE(set->GetPatchValue(0, r, col, patch));
                // The column centre serves both checks below: the same x is read once in the gap
                // and once in the patch above it.
                const int x = chart.CellX(col) + chart.PatchW() / 2;
                // The patch covers its height and one row more; the gap's
                // last row is the separator.
                const int gapY = chart.CellY(r) + chart.PatchH() + chart.RowGap() - 1;
                // For a cell starting at row 100 with patches 45 high and a gap of 17, the gap
                // covers rows 145 to 161 and row 161 is tested. Row 145 would still show the
                // patch.
                EXPECT_TRUE(s.PixelIs(x, gapY, sep)) << c.mode << " r " << r << " c " << col;
                EXPECT_TRUE(s.PixelIs(x, chart.CellY(r) + chart.PatchH() / 2, patch));
                (sep[0] == 0 && sep[1] == 0 && sep[2] == 0 && sep[3] == 0 ? white : other)++;
            }
        // One separator of the other kind is enough to fail, because these limits are meant to
        // leave no choice.
        if (c.expectWhite == 1) {
            EXPECT_EQ(other, 0) << n;
        }
        if (c.expectWhite == 0) {
            EXPECT_EQ(white, 0) << n;
        }
    }
    // Separators without an engine cannot be made: no sheet.
    CTestChart chart;
    PlainChart(chart, 7);
    chart.SetPatchSpacing(3, 0);
    chart.SetSeparatorCheck(true);
    const auto values = SeededValues(10, 4);
    // Layout succeeds without an engine. The error appears only when the sheet is written, so
    // callers must check WriteTiff as well.
    ASSERT_TRUE(chart.Layout(values.data(), 10));
    EXPECT_FALSE(chart.WriteTiff((dir / "none.tif").string(), 0));
    EXPECT_FALSE(fs::exists(dir / "none.tif"));
    fs::remove_all(dir);
}

// Uses 16-bit pixels and a different margin on each side. With equal margins a tile that was not
// turned, or turned about the wrong point, could still match at the patch centres.
TEST(ChartRender, TurnedTilesSideBySide)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-render-turned");
    CTestChart chart;
    ASSERT_TRUE(chart.SetColorType(6));
    chart.SetPaperSize(420, 200);
    chart.SetPaperMargins(0, 0, 0, 0);
    chart.SetMaxTileSize(100, 200);
    chart.SetMinTileSize(38, 76);
    chart.SetTileMargins(5, 9, 7, 3);
    chart.SetPatchSize(9, 7);
    chart.SetPatchSpacing(1, 0.5);
    chart.SetFitPatches(false);
    chart.SetInfoPlacement(0);
    chart.SetRotateAlternateTiles(true);
    ASSERT_TRUE(chart.Layout(SeededValues(1, 3).data(), 1));
    // A 420 mm paper with tiles of at most 100 mm needs at least four across, so both turned and
    // unturned tiles occur more than once.
    ASSERT_GE(chart.GetTilesAcross(), 4);
    const int perPage = chart.Rows() * chart.Columns();
    // Five full pages and three patches make six pages. With four tiles across, the second sheet
    // then holds pages 4 and 5, which also covers a sheet with empty tile places.
    const auto values = SeededValues(perPage * 5 + 3, 3, 9);
    ASSERT_TRUE(chart.Layout(values.data(), perPage * 5 + 3));
    ExpectPatches(chart, dir, "turned", true);
    fs::remove_all(dir);
}

TEST(ChartRender, EveryPatchIsPrintedWhereTheDriversLookForIt)
{
    // A strip reader's chart: two tiles to a sheet, the second turned, with
    // column-start markers, margins and the information band. The point the
    // drivers' view gives for each patch (sheet and place on the paper)
    // holds that patch's device value on the rendered sheet.
    const fs::path dir = quarel::test::MakeTempDir("chart-render-placement");
    CTestChart chart;
    ASSERT_TRUE(chart.SetColorType(7));
    SetUpTwoTileChart(chart);
    const int count = 300;
    const auto values = SeededValues(count, 4, 3);
    ASSERT_TRUE(chart.Layout(values.data(), count));
    ASSERT_EQ(chart.GetTilesAcross(), 2);
    ASSERT_EQ(chart.GetPageCount(), 3);
    ASSERT_EQ(chart.GetSheetCount(), 2);
    // Two pages share a sheet, so page 1 sits at position 1 and is turned, while page 2 starts
    // sheet 1 at position 0, upright again.
    const struct
    {
        int page, sheet, position;
        bool turned;
    } placements[] = {{0, 0, 0, false}, {1, 0, 1, true}, {2, 1, 0, false}};
    for (const auto& want : placements) {
        ChartPagePlacement placed;
        ASSERT_TRUE(chart.GetPagePlacement(want.page, placed));
        EXPECT_EQ(placed.sheet, want.sheet) << want.page;
        EXPECT_EQ(placed.position, want.position) << want.page;
        EXPECT_EQ(placed.turned, want.turned) << want.page;
        EXPECT_EQ(ChartSheetOfPage(chart, want.page), want.sheet);
    }
    ChartPagePlacement none;
    // Pages count from 0, so with three pages 3 is the first one without a placement.
    EXPECT_FALSE(chart.GetPagePlacement(3, none));
    EXPECT_EQ(ChartSheetOfPage(chart, -1), -1);

    double left = 0, top = 0;
    chart.GetPictureOrigin(&left, &top);
    // The resolution is in pixels per centimetre, so a tenth of it is pixels per millimetre.
    const double perMm = chart.GetResolution() / 10;
    std::vector<Sheet> sheets;
    for (int sheet = 0; sheet < chart.GetSheetCount(); ++sheet) {
        const fs::path file = dir / ("sheet" + std::to_string(sheet) + ".tif");
        ASSERT_TRUE(chart.WriteTiff(file.string(), sheet));
        sheets.push_back(ReadSheet(file));
        ASSERT_TRUE(sheets.back().ok);
    }
    std::vector<int> onSheet(2, 0);
    for (long i = 0; i < count; ++i) {
        int sheet = -1;
        double x = 0, y = 0;
        ASSERT_TRUE(ChartPatchCentre(chart, i, &sheet, &x, &y)) << i;
        ASSERT_GE(sheet, 0);
        ASSERT_LT(sheet, 2);
        ++onSheet[static_cast<std::size_t>(sheet)];
        ChartGridPosition at;
        ASSERT_TRUE(chart.GetGridPosition(i, at));
        std::uint8_t device[4];
        ASSERT_TRUE(chart.GetPatchSet()->GetPatchValue(at.page, at.column, at.row, device));
        // Patch centres are given in millimetres on the paper, while the image begins at the
        // picture origin. Subtract the origin first and scale afterwards. With an origin of 4 mm
        // and 20 pixels per millimetre, x = 14 lands on pixel 200.
        const int px = static_cast<int>((x - left) * perMm), py = static_cast<int>((y - top) * perMm);
        const Sheet& s = sheets[static_cast<std::size_t>(sheet)];
        // The centre must be proven to lie inside the image before PixelIs reads there.
        ASSERT_GE(px, 0);
        ASSERT_GE(py, 0);
        ASSERT_LT(static_cast<std::uint32_t>(px), s.width);
        ASSERT_LT(static_cast<std::uint32_t>(py), s.height);
        // The centre and the points 3 mm around it lie on the patch.
        for (const auto& d : {std::array<int, 2>{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
            // At 20 pixels per millimetre the four outer points are 60 pixels from the centre.
            // They catch a placement that is slightly off but still touches the right patch.
            const int qx = px + static_cast<int>(d[0] * 3 * perMm), qy = py + static_cast<int>(d[1] * 3 * perMm);
            EXPECT_TRUE(s.PixelIs(qx, qy, device)) << "patch " << i << " page " << at.page << " at " << d[0] << ","
                                                   << d[1];
        }
    }
    // Ties the drivers' view to the page counts: pages 0 and 1 make up sheet 0, and page 2 is
    // alone on sheet 1.
    EXPECT_EQ(onSheet[0], chart.GetPatchCountOnPage(0, false) + chart.GetPatchCountOnPage(1, false));
    EXPECT_EQ(onSheet[1], chart.GetPatchCountOnPage(2, false));
    fs::remove_all(dir);
}

// Works on single rows from RenderRow without writing a file. Colour type 7 has four bytes per
// pixel, black last.
TEST(ChartRender, CutMarksAndSideBars)
{
    CTestChart chart;
    PlainChart(chart, 7);
    chart.SetCutMarks(true, true);
    ChartSideBars bars;
    bars.left = bars.right = bars.top = bars.bottom = true;
    bars.width = 2;
    bars.gap = 1;
    chart.SetSideBars(bars);
    chart.SetPatchSpacing(0.5, 0.5);
    const auto values = SeededValues(30, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 30));
    const int size = chart.GetImageWidth() * 4;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(size));
    // Both lambdas look into row by reference, so they describe whichever row was rendered last.
    // Call RenderRow before using them.
    auto k = [&](int x) { return row[static_cast<std::size_t>(x) * 4 + 3]; };
    auto cmy = [&](int x) { return row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]; };
    // Top and bottom rows dashed 5 on, 5 off; cut-mark grey is K 102.
    for (int y : {0, chart.TileHeight() - 1}) {
        ASSERT_TRUE(chart.RenderRow(0, y, row.data(), size));
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(k(x), (x / 5) % 2 == 0 ? 102 : 0) << y << " " << x;
    }
    // Rows in between: a dash at the tile's last pixel every other 5 rows.
    for (int y : {12, 17}) {
        ASSERT_TRUE(chart.RenderRow(0, y, row.data(), size));
        // Row 12 falls into block 12 / 5 = 2, which is even and has a dash. Row 17 falls into
        // block 3 and has none.
        EXPECT_EQ(k(chart.TileWidth() - 1), (y / 5) % 2 == 0 ? 102 : 0);
        EXPECT_EQ(k(0), 0) << "no frame";
    }
    // Bars: black beside the first patch row, white beside the second.
    const int barW = chart.MillimetresToPixelsUp(2), gap = chart.MillimetresToPixelsUp(1);
    // The bar lies outside the patches with the gap in between. If the bar is 12 pixels wide and
    // the gap 6, it covers margin - 18 to margin - 7, and margin - 6 is already blank.
    const int left = chart.Margin(0) - gap - barW;
    // Measured from the right edge of the last used column, without a column gap after it.
    const int right = chart.CellX(chart.GetColumnsOnPage(0) - 1) + chart.PatchW() + gap;
    ASSERT_TRUE(chart.RenderRow(0, chart.CellY(0) + 1, row.data(), size));
    EXPECT_EQ(k(left), 255);
    EXPECT_EQ(k(left + barW - 1), 255);
    EXPECT_EQ(k(left + barW), 0);
    EXPECT_EQ(k(right), 255);
    EXPECT_EQ(cmy(left), 0);
    ASSERT_TRUE(chart.RenderRow(0, chart.CellY(1) + 1, row.data(), size));
    EXPECT_EQ(k(left), 0);
    EXPECT_EQ(k(right), 0);
    // The top bar ends the gap above the patches, the bottom one starts
    // the gap below the last row.
    ASSERT_TRUE(chart.RenderRow(0, chart.Margin(2) - gap - 1, row.data(), size));
    EXPECT_EQ(k(chart.Margin(0)), 255);
    ASSERT_TRUE(chart.RenderRow(0, chart.Margin(2) - gap, row.data(), size));
    EXPECT_EQ(k(chart.Margin(0)), 0);
    const int lastRowEnd = chart.CellY(chart.GetRowsOnPage(0) - 1) + chart.PatchH();
    ASSERT_TRUE(chart.RenderRow(0, lastRowEnd + gap, row.data(), size));
    EXPECT_EQ(k(chart.Margin(0)), 255);
    // Rows past the sheet and missing buffers are refused.
    EXPECT_FALSE(chart.RenderRow(0, chart.GetImageHeight(), row.data(), size));
    EXPECT_FALSE(chart.RenderRow(0, 0, nullptr, size));
}

TEST(ChartRender, PreviewsSampleEveryStepRowAndColumn)
{
    CTestChart chart;
    PlainChart(chart, 2);
    const auto values = SeededValues(40, 3);
    ASSERT_TRUE(chart.Layout(values.data(), 40));
    // A scale must be above 0 and at most 1. Scale 1 is accepted further down and gives the full
    // width.
    EXPECT_FALSE(chart.RenderPreview(0, 0));
    EXPECT_FALSE(chart.RenderPreview(0, 1.5));
    EXPECT_FALSE(chart.RenderPreview(0, -0.5));
    EXPECT_FALSE(chart.RenderPreview(1, 0.5)) << "one sheet only";
    auto preview = chart.RenderPreview(0, 0.5);
    ASSERT_TRUE(preview);
    // Integer division drops an odd last row or column: a height of 1583 gives 791 preview rows,
    // the last of them taken from sheet row 1580.
    EXPECT_EQ(preview->Height(), chart.GetImageHeight() / 2);
    EXPECT_EQ(preview->Width(), chart.GetImageWidth() / 2);
    const int size = chart.GetImageWidth() * 3;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(size));
    // These are preview rows, so each one is doubled to find its sheet row. They include the first
    // and the last row as well as two from further inside.
    for (int i : {0, chart.CellY(0) + 3, chart.CellY(2) + 10, preview->Height() - 1}) {
        ASSERT_TRUE(chart.RenderRow(0, 2 * i, row.data(), size));
        const std::uint8_t* p = preview->GetRow(i);
        // Preview pixel j must equal sheet pixel 2 * j byte for byte: pixels are picked, not
        // averaged.
        for (int j = 0; j < preview->Width(); ++j)
            ASSERT_EQ(std::memcmp(p + j * 3, row.data() + j * 2 * 3, 3), 0) << i << " " << j;
    }
    auto full = chart.RenderPreview(0, 1);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->Width(), chart.GetImageWidth());
}

TEST(ChartRender, WideSheetsKeepTheirFullSize)
{
    // Wider than 16 bits can hold: 3400 mm at 200 pixels per cm.
    const fs::path dir = quarel::test::MakeTempDir("chart-render-wide");
    CTestChart chart;
    ASSERT_TRUE(chart.SetColorType(2));
    chart.SetResolution(200);
    chart.SetPaperSize(3400, 2);
    chart.SetPaperMargins(0, 0, 0, 0);
    chart.SetMaxTileSize(5080, 2);
    chart.SetMinTileSize(1, 1);
    chart.SetTileMargins(0, 0, 0, 0);
    chart.SetPatchSize(100, 1);
    chart.SetFitPatches(false);
    chart.SetInfoPlacement(0);
    const auto values = SeededValues(34, 3);
    ASSERT_TRUE(chart.Layout(values.data(), 34));
    // 3400 mm at 20 pixels per millimetre is 68000 pixels. Cut to 16 bits that would be 2464,
    // which the width check below would catch.
    ASSERT_GT(chart.GetImageWidth(), 65535);
    ASSERT_TRUE(chart.WriteTiff((dir / "wide.tif").string(), 0));
    const Sheet s = ReadSheet(dir / "wide.tif");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.width, static_cast<std::uint32_t>(chart.GetImageWidth()));
    EXPECT_EQ(s.height, static_cast<std::uint32_t>(chart.GetImageHeight()));
    std::uint8_t last[3];
    ASSERT_TRUE(chart.GetPatchSet()->GetPatchValue(0, 0, chart.GetColumnsOnPage(0) - 1, last));
    // The last of the 34 patches begins 33 * 2000 = 66000 pixels in, even without gaps, so this
    // pixel too lies beyond the 16-bit range. Row 0 works because the margins are zero.
    EXPECT_TRUE(s.PixelIs(chart.CellX(chart.GetColumnsOnPage(0) - 1) + 5, 0, last));
    fs::remove_all(dir);
}

TEST(ChartRender, FailuresKeepTheOldFileAndLeaveNothingBehind)
{
    const fs::path dir = quarel::test::MakeTempDir("chart-render-fail");
    const fs::path target = dir / "sheet.tif";
    WriteText(target, "old sheet");
    CTestChart chart;
    PlainChart(chart, 7);
    // Separators without an engine fail after the file was begun.
    chart.SetSeparatorCheck(true);
    const auto values = SeededValues(20, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 20));
    EXPECT_FALSE(chart.WriteTiff(target.string(), 0));
    EXPECT_FALSE(chart.WriteTiff(target.string(), 5)) << "no such sheet";
    EXPECT_FALSE(chart.WriteTiff("", 0));
    EXPECT_FALSE(chart.WriteTiff((dir / "missing" / "sheet.tif").string(), 0));
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    // The refused writes above must leave the target's content as it was, including the one that
    // failed midway.
    EXPECT_EQ(text, "old sheet");
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1) << "no temporary file left";
    // Success replaces it.
    chart.SetSeparatorCheck(false);
    // Laid out again after the setting changed, in the same order as in the other tests: settings
    // first, then Layout, then the write.
    ASSERT_TRUE(chart.Layout(values.data(), 20));
    ASSERT_TRUE(chart.WriteTiff(target.string(), 0));
    // The old text is no TIFF and could not be opened as one, so a readable sheet proves that the
    // file was replaced.
    EXPECT_TRUE(ReadSheet(target).ok);
    // An unlaid chart has no sheet.
    CTestChart empty;
    EXPECT_FALSE(empty.WriteTiff((dir / "empty.tif").string(), 0));
    EXPECT_FALSE(empty.RenderPreview(0, 0.5));
    fs::remove_all(dir);
}

TEST(ChartRender, TiffinfoReadsTheTags)
{
    if (!quarel::test::HaveTool("tiffinfo"))
        GTEST_SKIP() << "tiffinfo is not installed";
    // Made after the skip above, so a machine without the tool is not left with an empty folder.
    const fs::path dir = quarel::test::MakeTempDir("chart-render-tiffinfo");
    const struct
    {
        int type;
        const char* bits;
        const char* samples;
        const char* photometric;
    } types[] = {{2, "Bits/Sample: 8", "Samples/Pixel: 3", "Photometric Interpretation: RGB color"},
                 {106, "Bits/Sample: 8", "Samples/Pixel: 6", "Photometric Interpretation: separated"},
                 {208, "Bits/Sample: 16", "Samples/Pixel: 8", "Photometric Interpretation: separated"}};
    for (const auto& t : types) {
        CTestChart chart;
        PlainChart(chart, t.type);
        const auto values = SeededValues(12, chart.GetChannels());
        ASSERT_TRUE(chart.Layout(values.data(), 12));
        const fs::path file = dir / ("tags" + std::to_string(t.type) + ".tif");
        ASSERT_TRUE(chart.WriteTiff(file.string(), 0));
        std::string out;
        ASSERT_EQ(quarel::test::RunTool({"tiffinfo", file.string()}, &out), 0) << out;
        // tiffinfo prints width and length on one line, so both are matched as a single string.
        const std::string size = "Image Width: " + std::to_string(chart.GetImageWidth()) +
                                 " Image Length: " + std::to_string(chart.GetImageHeight());
        for (const std::string& want : {size, std::string(t.bits), std::string(t.samples), std::string(t.photometric),
                                       std::string("Resolution: 56.6667, 56.6667 pixels/cm"),
                                       std::string("Compression Scheme: None"), std::string("Rows/Strip: 1"),
                                       std::string("Planar Configuration: single image plane")})
            EXPECT_NE(out.find(want), std::string::npos) << t.type << ": no \"" << want << "\" in\n" << out;
        // These tags must be absent. Their labels are searched for in the same output, which the
        // matches above have shown to be a real listing.
        EXPECT_EQ(out.find("ICC Profile"), std::string::npos);
        EXPECT_EQ(out.find("Ink Names"), std::string::npos);
    }
    fs::remove_all(dir);
}
