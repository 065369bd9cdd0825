// The views' virtual trackball: the lift of window points onto its sphere,
// the rotation of a drag and the composition of two rotations.

#include "viewer/model/Trackball.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Matrix3 = std::array<double, 9>;

// Row-major rotation matrix of an axis-angle rotation in degrees, with the
// degree factor the trackball itself uses.
Matrix3 RotationMatrix(const double r[4])
{
    const double a = r[0] * 3.1415927 / 180.0;
    double x = r[1], y = r[2], z = r[3];
    const double n = std::sqrt(x * x + y * y + z * z);
    if (n == 0)
        return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    x /= n, y /= n, z /= n;
    const double c = std::cos(a), s = std::sin(a), t = 1 - c;
    return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
            t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
            t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

Matrix3 Product(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[std::size_t(i * 3 + j)] += a[std::size_t(i * 3 + k)] * b[std::size_t(k * 3 + j)];
    return r;
}

TEST(Trackball, MapsPointsOntoTheSphere)
{
    const struct
    {
        int width, height;
        double x, y;
        double X, Y, Z;
    } cases[] = {
        // 200 x 100: centre (100, 50), radius 50.
        {200, 100, 100, 50, 0, 0, 50},
        {200, 100, 100, 0, 0, 50, 0},
        {200, 100, 130, 10, 30, 40, 0},
        {200, 100, 130, 50, 30, 0, 40},
        // Outside the circle the point stays in the screen plane.
        {200, 100, 190, 50, 90, 0, 0},
        {200, 100, 0, 100, -100, -50, 0},
        // Taller than wide: Y = 2r - y - centre y, not centre y - y.
        {100, 200, 50, 100, 0, -100, 0},
        {100, 200, 50, 50, 0, -50, 0},
    };
    for (const auto& c : cases) {
        CTrackball t;
        t.SetSize(c.width, c.height);
        double X = -1, Y = -1, Z = -1;
        t.MapPoint(c.x, c.y, &X, &Y, &Z);
        EXPECT_DOUBLE_EQ(X, c.X) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(Y, c.Y) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(Z, c.Z) << c.width << "x" << c.height << " at " << c.x << "," << c.y;
    }
    CTrackball odd;
    odd.SetSize(201, 101);
    EXPECT_EQ(odd.m_centreX, 100);
    EXPECT_EQ(odd.m_centreY, 50);
    EXPECT_DOUBLE_EQ(odd.m_radius, 50.5);
}

TEST(Trackball, DragsTurnAboutThePerpendicularAxis)
{
    const struct
    {
        double x0, y0, x1, y1;
        double angle, ax, ay, az;
    } cases[] = {
        // From the centre to the circle's right edge: a quarter turn about +y.
        {100, 50, 150, 50, 90, 0, 1, 0},
        // ... to its top edge: a quarter turn about -x.
        {100, 50, 100, 0, 90, -1, 0, 0},
        // From the centre to a point outside: the axis still lies in the
        // screen plane.
        {100, 50, 190, 50, 90, 0, 1, 0},
        // Half way to the right edge: atan2(25, sqrt(50^2 - 25^2)) = 30 degrees.
        {100, 50, 125, 50, 30, 0, 1, 0},
    };
    for (const auto& c : cases) {
        CTrackball t;
        t.SetSize(200, 100);
        t.Start(c.x0, c.y0);
        ASSERT_TRUE(t.Drag(c.x1, c.y1));
        double r[4];
        t.GetRotation(r);
        EXPECT_NEAR(r[0], c.angle, 1e-5) << c.x1 << "," << c.y1;
        EXPECT_NEAR(r[1], c.ax, 1e-12);
        EXPECT_NEAR(r[2], c.ay, 1e-12);
        EXPECT_NEAR(r[3], c.az, 1e-12);
    }
}

TEST(Trackball, ADragBelowAThousandthChangesNothing)
{
    CTrackball t;
    t.SetSize(200, 100);
    t.Start(100, 50);
    double r[4];
    EXPECT_FALSE(t.Drag(100.0009, 49.9991));
    t.GetRotation(r);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[1], 0.0);

    ASSERT_TRUE(t.Drag(150, 50));
    double before[4];
    t.GetRotation(before);
    // Back to (almost) the start: the turn to (150, 50) stays.
    EXPECT_FALSE(t.Drag(100.0005, 50));
    t.GetRotation(r);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r[i], before[i]) << i;
    EXPECT_DOUBLE_EQ(t.m_curX, 50);
    // 0.001 in one direction is enough.
    EXPECT_TRUE(t.Drag(100.0015, 50));
}

TEST(Trackball, PointsOnOneRayOutsideTheCircleGiveNoTurn)
{
    CTrackball t;
    t.SetSize(200, 100);
    t.Start(170, 50);
    ASSERT_TRUE(t.Drag(190, 50));
    double r[4];
    t.GetRotation(r);
    EXPECT_EQ(r[0], 0.0);
    double composed[4];
    const double base[4] = {30, 0, 1, 0};
    CTrackball::Compose(r, base, composed);
    for (double v : composed)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(composed[0], 30, 1e-9);
}

TEST(Trackball, ComposedRotationsEqualTheProductOfTheirMatrices)
{
    const double s = 1 / std::sqrt(3.0);
    const struct
    {
        double drag[4], base[4];
    } cases[] = {
        {{90, 0, 1, 0}, {90, 1, 0, 0}},
        {{30, 1, 0, 0}, {45, 0, 0, 1}},
        {{170, s, s, s}, {120, 0, -1, 0}},
        {{10, 0.6, 0.8, 0}, {350, 0, 0.6, -0.8}},
        {{-40, 0, 0, 1}, {25, 1, 0, 0}},
        {{0, 0, 0, 0}, {75, 0, 1, 0}},
        {{75, 0, 1, 0}, {0, 0, 0, 0}},
        {{179.5, 1, 0, 0}, {179.5, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        double out[4];
        CTrackball::Compose(c.drag, c.base, out);
        const Matrix3 expected = Product(RotationMatrix(c.drag), RotationMatrix(c.base));
        const Matrix3 got = RotationMatrix(out);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_NEAR(got[i], expected[i], 1e-6) << "drag " << c.drag[0] << " base " << c.base[0] << " [" << i << "]";
        EXPECT_NEAR(out[1] * out[1] + out[2] * out[2] + out[3] * out[3], 1.0, 1e-9);
    }
}

TEST(Trackball, NoTurnComposesToAngleZeroAboutX)
{
    const double none[4] = {0, 0, 0, 0};
    const double back[4] = {-60, 0, 0, 1};
    const double forth[4] = {60, 0, 0, 1};
    const std::array<const double*, 2> pairs[] = {{none, none}, {back, forth}};
    for (const auto& pair : pairs) {
        double out[4];
        CTrackball::Compose(pair[0], pair[1], out);
        EXPECT_EQ(out[0], 0.0);
        EXPECT_EQ(out[1], 1.0);
        EXPECT_EQ(out[2], 0.0);
        EXPECT_EQ(out[3], 0.0);
    }
}

} // namespace
