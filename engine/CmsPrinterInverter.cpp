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
        const double limit = m_settings.blackLimit / 100.0;
        double goal = BlackGoal(lab);
        if (m_departure && m_settings.preserveGamut)
            goal = std::clamp(goal + m_departure->Value(lab), 0.0, limit);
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

namespace {

// Spread of a departure: Lab distance over which it fades out, along L*
// and along a*, b*.
constexpr double kSpreadL = 10.0;
constexpr double kSpreadAb = 15.0;
// Chroma at which half the spread departure applies.
constexpr double kGreyChroma = 8.0;
// Lattice steps.
constexpr double kLatticeL = 4.0;
constexpr double kLatticeAb = 6.0;
// Lattice colours the inks match this closely give their departure: those
// just outside the gamut give that of the nearest printed colour, which is
// where the departures are largest.
constexpr double kMatched = 3.0;

} // namespace

bool BlackDeparture::Build(const PrinterInverter& inverter, const std::array<double, 4>& extent, double minL,
                           const std::function<bool(const double*)>& outside, const Parallel& parallel)
{
    const double lo[3] = {std::clamp(minL - kSpreadL, 0.0, 100.0), extent[0] - kSpreadAb, extent[2] - kSpreadAb};
    const double hi[3] = {100.0, extent[1] + kSpreadAb, extent[3] + kSpreadAb};
    const double step[3] = {kLatticeL, kLatticeAb, kLatticeAb};
    for (int k = 0; k < 3; ++k) {
        m_count[std::size_t(k)] = std::max(2, int(std::ceil((hi[k] - lo[k]) / step[k])) + 1);
        m_origin[std::size_t(k)] = lo[k];
        m_step[std::size_t(k)] = (hi[k] - lo[k]) / (m_count[std::size_t(k)] - 1);
    }
    const int nl = m_count[0], na = m_count[1], nb = m_count[2];
    const std::size_t total = std::size_t(nl) * std::size_t(na) * std::size_t(nb);
    // Solved departures; NaN where the colour is far from the gamut.
    std::vector<double> solved(total, std::nan(""));
    const auto row = [&](std::size_t r) {
        double previous[8] = {};
        bool have = false;
        for (int k = 0; k < nb; ++k) {
            const std::size_t node = r * std::size_t(nb) + std::size_t(k);
            const double lab[3] = {m_origin[0] + double(r / std::size_t(na)) * m_step[0],
                                   m_origin[1] + double(r % std::size_t(na)) * m_step[1],
                                   m_origin[2] + k * m_step[2]};
            if (outside(lab))
                continue;
            double ink[8] = {};
            const double e = inverter.Solve(lab, ink, have ? previous : nullptr);
            std::copy(ink, ink + 8, previous);
            have = true;
            if (e < kMatched)
                solved[node] = ink[3] - inverter.BlackGoal(lab);
        }
    };
    if (!parallel(std::size_t(nl) * std::size_t(na), row))
        return false;

    // The envelopes of the rises and of the falls, each departure fading
    // out smoothly with distance.
    const int rl = int(std::ceil(kSpreadL / m_step[0])), ra = int(std::ceil(kSpreadAb / m_step[1])),
              rb = int(std::ceil(kSpreadAb / m_step[2]));
    std::vector<double> field(total, 0.0);
    for (int l = 0; l < nl; ++l)
        for (int a = 0; a < na; ++a)
            for (int b = 0; b < nb; ++b) {
                double rise = 0, fall = 0;
                for (int dl = -rl; dl <= rl; ++dl)
                    for (int da = -ra; da <= ra; ++da)
                        for (int db = -rb; db <= rb; ++db) {
                            const int l2 = l + dl, a2 = a + da, b2 = b + db;
                            if (l2 < 0 || l2 >= nl || a2 < 0 || a2 >= na || b2 < 0 || b2 >= nb)
                                continue;
                            const double v =
                                solved[(std::size_t(l2) * std::size_t(na) + std::size_t(a2)) * std::size_t(nb) +
                                       std::size_t(b2)];
                            if (std::isnan(v) || v == 0)
                                continue;
                            const double x = dl * m_step[0] / kSpreadL, y = da * m_step[1] / kSpreadAb,
                                         z = db * m_step[2] / kSpreadAb;
                            const double d2 = x * x + y * y + z * z;
                            if (d2 >= 1)
                                continue;
                            const double w = (1 - d2) * (1 - d2);
                            rise = std::max(rise, v * w);
                            fall = std::min(fall, v * w);
                        }
                field[(std::size_t(l) * std::size_t(na) + std::size_t(a)) * std::size_t(nb) + std::size_t(b)] =
                    rise + fall;
            }
    // A light blur along each axis softens the ridges where envelopes meet.
    const std::size_t stride[3] = {std::size_t(na) * std::size_t(nb), std::size_t(nb), 1};
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> next(field);
        for (std::size_t n = 0; n < total; ++n) {
            const std::size_t pos = (n / stride[axis]) % std::size_t(m_count[std::size_t(axis)]);
            const double before = pos > 0 ? field[n - stride[axis]] : field[n];
            const double after = pos + 1 < std::size_t(m_count[std::size_t(axis)]) ? field[n + stride[axis]] : field[n];
            next[n] = 0.25 * before + 0.5 * field[n] + 0.25 * after;
        }
        field.swap(next);
    }
    m_value = std::move(field);
    return true;
}

double BlackDeparture::Value(const double lab[3]) const
{
    if (m_value.empty())
        return 0;
    int i0[3];
    double f[3];
    for (int k = 0; k < 3; ++k) {
        const int n = m_count[std::size_t(k)];
        const double t = std::clamp((lab[k] - m_origin[std::size_t(k)]) / m_step[std::size_t(k)], 0.0, double(n - 1));
        i0[k] = std::min(int(t), n - 2);
        f[k] = t - i0[k];
    }
    const std::size_t na = std::size_t(m_count[1]), nb = std::size_t(m_count[2]);
    double v = 0;
    for (int c = 0; c < 8; ++c) {
        const int dl = c >> 2 & 1, da = c >> 1 & 1, db = c & 1;
        const double w = (dl ? f[0] : 1 - f[0]) * (da ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
        v += w * m_value[(std::size_t(i0[0] + dl) * na + std::size_t(i0[1] + da)) * nb + std::size_t(i0[2] + db)];
    }
    // Greys keep black on its curve unless the gamut needs otherwise: the
    // spread fades out smoothly towards the grey axis.
    const double c2 = lab[1] * lab[1] + lab[2] * lab[2];
    return v * c2 / (c2 + kGreyChroma * kGreyChroma);
}

} // namespace cms
