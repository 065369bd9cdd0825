// Pixel memory: heap blocks below the mapping size, 2 MB-aligned mappings
// from it on, zeroed and writable to the last byte either way.

#include "input/imageformats/DibSection.h"
#include "input/imageformats/ImageMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::size_t kTwoMb = std::size_t(2) << 20;

TEST(ImageMemory, BlocksAreZeroedWritableAndMappedFromTheirSize)
{
    // The sizes meet the limit from both sides, so an off-by-one in the comparison shows. 9000001
    // is no multiple of 2 MB and must be rounded up, to at least 5 x 2097152 = 10485760 bytes.
    const std::size_t sizes[] = {0, 1, 4095, kImageMemoryMapBytes - 1, kImageMemoryMapBytes, 9000001};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        // The odd start value proves that the allocator itself stores 0 for heap blocks.
        std::size_t mapped = 123;
        std::uint8_t* block = AllocateImageMemory(size, &mapped);
        ASSERT_NE(block, nullptr);
        // A request for 0 bytes must still return a block with one usable byte.
        const std::size_t usable = std::max<std::size_t>(size, 1);
        EXPECT_TRUE(std::all_of(block, block + usable, [](std::uint8_t b) { return b == 0; }));
        if (size < kImageMemoryMapBytes) {
            EXPECT_EQ(mapped, 0u);
        } else {
            EXPECT_GE(mapped, size);
            EXPECT_EQ(mapped % kTwoMb, 0u);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kTwoMb, 0u);
        }
        for (std::size_t i = 0; i < usable; ++i)
            block[i] = std::uint8_t(i * 7);
        EXPECT_EQ(block[usable - 1], std::uint8_t((usable - 1) * 7));
        // The mapped size has to travel with the pointer, since it tells heap blocks (0) from
        // mappings.
        FreeImageMemory(block, mapped);
    }
    FreeImageMemory(nullptr, 0);
    FreeImageMemory(nullptr, kTwoMb);
}

TEST(ImageMemory, OwnedBlocksAndLargeSectionsFreeTheirOwnKind)
{
    {
        ImageMemoryPtr small = MakeImageMemory(100);
        ImageMemoryPtr large = MakeImageMemory(kImageMemoryMapBytes + 1);
        ASSERT_TRUE(small);
        ASSERT_TRUE(large);
        EXPECT_EQ(small.get_deleter().mapped, 0u);
        EXPECT_GT(large.get_deleter().mapped, kImageMemoryMapBytes);
        // One byte more than the limit was requested, so this index is the last valid one.
        large[kImageMemoryMapBytes] = 1;
        small.reset();
        EXPECT_FALSE(small);
    }
    CDibSection dib;
    ASSERT_TRUE(dib.Create24(2000, 1500));
    const DibHandle h = dib.GetSafeHandle();
    ASSERT_NE(h, nullptr);
    EXPECT_GT(h->mappedBytes, 0u);
    const auto* bits = static_cast<const std::uint8_t*>(dib.GetBits());
    // 2000 pixels of 3 bytes give 6000-byte rows, already a multiple of four, so 1500 rows take
    // 9,000,000 bytes and are mapped.
    const std::size_t bytes = std::size_t(dib.GetStride()) * 1500;
    EXPECT_TRUE(std::all_of(bits, bits + bytes, [](std::uint8_t b) { return b == 0; }));
    CDibSection small;
    ASSERT_TRUE(small.Create24(20, 10));
    EXPECT_EQ(small.GetSafeHandle()->mappedBytes, 0u);
}

} // namespace
