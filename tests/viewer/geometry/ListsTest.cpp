/*
 * Pins down how the growable lists of the geometry code store, grow, search and remove: rows of
 * doubles, rows of integers and an array of pointers. A row list gets its width from a constructor
 * or Resize, and Append then copies one row of that width. Failures come back as NumericStatus,
 * and the unique and distance-filtered appends report through a flag whether the row was taken.
 * The tests also read count, capacity and storage pointers directly, so the growth steps and the
 * reuse of memory are part of what they fix.
 */
#include "viewer/colour/NumericStatus.h"
#include "viewer/geometry/PointList.h"
#include "viewer/geometry/PtrArray.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PointList, GrowsByDoublingFromTen)
{
    PointList list;
    // Sets the row width without allocating. The first Append then makes room for 10 rows, and the
    // eleventh, finding the list full, doubles that to 20.
    ASSERT_EQ(list.Resize(0, 3), NumericStatus::Ok);
    EXPECT_EQ(list.m_capacity, 0);
    const int expected[] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20, 20};
    for (int i = 0; i < 12; ++i) {
        const double p[3] = {double(i), 2.0 * i, 3.0 * i};
        ASSERT_EQ(list.Append(p), NumericStatus::Ok);
        EXPECT_EQ(list.m_capacity, expected[i]) << i;
    }
    EXPECT_EQ(list.m_count, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(list.Row(i)[2], 3.0 * i);
}

TEST(PointList, ResizeKeepsOrReplacesStorage)
{
    PointList list(4, 3, nullptr);  // reserved: empty, capacity 4, zero-filled
    EXPECT_EQ(list.m_count, 0);
    EXPECT_EQ(list.m_capacity, 4);
    ASSERT_NE(list.m_data, nullptr);
    // The last of the 4 * 3 reserved doubles.
    EXPECT_EQ(list.m_data[11], 0.0);
    double* block = list.m_data;

    ASSERT_EQ(list.Resize(0, 3), NumericStatus::Ok);  // same shape
    EXPECT_EQ(list.m_data, block);
    EXPECT_EQ(list.m_capacity, 4);
    // The block is kept when the new shape fits it, and the capacity is counted again in rows of
    // the new width: 12 doubles / 6 = 2 rows.
    ASSERT_EQ(list.Resize(2, 6), NumericStatus::Ok);  // 12 doubles fit
    EXPECT_EQ(list.m_data, block);
    EXPECT_EQ(list.m_capacity, 2);
    EXPECT_EQ(list.m_dim, 6);
    ASSERT_EQ(list.Resize(10, 3), NumericStatus::Ok);  // 30 > 12
    EXPECT_EQ(list.m_capacity, 10);
    EXPECT_EQ(list.m_count, 10);
    EXPECT_EQ(list.Resize(-1, 3), NumericStatus::BadParameter);
    // Sizes beyond what the list can address are out of memory, not a crash.
    EXPECT_EQ(list.Resize(0x7fffffff, 0x7fffffff), NumericStatus::NoMemory);
    // A failed Resize leaves an empty list with no capacity, so the width has to be set again
    // before the next Append.
    EXPECT_EQ(list.m_count, 0);
    EXPECT_EQ(list.m_capacity, 0);
    const double p[3] = {1, 2, 3};
    EXPECT_EQ(list.Resize(0, 3), NumericStatus::Ok);
    EXPECT_EQ(list.Append(p), NumericStatus::Ok);  // still usable
}

TEST(PointList, CopiesAndAssignments)
{
    const double src[6] = {1, 2, 3, 4, 5, 6};
    PointList a(2, 3, src);
    EXPECT_EQ(a.m_count, 2);
    PointList b(a);
    EXPECT_EQ(b.m_count, 2);
    EXPECT_EQ(b.m_capacity, 2);
    // The copy has its own storage, so neither list depends on the other's lifetime.
    EXPECT_NE(b.m_data, a.m_data);
    EXPECT_EQ(b.Row(1)[2], 6);
    PointList c;
    c = a;
    // Self-assignment must not release the rows it is about to read; the count and first row are
    // checked afterwards.
    c = c;
    EXPECT_EQ(c.m_count, 2);
    EXPECT_EQ(c.Row(0)[0], 1);
    PointList d;
    ASSERT_EQ(d.Assign(a), NumericStatus::Ok);
    EXPECT_EQ(d.Row(1)[0], 4);
    // Reset replaces the shape as well as the rows: the width goes from 3 to 2 in one call.
    EXPECT_EQ(d.Reset(1, 2, src), NumericStatus::Ok);
    EXPECT_EQ(d.m_count, 1);
    EXPECT_EQ(d.m_dim, 2);
    // Zero rows allocate nothing, even with a source given.
    PointList empty(0, 3, src);
    EXPECT_EQ(empty.m_count, 0);
    EXPECT_EQ(empty.m_data, nullptr);
}

