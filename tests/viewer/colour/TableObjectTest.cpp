/*
 * Exercises TableObject, a grid of multi-channel entries over one or more axes, stored in a chosen
 * sample type. Entries go in as decoded values, are held as raw samples, and come back through
 * decoding, range queries or interpolation at coordinates running from 0 to 1 along an axis. The
 * constructor takes the value kind, the input space, the sample type, the channel count, the axis
 * count and the axis sizes. Lookups and copies report trouble through nonzero status codes, while
 * a grid that cannot be held makes the constructor throw. Each test builds its own tables, so the
 * tests share no state and can run in any order.
 */
#include "viewer/colour/TableObject.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <vector>

namespace {

// Raw sample of entry `index`, channel `ch`, read from a one-point copy.
double RawOf(const TableObject& t, int ch)
{
    // Flagging a single channel makes the range query look at that channel alone. With one point
    // in the table the minimum and maximum are the same sample, so either is the raw value; a
    // larger table with differing samples fails the equality check.
    std::vector<std::uint16_t> flags(std::size_t(t.GetChannels()), 0);
    flags[std::size_t(ch)] = 1;
    double lo = 0, hi = 0;
    t.GetValueRange(flags.data(), lo, hi);
    EXPECT_EQ(lo, hi);
    return lo;
}

// One row of the encoding table: `in` goes through EncodeEntry, `raw` is the stored sample and
// `decoded` is what DecodeEntry returns. The tolerance applies to the decoded values; raw samples
// must match exactly.
struct EncodingCase {
    int kind, type;
    double in[3];
    double raw[3];
    double decoded[3];
    double tolerance;
};

TEST(TableObject, EncodesAndDecodesByKindAndSampleType)
{
    // Kind 4 at 8 bits stores 60 as 60 * 255 / 100 = 153 and shifts the other two channels by 128,
    // so -200 and 300 clamp to 0 and 255 and decode to -128 and 127. Kind 5 stores the third
    // channel 359 as 359 * 255 / 360 = 254.3, cut to 254, and decodes it as 254 * 360 / 256 =
    // 357.1875. At 16 bits kind 4 uses 256 steps per unit: (127 + 128) * 256 = 65280. Kind 2
    // rounds without scaling, so 12.5 becomes 13. Types 4 and 5 keep the input as float or double.
    const EncodingCase cases[] = {
        {4, 0, {100, 0, 0}, {255, 128, 128}, {100, 0, 0}, 1e-9},
        {4, 0, {60, -200, 300}, {153, 0, 255}, {60, -128, 127}, 1e-9},
        {5, 0, {60, 20, 180}, {153, 20, 128}, {60, 20, 180}, 1e-9},
        {5, 0, {60, 20, 359}, {153, 20, 254}, {60, 20, 357.1875}, 1e-9},
        {1, 1, {1.0, 1.2, 0.5}, {65535, 65535, 32768}, {1, 1, 32768 / 65535.0}, 1e-9},
        {1, 0, {0, -0.5, 1}, {0, 0, 255}, {0, 0, 1}, 1e-12},
        {4, 1, {100, -128, 127}, {65535, 0, 65280}, {100, -128, 127}, 1e-9},
        // Adding 0.5 and truncating toward zero moves negatives up by one step.
        {4, 2, {100, -50, 50}, {32767, -12799, 12800}, {100, -49.99609375, 50}, 1e-9},
        {4, 3, {100, -1, 1}, {2147483647, -1073741823, 1073741824}, {100, -1, 1}, 1e-8},
        {5, 1, {100, 10, 360}, {65535, 2560, 65535}, {100, 10, 360}, 1e-6},
        {1, 3, {1, 0.5, -2}, {2147483647, 1073741824, -2147483647}, {1, 0.5, -1}, 1e-9},
        {2, 1, {12.4, 12.5, 70000}, {12, 13, 65535}, {12, 13, 65535}, 0},
        {1, 4, {0.1, 0.2, 0.3}, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, 0},
        {4, 5, {12.25, -3.5, 99}, {12.25, -3.5, 99}, {12.25, -3.5, 99}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type << " in " << c.in[0]);
        const std::int32_t size = 1;
        // One point on one axis, as RawOf requires.
        TableObject t(c.kind, 1, c.type, 3, 1, &size);
        // Marking the point missing first lets the next check prove that EncodeEntry clears the
        // mark.
        t.MarkAllMissing();
        t.EncodeEntry(0, c.in);
        EXPECT_FALSE(t.IsMissing(0));
        double out[3];
        t.DecodeEntry(0, out);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(RawOf(t, ch), c.raw[ch]) << "channel " << ch;
            EXPECT_NEAR(out[ch], c.decoded[ch], c.tolerance) << "channel " << ch;
        }
    }
}

