#pragma once
// The printer document's readings: the Lab triples measured on the
// linearization target and on the colour target. The document holds the one
// copy; the reading pages look at it through views, and the document hands
// a set to the engine only when the engine's target does not hold it yet.
//
// While a target is read its readings sit in the set's in-progress buffer:
// the one place the measuring thread and the strip reader store to, and
// what the reading pages and their grids look at. Leaving the page commits
// them: the in-progress buffer itself becomes the finished readings (its
// first triples), nothing is copied. The next reading of the target starts
// in a fresh buffer (StartReading), so the finished readings stay as they
// are until that one is committed in turn.

#include "patchread/reading/ReadingBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class CPrintMeasurementSet
{
public:
    enum class Kind { Linear = 0, Color = 1 };

    CPrintMeasurementSet() = default;
    // A copy takes the finished readings into a buffer of its own; its
    // in-progress buffers are its own too.
    CPrintMeasurementSet(const CPrintMeasurementSet& other);
    CPrintMeasurementSet& operator=(const CPrintMeasurementSet& other);

    // The readings of the target being read (shared with the page's reading
    // side); never null.
    const std::shared_ptr<CReadingBuffer>& InProgress(Kind kind) const
    {
        return m_inProgress[static_cast<int>(kind)];
    }
    // The buffer a page that starts reading the target allocates and stores
    // into: the in-progress one, or a fresh one once that was committed.
    const std::shared_ptr<CReadingBuffer>& StartReading(Kind kind);

    // L, a, b per patch. A page that goes on reading after a commit (a
    // session saved from the reading page) stores into the same triples.
    std::span<const double> Readings(Kind kind) const;
    // Held while Readings are read where a page may still store into them.
    std::unique_lock<std::mutex> LockReadings(Kind kind) const;
    int Count(Kind kind) const { return static_cast<int>(Readings(kind).size() / 3); }
    bool Empty(Kind kind) const { return Readings(kind).empty(); }

    // Takes count triples into a buffer of the set's own (none when lab is
    // null or count below 1). True when both the old and the new readings
    // are there and equal.
    bool Store(Kind kind, const double* lab, int count);
    void Clear(Kind kind) { Store(kind, nullptr, 0); }
    // The first count triples of buffer become the finished readings: the
    // buffer itself when it is the in-progress one, else a copy of them.
    // True as for Store.
    bool Commit(Kind kind, const CReadingBuffer& buffer, int count);

    // The engine target of this generation holds the readings as they are.
    void MarkHandedOver(Kind kind, std::uint64_t targetGeneration);
    bool IsHandedOver(Kind kind, std::uint64_t targetGeneration) const;
    // The engine's copy was written past the document (the live curves of
    // the linearization page): the next hand-over writes it again.
    void ForgetHandOver(Kind kind) { Entry(kind).handedOver = false; }
    // Readings of this kind were written into an engine target; how often.
    void CountWrite(Kind kind) { ++Entry(kind).writes; }
    int WriteCount(Kind kind) const { return Entry(kind).writes; }

    // A number no engine target of any document had before.
    static std::uint64_t NextTargetGeneration();

private:
    struct Set
    {
        // The finished readings are the first count triples of buffer
        // (null: none).
        std::shared_ptr<CReadingBuffer> buffer;
        int count = 0;
        // Of those triples when they were taken: a later commit of the same
        // buffer tells by it whether they changed since.
        std::uint64_t fingerprint = 0;
        bool handedOver = false;
        std::uint64_t generation = 0;
        int writes = 0;
    };
    Set& Entry(Kind kind) { return m_sets[static_cast<int>(kind)]; }
    const Set& Entry(Kind kind) const { return m_sets[static_cast<int>(kind)]; }
    // Makes buffer's first n triples (n checked, values under its lock) the
    // finished readings; same tells whether they equal the old ones.
    void Take(Set& set, std::shared_ptr<CReadingBuffer> buffer, int n, bool same);

    Set m_sets[2];
    std::shared_ptr<CReadingBuffer> m_inProgress[2] = {std::make_shared<CReadingBuffer>(),
                                                       std::make_shared<CReadingBuffer>()};
};
