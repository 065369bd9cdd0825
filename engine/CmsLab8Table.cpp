#include "engine/CmsLab8Table.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// lcms2's 16- to 8-bit rounding, so node pixels equal the exact ones.
inline std::uint8_t To8(std::int32_t v)
{
    const std::uint32_t u = std::uint32_t(std::clamp<std::int32_t>(v, 0, 65535));
    return std::uint8_t((u * 65281u + 8388608u) >> 24);
}

struct Axis
{
    std::uint8_t cell[256];
    std::uint8_t frac[256]; // 0..kStep
    Axis()
    {
        for (int v = 0; v < 256; ++v) {
            const int c = std::min(v / CmsLab8Table::kStep, CmsLab8Table::kCells - 1);
            cell[v] = std::uint8_t(c);
            frac[v] = std::uint8_t(v - c * CmsLab8Table::kStep);
        }
    }
};

const Axis& TheAxis()
{
    static const Axis axis;
    return axis;
}

// Interior points checked in every cell: between them they sit in several
// of the cell's six tetrahedra.
constexpr int kProbes[][3] = {{2, 2, 2}, {1, 3, 4}, {4, 1, 3}, {3, 4, 1}};
constexpr int kProbeCount = int(sizeof kProbes / sizeof kProbes[0]);

// How far (in 16-bit steps) interpolation may stray from the exact value at
// a probe before the cell is evaluated exactly: well under one 8-bit code.
constexpr std::int32_t kTolerance = 64;

} // namespace

void CmsLab8Table::Interpolate(int l, int a, int b, std::int32_t* out) const
{
    const Axis& ax = TheAxis();
    const int cl = ax.cell[l], ca = ax.cell[a], cb = ax.cell[b];
    const int rx = ax.frac[l], ry = ax.frac[a], rz = ax.frac[b];
    const int C = m_channels;
    const std::uint16_t* p = m_nodes.data() + std::size_t(NodeIndex(cl, ca, cb)) * C;
    const int dl = kNodes * kNodes * C, da = kNodes * C, db = C;
    // Tetrahedral interpolation: walk the cube's diagonal along the axes in
    // order of their fractions.
    int o1, o2;
    int f0, f1, f2;
    if (rx >= ry) {
        if (ry >= rz) { o1 = dl; o2 = dl + da; f0 = rx; f1 = ry; f2 = rz; }
        else if (rx >= rz) { o1 = dl; o2 = dl + db; f0 = rx; f1 = rz; f2 = ry; }
        else { o1 = db; o2 = dl + db; f0 = rz; f1 = rx; f2 = ry; }
    } else {
        if (rx >= rz) { o1 = da; o2 = dl + da; f0 = ry; f1 = rx; f2 = rz; }
        else if (ry >= rz) { o1 = da; o2 = da + db; f0 = ry; f1 = rz; f2 = rx; }
        else { o1 = db; o2 = da + db; f0 = rz; f1 = ry; f2 = rx; }
    }
    const int o3 = dl + da + db;
    for (int c = 0; c < C; ++c) {
        const std::int32_t v0 = p[c], v1 = p[o1 + c], v2 = p[o2 + c], v3 = p[o3 + c];
        const std::int32_t num = v0 * kStep + (v1 - v0) * f0 + (v2 - v1) * f1 + (v3 - v2) * f2;
        out[c] = (num + (num >= 0 ? kStep / 2 : -(kStep / 2))) / kStep;
    }
}

