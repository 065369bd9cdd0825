// Pictures loaded into the DIB wrapper from BMP files and from the resource
// module: their pixels as drawn, and files that are no such picture refused
// with the bitmap held before kept.

#include "controls/Dib.h"
#include "core/wx/ResourceModule.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Writes the low n bytes of v, lowest first, as BMP fields are stored: 300 in two bytes becomes
// 44, 1. The buffer must already reach at + n.
void Put(Bytes& b, std::size_t at, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A BMP file of width x height whose pixel (x, y), y down, is colour(x, y)
// as 0xRRGGBB; 8-bit files index a palette holding those colours.
template <typename Colour>
Bytes MakeBmp(int width, int height, int bits, bool topDown, Colour colour)
{
    // Rows are padded to a multiple of four bytes: five 24-bit pixels take 15 bytes, and (120 +
    // 31) / 32 * 4 gives 16.
    const std::size_t stride = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    std::vector<std::uint32_t> palette;
    // Each pixel gets a palette entry of its own, repeated colours included, so an 8-bit picture
    // may have at most 256 pixels for the byte index to hold.
    if (bits == 8)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                palette.push_back(colour(x, y));
    // 54 is the 14-byte file header plus the 40-byte info header; a 6x2 palette picture adds 12
    // entries of 4 bytes, so its rows start at 102.
    const std::size_t offBits = 54 + 4 * palette.size();
    // Zero-filled, so fields not written below stay 0, among them the compression at offset 30,
    // where 0 means uncompressed.
    Bytes b(offBits + stride * std::size_t(height), 0);
    b[0] = 'B';
    b[1] = 'M';
    Put(b, 2, std::uint32_t(b.size()), 4);
    Put(b, 10, std::uint32_t(offBits), 4);
    Put(b, 14, 40, 4);
    Put(b, 18, std::uint32_t(width), 4);
    // A negative height marks rows stored top first; -4 is written as the bytes FC FF FF FF.
    Put(b, 22, std::uint32_t(topDown ? -height : height), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, std::uint32_t(bits), 2);
    Put(b, 46, std::uint32_t(palette.size()), 4);
    for (std::size_t i = 0; i < palette.size(); ++i)
        Put(b, 54 + 4 * i, palette[i], 4); // B, G, R, 0
    for (int y = 0; y < height; ++y) {
        const std::size_t row = offBits + stride * std::size_t(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // The index y * width + x matches the order in which the palette was filled. In 32-bit
            // rows only three bytes are written and the fourth stays 0.
            if (bits == 8)
                b[row + std::size_t(x)] = std::uint8_t(y * width + x);
            else
                Put(b, row + std::size_t(x) * std::size_t(bits / 8), colour(x, y), 3);
        }
    }
    return b;
}

// No channel carries into the next for x up to 5 and y up to 3, which covers the pictures made
// here: Colour(5, 3) is 0xE24145.
std::uint32_t Colour(int x, int y) { return std::uint32_t(0x102030 + 0x2A0000 * x + 0x000B07 * y); }

// Truncates, so a shorter case leaves no tail of the one before it in a reused file. The stream
// closes on return, before the loader opens the path.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every pixel of the attached picture, as Draw puts it on a DC.
void ExpectPixels(const CDib& dib, int width, int height, const char* what)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(wxSize(width, height), dib.GetSize()) << what;
    const wxImage image = dib.Render(wxRect(0, 0, width, height), wxSize(width, height), false);
    ASSERT_TRUE(image.IsOk()) << what;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = Colour(x, y);
            EXPECT_EQ(wxColour(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)),
                      wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)))
                << what << " " << x << "," << y;
        }
}

TEST(DibLoad, FilesOfEachDepthLoadAtTheirOwnSize)
{
    const fs::path dir = quarel::test::MakeTempDir("dib-load");
    // The 24-bit widths 5 and 3 and the 8-bit width 6 need row padding, so a loader that ignored
    // it would shift the later rows.
    const struct
    {
        const char* name;
        int width, height, bits;
        bool topDown;
    } cases[] = {{"24-bit", 5, 3, 24, false}, {"24-bit top-down", 3, 4, 24, true},
                 {"32-bit", 4, 2, 32, false}, {"8-bit palette", 6, 2, 8, false}};
    for (const auto& c : cases) {
        const fs::path file = dir / (std::string(c.name) + ".bmp");
        WriteFile(file, MakeBmp(c.width, c.height, c.bits, c.topDown, Colour));
        CDib dib;
        ASSERT_TRUE(dib.LoadFromFile(file)) << c.name;
        ExpectPixels(dib, c.width, c.height, c.name);
    }
}