TEST(TableObject, DecodeValuesScalesRawValuesExceptForHues)
{
    // The raw values are passed in directly, so the tables need no entries; the grid size plays no
    // part in the result.
    const std::int32_t size = 2;
    const double raw[3] = {255, 0, 128};
    double out[3];
    TableObject lab(4, 1, 0, 3, 1, &size);
    lab.DecodeValues(raw, out);
    EXPECT_NEAR(out[0], 100, 1e-12);
    EXPECT_EQ(out[1], -128);
    TableObject lch(5, 1, 0, 3, 1, &size);
    lch.DecodeValues(raw, out);
    // The hue stays at its raw 128 here, whereas DecodeEntry turns the same 8-bit sample into 180
    // degrees. Callers of DecodeValues have to scale hues themselves.
    EXPECT_EQ(out[2], 128);
    TableObject normalised(1, 1, 0, 3, 1, &size);
    normalised.DecodeValues(raw, out);
    EXPECT_NEAR(out[0], 1, 1e-15);
}

TEST(TableObject, InterpolateAtTheEndsReturnsTheEndEntries)
{
    // Different axis sizes make a mix-up of the two strides show in the results.
    const std::int32_t sizes[2] = {3, 4};
    TableObject t(2, 1, TableObject::kDouble, 2, 2, sizes);
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t j = 0; j < 4; ++j) {
            const std::int32_t at[2] = {i, j};
            const double e[2] = {10.0 * i + j, -1.0 * i * j};
            ASSERT_EQ(t.SetEntryAt(e, at), 0);
        }
    double out[2];
    // Coordinate 1 lands on the last grid point, (2, 3), which has no cell above it. Its entry is
    // 10 * 2 + 3 = 23 and -2 * 3 = -6, so the result must not draw on anything past the end.
    const double zero[2] = {0, 0}, one[2] = {1, 1};
    ASSERT_EQ(t.Interpolate(zero, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    ASSERT_EQ(t.Interpolate(one, out), 0);
    EXPECT_EQ(out[0], 23);
    EXPECT_EQ(out[1], -6);

    // Signed 16-bit tables can be encoded and decoded but not interpolated; they give the same
    // status 1 as a sample type that does not exist.
    TableObject signed16(2, 1, TableObject::kInt16, 2, 2, sizes);
    EXPECT_EQ(signed16.Interpolate(one, out), 1);
    TableObject unknownType(2, 1, 6, 2, 2, sizes);
    EXPECT_EQ(unknownType.Interpolate(one, out), 1);
    // A NaN coordinate gets its own status, 4, since it cannot select a cell.
    const double nan[2] = {std::nan(""), 0.5};
    EXPECT_EQ(t.Interpolate(nan, out), 4);
}

TEST(TableObject, GridCoordinatesAreCheckedAsOneIndex)
{
    const std::int32_t sizes[2] = {3, 4};
    TableObject t(1, 1, TableObject::kDouble, 1, 2, sizes);
    const double v[1] = {0.5};
    // With four points per row the combined index is 4 * i + j, and the grid holds indexes 0 to
    // 11. So (3, 0) is 12, one past the end, (0, -1) is -1, and (0, 5) is 5, which is inside.
    const std::int32_t atEnd[2] = {3, 0}, negative[2] = {0, -1}, nextRow[2] = {0, 5};
    EXPECT_EQ(t.SetEntryAt(v, atEnd), 23);
    EXPECT_EQ(t.SetEntryAt(v, negative), 23);
    // The -1 is a sentinel: a refused read must leave the caller's buffer as it was.
    double out[1] = {-1};
    EXPECT_EQ(t.GetEntryAt(out, atEnd), 23);
    EXPECT_EQ(out[0], -1);
    EXPECT_TRUE(t.IsMissingAt(atEnd));
    // Only the combined index is checked: (0, 5) is (1, 1).
    ASSERT_EQ(t.SetEntryAt(v, nextRow), 0);
    const std::int32_t same[2] = {1, 1};
    ASSERT_EQ(t.GetEntryAt(out, same), 0);
    EXPECT_EQ(out[0], 0.5);

    double c[2];
    EXPECT_EQ(t.IndexToCoordinates(c, 12), 1);
    EXPECT_EQ(t.IndexToCoordinates(c, -1), 1);
    // Index 7 is (1, 3), giving 1 / 2 and 3 / 3; index 9 further down is (2, 1), whose second
    // coordinate is 1 / 3.
    ASSERT_EQ(t.IndexToCoordinates(c, 7), 0);
    EXPECT_EQ(c[0], 0.5);
    EXPECT_EQ(c[1], 1.0);
    ASSERT_EQ(t.IndexToCoordinates(c, 9), 0);
    EXPECT_NEAR(c[1], 1.0 / 3.0, 1e-15);
    // The coordinates come as one flat array, two doubles per point here, with the last axis
    // running fastest.
    std::unique_ptr<double[]> all;
    ASSERT_EQ(t.GetGridCoordinates(all), 0);
    for (int p = 0; p < 12; ++p) {
        EXPECT_EQ(all[std::size_t(2 * p)], (p / 4) / 2.0);
        EXPECT_EQ(all[std::size_t(2 * p + 1)], (p % 4) / 3.0);
    }
    EXPECT_EQ(t.GetFirstAxisSize(), 3);
    // A slice is the product of all axis sizes but the first: 4 here, and 3 * 4 * 5 = 60 for the
    // four-axis table below.
    EXPECT_EQ(t.GetSliceSize(), 4);
    // With fewer than three axes the call leaves the output untouched, so callers must preset it.
    std::int32_t three[3] = {-1, -1, -1};
    t.GetLastThreeAxisSizes(0, three);
    EXPECT_EQ(three[0], -1);
    const std::int32_t sizes4[4] = {2, 3, 4, 5};
    TableObject four(1, 1, TableObject::kUInt8, 1, 4, sizes4);
    four.GetLastThreeAxisSizes(0, three);
    EXPECT_EQ(three[0], 3);
    EXPECT_EQ(three[2], 5);
    EXPECT_EQ(four.GetSliceSize(), 60);
}

TEST(TableObject, CopiesBetweenCompatibleInputSpacesOnly)
{
    const std::int32_t sizes[2] = {2, 3};
    // The same six points arranged differently: equal point counts are not enough for a copy.
    const std::int32_t other[2] = {3, 2};
    TableObject space3(1, 3, TableObject::kDouble, 2, 2, sizes);
    const double e[2] = {0.25, 0.75};
    space3.FillAll(e);
    TableObject space4(1, 4, TableObject::kUInt16, 2, 2, sizes);
    // Starting with every point missing shows that the copy clears the marks as well as writing
    // samples.
    space4.MarkAllMissing();
    EXPECT_EQ(space3.CopyTo(space4), 0);
    double out[2];
    space4.DecodeEntry(5, out);
    // The copy converts from double to 16 bits, so the value may move by half a step.
    EXPECT_NEAR(out[1], 0.75, 0.5 / 65535);
    EXPECT_FALSE(space4.IsMissing(5));
    TableObject space2(1, 2, TableObject::kDouble, 2, 2, sizes);
    EXPECT_EQ(space3.CopyTo(space2), 6);
    EXPECT_EQ(space2.CopyTo(space3), 6);
    TableObject otherGrid(1, 3, TableObject::kDouble, 2, 2, other);
    EXPECT_EQ(space3.CopyTo(otherGrid), 4);
    EXPECT_EQ(space3.CopyToChecked(nullptr), 21);
    // The sizes agree, but SameGrid also takes the input space into account. Spaces 3 and 4 form a
    // reversed pair, which InputSpacesDiffer accepts as compatible and CopyTo allows.
    EXPECT_FALSE(space3.SameGrid(space4));
    EXPECT_TRUE(space3.IsReversedInputPair(space4));
    EXPECT_FALSE(space3.InputSpacesDiffer(space4));
    EXPECT_TRUE(space3.InputSpacesDiffer(space2));
    // A target with more channels gets zeros beyond this table's entry.
    TableObject wider(2, 3, TableObject::kDouble, 4, 2, sizes);
    // The nines ensure that the zero read from channel 3 was written by the copy and was not there
    // beforehand.
    wider.FillAll(std::vector<double>{9, 9, 9, 9}.data());
    ASSERT_EQ(space3.CopyTo(wider), 0);
    double w[4];
    wider.DecodeEntry(0, w);
    EXPECT_EQ(w[1], 0.75);
    EXPECT_EQ(w[3], 0);
}

TEST(TableObject, FillMissingExtrapolatesFromBelow)
{
    const std::int32_t size = 4;
    TableObject line(2, 1, TableObject::kDouble, 2, 1, &size);
    line.MarkAllMissing();
    line.EncodeEntry(0, std::vector<double>{1, 10}.data());
    line.EncodeEntry(1, std::vector<double>{3, 7}.data());
    ASSERT_EQ(line.FillMissing(), 0);
    double out[2];
    // Continues the line through points 0 and 1: 2 * 3 - 1 = 5 and 2 * 7 - 10 = 4.
    line.DecodeEntry(2, out);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[1], 4);
    EXPECT_FALSE(line.IsMissing(2));
    // Point 2, filled in the same pass, is not a neighbour: point 3 comes
    // from points 1 and 0 (3 * entry(1) - 2 * entry(0)).
    line.DecodeEntry(3, out);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 1);

    // Two axes: the estimates along each axis are weighted by nearness.
    const std::int32_t sizes[2] = {3, 3};
    TableObject plane(2, 1, TableObject::kDouble, 1, 2, sizes);
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t j = 0; j < 3; ++j) {
            const std::int32_t at[2] = {i, j};
            const double v[1] = {double(i * i + 2 * j)};
            plane.SetEntryAt(v, at);
        }
    // Point 8 is (2, 2) and held 4 + 4 = 8. Its neighbours are (1, 2) = 5 and (0, 2) = 4 on axis
    // 0, and (2, 1) = 6 and (2, 0) = 4 on axis 1. The estimates 6 and 8 average to 7, which also
    // tells a filled point from the old sample.
    plane.MarkMissing(8);
    ASSERT_EQ(plane.FillMissing(), 0);
    plane.DecodeEntry(8, out);
    // along axis 0: 2 * 5 - 4 = 6; along axis 1: 2 * 7 - 6 = 8; equal weights.
    EXPECT_EQ(out[0], 7);
    // No valid point below beyond coordinate 0 gives no estimate.
    TableObject lone(2, 1, TableObject::kDouble, 1, 1, &size);
    lone.MarkAllMissing();
    lone.EncodeEntry(0, std::vector<double>{1}.data());
    // Success does not mean that no gaps remain: two valid points are needed along an axis to
    // extrapolate, and here there is one. Callers who need a full table must check IsMissing
    // afterwards.
    ASSERT_EQ(lone.FillMissing(), 0);
    EXPECT_TRUE(lone.IsMissing(1));
}

