/*
 * Runs gamut computations on the worker threads of display items and deletes removed items on a
 * reaper thread. Remove hands ownership to m_removalQueue, and Run takes items out of it, sleeping
 * on m_wake between passes. Whichever of Remove and Stop takes m_queueLock first decides who
 * deletes an item: the reaper, or the thread that called Remove.
 */
#include "viewer/model/ItemReaper.h"

#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerEdition.h"

CItemReaper::CItemReaper(std::chrono::milliseconds period)
    : m_period(period), m_cancels(ViewerEdition().itemsCancel)
{
    m_pReaperThread = std::thread([this] { Run(); });
}

CItemReaper::~CItemReaper()
{
    Stop();
}

namespace {
std::mutex g_hookLock;
std::function<void(CDisplayItem&)> g_workerStartHook;
} // namespace

void CItemReaper::SetWorkerStartHook(std::function<void(CDisplayItem&)> hook)
{
    std::lock_guard lock(g_hookLock);
    g_workerStartHook = std::move(hook);
}

bool CItemReaper::StartVolumeWorker(CDisplayProfile& item, Notice volumeReady)
{
    return item.StartWorker([notice = std::move(volumeReady)](CDisplayItem& i) {
        std::function<void(CDisplayItem&)> hook;
        {
            // The hook is copied here and called without the lock, so a hook that blocks holds up
            // neither SetWorkerStartHook nor other workers.
            std::lock_guard lock(g_hookLock);
            hook = g_workerStartHook;
        }
        if (hook)
            hook(i);
        static_cast<CDisplayProfile&>(i).GetGamutData(nullptr, nullptr, nullptr, nullptr);
        if (!i.IsRemoved() && notice)
            notice(&i);
    });
}

bool CItemReaper::StartGamutDataWorker(CDisplayProfile& item, Notice dataReady)
{
    // The same computation; the receiver takes the data rather than the volume.
    return StartVolumeWorker(item, std::move(dataReady));
}

void CItemReaper::Remove(std::unique_ptr<CDisplayItem> item)
{
    if (!item)
        return;
    // Set before queueing: a worker that tests IsRemoved after this sends no notice.
    item->SetRemoved(1);
    std::unique_lock lock(m_queueLock);
    if (m_stopReaper) {
        // The reaper will not look at the queue again, so the caller ends the worker itself,
        // without the lock because that may take time.
        lock.unlock();
        item->TerminateWorker();
        return; // deleted here
    }
    m_removalQueue.push_back(std::move(item));
}

void CItemReaper::Stop()
{
    {
        std::lock_guard lock(m_queueLock);
        if (m_stopReaper && !m_pReaperThread.joinable())
            return;
        // Set under the lock, so the reaper cannot test its wait condition, miss the change and
        // then sleep through the wake-up.
        m_stopReaper = true;
    }
    m_wake.notify_all();
    if (m_pReaperThread.joinable())
        m_pReaperThread.join();
}

std::size_t CItemReaper::QueuedCount() const
{
    std::lock_guard lock(m_queueLock);
    return m_removalQueue.size();
}

std::size_t CItemReaper::PassCount() const
{
    std::lock_guard lock(m_queueLock);
    return m_passes;
}

void CItemReaper::SetDeletedHook(std::function<void()> hook)
{
    std::lock_guard lock(m_queueLock);
    m_deletedHook = std::move(hook);
}

void CItemReaper::RunPassNow()
{
    {
        std::lock_guard lock(m_queueLock);
        m_passAsked = true;
    }
    m_wake.notify_all();
}

void CItemReaper::Run()
{
    std::unique_lock lock(m_queueLock);
    while (!m_stopReaper) {
        for (auto it = m_removalQueue.begin(); it != m_removalQueue.end(); ++it) {
            if ((*it)->IsWorkerRunning()) {
                // Workers of items that do not cancel are only waited for;
                // the stop below still ends them.
                if (m_cancels)
                    (*it)->SignalCancel();
                continue;
            }
            // Its worker has ended: the destructor's join returns at once.
            m_removalQueue.erase(it);
            // Called with m_queueLock held: a hook that calls QueuedCount, PassCount or Remove
            // would deadlock.
            if (m_deletedHook)
                m_deletedHook();
            // The erase has invalidated the iterator, so other finished items wait for later
            // passes.
            break;
        }
        ++m_passes;
        m_wake.wait_for(lock, m_period, [this] { return m_stopReaper || m_passAsked; });
        m_passAsked = false;
    }
    // Workers are cancelled and joined (no forced end of a thread here).
    std::vector<std::unique_ptr<CDisplayItem>> rest;
    rest.swap(m_removalQueue);
    // The joins below can take long; without the lock, a Remove made meanwhile sees m_stopReaper
    // and deletes its item itself.
    lock.unlock();
    for (auto& item : rest)
        item->TerminateWorker();
    rest.clear();
}
