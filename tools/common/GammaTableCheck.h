#pragma once
// Curves of a display profile on their way into the video card.

#include <cstdint>

// A 32-bit 'vcgt' value as a 16-bit ramp entry (v x 65535 / 4294967295,
// truncated).
std::uint16_t GammaValue32To16(std::uint32_t v);
// Whether a 3 x 256 ramp may be loaded: every channel must reach at least a
// quarter of full scale at its top entry, so damaged curves never darken the
// display.
bool IsUsableGammaRamp(const std::uint16_t* ramp768);
// Entry i of each channel is 256 i.
void IdentityGammaRamp(std::uint16_t* ramp768);
