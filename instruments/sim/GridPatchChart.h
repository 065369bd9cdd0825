#pragma once
// A chart laid out as a plain grid: pages of full rows of patches, the
// last page holding the rest. Patch indices run page by page, row by row.
// Used by simulations and tests in place of the printer workflow's chart.

#include "instruments/PatchChart.h"

class CGridPatchChart final : public IPatchChart
{
public:
    struct Layout
    {
        long patches = 0;
        int rowsPerPage = 1;
        int patchesPerRow = 1;
        double patchX = 7.5;  // patch size along the page's x axis (mm)
        double patchY = 10.0; // along y
        double gapX = 0.0;
        double gapY = 0.0;
        double originX = 10.0;
        double originY = 10.0;
        double pageWidth = 297.0;
        double pageHeight = 420.0;
        bool hasMarks = false;
        ChartMark leftMark;
        ChartMark rightMark;
        bool markPatternFlag = false;
        int leadingPatches = 0;
    };
    explicit CGridPatchChart(const Layout& layout);

    int GetPageCount() const override;
    int GetRowsOfPage(int page) const override;
    int GetPatchesPerRow(int page) const override;
    int GetPatchesOfPage(int page, int flag) const override;
    long GetPatchCount(int flag) const override;
    void GetPatchSize(double& first, double& second) const override;
    void GetPatchSpacing(double& x, double& y) const override;
    void GetGridOrigin(double& x, double& y) const override;
    void GetPageSize(double& width, double& height) const override;
    int GetPageOfPatch(long index) const override;
    long GetChartPatch(int page, int column, int row) const override;
    bool GetAlignmentMarks(ChartMark& left, ChartMark& right) const override;
    bool GetMarkPatternFlag() const override { return m_layout.markPatternFlag; }
    int GetLeadingPatches() const override { return m_layout.leadingPatches; }

    const Layout& GetLayout() const { return m_layout; }

private:
    long PerPage() const;
    Layout m_layout;
};
