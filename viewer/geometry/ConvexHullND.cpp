/*
 * Builds a convex hull in two or more dimensions by inserting points one at a time. Build makes
 * two coincident, opposite facets from d points, then ConstructHull adds the others: AddPoint
 * marks the facets a point sees and joins the border of that region to the point, and the Clean
 * methods drop what has fallen inside. Facets meet in ridges of d - 1 vertices. The hull's lists
 * own the records, which refer to one another by plain pointers, so clean-up must run in its given
 * order. Bad or flat input sets m_error to 1.
 */
#include "viewer/geometry/ConvexHullND.h"

#include "viewer/colour/DynMatrix.h"
#include "viewer/colour/Matrix.h"
#include "viewer/geometry/ExactSign.h"
#include "viewer/geometry/HullSupport.h"
#include "viewer/geometry/HullTrace.h"
#include "viewer/geometry/PointList.h"
#include "viewer/geometry/RankedOrder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// Volume reports magnitudes below this as zero. The hull itself is built with VolumeSign and does
// not use it.
constexpr double kTiny = 2.220446049250313e-16;  // 2^-52

} // namespace

// Book-keeping of one construction: ridges per vertex (by input order),
// vertices whose incident lists were filled and vertices that may have
// left the hull.
struct HullNDScratch
{
    std::vector<std::int32_t> ridgeCount;
    // Both lists hold slots and not pointers: a vertex may be entered twice, and its slot can
    // still be looked up after the vertex is deleted.
    std::vector<std::int32_t> touched;
    std::vector<std::int32_t> candidates;
    // The ridges of the facets the current point sees, in list order: the
    // only ones the insertion changes. Deleted ridges stay in the list
    // until enough of them have gathered.
    std::vector<HullRidgeND*> horizon;
    std::int32_t deadRidges = 0;
};

// ---- records ----

HullVertexND::HullVertexND(std::int32_t dim, const double* coord, std::int32_t number)
{
    m_dim = dim;
    for (int k = 0; k < dim && k < kHullMaxDim; ++k)
        m_coord[k] = coord[k];
    m_number = number;
}

HullVertexND::HullVertexND(const HullVertexND& other)
{
    *this = other;
}

HullVertexND& HullVertexND::operator=(const HullVertexND& other)
{
    if (this == &other)
        return *this;
    m_dim = other.m_dim;
    for (int k = 0; k < kHullMaxDim; ++k)
        m_coord[k] = other.m_coord[k];
    // The ridge list is not copied, because its pointers lead to the other hull's ridges. CopyFrom
    // fills it later with the matching new ones.
    m_ridges.Init(10);
    m_onHull = other.m_onHull;
    m_processed = other.m_processed;
    m_number = other.m_number;
    m_slot = other.m_slot;
    return *this;
}

double HullVertexND::Dot(const HullVertexND& other) const
{
    double s = 0.0;
    for (int k = 0; k < m_dim; ++k)
        s += m_coord[k] * other.m_coord[k];
    return s;
}

// Determinant of the facet's vertices taken relative to p, one per row. Matrix counts rows and
// columns from 1. In the plane, vertices (1,0) and (0,1) with p at the origin give 1.
double HullFacetND::Volume(const double* p) const
{
    const int d = m_dim;
    Matrix m(d);
    for (int i = 0; i < d; ++i)
        for (int k = 0; k < d; ++k)
            m.SetAt(i + 1, k + 1, m_vertex[i]->m_coord[k] - p[k]);
    const double v = m.Determinant();
    return std::fabs(v) < kTiny ? 0.0 : v;
}

// The same quantity as Volume in exact arithmetic, but from a matrix one larger: the vertices,
// then p as the last row, with a closing column of ones.
double HullFacetND::Orientation(const double* p) const
{
    const int d = m_dim;
    DynMatrix m(d + 1, d + 1);
    for (int i = 0; i <= d; ++i) {
        const double* row = i < d ? m_vertex[i]->m_coord : p;
        for (int k = 0; k < d; ++k)
            m.At(i, k) = row[k];
        m.At(i, d) = 1.0;
    }
    double det = 0.0;
    m.Determinant(det);
    // An exact zero or a clear value is taken as it is. A smaller one may be rounding noise, so
    // the loop below returns zero if the vertices and p agree exactly in some coordinate, for
    // example when all have z = 0.1.
    if (det == 0.0 || std::fabs(det) >= 1e-11)
        return det;
    for (int k = 0; k < d; ++k) {
        bool same = true;
        for (int i = 0; i < d && same; ++i)
            same = m_vertex[i]->m_coord[k] == p[k];
        if (same)
            return 0.0;
    }
    return det;
}

