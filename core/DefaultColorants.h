#pragma once
// The built-in colourants of the printer types: names and nominal solid Lab
// colours used until the user measures or edits their own.

#include "engine/CmsBase.h"

#include <cstdint>
#include <string>

// Printer types: 100 RGB, 101 CMYK, 102 Hexachrome, 103 to 106 five to eight
// colours.
constexpr int kPrinterTypeRgb = 100;
constexpr int kPrinterTypeCmyk = 101;
constexpr int kPrinterTypeHexachrome = 102;
constexpr int kPrinterType5Color = 103;
constexpr int kPrinterType8Color = 106;

// Channels of a printer type; 0 for other types.
int GetDefaultColorantCount(int type);
// ICC colour space of a printer type ('RGB ', 'CMYK', '6CLR', '5CLR' ...); 0
// for other types.
std::uint32_t GetDefaultColorantSpace(int type);

// The built-in colourant of one channel: name, Lab (three doubles) and the
// custom flag (1 for channels 4 and later of the CMYK and 5- to 8-colour
// types). The optional outputs may be null. FALSE, outputs untouched, for a
// type outside 100..106 or a channel outside 0..count-1.
BOOL GetDefaultColorantEntry(int type, int channel, std::string* name, double* lab = nullptr,
                             int* custom = nullptr);
