// Face splitting: a triangle cut along segments and through points that lie
// on it, and two surfaces overlapping in one plane re-triangulated as one.

#include "viewer/geometry/GamutSplit.h"

#include "viewer/geometry/ExactSign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

// Distance in model units. It bounds each coordinate difference in NearInSplit and the distance
// from an edge's line in OnEdge. PointInPolygon reuses the number as a bound on a line parameter.
constexpr double kSamePoint = 1e-9;
// Relative, not a distance: the margin kept from 0 and 1 in edge parameters, and the negative
// share PointsInTriangle still accepts.
constexpr double kInsideEdge = 1e-12;
// Absolute bound on an area difference, applied in MergeCoplanarPatches after doubled areas have
// been halved.
constexpr double kAreaTolerance = 1e-9;

// Tests a box rather than a sphere, one coordinate at a time. Nearness does not chain: a near b
// and b near c does not make a near c, so results can depend on list order.
bool NearInSplit(const double* a, const double* b)
{
    return std::fabs(a[0] - b[0]) < kSamePoint && std::fabs(a[1] - b[1]) < kSamePoint &&
           std::fabs(a[2] - b[2]) < kSamePoint;
}

// The first near vertex in list order wins, even if a later one is closer. Null when none is near.
template <class V>
V* FindNear(const PtrArray<V>& list, const double* p)
{
    for (std::int32_t k = 0; k < list.m_count; ++k)
        if (NearInSplit(list[k]->m_pos, p))
            return list[k];
    return nullptr;
}

// Vertices are copied freely here, so the number and not the address says whether two of them are
// the same point.
GamutVertex* FindId(const PtrArray<GamutVertex>& list, std::int32_t id)
{
    for (std::int32_t k = 0; k < list.m_count; ++k)
        if (list[k]->m_number == id)
            return list[k];
    return nullptr;
}

// Direction is ignored and the ends are compared by number, so an edge built on copies of the two
// vertices is found as well. A linear search over the list.
GamutEdge* EdgeBetween(const PtrArray<GamutEdge>& edges, std::int32_t a, std::int32_t b)
{
    for (std::int32_t k = 0; k < edges.m_count; ++k) {
        const std::int32_t s = edges[k]->m_end[0]->m_number, e = edges[k]->m_end[1]->m_number;
        if ((s == a && e == b) || (s == b && e == a))
            return edges[k];
    }
    return nullptr;
}

// Takes the edge out of the list and out of its end points' edge lists; the
// store still owns it and its geometry stays readable.
void DropEdge(PtrArray<GamutEdge>& edges, GamutEdge* e)
{
    // Both places have to be updated together: EdgeBetween searches the list, while BuildTriangles
    // walks the edge lists of the vertices and PatchBoundary counts them.
    edges.Remove(e);
    e->m_end[0]->RemoveEdge(e);
    e->m_end[1]->RemoveEdge(e);
}

// Sign of the turn a, b, c in the plane of axes i and j; 0 means the three are on one line.
// Swapping two arguments reverses the sign.
int Orient(const HullVertex* a, const HullVertex* b, const HullVertex* c, int i, int j)
{
    return Orientation2DSign(a->m_pos, b->m_pos, c->m_pos, i, j);
}

// p, known to be on the line of a-b, lies strictly between a and b.
bool StrictlyBetween(const double* a, const double* b, const double* p, int i, int j)
{
    // Compares along the axis in which the segment is longer, since the other one may have no
    // extent. From (0,0) to (0,5) the second axis is used. When both ends coincide, both
    // comparisons fail and the result is false.
    const int k = std::fabs(b[i] - a[i]) >= std::fabs(b[j] - a[j]) ? i : j;
    return (a[k] < p[k] && p[k] < b[k]) || (b[k] < p[k] && p[k] < a[k]);
}

// Parameter along a (0 at its start) where the lines of a and b meet.
double CrossParameter(const HullEdge& a, const HullEdge& b, int i, int j)
{
    const double* a0 = a.m_end[0]->m_pos;
    const double* a1 = a.m_end[1]->m_pos;
    const double* b0 = b.m_end[0]->m_pos;
    const double* b1 = b.m_end[1]->m_pos;
    const double dai = a1[i] - a0[i], daj = a1[j] - a0[j];
    const double dbi = b1[i] - b0[i], dbj = b1[j] - b0[j];
    // Solves a0 + t*da = b0 + u*db, with u removed by the cross product with db. For a from (0,0)
    // to (4,0) and b from (1,-1) to (1,1), m is 8 and the numerator 2, so t is 0.25. Both callers
    // test ProperCrossing first, which rules out parallel lines.
    const double m = dai * dbj - daj * dbi;
    const double t = ((b0[i] - a0[i]) * dbj - (b0[j] - a0[j]) * dbi) / m;
    // Rounding may push t slightly out of range; clamped, the point computed from it stays on the
    // edge.
    return std::clamp(t, 0.0, 1.0);
}

// The two edges cross at a point inside both (exact signs).
bool ProperCrossing(const HullEdge& a, const HullEdge& b, int i, int j)
{
    // Edges with a common end meet there already, so they are not reported, even when they run
    // along each other.
    for (const HullVertex* x : a.m_end)
        for (const HullVertex* y : b.m_end)
            if (x->m_number == y->m_number)
                return false;
    const int o1 = Orient(a.m_end[0], a.m_end[1], b.m_end[0], i, j);
    const int o2 = Orient(a.m_end[0], a.m_end[1], b.m_end[1], i, j);
    const int o3 = Orient(b.m_end[0], b.m_end[1], a.m_end[0], i, j);
    const int o4 = Orient(b.m_end[0], b.m_end[1], a.m_end[1], i, j);
    // The ends of each edge must lie strictly on opposite sides of the other. An end that just
    // touches gives a zero product and no crossing; SplitAtVertices deals with such points.
    return o1 * o2 < 0 && o3 * o4 < 0;
}

bool OnEdge(const HullEdge& e, const double* p, int i, int j, double& t);

