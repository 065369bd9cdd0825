/*
 * Holds the readings as one flat run of doubles, three per patch, and copies triples in and out
 * under a single mutex. That mutex is not recursive, so code already holding Lock() must use the
 * Locked variants or it deadlocks. Bounds are checked under the same lock as the copy, so no
 * reallocation can come between them.
 */
#include "patchread/reading/ReadingBuffer.h"

#include <algorithm>
#include <new>

bool CReadingBuffer::Allocate(long count)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return AllocateLocked(count);
}

void CReadingBuffer::Free()
{
    std::lock_guard<std::mutex> guard(m_lock);
    FreeLocked();
}

bool CReadingBuffer::AllocateLocked(long count)
{
    try {
        m_values.assign(static_cast<std::size_t>(std::max(count, 0L)) * 3, kUnread);
    } catch (const std::bad_alloc&) {
        // A failed assign may leave the old values behind; dropping them brings the count to 0.
        m_values.clear();
        m_values.shrink_to_fit();
        return false;
    }
    return true;
}

void CReadingBuffer::FreeLocked()
{
    m_values.clear();
    m_values.shrink_to_fit();
}

long CReadingBuffer::Count() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return CountLocked();
}

bool CReadingBuffer::Store(long patch, const double lab[3])
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (patch < 0 || patch >= CountLocked())
        return false;
    std::copy(lab, lab + 3, m_values.begin() + patch * 3);
    return true;
}

bool CReadingBuffer::Get(long patch, double lab[3]) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (patch < 0 || patch >= CountLocked())
        return false;
    std::copy(m_values.begin() + patch * 3, m_values.begin() + patch * 3 + 3, lab);
    return true;
}

std::vector<double> CReadingBuffer::Copy(long first, long count) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const long total = CountLocked();
    // With 10 triples, first 8 and count 5 yield two triples, patches 8 and 9.
    first = std::clamp(first, 0L, total);
    count = std::clamp(count, 0L, total - first);
    return std::vector<double>(m_values.begin() + first * 3, m_values.begin() + (first + count) * 3);
}
