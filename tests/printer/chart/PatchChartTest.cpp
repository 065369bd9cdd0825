/*
 * Exercises the chart layout engine from outside: each test sets paper, tile, patch and spacing
 * values on a CPatchChart, calls Layout with a flat array of device values, then compares the
 * page, slot and position queries with expected numbers. Values supplies the patch data, Configure
 * turns an instrument's settings into setter calls, and CheckLayout tests the invariants a
 * finished layout must keep. The broad sweep joins these three helpers over instruments, media and
 * patch counts, while the later tests pin single behaviours with hand-worked figures. Setters have
 * to come before Layout, since the geometry they describe is worked out there, and the same chart
 * may be laid out again.
 */
#include "printer/chart/PatchChart.h"

#include "engine/CmsError.h"
#include "printer/model/ChartDeviceSettings.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace {

// Builds repeatable device values in 0 to 1. The step of 13 shares no factor with 256, so 256
// entries in a row are all different: 0, 13/255, 26/255 and so on, wrapping at i = 20, where 260 %
// 256 gives 4. A count of 0 still yields one patch, so data() points at real storage.
std::vector<double> Values(int count, int channels)
{
    std::vector<double> v(static_cast<std::size_t>(std::max(count, 1) * channels));
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<double>((i * 13) % 256) / 255.0;
    return v;
}

// One page to try. Ids 100 to 105 pick a stock paper inside Configure, which then ignores the
// custom size; with another id customW and customH are the paper size in millimetres.
struct Media
{
    int id;
    double customW = 0, customH = 0;
};

// Hands an instrument's settings to the chart the way the target builder
// does.
void Configure(CPatchChart& chart, const ChartDeviceSettings& in, int id, const Media& media, int colorType)
{
    // Indexed by media id less 100, so 104 gives paper 4. Media 100 and 103 both give paper 1 and
    // differ just in the margins set below for instruments up to 3.
    const int paper[] = {1, 2, 3, 1, 4, 5};
    if (media.id >= 100 && media.id <= 105) {
        // A failed ASSERT leaves only this helper, not the calling test, so the caller has to look
        // at HasFailure afterwards.
        ASSERT_TRUE(chart.SetPaperById(paper[media.id - 100]));
        if ((media.id == 100 || media.id == 104) && id <= 3)
            chart.SetPaperMargins(6.35, 6.35, 6.35, 10.0);
    } else {
        // Custom pages are used edge to edge. With margins left on, a page of exactly the minimum
        // tile size could not hold that tile.
        chart.SetPaperSize(media.customW, media.customH);
        chart.SetPaperMargins(0, 0, 0, 0);
    }
    chart.SetMaxTileSize(in.maxTileWidth, in.maxTileHeight);
    chart.SetMinTileSize(in.minTileWidth, in.minTileHeight);
    chart.SetTileMargins(in.tileMarginLeft, in.tileMarginRight, in.tileMarginTop, in.tileMarginBottom);
    chart.SetPatchSize(in.patchWidth, in.patchHeight);
    chart.SetPatchSpacing(in.rowGap, in.columnGap);
    chart.SetScrambled(false);
    // Instruments 4 to 6 get a fixed separator mode here in place of the check value from their
    // settings, so in.separatorCheck has no effect for them.
    if (id >= 4 && id <= 6)
        chart.SetSeparatorMode(2);
    else
        chart.SetSeparatorCheck(in.separatorCheck);
    chart.SetColumnStartMarkers(in.columnStartMarkers);
    chart.SetCutMarks(in.horizontalCutMarks, in.verticalCutMarks);
    chart.SetRotateAlternateTiles(in.rotateAlternateTiles);
    chart.SetLabelStyle(in.labelStyle);
    chart.SetRequestedRows(in.requestedRows);
    chart.SetRequestedColumns(in.requestedColumns);
    chart.SetFitPatches(in.fitPatches);
    chart.SetMarginsFromPaperEdge(in.marginsFromPaperEdge);
    chart.SetFixedTileWidth(in.fixedTileWidth);
    chart.SetMultipleTiles(in.multipleTiles);
    chart.SetSideBars(in.sideBars);
    chart.SetInfoPlacement(in.infoPlacement);
    chart.SetMarks(in.marks);
    if (id == 20 || id == 23 || id == 24 || (id >= 4 && id <= 6))
        chart.SetCutFrame(true);
    if (id == 24)
        chart.SetBalanceLastPage(true);
    // The colour type decides the channel count, so this must run before the caller sizes its
    // values from GetChannels.
    ASSERT_TRUE(chart.SetColorType(colorType));
    if (in.tileInfo == 1) {
        ASSERT_TRUE(chart.SetTileInfoText(0, "Tile", "1", 0));
    }
    chart.SetRowLabelStrip(in.rowLabelStrip);
}

