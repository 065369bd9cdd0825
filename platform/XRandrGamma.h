#pragma once
// The video-card gamma ramp of the screen's first output, as three channels
// of 256 16-bit entries (red, green, blue), through the ramp backend in use
// (platform/GammaRamp.h).

#include <cstdint>
#include <vector>

bool ReadCrtcGammaRamp(std::vector<std::uint16_t>& ramp);
// Needs exactly 3 * 256 entries; false when the write is refused.
bool WriteCrtcGammaRamp(const std::vector<std::uint16_t>& ramp);
