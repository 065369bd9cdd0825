// The reading page's shared state: reading order, where a patch lies,
// which patch a scanning reader's value is, the next unread patch, patch
// requests and loading values, on plain grid charts.
#include "instruments/sim/GridPatchChart.h"
#include "patchread/reading/ReadingState.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

CGridPatchChart Grid(long patches, int rows, int perRow)
{
    CGridPatchChart::Layout layout;
    layout.patches = patches;
    layout.rowsPerPage = rows;
    layout.patchesPerRow = perRow;
    return CGridPatchChart(layout);
}

std::vector<int> Order(CReadingState& state, int from, int count)
{
    std::vector<int> order{from};
    for (int i = 1; i < count; ++i)
        order.push_back(state.NextPatchIndex(order.back()));
    return order;
}

} // namespace

TEST(ReadingState, AllocatedValuesAreUnread)
{
    CReadingState state;
    state.AllocateValues(4);
    EXPECT_EQ(state.m_patchCount, 4);
    EXPECT_EQ(state.CopyValues(), std::vector<double>(12, CReadingState::kUnread));
    EXPECT_EQ(state.FindNextUnreadPatch(), 0);
    state.AllocateValues(-3);
    EXPECT_TRUE(state.CopyValues().empty());
    EXPECT_EQ(state.FindNextUnreadPatch(), -1);
}