// Checks one laid-out chart; returns false when the page-size check would
// stop the user (no patch rows or columns).
bool CheckLayout(const CPatchChart& chart, int count)
{
    // Page -1 asks for the geometry of a full page, not of a numbered one. A page with no room for
    // patches is a valid outcome: Layout still succeeded, and the chart must then report no pages
    // and no patches.
    if (chart.GetPatchRowsOnPage(-1) <= 0 || chart.GetColumnsOnPage(-1) <= 0) {
        EXPECT_EQ(chart.GetPageCount(), 0);
        EXPECT_EQ(chart.GetPatchCount(false), 0);
        return false;
    }
    double paperW, paperH, ml, mr, mt, mb, sheetW, sheetH;
    chart.GetPaperSize(&paperW, &paperH);
    chart.GetPaperMargins(&ml, &mr, &mt, &mb);
    EXPECT_TRUE(chart.GetSheetSize(&sheetW, &sheetH));
    // The sheet has to fit in the paper less its margins. The 1e-9 absorbs rounding from
    // converting between pixels and millimetres.
    EXPECT_LE(sheetW, paperW - ml - mr + 1e-9);
    EXPECT_LE(sheetH, paperH - mt - mb + 1e-9);
    // The patch area lies inside its tile.
    double tileW, tileH, tl, tr, tt, tb, pw, ph, rowGap, columnGap;
    EXPECT_TRUE(chart.GetTileSize(&tileW, &tileH));
    chart.GetTileMargins(&tl, &tr, &tt, &tb);
    chart.GetPatchSize(&pw, &ph);
    chart.GetPatchSpacing(&rowGap, &columnGap);
    const int rows = chart.GetRowsOnPage(-1), columns = chart.GetColumnsOnPage(-1);
    // Columns have gaps only between them, hence columns - 1, whereas the row check below counts a
    // gap after the last row too.
    EXPECT_LE(tl + columns * pw + (columns - 1) * columnGap + tr, tileW + 1e-9);
    EXPECT_LE(tt + rows * (ph + rowGap) + tb, tileH + 1e-9);
    EXPECT_LE(chart.GetTilesAcross(), CPatchChart::kMaxTilesAcross);
    // Tiles stand side by side on the sheet, so their joint width may not exceed it; the sheet can
    // be wider, for instance by the information band.
    EXPECT_LE(chart.GetTilesAcross() * tileW, sheetW + 1e-9);

    EXPECT_EQ(chart.GetPatchCount(false), count);
    const int pages = chart.GetPageCount();
    // Each page is one tile, so sheets are pages divided by tiles across, rounded up: 7 pages at 3
    // across need (7 + 2) / 3 = 3 sheets.
    EXPECT_EQ(chart.GetSheetCount(), (pages + chart.GetTilesAcross() - 1) / chart.GetTilesAcross());
    // Slots count column markers as well as patches, so this tally can be longer than the one for
    // patches. Both must end with exactly one visit per entry, which rules out gaps and double
    // use.
    std::vector<int> seenSlot(static_cast<std::size_t>(chart.GetPatchCount(true)), 0);
    std::vector<int> seenPatch(static_cast<std::size_t>(count), 0);
    int patchesSoFar = 0;
    for (int page = 0; page < pages; ++page) {
        // The corner centres are measured on the paper, so they must fall within its full size on
        // whichever page is asked for.
        for (int corner = 0; corner < 3; ++corner) {
            double x = -1, y = -1;
            EXPECT_TRUE(chart.GetCornerPatchCentre(corner, &x, &y, page));
            EXPECT_GE(x, 0);
            EXPECT_LE(x, paperW);
            EXPECT_GE(y, 0);
            EXPECT_LE(y, paperH);
        }
        int slotsHere = 0, patchesHere = 0;
        // Both loops run one step past the page on purpose. A cell outside the grid has to give a
        // negative slot, and the two EXPECT_LT checks catch one that does not.
        for (int column = 0; column <= chart.GetColumnsOnPage(page); ++column)
            for (int row = 0; row <= chart.GetRowsOnPage(page); ++row) {
                const int slot = chart.GetSlotIndex(page, row, column);
                if (slot < 0)
                    continue;
                EXPECT_LT(column, chart.GetColumnsOnPage(page));
                EXPECT_LT(row, chart.GetRowsOnPage(page));
                ++seenSlot[static_cast<std::size_t>(slot)];
                ++slotsHere;
                int r = -1, c = -1;
                // GetSlotPosition must be the inverse of GetSlotIndex within the page.
                EXPECT_TRUE(chart.GetSlotPosition(slot, &r, &c));
                EXPECT_EQ(r, row);
                EXPECT_EQ(c, column);
                // A slot without a patch, such as a column marker, gives a negative number. It
                // stays in the slot tally but is left out of the patch tally.
                const long patch = chart.GetChartPatch(page, row, column);
                if (patch < 0)
                    continue;
                ++patchesHere;
                ++seenPatch[static_cast<std::size_t>(patch)];
                EXPECT_EQ(chart.GetPageOfPatch(patch), page);
                ChartGridPosition at;
                EXPECT_TRUE(chart.GetGridPosition(patch, at));
                EXPECT_EQ(at.page, page);
                // The grid position is transposed: a column of the chart is a row there, and the
                // place down the column is its column.
                EXPECT_EQ(at.row, column);
                EXPECT_EQ(at.column, row);
            }
        EXPECT_EQ(slotsHere, chart.GetSlotCountOnPage(page));
        EXPECT_EQ(patchesHere, chart.GetPatchCountOnPage(page, false));
        patchesSoFar += patchesHere;
    }
    EXPECT_EQ(patchesSoFar, count);
    for (int s : seenSlot)
        EXPECT_EQ(s, 1);
    for (int p = 0; p < count; ++p)
        EXPECT_EQ(seenPatch[static_cast<std::size_t>(p)], 1) << "patch " << p;
    // Patches are numbered from 0, so count itself is the first number past the end.
    EXPECT_EQ(chart.GetPageOfPatch(count), -1);
    return true;
}

