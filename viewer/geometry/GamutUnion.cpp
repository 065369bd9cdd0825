// The union of two gamut solids: the parts of each surface outside the
// other solid, with a surface both share in one plane taken once.

#include "viewer/geometry/GamutSplit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace {

// Tolerance per coordinate for treating two points as one. The same value pads the face boxes and
// is the depth a point needs before it counts as inside the other solid.
constexpr double kUnionSamePoint = 1e-9;
// Returned by rowOf for an id without a vertex in the solid. Real results are list indices and so
// at least 0, which keeps the two apart.
constexpr std::int32_t kNoVertex = -1112;

// Compares axis by axis, so the match is a small cube, not a sphere, and it does not chain: x
// values 0, 0.8e-9 and 1.6e-9 match as neighbours, but the first and last do not.
bool NearInUnion(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) < kUnionSamePoint && std::fabs(a[1] - b[1]) < kUnionSamePoint &&
           std::fabs(a[2] - b[2]) < kUnionSamePoint;
}

// Turns a nonzero status from an index list into an exception, so that the union constructor's
// catch block can clear the half-built solid.
void ThrowIfNoMemory(int status)
{
    if (status != 0)
        throw std::bad_alloc();
}

// One crossing of a face of the first copy with a face of the second: the
// ends of their common segment (the second null when they meet in a point).
struct Crossing
{
    // Not owned here: a point is either one that Intersect handed back as already existing, or a
    // new one that the SplitStore has adopted.
    HullVertex* end[2] = {nullptr, nullptr};
    // Indices into the face lists of the two copies. They stay valid because no faces are added or
    // removed once crossings are being collected.
    std::int32_t faceA = 0;
    std::int32_t faceB = 0;
};

// Axis-aligned bounds of a face, used to skip face pairs cheaply before the exact tests.
struct Box
{
    double lo[3], hi[3];
};

Box BoxOf(const HullFace& f)
{
    Box b;
    for (int k = 0; k < 3; ++k) {
        // The padding gives a face lying in an axis plane some thickness, so rounding cannot make
        // touching faces look separate. Boxes up to about 2e-9 apart still meet.
        b.lo[k] = std::min({f.m_corner[0]->m_pos[k], f.m_corner[1]->m_pos[k], f.m_corner[2]->m_pos[k]}) - kUnionSamePoint;
        b.hi[k] = std::max({f.m_corner[0]->m_pos[k], f.m_corner[1]->m_pos[k], f.m_corner[2]->m_pos[k]}) + kUnionSamePoint;
    }
    return b;
}

// One axis with a gap is enough to separate the boxes. Boxes that just touch are not apart, so
// such pairs still go to the exact test.
bool Apart(const Box& a, const Box& b)
{
    for (int k = 0; k < 3; ++k)
        if (a.hi[k] < b.lo[k] || b.hi[k] < a.lo[k])
            return true;
    return false;
}

// Reads the face's own corner positions, stored as nine numbers with three per corner, rather than
// going through its vertices.
void UnionCentroid(const HullFace& f, double* out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = (f.m_cornerPos[k] + f.m_cornerPos[3 + k] + f.m_cornerPos[6 + k]) / 3.0;
}

// Gives vertex ids, not list indices, in the face's corner order. BuildFromFaceLists hands that
// order to SetCornerOrder.
void CornerIds(const HullFace& f, std::int32_t* ids)
{
    for (int k = 0; k < 3; ++k)
        ids[k] = f.m_corner[k]->m_number;
}

// Barycentric mix of a face's corner values, scaled.
void AddMix(const HullFace& f, const double* w, double scale, std::vector<double>& out, std::int32_t n)
{
    // Adds to out, so the caller must zero it first, and n may exceed neither its size nor a
    // corner's value count. With weights 0.5, 0.5, 0, corner values 10, 20, 90 and scale 0.5, the
    // entry grows by 7.5.
    for (std::int32_t v = 0; v < n; ++v)
        for (int k = 0; k < 3; ++k)
            out[std::size_t(v)] += scale * w[k] * f.m_corner[k]->m_values[v];
}

