#pragma once
// From a wanted media-relative Lab colour to the device amounts a printer
// profile puts into its tables: the black amount follows the black curve in
// force (as a goal the solver may leave where the gamut needs it, when
// "preserve gamut" is on, else fixed), each extra colourant is allowed up to
// what its tone curve, hue range and saturation range give for the colour,
// and the total ink and black limits bound everything.
//
// Table nodes are solved on a continuation of the model a third beyond 0..1
// so that interpolating between a node inside the gamut and one just outside
// stays accurate; the tables' output curves clamp to 0..1 after
// interpolation. The totals count only positive amounts, so every
// interpolated and clamped value keeps the limits.

#include "engine/CmsInkSolver.h"
#include "engine/CmsPrinterSettings.h"

#include <array>
#include <functional>
#include <vector>

namespace cms {

class BlackDeparture;

inline constexpr double kExtendBelow = -1.0 / 3.0;
inline constexpr double kExtendAbove = 4.0 / 3.0;

class PrinterInverter
{
public:
    // model: device (printed) amounts -> relative Lab, in ink terms (RGB
    // printers: 1 - channel value). extended: solve on the continued range.
    PrinterInverter(const InkModel& model, const PrinterSettings& settings, bool extended);

    // Ink amounts for a relative Lab colour; start: a neighbour's answer.
    // Returns the remaining CIELAB difference.
    double Solve(const double lab[3], double* ink, const double* start = nullptr, bool seeds = true) const;

    // The most of extra colourant channel (>= 4) the colour may use.
    double ColorantAllowance(int channel, const double lab[3]) const;
    // The black goal of a colour.
    double BlackGoal(const double lab[3]) const;
    // Moves the black goal by departure's value at the colour (null: none).
    void SetBlackDeparture(const BlackDeparture* departure) { m_departure = departure; }

private:
    void MakeProblem(const double lab[3], InkSolver::Problem* p) const;

    const InkModel& m_model;
    PrinterSettings m_settings;
    bool m_extended;
    InkSolver m_solver;
    ToneCurve m_black;
    std::array<ToneCurve, 8> m_colorantCurve;
    std::array<double, 8> m_colorantHue{};
    std::array<double, 8> m_colorantChroma{};
    const BlackDeparture* m_departure = nullptr;
};

// Where the gamut forces black off its curve (towards the dark end, and
// where another ink reaches none or full coverage), the departure is
// spread smoothly over the colours around it, so black starts to leave its
// curve before it must and the other inks meet their bounds gently instead
// of turning sharply there. Found on a coarse Lab lattice over the gamut:
// solved departures, their smooth envelope, then a light blur.
class BlackDeparture
{
public:
    using Parallel = std::function<bool(std::size_t, const std::function<void(std::size_t)>&)>;

    // inverter: on the range 0..1, without a departure set. extent: the
    // gamut's reach on a* and b* ({a min, a max, b min, b max}); minL: its
    // darkest L*; outside(lab): whether a colour lies plainly outside the
    // gamut (not solved). False: cancelled.
    bool Build(const PrinterInverter& inverter, const std::array<double, 4>& extent, double minL,
               const std::function<bool(const double*)>& outside, const Parallel& parallel);
    // The departure at a colour (0 before Build); lattice values
    // interpolated, the lattice's edge values beyond it.
    double Value(const double lab[3]) const;

private:
    std::array<int, 3> m_count{};
    std::array<double, 3> m_origin{}, m_step{};
    std::vector<double> m_value;
};

} // namespace cms