// Some listed vertex other than the ends lies on the segment p-q between
// them, within 1e-9: a point made on a line by rounding is rarely on it
// exactly.
bool PassesVertex(const HullVertex& p, const HullVertex& q, const PtrArray<GamutVertex>& vertices, int i, int j,
                  bool exactly = false)
{
    // The exact variant blocks only on a vertex precisely on the segment. TriangulateFace uses it
    // in its second pass, to allow diagonals that the tolerant test turned down.
    if (exactly) {
        for (std::int32_t k = 0; k < vertices.m_count; ++k) {
            const GamutVertex* w = vertices[k];
            if (w->m_number != p.m_number && w->m_number != q.m_number && Orient(&p, &q, w, i, j) == 0 &&
                StrictlyBetween(p.m_pos, q.m_pos, w->m_pos, i, j))
                return true;
        }
        return false;
    }
    // OnEdge takes an edge, so a temporary one is built on local copies and the real vertices are
    // left alone.
    HullVertex from(p.m_pos, p.m_number), to(q.m_pos, q.m_number);
    const HullEdge segment(&from, &to, 0);
    for (std::int32_t k = 0; k < vertices.m_count; ++k) {
        const GamutVertex* w = vertices[k];
        if (w->m_number == p.m_number || w->m_number == q.m_number)
            continue;
        double t = 0.0;
        // OnEdge measures the distance to the endless line, so the limits on t are what confine
        // the test to the segment between p and q.
        if (OnEdge(segment, w->m_pos, i, j, t) && t > kInsideEdge && t < 1.0 - kInsideEdge)
            return true;
    }
    return false;
}

void InterpolateValues(GamutVertex* out, const HullVertex& a, const HullVertex& b, double t)
{
    // Only the values both ends have can be blended. If either end has none, out is left as it was
    // constructed. With t = 0.25, values 10 and 20 give 12.5.
    const std::int32_t n = std::min(a.m_valueCount, b.m_valueCount);
    if (n <= 0)
        return;
    std::vector<double> values(static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n; ++k)
        values[std::size_t(k)] = (1.0 - t) * a.m_values[k] + t * b.m_values[k];
    out->SetValues(values.data(), n);
}

// Joins the chain of vertices link by link, making the missing edges.
void Chain(const std::vector<GamutVertex*>& chain, PtrArray<GamutEdge>& edges, SplitStore& store, bool outside)
{
    // Written as k + 1 < size because size - 1 would wrap around for an empty chain.
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
        // Neighbours with the same number would make an edge of no length.
        if (chain[k]->m_number == chain[k + 1]->m_number)
            continue;
        // An existing edge between the two is reused, so there is one edge per pair of vertices
        // and the triangle count kept on it stays meaningful.
        GamutEdge* link = EdgeBetween(edges, chain[k]->m_number, chain[k + 1]->m_number);
        if (!link) {
            link = store.Edge(chain[k], chain[k + 1], outside);
            edges.Append(link);
        }
        // The mark is only ever raised here. An inner chain that runs along an existing outside
        // edge does not turn that edge into an inner one.
        if (outside)
            link->m_outside = 1;
    }
}

// The point lies within 1e-9 of the edge's line, at parameter t from its
// start. Unlike a test against the edge's extents, a point rounded a last
// bit beyond an axis-parallel edge still counts.
bool OnEdge(const HullEdge& e, const double* p, int i, int j, double& t)
{
    const double* a = e.m_end[0]->m_pos;
    const double* b = e.m_end[1]->m_pos;
    const double di = b[i] - a[i], dj = b[j] - a[j];
    const double length2 = di * di + dj * dj;
    // An edge without length in the projection has no direction to measure against. In this case t
    // is not written, so callers must look at the result before reading it.
    if (length2 == 0.0)
        return false;
    const double pi = p[i] - a[i], pj = p[j] - a[j];
    // Projection onto the edge, not limited to 0 .. 1. For an edge from (0,0) to (2,0) and p at
    // (0.5,0) this is 1 / 4 = 0.25. Callers add their own limits.
    t = (pi * di + pj * dj) / length2;
    // The cross product divided by the edge's length is the perpendicular distance.
    return std::fabs(pi * dj - pj * di) / std::sqrt(length2) < kSamePoint;
}

// Splits the edge at every listed vertex that lies inside it, in order along
// it; the pieces keep the edge's outside mark. True when it was split.
bool SplitAtVertices(GamutEdge* e, const PtrArray<GamutVertex>& vertices, PtrArray<GamutEdge>& edges,
                     SplitStore& store, int i, int j)
{
    // Pairs of parameter and vertex, so that the vertices can be put in order along the edge
    // whatever their order in the list.
    std::vector<std::pair<double, GamutVertex*>> on;
    for (std::int32_t k = 0; k < vertices.m_count; ++k) {
        GamutVertex* w = vertices[k];
        if (w->m_number == e->m_end[0]->m_number || w->m_number == e->m_end[1]->m_number)
            continue;
        double t = 0.0;
        // Besides the ends, which are skipped by number, vertices at almost the same place as an
        // end are kept out by the margin; they would produce a piece of nearly no length.
        if (OnEdge(*e, w->m_pos, i, j, t) && t > kInsideEdge && t < 1.0 - kInsideEdge)
            on.emplace_back(t, w);
    }
    if (on.empty())
        return false;
    std::sort(on.begin(), on.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<GamutVertex*> chain{static_cast<GamutVertex*>(e->m_end[0])};
    for (const auto& [t, w] : on)
        chain.push_back(w);
    chain.push_back(static_cast<GamutVertex*>(e->m_end[1]));
    const bool outside = e->m_outside != 0;
    // The edge leaves its slot and the pieces go to the end of the list. Callers looping over the
    // list therefore step their index back by one after a split, and reach the pieces later.
    DropEdge(edges, e);
    Chain(chain, edges, store, outside);
    return true;
}

// Flips the face at most once. Wanted is a sign from Orient and is meaningful only for the same
// pair of axes i and j.
void OrientLike(GamutFace* face, int wanted, int i, int j)
{
    if (Orient(face->m_corner[0], face->m_corner[1], face->m_corner[2], i, j) != wanted)
        face->Flip();
}

// The triangles of the edge graph: every empty three-cycle, each edge
// serving at most two (an outside edge one). False when some edge is left
// short of its triangles.
// With resume set, the counters of the edges that already served stay and
// only the holes left are filled.
bool BuildTriangles(const PtrArray<GamutVertex>& vertices, const PtrArray<GamutEdge>& edges, int i, int j,
                    SplitStore& store, std::vector<GamutFace*>& made, std::set<std::array<std::int32_t, 3>>& seen,
                    bool resume)
{
    // An outside edge starts at 1, as if one triangle were already attached, so the common limit
    // of 2 leaves it one triangle and an inner edge two. On resume, an edge that has faces and
    // still sits at its recorded index keeps its count, while diagonals added since start afresh.
    for (std::int32_t k = 0; k < edges.m_count; ++k) {
        if (!resume || edges[k]->m_index != k || edges[k]->FaceCount() == 0)
            edges[k]->m_useCount = edges[k]->m_outside ? 1 : 0;
        edges[k]->m_index = k;
    }
    auto other = [](const HullEdge* e, const HullVertex* v) { return e->m_end[0] == v ? e->m_end[1] : e->m_end[0]; };
    // A set of addresses, because a vertex may still list edges that are not part of the present
    // graph.
    std::set<const HullEdge*> listed(edges.m_items, edges.m_items + edges.m_count);
    // Edges of the vertices that are not listed are full already.
    auto use = [&](HullEdge* e) -> std::int32_t {
        return listed.count(e) ? static_cast<GamutEdge*>(e)->m_useCount : 2;
    };
    auto count = [](HullEdge* e) { ++static_cast<GamutEdge*>(e)->m_useCount; };
    // Looks for a path v - n - o back to v over edges that can still take a triangle.
    for (std::int32_t k = 0; k < vertices.m_count; ++k) {
        GamutVertex* v = vertices[k];
        for (std::int32_t a = 0; a < v->EdgeCount(); ++a) {
            HullEdge* e1 = v->EdgeAt(a);
            HullVertex* n = other(e1, v);
            // A triangle found in this loop can fill e1, so its count is checked again before each
            // further candidate.
            for (std::int32_t b = 0; b < n->EdgeCount() && use(e1) < 2; ++b) {
                HullEdge* e2 = n->EdgeAt(b);
                if (e2 == e1 || use(e2) >= 2)
                    continue;
                HullVertex* o = other(e2, n);
                // A second edge between the same two vertices would lead straight back to v
                // without forming a triangle.
                if (o == v)
                    continue;
                HullEdge* e3 = nullptr;
                for (std::int32_t c = 0; c < o->EdgeCount() && !e3; ++c)
                    if (use(o->EdgeAt(c)) < 2 && other(o->EdgeAt(c), o) == v)
                        e3 = o->EdgeAt(c);
                // Three corners on one line close a cycle too, but enclose no area.
                if (!e3 || Orient(v, n, o, i, j) == 0)
                    continue;
                // The same triangle is reachable from each of its corners and in both directions.
                // Sorted numbers make one key of them: 7, 3, 5 and 5, 7, 3 both become 3, 5, 7.
                std::array<std::int32_t, 3> key{v->m_number, n->m_number, o->m_number};
                std::sort(key.begin(), key.end());
                // A cycle around another vertex is not a face of the triangulation; the smaller
                // triangles inside it are wanted instead.
                if (seen.count(key) || !TriangleIsEmpty(*v, *n, *o, vertices, i, j))
                    continue;
                seen.insert(key);
                made.push_back(store.Face(e1, e2, e3));
                count(e1);
                count(e2);
                count(e3);
            }
        }
    }
    // At 2 an inner edge has a triangle on both sides and an outside edge has its single one. A
    // lower count means a hole remains beside that edge.
    for (std::int32_t k = 0; k < edges.m_count; ++k)
        if (edges[k]->m_useCount < 2)
            return false;
    return true;
}

void Centroid(const HullFace& f, double* out)
{
    for (int k = 0; k < 3; ++k)
        out[k] = (f.m_corner[0]->m_pos[k] + f.m_corner[1]->m_pos[k] + f.m_corner[2]->m_pos[k]) / 3.0;
}

} // namespace