TEST(TableObject, ValueRangeRemapAndOffsetWorkOnIncludedChannels)
{
    const std::int32_t size = 3;
    TableObject t(2, 1, TableObject::kUInt8, 2, 1, &size);
    const double e[3][2] = {{10, 100}, {30, 5}, {20, 250}};
    for (int p = 0; p < 3; ++p)
        t.EncodeEntry(p, e[p]);
    double lo, hi;
    const std::uint16_t first[2] = {1, 0}, second[2] = {0, 1}, both[2] = {1, 1};
    t.GetValueRange(first, lo, hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 30);
    // With both channels included, one range spans them together: 5 and 250 both come from the
    // second channel.
    t.GetValueRange(both, lo, hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 250);

    // A missing mark leaves the samples in place, and the range, remap and offset calls still
    // include them. Point 1 holds 30 and 5: the 30 maps to (30 - 10) * 200 / 20 = 200 and the 5
    // becomes 15, and these are the upper and lower ends found below.
    t.MarkMissing(1);
    ASSERT_EQ(t.RemapChannels(first, 10, 30, 0, 200), 0);
    t.GetValueRange(first, lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 200);
    ASSERT_EQ(t.OffsetChannels(second, 10), 0);
    // The upper end is 250 + 10 = 260, which does not fit in 8 bits.
    t.GetValueRange(second, lo, hi);
    EXPECT_EQ(lo, 15);
    EXPECT_EQ(hi, 255);  // clamped to the sample range
    EXPECT_TRUE(t.IsMissing(1));
}

