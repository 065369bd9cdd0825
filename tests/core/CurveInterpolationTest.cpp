/*
 * Checks spline, monotone and linear interpolation, the LU solver, the B-spline fit and the
 * function that picks a scheme by kind. The cubic schemes work in two steps: one call derives
 * second derivatives or slopes from the points, and a second evaluates with that result, so both
 * must see the same points. Expected values come from a known cubic, from hand calculation or from
 * a second method, and the random data uses fixed seeds.
 */
#include "core/CurveInterpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Points
{
    std::vector<double> x;
    std::vector<double> y;
    int n() const { return static_cast<int>(x.size()); }
};

// x grows by at least 0.01 per point, so no interval has zero width. Monotone y is a running sum
// that stands still after every third index, starting at 0; otherwise each y is drawn on its own
// from about -4.9 to 5.
Points RandomPoints(int n, unsigned seed, bool monotone)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(0.01, 1.0);
    Points p;
    double x = 0.0;
    double y = 0.0;
    for (int i = 0; i < n; ++i) {
        p.x.push_back(x);
        p.y.push_back(monotone ? y : step(rng) * 10.0 - 5.0);
        x += step(rng);
        y += step(rng) * (i % 3 == 0 ? 0.0 : 1.0); // flat stretches too
    }
    return p;
}

TEST(CurveInterpolation, NaturalSplineEndsAndInterpolation)
{
    const Points p = RandomPoints(12, 1, false);
    std::vector<double> y2(p.x.size());
    // An end slope of 1e30 is the signal for a natural end, with second derivative 0.
    ComputeCubicSplineSecondDerivatives(p.x.data(), p.y.data(), p.n(), 1e30, 1e30, y2.data());
    EXPECT_EQ(y2.front(), 0.0);
    EXPECT_EQ(y2.back(), 0.0);
    for (int i = 0; i < p.n(); ++i) {
        double v = 0;
        EvaluateCubicSpline(p.x.data(), p.y.data(), y2.data(), p.n(), p.x[i], &v);
        EXPECT_NEAR(v, p.y[i], 1e-9);
    }
    // A cubic is reproduced exactly when the end slopes are its own.
    std::vector<double> x{0, 0.3, 1, 1.7, 2.5, 3};
    std::vector<double> y;
    auto f = [](double t) { return t * t * t - 2 * t * t + 0.5 * t + 1; };
    auto df = [](double t) { return 3 * t * t - 4 * t + 0.5; };
    for (double t : x)
        y.push_back(f(t));
    std::vector<double> c2(x.size());
    // With its own slopes at both ends, a cubic is the only curve that meets the spline
    // conditions, so the values must agree between the points too.
    ComputeCubicSplineSecondDerivatives(x.data(), y.data(), 6, df(0), df(3), c2.data());
    for (double t = 0; t <= 3; t += 0.05) {
        double v = 0;
        EvaluateCubicSpline(x.data(), y.data(), c2.data(), 6, t, &v);
        EXPECT_NEAR(v, f(t), 1e-8) << t;
    }
}

TEST(CurveInterpolation, SplineExtrapolatesStraightFromEndPoints)
{
    const double x[] = {0, 1, 2, 4};
    const double y[] = {1, 3, 2, 5};
    double y2[4];
    ComputeCubicSplineSecondDerivatives(x, y, 4, 1e30, 1e30, y2);
    double v = 0;
    // Outside the points the chord of the end interval is used, not the tangent of the spline:
    // slope 2 gives 1 - 2 = -1 here, and slope 1.5 gives 5 + 3 = 8 at x = 6.
    EvaluateCubicSpline(x, y, y2, 4, -1.0, &v);
    EXPECT_DOUBLE_EQ(v, -1.0); // line through (0,1) and (1,3)
    EvaluateCubicSpline(x, y, y2, 4, 6.0, &v);
    EXPECT_DOUBLE_EQ(v, 8.0); // line through (2,2) and (4,5)
}

