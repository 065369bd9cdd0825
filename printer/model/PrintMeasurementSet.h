#pragma once
// The printer document's readings: the Lab triples measured on the
// linearization target and on the colour target. The document holds the one
// copy; the reading pages look at it through views and store what they
// measured back into it, and the document hands a set to the engine only
// when the engine's target does not hold it yet.

#include <cstdint>
#include <span>
#include <vector>

class CPrintMeasurementSet
{
public:
    enum class Kind { Linear = 0, Color = 1 };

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
};