TEST(TableObject, InputCoordinatesFollowTheOtherTablesKind)
{
    const std::int32_t sizes[3] = {2, 2, 2};
    TableObject space3(1, 3, TableObject::kDouble, 1, 3, sizes);
    TableObject space4Lab(4, 4, TableObject::kDouble, 3, 3, sizes);
    TableObject space3Lab(4, 3, TableObject::kDouble, 3, 3, sizes);
    TableObject space2Kind2(2, 2, TableObject::kDouble, 3, 3, sizes);
    const double p[3] = {50, 0, 127};
    double out[3];
    // The other table's kind decides the scaling: 50 / 100 = 0.5 for the first coordinate and (127
    // + 128) / 255 = 1 for the third.
    space3.ToInputCoordinates(p, out, space3Lab);
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[2], 1.0);
    // The reversed pair reverses the point before scaling.
    space3.ToInputCoordinates(p, out, space4Lab);
    EXPECT_DOUBLE_EQ(out[0], 1.27);
    EXPECT_DOUBLE_EQ(out[2], 178.0 / 255.0);
    space3.ToInputCoordinates(p, out, space2Kind2);
    EXPECT_DOUBLE_EQ(out[0], 50 * 0.3921568627450981);
    TableObject labInput(1, 2, TableObject::kDouble, 1, 3, sizes);
    // NormaliseInput goes by the table's own input space: space 2 maps 0 to (0 + 128) / 255, while
    // space 3 passes the point through unchanged.
    labInput.NormaliseInput(p, out);
    EXPECT_DOUBLE_EQ(out[1], 128.0 / 255.0);
    space3.NormaliseInput(p, out);
    EXPECT_EQ(out[0], 50);
}

