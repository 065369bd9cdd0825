/*
 * Builds a triangulated solid from square sample grids or as a deep copy of another solid, and
 * frees it again. Build merges samples by id into vertices, joins them through FindOrAddEdge and
 * makes two faces per grid cell from the edges; equal ids on the borders of two grids are what
 * joins them into one surface. Edges point to vertices and faces to edges, so parts are made in
 * that order and deleted in reverse. CreateGamutObject3D wraps construction and reports failures
 * as status codes.
 */
#include "viewer/geometry/GamutObject3D.h"

#include "viewer/colour/NumericStatus.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace {

// Checks the shape of the inputs of the grid constructors.
int CheckGridInputs(const PointList& points, const IndexList& ids, const PointList* extra, int faceCount,
                    int gridSize)
{
    if (faceCount < 0 || gridSize < 0 || points.m_count < 0)
        return NumericStatus::BadParameter;
    const std::int64_t samples = std::int64_t(faceCount) * gridSize * gridSize;
    // Six faces of 5 x 5 samples need 150 points. Surplus points are accepted, and Build makes
    // vertices of them too, though no face uses them.
    if (samples > points.m_count)
        return NumericStatus::BadParameter;
    if (points.m_count > 0 && (points.m_dim < 3 || !points.m_data))
        return NumericStatus::BadParameter;
    // One id is needed for every point, not just for every grid sample, because Build reads an id
    // for each row.
    if (ids.m_count < points.m_count || (points.m_count > 0 && (ids.m_width < 1 || !ids.m_data)))
        return NumericStatus::BadParameter;
    if (extra && (extra->m_count < points.m_count || extra->m_dim < 0 ||
                  (extra->m_dim > 0 && points.m_count > 0 && !extra->m_data)))
        return NumericStatus::BadParameter;
    return NumericStatus::Ok;
}

void ThrowIfNoMemory(int status)
{
    if (status == NumericStatus::NoMemory)
        throw std::bad_alloc();
}

} // namespace

cGamutObject3D::cGamutObject3D()
{
    m_hueCache.m_dim = 1;
}

cGamutObject3D::cGamutObject3D(const PointList& points, const IndexList& ids, int faceCount, int gridSize)
{
    m_hueCache.m_dim = 1;
    try {
        Build(points, ids, nullptr, faceCount, gridSize);
    } catch (...) {
        Clear();
        throw;
    }
}

cGamutObject3D::cGamutObject3D(const PointList& points, const IndexList& ids, const PointList& extra,
                               int faceCount, int gridSize)
{
    m_hueCache.m_dim = 1;
    try {
        Build(points, ids, &extra, faceCount, gridSize);
    } catch (...) {
        Clear();
        throw;
    }
}

cGamutObject3D::~cGamutObject3D()
{
    Clear();
}

void cGamutObject3D::Clear()
{
    // Everything goes, so the vertices' edge lists are dropped first: an edge
    // unlinking itself from its end points would search and shift a list as
    // long as the vertex's edges, which makes teardown quadratic when many
    // samples share one vertex. Then faces, edges and vertices.
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
        m_vertices[i]->m_incident.Free();
    for (std::int32_t i = m_faces.m_count - 1; i >= 0; --i) {
        GamutFace* f = m_faces[i];
        m_faces.RemoveAt(i);
        f->Destroy();
        delete f;
    }
    for (std::int32_t i = m_edges.m_count - 1; i >= 0; --i) {
        GamutEdge* e = m_edges[i];
        m_edges.RemoveAt(i);
        delete e;
    }
    for (std::int32_t i = m_vertices.m_count - 1; i >= 0; --i) {
        GamutVertex* v = m_vertices[i];
        m_vertices.RemoveAt(i);
        v->Destroy();
        delete v;
    }
    m_vertexIndex.reset();
    m_edgeIndex.reset();
    m_faceIndex.reset();
}

