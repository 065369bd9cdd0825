// Gamut solids from colour tables: the outer surface of a device table, and
// the solid of revolution of a chroma table.

#include "core/ColorMath.h"
#include "viewer/colour/TableSurface.h"
#include "viewer/geometry/GamutSplit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace {

// Builds closed triangle surfaces in colour space in two ways. For a device table, the constructor
// turns surface points into vertices, SplitSide divides each triangle side at the vertices lying
// on it, CoverSplitTriangle lays faces over the result through AddFace, and SplitSelfIntersections
// cuts crossing faces and drops covered ones. For a chroma table, a second constructor sets rings
// of vertices between a dark and a light pole and joins them directly. Vertices, edges, faces,
// extra-value rows and m_nextId are shared state, and both paths empty the object before passing
// an exception on.
void Check(int status)
{
    // Status 2 is the one value turned into an exception; other statuses return normally.
    if (status == 2)
        throw std::bad_alloc();
}

}  // namespace

// A hashed grid over the vertices' extra values. A query returns a superset
// of the vertices within a box, in increasing vertex order, or says the box
// is too large to be worth it.
struct cGamutObject3D::ValueGrid
{
    // Added on both sides of a query box, so that a vertex lying on a side apart from rounding is
    // still among the candidates.
    static constexpr double kMargin = 2e-9;
    // Zero also serves as the mark for an unusable grid: Query then returns false.
    std::int32_t dim = 0;
    std::vector<double> lowest;
    double cell = 1.0;
    // Keyed by the hash of the cell coordinates, not the coordinates themselves. Cells whose
    // hashes collide share a bucket, which just adds candidates that the caller's exact test
    // rejects.
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> cells;
    std::int32_t vertexCount = 0;

    std::int64_t CellOf(double v, std::int32_t k) const { return std::int64_t(std::floor((v - lowest[std::size_t(k)]) / cell)); }
    static std::uint64_t Mix(std::uint64_t h, std::int64_t c)
    {
        // Depends on the order of the calls, so Build and Query must both feed the axes from 0
        // upwards.
        return (h ^ (std::uint64_t(c) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2))) * 0xff51afd7ed558ccdull;
    }

    // Takes all cells the same size on each axis, a sixteenth of the widest value range. The grid
    // stores vertex indexes, so it has to be built after the last vertex is in place and stops
    // being complete once more are added.
    void Build(const PtrArray<GamutVertex>& vertices, std::int32_t count)
    {
        vertexCount = vertices.m_count;
        dim = count;
        lowest.assign(std::size_t(dim), 0.0);
        double widest = 0.0;
        
        for (std::int32_t k = 0; k < dim; ++k) {
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (std::int32_t i = 0; i < vertices.m_count; ++i)
                if (vertices[i]->m_valueCount == dim) {
                    lo = std::min(lo, vertices[i]->m_values[k]);
                    hi = std::max(hi, vertices[i]->m_values[k]);
                }
            // With no vertex of matching width lo stays above hi; the difference is then negative
            // infinity and leaves widest alone.
            lowest[std::size_t(k)] = lo <= hi ? lo : 0.0;
            widest = std::max(widest, hi - lo);
        }
        // A range of 0 to 1 gives cells of 0.0625. When all values coincide, the size 1 avoids a
        // division by zero.
        cell = widest > 0.0 ? widest / 16.0 : 1.0;
        for (std::int32_t i = 0; i < vertices.m_count; ++i) {
            const GamutVertex* v = vertices[i];
            bool finite = v->m_valueCount == dim;
            for (std::int32_t k = 0; k < dim && finite; ++k)
                finite = std::isfinite(v->m_values[k]);
            if (!finite) {
                dim = 0;  // mixed widths or odd values: every query scans all
                return;
            }
            std::uint64_t h = 0;
            for (std::int32_t k = 0; k < dim; ++k)
                h = Mix(h, CellOf(v->m_values[k], k));
            cells[h].push_back(i);
        }
    }

    // False when the box spans too many cells: the caller scans all.
    bool Query(const double* a, const double* b, std::vector<std::int32_t>& out) const
    {
        out.clear();
        if (dim == 0)
            return false;
        const std::size_t width = static_cast<std::size_t>(dim);
        std::vector<std::int64_t> lo(width), hi(width), at(width);
        // Kept as a double because the product of the cell counts could overflow an integer for a
        // wide box in many channels.
        double span = 1.0;
        for (std::int32_t k = 0; k < dim; ++k)
            if (!std::isfinite(a[k]) || !std::isfinite(b[k]))
                return false;
        for (std::int32_t k = 0; k < dim; ++k) {
            lo[std::size_t(k)] = CellOf(std::min(a[k], b[k]) - kMargin, k);
            hi[std::size_t(k)] = CellOf(std::max(a[k], b[k]) + kMargin, k);
            span *= double(hi[std::size_t(k)] - lo[std::size_t(k)] + 1);
        }
        // Walking the cells has to be clearly cheaper than a scan. A box of 3 x 2 x 1 cells has
        // span 6 and is accepted from 24 vertices upwards.
        if (span > 4096.0 || span * 4 > vertexCount)
            return false;
        at = lo;
        for (;;) {
            std::uint64_t h = 0;
            for (std::int32_t k = 0; k < dim; ++k)
                h = Mix(h, at[std::size_t(k)]);
            const auto found = cells.find(h);
            if (found != cells.end())
                out.insert(out.end(), found->second.begin(), found->second.end());
            // Counts through the box like an odometer: an axis that passes its upper cell returns
            // to the lower one and carries into the next axis. A carry out of the last axis ends
            // the walk.
            std::int32_t k = 0;
            while (k < dim && ++at[std::size_t(k)] > hi[std::size_t(k)]) {
                at[std::size_t(k)] = lo[std::size_t(k)];
                ++k;
            }
            if (k == dim)
                break;
        }
        // Colliding cells can deliver the same bucket twice. Sorting and removing repeats gives
        // the caller the order a full scan would have, so the result does not depend on which way
        // was taken.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return true;
    }
};

