#pragma once
// Zeroed pixel memory for images. Large blocks are mapped straight from the
// system and asked for in 2 MB pages where the kernel offers them: a large
// image committed a 4 KB page at a time costs more in page faults than
// reading its pixels. Small blocks come from the heap.

#include <cstddef>
#include <cstdint>
#include <memory>

// Blocks of at least this many bytes are mapped.
inline constexpr std::size_t kImageMemoryMapBytes = std::size_t(4) << 20;

// Zeroed memory of bytes (at least 1); null when refused. *mapped receives
// the mapping's length, 0 for heap memory; FreeImageMemory needs it back.
std::uint8_t* AllocateImageMemory(std::size_t bytes, std::size_t* mapped);
void FreeImageMemory(std::uint8_t* block, std::size_t mapped);

struct ImageMemoryRelease
{
    std::size_t mapped = 0;
    void operator()(std::uint8_t* block) const { FreeImageMemory(block, mapped); }
};
using ImageMemoryPtr = std::unique_ptr<std::uint8_t[], ImageMemoryRelease>;

// AllocateImageMemory owned by a pointer; empty when refused.
ImageMemoryPtr MakeImageMemory(std::size_t bytes);
