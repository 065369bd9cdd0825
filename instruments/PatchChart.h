#pragma once
// What the drivers (and the simulators) read of the target chart being
// measured: the page layout in rows and patches per row, patch counts, the
// printed patch size and spacing, and where a patch lies. The printer
// workflow's chart object implements it; tests build their own.
//
// Pages are 0-based here, as the chart counts them; drivers that speak of
// "page 1" subtract one. A "row" runs along the page's y axis: its patches
// follow each other in y, and the rows of a page follow each other in x.

// An alignment mark printed beside the grid: its corner and size in mm on
// the page.
struct ChartMark
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

// Where one of the chart's pages is printed. A sheet of paper may carry
// several pages side by side, every second one turned by half a turn; a
// point (x, y) that the grid queries give for the page lies on the sheet at
// (originX + x, originY + y), or at (originX - x, originY - y) when turned.
struct ChartPagePlacement
{
    int sheet = -1;        // 0-based printed sheet
    int position = 0;      // 0-based place across the sheet
    double offset = 0.0;   // mm from the first place's left edge to this one's
    bool turned = false;
    double originX = 0.0;
    double originY = 0.0;
};

// Where a patch sits in its page's grid (all 0-based).
struct ChartGridPosition
{
    int page = -1;
    int row = -1;
    int column = -1;
};

class IPatchChart
{
public:
    virtual ~IPatchChart() = default;

    virtual int GetPageCount() const = 0;
    // Rows of a page; -1 asks for the rows of a full page. The last page has
    // the rows its patches need, at most a full page's.
    virtual int GetRowsOfPage(int page) const = 0;
    // Patches per row of a page; -1 for a full page.
    virtual int GetPatchesPerRow(int page) const = 0;
    // Patches on a page (flag 0: every patch).
    virtual int GetPatchesOfPage(int page, int flag) const = 0;
    // Patches of the whole target (flag 0: every patch).
    virtual long GetPatchCount(int flag) const = 0;
    // Printed size of one patch in mm: first along the page's x axis, second
    // along its y axis.
    virtual void GetPatchSize(double& first, double& second) const = 0;
    // Gap between neighbouring patches in mm along x and y.
    virtual void GetPatchSpacing(double& x, double& y) const = 0;
    // Where the first patch's corner lies on the page, mm from its corner.
    virtual void GetGridOrigin(double& x, double& y) const = 0;
    // Page size in mm.
    virtual void GetPageSize(double& width, double& height) const = 0;
    // The 0-based page that holds a patch index, -1 outside the target.
    virtual int GetPageOfPatch(long index) const = 0;
    // The target's patch index at (page, column, row), -1 when none.
    virtual long GetChartPatch(int page, int column, int row) const = 0;

    // The queries below have answers that fit a chart printed as a plain
    // grid without marks, so charts that carry none need not override them.

    // The left and right alignment marks; false when the chart prints none.
    virtual bool GetAlignmentMarks(ChartMark& left, ChartMark& right) const;
    // Set when the marks are printed plain rather than as a patch bar.
    virtual bool GetMarkPatternFlag() const { return false; }
    // Printed sheets; a chart that prints one page on each sheet need not
    // override it.
    virtual int GetSheetCount() const { return GetPageCount(); }
    // Where a page is printed; false for a page outside the chart. By
    // default each page is a sheet of its own, upright.
    virtual bool GetPagePlacement(int page, ChartPagePlacement& placement) const;
    // Cells printed before the first measured patch of each row (0 or 1).
    virtual int GetLeadingPatches() const { return 0; }
    // The grid cell of a patch index; its column counts printed cells, the
    // leading ones included. False outside the target.
    virtual bool GetGridPosition(long index, ChartGridPosition& position) const;
};

// Where a patch is printed: the 0-based sheet that carries it and its centre
// in mm on that sheet, by the chart's grid (rows along x, the patches of a
// row along y) and its page's placement. False for an index outside the
// target.
bool ChartPatchCentre(const IPatchChart& chart, long index, int* sheet, double* x, double* y);
// The sheet of a page (0-based), -1 outside the chart.
int ChartSheetOfPage(const IPatchChart& chart, int page);
// The chart index of a page-relative patch index, -1 when none.
long ChartIndexOnPage(const IPatchChart& chart, int page, long pageIndex);
