// The evaluation colour record: reference, measurement, copies and lists.

#include "display/format/CelbEntry.h"

#include <gtest/gtest.h>

// One record goes through all its states in turn, so each expectation rests on the calls before
// it. The early SetMeasured shows that a measurement is refused until a reference exists.
TEST(CelbEntryRecord, ReferenceMeasurementAndCopies)
{
    celbEntry e;
    EXPECT_EQ(-1, e.index);
    EXPECT_EQ(0, e.hasReference);
    const double lab[3] = {50, 10, -20};
    const std::uint8_t rgb[3] = {10, 20, 30};
    e.SetMeasured(lab, rgb, 1);
    EXPECT_EQ(0, e.hasMeasured); // no reference yet
    e.index = 4;
    e.SetReference(lab, rgb, 0);
    EXPECT_EQ(1, e.hasReference);
    EXPECT_TRUE(e.IsOutOfGamut());
    EXPECT_EQ(4, e.index);
    // Red sits in the lowest byte: 10 + 20 * 256 + 30 * 65536 = 1971210.
    EXPECT_EQ(10u | 20u << 8 | 30u << 16, e.ReferenceColor());
    const double lab2[3] = {52, 11, -18};
    const std::uint8_t rgb2[3] = {200, 100, 0};
    e.SetMeasured(lab2, rgb2, 1);
    EXPECT_EQ(1, e.hasMeasured);
    EXPECT_EQ(200u | 100u << 8, e.MeasuredColor());
    e.SetReference(lab, rgb, 1);
    EXPECT_EQ(0, e.hasMeasured); // a new reference drops the measurement

    celbEntry copy;
    copy.CopyFrom(&e);
    EXPECT_EQ(4, copy.index);
    EXPECT_EQ(50, copy.referenceLab[0]);
    // A null source resets the record to its defaults; this emptied copy then serves as a list
    // entry below.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(-1, copy.index);
    EXPECT_EQ(0, copy.hasReference);

    celbEntryList source{e, e, copy};
    celbEntryList target{copy};
    // The target already holds one entry, so a size of 3 shows replacement, where appending would
    // give 4.
    EXPECT_EQ(1, CopyCelbEntryList(target, &source));
    EXPECT_EQ(3u, target.size());
    EXPECT_EQ(0, CopyCelbEntryList(target, nullptr));
    EXPECT_TRUE(target.empty());
}
