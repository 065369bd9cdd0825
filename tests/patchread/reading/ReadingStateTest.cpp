// The reading page's shared state: reading order, patch location and
// requests on a plain grid chart.
#include "instruments/sim/GridPatchChart.h"
#include "patchread/reading/ReadingState.h"

#include <gtest/gtest.h>

TEST(ReadingState, AllocatedValuesAreUnread)
{
    CReadingState state;
    state.AllocateValues(4);
    EXPECT_EQ(state.CopyValues(), std::vector<double>(12, CReadingState::kUnread));
    EXPECT_EQ(state.FindNextUnreadPatch(), 0);
}
