#pragma once
// Charts of real data for the instrument tests: the 1617 CMYK sets of
// FOGRA39L (icc-profiles-free) on two pages that fit the table's travel,
// their printed sheet, and lcms2's own transform as the oracle.

#include "instruments/sim/ChartSheet.h"
#include "instruments/sim/GridPatchChart.h"

#include <lcms2.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

inline std::vector<std::array<double, 4>> LoadFogra39Cmyk()
{
    std::vector<std::array<double, 4>> values;
    cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, "/usr/share/color/icc/FOGRA39L.ti3");
    if (!it8)
        return values;
    const int sets = static_cast<int>(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"));
    for (int i = 0; i < sets; ++i)
        values.push_back({cmsIT8GetDataRowColDbl(it8, i, 1), cmsIT8GetDataRowColDbl(it8, i, 2),
                          cmsIT8GetDataRowColDbl(it8, i, 3), cmsIT8GetDataRowColDbl(it8, i, 4)});
    cmsIT8Free(it8);
    return values;
}

// Pages of 28 rows of 29 patches, 7.5 x 10 mm: 812 + 805 patches.
inline CGridPatchChart::Layout TwoPageLayout(long patches)
{
    CGridPatchChart::Layout layout;
    layout.patches = patches;
    layout.rowsPerPage = 28;
    layout.patchesPerRow = 29;
    layout.patchX = 7.5;
    layout.patchY = 10.0;
    layout.originX = 10.0;
    layout.originY = 10.0;
    layout.pageWidth = 297.0;
    layout.pageHeight = 420.0;
    return layout;
}

// lcms2 alone: CMYK (percent) through the profile file to Lab D50.
class CLcmsOracle
{
public:
    explicit CLcmsOracle(const std::string& profilePath)
    {
        cmsHPROFILE device = cmsOpenProfileFromFile(profilePath.c_str(), "r");
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        if (device && lab)
            m_transform = cmsCreateTransform(device, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        if (device)
            cmsCloseProfile(device);
        if (lab)
            cmsCloseProfile(lab);
    }
    ~CLcmsOracle()
    {
        if (m_transform)
            cmsDeleteTransform(m_transform);
    }
    bool IsValid() const { return m_transform != nullptr; }
    cmsCIELab Lab(const std::array<double, 4>& cmyk) const
    {
        cmsCIELab lab{};
        cmsDoTransform(m_transform, cmyk.data(), &lab, 1);
        return lab;
    }

private:
    cmsHTRANSFORM m_transform = nullptr;
};

inline double DeltaE2000(const cmsCIELab& a, const double* b)
{
    const cmsCIELab other{b[0], b[1], b[2]};
    return cmsCIE2000DeltaE(&a, &other, 1, 1, 1);
}

// What the simulator sends for a printed value: two decimals.
inline double AsSent(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return std::strtod(text, nullptr);
}

// The printed sheets with the later ones missing (a job that printed fewer
// sheets than the chart has).
class CFirstSheetsOnly final : public IPrintedSheet
{
public:
    CFirstSheetsOnly(std::shared_ptr<const IPrintedSheet> inner, int sheets) : m_inner(std::move(inner)), m_sheets(sheets) {}
    int GetPageCount() const override { return m_sheets; }
    void GetPageSize(double& width, double& height) const override { m_inner->GetPageSize(width, height); }
    bool MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const override
    {
        return page < m_sheets && m_inner->MeasureLab(page, x, y, apertureMm, lab);
    }

private:
    std::shared_ptr<const IPrintedSheet> m_inner;
    int m_sheets;
};
