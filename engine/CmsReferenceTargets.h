#pragma once
// The device values of the standard printer reference targets, compiled in
// (engine/CmsReferenceTargetData.cpp is generated from Debian's
// icc-profiles-free CGATS files by scripts/gen_reference_targets.py), so the
// engine needs no data file at run time.

#include <array>
#include <cstdint>
#include <vector>

namespace cms {

extern const std::uint8_t kIt873Cmyk[928][4];   // IT8.7/3 extended (TR002.ti3)
extern const std::uint8_t kEci2002Cmyk[1485][4]; // ECI 2002 (FOGRA29L.ti3)
extern const std::uint8_t kIt874Cmyk[1617][4];   // IT8.7/4 (FOGRA39L.ti3)

// The CMYK values (percent) of a reference level (1001, 1002, 1003); empty
// for other levels.
std::vector<std::array<std::uint8_t, 4>> ReferenceTargetCmyk(std::int32_t level);

} // namespace cms
