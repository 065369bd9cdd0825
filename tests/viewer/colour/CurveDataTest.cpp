/*
 * Checks the curves that linearise device channels and the data set that holds ladders, items and
 * curves. The first half builds LinearData from measured ramps, by colour distance for Lab and by
 * absorptance for densities, then applies and inverts the resulting response. The second half
 * fills a CurveDataSet through Setup or SetupItems, then SetValues, and checks its validation,
 * counting and copying. Across both, 0 means success, 21 a missing pointer or curve, 20 unusable
 * arguments or data, and 19 an unset measurement.
 */
#include "viewer/colour/CurveData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(CurveData, KindTables)
{
    // Indexed by kind. Kinds 0 and 12 have neither values nor a code, while kind 6 has a code but
    // no values.
    const int counts[13] = {0, 1, 4, 3, 3, 3, 0, 16, 32, 36, 41, 64, 0};
    const int codes[13] = {0, 4, 3, 3, 6, 5, 7, 8, 9, 10, 11, 12, 0};
    for (int kind = 0; kind <= 12; ++kind) {
        EXPECT_EQ(KindValueCount(kind), counts[kind]) << kind;
        EXPECT_EQ(KindCode(kind), codes[kind]) << kind;
    }
}

// The function works in place: it may drop samples, closes the gap in values and axis together,
// and lowers `count` to what is left.
TEST(CurveData, EnforceMonotonic)
{
    struct Case {
        std::vector<double> in, want, wantAxis;
    };
    const std::vector<double> axis5{0, 0.25, 0.5, 0.75, 1};
    const Case cases[] = {
        {{0, 0.1, 0.5, 0.9, 1}, {0, 0.1, 0.5, 0.9, 1}, axis5},
        {{0.3}, {0.3}, {0}},
        // A dip the passes cannot lift: the sample before it goes.
        {{0, 0.3, 0.25, 0.6, 1}, {0, 0.25, 0.6, 1}, {0, 0.5, 0.75, 1}},
        // The second value stays below the first: the first sample goes.
        {{0.5, 0.2, 0.6, 0.7, 1}, {0.2, 0.6, 0.7, 1}, {0.25, 0.5, 0.75, 1}},
    };
    for (const auto& c : cases) {
        // The axis is cut to the length of the input, since values and axis are read in parallel.
        std::vector<double> v = c.in, axis(axis5.begin(), axis5.begin() + long(c.in.size()));
        int count = int(v.size());
        ASSERT_EQ(LinearData::EnforceMonotonic(v.data(), axis.data(), count), 0);
        ASSERT_EQ(count, int(c.want.size()));
        for (int i = 0; i < count; ++i) {
            // Values get a loose tolerance because smoothing may shift those in the middle. Axis
            // positions are compared exactly: samples are dropped, but the remaining ones are not
            // moved.
            EXPECT_NEAR(v[std::size_t(i)], c.want[std::size_t(i)], 1e-2) << i;
            EXPECT_EQ(axis[std::size_t(i)], c.wantAxis[std::size_t(i)]) << i;
            if (i > 0) {
                EXPECT_GT(v[std::size_t(i)], v[std::size_t(i - 1)]);
            }
        }
        // The ends of what is left are never smoothed.
        EXPECT_EQ(v[std::size_t(count - 1)], c.in.back());
    }
    // The dip case again, this time for the front end: the sample removed is the second one, so
    // the first must still be exactly 0.
    std::vector<double> dip{0, 0.3, 0.25, 0.6, 1}, axis = axis5;
    int count = 5;
    LinearData::EnforceMonotonic(dip.data(), axis.data(), count);
    EXPECT_EQ(dip[0], 0.0);
}

// A symmetric average leaves a straight line unchanged in the middle, but a window cut off at the
// borders would bend it there. Checking all 1024 samples covers the ends too.
TEST(CurveData, GaussianSmoothingKeepsAStraightLine)
{
    std::vector<double> s(1024);
    for (int i = 0; i < 1024; ++i)
        s[std::size_t(i)] = 0.25 + 0.5 * i / 1023.0;
    const std::vector<double> line = s;
    ASSERT_EQ(LinearData::GaussianSmooth1024(s.data(), 1.5), 0);
    for (int i = 0; i < 1024; ++i)
        EXPECT_NEAR(s[std::size_t(i)], line[std::size_t(i)], 1e-12);
}

