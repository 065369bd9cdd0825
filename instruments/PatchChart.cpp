#include "instruments/PatchChart.h"

bool ChartPatchCentre(const IPatchChart& chart, long index, int* page, double* x, double* y)
{
    const int p = chart.GetPageOfPatch(index);
    const long perRow = chart.GetPatchesPerRow(-1);
    const long rows = chart.GetRowsOfPage(-1);
    if (p < 0 || perRow <= 0 || rows <= 0 || index < 0)
        return false;
    const long onPage = index - static_cast<long>(p) * perRow * rows;
    if (onPage < 0)
        return false;
    const long row = onPage / perRow, column = onPage % perRow;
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
