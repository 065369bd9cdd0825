#pragma once
// The Lab readings of a target while it is being read: one triple per patch
// of the whole target (both parts of a two-part one), under one lock. The
// printer document's measurement set owns one per target; the measuring
// thread and the strip reader's listener store into it, the reading pages
// and their grids look at it. Unread components hold kUnread.

#include <cstddef>
#include <mutex>
#include <vector>

class CReadingBuffer
{
public:
    static constexpr double kUnread = -10000.0;

    // count triples, every one unread (a negative count is 0). False, and
    // no values, when memory runs out.
    bool Allocate(long count);
    void Free();
    // The same with Lock() held by the caller.
    bool AllocateLocked(long count);
    void FreeLocked();
    // Triples held.
    long Count() const;

    // Everything below Lock() is read and written under it.
    std::mutex& Lock() const { return m_lock; }
    double* Values() { return m_values.empty() ? nullptr : m_values.data(); }
    const double* Values() const { return m_values.empty() ? nullptr : m_values.data(); }
    long CountLocked() const { return static_cast<long>(m_values.size() / 3); }

    // One triple; false (nothing stored / read) outside the values.
    bool Store(long patch, const double lab[3]);
    bool Get(long patch, double lab[3]) const;
    // count triples from patch first (fewer at the end of the values).
    std::vector<double> Copy(long first, long count) const;

private:
    mutable std::mutex m_lock;
    std::vector<double> m_values;
};
