#pragma once
// The display profiler (ICmsProfileFile slot 4): targets, the two patch
// sets and their readings, the calibration ramp, and the luminances of the
// white and black read through it. The profile builds (slots 8 and 9) take a
// consistent copy of its state.

#include "engine/CmsDisplayModel.h"
#include "engine/CmsInterfaces.h"

#include <array>
#include <string>
#include <vector>

namespace cms {

// A new profiler; defaultVersion is the ICC version of the profiles it
// builds until IProfileParameters says otherwise.
HRESULT CreateDisplayProfiler(std::uint32_t defaultVersion, ICmsUnknown** out);

// What a profile build needs of a profiler.
struct DisplayBuildInput
{
    display::ToneTarget tone;
    display::WhiteTarget white;
    std::vector<display::Reading> primary, secondary;
    display::DisplayModel model; // fitted to the primary readings
    std::array<std::uint16_t, display::kRampSize> ramp{};
    double whiteLuminance = -1, blackLuminance = -1; // read through the ramp; -1 unknown
    display::Reading whiteReading;                   // read through the ramp, when present
    double gamutValue = 40;                          // 100 - compression strength
    std::uint32_t version = 0x04000000;
};

// A copy of profiler's state; false with a reason (and E_INVALIDARG-worthy)
// when it is no display profiler of this engine or has no calibration yet.
bool GetDisplayBuildInput(ICmsUnknown* profiler, DisplayBuildInput* out, std::string* why);

} // namespace cms