// ---- store ----

SplitStore::~SplitStore()
{
    // Faces point to edges and edges to vertices, so they are released in that order and nothing
    // outlives what it refers to.
    m_faces.clear();
    m_edges.clear();
    m_vertices.clear();
}

// Each object has an allocation of its own, so the returned pointer stays valid while the store
// grows. It ends with the store, which has to outlive every list filled from it.
GamutVertex* SplitStore::Vertex(const double* position, std::int32_t id)
{
    m_vertices.push_back(std::make_unique<GamutVertex>(position, id));
    return m_vertices.back().get();
}

// Takes over a vertex made elsewhere; from here on it lives as long as the store.
GamutVertex* SplitStore::Adopt(std::unique_ptr<GamutVertex> vertex)
{
    m_vertices.push_back(std::move(vertex));
    return m_vertices.back().get();
}

// The copy keeps the number, so FindId and EdgeBetween treat it as the same point as the original.
// Edges made for the working graph can then be attached to it without altering the solid's own
// vertex.
GamutVertex* SplitStore::Copy(const HullVertex& v)
{
    m_vertices.push_back(std::make_unique<GamutVertex>(v.m_pos, v.m_values, v.m_valueCount, v.m_number));
    m_vertices.back()->m_row = v.m_row;
    return m_vertices.back().get();
}

// The edge is owned by the store but is in no working list yet. Until the caller appends it,
// EdgeBetween does not find it and BuildTriangles treats it as full.
GamutEdge* SplitStore::Edge(GamutVertex* start, GamutVertex* end, bool outside)
{
    m_edges.push_back(std::make_unique<GamutEdge>(start, end, 1));
    m_edges.back()->m_outside = outside ? 1 : 0;
    return m_edges.back().get();
}

// The edges must form a closed triangle. The winding is settled afterwards by OrientLike.
GamutFace* SplitStore::Face(HullEdge* e0, HullEdge* e1, HullEdge* e2)
{
    m_faces.push_back(std::make_unique<GamutFace>(e0, e1, e2));
    m_faces.back()->m_code = 0;
    return m_faces.back().get();
}

// ---- free helpers ----

void ProjectionAxes(const double* n, int& i, int& j)
{
    // Leaves out the axis with the largest normal component, so the face keeps as much area as
    // possible in the projection. A normal of (0,0,1) gives axes 0 and 1. When y is left out the
    // pair is 0 and 2, which reverses the turn relative to the normal; signs may therefore be
    // compared only with signs from the same pair.
    const double x = std::fabs(n[0]), y = std::fabs(n[1]), z = std::fabs(n[2]);
    if (x > y && x > z) {
        i = 1;
        j = 2;
    } else if (y >= x && y >= z) {
        i = 0;
        j = 2;
    } else {
        i = 0;
        j = 1;
    }
}

// Twice the signed area of p, s0, s1: for (0,0), (1,0), (0,1) the result is 1. Subject to
// rounding, so it serves where a size is needed, and Orientation2DSign where a side has to be
// decided.
double Orientation2D(const double* p, const double* s0, const double* s1, int i, int j)
{
    return (s1[j] - p[j]) * (s0[i] - p[i]) - (s1[i] - p[i]) * (s0[j] - p[j]);
}

int Orientation2DSign(const double* p, const double* s0, const double* s1, int i, int j)
{
    // Only the two projected coordinates go into the determinant; the third axis has no influence
    // on the sign.
    const double a[2] = {s0[i], s0[j]}, b[2] = {s1[i], s1[j]}, q[2] = {p[i], p[j]};
    const double* rows[2] = {a, b};
    return DifferenceDeterminantSign(2, rows, q);
}