void cGamutObject3D::Build(const PointList& points, const IndexList& ids, const PointList* extra, int faceCount,
                           int gridSize)
{
    // Checked before any list is touched, since the constructors can be called without going
    // through CreateGamutObject3D.
    if (CheckGridInputs(points, ids, extra, faceCount, gridSize) != NumericStatus::Ok)
        throw std::invalid_argument("gamut grid inputs do not match the grid size");
    m_centresValid = 0;
    const int n = gridSize;
    // Maps each sample to its vertex index: samples with ids 7, 9, 7 give 0, 1, 0, and the third
    // sample's position is ignored.
    std::vector<std::int32_t> map;
    map.resize(std::size_t(points.m_count));
    if (extra)
        ThrowIfNoMemory(m_extraValues.Resize(0, extra->m_dim));

    // Vertices: the first sample of an id makes the vertex and fixes its
    // position; later samples of that id map onto it.
    std::unordered_map<std::int32_t, std::int32_t> byId;
    byId.reserve(std::size_t(points.m_count));
    bool anyId = false;
    for (std::int32_t k = 0; k < points.m_count; ++k) {
        const std::int32_t id = ids.Row(k)[0];
        const auto found = byId.find(id);
        if (found != byId.end()) {
            map[std::size_t(k)] = found->second;
            continue;
        }
        std::unique_ptr<GamutVertex> v;
        if (extra)
            v = std::make_unique<GamutVertex>(points.Row(k), extra->m_dim > 0 ? extra->Row(k) : nullptr,
                                              extra->m_dim, id);
        else
            v = std::make_unique<GamutVertex>(points.Row(k), id);
        if (extra) {
            // The row number is taken before the row is appended. Without extra values there is
            // nothing to append, so the count alone advances and there is still one row per
            // vertex.
            v->m_row = m_extraValues.m_count;
            if (extra->m_dim > 0)
                ThrowIfNoMemory(m_extraValues.Append(extra->Row(k)));
            else
                ++m_extraValues.m_count;
        }
        const std::int32_t index = m_vertices.m_count;
        m_vertices.Append(v.get());
        v.release();
        byId.emplace(id, index);
        map[std::size_t(k)] = index;
        // Ends as the largest id in use, not the one after it. The first id is taken as it is, so
        // ids -5 and -3 give -3 instead of the initial 0.
        m_nextId = anyId ? std::max(m_nextId, id) : id;
        anyId = true;
    }

    if (n < 1 || faceCount == 0)
        return;
    const std::size_t perFace = std::size_t(n) * n;
    // Edge indexes by the sample each edge is anchored at, overwritten for every face. Entries
    // stay -1 where the grid has no such edge, such as a row edge in the last column.
    std::vector<std::int32_t> rowEdge(perFace, -1), colEdge(perFace, -1), diagEdge(perFace, -1);
    for (int k = 0; k < faceCount; ++k) {
        const std::int32_t* P = map.data() + std::size_t(k) * perFace;
        auto at = [&](int r, int c) { return P[std::size_t(r) * n + c]; };
        // Edges, in sampling order.
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                // An edge along the border of a grid may already have been made by a neighbouring
                // face, so edges anchored at border samples are searched for first. Those anchored
                // at interior samples are added without the cost of a search. In a 3 x 3 grid only
                // the centre sample is interior.
                const int border = (r == 0 || r == n - 1 || c == 0 || c == n - 1) ? 1 : 0;
                const std::size_t s = std::size_t(r) * n + c;
                if (c < n - 1)
                    rowEdge[s] = FindOrAddEdge(at(r, c), at(r, c + 1), border);
                // New column edges run from the lower sample to the upper one, so that row,
                // diagonal and column edge form a loop around the cell's first triangle.
                if (r < n - 1)
                    colEdge[s] = FindOrAddEdge(at(r + 1, c), at(r, c), border);
                if (c < n - 1 && r < n - 1)
                    diagEdge[s] = FindOrAddEdge(at(r, c + 1), at(r + 1, c), border);
            }
        // Two triangles per grid cell.
        for (int r = 0; r < n - 1; ++r)
            for (int c = 0; c < n - 1; ++c) {
                const std::size_t s = std::size_t(r) * n + c;
                // In a grid 3 wide, the cell at s = 0 has right = 1 and below = 3, giving
                // triangles over samples 0, 1, 3 and 1, 3, 4.
                const std::size_t right = s + 1;
                const std::size_t below = s + std::size_t(n);
                auto f1 = std::make_unique<GamutFace>(m_edges[rowEdge[s]], m_edges[diagEdge[s]], m_edges[colEdge[s]]);
                m_faces.Append(f1.get());
                f1.release();
                auto f2 = std::make_unique<GamutFace>(m_edges[diagEdge[s]], m_edges[colEdge[right]],
                                                      m_edges[rowEdge[below]]);
                m_faces.Append(f2.get());
                f2.release();
            }
    }
}

