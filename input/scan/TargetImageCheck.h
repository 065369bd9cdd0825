#pragma once
// What a target image must be for its patches to be sampled: an uncompressed
// RGB TIFF of 8 or 16 bits per sample, in strips, whose pixel data is all in
// the file. The check looks at the file's tags and strip extents only (no
// pixel is decoded), so pages can refuse an image with its reason before
// they show or sample it.

#include <cstdint>
#include <filesystem>
#include <string>

enum class TargetImageFault {
    None,
    NotOpened,     // missing, unreadable, or not a TIFF file
    Lzw,           // LZW-compressed
    Compressed,    // compressed another way (compression names it)
    Cmyk,
    Grey,          // black or white is zero
    OtherColours,  // palette, Lab, YCbCr and other colour models
    ExtraChannels, // RGB with more than three samples (channels says how many)
    Depth,         // not 8 or 16 bits per sample (bits says how many)
    Layout,        // tiles or a mirrored orientation
    TooLarge,      // wider or higher than kTiffMaxDimension
    CutShort,      // the file ends, or a strip stops, before the pixel data does
};

struct TargetImageCheck
{
    TargetImageFault fault = TargetImageFault::NotOpened;
    std::string compression; // the scheme's name for Compressed
    int channels = 0;
    int bits = 0;
    std::uint32_t width = 0, height = 0;
};

TargetImageCheck CheckTargetImage(const std::filesystem::path& path);

// Faults that stop the file from opening at all, as opposed to pixels that
// cannot be used.
bool IsOpenFault(TargetImageFault fault);
