#pragma once
// One named colour edit as the fine-tune colour-edits page keeps it: the
// engine holds the edit itself; the display values ride along in the name
// text the document stores with it.

#include "engine/CmsTypes.h"

#include <cstdint>
#include <string>

struct ColorEdit
{
    // UTF-8; shown in the list and as the group title.
    std::string name;
    std::int32_t colorRange = 10;
    std::int32_t lightnessRange = 10;
    ColorValue source{};  // Lab
    ColorValue target{};  // device values of the edited profile
    // Position in the engine's list as last read or written; -1 for an edit
    // added since.
    std::int32_t index = -1;
    ColorValue sourceDevice{};
    ColorValue sourceDisplay{}; // 16-bit RGB
    ColorValue targetDisplay{}; // 16-bit RGB
};