// Returns the index of the vertex with this id, creating it at the first request. For a known id
// the position and values passed in are ignored, so the first caller decides them.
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
    // Read before the append below, so it is the index of the row about to be added.
    v->m_row = m_extraValues.m_count;
    // The row has the width of m_extraValues, whatever count is: missing values stay 0 and surplus
    // ones are cut off.
    std::vector<double> row(std::size_t(std::max(m_extraValues.m_dim, 1)), 0.0);
    std::copy_n(values, std::min(count, m_extraValues.m_dim), row.begin());
    if (m_extraValues.m_dim > 0)
        Check(m_extraValues.Append(row.data()));
    const std::int32_t index = m_vertices.m_count;
    m_vertices.Append(v.get());
    // Ownership is given up after the array has taken the pointer; if Append throws, the vertex is
    // still freed.
    v.release();
    byId.emplace(id, index);
    added = true;
    return index;
}

// Takes vertex indexes, and their order is the winding. A triangle with a repeated vertex is
// dropped without notice, which lets callers fan over chains without checking for it.
void cGamutObject3D::AddFace(std::int32_t a, std::int32_t b, std::int32_t c)
{
    if (a == b || b == c || c == a)
        return;
    GamutEdge* e0 = m_edges[FindOrAddEdge(a, b, 1)];
    GamutEdge* e1 = m_edges[FindOrAddEdge(b, c, 1)];
    GamutEdge* e2 = m_edges[FindOrAddEdge(c, a, 1)];
    auto face = std::make_unique<GamutFace>(e0, e1, e2);
    // The corner order is given in vertex numbers (m_number), which can differ from the indexes a,
    // b and c.
    const std::int32_t ids[3] = {m_vertices[a]->m_number, m_vertices[b]->m_number, m_vertices[c]->m_number};
    face->SetCornerOrder(ids);
    m_faces.Append(face.get());
    face.release();
}

