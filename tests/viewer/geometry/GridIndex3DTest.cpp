/*
 * Exercises a uniform grid of cells that maps boxes and points to item ids and answers nearest,
 * cell and line queries. Items are inserted first; a nearest search then begins with BeginNearest
 * and grows by ExpandRing or NextRingWithin until a list comes back empty. The index keeps the
 * state of the running search between these calls and reports only candidates, so the caller
 * compares the real distances. Small grids with cell numbers worked out by hand cover clamping and
 * flat boxes, and a brute-force search confirms the nearest results.
 */
#include "viewer/geometry/GridIndex3D.h"
#include "viewer/colour/NumericStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

// Two rows, the low and the high corner, make an item with an extent; Insert enters it in each
// cell it spans.
PointList Box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    const double rows[6] = {x0, y0, z0, x1, y1, z1};
    return PointList(2, 3, rows);
}

PointList Point(double x, double y, double z)
{
    const double row[3] = {x, y, z};
    return PointList(1, 3, row);
}

// A set would hide repeated ids, so its size is compared with the list's count before the ids are
// compared.
std::set<int> Ids(const IndexList& list)
{
    std::set<int> ids;
    for (int i = 0; i < list.m_count; ++i)
        ids.insert(list.m_data[i]);
    EXPECT_EQ(ids.size(), std::size_t(list.m_count)) << "an id was reported twice";
    return ids;
}

} // namespace

// The cell number is x * strideX + y * strideY + z. With 4 x 2 x 2 cells the strides are 2 * 2 = 4
// and 2, and the last cell is 3 * 4 + 1 * 2 + 1 = 15.
TEST(GridIndex3D, CellsAndClamping)
{
    const std::int32_t cells[3] = {4, 2, 2};
    const double lo[3] = {0, 0, 0}, hi[3] = {4, 2, 2};
    GridIndex3D g(cells, lo, hi, 10);
    EXPECT_EQ(g.m_cellCount, 16);
    EXPECT_EQ(g.m_strideX, 4);
    EXPECT_EQ(g.m_strideY, 2);
    std::int32_t c[3];
    const double maxCorner[3] = {4, 2, 2};
    EXPECT_EQ(g.CellOf(maxCorner, c), 15);  // clamped from n to n - 1
    const double below[3] = {-5, -1, -1};
    EXPECT_EQ(g.CellOf(below, c), 0);
    const double p[3] = {2.5, 0.5, 1.5};
    // Cell (2, 0, 1) has the number 2 * 4 + 0 * 2 + 1 = 9, and CellCoords has to take 9 apart into
    // the same three coordinates.
    const std::int32_t n = g.CellOf(p, c);
    EXPECT_EQ(c[0], 2);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 1);
    std::int32_t back[3];
    g.CellCoords(n, back);
    EXPECT_EQ(back[0], 2);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[2], 1);
    // The centres are stored four doubles to a cell, the first three being x, y and z; those of
    // cell 9 start at index 36.
    const double* centre = g.m_centres + 4 * n;
    EXPECT_DOUBLE_EQ(centre[0], 2.5);
    EXPECT_DOUBLE_EQ(centre[1], 0.5);
    EXPECT_DOUBLE_EQ(centre[2], 1.5);
}

TEST(GridIndex3D, OneCellHoldsEverything)
{
    const std::int32_t cells[3] = {1, 1, 1};
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    GridIndex3D g(cells, lo, hi, 5);
    for (int id = 0; id < 5; ++id)
        ASSERT_EQ(g.Insert(id, Point(id * 0.2, 0.5, 0.5)), NumericStatus::Ok);
    IndexList items;
    const double q[3] = {0.9, 0.9, 0.9};
    const double w[3] = {1, 1, 1};
    // The first ring is the query's own cell, which here is the whole grid, so it returns every
    // item whatever its distance.
    ASSERT_EQ(g.BeginNearest(q, w, items), NumericStatus::Ok);
    EXPECT_EQ(Ids(items), (std::set<int>{0, 1, 2, 3, 4}));
    // Nothing is left: the next ring is empty.
    ASSERT_EQ(g.ExpandRing(items), NumericStatus::Ok);
    EXPECT_EQ(items.m_count, 0);
}

