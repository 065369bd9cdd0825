#pragma once
// Holds every item worker at its start until opened, so a test sees a
// computation running however fast the machine is.

#include "tests/support/TimeBounds.h"
#include "viewer/model/ItemReaper.h"

#include <condition_variable>
#include <mutex>

namespace modeltest {

// Holds every item worker at its start until opened; opens and removes
// itself when it goes.
class CWorkerGate
{
public:
    CWorkerGate()
    {
        CItemReaper::SetWorkerStartHook([this](CDisplayItem&) {
            std::unique_lock lock(m_lock);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        });
    }
    CWorkerGate(const CWorkerGate&) = delete;
    CWorkerGate& operator=(const CWorkerGate&) = delete;
    ~CWorkerGate()
    {
        Open();
        CItemReaper::SetWorkerStartHook(nullptr);
    }
    bool WaitUntilHeld()
    {
        std::unique_lock lock(m_lock);
        return quarel::test::WaitForWork(m_changed, lock, [this] { return m_held; }, quarel::test::kDeviceWorkBudget);
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_open = false;
};

} // namespace modeltest