// The smallest count of the three corners, so that reading this many values stays in range for
// each of them.
std::int32_t ValueCount(const HullFace& f)
{
    return std::min({f.m_corner[0]->m_valueCount, f.m_corner[1]->m_valueCount, f.m_corner[2]->m_valueCount});
}

} // namespace

// Returns the index of the vertex already holding this id, or appends the given one. When the id
// is present the passed vertex is not stored, so its ownership is unaffected.
std::int32_t cGamutObject3D::AddVertexById(PtrArray<GamutVertex>& list, GamutVertex* vertex)
{
    for (std::int32_t k = 0; k < list.m_count; ++k)
        if (list[k]->m_number == vertex->m_number)
            return k;
    list.Append(vertex);
    return list.m_count - 1;
}

// Judges the face by its centroid alone, so it suits pieces that no longer cross the other
// surface. A centroid within 1e-9 of that surface, or a SurfaceDistance call that fails, counts as
// outside.
bool cGamutObject3D::IsFaceOutside(cGamutObject3D& other, const HullFace& face)
{
    double c[3];
    UnionCentroid(face, c);
    double d = 0.0;
    return !(other.SurfaceDistance(c, &d) && d > kUnionSamePoint);
}

// Sorts the faces that were not cut. Code 0 is decided by the centroid, code 3 is kept untested,
// code 1 is left to its pieces and code 2 is dropped. It appends to the lists, so it can run once
// per copy.
void cGamutObject3D::ClassifyFaces(cGamutObject3D& copy, cGamutObject3D& other, IndexList& keptIds,
                                   IndexList& keptFaces, IndexList& insideFaces)
{
    // Registers the corner ids together with the face. BuildFromFaceLists first creates the
    // vertices in keptIds, and a kept face with an unregistered corner would be skipped there.
    auto keep = [&](const std::int32_t* ids) {
        int added = 0;
        for (int k = 0; k < 3; ++k)
            ThrowIfNoMemory(keptIds.AppendUnique(ids + k, added));
        ThrowIfNoMemory(keptFaces.Append(ids));
    };
    for (std::int32_t i = 0; i < copy.m_faces.m_count; ++i) {
        const GamutFace* f = copy.m_faces[i];
        std::int32_t ids[3];
        CornerIds(*f, ids);
        if (f->m_code == 0) {
            double c[3];
            UnionCentroid(*f, c);
            // Faces found inside are remembered, not discarded: BuildFromFaceLists may need them
            // to close an open edge.
            if (!other.IsInside(c))
                keep(ids);
            else
                ThrowIfNoMemory(insideFaces.Append(ids));
        } else if (f->m_code == 3) {
            keep(ids);
        }
    }
}

