/*
 * Scales single gamma values and checks or fills ramps laid out as three consecutive blocks of 256
 * entries.
 */
#include "tools/common/GammaTableCheck.h"

std::uint16_t GammaValue32To16(std::uint32_t v)
{
    // The product needs 64 bits; 0x80000000 gives 32767 and 0xFFFFFFFF gives 65535.
    return std::uint16_t(std::uint64_t(v) * 65535u / 4294967295u);
}

bool IsUsableGammaRamp(const std::uint16_t* ramp768)
{
    if (!ramp768)
        return false;
    for (int c = 0; c < 3; ++c)
        if (ramp768[256 * c + 255] < 0x4000)
            return false;
    return true;
}

void IdentityGammaRamp(std::uint16_t* ramp768)
{
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ramp768[256 * c + i] = std::uint16_t(i * 256);
}
