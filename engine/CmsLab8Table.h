#pragma once
// A fast path for 8-bit Lab pixels into 8-bit device pixels. lcms2's own
// precalculated table for Lab input is coarse over the whole Lab cube and
// lies up to tens of codes from the directly evaluated chain. This table
// sits on the 8-bit Lab lattice itself (every fifth code on each axis), so
// its nodes are the exact 16-bit results; between nodes it interpolates
// tetrahedrally. A cell whose interior is checked and found not to follow
// the interpolation (gamut clipping bends the chain there) sends its pixels
// through the exact transform instead. Engine-internal.

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <vector>

class CmsLab8Table
{
public:
    static constexpr int kStep = 5;                   // lattice codes between nodes; divides 255
    static constexpr int kNodes = 255 / kStep + 1;    // per axis
    static constexpr int kCells = kNodes - 1;

    // `exact16` turns 16-bit Lab (the 8-bit code times 257) into the output
    // space with 16 bits and `channels` channels, unoptimised. Null when the
    // table cannot be built.
    static std::unique_ptr<CmsLab8Table> Build(cmsHTRANSFORM exact16, int channels);

    // Translates rows of 8-bit Lab into 8-bit output pixels; `exact8` is the
    // unoptimised 8-bit transform for the pixels of rough cells.
    void Translate(cmsHTRANSFORM exact8, const std::uint8_t* source, std::uint8_t* target, int width, int height,
                   std::size_t sourceStride, std::size_t targetStride) const;

private:
    CmsLab8Table() = default;
    static int NodeIndex(int l, int a, int b) { return (l * kNodes + a) * kNodes + b; }
    static int CellIndex(int l, int a, int b) { return (l * kCells + a) * kCells + b; }
    // 16-bit interpolated value of channel c at a lattice point.
    void Interpolate(int l, int a, int b, std::int32_t* out) const;

    int m_channels = 0;
    std::vector<std::uint16_t> m_nodes; // kNodes^3 x channels
    std::vector<std::uint8_t> m_rough;  // per cell
};
