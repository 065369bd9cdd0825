/*
 * Hands out zeroed blocks from the heap or from an anonymous mapping, and gives each back by the
 * matching route. The mapped length chosen at allocation selects that route, 0 meaning the heap,
 * so a block and its length must stay together; the owning pointer carries the length in its
 * deleter.
 */
#include "input/imageformats/ImageMemory.h"

#include <algorithm>
#include <cstdlib>

#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

} // namespace

std::uint8_t* AllocateImageMemory(std::size_t bytes, std::size_t* mapped)
{
    if (mapped)
        *mapped = 0;
    bytes = std::max<std::size_t>(bytes, 1);
    // A caller that passes no mapped could not learn the length to unmap, so it gets heap memory
    // at every size.
    if (bytes < kImageMemoryMapBytes || !mapped)
        return static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    // Keeps the rounding and the additional page below from wrapping around.
    if (bytes > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    // A whole number of 2 MB pages on a 2 MB boundary: map one page more,
    // then hand back the slack on either side.
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* map = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(map);
    // If start is at 5 MB, aligned is 6 MB: 1 MB is returned in front of the block and 1 MB behind
    // it.
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(map, aligned - start);
    if (const std::size_t tail = start + length + kHugePage - (aligned + length); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE); // a hint: 4 KB pages still work
#endif
    *mapped = length;
    return reinterpret_cast<std::uint8_t*>(aligned);
}

void FreeImageMemory(std::uint8_t* block, std::size_t mapped)
{
    if (!block)
        return;
    if (mapped > 0)
        ::munmap(block, mapped);
    else
        std::free(block);
}

ImageMemoryPtr MakeImageMemory(std::size_t bytes)
{
    std::size_t mapped = 0;
    std::uint8_t* block = AllocateImageMemory(bytes, &mapped);
    return ImageMemoryPtr(block, ImageMemoryRelease{mapped});
}
