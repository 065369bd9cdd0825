#pragma once
// One crop corner of a scanned target, as the scan workflow keeps it and as
// a session file stores it.

#include <cstdint>

struct CropPoint
{
    std::int32_t marker = 0; // 1 when placed; not examined when read
    std::int32_t corner = 0; // 0-3
    std::int16_t row = 0;    // image row of the corner
    std::int16_t column = 0; // image column
};