// Checks the segment p-q against edges only. Vertices that belong to none of the listed edges go
// unnoticed, which is why callers combine it with PassesVertex.
bool SegmentIsFree(const HullVertex& p, const HullVertex& q, const PtrArray<GamutEdge>& edges, int i, int j,
                   bool strict)
{
    for (std::int32_t k = 0; k < edges.m_count; ++k) {
        const HullVertex* a = edges[k]->m_end[0];
        const HullVertex* b = edges[k]->m_end[1];
        const bool aShared = a->m_number == p.m_number || a->m_number == q.m_number;
        const bool bShared = b->m_number == p.m_number || b->m_number == q.m_number;
        // The two points are joined by this edge already.
        if (aShared && bShared)
            return false;
        if (aShared || bShared) {
            // One common end: only running along the edge is in the way.
            const HullVertex* common = aShared ? a : b;
            // Seen from the common vertex, far is the other end of the edge and end the other end
            // of the segment. On one line, a positive product means both point the same way and
            // overlap: with the common vertex at 0, end at 2 and far at 1 it is 2 and blocks, with
            // far at -1 it is -2 and does not.
            const HullVertex* far = aShared ? b : a;
            const HullVertex* end = common->m_number == p.m_number ? &q : &p;
            if (Orient(common, end, far, i, j) == 0) {
                const double d = (end->m_pos[i] - common->m_pos[i]) * (far->m_pos[i] - common->m_pos[i]) +
                                 (end->m_pos[j] - common->m_pos[j]) * (far->m_pos[j] - common->m_pos[j]);
                if (d > 0.0)
                    return false;
            }
            continue;
        }
        // The first two signs place the edge's ends beside the segment, the last two the segment's
        // ends beside the edge. Strictly opposite signs in both pairs are a true crossing.
        const int o1 = Orient(&p, &q, a, i, j), o2 = Orient(&p, &q, b, i, j);
        const int o3 = Orient(a, b, &p, i, j), o4 = Orient(a, b, &q, i, j);
        if (o1 * o2 < 0 && o3 * o4 < 0)
            return false;
        if (o1 == 0 && o2 == 0) {
            // On one line: any common stretch is in the way.
            if (StrictlyBetween(p.m_pos, q.m_pos, a->m_pos, i, j) || StrictlyBetween(p.m_pos, q.m_pos, b->m_pos, i, j) ||
                StrictlyBetween(a->m_pos, b->m_pos, p.m_pos, i, j) || StrictlyBetween(a->m_pos, b->m_pos, q.m_pos, i, j))
                return false;
            // Ends that coincide under different numbers pass the four comparisons above, because
            // none lies strictly inside the other stretch. The strict mode catches them by
            // distance.
            if (strict && (NearInSplit(a->m_pos, p.m_pos) || NearInSplit(a->m_pos, q.m_pos) || NearInSplit(b->m_pos, p.m_pos) ||
                           NearInSplit(b->m_pos, q.m_pos)))
                return false;
            continue;
        }
        // A vertex of the edge inside the segment always blocks it; the
        // segment's end inside the edge blocks it when strict.
        if ((o1 == 0 && StrictlyBetween(p.m_pos, q.m_pos, a->m_pos, i, j)) ||
            (o2 == 0 && StrictlyBetween(p.m_pos, q.m_pos, b->m_pos, i, j)))
            return false;
        if (strict && ((o3 == 0 && StrictlyBetween(a->m_pos, b->m_pos, p.m_pos, i, j)) ||
                       (o4 == 0 && StrictlyBetween(a->m_pos, b->m_pos, q.m_pos, i, j))))
            return false;
    }
    return true;
}

bool TriangleIsEmpty(const HullVertex& a, const HullVertex& b, const HullVertex& c,
                     const PtrArray<GamutVertex>& vertices, int i, int j)
{
    const int o = Orient(&a, &b, &c, i, j);
    // A flat triangle has no interior, so nothing can be inside it. BuildTriangles turns flat ones
    // down by its own test.
    if (o == 0)
        return true;
    for (std::int32_t k = 0; k < vertices.m_count; ++k) {
        const GamutVertex* w = vertices[k];
        if (w->m_number == a.m_number || w->m_number == b.m_number || w->m_number == c.m_number)
            continue;
        // Comparing with o instead of a fixed sign makes the test work for either winding. A
        // vertex exactly on a side gives 0 and does not count as inside.
        if (Orient(&a, &b, w, i, j) == o && Orient(&b, &c, w, i, j) == o && Orient(&c, &a, w, i, j) == o)
            return false;
    }
    return true;
}

// Any point q apart from p will do; it only gives the line its direction and need not be inside.
// The boundary edges may come in any order. A point on the boundary is reported as not inside.
bool PointInPolygon(const double* p, const PtrArray<GamutEdge>& boundary, int i, int j, const double* q)
{
    // Crossings of the line from P towards Q, at parameter s (0 at P, 1 at
    // Q). An edge crosses when its ends lie on different sides, a vertex on
    // the line counting with the negative side, so a line through a vertex
    // counts that crossing once whatever the edges' order.
    const double di = q[i] - p[i], dj = q[j] - p[j];
    const double length2 = di * di + dj * dj;
    if (length2 == 0.0)
        return false;
    const double line0[3] = {p[0], p[1], p[2]};
    int before = 0;
    for (std::int32_t k = 0; k < boundary.m_count; ++k) {
        const double* a = boundary[k]->m_end[0]->m_pos;
        const double* b = boundary[k]->m_end[1]->m_pos;
        // Being on the edge's line is not enough: p must lie between the ends or coincide with one
        // of them.
        if (Orientation2DSign(a, b, p, i, j) == 0 &&
            (StrictlyBetween(a, b, p, i, j) || (a[i] == p[i] && a[j] == p[j]) || (b[i] == p[i] && b[j] == p[j])))
            return false;
        const int sa = Orientation2DSign(line0, q, a, i, j);
        const int sb = Orientation2DSign(line0, q, b, i, j);
        if ((sa > 0) == (sb > 0))
            continue;
        const double fa = Orientation2D(line0, q, a, i, j);
        const double fb = Orientation2D(line0, q, b, i, j);
        // The signed areas at the two ends are proportional to their distances from the line. With
        // fa = 3 and fb = -1 the crossing is at 3/4 of the way from a to b.
        const double t = fa / (fa - fb);
        const double xi = a[i] + t * (b[i] - a[i]) - p[i];
        const double xj = a[j] + t * (b[j] - a[j]) - p[j];
        const double s = (xi * di + xj * dj) / length2;
        // A crossing practically at p means that p is on the boundary within rounding, and gets
        // the same answer as the exact case above.
        if (std::fabs(s) < kSamePoint)
            return false;
        // Counts the crossings on the side of p facing away from q. For a square from 0 to 2, p =
        // (1,1) and q = (3,1), the crossings at x = 0 and x = 2 have s = -0.5 and 0.5; one is
        // counted, so p is inside.
        before += s < 0.0;
    }
    return before % 2 == 1;
}

