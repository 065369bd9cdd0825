#pragma once
// The patch sets a printer is measured with: linearisation rows, standard
// colour targets by level, and the reference targets. Every set is a fixed
// function of its arguments.
//
// A standard colour target holds the paper, each ink's ramp up to its solid,
// overprints on a grid per black level, a near-neutral ramp, and quasi-random
// fill, all within the total ink limit (counted on the amounts as printed,
// after the linearisation curves).

#include "engine/CmsLinearization.h"
#include "engine/CmsPatchSet.h"

#include <memory>
#include <string>

namespace cms {

// Levels offered for a device space: CMYK 1-7, RGB 1-3, other spaces 1; the
// reference levels 1001-1003 for CMYK.
bool IsOfferedPatchLevel(std::uint32_t space, std::int32_t level);

std::shared_ptr<PatchSetData> MakeLinearizationSet(std::uint32_t space, int steps);

// inkLimit: fraction (3.0 = 300 %), >= 1 and <= channels for ink printers.
std::shared_ptr<PatchSetData> MakeColorSet(std::uint32_t space, std::int32_t level, double inkLimit,
                                           const LinearizationCurves& curves, std::string* why);

// The IT8.7/3 extended, ECI 2002 or IT8.7/4 target (levels 1001-1003).
std::shared_ptr<PatchSetData> MakeReferenceSet(std::int32_t level);

} // namespace cms