TEST(PatchChartLayout, EveryInstrumentMediaAndCount)
{
    // Counts and colour types are used in pairs by the same index k, not crossed: 200 patches go
    // with type 7, 928 with type 2, up to 3000 with type 208.
    const int counts[] = {200, 928, 1485, 1617, 3000};
    const int types[] = {7, 2, 6, 106, 208};
    int laidOut = 0, tooSmall = 0;
    for (int id : ChartDeviceIds()) {
        if (id == 25)
            continue; // the strip reader has a chart of its own
        ChartDeviceSettings in;
        ASSERT_TRUE(GetChartDeviceSettings(id, in));
        std::vector<Media> media = {{100}, {101}, {102}, {103}, {104}, {105}};
        // The two custom pages are the extremes for the instrument: its smallest tile and its
        // largest page.
        media.push_back({106, in.minTileWidth, in.minTileHeight});
        media.push_back({107, in.maxPageWidth, in.maxPageHeight});
        for (const Media& m : media)
            for (int k = 0; k < 5; ++k) {
                SCOPED_TRACE(testing::Message() << "instrument " << id << " media " << m.id << " " << m.customW << "x"
                                                << m.customH << " patches " << counts[k]);
                // A fresh chart for each combination keeps settings of one instrument from leaking
                // into the next.
                CPatchChart chart;
                Configure(chart, in, id, m, types[k]);
                const auto values = Values(counts[k], chart.GetChannels());
                ASSERT_TRUE(chart.Layout(values.data(), counts[k]));
                if (CheckLayout(chart, counts[k]))
                    ++laidOut;
                else
                    ++tooSmall;
                // Stops at the first bad combination, so the trace names it without hundreds of
                // follow-on failures. It also picks up an ASSERT that failed inside Configure.
                if (HasFailure())
                    return;
            }
    }
    // Only the smallest custom pages are too small, for the instruments
    // whose information band sits right of the sheet (11 ids x 5 counts).
    EXPECT_EQ(tooSmall, 55);
    // Together with the 55 above this makes 760 layouts: 19 instruments, 8 media and 5 counts.
    // Adding an instrument or a medium changes both totals.
    EXPECT_EQ(laidOut, 705);
}

