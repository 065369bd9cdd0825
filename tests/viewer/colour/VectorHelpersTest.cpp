/*
 * Checks the triangle, segment and hypotenuse helpers, and the conversions between Lab and its
 * polar form, on inputs whose results can be worked out by hand. The float versions are run on the
 * same geometry as the double ones. Edge input is covered beside plain input: collapsed triangles,
 * points on the plane, a NaN normal, extreme magnitudes and conversion in place.
 */
#include "core/ColorMath.h"
#include "viewer/colour/VectorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

TEST(VectorHelpers, TriangleNormalAndArea)
{
    const double p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0}, p3[3] = {0, 3, 0};
    double n[3];
    TriangleNormal(p1, p2, p3, n);
    // (p1 - p2) x (p2 - p3) = (-2,0,0) x (2,-3,0)
    EXPECT_DOUBLE_EQ(n[0], 0);
    EXPECT_DOUBLE_EQ(n[1], 0);
    EXPECT_DOUBLE_EQ(n[2], 6);
    EXPECT_DOUBLE_EQ(std::sqrt(Dot3(n, n)), 2 * 3.0);  // twice the area

    // c lies on the line through p1 and p2, so both edge vectors are (-2,0,0) and the product is
    // exactly zero.
    const double c[3] = {4, 0, 0};
    TriangleNormal(p1, p2, c, n);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(n[2], 0);
    TriangleNormal(p1, p1, p1, n);
    EXPECT_EQ(Dot3(n, n), 0);

    const float f1[3] = {0, 0, 0}, f2[3] = {2, 0, 0}, f3[3] = {0, 3, 0};
    float nf[3];
    TriangleNormalF(f1, f2, f3, nf);
    EXPECT_FLOAT_EQ(nf[2], 6);
    EXPECT_DOUBLE_EQ(Dot3F(nf, nf), 36);
    EXPECT_DOUBLE_EQ(Dot3Mixed(n, nf), 0);
}

TEST(VectorHelpers, SegmentPlaneIntersect)
{
    const double n[3] = {0, 0, 1};
    struct Case
    {
        double start[3], end[3];
        bool hit;
        double z;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 2}, true, 1},      // crosses in the middle
        {{0, 0, 1}, {0, 0, 2}, true, 1},      // starts on the plane (t = 0)
        {{0, 0, 0}, {1, 2, 1}, true, 1},      // ends on the plane (t = 1)
        {{0, 0, 0}, {0, 0, 0.5}, false, 0},   // short of the plane
        {{0, 0, 2}, {0, 0, 3}, false, 0},     // behind the start
        {{0, 0, 0}, {5, 5, 0}, false, 0},     // parallel
    };
    for (const Case& c : cases) {
        double out[3] = {-7, -7, -7};
        // The plane is z = 1, and the end is passed before the start. The first case gives t = (1
        // - 0) / (2 - 0) = 0.5.
        EXPECT_EQ(SegmentPlaneIntersect(n, 1.0, c.end, c.start, out), c.hit);
        if (c.hit)
            EXPECT_DOUBLE_EQ(out[2], c.z);
        else
            EXPECT_EQ(out[0], -7);  // untouched
        float fs[3], fe[3], fo[3];
        for (int k = 0; k < 3; ++k) {
            fs[k] = float(c.start[k]);
            fe[k] = float(c.end[k]);
        }
        EXPECT_EQ(SegmentPlaneIntersectF(n, 1.0, fe, fs, fo), c.hit);
    }
    const double end[3] = {1, 2, 1};
    const double start[3] = {0, 0, 0};
    double out[3];
    ASSERT_TRUE(SegmentPlaneIntersect(n, 1.0, end, start, out));
    EXPECT_DOUBLE_EQ(out[0], 1);
    EXPECT_DOUBLE_EQ(out[1], 2);
    // NaN times 0 is still NaN, so t has no value and must count as a miss.
    const double nan[3] = {std::numeric_limits<double>::quiet_NaN(), 0, 1};
    EXPECT_FALSE(SegmentPlaneIntersect(nan, 1.0, end, start, out));
}

TEST(VectorHelpers, Pythag)
{
    EXPECT_DOUBLE_EQ(Pythag(3, 4), 5);
    EXPECT_DOUBLE_EQ(Pythag(-4, 3), 5);
    EXPECT_EQ(Pythag(0, 0), 0);
    // Squaring 1e200 overflows to infinity and squaring 3e-200 underflows to 0, so a plain root of
    // the sum of squares would fail both checks.
    EXPECT_DOUBLE_EQ(Pythag(1e200, 1e200), std::sqrt(2.0) * 1e200);
    EXPECT_DOUBLE_EQ(Pythag(3e-200, 4e-200), 5e-200);
}

TEST(LabMath, PolarRoundTripAndQuadrants)
{
    for (double h = 0; h < 360; h += 7.5) {
        const double lch[3] = {50, 40, h};
        double lab[3], back[3];
        LChToLab(lch, lab);
        EXPECT_NEAR(lab[1], 40 * std::cos(h * std::numbers::pi / 180), 1e-12) << h;
        EXPECT_NEAR(lab[2], 40 * std::sin(h * std::numbers::pi / 180), 1e-12) << h;
        LabToLCh(lab, back);
        EXPECT_DOUBLE_EQ(back[0], 50);
        EXPECT_NEAR(back[1], 40, 1e-12);
        EXPECT_NEAR(back[2], h, 1e-9);
    }
    // The cosine of 90 degrees taken in radians is about 6e-17, so the exact zeros need more than
    // a plain cosine. In place, the chroma must be read before v[1] is overwritten.
    double v[3] = {50, 10, 90};
    LChToLab(v, v);  // in place
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 10);
    double w[3] = {50, 10, 270};
    LChToLab(w, w);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], -10);
    const double negative[3] = {20, -3, -4};
    double lch[3];
    LabToLCh(negative, lch);
    EXPECT_GE(lch[2], 180);
    EXPECT_LT(lch[2], 270);
    EXPECT_DOUBLE_EQ(lch[1], 5);
}
