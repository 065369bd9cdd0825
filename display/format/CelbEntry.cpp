/*
 * Keeps the reference and measured halves of an entry in step. A new reference starts the entry
 * afresh, a measurement is taken only on top of a reference, and the two has-flags, not the stored
 * colours, tell which half counts.
 */
#include "display/format/CelbEntry.h"

#include <algorithm>

void celbEntry::Reset()
{
    index = -1;
    hasReference = 0;
    referenceInGamut = 1;
    hasMeasured = 0;
    measuredInGamut = 1;
}

void celbEntry::CopyFrom(const celbEntry* other)
{
    if (!other) {
        Reset();
        return;
    }
    *this = *other;
}

void celbEntry::SetReference(const double* lab, const std::uint8_t* rgb, std::int32_t inGamut)
{
    // Reset sets index to -1, so the list position is carried across it. Reset also clears
    // hasMeasured, since an old measurement says nothing about a new reference.
    const std::int32_t keep = index;
    Reset();
    index = keep;
    hasReference = 1;
    std::copy(lab, lab + 3, referenceLab);
    std::copy(rgb, rgb + 3, referenceRgb);
    referenceInGamut = inGamut;
}

void celbEntry::SetMeasured(const double* lab, const std::uint8_t* rgb, std::int32_t inGamut)
{
    if (!hasReference)
        return;
    hasMeasured = 1;
    std::copy(lab, lab + 3, measuredLab);
    std::copy(rgb, rgb + 3, measuredRgb);
    measuredInGamut = inGamut;
}

bool celbEntry::IsOutOfGamut() const
{
    return hasReference && (!referenceInGamut || (hasMeasured && !measuredInGamut));
}

std::uint32_t celbEntry::ReferenceColor() const
{
    return referenceRgb[0] | std::uint32_t(referenceRgb[1]) << 8 | std::uint32_t(referenceRgb[2]) << 16;
}

std::uint32_t celbEntry::MeasuredColor() const
{
    return measuredRgb[0] | std::uint32_t(measuredRgb[1]) << 8 | std::uint32_t(measuredRgb[2]) << 16;
}

int CopyCelbEntryList(celbEntryList& target, const celbEntryList* source)
{
    // A list copied onto itself has to stop here, because the clear below would empty the source
    // before it is read.
    if (source == &target)
        return 1;
    target.clear();
    if (!source)
        return 0;
    target = *source;
    return 1;
}
