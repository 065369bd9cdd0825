// Gamut solids from colour tables: the outer surface of a device table, and
// the solid of revolution of a chroma table.

#include "core/ColorMath.h"
#include "viewer/colour/TableSurface.h"
#include "viewer/geometry/GamutObject3D.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

void Check(int status)
{
    if (status == 2)
        throw std::bad_alloc();
}

}  // namespace

std::int32_t cGamutObject3D::AddTableVertex(const double* position, const double* values, std::int32_t count,
                                            std::int32_t id, std::unordered_map<std::int32_t, std::int32_t>& byId,
                                            bool& added)
{
    const auto found = byId.find(id);
    if (found != byId.end()) {
        added = false;
        return found->second;
    }
    auto v = std::make_unique<GamutVertex>(position, count > 0 ? values : nullptr, count, id);
    v->m_row = m_extraValues.m_count;
    std::vector<double> row(std::size_t(std::max(m_extraValues.m_dim, 1)), 0.0);
    std::copy_n(values, std::min(count, m_extraValues.m_dim), row.begin());
    if (m_extraValues.m_dim > 0)
        Check(m_extraValues.Append(row.data()));
    const std::int32_t index = m_vertices.m_count;
    m_vertices.Append(v.get());
    v.release();
    byId.emplace(id, index);
    added = true;
    return index;
}

void cGamutObject3D::AddFace(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (a == b || b == c || c == a)
        return;
    GamutEdge* e0 = m_edges[FindOrAddEdge(a, b, 1)];
    GamutEdge* e1 = m_edges[FindOrAddEdge(b, c, 1)];
    GamutEdge* e2 = m_edges[FindOrAddEdge(c, a, 1)];
    auto face = std::make_unique<GamutFace>(e0, e1, e2);
    const std::int32_t ids[3] = {m_vertices[a]->m_number, m_vertices[b]->m_number, m_vertices[c]->m_number};
    face->SetCornerOrder(ids);
    m_faces.Append(face.get());
    face.release();
}

cGamutObject3D::cGamutObject3D(TableObjectSurface2& surface, std::int32_t firstId,
                               const PtrArray<GamutVertex>* furtherVertices)
{
    try {
        const std::int32_t axes = surface.GetAxes();
        const std::int32_t channels = surface.GetChannels();
        Check(m_extraValues.Resize(0, axes));
        std::unordered_map<std::int32_t, std::int32_t> byId;
        std::vector<double> entry(std::size_t(std::max(channels, 3)), 0.0), values(static_cast<std::size_t>(axes));
        IndexList& rows = surface.VertexNumbers();
        for (std::int32_t i = 0; i < surface.GetSurfacePointCount(); ++i) {
            std::fill(entry.begin(), entry.end(), 0.0);
            surface.DecodeEntry(i, entry.data());
            surface.GetSurfacePoint(i, values.data());
            bool added = false;
            const std::int32_t vertex =
                AddTableVertex(entry.data(), values.data(), axes, surface.PointIds().Row(i)[0], byId, added);
            rows.Row(i)[0] = m_vertices[vertex]->m_row;
        }
        if (furtherVertices)
            for (std::int32_t i = 0; i < furtherVertices->m_count; ++i) {
                const GamutVertex* v = (*furtherVertices)[i];
                bool added = false;
                AddTableVertex(v->m_pos, v->m_values, v->m_valueCount, v->m_number, byId, added);
            }

        // The rows were handed out in vertex order, so a triangle's vertex
        // numbers are its vertex indexes.
        std::vector<std::uint8_t> served(std::size_t(m_vertices.m_count), 0);
        IndexList chains[2][3];
        for (std::int32_t f = 0; f < surface.GetFaceCount(); ++f)
            for (std::int32_t k = 0; k < surface.GetFaceTriangleCount(f); ++k) {
                std::int32_t p[3];
                surface.GetFaceTriangle(f, k, p);
                if (p[0] == p[1] || p[1] == p[2] || p[2] == p[0])
                    continue;
                for (int s = 0; s < 3; ++s)
                    SplitSide(p[s], p[(s + 1) % 3], served[std::size_t(p[s])], chains[0][s], chains[1][s]);
                for (int s = 0; s < 3; ++s)
                    served[std::size_t(p[s])] = 1;
                CoverSplitTriangle(chains[0]);
            }
        m_nextId = firstId;
        for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
            m_nextId = std::max(m_nextId, m_vertices[i]->m_number);
        OrientFaces();
    } catch (...) {
        Clear();
        throw;
    }
}

