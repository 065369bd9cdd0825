#pragma once
// Conversions and comparisons of ColorValue records (engine/CmsTypes.h).

#include "engine/CmsBase.h"
#include "engine/CmsTypes.h"

#include <cstdint>

// Kind 6 (16-bit Lab) to kind 7 (double Lab); FALSE, out untouched, for any
// other kind. out and in may be the same record.
BOOL Lab16ToLab(ColorValue* out, const ColorValue* in);
// Kind 7 to kind 6, rounded half away from zero and clamped.
BOOL LabToLab16(ColorValue* out, const ColorValue* in);
// Kind 0 to kind 1 (doubles 0..255).
BOOL Rgb16ToRgb(ColorValue* out, const ColorValue* in);

int ColorSpaceChannelCount(std::uint32_t signature);
// ICC colour-space signature of a kind; -1 (0xFFFFFFFF) for unknown kinds.
std::uint32_t ColorKindToColorSpace(std::int32_t kind);
BOOL ColorValuesMatch(const ColorValue* a, const ColorValue* b, double tolerance);

// Between the engine's 32-bit calibration tables and 16-bit ramps.
void Scale32To16Array(std::uint16_t* out, const std::uint32_t* in, int n);
void Scale16To32Array(std::uint32_t* out, const std::uint16_t* in, int n);

// Typed views of the channel area.
std::uint16_t ColorValueGet16(const ColorValue& c, int channel);
void ColorValueSet16(ColorValue& c, int channel, std::uint16_t v);
double ColorValueGetDouble(const ColorValue& c, int channel);
void ColorValueSetDouble(ColorValue& c, int channel, double v);
