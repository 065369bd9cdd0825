#pragma once
// The insertion order of the incremental hulls: a fixed sequence of slots
// from which elements are removed, addressed by rank among the remaining
// ones with a cursor that stays on the same element when an earlier one
// goes. Rank look-up and removal take O(log n), where removal from a
// packed array would take O(n).

#include <cstdint>
#include <vector>

class RankedOrder
{
public:
    explicit RankedOrder(std::int32_t count) : m_tree(std::size_t(count) + 1, 0), m_alive(std::size_t(count), 1)
    {
        m_count = count;
        for (std::int32_t i = 1; i <= count; ++i) {
            m_tree[std::size_t(i)] += 1;
            const std::int32_t parent = i + (i & -i);
            if (parent <= count)
                m_tree[std::size_t(parent)] += m_tree[std::size_t(i)];
        }
        for (m_top = 1; m_top * 2 <= count; m_top *= 2) {
        }
    }

    std::int32_t Count() const { return m_count; }
    std::int32_t Cursor() const { return m_cursor; }
    void SetCursor(std::int32_t rank) { m_cursor = rank; }
    bool Alive(std::int32_t slot) const { return m_alive[std::size_t(slot)] != 0; }

    // Slot of the element at rank (cursor + offset) modulo the count.
    std::int32_t SlotAt(std::int64_t offset) const
    {
        std::int64_t r = (std::int64_t(m_cursor) + offset) % m_count;
        if (r < 0)
            r += m_count;
        return SlotOfRank(std::int32_t(r));
    }

    // 0-based rank -> slot.
    std::int32_t SlotOfRank(std::int32_t rank) const
    {
        std::int32_t pos = 0;
        std::int32_t remaining = rank + 1;
        for (std::int32_t step = m_top; step > 0; step /= 2) {
            const std::int32_t next = pos + step;
            if (next < std::int32_t(m_tree.size()) && m_tree[std::size_t(next)] < remaining) {
                pos = next;
                remaining -= m_tree[std::size_t(next)];
            }
        }
        return pos;  // slot pos is 0-based: tree index pos + 1
    }

    std::int32_t RankOfSlot(std::int32_t slot) const
    {
        std::int32_t sum = 0;
        for (std::int32_t i = slot; i > 0; i -= i & -i)
            sum += m_tree[std::size_t(i)];
        return sum;  // alive slots before this one
    }

    void Remove(std::int32_t slot)
    {
        if (!m_alive[std::size_t(slot)])
            return;
        const std::int32_t rank = RankOfSlot(slot);
        m_alive[std::size_t(slot)] = 0;
        for (std::int32_t i = slot + 1; i < std::int32_t(m_tree.size()); i += i & -i)
            m_tree[std::size_t(i)] -= 1;
        --m_count;
        if (m_cursor > rank)
            --m_cursor;
    }

private:
    std::vector<std::int32_t> m_tree;
    std::vector<std::uint8_t> m_alive;
    std::int32_t m_count = 0;
    std::int32_t m_cursor = 0;
    std::int32_t m_top = 1;
};
