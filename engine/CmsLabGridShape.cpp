#include "engine/CmsLabGridShape.h"

#include <algorithm>
#include <cmath>

namespace cms {

namespace {

constexpr double kShadow = 3.0; // L*: log1p(k v) / log1p(k)
constexpr double kGrey = 1.0;   // a*, b* within the reach: the same near 0

double Log(double x, double k) { return std::log1p(k * x) / std::log1p(k); }
double Exp(double y, double k) { return std::expm1(y * std::log1p(k)) / k; }

} // namespace

LabGridShape::LabGridShape(int points, bool v4, const std::array<double, 4>& extent)
    : m_points(std::max(points, 3)), m_v4(v4), m_zero(v4 ? 128.0 / 255.0 : 32768.0 / 65535.0)
{
    // One cell at each end carries everything beyond the gamut (and a
    // margin); small grids have no cells to spare.
    m_tail = m_points >= 9 ? 2.0 / (m_points - 1) : 0.0;
    for (int k = 0; k < 4; ++k) {
        // The gamut reaches its extremes at a few hues and lightnesses only;
        // the bulk of its colours gain more from finer cells than those few
        // lose in the end cell.
        const double reach = std::fabs(extent[std::size_t(k)]) * 0.8;
        m_range[std::size_t(k)] = m_tail > 0 ? std::clamp(reach / 128.0, 0.25, 1.0) : 1.0;
    }
}

double LabGridShape::Shape(double t, int side) const
{
    const double range = m_range[std::size_t(side)];
    const double at = std::fabs(t);
    double g;
    if (range >= 1.0 || m_tail <= 0)
        g = Log(at, kGrey);
    else if (at <= range)
        g = (1 - m_tail) * Log(at / range, kGrey);
    else
        g = (1 - m_tail) + m_tail * (at - range) / (1 - range);
    return std::copysign(g, t);
}

double LabGridShape::Unshape(double g, int side) const
{
    const double range = m_range[std::size_t(side)];
    const double ag = std::fabs(g);
    double t;
    if (range >= 1.0 || m_tail <= 0)
        t = Exp(ag, kGrey);
    else if (ag <= 1 - m_tail)
        t = range * Exp(ag / (1 - m_tail), kGrey);
    else
        t = range + (ag - (1 - m_tail)) / m_tail * (1 - range);
    return std::copysign(t, g);
}

double LabGridShape::ToGrid(int channel, double v) const
{
    if (channel == 0)
        return Log(std::clamp(v, 0.0, 1.0), kShadow);
    const bool low = v < m_zero;
    const double t = low ? (v - m_zero) / m_zero : (v - m_zero) / (1 - m_zero);
    const int side = (channel - 1) * 2 + (low ? 0 : 1);
    return std::clamp(0.5 + 0.5 * Shape(std::clamp(t, -1.0, 1.0), side), 0.0, 1.0);
}

double LabGridShape::FromGrid(int channel, double c) const
{
    if (channel == 0)
        return Exp(std::clamp(c, 0.0, 1.0), kShadow);
    const double g = 2 * std::clamp(c, 0.0, 1.0) - 1;
    const int side = (channel - 1) * 2 + (g < 0 ? 0 : 1);
    const double t = Unshape(g, side);
    return t < 0 ? m_zero + t * m_zero : m_zero + t * (1 - m_zero);
}

} // namespace cms