// A device whose channel j moves its colour along a straight Lab line by
// d^gamma_j: the normalised arc length is d^gamma_j exactly.
constexpr int kChannels = 3;
// Seventeen samples give steps of 1/16, which doubles hold exactly.
constexpr int kSamples = 17;
const double kGamma[kChannels] = {0.6, 1.0, 2.2};
const double kDirection[kChannels][3] = {{-60, 20, 5}, {-30, -40, 30}, {-20, 10, -70}};

// The pointers refer to the buffers inside `axes`. Moving a Ramp keeps them valid, while a copy
// would still point into the original.
struct Ramp {
    std::vector<double> lab;
    std::vector<std::vector<double>> axes;
    std::vector<const double*> axisPointers;
    std::vector<int> counts;
};

Ramp LabRamp()
{
    Ramp r;
    r.axes.resize(kChannels);
    for (int j = 0; j < kChannels; ++j) {
        for (int k = 0; k < kSamples; ++k) {
            const double d = k / (kSamples - 1.0);
            r.axes[std::size_t(j)].push_back(d);
            const double g = std::pow(d, kGamma[j]);
            // Rows follow one another channel by channel, three Lab values each. A channel starts
            // at (95, 0, 0) and has moved by |direction| * g, so dividing by the full length
            // leaves g = d^gamma.
            r.lab.insert(r.lab.end(), {95 + kDirection[j][0] * g, kDirection[j][1] * g, kDirection[j][2] * g});
        }
        r.counts.push_back(kSamples);
    }
    // Pointers are taken after the axes are complete, because push_back may move a buffer while it
    // grows.
    for (const auto& a : r.axes)
        r.axisPointers.push_back(a.data());
    return r;
}

