/*
 * Answers layout questions by arithmetic on one clamped Layout, with no stored list of patches.
 * Rows times columns gives the page size, that gives the page count, and both bound what is
 * reported for a single page. In the row and column queries a negative page asks for the nominal
 * full grid.
 */
#include "instruments/sim/GridPatchChart.h"

#include <algorithm>

CGridPatchChart::CGridPatchChart(const Layout& layout) : m_layout(layout)
{
    // Negative sizes become 0, so the code below has only 0 to guard against before it divides.
    m_layout.patches = std::max(0L, m_layout.patches);
    m_layout.rowsPerPage = std::max(0, m_layout.rowsPerPage);
    m_layout.patchesPerRow = std::max(0, m_layout.patchesPerRow);
    m_layout.leadingPatches = std::clamp(m_layout.leadingPatches, 0, 1);
}

long CGridPatchChart::PerPage() const
{
    return static_cast<long>(m_layout.rowsPerPage) * m_layout.patchesPerRow;
}

int CGridPatchChart::GetPageCount() const
{
    const long per = PerPage();
    // Rounds up: 50 patches at 24 a page give (50 + 23) / 24 = 3 pages.
    return per > 0 ? static_cast<int>((m_layout.patches + per - 1) / per) : 0;
}

int CGridPatchChart::GetPatchesOfPage(int page, int) const
{
    const long per = PerPage();
    if (page < 0 || page >= GetPageCount())
        return 0;
    // The last page gets the rest: page 2 of those 50 holds min(24, 50 - 48) = 2.
    return static_cast<int>(std::min(per, m_layout.patches - page * per));
}

int CGridPatchChart::GetRowsOfPage(int page) const
{
    if (page < 0)
        return m_layout.rowsPerPage;
    const int patches = GetPatchesOfPage(page, 0);
    if (patches <= 0 || m_layout.patchesPerRow <= 0)
        return 0;
    return std::min(m_layout.rowsPerPage, (patches + m_layout.patchesPerRow - 1) / m_layout.patchesPerRow);
}

int CGridPatchChart::GetPatchesPerRow(int page) const
{
    if (page < 0)
        return m_layout.patchesPerRow;
    // A page with less than one full row is only as wide as its patches.
    return std::min(m_layout.patchesPerRow, GetPatchesOfPage(page, 0));
}

long CGridPatchChart::GetPatchCount(int) const
{
    return m_layout.patches;
}

void CGridPatchChart::GetPatchSize(double& first, double& second) const
{
    first = m_layout.patchX;
    second = m_layout.patchY;
}

void CGridPatchChart::GetPatchSpacing(double& x, double& y) const
{
    x = m_layout.gapX;
    y = m_layout.gapY;
}

void CGridPatchChart::GetGridOrigin(double& x, double& y) const
{
    x = m_layout.originX;
    y = m_layout.originY;
}

void CGridPatchChart::GetPageSize(double& width, double& height) const
{
    width = m_layout.pageWidth;
    height = m_layout.pageHeight;
}

int CGridPatchChart::GetPageOfPatch(long index) const
{
    const long per = PerPage();
    if (index < 0 || index >= m_layout.patches || per <= 0)
        return -1;
    return static_cast<int>(index / per);
}

long CGridPatchChart::GetChartPatch(int page, int column, int row) const
{
    if (page < 0 || column < 0 || row < 0 || column >= m_layout.patchesPerRow || row >= m_layout.rowsPerPage)
        return -1;
    // With 4 rows of 6, page 1, row 3, column 2 is 24 + 18 + 2 = 44.
    const long index = page * PerPage() + static_cast<long>(row) * m_layout.patchesPerRow + column;
    return index < m_layout.patches ? index : -1;
}

bool CGridPatchChart::GetAlignmentMarks(ChartMark& left, ChartMark& right) const
{
    if (!m_layout.hasMarks)
        return IPatchChart::GetAlignmentMarks(left, right);
    left = m_layout.leftMark;
    right = m_layout.rightMark;
    return true;
}