TEST(CurveInterpolation, MonotoneSlopesAndNoOvershoot)
{
    const double x[] = {0, 1, 2};
    const double y[] = {0, 1, 1};
    double s[3];
    // The interval slopes are 1 and 0. The flat side forces the middle slope to 0, and the first
    // end becomes 2 * 1 / (1 + 0) = 2. At the last end that formula would be 0 / 0, so 0 has to
    // come from a case of its own.
    ComputeMonotoneSlopes(x, y, 3, 1e30, 1e30, s);
    EXPECT_EQ(s[1], 0.0);
    EXPECT_DOUBLE_EQ(s[0], 2.0); // 2 d0^2 / (d0 + s1)
    EXPECT_EQ(s[2], 0.0);

    for (unsigned seed = 1; seed <= 20; ++seed) {
        const Points p = RandomPoints(3 + static_cast<int>(seed) * 4, seed, true);
        std::vector<double> sl(p.x.size());
        ComputeMonotoneSlopes(p.x.data(), p.y.data(), p.n(), 1e30, 1e30, sl.data());
        for (int i = 0; i < p.n(); ++i) {
            double v = 0;
            EvaluateMonotoneCubic(p.x.data(), p.y.data(), sl.data(), p.n(), p.x[i], &v);
            EXPECT_NEAR(v, p.y[i], 1e-9);
        }
        for (int i = 0; i + 1 < p.n(); ++i)
            for (int k = 0; k <= 20; ++k) {
                const double t = p.x[i] + (p.x[i + 1] - p.x[i]) * k / 20.0;
                double v = 0;
                EvaluateMonotoneCubic(p.x.data(), p.y.data(), sl.data(), p.n(), t, &v);
                EXPECT_GE(v, p.y[i] - 1e-9);
                EXPECT_LE(v, p.y[i + 1] + 1e-9);
            }
    }
}

TEST(CurveInterpolation, LinearAndZeroWidthIntervalsGiveY)
{
    const double x[] = {0, 1, 1, 3};
    const double y[] = {0, 2, 4, 8};
    double v = -1;
    // The null argument stands where the other evaluators take their derivative array. At x = 2
    // the interval starts from the second of the two equal points: 4 + (8 - 4) / 2 = 6.
    InterpolateLinear(x, y, nullptr, 4, 0.25, &v);
    EXPECT_DOUBLE_EQ(v, 0.5);
    InterpolateLinear(x, y, nullptr, 4, 2.0, &v);
    EXPECT_DOUBLE_EQ(v, 6.0);
    // Equal x at both ends: the end's y, not 0.
    const double xe[] = {1, 1, 2, 2};
    const double ye[] = {5, 6, 7, 9};
    InterpolateLinear(xe, ye, nullptr, 4, 0.0, &v);
    EXPECT_DOUBLE_EQ(v, 5.0);
    InterpolateLinear(xe, ye, nullptr, 4, 3.0, &v);
    EXPECT_DOUBLE_EQ(v, 9.0);
    const double xs[] = {2, 2};
    const double ys[] = {7, 7};
    double s[2];
    ComputeMonotoneSlopes(xs, ys, 2, 1e30, 1e30, s);
    EvaluateMonotoneCubic(xs, ys, s, 2, 2.0, &v);
    EXPECT_DOUBLE_EQ(v, 7.0);
}

TEST(CurveInterpolation, LuSolvesRandomSystems)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int n : {1, 2, 5, 40, 103}) {
        std::vector<double> a(static_cast<size_t>(n) * n);
        for (double& v : a)
            v = d(rng);
        std::vector<double> x(n), b(n, 0.0);
        for (double& v : x)
            v = d(rng);
        // b must be built before the decomposition, which overwrites a with its factors; the
        // substitution then turns b into the solution, to be compared with x.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                b[i] += a[i * n + j] * x[j];
        std::vector<int> piv(n);
        double sign = 0;
        ASSERT_EQ(LuDecompose(a.data(), n, piv.data(), &sign), 0);
        EXPECT_TRUE(sign == 1.0 || sign == -1.0);
        LuBackSubstitute(a.data(), n, piv.data(), b.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(b[i], x[i], 1e-8);
    }
    std::vector<double> z{1, 2, 0, 0};
    int piv[2];
    double sign = 0;
    EXPECT_EQ(LuDecompose(z.data(), 2, piv, &sign), 70);
}