// Returns -1 when either index is out of range. The result is a position in m_edges, which holds
// for a found edge only as long as its m_index matches its place in the list.
std::int32_t cGamutObject3D::FindOrAddEdge(std::int32_t i, std::int32_t j, int search)
{
    if (i < 0 || j < 0 || i >= m_vertices.m_count || j >= m_vertices.m_count)
        return -1;
    GamutVertex* vi = m_vertices[i];
    GamutVertex* vj = m_vertices[j];
    if (search) {
        const std::int32_t wanted = vj->m_number;
        for (std::int32_t k = 0; k < vi->EdgeCount(); ++k) {
            HullEdge* e = vi->EdgeAt(k);
            // Both ends are compared because the edge may have been made in the other direction: a
            // request for 7 to 4 finds the edge made as 4 to 7.
            if (e->m_end[0]->m_number == wanted || e->m_end[1]->m_number == wanted)
                return e->m_index;
        }
    }
    auto edge = std::make_unique<GamutEdge>(vi, vj, 0);
    const std::int32_t index = m_edges.m_count;
    edge->m_index = index;
    m_edges.Append(edge.get());
    // Registered only once it is held by the solid, so a failed append
    // leaves no dangling edge in the vertices' lists.
    GamutEdge* e = edge.release();
    vi->AddEdge(e);
    if (vj != vi)
        vj->AddEdge(e);
    return index;
}

// Copies vertices, then edges, then faces, translating each pointer into the source to its
// counterpart here. This solid must start empty, because an edge's position in the source is used
// as its position in m_edges. After a throw the parts already copied stay in the lists, where
// Clear deletes them.
void cGamutObject3D::CopyFrom(const cGamutObject3D& source)
{
    m_centresValid = 0;
    ThrowIfNoMemory(m_extraValues.Assign(source.m_extraValues));
    m_nextId = source.m_nextId;

    std::unordered_map<std::int32_t, GamutVertex*> byId;
    byId.reserve(std::size_t(source.m_vertices.m_count));
    for (std::int32_t i = 0; i < source.m_vertices.m_count; ++i) {
        const GamutVertex* s = source.m_vertices[i];
        auto v = std::make_unique<GamutVertex>(s->m_pos, s->m_values, s->m_valueCount, s->m_number);
        v->m_active = s->m_active;
        v->m_mark = s->m_mark;
        v->m_row = s->m_row;
        m_vertices.Append(v.get());
        byId.emplace(s->m_number, v.release());  // keeps the first of an id
    }

    std::unordered_map<const HullEdge*, std::int32_t> edgePosition;
    edgePosition.reserve(std::size_t(source.m_edges.m_count));
    for (std::int32_t i = 0; i < source.m_edges.m_count; ++i) {
        const GamutEdge* s = source.m_edges[i];
        edgePosition.emplace(s, i);
        // End points are matched by id, not by address, so if two vertices share an id the copied
        // edges attach to the first of them.
        const auto a = byId.find(s->m_end[0]->m_number);
        const auto b = byId.find(s->m_end[1]->m_number);
        if (a == byId.end() || b == byId.end())
            throw std::invalid_argument("edge end point is not a vertex of the solid");
        auto e = std::make_unique<GamutEdge>(a->second, b->second, 0);
        // The index is the position in this list, whatever the source edge carried. The scratch
        // marks and counters of GamutEdge are not copied and start at their defaults.
        e->m_index = m_edges.m_count;
        m_edges.Append(e.get());
        GamutEdge* made = e.release();
        a->second->AddEdge(made);
        if (b->second != a->second)
            b->second->AddEdge(made);
    }

    for (std::int32_t i = 0; i < source.m_faces.m_count; ++i) {
        const GamutFace* s = source.m_faces[i];
        GamutEdge* e[3];
        for (int k = 0; k < 3; ++k) {
            const auto p = edgePosition.find(s->m_edge[k]);
            if (p == edgePosition.end())
                throw std::invalid_argument("face edge is not an edge of the solid");
            e[k] = m_edges[p->second];
        }
        auto f = std::make_unique<GamutFace>(e[0], e[1], e[2]);
        f->m_code = 0;
        // The new face is made from its edges alone, so the source's corner ids are handed over in
        // their own order to carry its winding across.
        const std::int32_t numbers[3] = {s->m_corner[0]->m_number, s->m_corner[1]->m_number,
                                         s->m_corner[2]->m_number};
        f->SetCornerOrder(numbers);
        m_faces.Append(f.get());
        f.release();
    }
}

cGamutObject3D* CreateGamutObject3D(const PointList& points, const IndexList& ids, int faceCount, int gridSize,
                                    int* status)
{
    // Checking first gives bad input its status without an exception being thrown.
    int result = CheckGridInputs(points, ids, nullptr, faceCount, gridSize);
    cGamutObject3D* solid = nullptr;
    if (result == NumericStatus::Ok) {
        try {
            // If the constructor throws, the assignment does not happen and solid stays null, so a
            // failure status comes with a null result.
            solid = new cGamutObject3D(points, ids, faceCount, gridSize);
        } catch (const std::bad_alloc&) {
            result = NumericStatus::NoMemory;
        } catch (const std::invalid_argument&) {
            result = NumericStatus::BadParameter;
        }
    }
    if (status)
        *status = result;
    return solid;
}
