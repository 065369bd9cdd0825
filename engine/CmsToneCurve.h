#pragma once
// A smooth curve through control points {x, y} in 0..1: monotone cubic
// Hermite pieces (Fritsch-Carlson), so rising points give a rising curve
// without overshoot, two points give a straight line, and the curve passes
// through every point. Outside the first and last x it stays level.
// Also the engine's built-in black-generation curves.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cms {

class ToneCurve
{
public:
    using Point = std::pair<double, double>;

    ToneCurve() = default;
    // Points must be in 0..1 with x never falling; several points at one x
    // keep the last. why gets the reason when they are refused.
    static bool Make(const std::vector<Point>& points, ToneCurve* out, std::string* why);

    // y at x; slope (dy/dx) when not null.
    double Value(double x, double* slope = nullptr) const;
    bool Empty() const { return m_x.empty(); }
    const std::vector<Point>& Points() const { return m_points; }

    // count samples at x = i / (count - 1), y clamped to 0..1.
    std::vector<Point> Sample(int count) const;

private:
    std::vector<Point> m_points; // as given
    std::vector<double> m_x, m_y, m_slope;
};

// Checks a caller's point list: count 0..maxCount, finite, in 0..1, x not
// falling. Returns an empty text when fine.
std::string CheckCurvePoints(std::int32_t count, const double* points, std::int32_t maxCount);

// The control points of a built-in black-generation curve (selection 1 None,
// 3 Light, 4 Medium, 5 Heavy, 8 UCR); empty for other selections.
std::vector<ToneCurve::Point> DefaultBlackCurve(std::int32_t selection);

// The default tone curve of an extra colourant.
std::vector<ToneCurve::Point> DefaultColorantCurve();

} // namespace cms
