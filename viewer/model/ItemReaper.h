#pragma once
// The object list's threads without windows: each item's gamut worker and
// the reaper that deletes removed items once their worker has stopped.
//
// Threads: Remove, StartVolumeWorker, StartGamutDataWorker and Stop run on
// the user-interface thread. The reaper is one thread; the queue is guarded
// by one mutex. Each pass (every period, at once on Stop or RunPassNow) signals the
// cancel of every queued item whose worker still runs (in an edition whose
// items cancel; else it only skips them) and deletes at most one item whose
// worker has ended. A worker's notice is handed to the
// callback from the worker thread, and only for an item not yet removed; the
// receiver must still check that the item is one of its rows, since the item
// may be removed and deleted while the notice waits in a queue.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDisplayItem;
class CDisplayProfile;

class CItemReaper
{
public:
    using Notice = std::function<void(CDisplayItem* item)>;

    explicit CItemReaper(std::chrono::milliseconds period = std::chrono::milliseconds(300));
    ~CItemReaper();
    CItemReaper(const CItemReaper&) = delete;
    CItemReaper& operator=(const CItemReaper&) = delete;

    // The volume worker: computes the gamut, then notices (unless removed).
    static bool StartVolumeWorker(CDisplayProfile& item, Notice volumeReady);
    // The gamut-data worker of a profile of 5 to 15 channels.
    static bool StartGamutDataWorker(CDisplayProfile& item, Notice dataReady);
    // Tests: called first on every worker thread (null: none), so a test can
    // hold a computation while it acts on the item.
    static void SetWorkerStartHook(std::function<void(CDisplayItem&)> hook);

    // Marks the item removed and queues it for deletion.
    void Remove(std::unique_ptr<CDisplayItem> item);
    // Ends the reaper: running workers are cancelled and joined, every queued
    // item is deleted. Later removals are deleted at once (after a join).
    void Stop();

    std::size_t QueuedCount() const;
    // Passes made so far (tests: the first pass runs when the thread starts).
    std::size_t PassCount() const;
    // Called on the reaper thread after each deletion (tests).
    void SetDeletedHook(std::function<void()> hook);
    // Tests: the next pass runs at once rather than at the end of the period,
    // so a test with a long period decides when each pass happens.
    void RunPassNow();

private:
    void Run();

    const std::chrono::milliseconds m_period;
    const bool m_cancels; // the edition's items cancel
    mutable std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::vector<std::unique_ptr<CDisplayItem>> m_removalQueue; // under m_queueLock
    bool m_stopReaper = false;                                 // under m_queueLock
    bool m_passAsked = false;                                  // under m_queueLock
    std::size_t m_passes = 0;                                  // under m_queueLock
    std::function<void()> m_deletedHook;                       // under m_queueLock
    std::thread m_pReaperThread;
};