// The sign that decides the whole construction: negative when p sees the facet, zero when p lies
// on its hyperplane.
int HullFacetND::VolumeSign(const double* p) const
{
    if (m_dim == 3)
        return Orient3DSign(m_vertex[0]->m_coord, m_vertex[1]->m_coord, m_vertex[2]->m_coord, p);
    const double* rows[kHullMaxDim];
    for (int i = 0; i < m_dim; ++i)
        rows[i] = m_vertex[i]->m_coord;
    // The hyperplane is worked out on the first call and kept, although the method is const. It
    // holds only while the facet's vertices stay the same, so they must be in place before that
    // call.
    if (!m_planeSet) {
        HyperplaneCofactors(m_dim, rows, m_plane, m_planeError);
        m_planeSet = true;
    }
    return HyperplaneSign(m_dim, rows, m_plane, m_planeError, p);
}

// ---- construction ----

cConvexHullND::cConvexHullND(const PointList& points)
{
    // A destructor does not run for an object whose constructor throws, so the records made so far
    // are freed here.
    try {
        BuildFromPoints(points);
    } catch (...) {
        FreeAll();
        throw;
    }
}

void cConvexHullND::BuildFromPoints(const PointList& points)
{
    m_dim = points.m_dim;
    // A full-dimensional hull needs at least d + 1 points, so 5 in four dimensions. Input is
    // checked before any vertex is made, and a refused hull stays empty.
    if (m_dim < 2 || m_dim > kHullMaxDim || points.m_count < m_dim + 1 || !points.m_data) {
        m_error = 1;
        return;
    }
    // The product is formed in 64 bits, since count times dimension may not fit in 32.
    for (std::int64_t i = 0; i < std::int64_t(points.m_count) * m_dim; ++i)
        if (!std::isfinite(points.m_data[i])) {
            m_error = 1;
            return;
        }
    for (std::int32_t i = 0; i < points.m_count; ++i) {
        std::unique_ptr<HullVertexND> v(new HullVertexND(m_dim, points.Row(i), i));
        AppendOwned(m_vertices, v);
    }
    Build();
}

void cConvexHullND::BuildFromVertices(const PtrArray<HullVertexND>& vertices)
{
    if (vertices.m_count <= 0) {
        m_error = 1;
        return;
    }
    m_dim = vertices[0]->m_dim;
    if (m_dim < 2 || m_dim > kHullMaxDim || vertices.m_count < m_dim + 1) {
        m_error = 1;
        return;
    }
    for (std::int32_t i = 0; i < vertices.m_count; ++i) {
        const HullVertexND* source = vertices[i];
        if (source->m_dim != m_dim) {
            m_error = 1;
            return;
        }
        for (int k = 0; k < m_dim; ++k)
            if (!std::isfinite(source->m_coord[k])) {
                m_error = 1;
                return;
            }
    }
    // Copies begin only after the whole input has passed. They take the coordinates and the
    // caller's number, which need not match the position in the list; flags and ridge lists start
    // afresh.
    for (std::int32_t i = 0; i < vertices.m_count; ++i) {
        std::unique_ptr<HullVertexND> v(new HullVertexND(m_dim, vertices[i]->m_coord, vertices[i]->m_number));
        AppendOwned(m_vertices, v);
    }
    Build();
}

void cConvexHullND::Build()
{
    const std::int32_t n = m_vertices.m_count;
    // A slot is the vertex's fixed place in m_vertices. Deleted vertices leave a null there, so
    // slots stay valid until PackVertices closes the gaps.
    for (std::int32_t i = 0; i < n; ++i)
        m_vertices[i]->m_slot = i;
    m_order = new RankedOrder(n);
    HullNDScratch scratch;
    scratch.ridgeCount.assign(std::size_t(n), 0);
    m_scratch = &scratch;
    // The scratch data lives on this stack frame, so m_scratch is cleared on the way out, also
    // when an exception passes through.
    struct Reset {
        HullNDScratch*& slot;
        ~Reset() { slot = nullptr; }
    } reset{m_scratch};
    const bool started = m_dim == 4 ? InitialSimplex4() : InitialSimplex();
    if (started)
        ConstructHull();
    // Ridges marked as deleted may still be in the list. They must go before Consistent compares
    // the number of ridges with the number of facets.
    CompactRidges();
    PackVertices();
    // When the start failed, the step that gave up has already set the error.
    if (started && !Consistent())
        m_error = 1;
}

