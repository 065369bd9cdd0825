/*
 * Tests the patch order made by ShufflePatches, the generator functions UniformRandom and
 * RandomIndex, and the scrambling of measured values. Permutation shuffles an identity list, and
 * its result serves as the reference: it is compared with a second call, with the output of a
 * child process, and with the places where ScramblePatchValues puts its records. The generator's
 * state is a seed that the caller passes in by pointer.
 */
#include "core/PatchShuffle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::vector<std::int32_t> Permutation(int n)
{
    std::vector<std::int32_t> p(static_cast<std::size_t>(n));
    // Starting from 0 to n-1 makes the result a list of indices, so that sorting it must give the
    // same run back.
    std::iota(p.begin(), p.end(), 0);
    ShufflePatches(p.data(), n);
    return p;
}

TEST(PatchShuffle, PermutationDependsOnlyOnCount)
{
    for (int n : {2, 7, 96, 97, 98, 1485}) {
        auto a = Permutation(n);
        std::int32_t seed = -5;
        for (int i = 0; i < 100; ++i)
            UniformRandom(&seed); // other draws in between change nothing
        // Shuffling a different count in between would bring out state carried over from one call
        // to the next.
        Permutation(n + 3);
        auto b = Permutation(n);
        EXPECT_EQ(a, b) << n;
        auto sorted = a;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(sorted[std::size_t(i)], i);
        // Two patches have just two orders, so a sorted result for a tiny count would prove
        // nothing.
        if (n > 10) {
            EXPECT_FALSE(std::is_sorted(a.begin(), a.end()));
        }
    }
    EXPECT_EQ(Permutation(1), std::vector<std::int32_t>{0});
    std::int32_t untouched[2] = {5, 6};
    // A count of zero must not write through the pointer.
    ShufflePatches(untouched, 0);
    EXPECT_EQ(untouched[0], 5);
    EXPECT_EQ(untouched[1], 6);
}

// EXPECT_EXIT takes this text as a pattern, so it has no characters that are special there. The
// order 0, 2, 1 gives "order<0,2,1,>", and the brackets stop a partial order from matching.
std::string OrderText(const std::vector<std::int32_t>& order)
{
    std::string text = "order<";
    for (std::int32_t i : order)
        text += std::to_string(i) + ",";
    return text + ">";
}

// A printed target is read back by a later run of the program: the order of
// a count must not depend on anything the process did before. The child
// is the test program started afresh (the threadsafe style runs it again).
TEST(PatchShuffle, SameOrderInAFreshProcess)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (int n : {97, 928, 1485}) {
        SCOPED_TRACE(n);
        const std::string here = OrderText(Permutation(n));
        // _Exit does not flush the stdio streams, so the child has to flush stderr itself first.
        EXPECT_EXIT(
            {
                std::fputs(OrderText(Permutation(n)).c_str(), stderr);
                std::fflush(stderr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), here);
    }
}

TEST(PatchShuffle, GeneratorStaysInRangeAndResetsSeed)
{
    std::int32_t seed = -1;
    double first = UniformRandom(&seed);
    EXPECT_EQ(seed, 1);
    for (int i = 0; i < 20000; ++i) {
        double u = UniformRandom(&seed);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
    // Setting the seed back to -1 must repeat the first draw exactly, hence the comparison without
    // a tolerance.
    seed = -1;
    EXPECT_EQ(UniformRandom(&seed), first);
    for (int i = 0; i < 1000; ++i) {
        int k = RandomIndex(13, &seed);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 13);
    }
}

TEST(PatchShuffle, ScrambleMovesRecordsAndUnscrambleRestores)
{
    for (int step : {1, 3, 4}) {
        const int n = 50;
        std::vector<double> v(std::size_t(n * step));
        // The values are all different and exact in binary, so a misplaced one shows up under
        // plain equality.
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = double(i) + 0.25;
        const auto original = v;
        const auto perm = Permutation(n);
        ScramblePatchValues(v.data(), n, step);
        // Record i moves as a whole to place perm[i]. With step 3 and perm[2] equal to 7, values 6
        // to 8 land at 21 to 23.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < step; ++k)
                ASSERT_EQ(v[std::size_t(perm[std::size_t(i)] * step + k)], original[std::size_t(i * step + k)]);
        UnscramblePatchValues(v.data(), n, step);
        EXPECT_EQ(v, original);
        // The opposite order must restore the data too, which shows that the two are true
        // inverses.
        UnscramblePatchValues(v.data(), n, step);
        ScramblePatchValues(v.data(), n, step);
        EXPECT_EQ(v, original);
    }
}

} // namespace