// Pins the state of a new chart. Resolution is in pixels per centimetre, 170 / 3 or about 56.67,
// so 10 mm rounds up to 57 pixels and 215.9 mm, or 1223.4 pixels, becomes 1223.
TEST(PatchChart, Defaults)
{
    CPatchChart chart;
    double w, h;
    chart.GetPatchSize(&w, &h);
    EXPECT_EQ(chart.MillimetresToPixelsUp(10), 57);
    EXPECT_EQ(chart.MillimetresToPixels(215.9), 1223);
    EXPECT_EQ(chart.MillimetresToPixels(279.4), 1583);
    // Sizes are read back as whole pixels turned into millimetres, so a 57 pixel patch reports
    // about 10.06 mm, not 10.
    EXPECT_NEAR(w, 57 * 10 / (170.0 / 3), 1e-12);
    EXPECT_TRUE(chart.GetPaperSize(&w, &h));
    EXPECT_EQ(w, 215.9);
    EXPECT_EQ(h, 279.4);
    EXPECT_EQ(chart.GetColorType(), 7);
    EXPECT_EQ(chart.GetChannels(), 4);
    EXPECT_EQ(chart.GetInfoPlacement(), 1);
    EXPECT_TRUE(chart.GetTileSize(&w, &h));
    // Before any Layout the page, slot and patch queries must answer with 0, -1 or false instead
    // of touching data that does not exist yet.
    EXPECT_EQ(chart.GetPageCount(), 0);
    EXPECT_EQ(chart.GetPatchCount(true), 0);
    EXPECT_EQ(chart.GetSlotIndex(0, 0, 0), -1);
    EXPECT_EQ(chart.GetPageOfPatch(0), -1);
    int r, c;
    EXPECT_FALSE(chart.GetSlotPosition(0, &r, &c));
    EXPECT_FALSE(chart.GetCornerPatchCentre(0, &w, &h, 0));
}

TEST(PatchChart, SettersRefuseBadValues)
{
    CPatchChart chart;
    for (int id : {0, 6, -1, 100})
        EXPECT_FALSE(chart.SetPaperById(id)) << id;
    double w, h;
    chart.GetPaperSize(&w, &h);
    // A refused paper id leaves the paper as it was.
    EXPECT_EQ(w, 215.9);
    const struct
    {
        // Types from 105 and 205 upward carry the channel count in their last digit, with one byte
        // per channel in the 100s and two in the 200s: 208 means 8 channels of 2 bytes.
        int type, channels, bytes;
    } types[] = {{2, 3, 1}, {6, 3, 2}, {7, 4, 1}, {105, 5, 1}, {108, 8, 1}, {205, 5, 2}, {208, 8, 2}};
    for (const auto& t : types) {
        ASSERT_TRUE(chart.SetColorType(t.type));
        EXPECT_EQ(chart.GetChannels(), t.channels);
        EXPECT_EQ(chart.GetBytesPerChannel(), t.bytes);
    }
    for (int bad : {0, 1, 3, 4, 5, 8, 101, 104, 109, 204, 209})
        EXPECT_FALSE(chart.SetColorType(bad)) << bad;
    // The last accepted type survives the refused ones. This is also why the values further down
    // are made with 8 channels.
    EXPECT_EQ(chart.GetColorType(), 208);
    EXPECT_TRUE(chart.SetInfoText(0, "k", "v"));
    // The accepted slots are 0 to 13 here. For the tile text both numbers are bounded: the first
    // is accepted at 6 and refused at 7, the last accepted at 5 and refused at 6.
    EXPECT_TRUE(chart.SetInfoText(13, "k", "v"));
    EXPECT_FALSE(chart.SetInfoText(14, "k", "v"));
    EXPECT_FALSE(chart.SetInfoText(-1, "k", "v"));
    EXPECT_FALSE(chart.SetTileInfoText(7, "k", "v", 0));
    EXPECT_FALSE(chart.SetTileInfoText(0, "k", "v", 6));
    EXPECT_TRUE(chart.SetTileInfoText(6, "k", "v", 5));
    // Zero and NaN are ignored, so the default resolution stays. Either one would spoil the
    // conversions between millimetres and pixels.
    chart.SetResolution(0);
    chart.SetResolution(std::nan(""));
    EXPECT_DOUBLE_EQ(chart.GetResolution(), 170.0 / 3);
    // Absurd sizes stay bounded instead of overflowing.
    chart.SetPaperSize(1e300, -1e300);
    EXPECT_GT(chart.MillimetresToPixels(1e300), 0);
    const auto values = Values(10, 8);
    EXPECT_TRUE(chart.Layout(values.data(), 10));
}