// True when each point given is inside the face or on its border. Null points are skipped, so one
// to three can be tested.
bool PointsInTriangle(const double* p0, const double* p1, const double* p2, const HullFace& face, int i, int j)
{
    const double* a = face.m_corner[0]->m_pos;
    const double* b = face.m_corner[1]->m_pos;
    const double* c = face.m_corner[2]->m_pos;
    // Dividing by the signed area turns the three partial areas into shares that do not depend on
    // the winding. In the triangle (0,0), (1,0), (0,1) the point (0.25,0.25) has shares 0.25, 0.5
    // and 0.25; a clearly negative share means the point is beyond that side.
    const double area = Orientation2D(a, b, c, i, j);
    if (area == 0.0)
        return false;
    for (const double* p : {p0, p1, p2}) {
        if (!p)
            continue;
        if (Orientation2D(p, a, b, i, j) / area < -kInsideEdge || Orientation2D(p, b, c, i, j) / area < -kInsideEdge ||
            Orientation2D(p, c, a, i, j) / area < -kInsideEdge)
            return false;
    }
    return true;
}

// Borders count as inside, so a point on an edge shared by two faces belongs to whichever comes
// first in the list.
GamutFace* FaceContainingPoint(const PtrArray<GamutFace>& faces, const double* point, int i, int j)
{
    for (std::int32_t k = 0; k < faces.m_count; ++k)
        if (PointsInTriangle(point, nullptr, nullptr, *faces[k], i, j))
            return faces[k];
    return nullptr;
}

// Compares with f alone: a face that overlaps only one of the neighbours found is not collected.
// Faces whose code is no longer 0, such as those MergeCoplanarPatches has marked, are passed over.
void CoplanarNeighbours(const GamutFace* f, const PtrArray<GamutFace>& faces, PtrArray<GamutFace>& out)
{
    for (std::int32_t k = 0; k < faces.m_count; ++k) {
        GamutFace* g = faces[k];
        if (g != f && g->m_code == 0 && f->CoplanarOverlap(*g))
            out.Append(g);
    }
}

void PatchBoundary(const PtrArray<GamutFace>& patch, PtrArray<GamutVertex>& vertices, PtrArray<GamutEdge>& edges,
                   PtrArray<GamutEdge>& boundary, SplitStore& store)
{
    // One copy per vertex number, so faces that share a corner share its copy, and edges can be
    // matched through it.
    auto copyOf = [&](const HullVertex* v) {
        GamutVertex* c = FindId(vertices, v->m_number);
        if (!c) {
            c = store.Copy(*v);
            vertices.Append(c);
        }
        return c;
    };
    for (std::int32_t k = 0; k < patch.m_count; ++k)
        for (const HullEdge* e : patch[k]->m_edge) {
            GamutVertex* a = copyOf(e->m_end[0]);
            GamutVertex* b = copyOf(e->m_end[1]);
            GamutEdge* copy = EdgeBetween(edges, a->m_number, b->m_number);
            if (!copy) {
                // Seen for the first time, an edge is taken to be on the rim. Triangles 1-2-3 and
                // 2-4-3 meet edge 2-3 twice, which gives it tag 2 and leaves the rim 1-2, 3-1,
                // 2-4, 4-3.
                copy = store.Edge(a, b, true);
                copy->m_tag = 1;
                edges.Append(copy);
            } else {
                copy->m_tag = 2;
                if (e->FaceCount() < 3)
                    copy->m_outside = 0;
            }
        }
    // Runs backwards because dropping an edge changes the list behind the index. The edges also
    // leave their vertices here, which the vertex test at the end relies on.
    for (std::int32_t k = edges.m_count - 1; k >= 0; --k)
        if (edges[k]->m_tag == 2)
            DropEdge(edges, edges[k]);
    for (std::int32_t k = 0; k < edges.m_count; ++k)
        if (edges[k]->m_outside)
            boundary.Append(edges[k]);
    // A vertex without edges was inside the patch. It is taken out of the list, so the new
    // triangulation does not use it; the store keeps the copy.
    for (std::int32_t k = vertices.m_count - 1; k >= 0; --k)
        if (vertices[k]->EdgeCount() == 0)
            vertices.RemoveAt(k);
}

// Copies the working faces into the solid, which afterwards refers to nothing in the SplitStore
// they came from. Vertices are matched by number, so a number must stand for the same point in
// both.
void AddFaces(cGamutObject3D& solid, const PtrArray<GamutFace>& faces)
{
    auto indexOf = [&](const HullVertex* v) {
        for (std::int32_t k = 0; k < solid.m_vertices.m_count; ++k)
            if (solid.m_vertices[k]->m_number == v->m_number)
                return k;
        auto copy = std::make_unique<GamutVertex>(v->m_pos, v->m_values, v->m_valueCount, v->m_number);
        // The unique_ptr gives up the copy only once the solid's list has it, so the vertex has an
        // owner throughout.
        solid.m_vertices.Append(copy.get());
        copy.release();
        return solid.m_vertices.m_count - 1;
    };
    // Corners are kept as indices into the solid's vertex list, which is complete before the first
    // edge is looked up.
    std::vector<std::array<std::int32_t, 3>> corners;
    corners.reserve(std::size_t(faces.m_count));
    for (std::int32_t k = 0; k < faces.m_count; ++k)
        corners.push_back({indexOf(faces[k]->m_corner[0]), indexOf(faces[k]->m_corner[1]),
                           indexOf(faces[k]->m_corner[2])});
    for (std::int32_t k = 0; k < solid.m_edges.m_count; ++k)
        solid.m_edges[k]->m_index = k;
    for (std::int32_t k = 0; k < faces.m_count; ++k) {
        const auto& c = corners[std::size_t(k)];
        // An edge already present is used again, which connects the new face to its neighbours in
        // the solid.
        GamutEdge* e0 = solid.m_edges[solid.FindOrAddEdge(c[0], c[1], 1)];
        GamutEdge* e1 = solid.m_edges[solid.FindOrAddEdge(c[1], c[2], 1)];
        GamutEdge* e2 = solid.m_edges[solid.FindOrAddEdge(c[2], c[0], 1)];
        auto face = std::make_unique<GamutFace>(e0, e1, e2);
        face->m_code = faces[k]->m_code;
        const std::int32_t ids[3] = {faces[k]->m_corner[0]->m_number, faces[k]->m_corner[1]->m_number,
                                     faces[k]->m_corner[2]->m_number};
        // Three edges alone do not say which way round the face goes. The corner order of the
        // source face is passed on to keep the orientation OrientLike gave it.
        face->SetCornerOrder(ids);
        solid.m_faces.Append(face.get());
        face.release();
    }
    // The centres and the three indexes were built for the former lists and do not cover what was
    // just added, so they are discarded.
    solid.m_centresValid = 0;
    solid.m_vertexIndex.reset();
    solid.m_edgeIndex.reset();
    solid.m_faceIndex.reset();
}