// Closes the gaps left by deleted vertices and keeps the order of the rest. The cursor must be
// read before m_order is deleted; m_slot is not renumbered, so it is of no use as an index
// afterwards.
void cConvexHullND::PackVertices()
{
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
        if (m_vertices[i])
            m_vertices.m_items[kept++] = m_vertices[i];
    m_vertices.m_count = kept;
    m_vertices.m_cursor = m_order->Cursor();
    delete m_order;
    m_order = nullptr;
}

cConvexHullND::~cConvexHullND()
{
    FreeAll();
}

// Frees the records through the owning lists; a null left by a deleted vertex is harmless to
// delete. The lists are set up again at the end so that assignment can fill them anew.
void cConvexHullND::FreeAll()
{
    delete m_order;
    m_order = nullptr;
    for (std::int32_t i = m_vertices.m_count - 1; i >= 0; --i)
        delete m_vertices[i];
    for (std::int32_t i = m_ridges.m_count - 1; i >= 0; --i)
        delete m_ridges[i];
    for (std::int32_t i = m_facets.m_count - 1; i >= 0; --i)
        delete m_facets[i];
    m_vertices.Init(10);
    m_ridges.Init(10);
    m_facets.Init(10);
}

cConvexHullND::cConvexHullND(const cConvexHullND& other)
{
    try {
        CopyFrom(other);
    } catch (...) {
        FreeAll();
        throw;
    }
}

cConvexHullND& cConvexHullND::operator=(const cConvexHullND& other)
{
    if (this == &other)
        return *this;
    // The old hull is gone before copying starts, so a copy that throws leaves this one without
    // records and not with its former contents.
    FreeAll();
    try {
        CopyFrom(other);
    } catch (...) {
        FreeAll();
        throw;
    }
    return *this;
}

void cConvexHullND::CopyFrom(const cConvexHullND& other)
{
    m_dim = other.m_dim;
    m_error = other.m_error;
    // Records point at one another in circles, ridge to facet and back. So the copies are made
    // first, with old and new addresses noted here, and the pointers are translated in a second
    // pass.
    std::unordered_map<const void*, void*> map;
    for (std::int32_t i = 0; i < other.m_vertices.m_count; ++i) {
        std::unique_ptr<HullVertexND> v(new HullVertexND(*other.m_vertices[i]));
        map[other.m_vertices[i]] = v.get();
        AppendOwned(m_vertices, v);
    }
    for (std::int32_t i = 0; i < other.m_ridges.m_count; ++i) {
        std::unique_ptr<HullRidgeND> r(new HullRidgeND(*other.m_ridges[i]));
        map[other.m_ridges[i]] = r.get();
        AppendOwned(m_ridges, r);
    }
    for (std::int32_t i = 0; i < other.m_facets.m_count; ++i) {
        const HullFacetND* source = other.m_facets[i];
        // Copied field by field: ridges and vertices are set in the second pass, and the stored
        // hyperplane is not carried over.
        std::unique_ptr<HullFacetND> f(new HullFacetND);
        f->m_dim = source->m_dim;
        f->m_visible = source->m_visible;
        f->m_coefCount = source->m_coefCount;
        for (int k = 0; k < kHullMaxDim; ++k)
            f->m_coef[k] = source->m_coef[k];
        for (std::int32_t k = 0; k < source->m_list.m_count; ++k)
            f->m_list.Append(source->m_list[k]);
        f->m_flagA = source->m_flagA;
        f->m_flagB = source->m_flagB;
        f->m_tag = source->m_tag;
        map[source] = f.get();
        AppendOwned(m_facets, f);
    }
    // Null stays null, and an address that was not copied also becomes null, so no translated
    // pointer leads into the other hull.
    auto remap = [&map](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if (!p)
            return static_cast<std::remove_const_t<T>*>(nullptr);
        auto it = map.find(p);
        return it == map.end() ? static_cast<std::remove_const_t<T>*>(nullptr)
                               : static_cast<std::remove_const_t<T>*>(it->second);
    };
    for (std::int32_t i = 0; i < m_ridges.m_count; ++i) {
        HullRidgeND* r = m_ridges[i];
        for (auto& v : r->m_vertex)
            v = remap(v);
        r->m_facetA = remap(r->m_facetA);
        r->m_facetB = remap(r->m_facetB);
        r->m_newFacet = remap(r->m_newFacet);
    }
    for (std::int32_t i = 0; i < m_facets.m_count; ++i) {
        // Index i names matching facets in both hulls because the first pass appended them in the
        // same order. The vertex loop below relies on this too.
        const HullFacetND* source = other.m_facets[i];
        HullFacetND* f = m_facets[i];
        for (int k = 0; k < kHullMaxDim; ++k) {
            f->m_ridge[k] = remap(source->m_ridge[k]);
            f->m_vertex[k] = remap(source->m_vertex[k]);
        }
    }
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i) {
        const HullVertexND* source = other.m_vertices[i];
        for (std::int32_t k = 0; k < source->m_ridges.m_count; ++k)
            m_vertices[i]->m_ridges.Append(remap(source->m_ridges[k]));
    }
    m_vertices.m_cursor = other.m_vertices.m_cursor;
}

