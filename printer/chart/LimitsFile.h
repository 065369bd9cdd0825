#pragma once
// The limits file that tunes how gap separators are chosen: how far (ΔE)
// a white or black separator must be from both patches it parts, and the
// smallest hue angle between a coloured separator and them. Whitespace-
// separated words; a word containing WHITE_MIN_DELTA_E, BLACK_MIN_DELTA_E or
// MIN_HUE_ANGLE is followed by its number. Words may be of any length.

#include <string>

struct SeparatorLimits
{
    // -1: not given, the chart keeps its own value.
    double whiteMinDeltaE = -1;
    double blackMinDeltaE = -1;
    double minHueAngle = -1;
};

// Reads the limits a file gives. False (limits all -1, why says which) for
// a file that cannot be read or is larger than kMaxLimitsFileBytes; a
// missing file is not an error for the caller: nothing changes.
constexpr std::size_t kMaxLimitsFileBytes = 1 << 20;
bool ReadLimitsFile(const std::string& path, SeparatorLimits* limits, std::string* why = nullptr);
// The same from text already read.
SeparatorLimits ParseLimits(const std::string& text);
// Puts the given limits over the current ones, leaving the others.
void ApplyLimits(const SeparatorLimits& limits, double* whiteMinDeltaE, double* blackMinDeltaE, double* minHueAngle);