TEST(PatchChart, RequestedCounts)
{
    const auto values = Values(100, 4);
    CPatchChart chart;
    chart.SetMinTileSize(38, 76);
    chart.SetFitPatches(false);
    ASSERT_TRUE(chart.Layout(values.data(), 100));
    const int fitRows = chart.GetRowsOnPage(-1), fitColumns = chart.GetColumnsOnPage(-1);
    // Letter less paper and tile margins (and the 6 mm information band at
    // the right), 57-pixel patches.
    EXPECT_EQ(fitRows, (1583 - 2 * 91 - 2 * 91) / 57);
    // In numbers: 1219 / 57 gives 21 rows and 900 / 57 gives 15 columns, both rounded down.
    EXPECT_EQ(fitColumns, (1223 - 2 * 72 - 35 - 2 * 72) / 57);
    const struct
    {
        // The cases share one chart, so their order matters. A request of 0 or less is ignored and
        // the earlier one stays: the third case passes 0 rows and still wants the 3 set by the
        // second. Requests above what fits are cut to the fit.
        int rows, columns, wantRows, wantColumns;
    } cases[] = {{fitRows + 5, 0, fitRows, fitColumns}, {3, 0, 3, fitColumns}, {0, 2, 3, 2}, {-4, -1, 3, 2},
                 {4, 1000, 4, fitColumns}};
    for (const auto& c : cases) {
        chart.SetRequestedRows(c.rows);
        chart.SetRequestedColumns(c.columns);
        ASSERT_TRUE(chart.Layout(values.data(), 100));
        EXPECT_EQ(chart.GetRowsOnPage(-1), c.wantRows) << c.rows;
        EXPECT_EQ(chart.GetColumnsOnPage(-1), c.wantColumns) << c.columns;
    }
}

// With fitting on, patches grow from their set size until the given count just fills the tile,
// here as 10 rows of 10 columns on a single page.
TEST(PatchChart, GrowsPatchesToFillTheTile)
{
    CPatchChart chart;
    chart.SetPaperSize(1000, 1000);
    chart.SetPaperMargins(0, 0, 0, 0);
    chart.SetMaxTileSize(400, 400);
    chart.SetMinTileSize(10, 10);
    chart.SetTileMargins(0, 0, 0, 0);
    chart.SetMultipleTiles(false);
    chart.SetInfoPlacement(0);
    const auto values = Values(100, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 100));
    // 400 mm is about 2266.7 pixels, so a tenth is 226 whole pixels. Ten patches of 227 would need
    // 2270 and no longer fit.
    const int tile = chart.MillimetresToPixels(400);
    EXPECT_EQ(chart.GetRowsOnPage(-1) * chart.GetColumnsOnPage(-1), 100);
    EXPECT_EQ(chart.GetPageCount(), 1);
    double pw, ph;
    chart.GetPatchSize(&pw, &ph);
    // One pixel more in either direction would lose a row or a column.
    const int w = chart.MillimetresToPixelsRounded(chart.GetResolution() * pw / 10);
    const int h = chart.MillimetresToPixelsRounded(chart.GetResolution() * ph / 10);
    EXPECT_EQ(w, tile / 10);
    EXPECT_EQ(h, tile / 10);
    // Without fitting the patches keep their size.
    chart.SetFitPatches(false);
    // The chart was already laid out with enlarged patches, so this also shows that fitting does
    // not overwrite the size that was set: 57 pixels come back.
    ASSERT_TRUE(chart.Layout(values.data(), 100));
    chart.GetPatchSize(&pw, &ph);
    EXPECT_NEAR(pw * chart.GetResolution() / 10, 57, 1e-9);
}

TEST(PatchChart, TilesAcross)
{
    const auto values = Values(50, 4);
    const struct
    {
        double paperWidth;
        bool fixed;
        // With a free tile width the number is rounded up and the tiles get narrower: 250 / 100
        // gives 3, and 100.5 already gives 2. A fixed width rounds down, so 250 holds 2. The 1000
        // mm paper would take 10 but stops at 6.
        int across;
    } cases[] = {{250, false, 3}, {250, true, 2}, {100, false, 1}, {100.5, false, 2}, {1000, false, 6}, {1000, true, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paperWidth << (c.fixed ? " fixed" : ""));
        CPatchChart chart;
        chart.SetPaperSize(c.paperWidth, 300);
        chart.SetPaperMargins(0, 0, 0, 0);
        chart.SetMaxTileSize(100, 300);
        chart.SetMinTileSize(10, 10);
        chart.SetTileMargins(0, 0, 0, 0);
        chart.SetInfoPlacement(0);
        chart.SetFixedTileWidth(c.fixed);
        ASSERT_TRUE(chart.Layout(values.data(), 50));
        EXPECT_EQ(chart.GetTilesAcross(), c.across);
    }
}