TEST(CurveData, LabRampGivesTheNormalisedArcLength)
{
    Ramp ramp = LabRamp();
    LinearData data;
    // Kind 3 reads three Lab values per sample, and `false` turns the smoothing off so that the
    // response can be compared exactly.
    ASSERT_EQ(data.Setup(ramp.lab.data(), ramp.axisPointers.data(), 3, kChannels, ramp.counts.data(), false), 0);
    std::mt19937 rng(123);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int j = 0; j < kChannels; ++j) {
        SCOPED_TRACE(j);
        const auto& r = data.GetResponse(j);
        ASSERT_EQ(int(r.size()), kSamples);
        EXPECT_EQ(r.front(), 0.0);
        EXPECT_EQ(r.back(), 1.0);
        for (int k = 0; k < kSamples; ++k) {
            EXPECT_NEAR(r[std::size_t(k)], std::pow(k / (kSamples - 1.0), kGamma[j]), 1e-9);
            if (k > 0) {
                EXPECT_GT(r[std::size_t(k)], r[std::size_t(k - 1)]);
            }
        }
        // The end points have to be exact, not just close, so that no ink stays none and full ink
        // stays full.
        EXPECT_EQ(data.ApplyValue(0.0, j), 0.0);
        EXPECT_EQ(data.ApplyValue(1.0, j), 1.0);
        EXPECT_EQ(data.InvertValue(1.0, j), 1.0);
        // Forward and inverse are two monotone cubics: they undo each other
        // exactly at the samples and on a straight channel, and closely between.
        for (int k = 0; k < kSamples; ++k) {
            const double x = k / (kSamples - 1.0);
            EXPECT_NEAR(data.InvertValue(data.ApplyValue(x, j), j), x, 1e-9);
        }
        for (int t = 0; t < 100; ++t) {
            const double x = unit(rng);
            EXPECT_NEAR(data.InvertValue(data.ApplyValue(x, j), j), x, kGamma[j] == 1.0 ? 1e-9 : 3e-3);
        }
        // The channel form works in place and must agree with the single-value form.
        double values[3] = {0.0, 0.5, 1.0};
        ASSERT_EQ(data.ApplyChannel(values, 3, j), 0);
        EXPECT_EQ(values[0], 0.0);
        EXPECT_EQ(values[1], data.ApplyValue(0.5, j));
        EXPECT_NEAR(values[2], 1.0, 1e-12);
        ASSERT_EQ(data.InvertChannel(values, 3, j), 0);
        EXPECT_NEAR(values[1], 0.5, 1e-3);
    }
    // Two points of three channels, interleaved: points[1] is channel 1 of the first point and
    // points[3] is channel 0 of the second.
    std::vector<double> points{0.25, 0.5, 0.75, 0.0, 1.0, 0.3};
    const std::vector<double> before = points;
    ASSERT_EQ(data.ApplyAll(points.data(), 2), 0);
    EXPECT_EQ(points[1], data.ApplyValue(0.5, 1));
    EXPECT_EQ(points[3], 0.0);
    ASSERT_EQ(data.InvertAll(points.data(), 2), 0);
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_NEAR(points[i], before[i], 1e-3);
    // Channel 3 is one past the last, so it has no curve and yields 21.
    EXPECT_EQ(data.InvertChannel(points.data(), 1, 3), 21);

    // Reads the first 17 rows, which belong to channel 0, and keeps the length in Lab units:
    // sqrt(3600 + 400 + 25) is about 63.4.
    std::vector<double> arc(kSamples);
    ASSERT_EQ(ArcLengthParameters(kSamples, ramp.lab.data(), 3, arc.data()), 0);
    const double length = std::sqrt(60.0 * 60 + 20 * 20 + 5 * 5);
    EXPECT_NEAR(arc.back(), length, 1e-9);
    EXPECT_EQ(ArcLengthParameters(kSamples, nullptr, 3, arc.data()), 21);

    // Smoothed curves keep their ends and still rise.
    LinearData smoothed;
    ASSERT_EQ(smoothed.Setup(ramp.lab.data(), ramp.axisPointers.data(), 3, kChannels, ramp.counts.data(), true), 0);
    for (int j = 0; j < kChannels; ++j) {
        const auto& r = smoothed.GetResponse(j);
        EXPECT_EQ(r.front(), 0.0);
        EXPECT_EQ(r.back(), 1.0);
        for (std::size_t k = 1; k < r.size(); ++k)
            EXPECT_GT(r[k], r[k - 1]);
        // Smoothing bends the curve a little, so the middle is held only to 0.05.
        EXPECT_NEAR(smoothed.ApplyValue(0.5, j), std::pow(0.5, kGamma[j]), 0.05);
    }
}

// Mixes r and r^1.8 with weights 1 - 2r and 2r. It keeps 0 and 1 in place, since at r = 1 it gives
// -1 + 2 = 1, and darkens the middle: r = 0.5 gives 0.5^1.8, about 0.287.
double ToneShape(double r)
{
    return (1 - 2 * r) * r + std::pow(r, 1.8) * 2 * r;
}

// A density D absorbs 1 - 10^-D of the light. The response is that share relative to the strongest
// sample, passed through ToneShape and, for a falling ramp, turned round so that it also runs from
// 0 to 1.
TEST(CurveData, DensityRampsAreNormalisedAbsorptance)
{
    const int n = 6;
    const double axis[n] = {0, 0.2, 0.4, 0.6, 0.8, 1};
    const double rising[n] = {0.1, 0.4, 0.8, 1.1, 1.4, 1.6};
    const double falling[n] = {1.5, 1.2, 0.9, 0.5, 0.3, 0.2};
    // Kind 2: interleaved by four; channel 0 rises, channel 1 falls.
    std::vector<double> values;
    for (int k = 0; k < n; ++k)
        values.insert(values.end(), {rising[k], falling[k], 0, 0});
    const double* axes[2] = {axis, axis};
    const int counts[2] = {n, n};
    LinearData data;
    ASSERT_EQ(data.Setup(values.data(), axes, 2, 2, counts, false), 0);
    // The tone value of the weakest sample of the falling ramp. Dividing by one minus this value
    // brings the last response to exactly the end of the range, while the first becomes 0.
    const double lastFalling = ToneShape((1 - std::pow(10.0, -falling[n - 1])) / (1 - std::pow(10.0, -falling[0])));
    for (int k = 0; k < n; ++k) {
        // Densities count from the first sample. At k = 1 the ratio is (1 - 10^-0.3) / (1 -
        // 10^-1.5), about 0.499 / 0.968 = 0.515, before the tone shape.
        const double up = ToneShape((1 - std::pow(10.0, rising[0] - rising[k])) / (1 - std::pow(10.0, rising[0] - rising[n - 1])));
        EXPECT_NEAR(data.GetResponse(0)[std::size_t(k)], up, 1e-12) << k;
        const double down = ToneShape((1 - std::pow(10.0, -falling[k])) / (1 - std::pow(10.0, -falling[0])));
        EXPECT_NEAR(data.GetResponse(1)[std::size_t(k)], (1 - down) / (1 - lastFalling), 1e-12) << k;
    }
    // Kind 1 holds the same channel data one channel after the other.
    std::vector<double> byChannel(rising, rising + n);
    byChannel.insert(byChannel.end(), falling, falling + n);
    LinearData sequential;
    ASSERT_EQ(sequential.Setup(byChannel.data(), axes, 1, 2, counts, false), 0);
    // Exact equality holds because the layouts differ only in where a value is found, not in how
    // it is used.
    EXPECT_EQ(sequential.GetResponse(1), data.GetResponse(1));
}

