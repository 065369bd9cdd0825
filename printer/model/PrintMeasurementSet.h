#pragma once
// The printer document's readings: the Lab triples measured on the
// linearization target and on the colour target. The document holds the one
// copy; the reading pages look at it through views and store what they
// measured back into it, and the document hands a set to the engine only
// when the engine's target does not hold it yet.
//
// While a target is read its readings sit in the set's in-progress buffer:
// the one place the measuring thread and the strip reader store to, and
// what the reading pages and their grids look at. Leaving the page stores
// the finished readings (Store).

#include "patchread/reading/ReadingBuffer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CPrintMeasurementSet
{
public:
    enum class Kind { Linear = 0, Color = 1 };

    CPrintMeasurementSet() = default;
    // A copy takes the finished readings; its in-progress buffers are its own.
    CPrintMeasurementSet(const CPrintMeasurementSet& other);
    CPrintMeasurementSet& operator=(const CPrintMeasurementSet& other);

    // The readings of the target being read (shared with the page's reading
    // side, which allocates it); never null.
    const std::shared_ptr<CReadingBuffer>& InProgress(Kind kind) const
    {
        return m_inProgress[static_cast<int>(kind)];
    }

    // L, a, b per patch.
    std::span<const double> Readings(Kind kind) const { return Entry(kind).lab; }
    int Count(Kind kind) const { return static_cast<int>(Entry(kind).lab.size() / 3); }
    bool Empty(Kind kind) const { return Entry(kind).lab.empty(); }

    // Takes count triples (none when lab is null or count below 1). True when
    // both the old and the new readings are there and equal.
    bool Store(Kind kind, const double* lab, int count);
    void Clear(Kind kind) { Store(kind, nullptr, 0); }

    // The engine target of this generation holds the readings as they are.
    void MarkHandedOver(Kind kind, std::uint64_t targetGeneration);
    bool IsHandedOver(Kind kind, std::uint64_t targetGeneration) const;
    // The engine's copy was written past the document (the live curves of
    // the linearization page): the next hand-over writes it again.
    void ForgetHandOver(Kind kind) { Entry(kind).handedOver = false; }

    // A number no engine target of any document had before.
    static std::uint64_t NextTargetGeneration();

private:
    struct Set
    {
        std::vector<double> lab;
        bool handedOver = false;
        std::uint64_t generation = 0;
    };
    Set& Entry(Kind kind) { return m_sets[static_cast<int>(kind)]; }
    const Set& Entry(Kind kind) const { return m_sets[static_cast<int>(kind)]; }

    Set m_sets[2];
    std::shared_ptr<CReadingBuffer> m_inProgress[2] = {std::make_shared<CReadingBuffer>(),
                                                       std::make_shared<CReadingBuffer>()};
};