// Tables over 1 to 6 axes of every interpolating sample type reproduce a
// multilinear function (channel 0) and an affine one (channel 1) to the
// sample type's rounding.
TEST(TableObject, InterpolationReproducesMultilinearFunctions)
{
    // A fixed seed keeps the data the same from run to run, so a failure can be repeated.
    std::mt19937 rng(61);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int types[] = {TableObject::kUInt8, TableObject::kUInt16, TableObject::kInt32,
                         TableObject::kFloat, TableObject::kDouble};
    // One limit per entry of `types`. Interpolation inside the grid is a weighted mean of stored
    // samples, so its error cannot exceed that of one sample: half a step for the unsigned types,
    // plus a little for arithmetic.
    const double tolerance[] = {0.5 / 255 + 1e-12, 0.5 / 65535 + 1e-12, 1e-9, 1e-6, 1e-12};
    for (int axes = 1; axes <= 6; ++axes) {
        std::vector<std::int32_t> sizes = std::vector<std::int32_t>(std::size_t(axes));
        std::vector<double> slope = std::vector<double>(std::size_t(axes));
        std::vector<double> shift = slope;
        for (int i = 0; i < axes; ++i) {
            // Sizes vary from 2 to 5 and differ between neighbouring axes, so a wrong stride shows
            // up while the grid stays small: six axes give 4 * 3 * 2 * 5 * 4 * 3 = 1440 points.
            sizes[std::size_t(i)] = 2 + (i * 3 + axes) % 4;
            // Slopes of at most 0.9 / axes keep the sum between 0.05 and 0.95. Kind 1 clamps
            // integer samples to 0 to 1, and a clamped value would break the linearity being
            // tested.
            slope[std::size_t(i)] = 0.9 / axes * unit(rng);
            shift[std::size_t(i)] = unit(rng);
        }
        auto f = [&](const double* x, double* e) {
            double product = 1.0, sum = 0.05;
            for (int i = 0; i < axes; ++i) {
                // Each factor is linear in its own coordinate and at most 1, so the product is
                // linear along every axis and stays in range. Multilinear interpolation reproduces
                // such a function exactly, whatever the grid spacing.
                product *= (shift[std::size_t(i)] + x[i]) / (1.0 + shift[std::size_t(i)]);
                sum += slope[std::size_t(i)] * x[i];
            }
            e[0] = 0.1 + 0.8 * product;
            e[1] = sum;
        };
        for (int ti = 0; ti < 5; ++ti) {
            SCOPED_TRACE(testing::Message() << axes << " axes, sample type " << types[ti]);
            TableObject t(1, 1, types[ti], 2, axes, sizes.data());
            std::vector<double> x = std::vector<double>(std::size_t(axes));
            double e[2];
            for (std::int32_t p = 0; p < t.GetPoints(); ++p) {
                ASSERT_EQ(t.IndexToCoordinates(x.data(), p), 0);
                f(x.data(), e);
                t.EncodeEntry(p, e);
            }
            for (int trial = 0; trial < 200; ++trial) {
                // The first two trials sit on the far and near corners of the grid; the others are
                // random points inside.
                for (auto& v : x)
                    v = trial == 0 ? 1.0 : trial == 1 ? 0.0 : unit(rng);
                double want[2], got[2];
                f(x.data(), want);
                ASSERT_EQ(t.Interpolate(x.data(), got), 0);
                EXPECT_NEAR(got[0], want[0], tolerance[ti]);
                EXPECT_NEAR(got[1], want[1], tolerance[ti]);
            }
        }
    }
}

