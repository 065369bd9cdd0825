// The target-image rule: which TIFF files can be sampled, and the reason
// each of the others is refused for.
#include "input/scan/TargetImageCheck.h"
#include "tests/input/scan/TiffFixtures.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Each table row writes one file, runs CheckTargetImage on it and compares the fault and the
// compression name. Rows such as lzw and lab change a single property of the plain 32 by 24 RGB
// file, so the expected fault has one cause.
TEST(TargetImageCheck, EveryKindOfFileWithItsReason)
{
    const fs::path dir = quarel::test::MakeTempDir("targetimage");
    // The mask keeps samples within 0 to 255 at every depth, so 8-bit files lose nothing: pixel
    // (31, 23), sample 2 gives 217 + 69 + 2 = 288, stored as 32.
    const auto fill = [](std::uint32_t x, std::uint32_t y, int s) { return (x * 7 + y * 3 + std::uint32_t(s)) & 0xFF; };
    struct Case
    {
        const char* name;
        std::function<bool(const fs::path&)> write;
        TargetImageFault fault;
        // Only the deflate and packbits rows set this; the others, lzw included, expect the
        // default.
        const char* compression = "";
    };
    // The returned writer runs later, in the loop below, so it holds its own copies of s and fill;
    // a reference to the parameter s would dangle by then.
    auto spec = [&](tifffix::Spec s) { return [s, fill](const fs::path& p) { return tifffix::Write(p, s, fill); }; };
    const Case cases[] = {
        {"8-bit rgb", spec({32, 24}), TargetImageFault::None},
        {"16-bit rgb", spec({32, 24, 3, 16}), TargetImageFault::None},
        {"16-bit rgb, many rows a strip", spec({32, 24, 3, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, 10}),
         TargetImageFault::None},
        {"lzw", spec({32, 24, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW}), TargetImageFault::Lzw},
        {"deflate", spec({32, 24, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE}), TargetImageFault::Compressed,
         "AdobeDeflate"},
        {"packbits", spec({32, 24, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS}), TargetImageFault::Compressed,
         "PackBits"},
        {"cmyk", spec({32, 24, 4, 8, PHOTOMETRIC_SEPARATED}), TargetImageFault::Cmyk},
        {"grey", spec({32, 24, 1, 8, PHOTOMETRIC_MINISBLACK}), TargetImageFault::Grey},
        {"16-bit grey, white is zero", spec({32, 24, 1, 16, PHOTOMETRIC_MINISWHITE}), TargetImageFault::Grey},
        {"lab", spec({32, 24, 3, 8, PHOTOMETRIC_CIELAB}), TargetImageFault::OtherColours},
        {"rgb with alpha", spec({32, 24, 4, 8, PHOTOMETRIC_RGB}), TargetImageFault::ExtraChannels},
        {"32-bit rgb", spec({8, 8, 3, 32}), TargetImageFault::Depth},
        {"wider than 32767", spec({40000, 1}), TargetImageFault::TooLarge},
        {"mirrored", [&](const fs::path& p) {
             // Written directly because Spec has no orientation field. The pixels are ordinary
             // 8-bit RGB, which leaves the orientation tag as the reason for the Layout fault.
             TIFF* t = TIFFOpen(p.c_str(), "w");
             if (!t)
                 return false;
             TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
             TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
             TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
             TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
             TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
             TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPRIGHT);
             // One row of 8 pixels by 3 samples, reused for all 8 rows.
             std::vector<std::uint8_t> row(24, 90);
             bool ok = true;
             // After a failed row the && skips the remaining writes, yet the loop still ends at
             // TIFFClose, so the handle is released either way.
             for (std::uint32_t y = 0; y < 8; ++y)
                 ok = ok && TIFFWriteScanline(t, row.data(), y, 0) >= 0;
             TIFFClose(t);
             return ok;
         }, TargetImageFault::Layout},
        {"written by hand, whole",
         [&](const fs::path& p) { return tifffix::WriteCutShort(p, 32, 24, 8, 32 * 24 * 3, fill); },
         TargetImageFault::None},
        {"pixel data cut short",
         [&](const fs::path& p) { return tifffix::WriteCutShort(p, 32, 24, 8, 32 * 20 * 3, fill); },
         TargetImageFault::CutShort},
        {"16-bit, the last byte missing",
         [&](const fs::path& p) { return tifffix::WriteCutShort(p, 32, 24, 16, 32 * 24 * 6 - 1, fill); },
         TargetImageFault::CutShort},
        {"directory lost", [&](const fs::path& p) {
             // The whole file holds 32 * 24 * 3 = 2304 bytes of pixels ahead of its directory, so
             // keeping 1000 bytes cuts inside the pixels and the header points past the end.
             const fs::path whole = p.string() + ".whole";
             if (!tifffix::Write(whole, {32, 24}, fill))
                 return false;
             tifffix::Truncate(whole, p, 1000);
             return true;
         }, TargetImageFault::NotOpened},
        {"garbage", [](const fs::path& p) {
             tifffix::Garbage(p, 3000);
             return true;
         }, TargetImageFault::NotOpened},
        {"missing", [](const fs::path&) { return true; }, TargetImageFault::NotOpened},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own path, so the missing case can't find a file left by
        // an earlier one.
        const fs::path path = dir / ("image" + std::to_string(n++) + ".tif");
        ASSERT_TRUE(c.write(path));
        const TargetImageCheck check = CheckTargetImage(path);
        // Cast to int so that a failure prints the two numbers; the trace above adds the name of
        // the case.
        EXPECT_EQ(int(check.fault), int(c.fault));
        EXPECT_EQ(check.compression, c.compression);
    }
    // The facts the messages quote.
    ASSERT_TRUE(tifffix::Write(dir / "rgba.tif", {32, 24, 4, 16, PHOTOMETRIC_RGB}, fill));
    // Channels, bits, width and height are four different numbers here, so two swapped fields
    // would fail.
    const TargetImageCheck rgba = CheckTargetImage(dir / "rgba.tif");
    EXPECT_EQ(rgba.channels, 4);
    EXPECT_EQ(rgba.bits, 16);
    EXPECT_EQ(rgba.width, 32u);
    EXPECT_EQ(rgba.height, 24u);
}

} // namespace