// Builds this solid in three steps: the kept faces, then inside faces that fill edges still having
// a single face, then removal of unused vertices. Faces refer to vertices by id, and pool supplies
// the vertex for each id.
void cGamutObject3D::BuildFromFaceLists(const PtrArray<GamutVertex>& pool, const IndexList& keptIds,
                                        const IndexList& keptFaces, const IndexList& insideFaces)
{
    // The first vertex with an id wins. The pool starts with the vertices of A, so where a point
    // is shared, A's position and extra values are used.
    std::unordered_map<std::int32_t, const GamutVertex*> firstOfId;
    for (std::int32_t k = 0; k < pool.m_count; ++k)
        firstOfId.emplace(pool[k]->m_number, pool[k]);
    // Id to vertex index of this solid; ids may be any int.
    std::unordered_map<std::int32_t, std::int32_t> map;
    auto rowOf = [&](std::int32_t id) {
        const auto found = map.find(id);
        return found == map.end() ? kNoVertex : found->second;
    };
    // Does nothing for an id unknown to the pool or already present, so it can be called freely
    // for corners that may exist.
    auto copyIn = [&](std::int32_t id) {
        const auto found = firstOfId.find(id);
        if (found == firstOfId.end() || rowOf(id) != kNoVertex)
            return;
        const GamutVertex* s = found->second;
        auto v = std::make_unique<GamutVertex>(s->m_pos, s->m_values, s->m_valueCount, s->m_number);
        v->m_row = s->m_row;
        // Ownership passes to m_vertices here; the smart pointer lets go only after the vertex is
        // in the list.
        m_vertices.Append(v.get());
        v.release();
        map[id] = m_vertices.m_count - 1;
    };
    std::set<std::array<std::int32_t, 3>> made;
    auto addFace = [&](const std::int32_t* ids, std::int32_t number) {
        const std::int32_t a = rowOf(ids[0]), b = rowOf(ids[1]), c = rowOf(ids[2]);
        // A face with a missing corner, or with two corners on the same vertex, is left out
        // without an error.
        if (a == kNoVertex || b == kNoVertex || c == kNoVertex || a == b || b == c || c == a)
            return;
        // The same triangle twice would make its edges carry four faces.
        std::array<std::int32_t, 3> key{ids[0], ids[1], ids[2]};
        // Sorting makes the key independent of corner order: 5, 2, 9 and 9, 5, 2 both become 2, 5,
        // 9, and so does the reversed triangle.
        std::sort(key.begin(), key.end());
        if (!made.insert(key).second)
            return;
        // Neighbouring faces share one edge object through this lookup, which is what makes
        // FaceCount below tell open edges from closed ones.
        GamutEdge* e0 = m_edges[FindOrAddEdge(a, b, 1)];
        GamutEdge* e1 = m_edges[FindOrAddEdge(b, c, 1)];
        GamutEdge* e2 = m_edges[FindOrAddEdge(c, a, 1)];
        auto f = std::make_unique<GamutFace>(e0, e1, e2);
        f->m_code = 0;
        // Keeps the corner order of the source triangle, and with it the side it faces.
        f->SetCornerOrder(ids);
        f->m_faceNumber = number;
        m_faces.Append(f.get());
        f.release();
    };

    for (std::int32_t k = 0; k < keptIds.m_count; ++k)
        copyIn(keptIds.Row(k)[0]);
    for (std::int32_t k = 0; k < keptFaces.m_count; ++k)
        addFace(keptFaces.Row(k), k);
    RemoveDanglingFaces();

    // The map holds list positions, which may no longer hold after the removal, so it is rebuilt
    // from the vertices present. The set of made triangles is not reset, so a triangle added once
    // is not added again.
    map.clear();
    for (std::int32_t k = 0; k < m_vertices.m_count; ++k)
        map.emplace(m_vertices[k]->m_number, k);
    // The bound is read anew each time, so edges created by a filling face are visited in the same
    // pass. The second pass reaches earlier edges that got their first face after the loop had
    // gone by them.
    for (int pass = 0; pass < 2; ++pass)
        for (std::int32_t k = 0; k < m_edges.m_count; ++k) {
            const GamutEdge* e = m_edges[k];
            if (e->FaceCount() != 1)
                continue;
            const std::int32_t s = e->m_end[0]->m_number, t = e->m_end[1]->m_number;
            // Stops as soon as the edge no longer has exactly one face, so the first listed inside
            // triangle containing both end ids is the one that closes it.
            for (std::int32_t r = 0; r < insideFaces.m_count && e->FaceCount() == 1; ++r) {
                const std::int32_t* ids = insideFaces.Row(r);
                const bool hasS = ids[0] == s || ids[1] == s || ids[2] == s;
                const bool hasT = ids[0] == t || ids[1] == t || ids[2] == t;
                if (!hasS || !hasT)
                    continue;
                // Inside corners were not necessarily created with the kept ids; without this step
                // addFace would skip the triangle.
                for (int c = 0; c < 3; ++c)
                    copyIn(ids[c]);
                addFace(ids, k);
            }
        }
    // Runs backwards because RemoveAt shifts the later entries. Vertices left without edges, such
    // as kept ids whose faces were not built, are taken out of the list before being deleted.
    for (std::int32_t k = m_vertices.m_count - 1; k >= 0; --k)
        if (m_vertices[k]->EdgeCount() == 0) {
            GamutVertex* v = m_vertices[k];
            m_vertices.RemoveAt(k);
            v->Destroy();
            delete v;
        }
    // Makes each edge's stored index agree with its position in the list before the faces are
    // oriented.
    for (std::int32_t k = 0; k < m_edges.m_count; ++k)
        m_edges[k]->m_index = k;
    OrientFaces();
}