// lcms2's float CLUT stage on the same grid and data: linear and bilinear for
// one and two inputs (any data), tetrahedral from three inputs on (affine
// data, where it equals the multilinear result).
TEST(TableObject, InterpolationAgreesWithLcms2Clut)
{
    std::mt19937 rng(1961);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int axes = 1; axes <= 6; ++axes) {
        SCOPED_TRACE(testing::Message() << axes << " axes");
        const bool anyData = axes <= 2;
        std::vector<std::int32_t> sizes = std::vector<std::int32_t>(std::size_t(axes));
        std::vector<cmsUInt32Number> clutPoints = std::vector<cmsUInt32Number>(std::size_t(axes));
        // Up to three axes use 33, 25 and 17 points; beyond that sizes alternate between 4 and 5,
        // which holds six axes to 8000 points.
        for (int i = 0; i < axes; ++i)
            clutPoints[std::size_t(i)] = cmsUInt32Number(sizes[std::size_t(i)] = axes <= 3 ? 33 - 8 * i : 4 + i % 2);
        TableObject t(1, 1, TableObject::kUInt16, 3, axes, sizes.data());
        std::vector<double> w(std::size_t(3 * axes));
        // Weights below 1 / axes keep each weighted sum within 0 to 1, so encoding does not clamp
        // it and the data stays affine.
        for (auto& v : w)
            v = unit(rng) / axes;
        // Three outputs per point, with the last input running fastest: the order of the table's
        // own index and the one lcms2 expects.
        std::vector<float> clut(std::size_t(t.GetPoints()) * 3);
        std::vector<double> x = std::vector<double>(std::size_t(axes));
        for (std::int32_t p = 0; p < t.GetPoints(); ++p) {
            t.IndexToCoordinates(x.data(), p);
            double e[3];
            for (int ch = 0; ch < 3; ++ch) {
                e[ch] = 0.0;
                for (int i = 0; i < axes; ++i)
                    e[ch] += w[std::size_t(ch * axes + i)] * x[std::size_t(i)];
                if (anyData)
                    e[ch] = unit(rng);
            }
            t.EncodeEntry(p, e);
            // Reading the entry back gives lcms2 the same 16-bit rounded data that the table
            // holds, so what is compared is the interpolation and not the rounding.
            t.DecodeEntry(p, e);
            for (int ch = 0; ch < 3; ++ch)
                clut[std::size_t(p) * 3 + std::size_t(ch)] = float(e[ch]);
        }
        cmsPipeline* pipe = cmsPipelineAlloc(nullptr, cmsUInt32Number(axes), 3);
        ASSERT_NE(pipe, nullptr);
        cmsStage* stage = cmsStageAllocCLutFloatGranular(nullptr, clutPoints.data(), cmsUInt32Number(axes), 3, clut.data());
        ASSERT_NE(stage, nullptr);
        // Once inserted, the stage belongs to the pipeline, and cmsPipelineFree releases both.
        ASSERT_TRUE(cmsPipelineInsertStage(pipe, cmsAT_END, stage));
        for (int trial = 0; trial < 300; ++trial) {
            float in[6];
            for (int i = 0; i < axes; ++i) {
                // The coordinate is rounded to float before the table sees it, so both sides
                // evaluate exactly the same point.
                in[i] = float(trial == 0 ? 1.0 : unit(rng));
                x[std::size_t(i)] = in[i];
            }
            float want[3];
            cmsPipelineEvalFloat(in, want, pipe);
            double got[3];
            ASSERT_EQ(t.Interpolate(x.data(), got), 0);
            // Rounding to 16 bits leaves affine data affine within one step.
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(got[ch], want[ch], anyData ? 2e-6 : 1.0 / 65535);
        }
        cmsPipelineFree(pipe);
    }
}

