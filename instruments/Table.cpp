/*
 * Works out where each patch of a chart page lies on an XY table. SetupPage fixes the grid and
 * SetAnchor the three reference points, in either order, as both recompute the steps between
 * patches. GetPatchPosition then goes from the first anchor by whole steps and keeps the result
 * within the table limits. Anchors and steps are held in chart axes and converted at the edges.
 */
#include "instruments/Table.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The first limit of each axis is used as the lower bound and the second as the upper.
CTable::CTable(double xLimit1, double xLimit2, double yLimit1, double yLimit2, int swapAxes)
    : m_bSwapAxes(swapAxes), m_xLimit1(xLimit1), m_xLimit2(xLimit2), m_yLimit1(yLimit1), m_yLimit2(yLimit2)
{
}

CTable::~CTable() = default;

// Returns 1 even when there is nothing to read; the grid then stays at zero and GetPatchPosition
// refuses every index. Pages count from 1.
int CTable::SetupPage(const IPatchChart* chart, int page)
{
    m_nRows = m_nColumns = m_nStepRows = m_nStepColumns = 0;
    if (!chart)
        return 1;
    const long rowsFull = chart->GetRowsOfPage(-1);
    const long perRow = chart->GetPatchesPerRow(-1);
    const long total = chart->GetPatchCount(0);
    if (rowsFull <= 0 || perRow <= 0 || total <= 0 || page < 1)
        return 1;
    const long long full = static_cast<long long>(rowsFull) * perRow;
    // With 20 rows of 30 and 1000 patches, page 2 holds 1000 - 600 = 400 patches, giving 30
    // columns and 14 rows.
    long long onPage = static_cast<long long>(total) - static_cast<long long>(page - 1) * full;
    if (onPage > full)
        onPage = full;
    if (onPage <= 0)
        return 1; // a page beyond the target: nothing to read
    // A page with less than one row of patches narrows the grid: 7 patches make 7 columns and one
    // row.
    const long long columns = std::min<long long>(perRow, onPage);
    const long long rows =
        std::min<long long>(rowsFull, static_cast<long long>(std::ceil(double(onPage) / double(columns))));
    m_nColumns = m_nStepColumns = static_cast<int>(columns);
    m_nRows = m_nStepRows = static_cast<int>(rows);
    ComputeSteps();
    return 1;
}

// Anchor 0 is the first patch, 1 the end of the first row and 2 the start of the last row. A bad
// index or a non-finite point returns 0 and changes nothing.
int CTable::SetAnchor(int index, TablePoint point)
{
    if (index < 0 || index > 2 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return 0;
    ToChartAxes(point);
    m_anchors[index] = point;
    ComputeSteps();
    return 1;
}

void CTable::ComputeSteps()
{
    // n patches have n - 1 gaps between them; the minimum of 1 avoids dividing by zero for a
    // single row or column.
    const double columnDivisor = std::max(m_nStepColumns - 1, 1);
    const double rowDivisor = std::max(m_nStepRows - 1, 1);
    m_columnStep.x = (m_anchors[1].x - m_anchors[0].x) / columnDivisor;
    m_columnStep.y = (m_anchors[1].y - m_anchors[0].y) / columnDivisor;
    m_rowStep.x = (m_anchors[2].x - m_anchors[0].x) / rowDivisor;
    m_rowStep.y = (m_anchors[2].y - m_anchors[0].y) / rowDivisor;
}

bool CTable::IsOnPage(long index) const
{
    // The column test comes before the division, which an empty grid would otherwise make by zero.
    // A grid of 30 by 14 accepts 0 to 419.
    return index >= 0 && m_nColumns > 0 && index / m_nColumns < m_nRows;
}

// Returns 1 for an exact position. A 0 means either that nothing was written or that *position
// holds the point moved to the nearest limit.
int CTable::GetPatchPosition(long index, TablePoint* position)
{
    if (!position || !IsOnPage(index))
        return 0;
    const long row = index / m_nColumns;
    const long column = index % m_nColumns;
    TablePoint p;
    // Both steps contribute to x and y, so a chart lying at an angle on the table is followed.
    p.x = m_anchors[0].x + double(column) * m_columnStep.x + double(row) * m_rowStep.x;
    p.y = m_anchors[0].y + double(column) * m_columnStep.y + double(row) * m_rowStep.y;
    ToTableAxes(p);
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return 0;
    // The limits are in table axes, so clamping comes after the conversion; the copy shows whether
    // it moved the point.
    const TablePoint wanted = p;
    if (p.x <= m_xLimit1)
        p.x = m_xLimit1;
    else if (p.x > m_xLimit2)
        p.x = m_xLimit2;
    if (p.y <= m_yLimit1)
        p.y = m_yLimit1;
    else if (p.y > m_yLimit2)
        p.y = m_yLimit2;
    *position = p;
    return (p.x == wanted.x && p.y == wanted.y) ? 1 : 0;
}

// A swap undoes itself, which is why ToTableAxes has the same body.
void CTable::ToChartAxes(TablePoint& point)
{
    if (m_bSwapAxes)
        std::swap(point.x, point.y);
}

void CTable::ToTableAxes(TablePoint& point)
{
    if (m_bSwapAxes)
        std::swap(point.x, point.y);
}

// Gives the point in chart axes, as stored, or a default point for an index outside 0 to 2.
TablePoint CTable::GetAnchor(int index) const
{
    return (index >= 0 && index <= 2) ? m_anchors[index] : TablePoint{};
}