// Ten rows by four columns give 40 slots a page, so 93 patches fill two pages and leave 13 for the
// third.
TEST(PatchChart, LastPageAndBalancing)
{
    CPatchChart chart;
    chart.SetMinTileSize(38, 76);
    chart.SetFitPatches(false);
    chart.SetRequestedRows(10);
    chart.SetRequestedColumns(4);
    const auto values = Values(93, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 80));
    EXPECT_EQ(chart.GetPageCount(), 2);
    EXPECT_EQ(chart.GetSlotCountOnPage(1), 40); // a full last page, not 0
    EXPECT_EQ(chart.GetColumnsOnPage(1), 4);
    ASSERT_TRUE(chart.Layout(values.data(), 93));
    EXPECT_EQ(chart.GetPageCount(), 3);
    EXPECT_EQ(chart.GetSlotCountOnPage(2), 13);
    // Unbalanced, the rest fills column by column: 13 patches make one full column of 10 and one
    // of 3.
    EXPECT_EQ(chart.GetColumnsOnPage(2), 2);
    EXPECT_EQ(chart.GetRowsOnPage(2), 10);
    EXPECT_EQ(chart.GetSlotCountOnPage(3), 0);
    chart.SetBalanceLastPage(true);
    ASSERT_TRUE(chart.Layout(values.data(), 93));
    // Balanced, the rest spreads over the full page width first: 13 patches in 4 columns need 4
    // rows. With 82 patches the 2 left over cannot fill 4 columns, so they form one row of 2.
    EXPECT_EQ(chart.GetColumnsOnPage(2), 4);
    EXPECT_EQ(chart.GetRowsOnPage(2), 4);
    ASSERT_TRUE(chart.Layout(values.data(), 82));
    EXPECT_EQ(chart.GetRowsOnPage(2), 1);
    EXPECT_EQ(chart.GetColumnsOnPage(2), 2);
}

// Each column gives its first slot to a marker, so 5 requested rows hold 4 patches. The test
// checks the numbering with and without markers, and the transposed names in which a chart column
// counts as a row.
TEST(PatchChart, MarkersAndTheDriversView)
{
    CPatchChart chart;
    chart.SetMinTileSize(38, 76);
    chart.SetFitPatches(false);
    chart.SetRequestedRows(5);
    chart.SetRequestedColumns(3);
    chart.SetColumnStartMarkers(true);
    const auto values = Values(30, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 30));
    // 30 patches, 4 to a column: 8 columns, 38 slots over 3 pages.
    EXPECT_EQ(chart.GetPatchCount(true), 38);
    EXPECT_EQ(chart.GetPatchCount(0), 30);
    EXPECT_EQ(chart.GetPageCount(), 3);
    EXPECT_EQ(chart.GetPatchRowsOnPage(-1), 4);
    EXPECT_EQ(chart.GetPatchesPerRow(-1), 4);
    EXPECT_EQ(chart.GetRowsOfPage(-1), 3);
    EXPECT_EQ(chart.GetLeadingPatches(), 1);
    EXPECT_EQ(chart.GetPatchCountOnPage(0, true), 15);
    EXPECT_EQ(chart.GetPatchCountOnPage(0, false), 12);
    // The third page gets what is left: 30 - 2 x 12 = 6 patches, in two columns.
    EXPECT_EQ(chart.GetPatchesOfPage(2, 0), 6);
    EXPECT_EQ(chart.GetPageOfPatch(11), 0);
    EXPECT_EQ(chart.GetPageOfPatch(12), 1);
    EXPECT_EQ(chart.GetPageOfPatch(29), 2);
    EXPECT_EQ(chart.GetChartPatch(0, 0, 0), -1); // the marker
    EXPECT_EQ(chart.GetChartPatch(0, 1, 0), 0);
    EXPECT_EQ(chart.GetChartPatch(0, 1, 1), 4);
    // The third page starts at patch 24 and its first column holds 24 to 27. The second column has
    // its marker at row 0, then 28 at row 1 and 29 at row 2.
    EXPECT_EQ(chart.GetChartPatch(2, 2, 1), 29);
    EXPECT_EQ(chart.PatchToSlot(5), 6);
    // The shared centre helper agrees with the chart's own corners.
    int page = -1;
    double x, y, cx, cy;
    ASSERT_TRUE(ChartPatchCentre(chart, 0, &page, &x, &y));
    EXPECT_EQ(page, 0);
    ASSERT_TRUE(chart.GetCornerPatchCentre(0, &cx, &cy, 0));
    double pw, ph;
    chart.GetPatchSize(&pw, &ph);
    // The tolerance is half a pixel in millimetres, about 0.09, since the two calculations may
    // round a centre differently.
    EXPECT_NEAR(x, cx, 0.5 * 10 / chart.GetResolution() + 1e-9);
    EXPECT_NEAR(y, cy + ph, 0.5 * 10 / chart.GetResolution() + 1e-9); // one cell below the marker
    // Patch 4 heads the second column.
    ASSERT_TRUE(ChartPatchCentre(chart, 4, &page, &x, &y));
    EXPECT_NEAR(x, cx + pw, 0.5 * 10 / chart.GetResolution() + 1e-9);
    EXPECT_NEAR(y, cy + ph, 0.5 * 10 / chart.GetResolution() + 1e-9);
}

