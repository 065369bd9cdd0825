/*
 * Checks the enumeration of the two-dimensional faces of an n-channel unit cube and the flag and
 * mask helpers around it. A face is stored as four corners of n doubles: two channels vary over 0
 * and 1 while the others stay fixed at either value. The tests read these corners back into a mask
 * and two channel numbers, then compare count, uniqueness and order.
 */
#include "viewer/colour/CubeFaces.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// `fixed` has bit i set when channel i is held at 1; a channel held at 0 appears in none of the
// members. q and p are the free channels, or -1 until found.
struct Face {
    std::uint32_t fixed;
    int q, p;
};

// Reads a record back as (held channels, q, p), checking its corner shape.
Face ReadFace(int n, const double* r)
{
    Face f{0, -1, -1};
    for (int i = 0; i < n; ++i) {
        // The corners lie n doubles apart: base, base with q raised, base with p raised, and both
        // raised. A channel at 1 in the base must therefore be 1 in all four.
        const bool base = r[i] == 1.0, viaQ = r[n + i] == 1.0, viaP = r[2 * n + i] == 1.0, both = r[3 * n + i] == 1.0;
        EXPECT_EQ(both, base || viaQ || viaP) << "channel " << i;
        if (base) {
            f.fixed |= 1u << i;
            EXPECT_TRUE(viaQ && viaP);
        } else if (viaQ) {
            EXPECT_FALSE(viaP);
            EXPECT_EQ(f.q, -1);
            f.q = i;
        } else if (viaP) {
            EXPECT_EQ(f.p, -1);
            f.p = i;
        }
    }
    return f;
}

TEST(CubeFaces, CountsAreThoseOfTheCube)
{
    // The count is C(n, 2) * 2^(n - 2): for n = 4 that is 6 * 4 = 24, for n = 7 it is 21 * 32 =
    // 672. Below two channels there is no face and the records stay null.
    const std::pair<int, std::int64_t> cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 6}, {4, 24}, {5, 80}, {7, 672}};
    for (const auto& [n, faces] : cases) {
        SCOPED_TRACE(n);
        std::unique_ptr<double[]> records;
        std::int64_t count = -1;
        EnumerateCubeFaces(n, records, count);
        EXPECT_EQ(count, faces);
        EXPECT_EQ(records != nullptr, faces > 0);
        if (!records)
            continue;
        // Distinct faces together with the right count mean that none is missing.
        std::set<std::tuple<std::uint32_t, int, int>> seen;
        for (std::int64_t k = 0; k < count; ++k) {
            const Face f = ReadFace(n, records.get() + k * 4 * n);
            // The second corner differs from the first in the higher free channel.
            ASSERT_GE(f.p, 0);
            EXPECT_LT(f.p, f.q);
            EXPECT_EQ(f.fixed & ((1u << f.q) | (1u << f.p)), 0u);
            EXPECT_TRUE(seen.emplace(f.fixed, f.q, f.p).second) << "face " << k << " repeated";
        }
    }
}

TEST(CubeFaces, TwoChannelsGiveTheSquare)
{
    std::unique_ptr<double[]> records;
    std::int64_t count = 0;
    EnumerateCubeFaces(2, records, count);
    ASSERT_EQ(count, 1);
    // The corners are (0, 0), (0, 1), (1, 0) and (1, 1): channel 1 is q and rises first.
    const double want[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(records[std::size_t(i)], want[i]);
}

TEST(CubeFaces, FourChannelsComeInTheFixedOrder)
{
    std::unique_ptr<double[]> records;
    std::int64_t count = 0;
    EnumerateCubeFaces(4, records, count);
    ASSERT_EQ(count, 24);
    // Held set by size then mask; q from the highest down; p below q from the highest down.
    const Face want[24] = {
        {0, 3, 2}, {0, 3, 1}, {0, 3, 0}, {0, 2, 1}, {0, 2, 0}, {0, 1, 0},
        {1, 3, 2}, {1, 3, 1}, {1, 2, 1}, {2, 3, 2}, {2, 3, 0}, {2, 2, 0},
        {4, 3, 1}, {4, 3, 0}, {4, 1, 0}, {8, 2, 1}, {8, 2, 0}, {8, 1, 0},
        {3, 3, 2}, {5, 3, 1}, {6, 3, 0}, {9, 2, 1}, {10, 2, 0}, {12, 1, 0},
    };
    // A record takes 4 corners * 4 channels = 16 doubles. The entry {9, 2, 1} holds channels 0 and
    // 3, since 9 = 1 + 8.
    for (int k = 0; k < 24; ++k) {
        const Face f = ReadFace(4, records.get() + k * 16);
        EXPECT_EQ(f.fixed, want[k].fixed) << "face " << k;
        EXPECT_EQ(f.q, want[k].q) << "face " << k;
        EXPECT_EQ(f.p, want[k].p) << "face " << k;
    }
}

TEST(CubeFaces, FlagHelpers)
{
    // Flag i is bit i, so {1, 0, 1, 1, 0} gives 1 + 4 + 8 = 13. CountBits ignores bits from n
    // upwards: 0xFF over three channels counts 3.
    int flags[5] = {1, 0, 1, 1, 0};
    EXPECT_EQ(FlagsToMask(5, flags), 13u);
    EXPECT_EQ(CountBits(5, 13u), 3);
    EXPECT_EQ(CountBits(3, 0xFFu), 3);
    MaskToFlags(5, 18u, flags);
    EXPECT_EQ(std::vector<int>(flags, flags + 5), (std::vector<int>{0, 1, 0, 0, 1}));

    int single[3] = {0, 0, 0};
    bool done = false;
    std::vector<std::vector<int>> steps;
    // From all clear, the first call sets the last flag, later calls move it towards the front,
    // and stepping past the front sets `done`. The flag must be tested after each call, before the
    // array is used.
    for (ShiftSingleFlag(3, single, done); !done; ShiftSingleFlag(3, single, done))
        steps.emplace_back(single, single + 3);
    EXPECT_EQ(steps, (std::vector<std::vector<int>>{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}));
    ShiftSingleFlag(0, single, done);
    EXPECT_TRUE(done);

    // Sets of held channels for n = 4: sizes 0, 1 and 2, increasing masks.
    int fixed[4] = {0, 0, 0, 0};
    // Starts with the empty set because the first call already moves on to mask 1. `done` is still
    // true from the check above, so the helper has to reset it. The walk stops at size 2, which
    // leaves two channels free: 1 + 4 + 6 = 11 sets.
    std::vector<std::uint32_t> masks{0};
    for (NextFixedSet(4, fixed, done); !done; NextFixedSet(4, fixed, done))
        masks.push_back(FlagsToMask(4, fixed));
    EXPECT_EQ(masks, (std::vector<std::uint32_t>{0, 1, 2, 4, 8, 3, 5, 6, 9, 10, 12}));
}

}  // namespace
