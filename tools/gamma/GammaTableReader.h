#pragma once
// The video-card curves stored in a display profile ('vcgt'), read through
// the colour engine.

#include <array>
#include <cstdint>
#include <string>

using GammaTable = std::array<std::uint16_t, 768>;

// The 3 x 256 table of the profile at path (UTF-8), each 32-bit engine
// value v as v x 65535 / 4294967295. False when the profile cannot be
// opened, has no curves, or a channel has other than 256 entries. Uses an
// engine instance of its own, so it may run on any thread.
bool ReadProfileGammaTable(const std::string& path, GammaTable& table);
