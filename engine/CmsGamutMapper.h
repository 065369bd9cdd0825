#pragma once
// The printer's gamut as the largest chroma per hue and lightness, and the
// mapping of any Lab colour into it for the perceptual and saturation
// tables: black-point scaling of lightness (shaped by the contrast setting),
// hue kept, chroma compressed smoothly above a knee (placed by the saturation
// setting), and greys optionally made neutral in absolute terms.

#include "engine/CmsPrinterForwardModel.h"
#include "engine/CmsPrinterSettings.h"

#include <array>
#include <functional>
#include <vector>

namespace cms {

class GamutMapper
{
public:
    static constexpr int kHues = 180;   // 2 degrees
    static constexpr int kLevels = 101; // L* 0..100

    struct Limits
    {
        int inks = 0;
        std::array<double, 8> upper{};
        double totalInk = 1e9;
    };

    // Samples the two-dimensional faces of the ink polytope (box and total
    // ink limit) through model. evaluate(count, body) runs body(i) for i <
    // count, possibly in parallel; false means cancelled.
    bool Build(const InkModel& model, const Limits& limits,
               const std::function<bool(std::size_t, const std::function<void(std::size_t)>&)>& evaluate);

    double MaxChroma(double hueDegrees, double lightness) const;
    // The gamut's reach on a* and b*: {a min, a max, b min, b max}.
    std::array<double, 4> Extent() const;
    double MinLightness() const { return m_minL; }
    double MaxLightness() const { return m_maxL; }
    // How far a media-relative Lab colour lies outside the gamut, in CIELAB
    // units (0 inside): beyond the lightness range and beyond the largest
    // chroma at the nearest lightness inside it.
    double Excess(const double lab[3]) const;

    // The mapped target for an intent (0 perceptual, 2 saturation) of a
    // media-relative Lab colour. paperXyz: absolute XYZ of the paper.
    void Map(const double lab[3], int intent, const PrinterSettings& settings, const std::array<double, 3>& paperXyz,
             double out[3]) const;

private:
    std::vector<double> m_chroma; // kHues x kLevels
    double m_minL = 0, m_maxL = 100;
};

} // namespace cms