// Makes a ridge from d - 1 vertices and counts it for each of them; in three dimensions that is an
// edge with two ends. It needs m_scratch, so it can be called only while Build runs. m_index
// records the place at the end of the list.
HullRidgeND* cConvexHullND::NewRidge(HullVertexND* const* vertices)
{
    std::unique_ptr<HullRidgeND> r(new HullRidgeND);
    r->m_dim = m_dim;
    for (int k = 0; k < m_dim - 1; ++k) {
        r->m_vertex[k] = vertices[k];
        m_scratch->ridgeCount[std::size_t(vertices[k]->m_slot)] += 1;
    }
    r->m_index = m_ridges.m_count;
    HullRidgeND* raw = r.get();
    AppendOwned(m_ridges, r);
    return raw;
}

// F1 takes the vertices in the given order, F2 the same with the first and
// the last exchanged; both take the d ridges, F1 as facet A of each.
void cConvexHullND::StartFacets(HullVertexND* const* order, HullRidgeND* const* ridges)
{
    const int d = m_dim;
    std::unique_ptr<HullFacetND> f1(new HullFacetND);
    std::unique_ptr<HullFacetND> f2(new HullFacetND);
    f1->m_dim = f2->m_dim = d;
    for (int k = 0; k < d; ++k) {
        f1->m_vertex[k] = order[k];
        f2->m_vertex[k] = order[k];
        f1->m_ridge[k] = ridges[k];
        f2->m_ridge[k] = ridges[k];
    }
    // One exchange reverses the orientation, so the two facets cover the same points but face
    // opposite ways: (a, b, c) and (c, b, a) in three dimensions. A point off their hyperplane
    // then sees exactly one of them.
    std::swap(f2->m_vertex[0], f2->m_vertex[d - 1]);
    for (int k = 0; k < d; ++k) {
        ridges[k]->m_facetA = f1.get();
        ridges[k]->m_facetB = f2.get();
    }
    AppendOwned(m_facets, f1);
    AppendOwned(m_facets, f2);
}

// Leaves the cursor on the first vertex from firstRank on (up to, not
// including, stopRank, cyclically) that lies off F1's hyperplane.
bool cConvexHullND::FirstInsertion(HullFacetND* f1, std::int32_t firstRank, std::int32_t stopRank)
{
    // The first point must lie off the starting hyperplane. A point on it would see neither of the
    // two facets and would be dropped as if it were inside.
    const std::int32_t n = m_order->Count();
    // Wraps a rank into 0..n-1. With n = 6, d = 3 and s = 2 the search starts at 5, goes on to 0
    // and 1, and stops at 2, passing over the three chosen points.
    std::int32_t rank = ((firstRank % n) + n) % n;
    const std::int32_t stop = ((stopRank % n) + n) % n;
    for (std::int32_t guard = 0; guard < n; ++guard) {
        if (rank == stop)
            break;
        HullVertexND* v = m_vertices[m_order->SlotOfRank(rank)];
        if (f1->VolumeSign(v->m_coord) != 0) {
            m_order->SetCursor(rank);
            return true;
        }
        rank = (rank + 1) % n;
    }
    // No point off the hyperplane was found, so the hull would have no volume.
    m_error = 1;
    return false;
}

// Looks for d points in a row, in cyclic order, that span a hyperplane, and makes the two starting
// facets from them. With n = 5, d = 3 and s = 4 the ranks tried are 4, 0 and 1.
bool cConvexHullND::InitialSimplex()
{
    const int d = m_dim;
    const std::int32_t n = m_order->Count();
    HullVertexND* chosen[kHullMaxDim] = {};
    std::int32_t s = 0;
    for (; s < n; ++s) {
        const double* rows[kHullMaxDim];
        for (int k = 0; k < d; ++k) {
            chosen[k] = m_vertices[m_order->SlotOfRank(std::int32_t((std::int64_t(s) + k) % n))];
            rows[k] = chosen[k]->m_coord;
        }
        // One projection with a non-zero sign is enough. A triangle standing upright in space has
        // no area seen from above, but has some seen from a side.
        bool spans = false;
        for (int k = 0; k < d && !spans; ++k)
            spans = ProjectedSpanSign(d - 1, rows, k) != 0;
        if (spans)
            break;
    }
    if (s == n) {
        m_error = 1;
        return false;
    }
    // ConstructHull skips processed vertices, so the starting points are not inserted again.
    for (int k = 0; k < d; ++k)
        chosen[k]->m_processed = 1;
    HullRidgeND* ridges[kHullMaxDim] = {};
    // Ridge i holds the chosen points except number i.
    for (int i = 0; i < d; ++i) {
        HullVertexND* without[kHullMaxDim] = {};
        int c = 0;
        for (int k = 0; k < d; ++k)
            if (k != i)
                without[c++] = chosen[k];
        ridges[i] = NewRidge(without);
    }
    StartFacets(chosen, ridges);
    return FirstInsertion(m_facets[0], s + d, s);
}

