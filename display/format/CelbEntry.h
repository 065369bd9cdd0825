#pragma once
// One colour of a display evaluation: the expected (reference) colour of a
// swatch and, once measured, the colour the display produced, with their
// display RGB, in-gamut flags and the difference between them.

#include <cstdint>
#include <list>

struct celbEntry
{
    std::int32_t index = -1; // item of the entry in its list box; -1 unknown
    std::int32_t hasReference = 0;
    double referenceLab[3] = {0, 0, 0};
    std::uint8_t referenceRgb[3] = {0, 0, 0};
    std::int32_t referenceInGamut = 1;
    std::int32_t hasMeasured = 0;
    double measuredLab[3] = {0, 0, 0};
    std::uint8_t measuredRgb[3] = {0, 0, 0};
    std::int32_t measuredInGamut = 1;
    double deltaE = 0;

    // index -1, no reference, no measurement, both in gamut; colours kept.
    void Reset();
    // Every field of other; Reset when none is given.
    void CopyFrom(const celbEntry* other);
    // Keeps index; drops any measurement.
    void SetReference(const double* lab, const std::uint8_t* rgb, std::int32_t inGamut);
    // Only on an entry with a reference; deltaE is the caller's.
    void SetMeasured(const double* lab, const std::uint8_t* rgb, std::int32_t inGamut);
    bool IsOutOfGamut() const;
    // R | G << 8 | B << 16.
    std::uint32_t ReferenceColor() const;
    std::uint32_t MeasuredColor() const;
};

using celbEntryList = std::list<celbEntry>;

// Empties target; with a source appends a copy of each entry (result 1),
// without one stops there (result 0).
int CopyCelbEntryList(celbEntryList& target, const celbEntryList* source);
