// Patch-cell geometry: rectangles of upright and foreshortened crops, the
// corner mapping and the section bookkeeping.
#include "input/scan/PatchGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Rect
{
    int top, left, bottom, right;
};

// Corners come in as x, y pairs, while ComputePatchRects takes y before x, hence the swap.
// Sections must be added beforehand, because the output buffer is sized from PatchCount.
std::vector<Rect> Rects(PatchGrid& g, const double corners[4][2])
{
    std::int16_t c[4][2];
    for (int i = 0; i < 4; ++i) {
        c[i][0] = std::int16_t(corners[i][1]);
        c[i][1] = std::int16_t(corners[i][0]);
    }
    std::vector<ShortRect> r(std::size_t(g.PatchCount()));
    g.ComputePatchRects(c[0], c[1], c[2], c[3], r.data());
    std::vector<Rect> out;
    for (const auto& x : r)
        out.push_back({x.top, x.left, x.bottom, x.right});
    return out;
}

TEST(PatchGrid, RectanglesOfUprightAndForeshortenedCrops)
{
    struct Case
    {
        const char* name;
        double corners[4][2]; // x, y of top-left, top-right, bottom-left, bottom-right
        std::vector<Rect> rects;
    };
    // Each rectangle is the middle third of its cell. In the square the cells are 50 pixels wide,
    // so the first runs from 16.7 to 33.3 and comes out as 17 to 34. In the trapezoid the lower
    // cells are narrower.
    const Case cases[] = {
        {"upright square", {{0, 0}, {100, 0}, {0, 100}, {100, 100}},
         {{17, 17, 34, 34}, {17, 67, 34, 84}, {67, 17, 84, 34}, {67, 67, 84, 84}}},
        {"trapezoid", {{0, 0}, {100, 0}, {10, 100}, {90, 100}},
         {{21, 19, 39, 35}, {21, 67, 39, 81}, {72, 22, 87, 37}, {72, 65, 87, 78}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchGrid g(1);
        ASSERT_TRUE(g.AddSection(PatchSection{0, 0, 1, 1, 2, 2}));
        const auto rects = Rects(g, c.corners);
        ASSERT_EQ(rects.size(), c.rects.size());
        for (std::size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i].top, c.rects[i].top) << i;
            EXPECT_EQ(rects[i].left, c.rects[i].left) << i;
            EXPECT_EQ(rects[i].bottom, c.rects[i].bottom) << i;
            EXPECT_EQ(rects[i].right, c.rects[i].right) << i;
        }
    }
}

// The sides lean inwards by 10 pixels per 100 rows and so meet at (50, 500), while top and bottom
// are parallel and never meet.
TEST(PatchGrid, TrapezoidHasOneVanishingPointBelow)
{
    PatchGrid g(1);
    g.corners[0] = {0, 0};
    g.corners[1] = {100, 0};
    g.corners[2] = {10, 100};
    g.corners[3] = {90, 100};
    g.PreparePerspective();
    EXPECT_FALSE(g.hasRowVanishingPoint);
    ASSERT_TRUE(g.hasColumnVanishingPoint);
    for (int e : {2, 3}) {
        // From (0, 0) to (50, 500) is sqrt(2500 + 250000) = 502.49. The side itself is 100.50
        // long, which is 0.25 of the 401.99 left beyond its lower end.
        EXPECT_NEAR(g.edges[e].farDistance, 502.49, 0.01);
        EXPECT_NEAR(g.edges[e].foreshortening, 0.25, 1e-9);
    }
    EXPECT_EQ(g.edges[2].farCorner, 0);
    EXPECT_EQ(g.edges[3].farCorner, 1);
    const auto mid = g.MapPoint(0.5, 0.5);
    EXPECT_NEAR(mid.x, 50.0, 1e-9);
    // The perspective centre is where the diagonals cross: the one from (0, 0) to (90, 100)
    // reaches x 50 at y 55.56, below the halfway row.
    EXPECT_NEAR(mid.y, 55.56, 0.005);
}

TEST(PatchGrid, MapPointHitsTheCorners)
{
    const double sets[][4][2] = {
        {{0, 0}, {100, 0}, {0, 100}, {100, 100}},
        {{0, 0}, {100, 0}, {10, 100}, {90, 100}},
        {{12, 7}, {410, 19}, {3, 300}, {420, 330}}, // both pairs of edges converge
    };
    for (const auto& s : sets) {
        PatchGrid g(1);
        for (int i = 0; i < 4; ++i)
            g.corners[i] = {s[i][0], s[i][1]};
        g.PreparePerspective();
        // The same order as the corners: top left, top right, bottom left, bottom right.
        const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            const auto p = g.MapPoint(uv[i][0], uv[i][1]);
            EXPECT_NEAR(p.x, s[i][0], 1e-6) << i;
            EXPECT_NEAR(p.y, s[i][1], 1e-6) << i;
        }
    }
}

TEST(PatchGrid, SectionsCountAndGrow)
{
    PatchGrid g(1);
    EXPECT_EQ(g.sectionCapacity, 1);
    EXPECT_TRUE(g.AddSection(PatchSection{0, 0, 0.5, 1, 12, 20}));
    EXPECT_TRUE(g.AddSection(PatchSection{0.5, 0, 1, 1, 4, 6}));
    EXPECT_EQ(g.sectionCapacity, 2);
    EXPECT_EQ(g.sectionCount, 2);
    // 12 x 20 + 4 x 6 = 264. The refused sections below must leave this total as it is.
    EXPECT_EQ(g.PatchCount(), 264);
    // Descriptions no caller could hold the rectangles of are refused.
    EXPECT_FALSE(g.AddSection(PatchSection{0, 0, 1, 1, 0, 5}));
    EXPECT_FALSE(g.AddSection(PatchSection{0, 0, 1, 1, 5000, 5000}));
    EXPECT_FALSE(g.AddSection(PatchSection{std::nan(""), 0, 1, 1, 2, 2}));
    EXPECT_EQ(g.PatchCount(), 264);
}

TEST(PatchGrid, RectanglesOutsideSixteenBitsSaturate)
{
    // Corners at the far end of the range and a section reaching beyond it:
    // the rectangles end up outside every image, not wrapped into one.
    PatchGrid g(1);
    // The section reaches three crop widths out: 30000 + 3 x 2000 = 36000, above the 16-bit limit
    // of 32767. Wrapped, that would read -29536, which the check on left catches.
    ASSERT_TRUE(g.AddSection(PatchSection{0, 0, 3, 3, 3, 3}));
    const double corners[4][2] = {{30000, 30000}, {32000, 30000}, {30000, 32000}, {32000, 32000}};
    for (const auto& r : Rects(g, corners)) {
        EXPECT_GE(r.right, r.left);
        EXPECT_GE(r.bottom, r.top);
        EXPECT_GE(r.left, 0);
    }
    // Collapsed corners give no usable cell either, and no crash.
    PatchGrid flat(1);
    // Just the count is checked, and it comes from the section; the point is that the call
    // returns.
    ASSERT_TRUE(flat.AddSection(PatchSection{0, 0, 1, 1, 2, 2}));
    const double same[4][2] = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
    EXPECT_EQ(Rects(flat, same).size(), 4u);
}

} // namespace
