#include "instruments/PatchChart.h"

bool IPatchChart::GetAlignmentMarks(ChartMark& left, ChartMark& right) const
{
    left = ChartMark{};
    right = ChartMark{};
    return false;
}

bool IPatchChart::GetGridPosition(long index, ChartGridPosition& position) const
{
    position = ChartGridPosition{};
    const int p = GetPageOfPatch(index);
    const long perRow = GetPatchesPerRow(-1);
    const long rows = GetRowsOfPage(-1);
    if (p < 0 || perRow <= 0 || rows <= 0 || index < 0 || index >= GetPatchCount(0))
        return false;
    const long onPage = index - static_cast<long>(p) * perRow * rows;
    if (onPage < 0 || onPage >= perRow * rows)
        return false;
    position.page = p;
    position.row = static_cast<int>(onPage / perRow);
    position.column = static_cast<int>(onPage % perRow) + GetLeadingPatches();
    return true;
}

bool ChartPatchCentre(const IPatchChart& chart, long index, int* page, double* x, double* y)
{
    ChartGridPosition at;
    if (!chart.GetGridPosition(index, at))
        return false;
    const long row = at.row, column = at.column;
    const int p = at.page;
    double px, py, gx, gy, ox, oy;
    chart.GetPatchSize(px, py);
    chart.GetPatchSpacing(gx, gy);
    chart.GetGridOrigin(ox, oy);
    *page = p;
    *x = ox + double(row) * (px + gx) + px / 2;
    *y = oy + double(column) * (py + gy) + py / 2;
    return true;
}

long ChartIndexOnPage(const IPatchChart& chart, int page, long pageIndex)
{
    const long perPage = static_cast<long>(chart.GetPatchesPerRow(-1)) * chart.GetRowsOfPage(-1);
    if (page < 0 || pageIndex < 0 || perPage <= 0 || pageIndex >= perPage)
        return -1;
    const long index = static_cast<long>(page) * perPage + pageIndex;
    return index < chart.GetPatchCount(0) ? index : -1;
}
