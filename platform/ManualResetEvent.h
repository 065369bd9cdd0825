#pragma once
// A manual-reset event that a wait can watch together with a file
// descriptor (a serial port, a pty, another event): it stays set until
// Reset, and while set its descriptor polls readable. The reading pages'
// stop and hold events are of this type; drivers watch them in every wait.

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

class CManualResetEvent
{
public:
    explicit CManualResetEvent(bool initiallySet = false);
    ~CManualResetEvent();
    CManualResetEvent(const CManualResetEvent&) = delete;
    CManualResetEvent& operator=(const CManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const { return m_set.load(std::memory_order_acquire); }

    // True when the event is set now or becomes set within the time. A
    // negative timeout waits without limit.
    bool Wait(std::chrono::milliseconds timeout) const;

    // Readable (POLLIN) while the event is set; never read it directly.
    int Fd() const { return m_fd; }

    // While added, setting this event also sets follower (at once when it
    // is set already), so one wait can watch several events. Remove it
    // before the follower goes.
    void AddFollower(CManualResetEvent* follower) const;
    void RemoveFollower(CManualResetEvent* follower) const;

    // Waits until one of the events is set: its index, or -1 after the
    // time. Null entries are skipped.
    static int WaitAny(const CManualResetEvent* const* events, int count, std::chrono::milliseconds timeout);

private:
    int m_fd = -1;
    std::atomic<bool> m_set{false};
    mutable std::mutex m_lock;
    mutable std::vector<CManualResetEvent*> m_followers;
};

// True when the event is given and set (the zero-time-out test).
inline bool IsEventSet(const CManualResetEvent* event) { return event && event->IsSet(); }
