/*
 * Covers least-squares fits, interpolation in one and three dimensions, and a family of heap
 * sorts. The fits and the table lookups are fed data generated from known functions, so the
 * expected answer comes from the formula itself; the sorts are compared with std::sort.
 * Interpolators with precomputed slopes or second derivatives need their preparation call first,
 * on the same knots and values. Functions with 1Based in their name leave element 0 unused, and
 * arrays with several channels keep the channels of one knot side by side.
 */
#include "viewer/colour/Interpolation.h"
#include "viewer/colour/LeastSquares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

TEST(LeastSquaresTest, TermCountsAndOrder)
{
    // With v variables and degree d there are C(v + d, d) terms including the constant: for v = 2,
    // d = 3 that is 10, or 9 without it. The product basis has one term per non-empty subset of
    // its inputs, 2^3 - 1 = 7 for three.
    EXPECT_EQ(CPolynomialFunction(2, 2, false).TermCount(), 5);
    EXPECT_EQ(CPolynomialFunction(2, 3, false).TermCount(), 9);
    EXPECT_EQ(CPolynomialFunction(2, 6, false).TermCount(), 27);
    EXPECT_EQ(CPolynomialFunction(2, 2, true).TermCount(), 6);
    EXPECT_EQ(CPolynomialFunction(1, 2, false).TermCount(), 2);
    EXPECT_EQ(CPolynomialFunction(2, 0, false).TermCount(), 0);
    EXPECT_EQ(CMultFunction(3, false).TermCount(), 7);
    const double x[3] = {2, 3, 5};
    double t[9];
    CPolynomialFunction(2, 3, false).Terms(x, t);
    // Terms run by rising degree, and within a degree from powers of the first variable to the
    // second: x, y, xx, xy, yy and so on for x = 2, y = 3. The order matters because coefficient j
    // belongs to term j.
    const double poly[9] = {2, 3, 4, 6, 9, 8, 12, 18, 27};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t[i], poly[i]);
    CMultFunction(3, true).Terms(x, t);
    // The constant comes first, then the single inputs, the pairs 2 x 3, 2 x 5 and 3 x 5, and last
    // the product of all three.
    const double mult[8] = {1, 2, 3, 5, 6, 10, 15, 30};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(t[i], mult[i]);
}

TEST(LeastSquaresTest, FitRecoversAKnownPolynomial)
{
    CPolynomialFunction basis(2, 3, true);
    const int terms = basis.TermCount();
    const double a[10] = {0.5, -1, 2, 0.25, -0.5, 0.75, 0.1, -0.2, 0.3, -0.05};
    const double b[10] = {-2, 0.3, 0.1, 1, 0, -0.4, 0.02, 0.05, -0.03, 0.01};
    std::vector<double> in, out;
    std::mt19937 rng(122);
    std::uniform_real_distribution<double> u(-2, 2);
    // Sixty noise-free samples for ten unknowns: the system is overdetermined but consistent, so
    // the fit should return the generating coefficients up to rounding.
    for (int i = 0; i < 60; ++i) {
        const double x[2] = {u(rng), u(rng)};
        double t[10];
        basis.Terms(x, t);
        double va = 0, vb = 0;
        for (int j = 0; j < terms; ++j) {
            va += a[j] * t[j];
            vb += b[j] * t[j];
        }
        in.insert(in.end(), {x[0], x[1]});
        // The two outputs of a sample are stored next to each other, matching the pairs in the
        // input array.
        out.insert(out.end(), {va, vb});
    }
    CMultiLinearCalculation fit(2, &basis);
    ASSERT_EQ(fit.Fit(60, in.data(), out.data()), 0);
    double ca[10], cb[10];
    EXPECT_EQ(fit.GetCoefficients(0, ca), 0);
    EXPECT_EQ(fit.GetCoefficients(1, cb), 0);
    for (int j = 0; j < terms; ++j) {
        EXPECT_NEAR(ca[j], a[j], 1e-8);
        EXPECT_NEAR(cb[j], b[j], 1e-8);
    }
    double eval[2];
    fit.Evaluate(1, in.data(), eval);
    EXPECT_NEAR(eval[0], out[0], 1e-9);
    EXPECT_NEAR(eval[1], out[1], 1e-9);
    // Only outputs 0 and 1 exist; an index on either side of that range returns status 23.
    EXPECT_EQ(fit.GetCoefficients(-1, ca), 23);
    EXPECT_EQ(fit.GetCoefficients(2, ca), 23);
    CLinearCalculation single(2, &basis);
    ASSERT_EQ(single.Fit(60, in.data(), out.data()), 0);
    EXPECT_NEAR(single.SumSquaredError(60, in.data(), out.data()), 0.0, 1e-15);
    CMultiLinearCalculation few(2, &basis);
    // Nine samples cannot determine ten coefficients, so Fit refuses with status 70.
    EXPECT_EQ(few.Fit(terms - 1, in.data(), out.data()), 70);
    CLinearCalculation unfitted(1, &basis);
    // Asking for coefficients before any fit is not an error; only the status is checked here.
    EXPECT_EQ(unfitted.GetCoefficients(ca), 0);
}