TEST(PointList, UniqueFarNearestRemoveReverse)
{
    PointList list(0, 3, nullptr);
    list.m_dim = 3;
    int added = -1;
    const double p[3] = {0, 0, 0};
    ASSERT_EQ(list.AppendUnique(p, added), NumericStatus::Ok);
    EXPECT_EQ(added, 1);
    ASSERT_EQ(list.AppendUnique(p, added), NumericStatus::Ok);
    EXPECT_EQ(added, 0);
    const double unit[3] = {1, 0, 0};
    // The next double after 1.0 counts as a different point, since AppendUnique compares exactly.
    const double oneUlp[3] = {std::nextafter(1.0, 2.0), 0, 0};  // no tolerance
    ASSERT_EQ(list.AppendUnique(unit, added), NumericStatus::Ok);
    ASSERT_EQ(list.AppendUnique(oneUlp, added), NumericStatus::Ok);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(list.m_count, 3);

    struct Case { double x; int added; };
    // The tolerance compares with the squared distance: 0.5^2 = 0.25 is
    // exact in binary, so it is "not greater" and refused.
    for (Case c : {Case{0.5, 0}, Case{0.51, 1}, Case{0.1, 0}, Case{0.2, 1}}) {
        PointList far;
        far.Resize(0, 3);
        far.Append(p);
        const double q[3] = {c.x, 0, 0};
        // The square of 0.1 in doubles lies slightly above 0.01, so the second tolerance is raised
        // a little to refuse it; 0.2 squared is 0.04 and passes.
        const double tolerance = c.x > 0.3 ? 0.25 : 0.0100000000000001;
        ASSERT_EQ(far.AppendIfFar(q, tolerance, added), NumericStatus::Ok);
        EXPECT_EQ(added, c.added) << c.x;
    }

    PointList near;
    double dist = 0;
    // An empty list has no nearest row: the index is -1 and the distance keeps the large starting
    // value 1e50.
    EXPECT_EQ(near.Nearest(p, dist), -1);
    EXPECT_EQ(dist, 1e50);
    near.Resize(0, 3);
    const double a[3] = {1, 0, 0}, b[3] = {-1, 0, 0}, c[3] = {0, 3, 4};
    near.Append(c);
    near.Append(a);
    near.Append(b);
    EXPECT_EQ(near.Nearest(p, dist), 1);  // the earlier of two equally near
    EXPECT_DOUBLE_EQ(dist, 1.0);
    near.Reverse();
    EXPECT_EQ(near.Row(0)[0], -1);
    EXPECT_EQ(near.Row(2)[2], 4);
    // RemoveAt returns the number of rows left and closes the gap. After the reversal the rows are
    // b, a, c, so a moves to the front.
    EXPECT_EQ(near.RemoveAt(0), 2);
    EXPECT_EQ(near.Row(0)[0], 1);

    PointList one;
    one.Resize(0, 3);
    one.Append(p);
    EXPECT_EQ(one.RemoveAt(0), 0);
}

