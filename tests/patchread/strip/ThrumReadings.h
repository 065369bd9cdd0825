#pragma once
// What the simulated THRUM sends for the patches of its printed sheet, and
// the check that a value array holds exactly those readings where strips
// arrived and nothing anywhere else.

#include "instruments/sim/QarnSimInstrument.h"
#include "patchread/format/PatchData.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace thrumtest {

// The Lab of a patch as the instrument sends it (two decimals).
inline void SentLab(const IPrintedSheet& sheet, const IPatchChart& chart, long patch, double lab[3])
{
    double raw[3] = {0, 0, 0};
    ASSERT_TRUE(MeasureChartPatch(sheet, chart, patch, 3.0, raw)) << patch;
    std::istringstream in(FormatLabTriple(raw));
    in >> lab[0] >> lab[1] >> lab[2];
}

// Patches [first, first + count) of the ranges hold the instrument's
// readings; the other triples up to count are unread.
inline void ExpectReadExactly(const double* values, long count, const IPrintedSheet& sheet, const IPatchChart& chart,
                              const std::vector<std::pair<long, long>>& ranges)
{
    ASSERT_NE(values, nullptr);
    for (long i = 0; i < count; ++i) {
        bool inside = false;
        for (const auto& r : ranges)
            inside = inside || (i >= r.first && i < r.first + r.second);
        if (inside) {
            double lab[3];
            SentLab(sheet, chart, i, lab);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(values[i * 3 + k], lab[k], 1e-9) << "patch " << i;
        } else {
            ASSERT_EQ(values[i * 3], patchread::kUnreadValue) << "patch " << i;
        }
    }
}

} // namespace thrumtest
