#pragma once
// A look at measured readings before a profile is built from them: readings
// no instrument gives, patches without a reading, a reading list that does
// not fit the chart, and runs of one identical reading over patches printed
// with different inks (an instrument that reads its own lead-in or paper
// instead of the target). Each finding names its patches, counted from 1 in
// chart order, as the reading pages and measured-patch files count them.

#include "engine/CmsTypes.h"

#include <string>
#include <vector>

struct ReadingFinding
{
    enum Kind
    {
        CountMismatch, // readings and patches differ in number
        Unread,        // no reading (the unread mark)
        OutOfRange,    // not finite, or outside what an instrument reads
        Identical,     // one reading for many different device values
    };
    Kind kind = Unread;
    std::vector<int> patches; // 0-based, ascending
    double lab[3] = {0, 0, 0}; // Identical: the reading they share
    int readings = 0;          // CountMismatch: how many readings came
    int expected = 0;          // CountMismatch: how many patches the chart has
};

struct ReadingCheck
{
    // A run of identical readings counts once it covers this many different
    // device values; fewer can be chance in real measurements.
    static constexpr int kMinIdenticalDevices = 4;
    // What a reflection instrument reads: L* 0..100 (a little over for
    // brightened papers), a* and b* within the Lab encoding.
    static constexpr double kMinL = 0.0, kMaxL = 100.5, kMaxAbsAB = 128.0;
    static constexpr double kUnread = -10000.0;

    // Readings are L, a, b per patch (3 per patch, readingCount patches);
    // patches are the device values of the chart in the same order.
    static std::vector<ReadingFinding> Check(const ColorValue* patches, int patchCount, const double* readings,
                                             int readingCount);
};

// "3, 7-9, 12" for the 0-based patches {2, 6, 7, 8, 11}, counted from 1; at
// most maxRanges ranges, then ", ..." when more follow.
std::string PatchRangesText(const std::vector<int>& patches, int maxRanges = 12);
