#include "platform/ProcessPriority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

TEST(ProcessPriority, ReadsAndSetsTheNiceValue)
{
    const int now = GetProcessPriority();
    EXPECT_EQ(now, getpriority(PRIO_PROCESS, 0));
    // Setting the value it has is always allowed.
    EXPECT_TRUE(SetProcessPriority(now));
    EXPECT_EQ(GetProcessPriority(), now);
}
