/*
 * Builds cubic curves through points in the unit square that do not overshoot between them, and
 * supplies the preset point lists. Make validates the points, merges those sharing an x and works
 * out a slope per point; Value evaluates from these arrays, and Sample calls Value.
 * CheckCurvePoints applies the same range and order rules to a caller's raw array.
 */
#include "engine/CmsToneCurve.h"

#include "engine/CmsPrinterTypes.h"

#include <algorithm>
#include <cmath>

namespace cms {

// Writes out only on success. An empty list is accepted and gives a curve that is 0 everywhere.
bool ToneCurve::Make(const std::vector<Point>& points, ToneCurve* out, std::string* why)
{
    ToneCurve c;
    c.m_points = points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = points[i].first, y = points[i].second;
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1) {
            if (why)
                *why = "curve point " + std::to_string(i) + " lies outside 0..1";
            return false;
        }
        if (!c.m_x.empty() && x < c.m_x.back()) {
            if (why)
                *why = "curve point " + std::to_string(i) + " has a smaller x than the point before it";
            return false;
        }
        // m_x must rise strictly, since the secants below and Value divide by differences of
        // neighbouring x.
        if (!c.m_x.empty() && x == c.m_x.back()) {
            c.m_y.back() = y; // the last point at one x wins
            continue;
        }
        c.m_x.push_back(x);
        c.m_y.push_back(y);
    }
    // Fritsch-Carlson slopes.
    const std::size_t n = c.m_x.size();
    c.m_slope.assign(n, 0.0);
    if (n >= 2) {
        std::vector<double> secant(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i)
            secant[i] = (c.m_y[i + 1] - c.m_y[i]) / (c.m_x[i + 1] - c.m_x[i]);
        c.m_slope[0] = secant[0];
        c.m_slope[n - 1] = secant[n - 2];
        // At a peak, a valley or the end of a flat stretch the slope is 0, so the curve turns at
        // the point itself and not beyond it.
        for (std::size_t i = 1; i + 1 < n; ++i)
            c.m_slope[i] = secant[i - 1] * secant[i] <= 0 ? 0.0 : (secant[i - 1] + secant[i]) / 2;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            // A flat segment stays flat only with zero slope at both ends; this also keeps the
            // division below off zero.
            if (secant[i] == 0) {
                c.m_slope[i] = c.m_slope[i + 1] = 0;
                continue;
            }
            const double a = c.m_slope[i] / secant[i], b = c.m_slope[i + 1] / secant[i];
            const double r = a * a + b * b;
            // Holding the two slope ratios within a circle of radius 3 keeps the segment monotone.
            // Secants 1 and 9 give a middle slope of 5, so the first segment has ratios 1 and 5, r
            // = 26 and t = 0.588, and its slopes shrink to 0.59 and 2.94.
            if (r > 9) {
                const double t = 3 / std::sqrt(r);
                c.m_slope[i] = t * a * secant[i];
                c.m_slope[i + 1] = t * b * secant[i];
            }
        }
    }
    *out = std::move(c);
    return true;
}

double ToneCurve::Value(double x, double* slope) const
{
    const std::size_t n = m_x.size();
    if (slope)
        *slope = 0;
    if (n == 0)
        return 0;
    // At and beyond either end the value is held and the slope stays 0.
    if (n == 1 || x <= m_x.front())
        return m_y.front();
    if (x >= m_x.back())
        return m_y.back();
    // The last point not above x starts the segment: for points 0, 0.5, 1 and x = 0.5, i is 1. The
    // end tests above guarantee that i + 1 exists.
    const std::size_t i = std::size_t(std::upper_bound(m_x.begin(), m_x.end(), x) - m_x.begin()) - 1;
    const double h = m_x[i + 1] - m_x[i];
    const double t = (x - m_x[i]) / h;
    const double t2 = t * t, t3 = t2 * t;
    // Cubic Hermite form. t runs 0..1 over the segment, so slopes are scaled by h here and the
    // derivative is divided by h below.
    const double v = (2 * t3 - 3 * t2 + 1) * m_y[i] + (t3 - 2 * t2 + t) * h * m_slope[i] +
                     (-2 * t3 + 3 * t2) * m_y[i + 1] + (t3 - t2) * h * m_slope[i + 1];
    if (slope)
        *slope = ((6 * t2 - 6 * t) * m_y[i] + (3 * t2 - 4 * t + 1) * h * m_slope[i] + (-6 * t2 + 6 * t) * m_y[i + 1] +
                  (3 * t2 - 2 * t) * h * m_slope[i + 1]) /
                 h;
    return v;
}

// Evenly spaced points including both ends: a count of 5 gives x = 0, 0.25, 0.5, 0.75, 1. Below 2
// there is no such spacing and the list is empty.
std::vector<ToneCurve::Point> ToneCurve::Sample(int count) const
{
    std::vector<Point> out;
    if (count < 2)
        return out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const double x = i == count - 1 ? 1.0 : double(i) / double(count - 1);
        out.emplace_back(x, std::clamp(Value(x), 0.0, 1.0));
    }
    return out;
}

// points holds count pairs, x then y. An empty result means accepted; a count of 0 passes even
// with null points.
std::string CheckCurvePoints(std::int32_t count, const double* points, std::int32_t maxCount)
{
    if (count < 0 || count > maxCount)
        return "a curve has " + std::to_string(count) + " points; 0 to " + std::to_string(maxCount) + " are allowed";
    if (count > 0 && !points)
        return "curve points are missing";
    for (std::int32_t i = 0; i < count; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1)
            return "curve point " + std::to_string(i) + " lies outside 0..1";
        if (i > 0 && x < points[2 * (i - 1)])
            return "curve point " + std::to_string(i) + " has a smaller x than the point before it";
    }
    return {};
}

std::vector<ToneCurve::Point> DefaultBlackCurve(std::int32_t selection)
{
    // x runs from paper white (0) to black (1). Heavier generation starts
    // black earlier; every curve reaches full black at L* 0.
    switch (selection) {
    case CmsBlackGeneration::None:
        return {{0, 0}, {0.9, 0}, {1, 1}};
    case CmsBlackGeneration::Light:
        return {{0, 0}, {0.4, 0}, {0.7, 0.35}, {1, 1}};
    case CmsBlackGeneration::Medium:
        return {{0, 0}, {0.25, 0}, {0.6, 0.45}, {1, 1}};
    case CmsBlackGeneration::Heavy:
        return {{0, 0}, {0.1, 0}, {0.5, 0.55}, {1, 1}};
    case CmsBlackGeneration::Ucr:
        return {{0, 0}, {0.6, 0}, {0.8, 0.3}, {1, 1}};
    // An unknown selection yields no points, from which Make builds a curve of constant 0.
    default:
        return {};
    }
}

// Flat up to 0.35 and from 0.6 on, so Make sets every slope to 0 and the rise is a smooth step,
// 0.5 at x = 0.475.
std::vector<ToneCurve::Point> DefaultColorantCurve() { return {{0, 0}, {0.35, 0}, {0.6, 1}, {1, 1}}; }

} // namespace cms
