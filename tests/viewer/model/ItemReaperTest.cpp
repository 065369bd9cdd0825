// The object list's reaper and item workers, without windows.
#include "tests/support/TimeBounds.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "tests/viewer/model/WorkerGate.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ItemReaper.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace modeltest;
using namespace std::chrono_literals;

namespace {

std::atomic<int> g_deleted{0};

class CCountedProfile : public CDisplayProfile
{
public:
    using CDisplayProfile::CDisplayProfile;
    ~CCountedProfile() override { ++g_deleted; }
};

std::unique_ptr<CCountedProfile> LoadedCounted(const fs::path& path)
{
    Engine();
    auto item = std::make_unique<CCountedProfile>(path.string());
    EXPECT_EQ(S_OK, item->Load()) << path;
    return item;
}

// Waits (bounded, no polling) for the reaper's deletions to reach n.
class CDeletionWatch
{
public:
    explicit CDeletionWatch(CItemReaper& reaper)
    {
        reaper.SetDeletedHook([this] {
            std::lock_guard lock(m_lock);
            ++m_count;
            m_changed.notify_all();
        });
    }
    bool WaitFor(int n, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [&] { return m_count >= n; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_count = 0;
};

} // namespace

TEST(ItemReaper, RemovedPrinterProfileIsCancelledAndDeletedWithoutItsNotice)
{
    using quarel::test::kDeviceWorkBudget;
    using quarel::test::PollForWork;
    // A pass every hour: after the first (at start) each pass runs when the
    // test asks, so the order of events does not depend on the machine's load.
    CItemReaper reaper(std::chrono::hours(1));
    CDeletionWatch watch(reaper);
    ASSERT_TRUE(PollForWork([&] { return reaper.PassCount() >= 1; }, kDeviceWorkBudget));
    auto item = LoadedCounted(Icc("ghostscript/default_cmyk.icc"));
    ASSERT_EQ("Printer", item->GetClassName());
    // The computation waits at its start until the reaper has asked it to
    // stop. Declared after the item: on a failed check the gate opens before
    // anything joins the worker.
    CWorkerGate gate;
    std::atomic<int> notices{0};
    ASSERT_TRUE(CItemReaper::StartVolumeWorker(*item, [&](CDisplayItem*) { ++notices; }));
    ASSERT_TRUE(gate.WaitUntilHeld());
    CDisplayProfile* raw = item.get();
    const int before = g_deleted;
    reaper.Remove(std::move(item));
    EXPECT_EQ(1, raw->IsRemoved());

    // A pass while the worker runs asks it to stop and keeps the item.
    reaper.RunPassNow();
    ASSERT_TRUE(PollForWork([&] { return reaper.PassCount() >= 2; }, kDeviceWorkBudget));
    EXPECT_EQ(1u, reaper.QueuedCount());
    EXPECT_EQ(before, g_deleted.load());

    // Released, the computation ends on the cancel: no volume, no failure, no
    // notice (the same profile computed in full has a volume well above 1000).
    // The item stays queued until the next pass, so it may be looked at.
    gate.Open();
    ASSERT_TRUE(PollForWork([&] { return !raw->IsWorkerRunning(); }, kDeviceWorkBudget));
    EXPECT_EQ(0.0f, raw->GetGamutVolume());
    EXPECT_EQ(nullptr, raw->GetGamutPoints());
    EXPECT_EQ(0, raw->IsGamutFailed());
    EXPECT_EQ(1u, reaper.QueuedCount());

    // The next pass deletes it.
    reaper.RunPassNow();
    ASSERT_TRUE(watch.WaitFor(1, 20s));
    EXPECT_EQ(before + 1, g_deleted.load());
    EXPECT_EQ(0, notices.load());
    EXPECT_EQ(0u, reaper.QueuedCount());
    ASSERT_TRUE(PollForWork([&] { return reaper.PassCount() >= 3; }, kDeviceWorkBudget));
    EXPECT_EQ(3u, reaper.PassCount());
}

TEST(ItemReaper, NoticeArrivesForAnItemStillListed)
{
    CItemReaper reaper;
    auto item = LoadedCounted(Icc("ghostscript/default_cmyk.icc"));
    std::mutex lock;
    std::condition_variable arrived;
    CDisplayItem* noticed = nullptr;
    ASSERT_TRUE(CItemReaper::StartVolumeWorker(*item, [&](CDisplayItem* i) {
        std::lock_guard g(lock);
        noticed = i;
        arrived.notify_all();
    }));
    std::unique_lock g(lock);
    ASSERT_TRUE(arrived.wait_for(g, 20s, [&] { return noticed != nullptr; }));
    EXPECT_EQ(item.get(), noticed);
    EXPECT_GT(item->GetGamutVolume(), 1000.0f);
}

TEST(ItemReaper, AtMostOneDeletionPerPassAndStopDeletesTheRest)
{
    const int before = g_deleted;
    {
        // A pass every hour: only the first pass (at start, queue empty) runs;
        // on a busy machine the thread may start late, so the removals wait for it.
        CItemReaper reaper(std::chrono::hours(1));
        ASSERT_TRUE(quarel::test::PollForWork([&] { return reaper.PassCount() >= 1; },
                                              quarel::test::kDeviceWorkBudget));
        for (int i = 0; i < 3; ++i)
            reaper.Remove(LoadedCounted(Icc("sRGB.icc")));
        EXPECT_EQ(3u, reaper.QueuedCount());
        EXPECT_EQ(before, g_deleted.load());
        const auto start = std::chrono::steady_clock::now();
        reaper.Stop(); // woken at once
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  quarel::test::TimeLimit(0.5));
        EXPECT_EQ(before + 3, g_deleted.load());
        // After the stop a removal is deleted at once.
        reaper.Remove(LoadedCounted(Icc("sRGB.icc")));
        EXPECT_EQ(before + 4, g_deleted.load());
    }
    {
        CItemReaper reaper(20ms);
        CDeletionWatch watch(reaper);
        for (int i = 0; i < 3; ++i)
            reaper.Remove(LoadedCounted(Icc("sRGB.icc")));
        ASSERT_TRUE(watch.WaitFor(3, 20s));
        EXPECT_EQ(0u, reaper.QueuedCount());
    }
    EXPECT_EQ(before + 7, g_deleted.load());
}

TEST(ItemReaper, StopCancelsAndJoinsRunningWorkers)
{
    const int before = g_deleted;
    CItemReaper reaper(std::chrono::hours(1));
    auto item = LoadedCounted(Icc("ghostscript/default_cmyk.icc"));
    std::atomic<int> notices{0};
    ASSERT_TRUE(CItemReaper::StartVolumeWorker(*item, [&](CDisplayItem*) { ++notices; }));
    while (item->IsCancelled() && item->IsWorkerRunning())
        std::this_thread::yield();
    reaper.Remove(std::move(item));
    const auto start = std::chrono::steady_clock::now();
    reaper.Stop();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              quarel::test::TimeLimit(0.5));
    EXPECT_EQ(before + 1, g_deleted.load());
    EXPECT_EQ(0, notices.load());
}