TEST(InterpolationTest, LinearFormsAndZeroWidth)
{
    const double x1[4] = {0, 1, 2, 4}, y1[4] = {0, 10, 20, 0};
    double out;
    InterpolateLinear1Based(x1, y1, 3, 0.5, &out);  // knots 1..3: (1,10) (2,20) (4,0)
    EXPECT_DOUBLE_EQ(out, 5.0);                      // below: line through knots 1 and 2
    // Above the last knot the line through (2, 20) and (4, 0) continues: 0 - 10 x (5 - 4) = -10.
    InterpolateLinear1Based(x1, y1, 3, 5.0, &out);
    EXPECT_DOUBLE_EQ(out, -10.0);
    const float xf[3] = {0, 1, 3}, yf[3] = {1, 3, 7};
    float f;
    InterpolateLinearF(xf, yf, 3, 3.0f, &f);
    EXPECT_EQ(f, 7.0f);
    // Below the first knot the first segment, with slope 2, is extended: 1 + 2 x (-1) = -1.
    InterpolateLinearF(xf, yf, 3, -1.0f, &f);
    EXPECT_EQ(f, -1.0f);
    const double xz[3] = {0, 1, 1}, yz[3] = {0, 5, 9};
    // Two knots share x = 1, so the segment found has zero width. The defined result is 0, neither
    // 5 nor 9 nor a division by zero.
    InterpolateLinear1Based(xz - 1, yz - 1, 3, 1.0, &out);
    EXPECT_EQ(out, 0.0);
    const double table[6] = {0, 10, 1, 11, 2, 12};
    double v[2];
    EXPECT_TRUE(InterpolateVector(xz, table, 3, 2, 1.0, v));
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    // A single knot gives a value only for a query exactly on it; otherwise, and with no knots at
    // all, the function returns false.
    EXPECT_FALSE(InterpolateVector(xz, table, 1, 2, 0.5, v));
    EXPECT_TRUE(InterpolateVector(xz, table, 1, 2, 0.0, v));
    EXPECT_EQ(v[1], 10.0);
    EXPECT_FALSE(InterpolateVector(xz, table, 0, 2, 0.0, v));
}

TEST(InterpolationTest, SplinesReproduceCubicsAndLines)
{
    auto cubic = [](double t) { return 0.5 * t * t * t - t * t + 2 * t - 1; };
    auto slope = [](double t) { return 1.5 * t * t - 2 * t + 2; };
    double x[8], y[8], y2[8];
    for (int i = 1; i <= 7; ++i) {
        // The gaps alternate between 0.6 and 0.8 (0.8, 1.4, 2.2, 2.8), so code that assumed even
        // spacing would fail.
        x[i] = i * 0.7 + (i % 2) * 0.1;
        y[i] = cubic(x[i]);
    }
    // Given the true slopes at both ends, the interpolating cubic spline is unique and equals the
    // cubic itself, between the knots as well.
    ComputeSplineSecondDerivatives1Based(x, y, 7, slope(x[1]), slope(x[7]), y2);
    for (double t = x[1]; t <= x[7]; t += 0.05) {
        double v;
        EvaluateCubicSpline1Based(x, y, y2, 7, t, &v);
        EXPECT_NEAR(v, cubic(t), 1e-9) << t;
    }
    double natural[8];
    // An end slope of 1e30 asks for a natural end, where the second derivative is 0. The cubic's
    // own value at x = 0.8 is 3 x 0.8 - 2 = 0.4, so the two results must differ.
    ComputeSplineSecondDerivatives1Based(x, y, 7, 1e30, 1e30, natural);
    EXPECT_EQ(natural[1], 0.0);
    EXPECT_NE(natural[1], y2[1]);
    // A natural spline through points of a line is the line, per channel.
    double xm[5], ym[10], y2m[10];
    for (int i = 0; i < 5; ++i) {
        xm[i] = i * i * 0.5;
        ym[2 * i] = 3 * xm[i] - 1;
        ym[2 * i + 1] = -xm[i];
    }
    ComputeSplineSecondDerivativesMulti(xm, ym, 5, 2, 1e30, 1e30, y2m);
    for (double t = 0; t <= 8; t += 0.3) {
        double v[2];
        EvaluateCubicSplineMulti(xm, ym, y2m, 5, 2, t, v);
        EXPECT_NEAR(v[0], 3 * t - 1, 1e-9);
        EXPECT_NEAR(v[1], -t, 1e-9);
    }
}

