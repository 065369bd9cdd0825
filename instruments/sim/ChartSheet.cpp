/*
 * Turns a chart's device values into Lab colours once, at creation, and then answers questions
 * about points on the printed sheet from those stored colours. A point in mm goes through the
 * chart's layout to a patch index, and on to that patch's noisy colour, a mark's black or paper.
 * An aperture that does not fit inside one patch mixes several such points. The layout is asked of
 * the chart at each query, through a reference, so the chart must outlive the sheet.
 */
#include "instruments/sim/ChartSheet.h"

#include "instruments/sim/ReferencePrint.h"

#include <algorithm>
#include <cmath>
#include <random>

std::unique_ptr<CChartSheet> CChartSheet::Create(const IPatchChart& chart,
                                                 const std::vector<std::array<double, 4>>& deviceValues,
                                                 const ChartSheetOptions& options, std::string* why)
{
    auto fail = [&](const std::string& text) -> std::unique_ptr<CChartSheet> {
        if (why)
            *why = text;
        return nullptr;
    };
    const long count = chart.GetPatchCount(0);
    // Later lookups use the patch index directly in the colour lists, so the counts must agree
    // exactly.
    if (count < 0 || static_cast<std::size_t>(count) != deviceValues.size())
        return fail("the chart has " + std::to_string(count) + " patches but " +
                    std::to_string(deviceValues.size()) + " device values were given");
    const auto reference = CReferencePrint::Create(options.colorSpace, options.profilePath, why);
    if (!reference)
        return nullptr;
    std::vector<std::array<double, 3>> lab;
    if (!reference->ToLab(deviceValues, lab))
        return fail("the colour engine could not transform the chart's values");

    std::unique_ptr<CChartSheet> sheet(new CChartSheet(chart));
    sheet->m_profilePath = reference->ProfilePath();
    sheet->m_paper = reference->PaperLab();
    ChartMark left, right;
    if (chart.GetAlignmentMarks(left, right)) {
        // Marks are printed with the darkest the device has.
        const bool cmyk = options.colorSpace == 0x434D594B;
        std::vector<std::array<double, 3>> black;
        if (!reference->ToLab({{0, 0, 0, cmyk ? 100.0 : 0.0}}, black) || black.size() != 1)
            return fail("the colour engine could not print the chart's marks");
        sheet->m_black = black[0];
        sheet->m_marks = {left, right};
    }
    // Copied before the loop below adds noise to lab in place, so ProfileLab stays free of it.
    sheet->m_profileLab = lab;
    std::mt19937 random(options.seed);
    // The distribution needs a positive deviation, so 1.0 fills in when noise is off; nothing is
    // drawn from it then.
    std::normal_distribution<double> normal(0.0, options.noise > 0 ? options.noise : 1.0);
    // Each draw is held within three deviations: noise 0.15 shifts a component by at most 0.45.
    for (auto& value : lab)
        if (options.noise > 0)
            for (double& component : value)
                component += std::clamp(normal(random), -3 * options.noise, 3 * options.noise);
    sheet->m_printedLab = std::move(lab);
    return sheet;
}

int CChartSheet::GetPageCount() const
{
    return m_chart.GetSheetCount();
}

void CChartSheet::GetPageSize(double& width, double& height) const
{
    m_chart.GetPageSize(width, height);
}

std::array<double, 3> CChartSheet::PrintedLab(long index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_printedLab.size())
        return m_paper;
    return m_printedLab[static_cast<std::size_t>(index)];
}

std::array<double, 3> CChartSheet::ProfileLab(long index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_profileLab.size())
        return m_paper;
    return m_profileLab[static_cast<std::size_t>(index)];
}

bool CChartSheet::PatchCentre(long index, int* sheet, double* x, double* y) const
{
    return ChartPatchCentre(m_chart, index, sheet, x, y);
}

