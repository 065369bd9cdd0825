#pragma once
// Byte-order helpers between big-endian file data ("MM" TIFF) and host order.

#include <cstddef>
#include <cstdint>

bool IsBigEndianHost();
// Each reverses the bytes of count values in place on a little-endian host
// and does nothing on a big-endian one. Return values carry no meaning.
int SwapBytes16(std::uint16_t* values, std::size_t count);
int SwapBytes32(std::uint32_t* values, std::size_t count);
int SwapBytes64(std::uint64_t* values, std::size_t count);
