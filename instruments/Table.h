#pragma once
// The geometry of an x-y table: turns a patch index of the current page
// into a head position from three anchors the user aligned the head on
// (anchor 0 on the first patch of the page, 1 on the last patch of the first
// row, 2 on the first patch of the last row). Positions are clamped to the
// table's travel.

#include "instruments/PatchChart.h"

struct TablePoint
{
    double x = 0;
    double y = 0;
};

class CTable
{
public:
    // Travel limits in the table's own axes and units; swap: the table's x
    // and y are the chart's y and x.
    CTable(double xLimit1, double xLimit2, double yLimit1, double yLimit2, int swapAxes);
    virtual ~CTable();

    // Rows and columns of the 1-based page; a page without patches gets 0 of each.
    virtual int SetupPage(const IPatchChart* chart, int page);
    // Anchor 0..2 at a point in table axes; 0 for another index or a point
    // that is not finite.
    virtual int SetAnchor(int index, TablePoint point);
    // Head position of a page-relative patch index: 0 and nothing written
    // when the index is negative or lies beyond the page's rows; otherwise 1
    // when the position lay within the travel, 0 when it was moved onto it.
    virtual int GetPatchPosition(long index, TablePoint* position);
    virtual void ToChartAxes(TablePoint& point);
    virtual void ToTableAxes(TablePoint& point);

    int GetRows() const { return m_nRows; }
    int GetColumns() const { return m_nColumns; }
    TablePoint GetAnchor(int index) const;
    TablePoint GetColumnStep() const { return m_columnStep; }
    TablePoint GetRowStep() const { return m_rowStep; }
    // True when the page-relative index has a place on the page.
    bool IsOnPage(long index) const;

private:
    void ComputeSteps();

    int m_bSwapAxes = 0;
    TablePoint m_anchors[3];
    double m_xLimit1, m_xLimit2, m_yLimit1, m_yLimit2;
    int m_nRows = 1, m_nColumns = 1;
    int m_nStepRows = 1, m_nStepColumns = 1;
    TablePoint m_columnStep, m_rowStep;
};
