/*
 * Supplies the default answers for a plain chart and converts between patch indices, grid cells
 * and positions on the printed sheet. ChartPatchCentre goes from index to cell through
 * GetGridPosition, then from page to sheet through GetPagePlacement, so charts that override
 * either one are followed.
 */
#include "instruments/PatchChart.h"

bool IPatchChart::GetAlignmentMarks(ChartMark& left, ChartMark& right) const
{
    left = ChartMark{};
    right = ChartMark{};
    return false;
}

bool IPatchChart::GetPagePlacement(int page, ChartPagePlacement& placement) const
{
    placement = ChartPagePlacement{};
    if (page < 0 || page >= GetPageCount())
        return false;
    placement.sheet = page;
    return true;
}

bool IPatchChart::GetGridPosition(long index, ChartGridPosition& position) const
{
    position = ChartGridPosition{};
    const int p = GetPageOfPatch(index);
    const long perRow = GetPatchesPerRow(-1);
    const long rows = GetRowsOfPage(-1);
    if (p < 0 || perRow <= 0 || rows <= 0 || index < 0 || index >= GetPatchCount(0))
        return false;
    // Earlier pages count as full ones. With 10 patches per row and 5 rows, index 73 on page 1 is
    // 23 on its page: row 2, column 3, or column 4 with one leading cell.
    const long onPage = index - static_cast<long>(p) * perRow * rows;
    if (onPage < 0 || onPage >= perRow * rows)
        return false;
    position.page = p;
    position.row = static_cast<int>(onPage / perRow);
    position.column = static_cast<int>(onPage % perRow) + GetLeadingPatches();
    return true;
}

bool ChartPatchCentre(const IPatchChart& chart, long index, int* sheet, double* x, double* y)
{
    ChartGridPosition at;
    ChartPagePlacement placed;
    if (!chart.GetGridPosition(index, at) || !chart.GetPagePlacement(at.page, placed))
        return false;
    const long row = at.row, column = at.column;
    double px, py, gx, gy, ox, oy;
    chart.GetPatchSize(px, py);
    chart.GetPatchSpacing(gx, gy);
    chart.GetGridOrigin(ox, oy);
    // Rows advance along x. With origin 10, patch 8 and gap 1, row 2 has its centre at 10 + 18 + 4
    // = 32.
    const double u = ox + double(row) * (px + gx) + px / 2;
    const double v = oy + double(column) * (py + gy) + py / 2;
    *sheet = placed.sheet;
    *x = placed.turned ? placed.originX - u : placed.originX + u;
    *y = placed.turned ? placed.originY - v : placed.originY + v;
    return true;
}

int ChartSheetOfPage(const IPatchChart& chart, int page)
{
    ChartPagePlacement placed;
    return chart.GetPagePlacement(page, placed) ? placed.sheet : -1;
}

long ChartIndexOnPage(const IPatchChart& chart, int page, long pageIndex)
{
    const long perPage = static_cast<long>(chart.GetPatchesPerRow(-1)) * chart.GetRowsOfPage(-1);
    if (page < 0 || pageIndex < 0 || perPage <= 0 || pageIndex >= perPage)
        return -1;
    // With 50 patches per page, page 2 and pageIndex 7 give 107; positions beyond the last patch
    // give -1.
    const long index = static_cast<long>(page) * perPage + pageIndex;
    return index < chart.GetPatchCount(0) ? index : -1;
}