TEST(CurveData, SetupRefusesMissingOrUnusableData)
{
    const double axis[3] = {0, 0.5, 1};
    const double* axes[1] = {axis};
    const int counts[1] = {3};
    const double values[9] = {90, 0, 0, 50, 0, 0, 10, 0, 0};
    // The value -1000 marks a measurement that was not made; one at the start is enough to refuse
    // the ramp with 19.
    const double unset[9] = {-1000.0, 0, 0, 50, 0, 0, 10, 0, 0};
    // Without any change of colour the arc length is 0, so there is nothing to normalise by.
    const double flat[9] = {50, 0, 0, 50, 0, 0, 50, 0, 0};
    LinearData data;
    EXPECT_EQ(data.Setup(nullptr, axes, 3, 1, counts, false), 21);
    EXPECT_EQ(data.Setup(values, nullptr, 3, 1, counts, false), 21);
    EXPECT_EQ(data.Setup(values, axes, 3, 1, nullptr, false), 21);
    EXPECT_EQ(data.Setup(unset, axes, 3, 1, counts, false), 19);
    EXPECT_EQ(data.Setup(values, axes, 6, 1, counts, false), 20);
    // Kind 2 holds four values per sample, so a fifth channel has no data.
    EXPECT_EQ(data.Setup(values, axes, 2, 5, counts, false), 20);
    EXPECT_EQ(data.Setup(flat, axes, 3, 1, counts, false), 20);
    EXPECT_EQ(data.GetChannelCount(), 0);
    // Nothing set up: the forward operations pass values through, the
    // inverse reports missing curves.
    double v[2] = {0.3, 0.7};
    EXPECT_EQ(data.ApplyChannel(v, 2, 0), 0);
    EXPECT_EQ(v[0], 0.3);
    EXPECT_EQ(data.InvertChannel(v, 2, 0), 21);
    // Earlier refusals must not block a later valid setup of the same object.
    ASSERT_EQ(data.Setup(values, axes, 3, 1, counts, false), 0);
    EXPECT_EQ(data.GetChannelCount(), 1);
}

}  // namespace

