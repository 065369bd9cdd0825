// How a curve is completed before it goes to the document: it always runs
// from x = 0 to x = 1, flat beyond its own ends, and never grows past the
// room it has.

#include "editor/CurvePages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs a table of curves through EnsureEndpoints, which completes a point array in place and
// returns the new count, then compares that count and every point with the expected row.
struct EndpointCase
{
    const char* what;
    std::vector<CurvePointD> in;
    // Total points the array may hold, not spare room; below in.size() the resize would cut the
    // input.
    int capacity;
    std::vector<CurvePointD> out;
};

TEST(CurveEndpoints, CompletesCurvesToBothEnds)
{
    // The lone point (0.5, 0.6) gains (0, 0.6) but ends at (1, 1), not flat; three points ending
    // at (0.8, 0.7) gain (1, 0.7).
    const EndpointCase cases[] = {
        {"empty becomes the straight line", {}, 101, {{0, 0}, {1, 1}}},
        {"first point at 0.2 gains (0, y)", {{0.2, 0.3}, {1, 1}}, 255, {{0, 0.3}, {0.2, 0.3}, {1, 1}}},
        {"last at 0.9999 gets nothing", {{0, 0}, {0.9999, 0.8}}, 255, {{0, 0}, {0.9999, 0.8}}},
        {"first within 0.0001 gets nothing", {{0.0001, 0.1}, {1, 1}}, 255, {{0.0001, 0.1}, {1, 1}}},
        {"short of 1 with three points is flat", {{0, 0}, {0.5, 0.6}, {0.8, 0.7}}, 255,
         {{0, 0}, {0.5, 0.6}, {0.8, 0.7}, {1, 0.7}}},
        {"short of 1 with fewer than three points ends at 1", {{0.5, 0.6}}, 255, {{0, 0.6}, {0.5, 0.6}, {1, 1}}},
        {"no room leaves it", {{0.2, 0.3}, {0.5, 0.5}}, 2, {{0.2, 0.3}, {0.5, 0.5}}},
        {"room for the front only", {{0.2, 0.3}, {0.5, 0.5}}, 3, {{0, 0.3}, {0.2, 0.3}, {0.5, 0.5}}},
    };
    for (const auto& c : cases) {
        std::vector<CurvePointD> points = c.in;
        // The call gets a bare pointer, so the elements it may fill must exist beforehand.
        points.resize(static_cast<size_t>(c.capacity));
        // Passes the input's own count, since points.size() now includes the padding.
        const int n = EnsureEndpoints(static_cast<int>(c.in.size()), points.data(), c.capacity);
        // A wrong count ends the test here, before the loop could index past c.out.
        ASSERT_EQ(c.out.size(), static_cast<size_t>(n)) << c.what;
        for (int i = 0; i < n; ++i) {
            EXPECT_DOUBLE_EQ(c.out[i].x, points[i].x) << c.what << " point " << i;
            EXPECT_DOUBLE_EQ(c.out[i].y, points[i].y) << c.what << " point " << i;
        }
    }
}

} // namespace