// Rank-revealing pass over the first three coordinates (Gram-Schmidt with
// pivoting on the differences to the first point): false when they span
// fewer than three dimensions within 1e-9 of their extent, so that the
// quadruple search below, which would try about n^4 quadruples before
// giving up, is not started. Otherwise basis receives four vertices that
// span them, in the order found.
static bool FirstThreeSpan(const PtrArray<HullVertexND>& vertices, HullVertexND** basis)
{
    const std::int32_t n = vertices.m_count;
    const double* p0 = vertices[0]->m_coord;
    double axis[3][3] = {};
    double first = 0.0;
    basis[0] = vertices[0];
    // Each stage takes the point farthest from what is already spanned: first from p0, then from
    // the line through the first two points, then from the plane through three.
    for (int stage = 0; stage < 3; ++stage) {
        double best = -1.0;
        std::int32_t bestIndex = -1;
        double bestResidual[3] = {};
        for (std::int32_t i = 1; i < n; ++i) {
            const double* p = vertices[i]->m_coord;
            double r[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
            // Takes away the parts along the axes found so far, so the remaining length is the
            // distance from their span.
            for (int a = 0; a < stage; ++a) {
                const double dot = r[0] * axis[a][0] + r[1] * axis[a][1] + r[2] * axis[a][2];
                for (int k = 0; k < 3; ++k)
                    r[k] -= dot * axis[a][k];
            }
            const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
            if (length > best) {
                best = length;
                bestIndex = i;
                for (int k = 0; k < 3; ++k)
                    bestResidual[k] = r[k];
            }
        }
        if (stage == 0)
            first = best;
        // Identical points give a best length of 0 and stop at the first stage. Later stages are
        // measured against the first length: with an extent of 100, a distance of 1e-7 or less
        // counts as flat.
        if (bestIndex < 0 || !(best > 0.0) || best <= 1e-9 * first)
            return false;
        for (int k = 0; k < 3; ++k)
            axis[stage][k] = bestResidual[k] / best;
        basis[stage + 1] = vertices[bestIndex];
    }
    // The lengths above are rounded, so the four points are confirmed by sign before they are
    // relied on.
    return Orient3DSign(basis[0]->m_coord, basis[1]->m_coord, basis[2]->m_coord, basis[3]->m_coord) != 0;
}

// Starts a four-dimensional hull from four points whose first three coordinates form a solid
// tetrahedron. Input that is flat in those three coordinates gives error 1, whatever the fourth
// coordinate holds.
bool cConvexHullND::InitialSimplex4()
{
    const std::int32_t n = m_order->Count();
    HullVertexND* basis[4] = {};
    if (!FirstThreeSpan(m_vertices, basis)) {
        m_error = 1;
        return false;
    }
    auto fill = [](Matrix& m, HullVertexND* const* r) {
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k)
                m.SetAt(i + 1, k + 1, r[i]->m_coord[k]);
            m.SetAt(i + 1, 4, 1.0);
        }
    };
    Matrix m(4);
    HullVertexND* r[4] = {};
    const std::int32_t s = 0;
    double det = 0.0;
    bool found = false;
    // With the span known, the first start position has a quadruple in
    // exact arithmetic; the other start positions are not tried.
    r[0] = m_vertices[m_order->SlotOfRank((s + 1) % n)];
    // The loops also try repeated points, which are flat and fail the test. As r[0] has rank 1,
    // the first quadruple of different points has ranks 1, 0, 2 and 3.
    for (std::int32_t a = 0; a < n && !found; ++a)
        for (std::int32_t b = 0; b < n && !found; ++b)
            for (std::int32_t c = 0; c < n && !found; ++c) {
                r[1] = m_vertices[m_order->SlotOfRank(a)];
                r[2] = m_vertices[m_order->SlotOfRank(b)];
                r[3] = m_vertices[m_order->SlotOfRank(c)];
                fill(m, r);
                det = m.OrthoDeterminant(true);
                // Confirmed exactly, so that rounding never starts the hull
                // on a flat quadruple.
                found = det != 0.0 && Orient3DSign(r[0]->m_coord, r[1]->m_coord, r[2]->m_coord, r[3]->m_coord) != 0;
            }
    if (!found) {
        // The orientation determinant rounded every quadruple to flat
        // (coordinates far below 1): start on the spanning points.
        for (int i = 0; i < 4; ++i)
            r[i] = basis[i];
        fill(m, r);
        det = m.OrthoDeterminant(false);
    }
    // From here on the matrix and det serve only the trace; the hull is built from r.
    if (HullTraceEnabled()) {
        HullTrace("det = %f\n", det);
        for (int i = 1; i <= 4; ++i) {
            for (int k = 1; k <= 4; ++k) {
                double value = 0.0;
                m.GetAt(i, k, value);
                HullTrace("%f\t", value);
            }
            HullTrace("\n");
        }
        HullTrace("------------------------------------------------------\n");
    }
    for (HullVertexND* v : r)
        v->m_processed = 1;
    // F1's order is r4, r1, r2, r3; ridge i leaves out the vertex at
    // position (i - 1) mod 4 of it.
    HullVertexND* order[4] = {r[3], r[0], r[1], r[2]};
    HullRidgeND* ridges[4] = {};
    for (int i = 0; i < 4; ++i) {
        // Ridge 0 skips position 3, which is r[2], and ridge 1 skips position 0, which is r[3].
        const int skip = (i + 3) % 4;
        HullVertexND* without[3] = {};
        int c = 0;
        for (int k = 0; k < 4; ++k)
            if (k != skip)
                without[c++] = order[k];
        ridges[i] = NewRidge(without);
    }
    StartFacets(order, ridges);
    return FirstInsertion(m_facets[0], s + 4, s);
}

