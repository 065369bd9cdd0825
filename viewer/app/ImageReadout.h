#pragma once
// The readout lines the image inspector shows for one pixel: the analyser's
// value turned into up to eight lines of the string table's formats.

#include "engine/CmsTypes.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Kind the page gives a colour-difference value (|ΔL|, |Δa|, |Δb| of 8-bit
// Lab as the first three 16-bit channels).
constexpr std::int32_t kReadoutDifferenceKind = 121;

// One line per channel of the value's kind (four for a difference); lines
// of kinds without a format are empty. channelLabel gives a multichannel
// output's name of channel i, or an empty text for the numbered label.
std::vector<wxString> ImageReadoutLines(const ColorValue& value,
                                        const std::function<std::string(int)>& channelLabel);

// The earlier edition's readout of the same value, its channels raw: 16-bit
// RGB and CMYK by their high byte, byte channels as stored, and a 16-bit Lab
// value's three numbers with the root of their squares' sum as a fourth line.
std::vector<wxString> ImageReadoutRawLines(const ColorValue& value,
                                           const std::function<std::string(int)>& channelLabel);