// Finds the cell by dividing by the pitch, then tests the place inside it. With patches of 8, gaps
// of 2 and the grid at 10 on an unturned page at 0, x = 25 gives u = 1.5, so row 1 and 5 mm into
// the patch; x = 29 gives 9, past the patch and in the gap. A margin of 3 accepts only 3 to 5 mm.
long CChartSheet::PatchAt(int sheet, double x, double y, double margin) const
{
    double px, py, gx, gy, ox, oy;
    m_chart.GetPatchSize(px, py);
    m_chart.GetPatchSpacing(gx, gy);
    m_chart.GetGridOrigin(ox, oy);
    if (px <= 0 || py <= 0)
        return -1;
    // Each page printed on the sheet, its point moved back to where the
    // grid queries have it.
    const int pages = m_chart.GetPageCount();
    for (int page = 0; page < pages; ++page) {
        ChartPagePlacement placed;
        if (!m_chart.GetPagePlacement(page, placed) || placed.sheet != sheet)
            continue;
        // A turned page is rotated by half a turn, so both axes run back from its origin.
        const double px0 = placed.turned ? placed.originX - x : x - placed.originX;
        const double py0 = placed.turned ? placed.originY - y : y - placed.originY;
        const double u = (px0 - ox) / (px + gx), v = (py0 - oy) / (py + gy);
        // The negated tests also reject NaN, and the upper bound keeps the casts to int in range.
        if (!(u >= 0) || !(v >= 0) || u > 1e6 || v > 1e6)
            continue;
        const int row = static_cast<int>(u), column = static_cast<int>(v);
        const double inX = px0 - ox - row * (px + gx), inY = py0 - oy - column * (py + gy);
        if (inX < margin || inX > px - margin || inY < margin || inY > py - margin)
            continue;
        // An empty cell does not end the search, since another page may share the sheet.
        const long patch = m_chart.GetChartPatch(page, column, row);
        if (patch >= 0)
            return patch;
    }
    return -1;
}

std::array<double, 3> CChartSheet::LabAt(int page, double x, double y) const
{
    const long patch = PatchAt(page, x, y, 0.0);
    if (patch >= 0)
        return PrintedLab(patch);
    for (const ChartMark& m : m_marks)
        if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height)
            return m_black;
    return m_paper;
}

bool CChartSheet::MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const
{
    double width, height;
    GetPageSize(width, height);
    if (page < 0 || page >= GetPageCount() || !(x >= 0 && x <= width && y >= 0 && y <= height))
        return false;
    const double radius = std::max(0.0, apertureMm / 2);
    // The whole aperture on one patch: that patch's colour.
    const long whole = PatchAt(page, x, y, radius);
    if (whole >= 0 || radius <= 0) {
        const auto v = whole >= 0 ? PrintedLab(whole) : LabAt(page, x, y);
        std::copy(v.begin(), v.end(), lab);
        return true;
    }
    // Otherwise the light mixes: average what lies under the aperture.
    constexpr int kSteps = 9;
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < kSteps; ++i)
        for (int j = 0; j < kSteps; ++j) {
            // Samples sit at the centres of nine equal steps: i = 0 gives -8/9 of the radius, 4
            // gives 0 and 8 gives +8/9.
            const double dx = radius * (2.0 * (i + 0.5) / kSteps - 1.0);
            const double dy = radius * (2.0 * (j + 0.5) / kSteps - 1.0);
            // Drops the corners of the square, leaving 69 of the 81 points inside the circle.
            if (dx * dx + dy * dy > radius * radius && radius > 0)
                continue;
            const auto v = LabAt(page, x + dx, y + dy);
            double xyz[3];
            // Light adds up linearly in XYZ but not in Lab, so the mean is taken there and
            // converted back at the end.
            SheetLabToXyz(v.data(), xyz);
            for (int k = 0; k < 3; ++k)
                sum[k] += xyz[k];
            ++n;
        }
    for (double& s : sum)
        s /= std::max(n, 1);
    SheetXyzToLab(sum, lab);
    return true;
}