// Compares the normals component by component: one clear difference in sign is enough for false.
// Components below 1e-15 count as 0, so rounding noise in an axis the normal does not use has no
// say. (0,0,1) and (0,0,-1) give a product of -1 and differ.
bool SameOrientation(const HullFace& f, const HullFace& g)
{
    for (int k = 0; k < 3; ++k) {
        const double a = std::fabs(f.m_normal[k]) < 1e-15 ? 0.0 : f.m_normal[k];
        const double b = std::fabs(g.m_normal[k]) < 1e-15 ? 0.0 : g.m_normal[k];
        if (a * b < 0.0)
            return false;
    }
    return true;
}

// ---- members ----

bool cGamutObject3D::TriangulateFace(PtrArray<GamutFace>& faces, PtrArray<GamutVertex>& V, PtrArray<GamutEdge>& E,
                                     PtrArray<GamutVertex>& pool, SplitStore& store)
{
    // The first three entries of V must be the corners of the triangle, with the further points on
    // it after them; E holds the segments to respect. Both are working lists and are changed here.
    // The faces appended belong to store.
    if (V.m_count < 3 || E.m_count < 3)
        return false;
    // The projection follows the triangle's normal: the spreads of its
    // corners alone can pick a pair in which a steep triangle is a line.
    const double* a = V[0]->m_pos;
    const double* b = V[1]->m_pos;
    const double* c = V[2]->m_pos;
    const double ba[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double cb[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    const double normal[3] = {ba[1] * cb[2] - ba[2] * cb[1], ba[2] * cb[0] - ba[0] * cb[2],
                              ba[0] * cb[1] - ba[1] * cb[0]};
    int i = 0, j = 1;
    ProjectionAxes(normal, i, j);
    // The turn of the original corners, which each new triangle is made to follow at the end.
    const int turn = Orient(V[0], V[1], V[2], i, j);
    if (turn == 0)
        return false;
    std::vector<GamutFace*> made;
    // Nothing lies on the face, so the three edges are its sides and make up the single result.
    if (V.m_count == 3 && E.m_count == 3) {
        made.push_back(store.Face(E[0], E[1], E[2]));
        OrientLike(made.back(), turn, i, j);
        faces.Append(made.back());
        return true;
    }

    // Sides: split at the points on them.
    for (int k = 0; k < 3; ++k) {
        // Corners are taken in a ring, the third joined to the first. A missing side is created,
        // because the triangulation needs a closed outline.
        GamutEdge* side = EdgeBetween(E, V[k]->m_number, V[(k + 1) % 3]->m_number);
        if (!side) {
            side = store.Edge(V[k], V[(k + 1) % 3], true);
            E.Append(side);
        }
        side->m_outside = 1;
        SplitAtVertices(side, V, E, store, i, j);
    }

    // Crossings of the inner segments.
    for (std::int32_t k = 0; k < E.m_count; ++k)
        E[k]->m_done = 0;
    // The list grows while it is walked: pieces of segments split below are appended and get their
    // own turn against the others.
    for (std::int32_t ia = 0; ia < E.m_count; ++ia) {
        GamutEdge* ea = E[ia];
        if (ea->m_done || ea->m_outside)
            continue;
        std::vector<std::pair<double, GamutVertex*>> onA;
        for (std::int32_t ib = ia + 1; ib < E.m_count; ++ib) {
            GamutEdge* eb = E[ib];
            if (eb->m_done || eb->m_outside || !ProperCrossing(*ea, *eb, i, j))
                continue;
            const double t = CrossParameter(*ea, *eb, i, j);
            const HullVertex& a0 = *ea->m_end[0];
            const HullVertex& a1 = *ea->m_end[1];
            double p[3];
            for (int m = 0; m < 3; ++m)
                p[m] = (1.0 - t) * a0.m_pos[m] + t * a1.m_pos[m];
            // A crossing at a known point takes over that vertex. The pool is looked at next, and
            // the copy keeps the number, so faces that share the pool meet in the same vertex
            // instead of two nearly equal ones.
            GamutVertex* w = FindNear(V, p);
            if (!w) {
                if (GamutVertex* known = FindNear(pool, p)) {
                    w = store.Copy(*known);
                } else {
                    // m_nextId holds the last number given out, hence the increment before use.
                    // The new vertex belongs to store although the pool lists it, so the pool's
                    // entries are good only as long as store exists.
                    w = store.Vertex(p, ++m_nextId);
                    InterpolateValues(w, a0, a1, t);
                    pool.Append(w);
                }
                V.Append(w);
            }
            // When the crossing falls on an end of eb there is nothing to cut. This also covers a
            // piece made earlier that ends at w and, w being rounded, still appears to cross ea.
            if (w != eb->m_end[0] && w != eb->m_end[1]) {
                Chain({static_cast<GamutVertex*>(eb->m_end[0]), w, static_cast<GamutVertex*>(eb->m_end[1])}, E, store,
                      false);
                eb->m_done = 1;
            }
            // Several segments may pass through one point; ea is to be cut there only once.
            const bool known = std::any_of(onA.begin(), onA.end(), [&](const auto& x) { return x.second == w; });
            if (w != ea->m_end[0] && w != ea->m_end[1] && !known)
                onA.emplace_back(t, w);
        }
        // ea stays whole until it has been compared with all the others, so the parameters
        // collected all refer to the same segment and can be sorted.
        if (!onA.empty()) {
            std::sort(onA.begin(), onA.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            std::vector<GamutVertex*> chain{static_cast<GamutVertex*>(ea->m_end[0])};
            for (const auto& [t, w] : onA)
                chain.push_back(w);
            chain.push_back(static_cast<GamutVertex*>(ea->m_end[1]));
            Chain(chain, E, store, false);
            ea->m_done = 1;
        }
    }
    // Replaced segments were only marked so far, because removing them inside the loops would have
    // shifted the indices in use there.
    for (std::int32_t k = E.m_count - 1; k >= 0; --k)
        if (E[k]->m_done)
            DropEdge(E, E[k]);
    // Points that ended inside a segment split it too.
    for (std::int32_t k = 0; k < E.m_count; ++k)
        if (!E[k]->m_outside && SplitAtVertices(E[k], V, E, store, i, j))
            --k;

    // Diagonals: every free segment, greedily.
    for (std::int32_t k = 0; k < V.m_count; ++k)
        for (std::int32_t m = k + 1; m < V.m_count; ++m)
            if (!EdgeBetween(E, V[k]->m_number, V[m]->m_number) && SegmentIsFree(*V[k], *V[m], E, i, j, false) &&
                !PassesVertex(*V[k], *V[m], V, i, j))
                E.Append(store.Edge(V[k], V[m], false));

    // Handed to both passes, so the second does not make a triangle the first has already made.
    std::set<std::array<std::int32_t, 3>> seen;
    bool complete = BuildTriangles(V, E, i, j, store, made, seen, false);
    if (!complete) {
        // Diagonals kept off points within rounding of them can leave a
        // sliver of a hole that only such a diagonal closes.
        for (std::int32_t k = 0; k < V.m_count; ++k)
            for (std::int32_t m = k + 1; m < V.m_count; ++m)
                if (!EdgeBetween(E, V[k]->m_number, V[m]->m_number) &&
                    SegmentIsFree(*V[k], *V[m], E, i, j, false) && !PassesVertex(*V[k], *V[m], V, i, j, true))
                    E.Append(store.Edge(V[k], V[m], false));
        // Resuming keeps the triangles found so far and their edge counts; only edges with room
        // left can take part.
        complete = BuildTriangles(V, E, i, j, store, made, seen, true);
    }
    // The triangles found are passed on even when the set is incomplete, so the caller has to go
    // by the return value.
    for (GamutFace* f : made) {
        OrientLike(f, turn, i, j);
        faces.Append(f);
    }
    if (!complete) {
        // Writes the edge graph as pairs of lines, each with a position and a vertex number, and
        // an empty line between edges.
        if (const DumpFile file{OpenDump("bad_edge.txt")}) {
            for (std::int32_t k = 0; k < E.m_count; ++k) {
                const HullVertex* s = E[k]->m_end[0];
                const HullVertex* e = E[k]->m_end[1];
                std::fprintf(file.get(), "%lf %lf %lf %ld\n", s->m_pos[0], s->m_pos[1], s->m_pos[2], long(s->m_number));
                std::fprintf(file.get(), "%lf %lf %lf %ld\n\n", e->m_pos[0], e->m_pos[1], e->m_pos[2], long(e->m_number));
            }
        }
    }
    return complete;
}

// Collects the faces of a around f and those of b around g, overlays the rims of the two patches,
// triangulates the combined area and gives each triangle to one solid or to neither. The original
// faces stay in their solids, marked with code 2; the new ones carry code 3.
bool cGamutObject3D::MergeCoplanarPatches(GamutFace* f, GamutFace* g, cGamutObject3D& a, cGamutObject3D& b)
{
    // Owns all the working geometry of this call. AddFaces makes copies for the solids, so nothing
    // from it is needed after the return.
    SplitStore store;
    PtrArray<GamutFace> p1, p2;
    p1.Append(f);
    CoplanarNeighbours(f, a.m_faces, p1);
    p2.Append(g);
    CoplanarNeighbours(g, b.m_faces, p2);
    // Marked once both patches are complete, so that later searches by CoplanarNeighbours skip
    // these faces.
    for (const PtrArray<GamutFace>* patch : {&p1, &p2})
        for (std::int32_t k = 0; k < patch->m_count; ++k)
            (*patch)[k]->m_code = 2;

    PtrArray<GamutVertex> v1, v2, W;
    PtrArray<GamutEdge> e1, e2, b1, b2, G;
    PatchBoundary(p1, v1, e1, b1, store);
    PatchBoundary(p2, v2, e2, b2, store);
    int i = 0, j = 1;
    // The patches lie in one plane, so a single pair of axes serves for both and their orientation
    // signs can be compared.
    ProjectionAxes(f->m_normal, i, j);
    // Mean of each rim's vertices. It only gives PointInPolygon a direction, so it does not matter
    // if it falls outside a concave patch.
    double c1[3] = {0, 0, 0}, c2[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        for (std::int32_t m = 0; m < v1.m_count; ++m)
            c1[k] += v1[m]->m_pos[k] / v1.m_count;
        for (std::int32_t m = 0; m < v2.m_count; ++m)
            c2[k] += v2[m]->m_pos[k] / v2.m_count;
    }

    for (std::int32_t k = 0; k < v1.m_count; ++k)
        W.Append(v1[k]);
    // A vertex present in both patches is taken from the first, which lets the rims join there.
    for (std::int32_t k = 0; k < v2.m_count; ++k)
        if (!FindId(W, v2[k]->m_number))
            W.Append(v2[k]);
    for (std::int32_t k = 0; k < b1.m_count; ++k)
        G.Append(b1[k]);
    // The edges are made anew on the vertices of W, and one that both rims have is entered once.
    // FindId cannot fail here, since each number of the second patch was put into W above.
    for (std::int32_t k = 0; k < b2.m_count; ++k) {
        const std::int32_t s = b2[k]->m_end[0]->m_number, e = b2[k]->m_end[1]->m_number;
        if (!EdgeBetween(G, s, e))
            G.Append(store.Edge(FindId(W, s), FindId(W, e), true));
    }
    // The second rim now runs through the combined vertices only.
    for (std::int32_t k = 0; k < b2.m_count; ++k) {
        // b2 itself keeps these edges, because inUnion still needs their geometry.
        b2[k]->m_end[0]->RemoveEdge(b2[k]);
        b2[k]->m_end[1]->RemoveEdge(b2[k]);
    }

    // Crossings of the two rims.
    const std::int32_t rims = G.m_count;
    // Only collects the crossing points in W. Cutting waits until all pairs have been compared, so
    // G does not change under the two indices.
    for (std::int32_t x = 0; x < rims; ++x)
        for (std::int32_t y = x + 1; y < rims; ++y) {
            if (!ProperCrossing(*G[x], *G[y], i, j))
                continue;
            const double t = CrossParameter(*G[x], *G[y], i, j);
            const HullVertex& s = *G[x]->m_end[0];
            const HullVertex& e = *G[x]->m_end[1];
            double p[3];
            for (int m = 0; m < 3; ++m)
                p[m] = (1.0 - t) * s.m_pos[m] + t * e.m_pos[m];
            if (FindNear(W, p))
                continue;
            GamutVertex* w = nullptr;
            // A vertex that either solid already has is preferred, with its number, so that
            // AddFaces connects to it. Only an unknown point gets a new number, which must not be
            // in use in a or b.
            if (const GamutVertex* known = FindNear(a.m_vertices, p))
                w = store.Copy(*known);
            else if (const GamutVertex* other = FindNear(b.m_vertices, p))
                w = store.Copy(*other);
            else {
                w = store.Vertex(p, ++m_nextId);
                InterpolateValues(w, s, e, t);
            }
            W.Append(w);
        }
    for (std::int32_t k = 0; k < G.m_count; ++k)
        if (SplitAtVertices(G[k], W, G, store, i, j))
            --k;

    // An edge is on the rim of the union when the union lies on one side of
    // it only. Its midpoint alone cannot tell: the midpoint of an edge that
    // both rims share, patches lying side by side, is on both rims.
    auto inUnion = [&](const double* x) {
        // b1 and b2 still hold the rims as they were before G was split, so each patch is tested
        // against its own full outline.
        return PointInPolygon(x, b1, i, j, c1) || PointInPolygon(x, b2, i, j, c2);
    };
    for (std::int32_t k = 0; k < G.m_count; ++k) {
        const double* s = G[k]->m_end[0]->m_pos;
        const double* e = G[k]->m_end[1]->m_pos;
        double left[3], right[3];
        for (int m = 0; m < 3; ++m)
            left[m] = right[m] = 0.5 * (s[m] + e[m]);
        // The probes sit beside the midpoint, 1e-7 of the edge's length to each side. For the edge
        // (0,0) to (2,0) they are (1, 2e-7) and (1, -2e-7). The third coordinate stays put, as
        // only the projection is read.
        const double step = 1e-7;
        left[i] -= step * (e[j] - s[j]);
        left[j] += step * (e[i] - s[i]);
        right[i] += step * (e[j] - s[j]);
        right[j] -= step * (e[i] - s[i]);
        // Only an edge with the union on both sides is an inner one and may take two triangles.
        // With the union on one side or on neither it is limited to one.
        G[k]->m_outside = inUnion(left) != inUnion(right) || (!inUnion(left) && !inUnion(right));
    }
    // Joins the vertices wherever a segment is free, in strict mode, so one that merely touches an
    // edge from inside is left out too.
    for (std::int32_t k = 0; k < W.m_count; ++k)
        for (std::int32_t m = k + 1; m < W.m_count; ++m) {
            if (EdgeBetween(G, W[k]->m_number, W[m]->m_number) || !SegmentIsFree(*W[k], *W[m], G, i, j, true) ||
                PassesVertex(*W[k], *W[m], W, i, j))
                continue;
            double mid[3];
            for (int n = 0; n < 3; ++n)
                mid[n] = 0.5 * (W[k]->m_pos[n] + W[m]->m_pos[n]);
            // A free segment can still run outside, across a notch of the combined outline. Its
            // midpoint has to be on one of the original faces.
            if (FaceContainingPoint(p1, mid, i, j) || FaceContainingPoint(p2, mid, i, j))
                G.Append(store.Edge(W[k], W[m], false));
        }

    std::vector<GamutFace*> made;
    std::set<std::array<std::int32_t, 3>> seen;
    // The result is not used here; whether the area was filled is judged below by comparing areas.
    BuildTriangles(W, G, i, j, store, made, seen, false);
    PtrArray<GamutFace> toA, toB, all;
    double sum1 = 0.0, sum2 = 0.0;
    for (GamutFace* t : made) {
        t->m_code = 3;
        all.Append(t);
        // The centroid is well inside the triangle, so it tells which original faces the triangle
        // lies on without coming near a shared border.
        double cen[3];
        Centroid(*t, cen);
        GamutFace* p = FaceContainingPoint(p1, cen, i, j);
        GamutFace* q = FaceContainingPoint(p2, cen, i, j);
        const double area = std::fabs(Orientation2D(t->m_corner[0]->m_pos, t->m_corner[1]->m_pos,
                                                    t->m_corner[2]->m_pos, i, j));
        if (p)
            sum1 += area;
        if (q)
            sum2 += area;
        // Where the patches overlap facing the same way, a gets the triangle and b does not, so it
        // exists once. Where they overlap facing opposite ways, neither gets it. A triangle on one
        // patch alone goes to that patch's solid, turned like the original face.
        if (p && (!q || SameOrientation(*p, *q))) {
            OrientLike(t, Orient(p->m_corner[0], p->m_corner[1], p->m_corner[2], i, j), i, j);
            toA.Append(t);
        } else if (!p && q) {
            OrientLike(t, Orient(q->m_corner[0], q->m_corner[1], q->m_corner[2], i, j), i, j);
            toB.Append(t);
        }
    }
    // Triangles in the overlap were added to both sums, so each sum should match the area of its
    // own patch.
    double area1 = 0.0, area2 = 0.0;
    for (std::int32_t k = 0; k < p1.m_count; ++k)
        area1 += p1[k]->ProjectedArea2(i, j);
    for (std::int32_t k = 0; k < p2.m_count; ++k)
        area2 += p2[k]->ProjectedArea2(i, j);
    // Both sides hold doubled areas, hence the factor 0.5. A gap shows as a sum that is too small,
    // triangles counted twice as one that is too large.
    const bool covered =
        std::fabs(sum1 - area1) * 0.5 < kAreaTolerance && std::fabs(sum2 - area2) * 0.5 < kAreaTolerance;
    if (!covered) {
        // Lists the original faces whose three corner numbers, in any order, do not occur together
        // in a new triangle. A face that was properly cut into smaller ones appears as well.
        auto notReproduced = [&](const PtrArray<GamutFace>& patch, PtrArray<GamutFace>& out) {
            for (std::int32_t k = 0; k < patch.m_count; ++k) {
                std::array<std::int32_t, 3> key{patch[k]->m_corner[0]->m_number, patch[k]->m_corner[1]->m_number,
                                                patch[k]->m_corner[2]->m_number};
                std::sort(key.begin(), key.end());
                bool found = false;
                for (const GamutFace* t : made) {
                    std::array<std::int32_t, 3> other{t->m_corner[0]->m_number, t->m_corner[1]->m_number,
                                                      t->m_corner[2]->m_number};
                    std::sort(other.begin(), other.end());
                    found = found || other == key;
                }
                if (!found)
                    out.Append(patch[k]);
            }
        };
        PtrArray<GamutFace> missing1, missing2;
        notReproduced(p1, missing1);
        notReproduced(p2, missing2);
        DumpFaceList("badcoplanar_original_1.txt", p1);
        DumpFaceList("badcoplanar_original_2.txt", p2);
        DumpFaceList("badcoplanar_new.txt", all);
        DumpFaceTriangles("badcoplanar_original_1_points.txt", p1);
        DumpFaceTriangles("badcoplanar_original_2_points.txt", p2);
        DumpFaceTriangles("badcoplanar_new_points.txt", all);
        DumpFaceTriangles("badcoplanar_notInNew1.txt", missing1);
        DumpFaceTriangles("badcoplanar_notInNew2.txt", missing2);
        DumpEdgeList("badcoplanar_edgelist.txt", G);
    }
    // The new faces are added whether or not the areas match; the return value tells the caller
    // which it was.
    AddFaces(a, toA);
    AddFaces(b, toB);
    return covered;
}