TEST(TableObject, CloneAsTypeKeepsValuesAndGaps)
{
    const std::int32_t sizes[3] = {3, 2, 4};
    TableObject t(1, 3, TableObject::kDouble, 2, 3, sizes);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::int32_t p = 0; p < t.GetPoints(); ++p) {
        const double e[2] = {unit(rng), unit(rng)};
        t.EncodeEntry(p, e);
    }
    // The gap has to survive both conversions, from double to 16 bits and back.
    t.MarkMissing(5);
    std::unique_ptr<TableObject> narrow, back;
    ASSERT_EQ(t.CloneAsType(narrow, TableObject::kUInt16), 0);
    ASSERT_TRUE(narrow);
    EXPECT_TRUE(narrow->SameGrid(t));
    EXPECT_EQ(narrow->GetSampleType(), TableObject::kUInt16);
    ASSERT_EQ(narrow->CloneAsType(back, TableObject::kDouble), 0);
    for (std::int32_t p = 0; p < t.GetPoints(); ++p) {
        double a[2], b[2];
        t.DecodeEntry(p, a);
        back->DecodeEntry(p, b);
        EXPECT_NEAR(a[0], b[0], 1.0 / 65535);
        EXPECT_NEAR(a[1], b[1], 1.0 / 65535);
        EXPECT_EQ(back->IsMissing(p), p == 5);
    }
    std::unique_ptr<TableObject> like;
    // CreateLike takes the grid and the input space from this table, but the kind, sample type and
    // channel count from its arguments. Missing marks are not carried over: point 5 is a gap in
    // the source and not in the result.
    ASSERT_EQ(t.CreateLike(like, 4, TableObject::kUInt8, 3), 0);
    EXPECT_EQ(like->GetChannels(), 3);
    EXPECT_EQ(like->GetInputSpace(), 3);
    EXPECT_EQ(like->GetPoints(), 24);
    EXPECT_FALSE(like->IsMissing(5));
}