TEST(GridIndex3D, SpanningItemAndBadIds)
{
    const std::int32_t cells[3] = {3, 3, 3};
    const double lo[3] = {0, 0, 0}, hi[3] = {3, 3, 3};
    GridIndex3D g(cells, lo, hi, 2);
    // The box sticks out of the grid on all sides and is clamped to it, so it enters all 27 cells
    // once each.
    ASSERT_EQ(g.Insert(1, Box(-1, -1, -1, 5, 5, 5)), NumericStatus::Ok);
    for (int c = 0; c < g.m_cellCount; ++c) {
        ASSERT_EQ(g.m_cellItems[c].m_count, 1);
        EXPECT_EQ(g.m_cellItems[c].m_data[0], 1);
    }
    // The index was made for 2 items, so only ids 0 and 1 are valid; an id equal to the capacity
    // is refused like a negative one.
    EXPECT_EQ(g.Insert(2, Point(1, 1, 1)), NumericStatus::BadParameter);
    EXPECT_EQ(g.Insert(-1, Point(1, 1, 1)), NumericStatus::BadParameter);
    IndexList items;
    const double q[3] = {0.5, 2.5, 1.5};
    ASSERT_EQ(g.CellItems(q, items), NumericStatus::Ok);
    EXPECT_EQ(items.m_count, 1);
}

TEST(GridIndex3D, ZeroExtentBoxDoesNotDivideByZero)
{
    // Cell counts below 1 are raised to 1. An axis without extent gets the inverse range 0, so
    // each coordinate on it falls into cell 0.
    const std::int32_t cells[3] = {0, -2, 3};
    const double lo[3] = {1, 1, 0}, hi[3] = {1, 1, 3};  // flat in x and y
    GridIndex3D g(cells, lo, hi, 3);
    EXPECT_EQ(g.m_cells[0], 1);
    EXPECT_EQ(g.m_cells[1], 1);
    EXPECT_EQ(g.m_invRange[0], 0);
    for (int id = 0; id < 3; ++id)
        ASSERT_EQ(g.Insert(id, Point(1, 1, id + 0.5)), NumericStatus::Ok);
    std::int32_t c[3];
    const double p[3] = {7, -7, 2.5};
    // x and y have one cell each, so only z counts: 2.5 in the range 0 to 3 with three cells gives
    // cell 2.
    EXPECT_EQ(g.CellOf(p, c), 2);
    EXPECT_EQ(c[0], 0);
    // Converting NaN to an integer is undefined in C++, so CellOf has to settle on cell 0 without
    // relying on the conversion.
    const double nan[3] = {std::nan(""), 1, 1};
    g.CellOf(nan, c);
    EXPECT_EQ(c[0], 0);
    IndexList items;
    const double q[3] = {1, 1, 0.1};
    // Null weights are accepted. The query lies in z cell 0 and the items in cells 0, 1 and 2, so
    // the first ring holds item 0 alone.
    ASSERT_EQ(g.BeginNearest(q, nullptr, items), NumericStatus::Ok);
    EXPECT_EQ(Ids(items), std::set<int>{0});
    EXPECT_TRUE(std::isfinite(g.m_halfDiagonal));
}

