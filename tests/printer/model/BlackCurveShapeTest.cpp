/*
 * Pins how ShapeBlackCurve turns a list of {position, black} points into a finished curve, and how
 * BlackStartPosition reads the black start back as a whole percentage. The tests build their
 * options through Args, where the maximum black is a fraction of 1. The start is moved only when a
 * test asks for it, so the first two tests see scaling, capping and end points alone.
 */
#include "printer/model/BlackCurveShape.h"

#include <gtest/gtest.h>

namespace {

BlackCurveShapeArgs Args(double maxBlack, bool preset, bool blackStart = false, double start = 0.0)
{
    BlackCurveShapeArgs a;
    a.maxBlack = maxBlack;
    a.preset = preset;
    a.applyBlackStart = blackStart;
    a.blackStart = start;
    return a;
}

} // namespace

TEST(BlackCurveShape, PresetsScaleAndCustomCurvesAreCappedAtTheMaximumBlack)
{
    const BlackCurvePoints preset = {{0, 0}, {0.5, 0.4}, {1, 1}};
    const BlackCurvePoints scaled = ShapeBlackCurve(preset, Args(0.9, true));
    ASSERT_EQ(scaled.size(), 3u);
    // A preset is multiplied by the maximum: 0.4 * 0.9 = 0.36, and the end point 1 becomes 0.9.
    EXPECT_DOUBLE_EQ(scaled[1][1], 0.36);
    EXPECT_DOUBLE_EQ(scaled[2][1], 0.9);

    const BlackCurvePoints custom = {{0, 0}, {0.5, 0.7}, {1, 0.95}};
    const BlackCurvePoints capped = ShapeBlackCurve(custom, Args(0.6, false));
    EXPECT_DOUBLE_EQ(capped[1][1], 0.6);
    EXPECT_DOUBLE_EQ(capped[2][1], 0.6);
    // A custom curve always ends at the maximum.
    EXPECT_DOUBLE_EQ(ShapeBlackCurve({{0, 0}, {1, 0.2}}, Args(0.8, false))[1][1], 0.8);
}

TEST(BlackCurveShape, EndsAreRunOutToZeroAndOne)
{
    const BlackCurvePoints shaped = ShapeBlackCurve({{0.2, 0.1}, {0.7, 0.5}}, Args(1, true));
    // Two points become three, so only one is added: the curve now begins at 0, 0 and its last
    // position is 1.
    ASSERT_EQ(shaped.size(), 3u);
    EXPECT_DOUBLE_EQ(shaped[0][0], 0.0);
    EXPECT_DOUBLE_EQ(shaped[0][1], 0.0);
    EXPECT_DOUBLE_EQ(shaped[2][0], 1.0);
    const BlackCurvePoints single = ShapeBlackCurve({{0, 0}}, Args(1, true));
    ASSERT_EQ(single.size(), 2u);
    EXPECT_DOUBLE_EQ(single[1][0], 1.0);
    EXPECT_TRUE(ShapeBlackCurve({}, Args(1, true)).empty());
}

TEST(BlackCurveShape, BlackStartMovesTheLastPointWithoutBlack)
{
    // Later start: the zero point moves right, points it passes are dropped.
    const BlackCurvePoints early = {{0, 0}, {0.2, 0}, {0.3, 0.1}, {0.6, 0.5}, {1, 1}};
    BlackCurvePoints later = ShapeBlackCurve(early, Args(1, true, true, 0.4));
    ASSERT_EQ(later.size(), 5u);
    EXPECT_DOUBLE_EQ(later[1][0], 0.4);
    EXPECT_DOUBLE_EQ(later[2][0], 0.405); // pushed past the new start
    EXPECT_EQ(BlackStartPosition(later), 40);

    // Earlier start: the zero point moves left and the points between go.
    const BlackCurvePoints late = {{0, 0}, {0.3, 0.0005}, {0.5, 0}, {0.8, 0.6}, {1, 1}};
    BlackCurvePoints earlier = ShapeBlackCurve(late, Args(1, true, true, 0.2));
    // The zero point at 0.5 moves to 0.2 and the point at 0.3 goes, which leaves positions 0, 0.2,
    // 0.8 and 1.
    ASSERT_EQ(earlier.size(), 4u);
    EXPECT_DOUBLE_EQ(earlier[1][0], 0.2);
    EXPECT_DOUBLE_EQ(earlier[2][0], 0.8);
    EXPECT_EQ(BlackStartPosition(earlier), 20);

    // No point without black: nothing to move.
    EXPECT_EQ(BlackStartPosition({{0, 0.2}, {1, 1}}), 0);
}
