#pragma once
// The byte form of tags at the engine's interface. Standard ICC tags come
// with their numeric fields (type word, counts, uint16/uint32/s15Fixed16
// values, the UTF-16 of 'mluc' and 'desc') in host byte order and their text
// bytes unchanged, so callers read them as plain numbers; the writer applies
// the exact inverse. Private and unknown tags, and tag types whose layout the
// engine does not decode (lut and multi-process types among them), pass raw.

#include <cstdint>
#include <vector>

namespace cms {

// True for tag signatures registered by the ICC (not private ones).
bool IsStandardTag(std::uint32_t signature);

// File bytes (big-endian) -> interface bytes.
void TagFileToHost(std::uint32_t signature, std::vector<std::uint8_t>& bytes);
// Interface bytes -> file bytes; the inverse of TagFileToHost.
void TagHostToFile(std::uint32_t signature, std::vector<std::uint8_t>& bytes);

} // namespace cms
