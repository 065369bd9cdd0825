// The single-contour walk of a plane section (the earlier viewer's): it
// follows one contour from the first face the plane cuts and stops where it
// started or at a dead end; the full walk is its oracle where both apply.

#include "tests/viewer/geometry/CubeGrid.h"
#include "viewer/colour/NumericStatus.h"
#include "viewer/geometry/GamutObject3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace single_contour_section_test {

using Point = std::array<double, 3>;

std::vector<Point> Sorted(const PointList& list, std::int32_t from = 0, std::int32_t to = -1)
{
    if (to < 0)
        to = list.m_count;
    std::vector<Point> points;
    for (std::int32_t k = from; k < to; ++k)
        points.push_back({list.Row(k)[0], list.Row(k)[1], list.Row(k)[2]});
    std::sort(points.begin(), points.end());
    return points;
}

TEST(SingleContourSection, TwoContoursAtOneHeightGiveOne)
{
    auto solid = TwoSeparateCubes();
    ASSERT_NE(solid, nullptr);
    const double n[3] = {0, 1, 0};
    for (double y : {1.0, 4.0, 7.3}) {
        SCOPED_TRACE(y);
        PointList all;
        IndexList ends;
        ASSERT_EQ(NumericStatus::Ok, solid->IntersectPlaneContours(all, n, y, ends));
        ASSERT_EQ(2, ends.m_count);
        PointList one;
        ASSERT_EQ(NumericStatus::Ok, solid->IntersectPlaneSingleContour(one, n, y));
        ASSERT_GE(one.m_count, 4);
        // Every point on the plane and on the same cube.
        const bool firstCube = one.Row(0)[0] <= 10.0;
        for (std::int32_t k = 0; k < one.m_count; ++k) {
            EXPECT_EQ(y, one.Row(k)[1]);
            EXPECT_EQ(firstCube, one.Row(k)[0] <= 10.0) << k;
        }
        // Exactly that cube's whole contour.
        const auto expected = firstCube ? Sorted(all, 0, ends.m_data[0]) : Sorted(all, ends.m_data[0]);
        EXPECT_EQ(expected, Sorted(one));
    }
}

// An open sheet: the walk runs into its border, says so and keeps what it
// found.
TEST(SingleContourSection, DeadEndStopsTheWalk)
{
    CubeGrid cube(5);
    std::unique_ptr<cGamutObject3D> sheet(CreateGamutObject3D(cube.Device(10.0), cube.ids, 1, 5));
    ASSERT_NE(sheet, nullptr);
    const double n[3] = {0, 1, 0};
    PointList section;
    EXPECT_EQ(NumericStatus::MissingData, sheet->IntersectPlaneSingleContour(section, n, 4.0));
    ASSERT_GT(section.m_count, 0);
    EXPECT_LE(section.m_count, 5);
    for (std::int32_t k = 0; k < section.m_count; ++k)
        EXPECT_EQ(4.0, section.Row(k)[1]);
}

TEST(SingleContourSection, SrgbOutlinesAreTheFullWalksOutlines)
{
    cmsHTRANSFORM x = MakeSrgbToLab();
    CubeGrid cube(17);
    std::unique_ptr<cGamutObject3D> solid(CreateGamutObject3D(cube.Lab(x), cube.ids, 6, 17));
    cmsDeleteTransform(x);
    ASSERT_NE(solid, nullptr);
    const double n[3] = {1, 0, 0};
    for (double L : {3.5, 20.25, 50.0, 71.0, 96.5}) {
        SCOPED_TRACE(L);
        PointList full, one;
        ASSERT_EQ(NumericStatus::Ok, solid->IntersectPlane(full, n, L));
        ASSERT_EQ(NumericStatus::Ok, solid->IntersectPlaneSingleContour(one, n, L));
        ASSERT_GE(one.m_count, 8);
        EXPECT_EQ(Sorted(full), Sorted(one));
        // The start point is not repeated at the end.
        const double* first = one.Row(0);
        const double* last = one.Row(one.m_count - 1);
        EXPECT_FALSE(first[1] == last[1] && first[2] == last[2]);
    }
    // A plane that misses the solid gives nothing, and no dead end.
    PointList none;
    EXPECT_EQ(NumericStatus::Ok, solid->IntersectPlaneSingleContour(none, n, 130.0));
    EXPECT_EQ(0, none.m_count);
    EXPECT_EQ(3, none.m_dim);
}

// Planes through grid vertices and along grid lines of the device cube: the
// walk passes the corners it meets and still closes the whole outline.
TEST(SingleContourSection, PlanesThroughVerticesStillClose)
{
    CubeGrid cube(17);
    std::unique_ptr<cGamutObject3D> solid(CreateGamutObject3D(cube.Device(100.0), cube.ids, 6, 17));
    ASSERT_NE(solid, nullptr);
    const struct
    {
        double n[3];
        double d;
    } cases[] = {{{1, 0, 0}, 50.0}, {{0, 0, 1}, 31.0}, {{1, 1, 1}, 150.0}, {{1, 1, 0}, 100.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        PointList full, one;
        ASSERT_EQ(NumericStatus::Ok, solid->IntersectPlane(full, c.n, c.d));
        ASSERT_EQ(NumericStatus::Ok, solid->IntersectPlaneSingleContour(one, c.n, c.d));
        ASSERT_GE(one.m_count, 48);
        EXPECT_EQ(Sorted(full), Sorted(one));
    }
}

// Two cubes of a 5 x 5 grid meeting along one edge (x = y = 10, z 0..10):
// a plane z = c cuts two squares touching at one point. The full walk
// crosses the shared edge twice and goes round both; the single-contour walk
// goes round the one it started in and stops at its starting edge.
TEST(SingleContourSection, CubesMeetingAtAnEdgeGiveOneSquare)
{
    // Grid steps of 2.5, so the edge's samples are shared.
    std::unique_ptr<cGamutObject3D> solid = CubesMeetingAtAnEdge([](int ix, int iy, int iz) {
        return std::array<double, 3>{ix * 2.5, iy * 2.5, iz * 2.5};
    });
    ASSERT_NE(solid, nullptr);
    const double n[3] = {0, 0, 1};
    for (double z : {1.0, 4.0, 6.0}) {
        SCOPED_TRACE(z);
        PointList full, one;
        ASSERT_EQ(NumericStatus::Ok, solid->IntersectPlane(full, n, z));
        ASSERT_EQ(NumericStatus::Ok, solid->IntersectPlaneSingleContour(one, n, z));
        // 16 cut points a square side, the touching point once.
        EXPECT_EQ(63, full.m_count);
        ASSERT_EQ(32, one.m_count);
        const bool first = one.Row(1)[0] + one.Row(1)[1] < 20.0;
        for (std::int32_t k = 0; k < one.m_count; ++k) {
            const double* p = one.Row(k);
            EXPECT_EQ(z, p[2]);
            if (first)
                EXPECT_TRUE(p[0] <= 10.0 && p[1] <= 10.0) << k;
            else
                EXPECT_TRUE(p[0] >= 10.0 && p[1] >= 10.0) << k;
        }
    }
}

} // namespace single_contour_section_test
