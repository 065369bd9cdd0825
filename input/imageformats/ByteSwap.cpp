/*
 * Reverses the bytes of 16-, 32- and 64-bit values in place on a little-endian host, so 0x1234
 * becomes 0x3412 and a second call restores it.
 */
#include "input/imageformats/ByteSwap.h"

#include <bit>

bool IsBigEndianHost() { return std::endian::native == std::endian::big; }

int SwapBytes16(std::uint16_t* values, std::size_t count)
{
    // A null array is accepted and skipped, whatever count says.
    if (IsBigEndianHost() || !values)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<std::uint16_t>((values[i] >> 8) | (values[i] << 8));
    return 0;
}

int SwapBytes32(std::uint32_t* values, std::size_t count)
{
    if (IsBigEndianHost() || !values)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        values[i] = __builtin_bswap32(values[i]);
    return 0;
}

int SwapBytes64(std::uint64_t* values, std::size_t count)
{
    if (IsBigEndianHost() || !values)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        values[i] = __builtin_bswap64(values[i]);
    return 0;
}