// The order of the steps matters: surface points first, then further vertices, then the grid, then
// the faces, and the cutting of self-intersections at the end. The surface is modified, as its
// vertex numbers are overwritten.
cGamutObject3D::cGamutObject3D(TableObjectSurface2& surface, std::int32_t firstId,
                               const PtrArray<GamutVertex>* furtherVertices, const std::string& diagnosticsFolder)
{
    m_diagnosticsFolder = diagnosticsFolder;
    try {
        const std::int32_t axes = surface.GetAxes();
        const std::int32_t channels = surface.GetChannels();
        Check(m_extraValues.Resize(0, axes));
        std::unordered_map<std::int32_t, std::int32_t> byId;
        // A position needs three numbers, so entry has at least three places; a table with fewer
        // channels leaves the rest at 0.
        std::vector<double> entry(std::size_t(std::max(channels, 3)), 0.0), values(static_cast<std::size_t>(axes));
        IndexList& rows = surface.VertexNumbers();
        for (std::int32_t i = 0; i < surface.GetSurfacePointCount(); ++i) {
            std::fill(entry.begin(), entry.end(), 0.0);
            surface.DecodeEntry(i, entry.data());
            surface.GetSurfacePoint(i, values.data());
            bool added = false;
            const std::int32_t vertex =
                AddTableVertex(entry.data(), values.data(), axes, surface.PointIds().Row(i)[0], byId, added);
            // Points with the same id get the same row here, so triangles that meet at such a
            // point share one vertex.
            rows.Row(i)[0] = m_vertices[vertex]->m_row;
        }
        // These vertices bring no faces of their own, but SplitSide can find them on a triangle's
        // side and build them into the surface. Ids already present are skipped.
        if (furtherVertices)
            for (std::int32_t i = 0; i < furtherVertices->m_count; ++i) {
                const GamutVertex* v = (*furtherVertices)[i];
                bool added = false;
                AddTableVertex(v->m_pos, v->m_values, v->m_valueCount, v->m_number, byId, added);
            }

        ValueGrid grid;
        grid.Build(m_vertices, axes);
        m_valueGrid = &grid;
        // The grid is a local object, so the member pointer must be cleared before it dies. This
        // guard is declared after the grid and is therefore destroyed first, on an exception too.
        struct Release
        {
            const ValueGrid*& grid;
            ~Release() { grid = nullptr; }
        } release{m_valueGrid};
        // The rows were handed out in vertex order, so a triangle's vertex
        // numbers are its vertex indexes.
        std::vector<std::uint8_t> served(std::size_t(m_vertices.m_count), 0);
        // The first index selects vertex chains (0) or edge chains (1), the second the side.
        // SplitSide empties a chain before filling it, so they are reused from triangle to
        // triangle.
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
        // m_nextId holds the last number in use, and SplitSelfIntersections increments it before
        // use. With firstId 100 and a highest vertex number of 120, the first new point becomes
        // 121. This must come before the call below.
        m_nextId = firstId;
        for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
            m_nextId = std::max(m_nextId, m_vertices[i]->m_number);
        SplitSelfIntersections();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was built so
        // far has to be released here.
        Clear();
        throw;
    }
}

