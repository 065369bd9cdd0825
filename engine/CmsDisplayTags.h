#pragma once
// The engine's own tags in display profiles: 'Mdat' (the calibration targets
// and the luminances read, 72 bytes, big-endian) and the table form of
// 'vcgt' it writes, plus the file form of the few standard tags the engine
// rewrites when it edits a display profile in place.

#include "engine/CmsBase.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cms {

struct DisplayData
{
    std::uint32_t flags = 0; // kMdat* bits
    std::uint32_t kelvin = 0;
    double targetX = 0, targetY = 0;
    double whiteLuminance = -1, blackLuminance = -1; // foot-lamberts, -1 unknown
    double gamma = 0;                                // 1.0 for a custom curve
    double whiteX = 0, whiteY = 0;                   // the display's white
};

constexpr std::uint32_t kMdatHasTargets = 1;
constexpr std::uint32_t kMdatCustomCurve = 2;
constexpr std::uint32_t kMdatNativeWhite = 4;
constexpr std::uint32_t kMdatSize = 72;

// False unless data is a 72-byte 'Mdat' with finite numbers.
bool DecodeMdat(const std::uint8_t* data, std::uint32_t size, DisplayData* out);
std::vector<std::uint8_t> EncodeMdat(const DisplayData& data);

// 'vcgt' table: 3 channels of 256 16-bit entries.
std::vector<std::uint8_t> EncodeVcgt(const std::uint16_t* ramp768);

// File forms (big-endian, with type word) of an 'XYZ ' tag of one value and
// of a 'curv' tag of 16-bit entries.
std::vector<std::uint8_t> EncodeXyzTag(double X, double Y, double Z);
std::vector<std::uint8_t> EncodeCurveTag(const std::vector<std::uint16_t>& entries);

} // namespace cms