TEST(ReadingState, ReadingOrder)
{
    // 4 patches a row, 2 rows a page, 22 patches (the last page holds a short row).
    const CGridPatchChart chart = Grid(22, 2, 4);
    CReadingState state;
    state.SetChart(&chart);
    state.AllocateValues(22);
    EXPECT_EQ(Order(state, 0, 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    state.SetReadingModeForDevice(2, 2000);
    EXPECT_EQ(state.m_tableOrder.load(), 1);
    EXPECT_EQ(state.m_patchWaitMs.load(), 2000);
    // The transmissive table's serpentine, page by page.
    EXPECT_EQ(Order(state, 0, 22), (std::vector<int>{0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11, 15, 14, 13, 12, 16, 17,
                                                      18, 19, 21, 20}));
    EXPECT_EQ(state.NextPatchIndex(20), 24); // past the last: the end
    state.SetReadingModeForDevice(4, 2000);
    EXPECT_EQ(state.m_tableOrder.load(), 0);
    EXPECT_EQ(state.m_patchWaitMs.load(), 0);
    EXPECT_EQ(state.m_readStrips.load(), 1);
}

TEST(ReadingState, LocatePatch)
{
    const CGridPatchChart chart = Grid(22, 2, 4);
    CReadingState state;
    state.SetChart(&chart);
    state.AllocateValues(22);
    struct Case
    {
        int patch, page, row; // given
        int wantPatch, wantPage, wantRow, pageChanged, rowChanged;
    };
    const Case cases[] = {
        {0, -1, -1, 0, 1, 0, 1, 1},
        {3, 1, 0, 3, 1, 0, 0, 0},
        {5, 1, 0, 5, 1, 1, 0, 1},
        {9, 1, 1, 9, 2, 0, 1, 1},   // a page change counts as a row change
        {21, 3, 0, 21, 3, 1, 0, 1},
        {22, 3, 1, 0, 1, 0, 1, 1},  // outside the target: patch 0
        {-5, 1, 0, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        int patch = c.patch, page = c.page, row = c.row, pageChanged = -1, rowChanged = -1;
        state.LocatePatch(&patch, &page, &pageChanged, &row, &rowChanged);
        EXPECT_EQ(patch, c.wantPatch);
        EXPECT_EQ(page, c.wantPage);
        EXPECT_EQ(row, c.wantRow);
        EXPECT_EQ(pageChanged, c.pageChanged);
        EXPECT_EQ(rowChanged, c.rowChanged);
    }
    EXPECT_EQ(state.FirstPatchOfPage(3), 16);
    EXPECT_EQ(state.FirstPatchOfPage(99), 16);
    EXPECT_EQ(state.PatchesPerRow(1), 4);
}

TEST(ReadingState, ScanningReaderValuesRunDownTheColumns)
{
    const CGridPatchChart chart = Grid(14, 3, 4); // 12 + 2 patches
    CReadingState state;
    state.SetChart(&chart);
    state.AllocateValues(14);
    EXPECT_EQ(state.PatchToChartIndex(4), 4); // other instruments: the index itself
    state.m_deviceId = 24;
    // The n-th value of a page is the n-th patch down its columns.
    std::vector<long> mapped;
    for (long i = 0; i < 14; ++i)
        mapped.push_back(state.PatchToChartIndex(i));
    EXPECT_EQ(mapped, (std::vector<long>{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, 12, -1}));
    EXPECT_EQ(state.PatchToChartIndex(-1), -1);
    EXPECT_EQ(state.PatchToChartIndex(99), -1);
    CReadingState none;
    none.m_deviceId = 24;
    EXPECT_EQ(none.PatchToChartIndex(3), -1);
}

TEST(ReadingState, NextUnreadPatchAndLoadedValues)
{
    CReadingState state;
    state.AllocateValues(4);
    const double lab[3] = {50, 1, 2};
    state.StoreReading(0, lab);
    EXPECT_EQ(state.m_lastValidPatch.load(), 0);
    EXPECT_EQ(state.SetValuesChanged(0), 1);
    EXPECT_EQ(state.FindNextUnreadPatch(), 1);
    state.StoreReading(3, lab);
    EXPECT_EQ(state.FindNextUnreadPatch(), 1); // the gaps behind the last patch
    state.StoreReading(1, lab);
    state.StoreReading(2, lab);
    EXPECT_EQ(state.FindNextUnreadPatch(), -1);
    EXPECT_EQ(state.m_allPatchesRead.load(), 1);
    state.StoreReading(7, lab); // outside: ignored
    state.StoreReading(-1, lab);
    EXPECT_EQ(state.m_lastValidPatch.load(), 3);

    // Import of fewer values than patches: those change, the reading goes on behind them.
    const double two[6] = {10, 0, 0, 20, 0, 0};
    int first = -1, count = -1;
    ASSERT_TRUE(state.SetMeasuredValues(two, 2, 0, &first, &count));
    EXPECT_EQ(state.m_currentPatch.load(), 2);
    EXPECT_EQ(state.m_allPatchesRead.load(), 1); // the rest was read already
    EXPECT_EQ(count, 0);
    // Reset: everything unread, the shown rows to blank.
    ASSERT_TRUE(state.SetMeasuredValues(nullptr, 0, 1, &first, &count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(state.CopyValues(), std::vector<double>(12, CReadingState::kUnread));
    EXPECT_EQ(state.m_lastValidPatch.load(), -1);
    EXPECT_EQ(state.m_currentPatch.load(), 0);
    // More values than patches: the surplus is ignored.
    const double five[15] = {1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0};
    ASSERT_TRUE(state.SetMeasuredValues(five, 5, 0));
    EXPECT_EQ(state.m_currentPatch.load(), 0);
    EXPECT_EQ(state.FindNextUnreadPatch(), -1);
    // Refused while a thread reads unpaused; taken while it is paused.
    state.m_threadRunning = 1;
    EXPECT_FALSE(state.SetMeasuredValues(nullptr, 0, 1));
    state.m_pauseFlag = 1;
    EXPECT_TRUE(state.SetMeasuredValues(nullptr, 0, 1));
}

TEST(ReadingState, ThePageLearnsThatEverythingIsReadAfterTakingTheLastReading)
{
    // The page's timer takes the last reading between its store and the
    // search that finds nothing left: the search flags a change again.
    CReadingState state;
    state.AllocateValues(2);
    const double lab[3] = {50, 1, 2};
    state.StoreReading(0, lab);
    state.StoreReading(1, lab);
    EXPECT_EQ(state.SetValuesChanged(0), 1); // the page pulls: not all read yet
    EXPECT_EQ(state.m_allPatchesRead.load(), 0);
    EXPECT_EQ(state.FindNextUnreadPatch(), -1);
    EXPECT_EQ(state.SetValuesChanged(0), 1);
    EXPECT_EQ(state.m_allPatchesRead.load(), 1);
    // Nothing to tell once it is known.
    EXPECT_EQ(state.FindNextUnreadPatch(), -1);
    EXPECT_EQ(state.SetValuesChanged(0), 0);
}

TEST(ReadingState, PatchRequests)
{
    CReadingState state;
    state.AllocateValues(10);
    // No thread: the current patch moves at once.
    EXPECT_EQ(state.RequestPatch(4), 1);
    EXPECT_EQ(state.m_currentPatch.load(), 4);
    EXPECT_EQ(state.RequestPatch(4), 0);
    EXPECT_EQ(state.RequestPatch(10), 0); // outside the target
    EXPECT_EQ(state.RequestPatch(-1), 0);
    // With a thread: waits for the thread to take it.
    state.m_threadRunning = 1;
    EXPECT_EQ(state.RequestPatch(7), 1);
    EXPECT_EQ(state.m_requestPending, 1);
    EXPECT_EQ(state.m_currentPatch.load(), 4);
    // A second click on the current patch cancels the pending request.
    EXPECT_EQ(state.RequestPatch(4), 0);
    EXPECT_EQ(state.TakeRequestedPatch(), 0);
    EXPECT_EQ(state.RequestPatch(8), 1);
    EXPECT_EQ(state.TakeRequestedPatch(), 1);
    EXPECT_EQ(state.m_currentPatch.load(), 8);
    EXPECT_EQ(state.m_requestPending, 0);
    EXPECT_EQ(state.TakeRequestedPatch(), 0);
}

TEST(ReadingState, TheFramedPatchIsKnownWhileTheThreadHoldsTheRequestLock)
{
    CReadingState state;
    state.AllocateValues(10);
    state.m_threadRunning = 1;
    EXPECT_EQ(state.FramedPatch(), 0);
    ASSERT_EQ(state.RequestPatch(6), 1);
    // The thread holds the request lock (taking a request): painting the
    // frame neither waits for it nor frames the old patch.
    CManualResetEvent locked, done;
    std::thread holder([&] {
        std::lock_guard<std::timed_mutex> guard(state.m_hMutex);
        locked.Set();
        done.Wait(std::chrono::milliseconds(-1));
    });
    ASSERT_TRUE(locked.Wait(std::chrono::milliseconds(10000)));
    EXPECT_EQ(state.FramedPatch(), 6);
    done.Set();
    holder.join();
    ASSERT_EQ(state.TakeRequestedPatch(), 1);
    EXPECT_EQ(state.FramedPatch(), 6);
    // A click on the current patch withdraws a pending request.
    ASSERT_EQ(state.RequestPatch(2), 1);
    ASSERT_EQ(state.RequestPatch(6), 0);
    EXPECT_EQ(state.FramedPatch(), 6);
}

TEST(ReadingState, WaitWhileHeld)
{
    CReadingState state;
    EXPECT_EQ(state.WaitWhileHeld(), 0); // not held
    state.SetHold(true);
    // Held: released by the other side, by a pause, or ended by a stop.
    std::thread release([&] { state.SetHold(false); });
    EXPECT_EQ(state.WaitWhileHeld(), 0);
    release.join();
    state.SetHold(true);
    std::thread pause([&] {
        state.m_pauseFlag = 1;
        state.Signal();
    });
    EXPECT_EQ(state.WaitWhileHeld(), 0);
    pause.join();
    state.m_pauseFlag = 0;
    std::thread stop([&] {
        state.m_stopFlag = 1;
        state.m_hStopEvent.Set();
        state.Signal();
    });
    EXPECT_EQ(state.WaitWhileHeld(), 1);
    stop.join();
    // The stop event alone (a pause) is no stop.
    state.m_stopFlag = 0;
    EXPECT_EQ(state.IsStopRequested(), 0);
}