TEST(CurveInterpolation, SplineFitMatchesNaturalSpline)
{
    // The interpolating cubic B-spline with zero end curvature is the
    // natural cubic spline: the tridiagonal solve is the oracle.
    for (int n : {2, 3, 7, 50, 101}) {
        const Points p = RandomPoints(n, 100 + n, false);
        // Order 4 means cubic pieces. The constructor already solves for the coefficients, so
        // IsSolved can be asked at once, before any value is used.
        CSplineFit fit(n, 4, p.x.data(), p.y.data());
        ASSERT_TRUE(fit.IsSolved());
        std::vector<double> y2(n);
        ComputeCubicSplineSecondDerivatives(p.x.data(), p.y.data(), n, 1e30, 1e30, y2.data());
        for (int i = 0; i + 1 < n; ++i)
            for (int k = 0; k < 4; ++k) {
                const double t = p.x[i] + (p.x[i + 1] - p.x[i]) * k / 4.0;
                double v = 0;
                EvaluateCubicSpline(p.x.data(), p.y.data(), y2.data(), n, t, &v);
                EXPECT_NEAR(fit.Evaluate(t, 0), v, 1e-7) << n << " " << t;
            }
        // Its own last point gives that point's value.
        EXPECT_NEAR(fit.Evaluate(p.x.back(), 0), p.y.back(), 1e-9);
        EXPECT_NEAR(fit.Evaluate(p.x.front(), 2), 0.0, 1e-7);
        EXPECT_NEAR(fit.Evaluate(p.x.back(), 2), 0.0, 1e-6);
    }
}

TEST(CurveInterpolation, SplineFitEdges)
{
    const double x[] = {0, 0.5, 1};
    const double y[] = {0, 0.25, 1};
    CSplineFit fit(3, 4, x, y);
    EXPECT_NEAR(fit.Evaluate(0.5, 0), 0.25, 1e-12);
    EXPECT_NEAR(fit.Evaluate(0.0, 2), 0.0, 1e-12);
    EXPECT_NEAR(fit.Evaluate(1.0, 0), 1.0, 1e-12);
    // Unlike the spline evaluator above, the fit gives 0 outside its points. A derivative of order
    // 4 is 0 as well, as the pieces are cubic.
    EXPECT_EQ(fit.Evaluate(1.01, 0), 0.0);
    EXPECT_EQ(fit.Evaluate(-0.01, 0), 0.0);
    EXPECT_EQ(fit.Evaluate(0.5, 4), 0.0);
    // First derivative agrees with a central difference.
    const double h = 1e-6;
    EXPECT_NEAR(fit.Evaluate(0.3, 1), (fit.Evaluate(0.3 + h, 0) - fit.Evaluate(0.3 - h, 0)) / (2 * h), 1e-5);

    int span = 0, flag = 0;
    fit.FindKnotSpan(static_cast<int>(fit.Knots().size()), -1.0, &span, &flag);
    EXPECT_EQ(flag, -1);
    fit.FindKnotSpan(static_cast<int>(fit.Knots().size()), 0.7, &span, &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(span, 4);

    // Equal x values: no solve, every value 0, no crash.
    const double xd[] = {0, 0.5, 0.5, 1};
    const double yd[] = {0, 1, 2, 3};
    CSplineFit bad(4, 4, xd, yd);
    EXPECT_FALSE(bad.IsSolved());
    EXPECT_EQ(bad.Evaluate(0.2, 0), 0.0);
}

TEST(CurveInterpolation, DispatcherKindsClampAndSampleCount)
{
    const double x[] = {0, 2500, 5000, 7500, 10000};
    const double y[] = {0, 6000, 4000, 9000, 10000};
    struct Row { int kind; };
    for (Row r : {Row{0}, Row{1}, Row{2}, Row{3}, Row{4}}) {
        std::vector<double> out(257, -1);
        // 257 samples over 0 to 10000 put the points, 2500 apart, on every 64th sample. The output
        // starts at -1, so a sample left unwritten fails the range check, and so does a cubic
        // overshoot that is not clamped.
        ASSERT_EQ(InterpolateCurveValues(r.kind, x, y, 5, 0, 10000, 0, 10000, 257, out.data()), 0);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(out[i * 64], y[i], 1e-6) << "kind " << r.kind;
        for (double v : out) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 10000.0);
        }
    }
    // Outside the points: the end values; a lone point is flat.
    std::vector<double> out(3);
    const double xs[] = {4000, 6000};
    const double ys[] = {100, 200};
    // The three samples lie at 0, 5000 and 10000. Continuing the line would give -100 and 400 at
    // the ends, but the nearest point's value is held.
    InterpolateCurveValues(1, xs, ys, 2, 0, 10000, 0, 10000, 3, out.data());
    EXPECT_EQ(out[0], 100.0);
    EXPECT_EQ(out[2], 200.0);
    InterpolateCurveValues(1, xs, ys, 1, 0, 10000, 0, 10000, 3, out.data());
    EXPECT_EQ(out[1], 100.0);
    EXPECT_EQ(InterpolateCurveValues(1, xs, ys, 0, 0, 1, 0, 1, 3, out.data()), 1);
}

} // namespace
