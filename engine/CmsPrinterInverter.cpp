#include "engine/CmsPrinterInverter.h"

#include "engine/CmsColorMath.h"

#include <algorithm>
#include <cmath>

namespace cms {

namespace {

// How strongly black keeps to its curve and extra colourants to their
// allowance, against CIELAB error squared per unit of ink squared: enough to
// decide among mixes that print the same colour, little enough that the
// colour always wins.
constexpr double kBlackWeight = 0.05;
constexpr double kColorantWeight = 0.05;
// Amounts beyond 0..1 serve only colours outside the gamut.
constexpr double kOutsideWeight = 100.0;
// Within this much of the total-ink limit black starts to take over, so
// the tables do not turn sharply where mixes meet the limit.
constexpr double kInkMargin = 0.45;
constexpr double kInkMarginWeight = 2.0;

double InverterSmoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

} // namespace

PrinterInverter::PrinterInverter(const InkModel& model, const PrinterSettings& settings, bool extended)
    : m_model(model), m_settings(settings), m_extended(extended), m_solver(model)
{
    m_black = settings.BlackCurve();
    const int n = model.Inks();
    for (int c = 4; c < n && c < 8; ++c) {
        m_colorantCurve[std::size_t(c)] = settings.ColorantCurve(c);
        std::array<double, 8> solid{};
        solid[std::size_t(c)] = 1.0;
        double lab[3];
        model.RelativeLab(solid.data(), lab);
        m_colorantHue[std::size_t(c)] = HueDegrees(lab);
        m_colorantChroma[std::size_t(c)] = std::max(Chroma(lab), 1.0);
    }
}

double PrinterInverter::BlackGoal(const double lab[3]) const
{
    if (!m_settings.HasBlack())
        return 0;
    const double x = std::clamp((100.0 - lab[0]) / 100.0, 0.0, 1.0);
    return std::clamp(m_black.Value(x), 0.0, m_settings.blackLimit / 100.0);
}

double PrinterInverter::ColorantAllowance(int channel, const double lab[3]) const
{
    if (channel < 4 || channel >= m_model.Inks() || channel >= 8)
        return 0;
    const ExtraColorant& e = m_settings.extra[std::size_t(channel)];
    const double c = Chroma(lab);
    if (c < 1e-9 || e.hueRange <= 0 || e.saturationRange <= 0)
        return 0;
    double dh = std::fabs(HueDegrees(lab) - m_colorantHue[std::size_t(channel)]);
    if (dh > 180)
        dh = 360 - dh;
    // Full within a quarter of the hue range, none from half of it on: the
    // tables' interpolation spreads a little beyond the last node that uses
    // the colourant, and that must stay within the range.
    const double wh = std::clamp(2.0 - dh / (0.25 * e.hueRange), 0.0, 1.0);
    // Only the top part of the colourant's chroma range, by the saturation
    // range.
    const double s = c / m_colorantChroma[std::size_t(channel)];
    const double s0 = 1.0 - e.saturationRange / 100.0;
    const double ws = InverterSmoothstep(s0, s0 + e.saturationRange / 200.0, s);
    const double x = std::clamp((100.0 - lab[0]) / 100.0, 0.0, 1.0);
    const double tone = std::clamp(m_colorantCurve[std::size_t(channel)].Value(x), 0.0, 1.0);
    return tone * wh * ws;
}

void PrinterInverter::MakeProblem(const double lab[3], InkSolver::Problem* p) const
{
    const int n = m_model.Inks();
    const double lo = m_extended ? kExtendBelow : 0.0, hi = m_extended ? kExtendAbove : 1.0;
    for (int k = 0; k < 3; ++k)
        p->target[std::size_t(k)] = lab[k];
    for (int i = 0; i < n; ++i) {
        p->lower[std::size_t(i)] = lo;
        p->upper[std::size_t(i)] = hi;
        p->goal[std::size_t(i)] = 0;
        p->weight[std::size_t(i)] = 0;
    }
    p->outsideWeight = m_extended ? kOutsideWeight : 0.0;
    if (m_settings.IsRgb())
        return;
    p->totalInk = m_settings.inkLimit / 100.0;
    p->inkMargin = kInkMargin;
    p->inkMarginWeight = kInkMarginWeight;
    if (m_settings.HasBlack()) {
        const double goal = BlackGoal(lab);
        const double limit = m_settings.blackLimit / 100.0;
        p->upper[3] = std::min(hi, limit);
        p->goal[3] = goal;
        if (m_settings.preserveGamut) {
            p->weight[3] = kBlackWeight;
        } else {
            p->lower[3] = goal;
            p->upper[3] = goal;
        }
    }
    for (int c = 4; c < n; ++c) {
        const double allowance = ColorantAllowance(c, lab);
        p->lower[std::size_t(c)] = 0;
        p->upper[std::size_t(c)] = allowance;
        p->goal[std::size_t(c)] = allowance;
        p->weight[std::size_t(c)] = kColorantWeight;
    }
}

double PrinterInverter::Solve(const double lab[3], double* ink, const double* start, bool seeds) const
{
    InkSolver::Problem p;
    MakeProblem(lab, &p);
    return m_solver.Solve(p, ink, start, seeds);
}

} // namespace cms