TEST(InterpolationTest, MonotoneCubicNeverOvershoots)
{
    const double x[7] = {0, 1, 1.5, 3, 4, 6, 7}, y[7] = {0, 0.1, 2, 2.1, 2.1, 5, 9};
    double m[7];
    // The direct form below takes no end slopes, so 1e30 at both ends here must select the same
    // end treatment for the two to agree.
    ComputeMonotoneSlopesMulti(x, y, 7, 1, 1e30, 1e30, m);
    EXPECT_EQ(m[4], 0.0);  // flat neighbour: slope 0
    for (int k = 0; k + 1 < 7; ++k)
        for (int s = 0; s <= 50; ++s) {
            const double t = x[k] + (x[k + 1] - x[k]) * s / 50.0;
            double v, w;
            InterpolateMonotoneCubic(x, y, 7, t, &v);
            EXPECT_TRUE(EvaluateMonotoneCubicMulti(x, y, m, 7, 1, t, &w));
            // y never decreases, so each interval's two knot values are its lower and upper
            // bounds. An ordinary cubic could leave them beside the jump from 0.1 to 2 or around
            // the flat stretch.
            EXPECT_GE(v, y[k] - 1e-12) << t;
            EXPECT_LE(v, y[k + 1] + 1e-12) << t;
            EXPECT_NEAR(v, w, 1e-9);
        }
    double on;
    // x = 3 is a knot shared by two segments, and either must give its stored value.
    InterpolateMonotoneCubic(x, y, 7, 3.0, &on);
    EXPECT_NEAR(on, 2.1, 1e-12);
}

TEST(SortTest, HeapSortsAgreeWithStdSort)
{
    std::mt19937 rng(124);
    // At most 41 different keys exist, so the run of 100 must contain duplicates.
    std::uniform_int_distribution<int> u(0, 40);  // repeated keys on purpose
    for (int n : {2, 3, 17, 100}) {
        std::vector<double> keys(static_cast<std::size_t>(n));
        std::vector<int> ints(static_cast<std::size_t>(n)), index(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            keys[std::size_t(i)] = u(rng) * 0.5;
            ints[std::size_t(i)] = u(rng) - 20;
            index[std::size_t(i)] = i;
        }
        const std::vector<double> original = keys;
        std::vector<double> expected = keys;
        std::sort(expected.begin(), expected.end());
        std::vector<double> plain = keys;
        HeapSort(n, plain.data());
        EXPECT_EQ(plain, expected);
        // Slot 0 holds a marker outside the key range; finding it unchanged proves that the
        // 1-based sort stays within 1..n.
        std::vector<double> oneBased(1, -99.0);
        oneBased.insert(oneBased.end(), keys.begin(), keys.end());
        HeapSort1Based(n, oneBased.data());
        EXPECT_EQ(oneBased[0], -99.0);
        EXPECT_EQ(std::vector<double>(oneBased.begin() + 1, oneBased.end()), expected);
        std::vector<double> withIndex = keys;
        std::vector<int> idx = index;
        HeapSortWithIndex(n, withIndex.data(), idx.data());
        EXPECT_EQ(withIndex, expected);
        // The index is checked by looking up the original key, not against a fixed permutation,
        // because heap sort may leave equal keys in any order.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(original[std::size_t(idx[std::size_t(i)])], withIndex[std::size_t(i)]);
        std::vector<int> sortedInts = ints, expectedInts = ints;
        HeapSortInts(n, sortedInts.data());
        std::sort(expectedInts.begin(), expectedInts.end());
        EXPECT_EQ(sortedInts, expectedInts);
        std::vector<double> down = keys;
        idx = index;
        HeapSortWithIndexDescending(n, down.data(), idx.data());
        EXPECT_EQ(down, std::vector<double>(expected.rbegin(), expected.rend()));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(original[std::size_t(idx[std::size_t(i)])], down[std::size_t(i)]);
        std::vector<double> companionKeys(1, 0.0);
        companionKeys.insert(companionKeys.end(), keys.begin(), keys.end());
        std::vector<int> companion(1, 0);
        companion.insert(companion.end(), index.begin(), index.end());
        HeapSortWithCompanion1Based(n, companionKeys.data(), companion.data());
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(companionKeys[std::size_t(i)], expected[std::size_t(i - 1)]);
            // Keys and companion are shifted by one slot, but the companion's values are still
            // 0-based positions in original.
            EXPECT_EQ(original[std::size_t(companion[std::size_t(i)])], companionKeys[std::size_t(i)]);
        }
        for (int m : {1, 3, n - 1}) {
            // For n = 2 the list is 1, 3, 1, and the 3 is skipped because it exceeds the array.
            if (m < 1 || m > n)
                continue;
            std::vector<double> partial = keys;
            idx = index;
            PartialHeapSortWithIndexDescending(n, partial.data(), idx.data(), m);
            for (int k = 0; k < m; ++k) {
                // The m smallest keys end up at the back, the smallest in the last slot: for n =
                // 17 and m = 3 they fill positions 16, 15 and 14. Nothing is asserted about the
                // order of the remaining slots.
                const std::size_t pos = std::size_t(n - 1 - k);
                EXPECT_EQ(partial[pos], expected[std::size_t(k)]) << n << " " << m;
                EXPECT_EQ(original[std::size_t(idx[pos])], partial[pos]);
            }
        }
    }
}

} // namespace

