// The strip page's value array: strip lengths, the parts of a two-part
// target, and every copy kept inside the whole-target array.
#include "patchread/strip/StripTargetValues.h"
#include "patchread/format/PatchData.h"

#include <gtest/gtest.h>

namespace {

StripTargetLayout Single(long patches, long perStrip)
{
    StripTargetLayout layout;
    layout.wholePatches = patches;
    layout.patchesPerStrip = perStrip;
    return layout;
}

StripTargetLayout TwoPart(int part)
{
    StripTargetLayout layout;
    layout.wholePatches = 3000;
    layout.firstPartPatches = 2500;
    layout.part = part;
    layout.patchesPerStrip = 29;
    return layout;
}

std::vector<double> Ramp(long triples)
{
    std::vector<double> v(static_cast<std::size_t>(triples) * 3);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<double>((i / 3) % 100) + (i % 3) * 0.25;
    return v;
}

bool Unread(const double* lab)
{
    return lab[0] == patchread::kUnreadValue && lab[1] == patchread::kUnreadValue &&
           lab[2] == patchread::kUnreadValue;
}

} // namespace

TEST(StripTargetValues, StripLengthsOfThePart)
{
    CStripTargetValues values;
    ASSERT_TRUE(values.AllocateValues(Single(45, 20)));
    EXPECT_EQ(values.StripCount(), 3);
    const struct
    {
        long strip;
        long count;
    } cases[] = {{1, 20}, {2, 20}, {3, 5}, {0, 0}, {4, 0}, {-1, 0}, {999999999L, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(values.GetStripPatchCount(c.strip), c.count) << c.strip;

    ASSERT_TRUE(values.AllocateValues(TwoPart(2)));
    EXPECT_EQ(values.PatchCount(), 500);
    EXPECT_EQ(values.PartOffset(), 2500);
    EXPECT_EQ(values.StripCount(), 18); // 17 x 29 + 7
    EXPECT_EQ(values.GetStripPatchCount(18), 7);
}

TEST(StripTargetValues, RefusesLayoutsThatDoNotHoldTogether)
{
    CStripTargetValues values;
    StripTargetLayout bad[] = {Single(0, 20), Single(45, 0), Single(-5, 20), Single(2000000000L, 20), TwoPart(3)};
    bad[4].part = 3;
    StripTargetLayout noFirst = TwoPart(1);
    noFirst.firstPartPatches = 3000;
    for (const StripTargetLayout& layout : bad) {
        EXPECT_FALSE(values.AllocateValues(layout));
        EXPECT_FALSE(values.HasValues());
    }
    EXPECT_FALSE(values.AllocateValues(noFirst));
}

TEST(StripTargetValues, StoresAStripOnlyInsideThePart)
{
    CStripTargetValues values;
    ASSERT_TRUE(values.AllocateValues(Single(45, 20)));
    const std::vector<double> lab = Ramp(25);
    EXPECT_FALSE(values.StoreStrip(40, lab.data(), 6)); // one past the part
    EXPECT_FALSE(values.StoreStrip(-20, lab.data(), 20));
    EXPECT_FALSE(values.StoreStrip(45, lab.data(), 1));
    EXPECT_FALSE(values.StoreStrip(0, lab.data(), 0));
    EXPECT_EQ(values.LastValidPatch(), -1);
    EXPECT_TRUE(Unread(values.WholeTargetValues() + 45 * 3)); // the spare triple
    ASSERT_TRUE(values.StoreStrip(40, lab.data(), 5));
    EXPECT_EQ(values.LastValidPatch(), 44);
    EXPECT_EQ(values.FindNextUnreadPatch(), 0);
    EXPECT_FALSE(values.AllPatchesRead());
    EXPECT_EQ(values.SetValuesChanged(0), 1);
}

TEST(StripTargetValues, ImportedValuesGoToTheirPartWithinTheTarget)
{
    CStripTargetValues values;
    // Part 1 of 3000: the file's last 500 go to part 2's share.
    ASSERT_TRUE(values.AllocateValues(TwoPart(1)));
    std::vector<double> imported = Ramp(3000);
    values.DistributeImportedValues(&imported);
    EXPECT_EQ(imported.size(), 2500u * 3);
    EXPECT_EQ(values.LastFullTargetValidPatch(), 2999);
    EXPECT_EQ(values.WholeTargetValues()[2999 * 3], 2999 % 100);
    EXPECT_TRUE(Unread(values.WholeTargetValues() + 0)); // the page stores its own share itself

    // Part 2: 2000 values all belong to part 1; the page keeps none.
    ASSERT_TRUE(values.AllocateValues(TwoPart(2)));
    imported = Ramp(2000);
    values.DistributeImportedValues(&imported);
    EXPECT_TRUE(imported.empty());
    EXPECT_GE(values.LastFullTargetValidPatch(), 1999);
    EXPECT_EQ(values.WholeTargetValues()[1999 * 3], 1999 % 100);
    EXPECT_TRUE(Unread(values.WholeTargetValues() + 2000 * 3));

    // More values than the target holds: nothing lands past its end.
    for (int part : {1, 2}) {
        ASSERT_TRUE(values.AllocateValues(TwoPart(part)));
        imported = Ramp(5000);
        values.DistributeImportedValues(&imported);
        EXPECT_EQ(imported.size(), part == 1 ? 2500u * 3 : 500u * 3);
        EXPECT_EQ(values.LastFullTargetValidPatch(), 2999);
        EXPECT_TRUE(Unread(values.WholeTargetValues() + 3000 * 3));
        EXPECT_EQ(values.SetAcquiredData().size(), 3000u * 3);
    }
    // A single-part page keeps at most its own count.
    ASSERT_TRUE(values.AllocateValues(Single(45, 20)));
    imported = Ramp(100);
    values.DistributeImportedValues(&imported);
    EXPECT_EQ(imported.size(), 45u * 3);
    EXPECT_EQ(values.LastFullTargetValidPatch(), 44);
}

TEST(StripTargetValues, DocumentValuesInAndOutOfBothParts)
{
    CStripTargetValues values;
    const std::vector<double> document = Ramp(2600);
    ASSERT_TRUE(values.AllocateValues(TwoPart(1)));
    values.GetPreExistingAcquiredData(document.data(), 2600);
    EXPECT_EQ(values.LastValidPatch(), 2499);
    EXPECT_EQ(values.LastFullTargetValidPatch(), 2599);
    EXPECT_EQ(values.SetAcquiredData().size(), 2600u * 3);

    ASSERT_TRUE(values.AllocateValues(TwoPart(2)));
    values.GetPreExistingAcquiredData(document.data(), 2600);
    EXPECT_EQ(values.LastValidPatch(), 99);
    EXPECT_EQ(values.SetAcquiredData().size(), 2600u * 3);

    // A document holding more than the target: only the target's share is taken.
    const std::vector<double> oversized = Ramp(4000);
    ASSERT_TRUE(values.AllocateValues(TwoPart(2)));
    values.GetPreExistingAcquiredData(oversized.data(), 4000);
    EXPECT_EQ(values.LastValidPatch(), 499);
    EXPECT_EQ(values.LastFullTargetValidPatch(), 2999);
    EXPECT_TRUE(values.AllPatchesRead());
    EXPECT_EQ(values.SetAcquiredData().size(), 3000u * 3);
    EXPECT_TRUE(Unread(values.WholeTargetValues() + 3000 * 3));
    // What the page commits to the document: the first triples of the array.
    EXPECT_EQ(values.AcquiredCount(), 3000);
    values.FreeValues();
    EXPECT_EQ(values.AcquiredCount(), 0);
}

TEST(StripTargetValues, ReReadingOnePartKeepsTheOtherPartsReadings)
{
    // The page's values live in the document's in-progress buffer.
    auto buffer = std::make_shared<CReadingBuffer>();
    CStripTargetValues values;
    values.UseBuffer(buffer);
    const std::vector<double> document = Ramp(3000);
    ASSERT_TRUE(values.AllocateValues(TwoPart(1)));
    values.GetPreExistingAcquiredData(document.data(), 3000);
    ASSERT_TRUE(values.AllPatchesRead());

    // Reset of part 1 (the page clears its part in place), then part 1 read
    // again strip by strip with other readings.
    {
        std::lock_guard<std::mutex> guard(values.Lock());
        for (long i = 0; i < values.PatchCount(); ++i)
            patchread::SetUnread(values.MeasuredValues() + i * 3);
    }
    values.SetPartProgress(-1, false);
    EXPECT_FALSE(values.AllPatchesRead());
    for (long strip = 1; strip <= values.StripCount(); ++strip) {
        const long n = values.GetStripPatchCount(strip);
        std::vector<double> lab(static_cast<std::size_t>(n) * 3);
        for (long i = 0; i < n; ++i) {
            const long patch = values.FirstPatchOfStrip(strip) + i;
            lab[static_cast<std::size_t>(i) * 3] = 50.0 + static_cast<double>(patch % 7);
            lab[static_cast<std::size_t>(i) * 3 + 1] = -3.0;
            lab[static_cast<std::size_t>(i) * 3 + 2] = 4.0;
        }
        ASSERT_TRUE(values.StoreStrip(values.FirstPatchOfStrip(strip), lab.data(), n)) << strip;
    }
    EXPECT_EQ(values.LastValidPatch(), 2499);
    EXPECT_EQ(values.FindNextUnreadPatch(), -1);

    // The document gets part 1's new readings and part 2's as they were,
    // and the buffer the pages show holds the same.
    const std::vector<double> back = values.SetAcquiredData();
    ASSERT_EQ(back.size(), 3000u * 3);
    for (long patch : {0L, 1234L, 2499L}) {
        EXPECT_EQ(back[static_cast<std::size_t>(patch) * 3], 50.0 + static_cast<double>(patch % 7)) << patch;
        EXPECT_EQ(back[static_cast<std::size_t>(patch) * 3 + 1], -3.0) << patch;
    }
    EXPECT_TRUE(std::equal(back.begin() + 2500 * 3, back.end(), document.begin() + 2500 * 3));
    EXPECT_EQ(buffer->Copy(0, 3000), back);
    EXPECT_TRUE(Unread(values.WholeTargetValues() + 3000 * 3)); // the spare triple
}
