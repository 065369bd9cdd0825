#pragma once
// Measures the patches of a reference target in its scanned image: opens
// the TIFF, lets the patch grid turn a section and the four crop corners into
// one pixel rectangle per patch, and averages each rectangle's pixels.

#include "input/scan/PatchGrid.h"

#include <cstdint>
#include <filesystem>
#include <memory>

class CDibSection;
class CTiffImage;

class CPatchRead
{
public:
    CPatchRead();
    virtual ~CPatchRead();
    CPatchRead(const CPatchRead&) = delete;
    CPatchRead& operator=(const CPatchRead&) = delete;

    // True when the image is open and can be sampled: an uncompressed RGB
    // TIFF of 8 or 16 bits per sample with all its pixel data (see
    // CheckTargetImage) whose centre pixel reads.
    bool OpenImage(const char* path);
    bool OpenImage(const std::filesystem::path& path) { return OpenImage(path.c_str()); }
    // The grid to sample (one section), the number of patches the caller
    // will ask for, and the share of a patch to sample (<= 0: a third).
    bool SetGrid(const PatchSection& grid, int patchCount, double fraction);
    // Averages up to wanted patches into samples (three doubles per patch,
    // third sample of the pixel first: blue, green, red on 0..255; a 16-bit
    // sample v counts v x 255 / 65535). Corners are x, y pairs in the order
    // top left, top right, bottom left, bottom right. Answers the number of
    // patches averaged: cells are taken in order until one leaves the image.
    int SamplePatches(double* samples, int wanted, const std::int32_t corners[8]);

    int GetWidth() const { return int(m_width); }
    int GetHeight() const { return int(m_height); }

    std::unique_ptr<PatchGrid> m_pGeometry;
    int m_nPatchCount = 0;
    CDibSection* m_pDib = nullptr; // nothing sets it here
    std::unique_ptr<CTiffImage> m_pImage;
    int m_nBytesPerPixel = 0;
    int m_nDibStride = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    int m_bMarkPixels = 0;

private:
    int AverageCells(const ShortRect* cells, int count, double* samples);
};
