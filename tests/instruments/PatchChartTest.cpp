/*
 * Checks how a grid chart turns a running patch index into page, row and column, and those into a
 * position on the paper. Each test fills a layout, builds a chart from it and asks the chart
 * directly or through ChartPatchCentre, which works on the same grid. Indexes outside the chart,
 * layouts without cells, alignment marks and leading cells are covered as well.
 */
#include "instruments/PatchChart.h"
#include "instruments/sim/GridPatchChart.h"

#include <gtest/gtest.h>

namespace {

// Width and height differ, as do the two gaps and the two origins, so a mix-up of x and y changes
// the results. Tests that need another layout alter their own copy.
CGridPatchChart::Layout TwoPages()
{
    CGridPatchChart::Layout layout;
    layout.patches = 50; // pages of 3 x 8: two full ones and one of 2 patches
    layout.rowsPerPage = 3;
    layout.patchesPerRow = 8;
    layout.patchX = 6.0;
    layout.patchY = 7.0;
    layout.gapX = 1.0;
    layout.gapY = 0.5;
    layout.originX = 20.0;
    layout.originY = 30.0;
    layout.pageWidth = 210.0;
    layout.pageHeight = 297.0;
    return layout;
}

TEST(PatchChart, GridPositionsFollowPagesRowsAndColumns)
{
    const CGridPatchChart chart(TwoPages());
    struct Case
    {
        long index;
        bool inside;
        int page, row, column;
    };
    // Index 23 is 2 * 8 + 7, the last cell of page 0, and 49 is 2 * 24 + 1, the last patch of all.
    // Where long has 64 bits, the low 32 bits of 1L << 40 are zero, so cutting it to an int before
    // the range check would make it look like patch 0.
    const Case cases[] = {
        {0, true, 0, 0, 0},   {7, true, 0, 0, 7},   {8, true, 0, 1, 0},   {23, true, 0, 2, 7},
        {24, true, 1, 0, 0},  {49, true, 2, 0, 1},  {50, false, -1, -1, -1},
        {-1, false, -1, -1, -1}, {1L << 40, false, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        ChartGridPosition at;
        EXPECT_EQ(chart.GetGridPosition(c.index, at), c.inside) << c.index;
        EXPECT_EQ(at.page, c.page) << c.index;
        EXPECT_EQ(at.row, c.row) << c.index;
        EXPECT_EQ(at.column, c.column) << c.index;
        if (c.inside)
        {
            // The way back takes the column before the row, the reverse of the order in the table.
            EXPECT_EQ(chart.GetChartPatch(at.page, at.column, at.row), c.index);
        }
    }
}

TEST(PatchChart, PageSizeOriginAndCentresAgree)
{
    const CGridPatchChart chart(TwoPages());
    double w = 0, h = 0, ox = 0, oy = 0;
    chart.GetPageSize(w, h);
    chart.GetGridOrigin(ox, oy);
    EXPECT_DOUBLE_EQ(w, 210.0);
    EXPECT_DOUBLE_EQ(h, 297.0);
    EXPECT_DOUBLE_EQ(ox, 20.0);
    EXPECT_DOUBLE_EQ(oy, 30.0);

    // Patch 11: page 0, row 1, column 3. Rows step along x, columns along y.
    int page = -1;
    double x = 0, y = 0;
    ASSERT_TRUE(ChartPatchCentre(chart, 11, &page, &x, &y));
    EXPECT_EQ(page, 0);
    // The half patch at the end leads from the cell's corner to its centre: x is 20 + 7 + 3 = 30,
    // and y is 30 + 22.5 + 3.5 = 56.
    EXPECT_DOUBLE_EQ(x, 20.0 + 1 * (6.0 + 1.0) + 3.0);
    EXPECT_DOUBLE_EQ(y, 30.0 + 3 * (7.0 + 0.5) + 3.5);
    EXPECT_FALSE(ChartPatchCentre(chart, 50, &page, &x, &y));
}

TEST(PatchChart, MarksAndPatternAreTheChartsOwn)
{
    const CGridPatchChart plain(TwoPages());
    ChartMark left, right;
    left.x = 99;
    EXPECT_FALSE(plain.GetAlignmentMarks(left, right));
    EXPECT_DOUBLE_EQ(left.x, 0.0); // outputs are always written
    EXPECT_FALSE(plain.GetMarkPatternFlag());
    EXPECT_EQ(plain.GetLeadingPatches(), 0);

    CGridPatchChart::Layout layout = TwoPages();
    layout.hasMarks = true;
    // The values are x, y, width and height, in that order.
    layout.leftMark = {5.0, 6.0, 12.7, 6.35};
    layout.rightMark = {190.0, 6.0, 12.7, 6.35};
    layout.markPatternFlag = true;
    layout.leadingPatches = 1;
    const CGridPatchChart marked(layout);
    ASSERT_TRUE(marked.GetAlignmentMarks(left, right));
    EXPECT_DOUBLE_EQ(left.x, 5.0);
    EXPECT_DOUBLE_EQ(left.height, 6.35);
    EXPECT_DOUBLE_EQ(right.x, 190.0);
    EXPECT_DOUBLE_EQ(right.width, 12.7);
    EXPECT_TRUE(marked.GetMarkPatternFlag());
    EXPECT_EQ(marked.GetLeadingPatches(), 1);

    // The leading cell moves every measured patch one printed cell along y.
    ChartGridPosition at;
    ASSERT_TRUE(marked.GetGridPosition(8, at));
    // Patch 8 is still the first measured one of row 1, but now stands in column 1 because the
    // leading cell takes column 0. The index does not count leading cells.
    EXPECT_EQ(at.row, 1);
    EXPECT_EQ(at.column, 1);
    int page = -1;
    double x = 0, y = 0, px = 0, py = 0;
    ASSERT_TRUE(ChartPatchCentre(plain, 8, &page, &x, &py));
    ASSERT_TRUE(ChartPatchCentre(marked, 8, &page, &px, &y));
    // One cell is 7.0 of patch and 0.5 of gap. Here py belongs to the plain chart and y to the
    // marked one, while for x it is the other way round.
    EXPECT_DOUBLE_EQ(y - py, 7.5);
    EXPECT_DOUBLE_EQ(px, x);

    // Out-of-range leading counts are clamped, not trusted.
    layout.leadingPatches = 1000;
    EXPECT_EQ(CGridPatchChart(layout).GetLeadingPatches(), 1);
}

TEST(PatchChart, EmptyChartHasNoPositions)
{
    CGridPatchChart::Layout layout;
    layout.patches = 0;
    const CGridPatchChart chart(layout);
    ChartGridPosition at;
    EXPECT_FALSE(chart.GetGridPosition(0, at));
    // Now there are patches but no cells in a row. Splitting an index by a row length of zero
    // would divide by zero, so the chart has to refuse it first.
    layout.patches = 10;
    layout.patchesPerRow = 0;
    EXPECT_FALSE(CGridPatchChart(layout).GetGridPosition(0, at));
}

} // namespace
