#pragma once
// A fast path for 8-bit Lab pixels into 8-bit pixels. lcms2's own
// precalculated table for Lab input is coarse over the whole Lab cube and
// lies tens of codes from the directly evaluated chain, and the direct chain
// is slow. This table sits on the 8-bit Lab lattice itself: a node on every
// fifth code of each axis, so nodes are exact, with tetrahedral
// interpolation between them. Each cell is checked at interior points
// against the exact chain; a cell that strays (gamut clipping and table
// kinks bend the chain there) sends its pixels through the exact chain, and
// those exact results are remembered.
//
// Cells are built when a pixel first falls in them, so a small call pays
// only for its own cells. A pixel's bytes depend on the chain and its value
// alone: nodes and checks are exact evaluations, never a function of which
// call built them, how a bitmap is cut or how many threads work on it.
// Safe for concurrent use. Engine-internal.

#include <lcms2.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CmsLab8Table
{
public:
    static constexpr int kStep = 5;                // lattice codes between nodes; divides 255
    static constexpr int kNodes = 255 / kStep + 1; // per axis
    static constexpr int kCells = kNodes - 1;      // per axis; the last one also holds code 255

    // `exact16` turns 16-bit Lab (the 8-bit code times 257) into `channels`
    // 16-bit output channels, unoptimised and safe for concurrent use; its
    // results rounded to 8 bits as lcms2 rounds are the bytes of the same
    // chain between the 8-bit formats. Null when memory runs out.
    static std::unique_ptr<CmsLab8Table> Create(cmsHTRANSFORM exact16, int channels);
    ~CmsLab8Table();

    // Translates rows of 8-bit Lab into 8-bit output pixels with at most
    // `threads` threads (the bytes do not depend on it). False when memory
    // for the work runs out; the target may then be partly written.
    bool Translate(const std::uint8_t* source, std::uint8_t* target, int width, int height,
                   std::size_t sourceStride, std::size_t targetStride, int threads);

    // Built cells, and those of them that go through the exact chain.
    std::size_t BuiltCells() const;
    std::size_t RoughCells() const;

private:
    struct Band;
    struct Memo;

    CmsLab8Table() = default;

    // 16-bit interpolated channels at a lattice point of a smooth cell.
    void Interpolate(int l, int a, int b, std::int32_t* out) const;
    // Builds the cells of `cells` (sorted, unique) that are still unknown.
    bool Build(const std::vector<std::uint32_t>& cells, int threads);
    // Exact results for pixels of rough cells not remembered yet.
    bool Resolve(std::vector<Band>& bands, std::uint8_t* target, std::size_t targetStride, int threads);

    cmsHTRANSFORM m_exact16 = nullptr;
    int m_channels = 0;

    // Per cell: 0 not built, 1 smooth, 2 rough. Published with release
    // after the cell's nodes are written.
    std::unique_ptr<std::atomic<std::uint8_t>[]> m_state;
    std::vector<std::uint16_t> m_nodes;    // kNodes^3 x channels
    std::vector<std::uint8_t> m_nodeKnown; // guarded by m_buildLock
    // Exact results of rough cells' pixels, one block per rough cell.
    std::unique_ptr<std::atomic<Memo*>[]> m_memo;
    std::size_t m_memoBytes = 0; // guarded by m_buildLock
    std::mutex m_buildLock;
};