void cConvexHullND::ConstructHull()
{
    const std::int32_t n = m_order->Count();
    bool inserted = true;
    // Removing vertices shortens the order during a pass, so a pass may step over a vertex. Passes
    // are repeated until one inserts nothing; as an insertion marks its vertex as processed, this
    // must end.
    while (inserted) {
        inserted = false;
        for (std::int32_t i = 0; i < n && m_order->Count() > 0 && !m_broken; ++i) {
            HullVertexND* v = m_vertices[m_order->SlotAt(i)];
            if (v->m_processed)
                continue;
            v->m_processed = 1;
            // Read now, because CleanVertices may delete v before the trace line prints it.
            const std::int32_t number = v->m_number;
            // A point inside marks nothing: only the vertex clean-up has
            // work then.
            if (AddPoint(v)) {
                // CleanRidges must come first: it reads the visible flag of facets that
                // CleanFacets then deletes, and it lowers the ridge counts by which CleanVertices
                // decides.
                CleanRidges();
                CleanFacets();
            }
            CleanVertices(v);
            HullTrace("v: %u\t", unsigned(number));
            inserted = true;
        }
    }
}

// Signs that contradict each other (only coordinates of wildly different
// magnitudes, whose exact products underflow, can give them) could leave a
// ridge with three facets or an open surface; the insertions stop at the
// first such ridge and such a hull is reported as error 1, never used.
bool cConvexHullND::Consistent() const
{
    // A facet has d ridges and a ridge joins two facets, so both products must agree. A
    // tetrahedron has 6 ridges and 4 facets: 2 * 6 = 3 * 4.
    if (m_broken || 2 * m_ridges.m_count != m_dim * m_facets.m_count)
        return false;
    for (std::int32_t i = 0; i < m_ridges.m_count; ++i) {
        const HullRidgeND* r = m_ridges[i];
        if (!r->m_facetA || !r->m_facetB || r->m_facetA == r->m_facetB)
            return false;
    }
    return true;
}