TEST(TableObject, GridsThatCannotBeHeldAreRefused)
{
    // In 32-bit arithmetic this product would wrap to 0 and look like an empty grid.
    const std::int32_t overflow32[3] = {2048, 2048, 1024};  // 2^32 points
    EXPECT_THROW(TableObject(1, 1, TableObject::kUInt8, 1, 3, overflow32), std::bad_alloc);
    const std::int32_t big[2] = {65536, 65535};  // 2^32 - 2^16 points: above int32
    EXPECT_THROW(TableObject(1, 1, TableObject::kUInt8, 1, 2, big), std::bad_alloc);
    // The points alone fit; it is 2^20 points times 2^12 channels, or 2^32 samples, that is too
    // many.
    const std::int32_t manyChannels[1] = {1 << 20};
    EXPECT_THROW(TableObject(1, 1, TableObject::kUInt8, 1 << 12, 1, manyChannels), std::bad_alloc);
    // Only 2^16 points, yet refused: the limit here is on the number of axes, and fifteen is
    // accepted below.
    std::vector<std::int32_t> twos(16, 2);
    EXPECT_THROW(TableObject(1, 1, TableObject::kUInt8, 1, 16, twos.data()), std::bad_alloc);
    const std::int32_t negative[2] = {4, -3};
    EXPECT_THROW(TableObject(1, 1, TableObject::kUInt8, 1, 2, negative), std::bad_alloc);
    EXPECT_THROW(TableObject(1, 1, TableObject::kUInt8, -2, 2, twos.data()), std::bad_alloc);

    // Fifteen axes still work: every one of the 2^15 corners is visited.
    TableObject fifteen(1, 1, TableObject::kUInt8, 1, 15, twos.data());
    EXPECT_EQ(fifteen.GetPoints(), 1 << 15);
    fifteen.FillAll(std::vector<double>{1.0}.data());
    // At the centre of the single cell each corner weighs 2^-15. Leaving out one corner would
    // lower the result by about 3e-5, far more than the tolerance.
    std::vector<double> half(15, 0.5);
    double out[1];
    ASSERT_EQ(fifteen.Interpolate(half.data(), out), 0);
    EXPECT_NEAR(out[0], 1.0, 1e-12);

    // An empty table (no sizes) holds nothing and answers without touching memory.
    TableObject empty(1, 1, TableObject::kUInt8, 3, 3, nullptr);
    EXPECT_EQ(empty.GetPoints(), 0);
    EXPECT_TRUE(empty.IsMissing(0));
    double e[3] = {1, 2, 3};
    empty.EncodeEntry(0, e);
    const std::int32_t at[3] = {0, 0, 0};
    EXPECT_EQ(empty.SetEntryAt(e, at), 23);
    EXPECT_EQ(empty.FillMissing(), 0);
}

TEST(TableObject, CoordinatesOutsideTheGridExtrapolateOrContributeNothing)
{
    const std::int32_t size = 3;
    TableObject t(2, 1, TableObject::kDouble, 1, 1, &size);
    for (int p = 0; p < 3; ++p)
        t.EncodeEntry(p, std::vector<double>{double(p * 10)}.data());
    double out[1];
    // A coordinate far beyond the grid is not an error: the call succeeds and the result is 0.
    const double far[1] = {1e300};
    ASSERT_EQ(t.Interpolate(far, out), 0);
    EXPECT_EQ(out[0], 0);
    // -0.25 times the two cells is -0.5, which truncates to cell 0 with a fraction of -0.5, so the
    // result is 0 - 0.5 * 10 = -5.
    const double justBelow[1] = {-0.25};  // truncation toward zero: extrapolates the first cell
    ASSERT_EQ(t.Interpolate(justBelow, out), 0);
    EXPECT_DOUBLE_EQ(out[0], -5);
    // An axis of one point is read at that point whatever the coordinate.
    const std::int32_t sizes[2] = {1, 2};
    TableObject flat(2, 1, TableObject::kDouble, 1, 2, sizes);
    // Point 0 is left unwritten and reads as the 0 that a new table starts with, so halfway to 4
    // gives 2.
    flat.EncodeEntry(1, std::vector<double>{4}.data());
    const double x[2] = {0.7, 0.5};
    ASSERT_EQ(flat.Interpolate(x, out), 0);
    EXPECT_DOUBLE_EQ(out[0], 2);
    double c[2];
    // The single-point axis reports coordinate 0, where dividing by size - 1 would be a division
    // by zero.
    ASSERT_EQ(flat.IndexToCoordinates(c, 1), 0);
    EXPECT_EQ(c[0], 0);
    EXPECT_EQ(c[1], 1);
}

}  // namespace
