/*
 * Keeps pointers packed in a block that doubles when it runs short, next to a cursor shared by the
 * walking methods. Append fills the end and RemoveAt closes the gap it makes, while Next hands out
 * an element and steps on and At looks around the cursor without moving it. Init and Free drop the
 * storage and put the cursor back to the start.
 */
#pragma once
// Growable array of element pointers with a cursor for cyclic walks. The
// array owns only its pointer storage, never the elements. Appends that
// cannot get memory throw std::bad_alloc.

#include <cstdint>
#include <cstring>
#include <new>

template <class T>
class PtrArray
{
public:
    T** m_items = nullptr;
    std::int32_t m_count = 0;
    std::int32_t m_capacity = 0;
    std::int32_t m_initialCapacity = 10;
    std::int32_t m_cursor = 0;

    PtrArray() = default;
    explicit PtrArray(std::int32_t initialCapacity) { Init(initialCapacity); }
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;
    ~PtrArray() { Free(); }

    void Init(std::int32_t initialCapacity)
    {
        Free();
        m_count = 0;
        m_capacity = 0;
        m_cursor = 0;
        m_initialCapacity = initialCapacity >= 1 ? initialCapacity : 1;
    }

    T* operator[](std::int32_t i) const { return m_items[i]; }

    void Append(T* element)
    {
        // Growth comes while one slot is still free: with a capacity of 10, the tenth element
        // arrives at a count of 9 and already moves the array to 20.
        if (m_capacity == 0 || m_count >= m_capacity - 1) {
            const std::int64_t grown = m_capacity == 0 ? m_initialCapacity : std::int64_t(m_capacity) * 2;
            if (grown > (std::int64_t(1) << 30))
                throw std::bad_alloc();
            // The new block is obtained before the old one is released, so a throw here leaves the
            // array as it was.
            T** items = new T*[std::size_t(grown)];
            if (m_count > 0)
                std::memcpy(items, m_items, std::size_t(m_count) * sizeof(T*));
            delete[] m_items;
            m_items = items;
            m_capacity = std::int32_t(grown);
        }
        m_items[m_count++] = element;
    }

    void RemoveAt(std::int32_t index)
    {
        if (index < 0 || index >= m_count)
            return;
        if (index < m_count - 1)
            std::memmove(m_items + index, m_items + index + 1, std::size_t(m_count - 1 - index) * sizeof(T*));
        // Keep the cursor on the same next element: only a removal before it
        // shifts it.
        if (m_cursor > index)
            --m_cursor;
        --m_count;
    }

    // Removes the first occurrence; false when the element is not held.
    bool Remove(const T* element)
    {
        const std::int32_t i = IndexOf(element);
        if (i < 0)
            return false;
        RemoveAt(i);
        return true;
    }

    std::int32_t IndexOf(const T* element) const
    {
        for (std::int32_t i = 0; i < m_count; ++i)
            if (m_items[i] == element)
                return i;
        return -1;
    }

    T* Next()
    {
        if (m_count <= 0)
            return nullptr;
        // After the last element was handed out the cursor equals the count, and the wrap waits
        // until this call. With 3 elements the fourth call returns the first again.
        while (m_cursor >= m_count)
            m_cursor -= m_count;
        if (m_cursor < 0)
            return m_items[0];
        return m_items[m_cursor++];
    }

    T* At(std::int32_t offset) const
    {
        if (m_count <= 0)
            return nullptr;
        // The remainder can be negative: with 5 elements, the cursor at 1 and offset -3 it is -2,
        // and adding the count gives index 3.
        std::int64_t i = (std::int64_t(m_cursor) + offset) % m_count;
        if (i < 0)
            i += m_count;
        return m_items[i];
    }

    void AssignFrom(const PtrArray& other)
    {
        // Init frees this array's storage, so assigning an array to itself would lose its
        // contents.
        if (this == &other)
            return;
        Init(10);
        for (std::int32_t i = 0; i < other.m_count; ++i)
            Append(other.m_items[i]);
    }

    void Free()
    {
        delete[] m_items;
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
        m_cursor = 0;
    }
};