// Ring by ring, the union of what the index reports must contain the truly
// nearest item (checked by brute force).
TEST(GridIndex3D, NearestSearchFindsTheNearestItem)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    const int count = 400;
    std::vector<std::array<double, 3>> pts(count);
    for (auto& p : pts)
        p = {u(gen), u(gen), u(gen)};
    // 343 cells for 400 random points leave many cells empty, so a query's own cell may hold
    // nothing.
    const std::int32_t cells[3] = {7, 7, 7};
    const double lo[3] = {0, 0, 0}, hi[3] = {10, 10, 10};
    GridIndex3D g(cells, lo, hi, count);
    for (int id = 0; id < count; ++id)
        ASSERT_EQ(g.Insert(id, Point(pts[id][0], pts[id][1], pts[id][2])), NumericStatus::Ok);
    const double w[3] = {1, 2, 0.5};
    // The weights apply before squaring: a difference of 1 adds 4 along y but only 0.25 along z.
    // The nearest item in this measure can differ from the nearest in plain distance.
    auto dist = [&](const double* q, int id) {
        double s = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = w[k] * (pts[id][k] - q[k]);
            s += d * d;
        }
        return std::sqrt(s);
    };
    for (int trial = 0; trial < 50; ++trial) {
        const double q[3] = {u(gen), u(gen), u(gen)};
        int truth = 0;
        for (int id = 1; id < count; ++id)
            if (dist(q, id) < dist(q, truth))
                truth = id;
        IndexList items;
        ASSERT_EQ(g.BeginNearest(q, w, items), NumericStatus::Ok);
        // The first call must already yield a candidate, since the search below needs one as its
        // bound.
        ASSERT_GT(items.m_count, 0);
        int best = items.m_data[0];
        for (int i = 0; i < items.m_count; ++i)
            if (dist(q, items.m_data[i]) < dist(q, best))
                best = items.m_data[i];
        // Keep expanding while a cell may still hold something nearer.
        for (;;) {
            // The best point so far sets the reach, so each improvement shortens the search. An
            // empty list has to mean that nothing nearer is left in any ring, as the loop stops on
            // it.
            ASSERT_EQ(g.NextRingWithin(pts[best].data(), items), NumericStatus::Ok);
            if (items.m_count == 0)
                break;
            for (int i = 0; i < items.m_count; ++i)
                if (dist(q, items.m_data[i]) < dist(q, best))
                    best = items.m_data[i];
        }
        EXPECT_EQ(best, truth) << trial;
    }
}

TEST(GridIndex3D, CellsOnLine)
{
    const std::int32_t cells[3] = {4, 2, 2};
    const double lo[3] = {0, 0, 0}, hi[3] = {4, 2, 2};
    GridIndex3D g(cells, lo, hi, 16);
    // One item per cell, its id the cell number.
    for (int ix = 0; ix < 4; ++ix)
        for (int iy = 0; iy < 2; ++iy)
            for (int iz = 0; iz < 2; ++iz) {
                // The id follows the same formula as the cell number, so a list of ids reads as a
                // list of cells.
                const int id = ix * 4 + iy * 2 + iz;
                ASSERT_EQ(g.Insert(id, Point(ix + 0.5, iy + 0.5, iz + 0.5)), NumericStatus::Ok);
            }
    IndexList items;
    const double p0[3] = {0.2, 0.5, 1.5}, p1[3] = {0.7, 0.5, 1.5};
    EXPECT_EQ(g.CellsOnLine(p1, p0, items), 0);
    // The line along x (not only the segment) crosses every x cell at
    // iy = 0, iz = 1.
    EXPECT_EQ(Ids(items), (std::set<int>{1, 5, 9, 13}));

    // This line passes exactly through the grid corner (2, 1, 1), where several cells meet, so
    // only the two end cells are checked.
    const double d0[3] = {0.5, 0.5, 0.5}, d1[3] = {3.5, 1.5, 1.5};
    EXPECT_EQ(g.CellsOnLine(d1, d0, items), 0);
    const std::set<int> diagonal = Ids(items);
    EXPECT_TRUE(diagonal.count(0));
    EXPECT_TRUE(diagonal.count(15));
    // Two equal points give no direction: the call returns 1 and clears the list left by the
    // previous query.
    EXPECT_EQ(g.CellsOnLine(d0, d0, items), 1);
    EXPECT_EQ(items.m_count, 0);
}