TEST(PatchChart, InformationBandAndSecondLayout)
{
    const auto values = Values(200, 4);
    CPatchChart chart;
    chart.SetMinTileSize(38, 76);
    chart.SetInfoPlacement(1);
    ASSERT_TRUE(chart.Layout(values.data(), 200));
    const int band = chart.MillimetresToPixelsUp(6);
    EXPECT_EQ(chart.GetTilesAcross(), 1);
    double tileW, tileH, sheetW, sheetH;
    chart.GetTileSize(&tileW, &tileH);
    chart.GetSheetSize(&sheetW, &sheetH);
    // With placement 1 the band sits beside the tile and widens the sheet by its own width.
    EXPECT_NEAR(sheetW, tileW + band * 10 / chart.GetResolution(), 1e-9);
    // A second layout gives the same chart: paper, margins and patches start
    // from what was set.
    const int width = chart.GetImageWidth(), height = chart.GetImageHeight(), rows = chart.GetRowsOnPage(-1);
    double pw, ph;
    chart.GetPatchSize(&pw, &ph);
    // If Layout wrote its fitted patch size or reduced page back into the settings, this second
    // run would start from them and drift.
    ASSERT_TRUE(chart.Layout(values.data(), 200));
    EXPECT_EQ(chart.GetImageWidth(), width);
    EXPECT_EQ(chart.GetImageHeight(), height);
    EXPECT_EQ(chart.GetRowsOnPage(-1), rows);
    double pw2, ph2;
    chart.GetPatchSize(&pw2, &ph2);
    EXPECT_EQ(pw, pw2);
    EXPECT_EQ(ph, ph2);

    CPatchChart below;
    below.SetMinTileSize(38, 76);
    below.SetInfoPlacement(2);
    below.SetTileMargins(12.7, 12.7, 15.9, 1);
    ASSERT_TRUE(below.Layout(values.data(), 200));
    double l, r, t, b;
    below.GetTileMargins(&l, &r, &t, &b);
    // The bottom margin was set to 1 mm, less than the band needs. With placement 2 the layout
    // raises it to the band's height, and the sheet gets no extra width.
    EXPECT_NEAR(b, band * 10 / below.GetResolution(), 1e-9);
    below.GetTileSize(&tileW, &tileH);
    below.GetSheetSize(&sheetW, &sheetH);
    EXPECT_EQ(sheetW, tileW);
}

