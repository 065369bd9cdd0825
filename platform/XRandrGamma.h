#pragma once
// The video-card gamma ramp of the screen's first CRTC through XRandR, as
// three channels of 256 16-bit entries (red, green, blue). CRTCs whose gamma
// size is not 256 are resampled both ways.

#include <cstdint>
#include <vector>

bool ReadCrtcGammaRamp(std::vector<std::uint16_t>& ramp);
// Needs exactly 3 * 256 entries.
bool WriteCrtcGammaRamp(const std::vector<std::uint16_t>& ramp);
