#include "platform/ManualResetEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(EventFollower, EitherOfTwoEventsSetsTheFollower)
{
    CManualResetEvent a, b, either;
    a.AddFollower(&either);
    b.AddFollower(&either);
    EXPECT_FALSE(either.IsSet());
    b.Set();
    EXPECT_TRUE(either.IsSet());
    // Set from another thread, while a wait watches the follower.
    either.Reset();
    b.Reset();
    std::thread setter([&] { a.Set(); });
    EXPECT_TRUE(either.Wait(std::chrono::seconds(5)));
    setter.join();
    // Added while already set: set at once. Removed: no longer follows.
    CManualResetEvent late;
    a.AddFollower(&late);
    EXPECT_TRUE(late.IsSet());
    a.RemoveFollower(&either);
    b.RemoveFollower(&either);
    a.Reset();
    either.Reset();
    a.Set();
    b.Set();
    EXPECT_FALSE(either.IsSet());
    a.RemoveFollower(&late);
}