TEST(IndexList, RowsAndContainment)
{
    IndexList list;
    // An empty list answers before it looks at the row, so even null is accepted.
    EXPECT_TRUE(list.NotContained(nullptr));  // empty
    ASSERT_EQ(list.Resize(0, 2), NumericStatus::Ok);
    const std::int32_t r1[2] = {1, 2}, r2[2] = {2, 1}, r3[2] = {1, 2};
    int added = 0;
    ASSERT_EQ(list.AppendUnique(r1, added), NumericStatus::Ok);
    EXPECT_EQ(added, 1);
    ASSERT_EQ(list.AppendUnique(r3, added), NumericStatus::Ok);
    EXPECT_EQ(added, 0);
    ASSERT_EQ(list.Append(r2), NumericStatus::Ok);
    EXPECT_FALSE(list.NotContained(r3));
    const std::int32_t r4[2] = {3, 0};  // same sum of entries as r1, still different
    EXPECT_TRUE(list.NotContained(r4));
    double d = 0;
    // The squared distance from (3, 0) is 4 + 4 = 8 to row 0 and 1 + 1 = 2 to row 1.
    EXPECT_EQ(list.Nearest(r4, d), 1);
    list.Reverse();
    EXPECT_EQ(list.Row(0)[0], 2);

    IndexList zeroWidth(3, 0, nullptr);
    // The count is set by hand to get rows without entries. Such rows have nothing that could
    // differ, so any row counts as contained.
    zeroWidth.m_count = 3;
    EXPECT_FALSE(zeroWidth.NotContained(r1));
    IndexList copy(list);
    EXPECT_EQ(copy.m_count, 2);
    EXPECT_EQ(copy.Row(1)[1], 2);
}

TEST(PtrArray, GrowthCursorAndRemoval)
{
    int items[12];
    PtrArray<int> a;
    for (int i = 0; i < 9; ++i)
        a.Append(&items[i]);
    EXPECT_EQ(a.m_capacity, 10);
    a.Append(&items[9]);
    EXPECT_EQ(a.m_capacity, 20);  // grows before storing the tenth

    // An initial capacity of zero or less is raised to 1, since doubling zero would never grow.
    for (int init : {0, -5}) {
        PtrArray<int> b;
        b.Init(init);
        EXPECT_EQ(b.m_initialCapacity, 1);
        const int expected[] = {1, 2, 4};
        for (int i = 0; i < 3; ++i) {
            b.Append(&items[i]);
            EXPECT_EQ(b.m_capacity, expected[i]);
        }
    }

    // Cyclic walk.
    PtrArray<int> c;
    for (int i = 0; i < 3; ++i)
        c.Append(&items[i]);
    EXPECT_EQ(c.Next(), &items[0]);
    EXPECT_EQ(c.Next(), &items[1]);
    EXPECT_EQ(c.Next(), &items[2]);
    EXPECT_EQ(c.Next(), &items[0]);  // wraps
    // Four calls of Next leave the cursor on slot 1, and At counts from there with wrapping: -2
    // gives slot 2, and 5 gives (1 + 5) % 3 = 0.
    EXPECT_EQ(c.At(0), &items[1]);
    EXPECT_EQ(c.At(-2), &items[2]);
    EXPECT_EQ(c.At(5), &items[0]);
    // Removing an element before the cursor keeps it on the same next one.
    c.RemoveAt(0);
    EXPECT_EQ(c.m_cursor, 0);
    EXPECT_EQ(c.Next(), &items[1]);
    c.Append(&items[3]);
    // The array is items 1, 2, 3 with the cursor on slot 1. Removing item 2 moves item 3 into that
    // slot, so the walk goes on without skipping it.
    c.RemoveAt(1);  // the next element itself: the cursor stays on its slot
    EXPECT_EQ(c.Next(), &items[3]);
    EXPECT_TRUE(c.Remove(&items[1]));
    EXPECT_FALSE(c.Remove(&items[1]));
    EXPECT_EQ(c.m_count, 1);
    // With a negative cursor Next still returns the remaining element but does not advance.
    c.m_cursor = -1;
    EXPECT_EQ(c.Next(), &items[3]);
    EXPECT_EQ(c.m_cursor, -1);

    PtrArray<int> d;
    d.Init(3);
    // The copy also replaces the initial capacity of 3 set just before.
    d.AssignFrom(a);
    EXPECT_EQ(d.m_count, 10);
    EXPECT_EQ(d.m_initialCapacity, 10);
    EXPECT_EQ(d[9], &items[9]);
    // Only the pointer table is released. The elements are ints on the stack, which the array must
    // not delete.
    d.Free();
    EXPECT_EQ(d.m_items, nullptr);
    EXPECT_EQ(d.m_count, 0);
}