std::unique_ptr<CmsLab8Table> CmsLab8Table::Build(cmsHTRANSFORM exact16, int channels)
{
    if (!exact16 || channels < 1 || channels > 15)
        return nullptr;
    std::unique_ptr<CmsLab8Table> t(new (std::nothrow) CmsLab8Table);
    if (!t)
        return nullptr;
    t->m_channels = channels;
    const std::size_t nodes = std::size_t(kNodes) * kNodes * kNodes;
    const std::size_t cells = std::size_t(kCells) * kCells * kCells;
    try {
        t->m_nodes.resize(nodes * channels);
        t->m_rough.assign(cells, 0);
        std::vector<std::uint16_t> in(std::max(nodes, cells * kProbeCount) * 3);
        std::size_t k = 0;
        for (int l = 0; l < kNodes; ++l)
            for (int a = 0; a < kNodes; ++a)
                for (int b = 0; b < kNodes; ++b) {
                    in[k++] = std::uint16_t(l * kStep * 257);
                    in[k++] = std::uint16_t(a * kStep * 257);
                    in[k++] = std::uint16_t(b * kStep * 257);
                }
        cmsDoTransform(exact16, in.data(), t->m_nodes.data(), cmsUInt32Number(nodes));

        k = 0;
        for (int l = 0; l < kCells; ++l)
            for (int a = 0; a < kCells; ++a)
                for (int b = 0; b < kCells; ++b)
                    for (const auto& p : kProbes) {
                        in[k++] = std::uint16_t((l * kStep + p[0]) * 257);
                        in[k++] = std::uint16_t((a * kStep + p[1]) * 257);
                        in[k++] = std::uint16_t((b * kStep + p[2]) * 257);
                    }
        std::vector<std::uint16_t> exact(cells * kProbeCount * channels);
        cmsDoTransform(exact16, in.data(), exact.data(), cmsUInt32Number(cells * kProbeCount));
        std::int32_t interp[15];
        for (std::size_t i = 0; i < cells * kProbeCount; ++i) {
            const int l = in[3 * i] / 257, a = in[3 * i + 1] / 257, b = in[3 * i + 2] / 257;
            t->Interpolate(l, a, b, interp);
            const std::uint16_t* e = exact.data() + i * channels;
            for (int c = 0; c < channels; ++c)
                if (std::abs(interp[c] - std::int32_t(e[c])) > kTolerance) {
                    t->m_rough[i / kProbeCount] = 1;
                    break;
                }
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return t;
}

void CmsLab8Table::Translate(cmsHTRANSFORM exact8, const std::uint8_t* source, std::uint8_t* target, int width,
                             int height, std::size_t sourceStride, std::size_t targetStride) const
{
    const Axis& ax = TheAxis();
    const int C = m_channels;
    // Pixels of rough cells, gathered per row and translated in one call.
    // Images repeat colours, so exact results are remembered in a small
    // direct-mapped memo (a miss only costs the exact evaluation).
    constexpr int kMemoBits = 18;
    std::vector<std::uint32_t> memoKey(std::size_t(1) << kMemoBits, 0xFFFFFFFFu);
    std::vector<std::uint8_t> memoValue((std::size_t(1) << kMemoBits) * std::size_t(C));
    const auto slotOf = [](std::uint32_t key) { return std::size_t((key * 2654435761u) >> (32 - kMemoBits)); };
    std::vector<std::uint8_t> roughIn(std::size_t(width) * 3);
    std::vector<std::uint8_t> roughOut(std::size_t(width) * C);
    std::vector<int> roughAt(static_cast<std::size_t>(width));
    std::int32_t v[15];
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = source + std::size_t(y) * sourceStride;
        std::uint8_t* d = target + std::size_t(y) * targetStride;
        int rough = 0;
        for (int x = 0; x < width; ++x, s += 3, d += C) {
            const int l = s[0], a = s[1], b = s[2];
            if (m_rough[std::size_t(CellIndex(ax.cell[l], ax.cell[a], ax.cell[b]))]) {
                const std::uint32_t key = std::uint32_t(l << 16 | a << 8 | b);
                const std::size_t slot = slotOf(key);
                if (memoKey[slot] == key) {
                    std::copy_n(memoValue.data() + slot * std::size_t(C), C, d);
                    continue;
                }
                std::uint8_t* r = roughIn.data() + std::size_t(rough) * 3;
                r[0] = s[0];
                r[1] = s[1];
                r[2] = s[2];
                roughAt[std::size_t(rough++)] = x;
                continue;
            }
            Interpolate(l, a, b, v);
            for (int c = 0; c < C; ++c)
                d[c] = To8(v[c]);
        }
        if (rough) {
            cmsDoTransform(exact8, roughIn.data(), roughOut.data(), cmsUInt32Number(rough));
            std::uint8_t* row = target + std::size_t(y) * targetStride;
            for (int i = 0; i < rough; ++i) {
                const std::uint8_t* r = roughIn.data() + std::size_t(i) * 3;
                const std::uint8_t* value = roughOut.data() + std::size_t(i) * C;
                const std::uint32_t key = std::uint32_t(r[0] << 16 | r[1] << 8 | r[2]);
                const std::size_t slot = slotOf(key);
                memoKey[slot] = key;
                std::copy_n(value, C, memoValue.data() + slot * std::size_t(C));
                std::copy_n(value, C, row + std::size_t(roughAt[std::size_t(i)]) * C);
            }
        }
    }
}