TEST(DibLoad, WhatIsNoPictureIsRefusedAndTheOldBitmapKept)
{
    const fs::path dir = quarel::test::MakeTempDir("dib-refuse");
    const fs::path good = dir / "good.bmp";
    WriteFile(good, MakeBmp(5, 3, 24, false, Colour));
    CDib dib;
    ASSERT_TRUE(dib.LoadFromFile(good));
    const DibHandle held = dib.GetSafeHandle();

    const Bytes bmp = MakeBmp(5, 3, 24, false, Colour);
    // Changes a copy, so each case differs from the valid 102-byte file in one field only.
    auto patched = [&](std::size_t at, std::uint32_t v, int n) {
        Bytes b = bmp;
        Put(b, at, v, n);
        return b;
    };
    // The offsets are BMP header fields: 10 the start of the rows, 18 the width, 28 the bit depth,
    // 30 the compression. A row start of 20 would lie inside the 54 bytes of headers.
    const struct
    {
        const char* name;
        Bytes bytes;
    } cases[] = {{"empty", {}},
                 {"not a bitmap", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}},
                 {"header only", Bytes(bmp.begin(), bmp.begin() + 54)},
                 {"rows cut short", Bytes(bmp.begin(), bmp.end() - 4)},
                 {"width 100000", patched(18, 100000, 4)},
                 {"RLE compressed", patched(30, 1, 4)},
                 {"4 bits", patched(28, 4, 2)},
                 {"rows before the header", patched(10, 20, 4)}};
    for (const auto& c : cases) {
        const fs::path file = dir / "bad.bmp";
        WriteFile(file, c.bytes);
        EXPECT_FALSE(dib.LoadFromFile(file)) << c.name;
        // Checked after each refusal, so a case that replaces the bitmap is named in the failure.
        EXPECT_EQ(held, dib.GetSafeHandle()) << c.name;
    }
    EXPECT_FALSE(dib.LoadFromFile(dir / "missing.bmp"));
    EXPECT_FALSE(dib.LoadFromFile(dir));
    EXPECT_EQ(held, dib.GetSafeHandle());
    ExpectPixels(dib, 5, 3, "kept");
}

TEST(DibLoad, ResourcesOfAModuleOrTheProgram)
{
    const Bytes picture = MakeBmp(4, 3, 24, false, Colour);
    const Bytes packed = MakeBmp(2, 2, 24, false, Colour);
    // Block 7 holds a valid BMP under another type, so its type must be what refuses it. Block 10
    // is cut to 20 bytes, inside the info header. The blocks point into the vectors above, which
    // must outlive them.
    const ResourceBlock blocks[] = {{"GZDATA", 7, "seven.gz", packed.data(), packed.size()},
                                    {"BITMAP", 9, "nine.bmp", picture.data(), picture.size()},
                                    {"BITMAP", 10, "ten.bmp", packed.data(), 20}};
    const ResourceModule module = {blocks, 3};
    CDib dib;
    ASSERT_TRUE(dib.LoadFromResource(9, &module));
    ExpectPixels(dib, 4, 3, "resource 9");
    const DibHandle held = dib.GetSafeHandle();
    EXPECT_FALSE(dib.LoadFromResource(7, &module)); // not a bitmap resource
    EXPECT_FALSE(dib.LoadFromResource(10, &module)); // damaged
    EXPECT_FALSE(dib.LoadFromResource(11, &module)); // none
    EXPECT_EQ(held, dib.GetSafeHandle());

    // Without a module, the program's own.
    const ResourceModule* before = GetResourceModule();
    // The setting is global and module is a local, so the former one has to be put back before the
    // test ends. The load is checked with EXPECT, since an ASSERT would return past that step.
    SetResourceModule(&module);
    CDib own;
    EXPECT_TRUE(own.LoadFromResource(9));
    ExpectPixels(own, 4, 3, "the program's resource 9");
    SetResourceModule(before);
}

} // namespace
