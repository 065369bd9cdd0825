#include "printer/model/PrintMeasurementSet.h"

#include <gtest/gtest.h>

#include <vector>

using Kind = CPrintMeasurementSet::Kind;

TEST(PrintMeasurementSet, HoldsOneCopyPerTargetAndTellsAnEqualStore)
{
    CPrintMeasurementSet set;
    const double lab[] = {50, 1, 2, 60, -3, 4};
    EXPECT_FALSE(set.Store(Kind::Linear, lab, 2));
    EXPECT_EQ(set.Count(Kind::Linear), 2);
    EXPECT_TRUE(set.Empty(Kind::Color));
    EXPECT_EQ(std::vector<double>(set.Readings(Kind::Linear).begin(), set.Readings(Kind::Linear).end()),
              std::vector<double>(lab, lab + 6));
    EXPECT_NE(set.Readings(Kind::Linear).data(), lab); // a copy of its own
    EXPECT_TRUE(set.Store(Kind::Linear, lab, 2));
    EXPECT_FALSE(set.Store(Kind::Linear, lab, 1));
    // Nothing stored is never equal to nothing held (the colour target is made again).
    set.Clear(Kind::Linear);
    EXPECT_FALSE(set.Store(Kind::Linear, nullptr, 0));
    EXPECT_FALSE(set.Store(Kind::Linear, lab, -1));
    EXPECT_TRUE(set.Empty(Kind::Linear));
}

TEST(PrintMeasurementSet, AHandOverHoldsForItsTargetUntilTheReadingsChange)
{
    CPrintMeasurementSet set;
    const double lab[] = {50, 1, 2};
    const double other[] = {51, 1, 2};
    set.Store(Kind::Color, lab, 1);
    const std::uint64_t first = CPrintMeasurementSet::NextTargetGeneration();
    const std::uint64_t second = CPrintMeasurementSet::NextTargetGeneration();
    EXPECT_NE(first, second);
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, first));
    set.MarkHandedOver(Kind::Color, first);
    EXPECT_TRUE(set.IsHandedOver(Kind::Color, first));
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, second)); // another target
    EXPECT_FALSE(set.IsHandedOver(Kind::Linear, first));
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, 0));       // no target at all
    set.Store(Kind::Color, lab, 1);                       // the same readings
    EXPECT_TRUE(set.IsHandedOver(Kind::Color, first));
    set.Store(Kind::Color, other, 1);
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, first));
    set.MarkHandedOver(Kind::Color, first);
    set.ForgetHandOver(Kind::Color);
    EXPECT_FALSE(set.IsHandedOver(Kind::Color, first));
}