// Works on copies: matches ids, settles identical and coplanar faces, collects crossings, cuts the
// crossed faces, sorts everything into kept and inside, then builds the result. The order matters,
// because each step relies on the ids and face codes left by the one before.
cGamutObject3D::cGamutObject3D(cGamutObject3D& a, cGamutObject3D& b, int firstId, const std::string& diagnosticsFolder)
{
    m_hueCache.m_dim = 1;
    m_diagnosticsFolder = diagnosticsFolder;
    try {
        // Declared before the copies and the lists, so it is destroyed after them and their
        // pointers to split vertices stay valid until the end.
        SplitStore store;
        cGamutObject3D copyA, copyB;
        copyA.CopyFrom(a);
        copyB.CopyFrom(b);
        copyA.m_diagnosticsFolder = copyB.m_diagnosticsFolder = diagnosticsFolder;
        ThrowIfNoMemory(m_extraValues.Assign(a.m_extraValues));
        copyA.DumpTopology("gamut1_beforecoplanar.txt");
        copyB.DumpTopology("gamut2_beforecoplanar.txt");

        // Equal positions get equal ids.
        std::vector<char> matched(std::size_t(copyB.m_vertices.m_count), 0);
        // Compares all pairs. If several points of A lie within tolerance of one point of B, the
        // last of them gives its id.
        for (std::int32_t i = 0; i < copyA.m_vertices.m_count; ++i) {
            const GamutVertex* va = copyA.m_vertices[i];
            for (std::int32_t j = 0; j < copyB.m_vertices.m_count; ++j) {
                GamutVertex* vb = copyB.m_vertices[j];
                if (NearInUnion(va->m_pos, vb->m_pos)) {
                    vb->m_number = va->m_number;
                    matched[std::size_t(j)] = 1;
                }
            }
        }
        // Starts new ids above all existing ones: with firstId 0 and highest ids 7 in A and 9 in
        // B, the first new vertex gets 10.
        m_nextId = firstId;
        for (const cGamutObject3D* s : {&copyA, &copyB})
            for (std::int32_t i = 0; i < s->m_vertices.m_count; ++i)
                m_nextId = std::max(m_nextId, s->m_vertices[i]->m_number);
        // Solids made from the same grids number their vertices alike: an id
        // of A on a different point of B would join the two points, so B's
        // point takes a new id.
        std::set<std::int32_t> idsA;
        for (std::int32_t i = 0; i < copyA.m_vertices.m_count; ++i)
            idsA.insert(copyA.m_vertices[i]->m_number);
        for (std::int32_t j = 0; j < copyB.m_vertices.m_count; ++j)
            if (!matched[std::size_t(j)] && idsA.count(copyB.m_vertices[j]->m_number))
                copyB.m_vertices[j]->m_number = ++m_nextId;
        // Faces hold their own copy of the corner ids, which the renumbering above left out of
        // date.
        for (std::int32_t i = 0; i < copyB.m_faces.m_count; ++i)
            for (int k = 0; k < 3; ++k)
                copyB.m_faces[i]->m_cornerNumber[k] = copyB.m_faces[i]->m_corner[k]->m_number;
        copyB.DumpTopology("gamut2_afterpoint_match.txt");

        // Identical triangles: kept once when they agree, both dropped when
        // they face opposite ways.
        auto sortedIds = [](const HullFace& f) {
            std::array<std::int32_t, 3> key{f.m_corner[0]->m_number, f.m_corner[1]->m_number, f.m_corner[2]->m_number};
            std::sort(key.begin(), key.end());
            return key;
        };
        std::map<std::array<std::int32_t, 3>, std::vector<GamutFace*>> facesOfB;
        for (std::int32_t j = 0; j < copyB.m_faces.m_count; ++j)
            facesOfB[sortedIds(*copyB.m_faces[j])].push_back(copyB.m_faces[j]);
        for (std::int32_t i = 0; i < copyA.m_faces.m_count; ++i) {
            GamutFace* f = copyA.m_faces[i];
            const auto same = facesOfB.find(sortedIds(*f));
            if (same == facesOfB.end())
                continue;
            for (GamutFace* g : same->second) {
                // Code 2 takes a face out of all later steps. Code 3 marks the copy in A that
                // stands for both, so ClassifyFaces keeps it without a centroid test, which would
                // be undecided on a shared surface.
                if (f->m_code == 2)
                    break;
                if (g->m_code == 2)
                    continue;
                g->m_code = 2;
                f->m_code = SameOrientation(*f, *g) ? 3 : 2;
            }
        }

        // Coplanar overlaps.
        const std::int32_t facesA = copyA.m_faces.m_count;
        for (std::int32_t i = 0; i < facesA; ++i) {
            GamutFace* f = copyA.m_faces[i];
            if (f->m_code == 2)
                continue;
            const Box boxA = BoxOf(*f);
            for (std::int32_t j = 0; j < copyB.m_faces.m_count; ++j) {
                GamutFace* g = copyB.m_faces[j];
                if (g->m_code != 2 && !Apart(boxA, BoxOf(*g)) && f->CoplanarOverlap(*g)) {
                    MergeCoplanarPatches(f, g, copyA, copyB);
                    // The merge may have changed both copies, so f and g are not used again; the
                    // search goes on with the next face of A.
                    break;
                }
            }
        }

        // Filled after the merge so that vertices it added are included. A comes before B, which
        // decides whose vertex represents a shared id.
        PtrArray<GamutVertex> pool;
        for (const cGamutObject3D* s : {&copyA, &copyB})
            for (std::int32_t i = 0; i < s->m_vertices.m_count; ++i)
                pool.Append(s->m_vertices[i]);

        // Crossings of every face pair.
        std::vector<Crossing> crossings;
        // Computed once, since neither the faces of B nor their corners change while crossings are
        // collected.
        std::vector<Box> boxesB(std::size_t(copyB.m_faces.m_count));
        for (std::int32_t j = 0; j < copyB.m_faces.m_count; ++j)
            boxesB[std::size_t(j)] = BoxOf(*copyB.m_faces[j]);
        // An edge between two faces meets the other surface at one point but is found from both
        // faces. Reusing the earlier vertex gives both the same id, so their pieces join up.
        auto knownPoint = [&](const double* p) -> HullVertex* {
            for (const Crossing& c : crossings)
                for (HullVertex* v : c.end)
                    if (v && NearInUnion(v->m_pos, p))
                        return v;
            return nullptr;
        };
        for (std::int32_t i = 0; i < copyA.m_faces.m_count; ++i) {
            GamutFace* f = copyA.m_faces[i];
            if (f->m_code == 2)
                continue;
            const Box boxA = BoxOf(*f);
            for (std::int32_t j = 0; j < copyB.m_faces.m_count; ++j) {
                GamutFace* g = copyB.m_faces[j];
                if (g->m_code == 2 || Apart(boxA, boxesB[std::size_t(j)]))
                    continue;
                HullVertex *newStart = nullptr, *newEnd = nullptr, *start = nullptr, *end = nullptr;
                double w[4][3];
                if (!f->Intersect(*g, newStart, newEnd, start, end, w[0], w[1], w[2], w[3]))
                    continue;
                // Takes over the new points at once, so those not adopted by the store are freed
                // on every way out of this iteration.
                std::unique_ptr<HullVertex> madeStart(newStart), madeEnd(newEnd);
                if (!start)
                    continue;  // coplanar: joined above
                Crossing c;
                c.faceA = i;
                c.faceB = j;
                HullVertex* ends[2] = {start, end};
                std::unique_ptr<HullVertex>* made[2] = {&madeStart, &madeEnd};
                for (int k = 0; k < 2; ++k) {
                    HullVertex* p = ends[k];
                    // Only a point made by this call needs an id and values; an existing vertex
                    // keeps its own.
                    if (p && made[k]->get() == p) {
                        if (HullVertex* known = knownPoint(p->m_pos)) {
                            p = known;
                        } else {
                            const std::int32_t n = std::min(ValueCount(*f), ValueCount(*g));
                            std::vector<double> values(std::size_t(std::max(n, 0)), 0.0);
                            // The new point gets the mean of the values interpolated in the two
                            // faces. Weights come in pairs: w[0] and w[1] for the start in f and
                            // g, w[2] and w[3] for the end.
                            AddMix(*f, w[2 * k], 0.5, values, n);
                            AddMix(*g, w[2 * k + 1], 0.5, values, n);
                            p->m_number = ++m_nextId;
                            if (n > 0)
                                p->SetValues(values.data(), n);
                            p = store.Adopt(std::move(*made[k]));
                            pool.Append(p);
                        }
                    }
                    c.end[k] = p;
                }
                // Both ends may have resolved to one known vertex; the crossing then becomes a
                // single point and adds no edge.
                if (c.end[1] && c.end[1]->m_number == c.end[0]->m_number)
                    c.end[1] = nullptr;
                crossings.push_back(c);
                // Code 1 replaces 0 or 3, so ClassifyFaces passes over the whole face and its
                // pieces stand in for it. The face is still tested against further faces, as it
                // may be crossed many times.
                f->m_code = 1;
                g->m_code = 1;
            }
        }
        copyA.DumpTopology("gamut1.txt");
        copyB.DumpTopology("gamut2.txt");

        // Re-triangulation of the crossed faces.
        PtrArray<GamutVertex> localA, localB;
        PtrArray<GamutFace> piecesA, piecesB;
        PtrArray<GamutEdge> localEdgesA, localEdgesB;
        auto retriangulate = [&](cGamutObject3D& copy, bool first, PtrArray<GamutVertex>& local,
                                 PtrArray<GamutEdge>& localEdges, PtrArray<GamutFace>& pieces) {
            // Groups the crossings by face first, so that each face is cut once along all its
            // segments together.
            std::vector<std::vector<std::size_t>> byFace(std::size_t(copy.m_faces.m_count));
            for (std::size_t k = 0; k < crossings.size(); ++k)
                byFace[std::size_t(first ? crossings[k].faceA : crossings[k].faceB)].push_back(k);
            for (std::int32_t i = 0; i < copy.m_faces.m_count; ++i) {
                GamutFace* f = copy.m_faces[i];
                if (f->m_code != 1)
                    continue;
                std::vector<std::array<HullVertex*, 2>> segments;
                for (const std::size_t k : byFace[std::size_t(i)])
                    segments.push_back({crossings[k].end[0], crossings[k].end[1]});
                PtrArray<GamutVertex> V;
                PtrArray<GamutEdge> E;
                SplitFaceAlong(*f, segments, V, E, pool, store, pieces);
                // Each face works on its own vertex copies, so one id can occur several times in
                // local.
                for (std::int32_t k = 0; k < V.m_count; ++k)
                    if (local.IndexOf(V[k]) < 0)
                        local.Append(V[k]);
                for (std::int32_t k = 0; k < E.m_count; ++k)
                    localEdges.Append(E[k]);
            }
        };
        retriangulate(copyA, true, localA, localEdgesA, piecesA);
        retriangulate(copyB, false, localB, localEdgesB, piecesB);
        DumpFaceList("gamut1_faces.txt", piecesA);
        DumpFaceList("gamut2_faces.txt", piecesB);

        IndexList keptIds, keptFaces, insideFaces;
        // The second argument sets the row width: one id per vertex row, three per face row.
        ThrowIfNoMemory(keptIds.Resize(0, 1));
        ThrowIfNoMemory(keptFaces.Resize(0, 3));
        ThrowIfNoMemory(insideFaces.Resize(0, 3));
        // Tested against the original solids rather than the copies, whose faces have been recoded
        // and merged by now.
        ClassifyFaces(copyA, b, keptIds, keptFaces, insideFaces);
        ClassifyFaces(copyB, a, keptIds, keptFaces, insideFaces);

        auto sortPieces = [&](PtrArray<GamutVertex>& local, PtrArray<GamutEdge>& localEdges,
                              PtrArray<GamutFace>& pieces, cGamutObject3D& other) {
            for (std::int32_t k = 0; k < localEdges.m_count; ++k)
                localEdges[k]->m_inside = 0;
            for (std::int32_t k = 0; k < pieces.m_count; ++k)
                pieces[k]->m_insideMark = 0;
            // An inside vertex marks its edges, and those mark their faces, so a piece with a
            // corner inside is dropped without a centroid test. Vertices on or outside the surface
            // join keptIds; an id already there is skipped, including those kept from the other
            // solid.
            for (std::int32_t k = local.m_count - 1; k >= 0; --k) {
                GamutVertex* v = local[k];
                if (!keptIds.NotContained(&v->m_number))
                    continue;
                double d = 0.0;
                if (other.SurfaceDistance(v->m_pos, &d) && d >= kUnionSamePoint) {
                    for (std::int32_t m = 0; m < v->EdgeCount(); ++m)
                        static_cast<GamutEdge*>(v->EdgeAt(m))->m_inside = 1;
                } else {
                    ThrowIfNoMemory(keptIds.Append(&v->m_number));
                }
            }
            for (std::int32_t k = 0; k < localEdges.m_count; ++k)
                if (localEdges[k]->m_inside)
                    for (std::int32_t m = 0; m < localEdges[k]->FaceCount(); ++m)
                        if (HullFace* face = localEdges[k]->FaceAt(m))
                            static_cast<GamutFace*>(face)->m_insideMark = 1;
            for (std::int32_t k = 0; k < pieces.m_count; ++k) {
                const GamutFace* face = pieces[k];
                if (face->m_insideMark)
                    continue;
                std::int32_t ids[3];
                CornerIds(*face, ids);
                // Pieces without an inside corner can still span the interior, for example with
                // all corners on the crossing line, so the centroid decides. Those inside become
                // candidates for closing open edges.
                ThrowIfNoMemory(IsFaceOutside(other, *face) ? keptFaces.Append(ids) : insideFaces.Append(ids));
            }
        };
        sortPieces(localA, localEdgesA, piecesA, b);
        sortPieces(localB, localEdgesB, piecesB, a);

        // Must run while the store and the copies are alive, since pool points into them; the
        // result gets its own vertices.
        BuildFromFaceLists(pool, keptIds, keptFaces, insideFaces);
        DumpOpenEdgeFaces("gamut_badfaces.txt");
        DumpOpenEdges("gamut_badedges.txt");
        DumpTopology("gamut_merged.txt");
    } catch (...) {
        Clear();
        throw;
    }
}