namespace {

// Both channels are linear in each coordinate, so linear interpolation and extension past the ends
// are exact, and the expected value can be computed directly at the query.
double Plane(double x1, double x2, double x3, int c) { return c == 0 ? 2 * x1 - x2 + 0.5 * x3 + 1 : 3 * x2 - x3; }

TEST(InterpolationTest, TablesReproduceLinearData)
{
    const int count = 3, n = 4, m = 5;
    const double axis1[count] = {0, 1, 3}, axis2[n] = {-1, 0, 2, 2.5}, axis3[m] = {0, 1, 2, 4, 8};
    std::vector<double> values, slopes(count * n * m);
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < n; ++j)
            for (int l = 0; l < m; ++l)
                values.push_back(Plane(axis1[i], axis2[j], axis3[l], 0));
    // The slopes run along axis 3, the fastest-changing index, and must be ready before the
    // monotone lookup reads them.
    PrepareTableSlopes(axis3, values.data(), count, n, m, slopes.data());
    // point fixes the positions on axes 2 and 3, while queries run along axis 1. The query -0.5
    // lies below the first knot and tests extrapolation: -1 - 0.7 + 2.75 + 1 = 2.05.
    const double point[2] = {0.7, 5.5}, queries[3] = {0.2, 2.9, -0.5};
    double linear[3], monotone[3];
    InterpolateTableLinear(axis1, axis2, axis3, values.data(), count, n, m, point, queries, 3, linear);
    InterpolateTableMonotone(axis1, axis2, axis3, values.data(), slopes.data(), count, n, m, point, queries, 3,
                             monotone);
    for (int q = 0; q < 3; ++q) {
        EXPECT_NEAR(linear[q], Plane(queries[q], point[0], point[1], 0), 1e-12);
        EXPECT_NEAR(monotone[q], Plane(queries[q], point[0], point[1], 0), 1e-9);
    }

    // Ragged, two channels: one line has no knots and is left out, others
    // are shorter; axis 3 per line for the monotone form.
    const int a = 2;
    std::vector<int> knots(count * n, m);
    knots[1] = 0;
    knots[5] = 3;
    knots[10] = 2;
    // Short lines keep their full m slots, so a line's offset does not depend on the knot counts.
    std::vector<double> ragged(std::size_t(count * n * m * a), 0.0), axes3(std::size_t(count * n * m));
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < n; ++j)
            for (int l = 0; l < m; ++l) {
                const std::size_t line = std::size_t(i * n + j);
                axes3[line * m + std::size_t(l)] = axis3[l];
                for (int c = 0; c < a; ++c)
                    ragged[(line * m + std::size_t(l)) * a + std::size_t(c)] = Plane(axis1[i], axis2[j], axis3[l], c);
            }
    std::vector<double> raggedSlopes(ragged.size(), 0.0);
    // Slope preparation takes the shared axis 3, whereas the monotone lookup takes a copy per
    // line; the copies hold the same values, so both describe the same knots.
    PrepareRaggedSlopes(axis3, ragged.data(), count, n, m, knots.data(), a, raggedSlopes.data());
    const double inside[2] = {0.7, 1.5};
    double lin[6], mono[6];
    InterpolateRaggedTableLinear(axis1, axis2, axis3, ragged.data(), count, n, m, knots.data(), a, inside, queries, 3,
                                 lin);
    InterpolateRaggedTableMonotone(axis1, axis2, axes3.data(), ragged.data(), raggedSlopes.data(), count, n, m,
                                   knots.data(), a, inside, queries, 3, mono);
    for (int q = 0; q < 3; ++q)
        for (int c = 0; c < a; ++c) {
            // Results are grouped by query, with the channels of one query adjacent.
            EXPECT_NEAR(lin[q * a + c], Plane(queries[q], inside[0], inside[1], c), 1e-12) << q << c;
            EXPECT_NEAR(mono[q * a + c], Plane(queries[q], inside[0], inside[1], c), 1e-9) << q << c;
        }
}

} // namespace