// Returns true when p lies outside and the surface was changed. The facets are marked in a
// complete pass before new ones are made, because MakeConeFacet appends to the same list.
bool cConvexHullND::AddPoint(HullVertexND* p)
{
    std::vector<HullRidgeND*>& horizon = m_scratch->horizon;
    horizon.clear();
    for (std::int32_t i = 0; i < m_facets.m_count; ++i) {
        HullFacetND* f = m_facets[i];
        // A zero sign counts as not seen, so a point lying on the surface adds nothing.
        if (f->VolumeSign(p->m_coord) >= 0)
            continue;
        f->m_visible = 1;
        for (int k = 0; k < m_dim; ++k) {
            HullRidgeND* r = f->m_ridge[k];
            // Two visible facets can share a ridge; the mark lets it in only once.
            if (r && !r->m_collected && !r->m_delete) {
                r->m_collected = 1;
                horizon.push_back(r);
            }
        }
    }
    // No visible facet means that p is inside or on the hull. It has no ridges, so CleanVertices
    // will delete it.
    if (horizon.empty()) {
        p->m_onHull = 0;
        return false;
    }
    // Only ridges of visible facets can be deleted or carry a cone facet;
    // they are handled in list order, as a walk over all ridges would.
    std::sort(horizon.begin(), horizon.end(),
              [](const HullRidgeND* a, const HullRidgeND* b) { return a->m_index < b->m_index; });
    for (HullRidgeND* r : horizon) {
        r->m_collected = 0;
        if (!r->m_facetA || !r->m_facetB)
            continue;
        const bool a = r->m_facetA->m_visible != 0;
        const bool b = r->m_facetB->m_visible != 0;
        // A ridge between two visible facets disappears with them; a ridge with one visible side
        // is on the border and gets a new facet. If a point sees one facet of a tetrahedron, three
        // new ones replace it, giving 4 - 1 + 3 = 6 facets.
        if (a && b)
            r->m_delete = 1;
        else if (a || b)
            r->m_newFacet = MakeConeFacet(r, p);
    }
    return true;
}

// Joins border ridge r to p. The new facet has r itself as a ridge, and d - 1 more that contain p
// and leave out one vertex of r: for r = (a, b) in three dimensions these are (b, p) and (a, p).
HullFacetND* cConvexHullND::MakeConeFacet(HullRidgeND* r, HullVertexND* p)
{
    const int d = m_dim;
    HullRidgeND* ridges[kHullMaxDim] = {};
    ridges[0] = r;
    for (int i = 0; i <= d - 2; ++i) {
        HullVertexND* list[kHullMaxDim] = {};
        int c = 0;
        for (int k = 0; k < d - 1; ++k)
            if (k != i)
                list[c++] = r->m_vertex[k];
        list[c++] = p;
        HullRidgeND* found = nullptr;
        // Neighbouring new facets share these ridges, so one may already exist. The lists hold
        // only ridges made for the current point, since CleanVertices empties them after each
        // insertion.
        const PtrArray<HullRidgeND>& incident = list[0]->m_ridges;
        for (std::int32_t j = 0; j < incident.m_count && !found; ++j) {
            HullRidgeND* candidate = incident[j];
            bool all = true;
            // Vertices are compared as a set, because the neighbour may have listed them in
            // another order.
            for (int k = 0; k < d - 1 && all; ++k) {
                bool in = false;
                for (int m = 0; m < c && !in; ++m)
                    in = candidate->m_vertex[k] == list[m];
                all = in;
            }
            if (all)
                found = candidate;
        }
        if (!found) {
            found = NewRidge(list);
            // p stands last and is left out, since the search goes through a vertex of r. In two
            // dimensions a ridge is the single point p, so p must carry the entry itself.
            const int last = d == 2 ? 1 : c - 1;
            for (int k = 0; k < last; ++k) {
                // Noted when the first entry goes in, so that CleanVertices knows which lists to
                // empty.
                if (list[k]->m_ridges.m_count == 0)
                    m_scratch->touched.push_back(list[k]->m_slot);
                list[k]->m_ridges.Append(found);
            }
        }
        ridges[i + 1] = found;
    }
    // Exactly one side of r is visible here. Its vertex order is taken over, with p in place of
    // the vertex that is not on r, so the new facet faces the same way: (a, b, c) becomes (a, b,
    // p).
    HullFacetND* visible = r->m_facetA->m_visible ? r->m_facetA : r->m_facetB;
    std::unique_ptr<HullFacetND> f(new HullFacetND);
    f->m_dim = d;
    for (int k = 0; k < d; ++k) {
        HullVertexND* v = visible->m_vertex[k];
        bool inRidge = false;
        for (int m = 0; m < d - 1 && !inRidge; ++m)
            inRidge = r->m_vertex[m] == v;
        f->m_vertex[k] = inRidge ? v : p;
        f->m_ridge[k] = ridges[k];
    }
    for (int k = 0; k < d; ++k) {
        HullRidgeND* ridge = ridges[k];
        // A new ridge takes its first facet as A and its neighbour as B. Ridge 0 is r, whose two
        // places are still taken; CleanRidges later puts the new facet in place of the visible
        // one.
        if (!ridge->m_facetA)
            ridge->m_facetA = f.get();
        else if (!ridge->m_facetB)
            ridge->m_facetB = f.get();
        else if (k > 0)
            m_broken = true;  // a third facet on a ridge: see ConstructHull
    }
    HullFacetND* raw = f.get();
    AppendOwned(m_facets, f);
    return raw;
}