void cGamutObject3D::SplitFaceAlong(const HullFace& f, const std::vector<std::array<HullVertex*, 2>>& segments,
                                    PtrArray<GamutVertex>& V, PtrArray<GamutEdge>& E, PtrArray<GamutVertex>& pool,
                                    SplitStore& store, PtrArray<GamutFace>& pieces)
{
    // Copies are used because edges link themselves into their end points, and the solid's own
    // vertices must not collect the local ones. The corners take places 0 to 2 of V.
    for (const HullVertex* c : f.m_corner)
        V.Append(store.Copy(*c));
    // The rim as edges 0-1, 1-2 and 2-0, marked as outside edges, unlike the cuts added below.
    for (int k = 0; k < 3; ++k)
        E.Append(store.Edge(V[k], V[(k + 1) % 3], true));
    // A local vertex for the point: by id, else by position.
    auto localOf = [&](HullVertex* p) {
        for (std::int32_t k = 0; k < V.m_count; ++k)
            if (V[k]->m_number == p->m_number)
                return V[k];
        // A point that lands on an existing one under another id takes that vertex, so a cut
        // through a corner ends in the corner itself.
        for (std::int32_t k = 0; k < V.m_count; ++k)
            if (NearInUnion(V[k]->m_pos, p->m_pos))
                return V[k];
        GamutVertex* copyOfP = store.Copy(*p);
        AddVertexById(V, copyOfP);
        return copyOfP;
    };
    for (const auto& segment : segments) {
        GamutVertex* s = localOf(segment[0]);
        if (!segment[1])
            continue;
        GamutVertex* e = localOf(segment[1]);
        // Ends that fell together in one local vertex would give an edge of no length.
        if (s == e)
            continue;
        bool joined = false;
        // Checks both directions and the rim too, so a cut along a side of the face, or one found
        // twice, adds no second edge.
        for (std::int32_t m = 0; m < E.m_count && !joined; ++m)
            joined = (E[m]->m_end[0] == s && E[m]->m_end[1] == e) || (E[m]->m_end[0] == e && E[m]->m_end[1] == s);
        if (!joined)
            E.Append(store.Edge(s, e, false));
    }
    // Called once all points and cuts are in place, so the triangles respect every segment of the
    // face.
    TriangulateFace(pieces, V, E, pool, store);
}