void cGamutObject3D::SplitSide(std::int32_t i, std::int32_t j, int search, IndexList& vertexChain,
                               IndexList& edgeChain)
{
    Check(vertexChain.Resize(0, 1));
    Check(edgeChain.Resize(0, 1));
    GamutVertex* vi = m_vertices[i];
    GamutVertex* vj = m_vertices[j];
    // The two channels that change most along the side.
    const std::int32_t n = std::min(vi->m_valueCount, vj->m_valueCount);
    std::vector<std::pair<double, std::int32_t>> change;
    for (std::int32_t k = 0; k < n; ++k)
        change.push_back({std::fabs(vj->m_values[k] - vi->m_values[k]), k});
    std::stable_sort(change.begin(), change.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<double, std::int32_t>> on;
    if (n >= 2) {
        const HullEdge side(vi, vj, 0);
        for (std::int32_t k = 0; k < m_vertices.m_count; ++k) {
            if (k == i || k == j)
                continue;
            double t = 0.0;
            GamutVertex* v = m_vertices[k];
            if (side.PointOnEdgeInValues(*v, change[0].second, change[1].second, t) && t > 0.0 && t < 1.0) {
                on.push_back({t, k});
                if (m_vertexSet.IndexOf(v) < 0)
                    m_vertexSet.Append(v);
            }
        }
    }
    std::stable_sort(on.begin(), on.end());
    // Every link looks for an edge already made: a vertex on the side may
    // have met its neighbour in another patch even when i is new.
    (void)search;
    std::int32_t from = i;
    Check(vertexChain.Append(&i));
    for (const auto& [t, k] : on) {
        const std::int32_t e = FindOrAddEdge(from, k, 1);
        Check(edgeChain.Append(&e));
        Check(vertexChain.Append(&k));
        from = k;
    }
    const std::int32_t e = FindOrAddEdge(from, j, 1);
    Check(edgeChain.Append(&e));
    Check(vertexChain.Append(&j));
}

// Covers a triangle whose sides are vertex chains (p0 to p1, p1 to p2, p2
// to p0): triangles from the segments of the longest side to the opposite
// corner, the side's first and last segments fanned over the neighbouring
// sides' vertices.
void cGamutObject3D::CoverSplitTriangle(const IndexList* chains)
{
    const std::int32_t n0 = chains[0].m_count, n1 = chains[1].m_count, n2 = chains[2].m_count;
    const int s = n0 < n1 ? 1 : (n0 < n2 ? 2 : 0);
    const IndexList& side = chains[s];
    const IndexList& next = chains[(s + 1) % 3];  // from the side's end to the opposite corner
    const IndexList& prev = chains[(s + 2) % 3];  // from the opposite corner to the side's start
    auto at = [](const IndexList& l, std::int32_t k) { return l.Row(k)[0]; };
    const std::int32_t m = side.m_count - 1;
    const std::int32_t opposite = at(next, next.m_count - 1);
    if (m < 2) {
        AddFace(at(side, 0), at(side, 1), opposite);
        return;
    }
    for (std::int32_t k = 0; k + 1 < prev.m_count; ++k)
        AddFace(at(side, 1), at(prev, k), at(prev, k + 1));
    for (std::int32_t k = 1; k + 1 < m; ++k)
        AddFace(at(side, k), at(side, k + 1), opposite);
    for (std::int32_t k = 0; k + 1 < next.m_count; ++k)
        AddFace(at(side, m - 1), at(next, k), at(next, k + 1));
}

cGamutObject3D::cGamutObject3D(const TableObject& table, const ChromaTableEnds& ends, int rings, int hueSteps,
                               double lowerLimit)
{
    const std::int32_t n = table.GetChannels();
    const std::int32_t levels = table.GetFirstAxisSize();
    const std::int32_t hues = table.GetAxes() == 2 ? table.GetSliceSize() : 0;
    if (rings < 3 || hueSteps < 3 || n < 1 || levels < 2 || hues < 1 || !ends.dark || !ends.light)
        return;
    try {
        const std::int32_t extra = n - 1;
        Check(m_extraValues.Resize(0, extra));
        const double l0 = ends.dark[0], l1 = ends.light[0];
        const double span = l1 - l0;
        double offset = 0.0, range = levels - 1;
        double pole[3] = {ends.dark[0], ends.dark[1], ends.dark[2]};
        if (lowerLimit > l0 && span != 0.0) {
            pole[0] = lowerLimit;
            pole[1] = pole[2] = 0.0;
            offset = (lowerLimit - l0) / span * (levels - 1);
            range = (levels - 1) - offset;
        }
        const double step = range / (rings - 1);
        const double hueStep = double(hues) / hueSteps;
        std::int32_t id = 0;
        auto add = [&](const double* lab, const double* values) {
            auto v = std::make_unique<GamutVertex>(lab, extra > 0 ? values : nullptr, extra, id++);
            v->m_row = m_extraValues.m_count;
            if (extra > 0)
                Check(m_extraValues.Append(values));
            m_vertices.Append(v.get());
            v.release();
        };
        add(pole, ends.dark + 3);
        std::vector<double> entry(static_cast<std::size_t>(n));
        for (int o = 1; o <= rings - 2; ++o)
            for (int t = 0; t < hueSteps; ++t) {
                const std::int32_t coords[2] = {std::int32_t(o * step + offset), std::int32_t(t * hueStep)};
                table.GetEntryAt(entry.data(), coords);
                const double lch[3] = {l0 + double(coords[0]) / (levels - 1) * span, ends.chromaScale * entry[0],
                                       double(coords[1]) / hues * 360.0};
                double lab[3];
                LChToLab(lch, lab);
                const double v = span != 0.0 ? (lch[0] - l0) / span : 0.0;
                lab[1] += (1 - v) * ends.dark[1] + v * ends.light[1];
                lab[2] += (1 - v) * ends.dark[2] + v * ends.light[2];
                add(lab, entry.data() + 1);
            }
        add(ends.light, ends.light + 3);
        m_nextId = id - 1;

        const std::int32_t top = m_vertices.m_count - 1;
        auto ring = [&](int o, int t) { return 1 + (o - 1) * hueSteps + (t % hueSteps); };
        for (int t = 0; t < hueSteps; ++t)
            FindOrAddEdge(0, ring(1, t), 0);
        for (int o = 1; o < rings - 2; ++o)
            for (int t = 0; t < hueSteps; ++t) {
                FindOrAddEdge(ring(o, t), ring(o, t + 1), 0);
                FindOrAddEdge(ring(o, t), ring(o + 1, t), 0);
                FindOrAddEdge(ring(o, t + 1), ring(o + 1, t), 0);
            }
        for (int t = 0; t < hueSteps; ++t)
            FindOrAddEdge(ring(rings - 2, t), ring(rings - 2, t + 1), 0);
        for (int t = 0; t < hueSteps; ++t)
            FindOrAddEdge(ring(rings - 2, t), top, 0);

        for (int t = 0; t < hueSteps; ++t)
            AddFace(0, ring(1, t + 1), ring(1, t));
        for (int o = 1; o < rings - 2; ++o)
            for (int t = 0; t < hueSteps; ++t) {
                AddFace(ring(o, t), ring(o, t + 1), ring(o + 1, t));
                AddFace(ring(o, t + 1), ring(o + 1, t + 1), ring(o + 1, t));
            }
        for (int t = 0; t < hueSteps; ++t)
            AddFace(top, ring(rings - 2, t), ring(rings - 2, t + 1));
    } catch (...) {
        Clear();
        throw;
    }
}
