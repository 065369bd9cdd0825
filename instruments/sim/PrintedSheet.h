#pragma once
// What simulated instruments measure: printed sheets, asked for the colour
// under a round aperture at a point of a page. The virtual printer's pages
// and sheets made from a chart both answer it.

class IPrintedSheet
{
public:
    virtual ~IPrintedSheet() = default;
    virtual int GetPageCount() const = 0;
    // Page size in mm.
    virtual void GetPageSize(double& width, double& height) const = 0;
    // Lab (D50) under an aperture of apertureMm diameter centred at (x, y)
    // mm from the page's corner, on the 0-based page. False off the sheet.
    virtual bool MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const = 0;
};
