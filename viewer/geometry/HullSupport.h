#pragma once
// What the hull builders share: owned appends, order-keeping compaction of
// their record lists and the factories' error convention.

#include "viewer/geometry/PtrArray.h"

#include <cstdint>
#include <memory>
#include <new>

// Appends the element and hands its ownership to the list's owner; the
// element is freed when the append throws.
template <class T>
void AppendOwned(PtrArray<T>& list, std::unique_ptr<T>& item)
{
    list.Append(item.get());
    item.release();
}

// Removes the elements for which dead(e) holds, handing each to drop, and
// keeps the order of the rest; kept(e, from, to) learns each survivor's
// old and new position.
template <class T, class Dead, class Drop, class Kept>
void CompactList(PtrArray<T>& list, Dead dead, Drop drop, Kept kept)
{
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < list.m_count; ++i) {
        T* e = list[i];
        if (dead(e)) {
            drop(e);
        } else {
            kept(e, i, count);
            list.m_items[count++] = e;
        }
    }
    list.m_count = count;
    list.m_cursor = 0;
}

// A builder made from args: returned with error 0 when its m_error is 0;
// otherwise null with error = its m_error (the builder destroyed), or with
// error 2 when memory ran out.
template <class T, class Arg>
T* BuildOrNull(std::int32_t& error, const Arg& arg)
{
    T* result = nullptr;
    try {
        result = new T(arg);
    } catch (const std::bad_alloc&) {
        error = 2;
        return nullptr;
    }
    error = result->m_error;
    if (error != 0) {
        delete result;
        return nullptr;
    }
    return result;
}