void cConvexHullND::CleanRidges()
{
    HullNDScratch& s = *m_scratch;
    for (HullRidgeND* r : s.horizon) {
        if (r->m_newFacet) {
            // The new facet takes the place of the visible one, which is about to be deleted; the
            // facet on the far side stays.
            if (r->m_facetA && r->m_facetA->m_visible)
                r->m_facetA = r->m_newFacet;
            else
                r->m_facetB = r->m_newFacet;
            r->m_newFacet = nullptr;
        }
        if (r->m_delete) {
            // The vertices lose a ridge and become candidates for removal; they are deleted only
            // if their count has reached zero.
            for (int k = 0; k < m_dim - 1; ++k) {
                s.ridgeCount[std::size_t(r->m_vertex[k]->m_slot)] -= 1;
                s.candidates.push_back(r->m_vertex[k]->m_slot);
                r->m_vertex[k] = nullptr;
            }
            r->m_facetA = r->m_facetB = nullptr;
            ++s.deadRidges;
        }
    }
    // Emptied before compaction, which deletes ridges that this list still points to.
    s.horizon.clear();
    // Sweeping only when more than 64 are dead and they make up over half the list spares a full
    // pass at every insertion. With 100 dead the list is swept at 150 entries but not at 250.
    if (s.deadRidges > 64 && 2 * s.deadRidges > m_ridges.m_count)
        CompactRidges();
}

// Removes and deletes the ridges marked for deletion, keeping the order of
// the rest.
void cConvexHullND::CompactRidges()
{
    // Ridges that move get their new position as m_index, because AddPoint sorts by it to keep
    // list order.
    CompactList(
        m_ridges, [](const HullRidgeND* r) { return r->m_delete != 0; }, [](HullRidgeND* r) { delete r; },
        [](HullRidgeND* r, std::int32_t, std::int32_t to) { r->m_index = to; });
    if (m_scratch)
        m_scratch->deadRidges = 0;
}

// Deletes the facets the last point saw. By now CleanRidges has replaced or cleared the ridges'
// pointers to them.
void cConvexHullND::CleanFacets()
{
    CompactList(
        m_facets, [](const HullFacetND* f) { return f->m_visible != 0; }, [](HullFacetND* f) { delete f; },
        [](HullFacetND*, std::int32_t, std::int32_t) {});
}

void cConvexHullND::CleanVertices(HullVertexND* p)
{
    // Only vertices of deleted ridges and the new point can have left the
    // hull; every other processed vertex keeps its ridges.
    HullNDScratch& s = *m_scratch;
    const std::int32_t slot = p->m_slot;
    // The new point is always a candidate: if it was inside, its ridge count is zero and it goes
    // at once.
    s.candidates.push_back(slot);
    for (std::int32_t c : s.candidates) {
        HullVertexND* v = m_vertices[c];
        // A null means that an earlier entry for the same slot already deleted the vertex. One
        // that still has a ridge is on the hull and stays.
        if (!v || !v->m_processed || s.ridgeCount[std::size_t(c)] > 0)
            continue;
        m_order->Remove(c);
        delete v;
        // The gap is kept so that the slots of the other vertices stay valid.
        m_vertices.m_items[c] = nullptr;
    }
    s.candidates.clear();
    s.touched.push_back(slot);
    for (std::int32_t c : s.touched)
        if (HullVertexND* v = m_vertices[c]) {
            // The next insertion must not find this point's ridges in the search in MakeConeFacet,
            // so the lists start empty again.
            v->m_ridges.Init(10);
            v->m_onHull = 0;
        }
    s.touched.clear();
}

// By the exact sign the hull was built with: a hull vertex or a point on a
// facet is inside, which rounding of the homogeneous determinant could deny.
bool cConvexHullND::Contains(const double* point) const
{
    // A single facet seen from the point proves it outside. A hull without facets would answer
    // true, so the hull must have been built successfully, and point must hold m_dim values.
    for (std::int32_t i = 0; i < m_facets.m_count; ++i)
        if (m_facets[i]->VolumeSign(point) < 0)
            return false;
    return true;
}

cConvexHullND* CreateConvexHullND(const PointList& points, std::int32_t& error)
{
    return BuildOrNull<cConvexHullND>(error, points);
}