namespace {

// One item per entry of `extras` (columnCount - 3 values each), every
// ladder 0, 0.5, 1.
struct Plan {
    // Holds one group per item, for the columns beyond the three that have ladders.
    std::vector<double> extras;
    std::vector<double> ladder{0, 0.5, 1};
    std::vector<const double*> ladders;
    std::vector<int> levelCounts;
    // Index 0 is the ink limit, 1 to 12 are the channel weights and 13 to 24 the channel maxima.
    double limits[25] = {};
};

// Sets up and fills the set from a plan, and returns the first status that is not 0. A weight or
// maximum of 0 counts as not given and becomes 1, so a test cannot ask for a real 0 here. The plan
// is changed in the process.
int Build(CurveDataSet& set, int columns, int items, Plan& plan, double inkLimit)
{
    plan.levelCounts.assign(std::size_t(3 * items), 3);
    // Assigned anew on each call because a copied Plan still points to the ladder of the plan it
    // came from.
    plan.ladders.assign(std::size_t(3 * items), plan.ladder.data());
    const int status = set.SetupItems(1, columns, items, 3, plan.levelCounts.data());
    if (status != 0)
        return status;
    plan.limits[0] = inkLimit;
    for (int j = 0; j < 12; ++j) {
        if (plan.limits[1 + j] == 0.0 && j < columns)
            plan.limits[1 + j] = 1.0;
        if (plan.limits[13 + j] == 0.0)
            plan.limits[13 + j] = 1.0;
    }
    return set.SetValues(plan.extras.data(), plan.ladders.data(), plan.limits);
}

TEST(CurveDataSet, SetupChecksItsArguments)
{
    CurveDataSet set;
    const int levels[3] = {3, 3, 501};
    const int fine[3] = {3, 3, 3};
    const int curves[25] = {3, 3, 3};
    // The calls change one argument at a time from a valid set: too many columns, a ladder of 501
    // levels, a kind of 12 in either place, a curve of 501 samples. A missing level list matters
    // only when there are items, so null with 0 items is accepted.
    EXPECT_EQ(set.Setup(1, 25, 1, fine, curves, 3, 3), 20);
    EXPECT_EQ(set.Setup(1, 3, 1, levels, curves, 3, 3), 20);
    EXPECT_EQ(set.Setup(12, 3, 1, fine, curves, 3, 3), 20);
    EXPECT_EQ(set.Setup(1, 3, 1, fine, curves, 12, 3), 20);
    const int longCurve[3] = {3, 501, 3};
    EXPECT_EQ(set.Setup(1, 3, 1, fine, longCurve, 3, 3), 20);
    EXPECT_EQ(set.Setup(1, 3, 1, nullptr, curves, 3, 3), 21);
    EXPECT_EQ(set.Setup(1, 3, 0, nullptr, curves, 3, 3), 0);

    EXPECT_EQ(set.SetMode(2), 0);
    // A refused mode leaves the current one in place, as the next line confirms.
    EXPECT_EQ(set.SetMode(4), 20);
    EXPECT_EQ(set.GetMode(), 2);
    // Curve samples: the first at 0, then strictly rising within 0..1.
    ASSERT_EQ(set.Setup(1, 3, 0, nullptr, curves, 3, 3), 0);
    EXPECT_EQ(set.Validate(), 20);
    for (auto& samples : set.CurveSamples())
        samples = {0.0, 0.4, 1.0};
    EXPECT_EQ(set.Validate(), 0);
    // The samples now read 0, 0.4, 0.3 and fall at the end, which breaks the strict rise.
    set.CurveSamples()[1][2] = 0.3;
    EXPECT_EQ(set.Validate(), 20);
    EXPECT_EQ(set.SetMode(0), 0);
    EXPECT_EQ(set.GetMode(), 0);
    // The curve is valid again, so the failure that follows comes from mode 0, which does not
    // accept this set without items.
    set.CurveSamples()[1][2] = 1.0;
    EXPECT_EQ(set.Validate(), 20);
}

// A combination counts when its weighted sum is within the limit, or when lowering one channel by
// a level brings it within. For the first case (1, 1, 0.5) sums to 2.5 but steps back to 2.0 and
// counts, while (1, 1, 1) steps back to 2.5 and does not: 27 - 1 = 26.
TEST(CurveDataSet, CountsTheCombinationsOnAndInsideTheInkLimit)
{
    struct Case {
        int columns;
        std::vector<double> extras;
        double inkLimit;
        double weight0, maximum0;
        int want;
    };
    const Case cases[] = {
        // 27 combinations; only (1, 1, 1) lies beyond the limit with every
        // step back beyond it too.
        {3, {}, 2.0, 1.0, 1.0, 26},
        // Ladder 0 stops after 0.5, the first level above 0.4: 2 x 3 x 3.
        {3, {}, 2.0, 1.0, 0.4, 18},
        // The second item's fixed channel alone passes the limit.
        {4, {0.0, 1.0}, 2.0, 2.5, 1.0, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        CurveDataSet set;
        Plan plan;
        plan.extras = c.extras;
        plan.limits[1] = c.weight0;
        plan.limits[13] = c.maximum0;
        // In the four-column case the fixed channel comes first and has the weight 2.5, while the
        // ladder channels weigh 0.5. The first item then sums to at most 1.5 and keeps all 27
        // combinations, and the second starts at 2.5 and adds none.
        if (c.columns == 4)
            plan.limits[2] = plan.limits[3] = plan.limits[4] = 0.5;
        const int items = c.columns == 3 ? 1 : int(c.extras.size());
        ASSERT_EQ(Build(set, c.columns, items, plan, c.inkLimit), 0);
        // Starts at -1 so that a call which does not write its result is noticed. The getter must
        // then return the same count.
        int count = -1;
        ASSERT_EQ(set.CountBoundaryPoints(&count), 0);
        EXPECT_EQ(count, c.want);
        EXPECT_EQ(set.GetBoundaryCount(), c.want);
    }
}

TEST(CurveDataSet, ValidatesItemsAndCopiesWhole)
{
    CurveDataSet set;
    Plan plan;
    // Two extra channels: the items with the other channel at 0 make each
    // channel's ladder; every other item sits on exactly one of its levels.
    plan.extras = {0, 0, 0.5, 0, 0, 0.5, 0.5, 0.5};
    // Five weights of 1 add up to the limit of 5.0, as validation expects.
    ASSERT_EQ(Build(set, 5, 4, plan, 5.0), 0);
    ASSERT_EQ(set.SetMode(1), 0);
    EXPECT_EQ(set.Validate(), 0);

    CurveDataSet copy(set);
    EXPECT_EQ(copy.Equals(set), 1);
    CurveDataSet other;
    other = set;
    EXPECT_EQ(other.Equals(set), 1);

    Plan offLadder = plan;
    // Changes the first extra of the last item to 0.25, which is not among the levels 0 and 0.5
    // that the other items define.
    offLadder.extras[6] = 0.25;
    CurveDataSet bad;
    ASSERT_EQ(Build(bad, 5, 4, offLadder, 5.0), 0);
    bad.SetMode(1);
    EXPECT_EQ(bad.Validate(), 20);
    EXPECT_EQ(bad.Equals(set), 0);

    Plan falling = plan;
    // The levels go 0, 0.5, 0.4, so the ladder no longer rises. SetValues accepts this, and
    // Validate is what reports it.
    falling.ladder = {0, 0.5, 0.4};
    ASSERT_EQ(Build(bad, 5, 4, falling, 5.0), 0);
    EXPECT_EQ(bad.Validate(), 20);

    Plan light = plan;
    light.limits[1] = 0.5;  // weights sum to 4.5, not 5
    ASSERT_EQ(Build(bad, 5, 4, light, 5.0), 0);
    EXPECT_EQ(bad.Validate(), 20);

    // SetValues refuses what it cannot hold or read.
    Plan nan = plan;
    // The same sizes were accepted above, so the NaN alone causes the refusal.
    nan.extras[0] = std::nan("");
    EXPECT_EQ(Build(bad, 5, 4, nan, 5.0), 20);
    Plan wide = plan;
    // Thirteen columns leave ten extras for each of the four items. The limits have room for
    // twelve weights, so the thirteenth column cannot be held.
    wide.extras.assign(4 * 10, 0.0);
    EXPECT_EQ(Build(bad, 13, 4, wide, 5.0), 20);
    EXPECT_EQ(bad.SetValues(nullptr, nullptr, nullptr), 21);
}

TEST(CurveDataSet, ChannelRangesCapTheMode)
{
    ChannelRanges a;
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.tableA[11], std::make_pair(0.0, 1.0));
    EXPECT_EQ(a.tableB[12], std::make_pair(0.0, 0.0));
    // Direct assignment to the member takes any value; the cap of 50 is applied when another
    // object is assigned from it. Assigning an object to itself must leave it unchanged.
    a.mode = 80;
    ChannelRanges b;
    b.Assign(a);
    EXPECT_EQ(b.mode, 50);
    b.Assign(b);
    EXPECT_EQ(b.mode, 50);
}

}  // namespace
