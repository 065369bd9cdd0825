#include "instruments/Table.h"
#include "instruments/sim/GridPatchChart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

CGridPatchChart Chart(long patches, int rows, int perRow)
{
    CGridPatchChart::Layout layout;
    layout.patches = patches;
    layout.rowsPerPage = rows;
    layout.patchesPerRow = perRow;
    return CGridPatchChart(layout);
}

} // namespace

TEST(Table, PagesGetTheirRowsAndColumns)
{
    struct Case
    {
        long patches;
        int rowsPerPage, perRow, page;
        int rows, columns;
    };
    const Case cases[] = {
        {25, 3, 6, 1, 3, 6},  // 18 patches
        {25, 3, 6, 2, 2, 6},  // the 7 left over
        {25, 3, 6, 3, 0, 0},  // a page beyond the target
        {4, 3, 6, 1, 1, 4},   // one short row
        {40, 3, 12, 1, 3, 12},
        {1617, 28, 29, 1, 28, 29},
        {1617, 28, 29, 2, 28, 29},
        {0, 3, 6, 1, 0, 0},   // no patches: no division by zero
        {10, 0, 6, 1, 0, 0},
        {10, 3, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        const CGridPatchChart chart = Chart(c.patches, c.rowsPerPage, c.perRow);
        CTable table(186, 3360, 230, 2617, 1);
        EXPECT_EQ(table.GetRows(), 1);
        EXPECT_EQ(table.GetColumns(), 1);
        EXPECT_EQ(table.SetupPage(&chart, c.page), 1);
        EXPECT_EQ(table.GetRows(), c.rows) << c.patches << " page " << c.page;
        EXPECT_EQ(table.GetColumns(), c.columns) << c.patches << " page " << c.page;
    }
}

TEST(Table, PositionsFollowTheAnchorsAndAreClampedToTheTravel)
{
    const CGridPatchChart chart = Chart(25, 3, 6);
    CTable table(100, 1000, 200, 2000, 0);
    table.SetupPage(&chart, 1); // 3 rows of 6
    EXPECT_EQ(table.SetAnchor(0, {300, 400}), 1);
    EXPECT_EQ(table.SetAnchor(1, {800, 400}), 1); // 5 steps of 100 along the row
    EXPECT_EQ(table.SetAnchor(2, {300, 600}), 1); // 2 steps of 100 down
    EXPECT_EQ(table.SetAnchor(3, {0, 0}), 0);
    EXPECT_EQ(table.SetAnchor(-1, {0, 0}), 0);
    EXPECT_EQ(table.SetAnchor(0, {std::numeric_limits<double>::quiet_NaN(), 0}), 0);
    EXPECT_EQ(table.GetAnchor(0).x, 300);

    struct Case
    {
        long index;
        int result;
        double x, y;
    };
    const Case cases[] = {
        {0, 1, 300, 400}, {5, 1, 800, 400}, {6, 1, 300, 500}, {17, 1, 800, 600}, {8, 1, 500, 500},
    };
    for (const Case& c : cases) {
        TablePoint p{-1, -1};
        EXPECT_EQ(table.GetPatchPosition(c.index, &p), c.result) << c.index;
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.index;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.index;
    }
    // Beyond the page's rows, or a negative index: nothing written.
    for (long index : {18L, 100L, -1L, -7L}) {
        TablePoint p{-1, -1};
        EXPECT_EQ(table.GetPatchPosition(index, &p), 0) << index;
        EXPECT_EQ(p.x, -1);
        EXPECT_EQ(p.y, -1);
    }
    // A row running beyond the second x limit: written as that limit, result 0.
    table.SetAnchor(1, {1300, 400});
    TablePoint p;
    EXPECT_EQ(table.GetPatchPosition(5, &p), 0);
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 400);
    // At or below the first limit the position becomes the limit.
    table.SetAnchor(0, {50, 150});
    EXPECT_EQ(table.GetPatchPosition(0, &p), 0);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 200);
}

TEST(Table, OneRowPageAndAxisSwap)
{
    const CGridPatchChart chart = Chart(4, 3, 6);
    CTable table(0, 5000, 0, 5000, 1);
    table.SetupPage(&chart, 1); // one row of 4
    // Table axes are swapped against the chart's: anchors come in table axes.
    table.SetAnchor(0, {1000, 2000});
    table.SetAnchor(1, {700, 2000});
    table.SetAnchor(2, {1000, 2500}); // a single row: the row step divides by 1
    EXPECT_DOUBLE_EQ(table.GetColumnStep().y, -100.0); // chart y = table x
    EXPECT_DOUBLE_EQ(table.GetRowStep().x, 500.0);
    TablePoint p;
    EXPECT_EQ(table.GetPatchPosition(3, &p), 1);
    EXPECT_DOUBLE_EQ(p.x, 700);
    EXPECT_DOUBLE_EQ(p.y, 2000);

    CTable plain(0, 1, 0, 1, 0);
    TablePoint q{3, 4};
    plain.ToChartAxes(q);
    EXPECT_EQ(q.x, 3);
    plain.ToTableAxes(q);
    EXPECT_EQ(q.y, 4);
    CTable swapped(0, 1, 0, 1, 1);
    swapped.ToChartAxes(q);
    EXPECT_EQ(q.x, 4);
    EXPECT_EQ(q.y, 3);
}