// Fills vertexChain with i, the vertices lying between i and j in order, and j, and edgeChain with
// the links between them, one fewer. Whether a vertex lies on the side is judged in channel
// values, not in position, so a side that is straight in the table may become a bent line in
// colour space.
void cGamutObject3D::SplitSide(std::int32_t i, std::int32_t j, int search, IndexList& vertexChain,
                               IndexList& edgeChain)
{
    Check(vertexChain.Resize(0, 1));
    Check(edgeChain.Resize(0, 1));
    GamutVertex* vi = m_vertices[i];
    GamutVertex* vj = m_vertices[j];
    // The two channels that change most along the side.
    const std::int32_t n = std::min(vi->m_valueCount, vj->m_valueCount);
    // Channels sorted by change, ties in channel order. Changes of 0.1, 0 and 0.5 put channels 2
    // and 0 in front; the two leading ones are handed to the test on the side.
    std::vector<std::pair<double, std::int32_t>> change;
    for (std::int32_t k = 0; k < n; ++k)
        change.push_back({std::fabs(vj->m_values[k] - vi->m_values[k]), k});
    std::stable_sort(change.begin(), change.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<double, std::int32_t>> on;
    // With fewer than two common channels no vertex is looked for and the side stays one edge.
    if (n >= 2) {
        const HullEdge side(vi, vj, 0);
        std::vector<std::int32_t> near;
        // The grid covers vertices with exactly its number of values; for another width, or when
        // Query declines, all vertices are scanned.
        const bool indexed = m_valueGrid && n == m_valueGrid->dim && m_valueGrid->Query(vi->m_values, vj->m_values, near);
        const std::int32_t count = indexed ? std::int32_t(near.size()) : m_vertices.m_count;
        for (std::int32_t c = 0; c < count; ++c) {
            const std::int32_t k = indexed ? near[std::size_t(c)] : c;
            if (k == i || k == j)
                continue;
            double t = 0.0;
            GamutVertex* v = m_vertices[k];
            // The strict limits on t keep out vertices that coincide with an end, which would
            // otherwise give links of no length in values.
            if (side.PointOnEdgeInValues(*v, change[0].second, change[1].second, t) && t > 0.0 && t < 1.0) {
                on.push_back({t, k});
                // Collects each vertex found on a side once, however many sides it lies on.
                if (m_vertexSet.IndexOf(v) < 0)
                    m_vertexSet.Append(v);
            }
        }
    }
    std::stable_sort(on.begin(), on.end());
    // Every link looks for an edge already made: a vertex on the side may
    // have met its neighbour in another patch even when i is new.
    (void)search;
    // For i = 4, j = 5 and on holding vertex 9 at 0.25 and vertex 7 at 0.5, the vertex chain is 4,
    // 9, 7, 5 and the edges are 4-9, 9-7 and 7-5.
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
    // A chosen side with a single segment means that no side was divided, since a longer chain
    // would have been chosen instead; the triangle goes in whole.
    if (m < 2) {
        AddFace(at(side, 0), at(side, 1), opposite);
        return;
    }
    // For a side A, X, Y, B with undivided neighbours and opposite corner C, this fan gives X-C-A,
    // the middle loop X-Y-C and the last fan Y-B-C, all wound like A-B-C. With just two segments
    // both fans start from the same vertex and the middle loop does nothing.
    for (std::int32_t k = 0; k + 1 < prev.m_count; ++k)
        AddFace(at(side, 1), at(prev, k), at(prev, k + 1));
    for (std::int32_t k = 1; k + 1 < m; ++k)
        AddFace(at(side, k), at(side, k + 1), opposite);
    for (std::int32_t k = 0; k + 1 < next.m_count; ++k)
        AddFace(at(side, m - 1), at(next, k), at(next, k + 1));
}

// Sweeps the table's chroma around the line from dark to light. The first channel of an entry is
// the chroma, the others become the vertices' extra values. The count rings includes both poles,
// so 5 rings of 8 hue steps make 3 * 8 + 2 = 26 vertices.
cGamutObject3D::cGamutObject3D(const TableObject& table, const ChromaTableEnds& ends, int rings, int hueSteps,
                               double lowerLimit)
{
    const std::int32_t n = table.GetChannels();
    const std::int32_t levels = table.GetFirstAxisSize();
    const std::int32_t hues = table.GetAxes() == 2 ? table.GetSliceSize() : 0;
    // Unsuitable input leaves the object empty without an error. Three rings are needed for one
    // circle between the poles, and three hue steps for a circle with distinct edges.
    if (rings < 3 || hueSteps < 3 || n < 1 || levels < 2 || hues < 1 || !ends.dark || !ends.light)
        return;
    try {
        const std::int32_t extra = n - 1;
        Check(m_extraValues.Resize(0, extra));
        const double l0 = ends.dark[0], l1 = ends.light[0];
        const double span = l1 - l0;
        double offset = 0.0, range = levels - 1;
        double pole[3] = {ends.dark[0], ends.dark[1], ends.dark[2]};
        // Cuts the solid off at lowerLimit and moves the lower pole there, onto the neutral axis.
        // With lightness 0 to 100 over 11 levels and a limit of 20, offset is 2 and range 8; five
        // rings then give step 2 and circles at levels 4, 6 and 8.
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
                // Fractions are cut off, so an existing entry is read and nothing is interpolated.
                // With 36 hues and 8 steps, t = 3 gives 13.5 and reads hue 13.
                const std::int32_t coords[2] = {std::int32_t(o * step + offset), std::int32_t(t * hueStep)};
                table.GetEntryAt(entry.data(), coords);
                // Lightness and hue come from the truncated coordinates, not from o and t, so that
                // they belong to the entry actually read. Hue 13 of 36 is 130 degrees.
                const double lch[3] = {l0 + double(coords[0]) / (levels - 1) * span, ends.chromaScale * entry[0],
                                       double(coords[1]) / hues * 360.0};
                double lab[3];
                LChToLab(lch, lab);
                const double v = span != 0.0 ? (lch[0] - l0) / span : 0.0;
                // Shifts the circle's centre onto the line between the two end colours, which need
                // not be neutral: at v = 0.4 it is 0.6 of the dark end's a and b plus 0.4 of the
                // light end's.
                lab[1] += (1 - v) * ends.dark[1] + v * ends.light[1];
                lab[2] += (1 - v) * ends.dark[2] + v * ends.light[2];
                add(lab, entry.data() + 1);
            }
        // Has to be added last: top is taken as the last index, just as the faces below rely on
        // the dark pole being index 0.
        add(ends.light, ends.light + 3);
        m_nextId = id - 1;

        const std::int32_t top = m_vertices.m_count - 1;
        // Index of step t on circle o, counted from 1, following the order of the add calls above.
        // The remainder closes the circle: with 8 steps, ring(2, 8) is ring(2, 0), index 9.
        auto ring = [&](int o, int t) { return 1 + (o - 1) * hueSteps + (t % hueSteps); };
        for (int t = 0; t < hueSteps; ++t)
            FindOrAddEdge(0, ring(1, t), 0);
        // Makes each edge of the bands once, including the diagonal from (o, t + 1) to (o + 1, t).
        // The faces below must use the same diagonal, or AddFace would bring in further edges. The
        // last circle has no band above it and gets its edges separately.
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

        // The winding is fixed by hand, as this constructor does not call OrientFaces: two faces
        // sharing an edge run along it in opposite directions. Here the edge goes from t + 1 to t,
        // in the band above from t to t + 1.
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

namespace {

// Compares each coordinate on its own, so the tolerance is a small cube and not a ball.
bool NearPoint(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) < 1e-9 && std::fabs(a[1] - b[1]) < 1e-9 && std::fabs(a[2] - b[2]) < 1e-9;
}

// Compares numbers instead of addresses, so separate vertex objects with the same number count as
// one corner.
bool HasCorner(const HullFace& f, const HullVertex* v)
{
    for (const HullVertex* c : f.m_corner)
        if (c->m_number == v->m_number)
            return true;
    return false;
}

}  // namespace

// Finds the crossing face pairs, records their common segments, replaces the crossed faces by
// pieces split along those segments, and then removes faces covered on both sides. While this
// runs, m_code 1 marks a face that is to be replaced. New points take their numbers from m_nextId.
void cGamutObject3D::SplitSelfIntersections()
{
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        m_faces[i]->m_code = 0;
    // Adopts the points created below; made, cuts and pool hold plain pointers to them, so the
    // store has to live until the method ends.
    SplitStore store;
    PtrArray<GamutVertex> pool;
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
        pool.Append(m_vertices[i]);

    // Candidate pairs: faces whose boxes meet, found by a sweep along x and
    // visited in index order.
    const std::int32_t faceCount = m_faces.m_count;
    std::vector<std::array<double, 6>> boxes(static_cast<std::size_t>(faceCount));
    for (std::int32_t i = 0; i < faceCount; ++i)
        for (int k = 0; k < 3; ++k) {
            const HullFace& f = *m_faces[i];
            // Places 0 to 2 hold the lower bounds and 3 to 5 the upper ones. The small widening
            // lets faces that merely touch, or lie flat in an axis plane, still form a pair.
            boxes[std::size_t(i)][std::size_t(k)] =
                std::min({f.m_corner[0]->m_pos[k], f.m_corner[1]->m_pos[k], f.m_corner[2]->m_pos[k]}) - 1e-9;
            boxes[std::size_t(i)][std::size_t(k + 3)] =
                std::max({f.m_corner[0]->m_pos[k], f.m_corner[1]->m_pos[k], f.m_corner[2]->m_pos[k]}) + 1e-9;
        }
    std::vector<std::int32_t> byX(static_cast<std::size_t>(faceCount));
    for (std::int32_t i = 0; i < faceCount; ++i)
        byX[std::size_t(i)] = i;
    std::sort(byX.begin(), byX.end(),
              [&](std::int32_t a, std::int32_t b) { return boxes[std::size_t(a)][0] < boxes[std::size_t(b)][0]; });
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (std::size_t a = 0; a < byX.size(); ++a) {
        const auto& ba = boxes[std::size_t(byX[a])];
        // The boxes are sorted by lower x, so the first one starting beyond this box's upper x
        // ends the search.
        for (std::size_t b = a + 1; b < byX.size() && boxes[std::size_t(byX[b])][0] <= ba[3]; ++b) {
            const auto& bb = boxes[std::size_t(byX[b])];
            if (bb[1] > ba[4] || ba[1] > bb[4] || bb[2] > ba[5] || ba[2] > bb[5])
                continue;
            pairs.push_back({std::min(byX[a], byX[b]), std::max(byX[a], byX[b])});
        }
    }
    // The visiting order decides the numbers of new points and which of several close points is
    // kept. Sorting makes it independent of how the sweep ordered equal x values.
    std::sort(pairs.begin(), pairs.end());

    // The segments of every crossing pair; the second end null when the
    // faces meet in one point, which then only joins both faces' vertices.
    struct Cut
    {
        std::int32_t face[2];
        HullVertex* end[2];
    };
    std::vector<Cut> cuts;
    std::vector<HullVertex*> made;
    std::FILE* log = OpenDump("process_log.txt");
    // Holds a reference to the pointer, not a copy, so setting log to null after the normal close
    // prevents a second one.
    struct CloseLog
    {
        std::FILE*& file;
        ~CloseLog()
        {
            if (file)
                std::fclose(file);
        }
    } closeLog{log};
    for (const auto& [i, j] : pairs) {
        GamutFace* f = m_faces[i];
        GamutFace* g = m_faces[j];
        HullVertex *newStart = nullptr, *newEnd = nullptr, *start = nullptr, *end = nullptr;
        double w[4][3];
        if (!f->Intersect(*g, newStart, newEnd, start, end, w[0], w[1], w[2], w[3]))
            continue;
        // Takes over the new points at once, so that each later continue frees them. An end may
        // instead be an existing corner, which is why start and end are compared with these owners
        // below.
        std::unique_ptr<HullVertex> madeStart(newStart), madeEnd(newEnd);
        if (!start)
            continue;  // coplanar
        HullVertex* ends[2] = {start, end};
        std::unique_ptr<HullVertex>* owned[2] = {&madeStart, &madeEnd};
        // Neighbours that only share corners do not cross.
        bool shared = true;
        for (int k = 0; k < 2; ++k)
            if (ends[k] && (owned[k]->get() == ends[k] || !HasCorner(*f, ends[k]) || !HasCorner(*g, ends[k])))
                shared = false;
        if (shared)
            continue;
        std::int32_t logged[2] = {-1, -1};
        for (int k = 0; k < 2; ++k) {
            HullVertex* p = ends[k];
            if (!p || owned[k]->get() != p)
                continue;
            HullVertex* known = nullptr;
            // Several pairs can meet at the same place, each producing its own point. Taking the
            // first one already made lets their segments join in one vertex; the duplicate is
            // freed at the end of this pass.
            for (HullVertex* q : made)
                if (NearPoint(q->m_pos, p->m_pos)) {
                    known = q;
                    break;
                }
            if (known) {
                p = known;
            } else {
                const std::int32_t n =
                    std::min({f->m_corner[0]->m_valueCount, f->m_corner[1]->m_valueCount, f->m_corner[2]->m_valueCount,
                              g->m_corner[0]->m_valueCount, g->m_corner[1]->m_valueCount, g->m_corner[2]->m_valueCount});
                std::vector<double> values(std::size_t(std::max(n, 0)), 0.0);
                // The point lies on both faces, so its values are the mean of the two
                // interpolations: 0.2 from f and 0.6 from g give 0.4. The smallest value count of
                // the six corners limits how many can be formed.
                for (std::int32_t v = 0; v < n; ++v)
                    for (int c = 0; c < 3; ++c)
                        values[std::size_t(v)] += 0.5 * w[2 * k][c] * f->m_corner[c]->m_values[v] +
                                                  0.5 * w[2 * k + 1][c] * g->m_corner[c]->m_values[v];
                p->m_number = ++m_nextId;
                if (n > 0)
                    p->SetValues(values.data(), n);
                p = store.Adopt(std::move(*owned[k]));
                made.push_back(p);
                pool.Append(p);
            }
            ends[k] = p;
            logged[k] = p->m_number;
        }
        // Both ends can be replaced by the same known point; the segment then shrinks to a single
        // point.
        if (ends[1] && ends[1]->m_number == ends[0]->m_number)
            ends[1] = nullptr;
        // An end that was an existing corner is logged as -1.
        if (log)
            std::fprintf(log, "%ld %ld newpoint1 %ld newpoint2 %ld\n", long(i), long(j), long(logged[0]),
                         long(logged[1]));
        cuts.push_back({{i, j}, {ends[0], ends[1]}});
        f->m_code = 1;
        g->m_code = 1;
    }
    if (log) {
        std::fclose(log);
        log = nullptr;
    }
    if (cuts.empty()) {
        OrientFaces();
        return;
    }

    // Each crossed face split along its segments.
    std::vector<std::vector<std::size_t>> byFace(static_cast<std::size_t>(faceCount));
    // Gathers the cuts face by face, because a face crossed by several others has to be split
    // along all its segments at once.
    for (std::size_t k = 0; k < cuts.size(); ++k)
        for (const std::int32_t face : cuts[k].face)
            byFace[std::size_t(face)].push_back(k);
    PtrArray<GamutFace> pieces;
    for (std::int32_t i = 0; i < faceCount; ++i) {
        GamutFace* f = m_faces[i];
        if (f->m_code != 1)
            continue;
        std::vector<std::array<HullVertex*, 2>> segments;
        for (const std::size_t k : byFace[std::size_t(i)])
            segments.push_back({cuts[k].end[0], cuts[k].end[1]});
        PtrArray<GamutVertex> V;
        PtrArray<GamutEdge> E;
        SplitFaceAlong(*f, segments, V, E, pool, store, pieces);
    }

    // Goes backwards so that a removal does not disturb the indexes still to be visited. It waits
    // until all faces are split, since cuts refers to faces by their old indexes.
    for (std::int32_t i = faceCount - 1; i >= 0; --i)
        if (m_faces[i]->m_code == 1)
            RemoveFace(i);
    // Taken directly before AddFaces, so that the vertices it appends, and no earlier ones, get a
    // new row of extra values below.
    const std::int32_t oldVertexCount = m_vertices.m_count;
    AddFaces(*this, pieces);
    for (std::int32_t i = oldVertexCount; i < m_vertices.m_count; ++i) {
        GamutVertex* v = m_vertices[i];
        v->m_row = m_extraValues.m_count;
        if (m_extraValues.m_dim > 0) {
            std::vector<double> row(std::size_t(m_extraValues.m_dim), 0.0);
            std::copy_n(v->m_values, std::min(v->m_valueCount, m_extraValues.m_dim), row.begin());
            Check(m_extraValues.Append(row.data()));
        }
    }
    // A table of more than three channels folds its faces over each other:
    // after the cut, a face with other faces on both of its sides lies
    // inside the solid and goes, so that the outer surface is left closed.
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], m_vertices[i]->m_pos[k]);
            hi[k] = std::max(hi[k], m_vertices[i]->m_pos[k]);
        }
    // Longer than any distance within the bounding box, so a segment of this length from a face's
    // centre ends outside the solid. A diagonal of 100 gives 401; the added 1 keeps it positive
    // when all points coincide.
    const double reach = 4.0 * std::sqrt(SquaredDistance(lo, hi)) + 1.0;
    std::vector<std::int32_t> inner;
    for (std::int32_t i = 0; i < m_faces.m_count; ++i) {
        const GamutFace* f = m_faces[i];
        const double length = std::sqrt(f->m_normal[0] * f->m_normal[0] + f->m_normal[1] * f->m_normal[1] +
                                        f->m_normal[2] * f->m_normal[2]);
        // A face without area has no direction to test along and stays. Written this way the
        // condition also catches a length that is not a number.
        if (!(length > 0.0))
            continue;
        bool covered = true;
        for (const double side : {1.0, -1.0}) {
            double p[3], q[3], hit[3];
            for (int k = 0; k < 3; ++k) {
                const double c =
                    (f->m_corner[0]->m_pos[k] + f->m_corner[1]->m_pos[k] + f->m_corner[2]->m_pos[k]) / 3.0;
                const double n = side * f->m_normal[k] / length;
                // Starts slightly off the face, about 0.00004 for a reach of 401, so that the
                // segment does not hit the face it comes from.
                p[k] = c + 1e-7 * reach * n;
                q[k] = c + reach * n;
            }
            covered = covered && AnySegmentHit(p, q, hit);
        }
        if (covered)
            inner.push_back(i);
    }
    // Removal waits until all faces are tested, so each test sees the same surface. The indexes
    // are in rising order and are taken from the back, which keeps the remaining ones valid.
    for (auto it = inner.rbegin(); it != inner.rend(); ++it)
        RemoveFace(*it);
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        m_faces[i]->m_code = 0;
    // Comes last because new pieces and removed faces change which faces are neighbours.
    OrientFaces();
}
