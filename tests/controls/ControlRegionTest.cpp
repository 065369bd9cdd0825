/*
 * Checks the region class pixel by pixel: shapes are built from half-open boxes or points,
 * combined, and then probed through Contains, Box and IsEmpty. Input that cannot give a usable
 * shape is expected to yield an empty region.
 */
#include "controls/ControlRegion.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlRegion, EllipseIsSymmetricAndFillsItsBox)
{
    const CControlRegion e = CControlRegion::Ellipse({10, 20, 71, 61});
    EXPECT_EQ(e.Box(), (RegionRect{10, 20, 71, 61}));
    // The columns run from 10 to 70, so x and 80 - x are mirror images.
    for (int y = 20; y < 61; ++y)
        for (int x = 10; x < 71; ++x)
            EXPECT_EQ(e.Contains(x, y), e.Contains(80 - x, y)) << x << "," << y;
    EXPECT_TRUE(e.Contains(40, 40));
    EXPECT_FALSE(e.Contains(10, 20));
    EXPECT_FALSE(e.Contains(9, 40));
}

TEST(ControlRegion, SetOperations)
{
    const CControlRegion a = CControlRegion::Rect({0, 0, 10, 10});
    const CControlRegion b = CControlRegion::Rect({5, 5, 20, 20});
    EXPECT_EQ(a.Intersect(b), CControlRegion::Rect({5, 5, 10, 10}));
    // Subtracting the copy shifted by one pixel leaves the top row and the left column.
    const CControlRegion band = a.Subtract(a.Offset(1, 1));
    EXPECT_TRUE(band.Contains(0, 5));
    EXPECT_TRUE(band.Contains(5, 0));
    EXPECT_FALSE(band.Contains(5, 5));
    EXPECT_FALSE(band.Contains(9, 9));
    const CControlRegion outline = a.Outline();
    EXPECT_TRUE(outline.Contains(9, 3));
    EXPECT_FALSE(outline.Contains(3, 3));
    EXPECT_TRUE(a.Intersect(CControlRegion::Rect({50, 50, 60, 60})).IsEmpty());
}

TEST(ControlRegion, TriangleAndRefusedSizes)
{
    const CControlRegion t = CControlRegion::Polygon({{0, 40}, {40, 0}, {80, 40}});
    EXPECT_EQ(t.Box(), (RegionRect{0, 0, 79, 40}));
    EXPECT_TRUE(t.Contains(40, 30));
    EXPECT_FALSE(t.Contains(2, 2));
    EXPECT_FALSE(t.Contains(78, 5));
    // A box that is too wide, one without width and a polygon of two points all give an empty
    // region.
    EXPECT_TRUE(CControlRegion::Rect({0, 0, 100000, 10}).IsEmpty());
    EXPECT_TRUE(CControlRegion::Ellipse({5, 5, 5, 9}).IsEmpty());
    EXPECT_TRUE(CControlRegion::Polygon({{0, 0}, {1, 1}}).IsEmpty());
}

} // namespace
