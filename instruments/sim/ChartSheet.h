#pragma once
// A printed sheet made from a chart: every patch's device values (CMYK in
// percent, or RGB 0..255) are taken through a reference ICC profile by the
// colour engine - by default the engine's generic CMYK profile, or sRGB for
// RGB - plus seeded print noise. Patches lie on their sheets as the chart's
// layout prints them; the gaps and margins are paper. The chart's alignment marks,
// when it has them, are printed solid black on every page.

#include "instruments/PatchChart.h"
#include "instruments/sim/PrintedSheet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ChartSheetOptions
{
    std::uint32_t colorSpace = 0x434D594B; // 'CMYK'; 'RGB ' for RGB charts
    std::string profilePath;               // empty: the default reference profile of the space
    double noise = 0.15;                   // standard deviation of each Lab component; 0: none
    unsigned seed = 1;
};

class CChartSheet final : public IPrintedSheet
{
public:
    // Null with the reason in why when the profile cannot be used or the
    // values do not match the chart.
    static std::unique_ptr<CChartSheet> Create(const IPatchChart& chart,
                                               const std::vector<std::array<double, 4>>& deviceValues,
                                               const ChartSheetOptions& options, std::string* why);

    int GetPageCount() const override;
    void GetPageSize(double& width, double& height) const override;
    bool MeasureLab(int page, double x, double y, double apertureMm, double lab[3]) const override;

    // The printed Lab of a patch (noise included).
    std::array<double, 3> PrintedLab(long index) const;
    // The Lab the profile gives a patch, before noise.
    std::array<double, 3> ProfileLab(long index) const;
    std::array<double, 3> PaperLab() const { return m_paper; }
    // The reference profile's file.
    const std::string& ReferenceProfilePath() const { return m_profilePath; }
    // Centre of a patch on its sheet in mm; false for an index outside.
    bool PatchCentre(long index, int* sheet, double* x, double* y) const;
    const IPatchChart& Chart() const { return m_chart; }

private:
    explicit CChartSheet(const IPatchChart& chart) : m_chart(chart) {}
    // The patch whose printed area holds the point of a sheet, -1 for paper.
    long PatchAt(int sheet, double x, double y, double margin) const;
    // What is printed at a point: a patch, a mark or paper.
    std::array<double, 3> LabAt(int page, double x, double y) const;

    const IPatchChart& m_chart;
    std::vector<std::array<double, 3>> m_profileLab;
    std::vector<std::array<double, 3>> m_printedLab;
    std::array<double, 3> m_paper{100, 0, 0};
    std::vector<ChartMark> m_marks;
    std::array<double, 3> m_black{0, 0, 0};
    std::string m_profilePath;
};