TEST(PatchChart, TooSmallAPageAndBadInput)
{
    CPatchChart chart;
    // A 20 mm page is about 113 pixels, less than the two default side margins of 72 pixels each,
    // so no column fits.
    chart.SetPaperSize(20, 20);
    chart.SetPaperMargins(0, 0, 0, 0);
    chart.SetMinTileSize(10, 10);
    const auto values = Values(50, 4);
    // A page that is too small is not an error of Layout. Callers have to look at the page count
    // to notice it.
    ASSERT_TRUE(chart.Layout(values.data(), 50));
    EXPECT_EQ(chart.GetPageCount(), 0);
    EXPECT_EQ(chart.GetRowsOnPage(-1) > 0 && chart.GetColumnsOnPage(-1) > 0, false);
    EXPECT_EQ(chart.GetChartPatch(0, 0, 0), -1);

    CPatchChart good;
    good.SetMinTileSize(38, 76);
    EXPECT_FALSE(good.Layout(nullptr, 5));
    EXPECT_EQ(good.LastResult(), E_INVALIDARG);
    EXPECT_FALSE(good.Layout(values.data(), -1));
    // More patches than any memory for them: false and out of memory, no
    // exception.
    CmsClearLastError();
    // The array holds just 50 patches, so the refusal has to come before the values are read that
    // far.
    EXPECT_FALSE(good.Layout(values.data(), 1 << 30));
    EXPECT_EQ(good.LastResult(), E_OUTOFMEMORY);
    EXPECT_FALSE(CmsLastError().empty());
    EXPECT_EQ(good.GetPageCount(), 0);
    // An empty chart is valid, and a failed layout must not leave the object unusable.
    EXPECT_TRUE(good.Layout(values.data(), 0));
}

TEST(PatchChart, LimitsFileTunesTheSeparators)
{
    const auto dir = quarel::test::MakeTempDir("patch-chart-limits");
    const std::string path = (dir / "limits.txt").string();
    {
        // The inner block closes the stream, so the text is on disk before the chart reads it.
        std::ofstream out(path);
        out << "WHITE_MIN_DELTA_E 12\nMIN_HUE_ANGLE inf\n";
    }
    CPatchChart chart;
    chart.SetMinTileSize(38, 76);
    chart.SetLimitsFilePath(path);
    // The limits go into the patch set, which exists only once Layout has run.
    EXPECT_FALSE(chart.ReadLimitsFile()); // no patch set yet
    const auto values = Values(20, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 20));
    EXPECT_TRUE(chart.ReadLimitsFile());
    EXPECT_EQ(chart.GetPatchSet()->GetWhiteMinDeltaE(), 12);
    EXPECT_EQ(chart.GetPatchSet()->GetBlackMinDeltaE(), 50);
    // The file gives inf for this one. A value that is not finite is skipped and 30 stays, while
    // the read as a whole still succeeds; the black limit is absent from the file and keeps its
    // 50.
    EXPECT_EQ(chart.GetPatchSet()->GetMinHueAngle(), 30);
    chart.SetLimitsFilePath((dir / "missing.txt").string());
    EXPECT_FALSE(chart.ReadLimitsFile());
    // A missing file reports false and leaves the limits read earlier in place.
    EXPECT_EQ(chart.GetPatchSet()->GetWhiteMinDeltaE(), 12);
}

TEST(PatchChart, BarsAndOrigins)
{
    CPatchChart chart;
    chart.SetMinTileSize(38, 76);
    chart.SetFitPatches(false);
    // Left and right bars on, 7 mm wide and 1 mm away from the patches.
    chart.SetSideBars(ChartSideBars{true, true, false, false, false, 7, 1});
    const auto values = Values(100, 4);
    ASSERT_TRUE(chart.Layout(values.data(), 100));
    double x, y, w, len, ox, oy;
    ASSERT_TRUE(chart.GetPatchAreaOrigin(&ox, &oy));
    ASSERT_TRUE(chart.GetLeftBarOrigin(0, &x, &y));
    // The left bar starts its width plus the gap before the patch area: 7 + 1 = 8 mm. The right
    // bar below starts the gap after the last column.
    EXPECT_NEAR(x, ox - 8, 1e-9);
    EXPECT_EQ(y, oy);
    ASSERT_TRUE(chart.GetLeftBarExtent(0, &w, &len));
    EXPECT_EQ(w, 7);
    double pw, ph;
    chart.GetPatchSize(&pw, &ph);
    EXPECT_NEAR(len, chart.GetRowsOnPage(0) * ph, 1e-9);
    ASSERT_TRUE(chart.GetRightBarOrigin(0, &x, &y));
    EXPECT_NEAR(x, ox + chart.GetColumnsOnPage(-1) * pw + 1, 1e-9);
    ChartSideBars none;
    // Switching the bars off takes effect without another Layout.
    chart.SetSideBars(none);
    EXPECT_FALSE(chart.GetLeftBarOrigin(0, &x, &y));
    EXPECT_FALSE(chart.GetRightBarExtent(0, &w, &len));
    EXPECT_FALSE(chart.GetSideBars(nullptr));
}

} // namespace
