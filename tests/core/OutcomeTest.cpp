/*
 * Checks how engine result codes map to outcomes: S_FALSE counts as done just like S_OK, an abort
 * is a cancellation, and an error code becomes a failure that carries the engine's last error
 * text.
 */
#include "core/Outcome.h"

#include <gtest/gtest.h>

TEST(Outcome, EngineResultsBecomeDoneStopOrFailureWithTheEnginesReason)
{
    CmsClearLastError();
    EXPECT_TRUE(COutcome::FromEngine(S_OK).IsDone());
    EXPECT_TRUE(COutcome::FromEngine(S_FALSE).IsDone());

    // The text set before the abort must not turn up as a reason, because a cancelled outcome has
    // none.
    CmsSetLastError("user stopped");
    COutcome stopped = COutcome::FromEngine(E_ABORT);
    EXPECT_TRUE(stopped.IsCancelled());
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(stopped.Reason().empty());

    EXPECT_EQ(E_INVALIDARG, CmsFail(E_INVALIDARG, "tag 'A2B0' is damaged"));
    COutcome failed = COutcome::FromEngine(E_INVALIDARG);
    EXPECT_TRUE(failed.IsFailed());
    EXPECT_FALSE(failed);
    EXPECT_EQ("tag 'A2B0' is damaged", failed.Reason());

    EXPECT_EQ("no room", COutcome::Failed("no room").Reason());
    EXPECT_TRUE(COutcome::Cancelled().IsCancelled());
    EXPECT_TRUE(COutcome());
}
