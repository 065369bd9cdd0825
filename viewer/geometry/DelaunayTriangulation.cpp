/*
 * Grows a simplicial decomposition alongside the convex hull and answers queries on it. The
 * constructors run the base class build, which feeds vertices to the virtual AddPoint; that either
 * cones the facets a vertex sees or replaces the simplex around it by the parts Split returns.
 * Both ways orient facets so that the interior of a simplex lies on their non-negative side, which
 * Contains tests with exact signs. Simplices own their facets and hold copies of their vertices,
 * so they do not point into the hull. CollectTriangles and FindSimplex only read the list.
 */
#include "viewer/geometry/DelaunayTriangulation.h"

#include "viewer/colour/DynMatrix.h"
#include "viewer/colour/Matrix.h"
#include "viewer/geometry/ExactSign.h"
#include "viewer/geometry/HullSupport.h"

#include <cmath>
#include <memory>
#include <new>

namespace {

constexpr double kDelaunayTiny = 2.220446049250313e-16;  // 2^-52

double Distance2D(double ax, double ay, double bx, double by)
{
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}

} // namespace

// ---- SimplexFacet ----

double SimplexFacet::Volume(const double* p) const
{
    // The threshold is absolute: in three dimensions, differences of about 1e-6 give a determinant
    // of about 1e-18, which reads as 0 though nothing is flat. Contains and Split therefore decide
    // by VolumeSign. In the plane, vertices (0,0) and (1,0) with p = (0,1) give rows (0,-1) and
    // (1,-1), hence +1.
    const int d = m_count;
    Matrix m(d);
    for (int i = 0; i < d; ++i)
        for (int k = 0; k < d; ++k)
            m.SetAt(i + 1, k + 1, m_vertex[i].m_coord[k] - p[k]);
    const double v = m.Determinant();
    return std::fabs(v) < kDelaunayTiny ? 0.0 : v;
}

double SimplexFacet::Orientation(const double* p) const
{
    // Subtracting p's row from the others leaves the rows of Volume, so in exact arithmetic both
    // determinants are equal; only the rounding and the cut-off differ.
    const int d = m_count;
    DynMatrix m(d + 1, d + 1);
    for (int i = 0; i <= d; ++i) {
        const double* row = i < d ? m_vertex[i].m_coord : p;
        for (int k = 0; k < d; ++k)
            m.At(i, k) = row[k];
        m.At(i, d) = 1.0;
    }
    double det = 0.0;
    m.Determinant(det);
    return det;
}

int SimplexFacet::VolumeSign(const double* p) const
{
    // Three dimensions get a closed formula as a quicker first test. Both branches use the same
    // row order and therefore the same sign convention.
    if (m_count == 3)
        return Orient3DSign(m_vertex[0].m_coord, m_vertex[1].m_coord, m_vertex[2].m_coord, p);
    const double* rows[kHullMaxDim];
    for (int i = 0; i < m_count; ++i)
        rows[i] = m_vertex[i].m_coord;
    return DifferenceDeterminantSign(m_count, rows, p);
}

void SimplexFacet::AppendTriangles(PtrArray<TriangleRecord>& list) const
{
    const int d = m_count;
    // Each mask with three bits picks one vertex triple, 7 being the smallest. Three vertices give
    // one triangle, four give the masks 7, 11, 13 and 14, and two give none because the loop ends
    // at 4.
    for (unsigned mask = 7; mask < (1u << d); ++mask) {
        if (__builtin_popcount(mask) != 3)
            continue;
        std::unique_ptr<TriangleRecord> t(new TriangleRecord);
        int c = 0;
        for (int k = 0; k < d; ++k)
            if (mask & (1u << k))
                t->m_vertex[c++] = m_vertex[k];
        AppendOwned(list, t);
    }
}

// ---- DelaunaySimplex ----

DelaunaySimplex::DelaunaySimplex(const HullVertexND* const* facet, const HullVertexND& apex, bool splitMode)
{
    const int d = apex.m_dim;
    // Outside the supported range the simplex stays empty, with m_dim 0 and no facets.
    if (d < 2 || d > kHullMaxDim)
        return;
    m_dim = d;
    for (int k = 0; k < d; ++k)
        m_vertex[k] = *facet[k];
    m_vertex[d] = apex;
    int order[kHullMaxDim] = {};
    int other[kHullMaxDim] = {};
    for (int k = 0; k < d; ++k)
        order[k] = other[k] = k;
    // Putting the apex in place of vertex i flips the sign seen from vertex i. A hull facet is
    // negative at the apex, so its side facets come out positive inside and only the base needs a
    // swap. When splitting, the base is already positive at p, so the sides are swapped instead.
    // One exchange of two vertices reverses the orientation.
    if (splitMode)
        std::swap(order[0], order[d - 1]);
    else
        std::swap(other[0], other[d - 1]);
    try {
        for (int i = 0; i <= d; ++i) {
            m_facet[i] = new SimplexFacet;
            m_facet[i]->m_count = d;
            for (int j = 0; j < d; ++j) {
                if (i < d) {
                    const int position = order[j];
                    m_facet[i]->m_vertex[j] = position == i ? apex : *facet[position];
                } else {
                    m_facet[i]->m_vertex[j] = *facet[other[j]];
                }
            }
        }
    } catch (...) {
        // The destructor does not run when a constructor throws. Slots not yet filled are null, so
        // freeing all of them works at any stage.
        FreeFacets();
        throw;
    }
}

DelaunaySimplex::DelaunaySimplex(const DelaunaySimplex& other)
{
    *this = other;
}

DelaunaySimplex& DelaunaySimplex::operator=(const DelaunaySimplex& other)
{
    // Without this test, self-assignment would free the facets it is about to copy.
    if (this == &other)
        return *this;
    FreeFacets();
    m_dim = other.m_dim;
    for (int k = 0; k <= kHullMaxDim; ++k)
        m_vertex[k] = other.m_vertex[k];
    for (int k = 0; k <= kHullMaxDim; ++k)
        if (other.m_facet[k])
            m_facet[k] = new SimplexFacet(*other.m_facet[k]);
    return *this;
}

DelaunaySimplex::~DelaunaySimplex()
{
    FreeFacets();
}

void DelaunaySimplex::FreeFacets()
{
    for (SimplexFacet*& f : m_facet) {
        delete f;
        f = nullptr;
    }
}

bool DelaunaySimplex::Contains(const double* p) const
{
    // Zero counts as inside, so a point on a shared facet is contained in both neighbours.
    for (int i = 0; i <= m_dim; ++i)
        if (m_facet[i] && m_facet[i]->VolumeSign(p) < 0)
            return false;
    return true;
}

void DelaunaySimplex::Split(const HullVertexND& p, PtrArray<DelaunaySimplex>& list) const
{
    list.Init(10);
    for (int i = 0; i <= m_dim; ++i) {
        const SimplexFacet* f = m_facet[i];
        // A facet through p would give a flat simplex. In three dimensions a point strictly inside
        // yields 4 parts, one inside a face 3, and one equal to a corner just 1, which covers the
        // old simplex again.
        if (!f || f->VolumeSign(p.m_coord) == 0)
            continue;
        const HullVertexND* base[kHullMaxDim];
        for (int k = 0; k < f->m_count; ++k)
            base[k] = &f->m_vertex[k];
        std::unique_ptr<DelaunaySimplex> s(new DelaunaySimplex(base, p, true));
        AppendOwned(list, s);
    }
}

// ---- TriangleRecord ----

void TriangleRecord::Weights(const double* p, double* w) const
{
    const double* A = m_vertex[0].m_coord;
    const double* B = m_vertex[1].m_coord;
    const double* C = m_vertex[2].m_coord;
    bool same = true;
    for (int k = 0; k < kHullMaxDim && same; ++k)
        same = A[k] == B[k] && B[k] == C[k];
    if (same) {
        w[0] = w[1] = w[2] = 1.0 / 3.0;
        return;
    }
    // With p on corner A there is no line from A through p to follow, so the weights are set
    // directly.
    if (p[0] == A[0] && p[1] == A[1]) {
        w[0] = 1.0;
        w[1] = w[2] = 0.0;
        return;
    }
    // The line from A through p has slope s and meets line BC, of slope t, at (x, y). For A =
    // (0,0), B = (2,0), C = (0,2) and p = (0.5,0.5), s = 1 and t = -1, which gives the point
    // (1,1).
    const double divisor = A[0] == p[0] ? 1e-50 : A[0] - p[0];
    const double s = (A[1] - p[1]) / divisor;
    double x = B[0];
    if (B[0] != C[0]) {
        const double t = (B[1] - C[1]) / (B[0] - C[0]);
        x = (B[1] - t * B[0] - (p[1] - p[0] * s)) / (s - t);
    }
    const double y = p[1] - p[0] * s + s * x;
    const double a = Distance2D(A[0], A[1], x, y);
    const double b = Distance2D(B[0], B[1], C[0], C[1]);
    if (a != 0.0 && b != 0.0) {
        // u is how far p lies from A towards the crossing point, v how far that point lies from B
        // towards C. The example gives u = v = 0.5 and weights 0.5, 0.25, 0.25. Distances carry no
        // sign, so p has to lie in the triangle for the weights to reproduce it.
        const double u = Distance2D(A[0], A[1], p[0], p[1]) / a;
        const double v = Distance2D(B[0], B[1], x, y) / b;
        w[0] = 1.0 - u;
        w[1] = u * (1.0 - v);
        // When A lies on the crossing point or B and C coincide in this plane, the ratio that
        // cannot be formed is replaced by an even share; the weights still add up to 1.
        w[2] = u * v;
    } else if (a != 0.0) {
        const double u = Distance2D(A[0], A[1], p[0], p[1]) / a;
        w[0] = 1.0 - u;
        w[1] = w[2] = u / 2.0;
    } else if (b != 0.0) {
        const double v = Distance2D(B[0], B[1], x, y) / b;
        w[0] = 0.5;
        w[1] = (1.0 - v) / 2.0;
        w[2] = v / 2.0;
    } else {
        w[0] = 0.5;
        w[1] = w[2] = 0.25;
    }
}

// ---- cDelaunayTriangulation ----

cDelaunayTriangulation::cDelaunayTriangulation(const PointList& points)
{
    // The build has to start here and not in a base constructor, where the virtual call would
    // reach the base AddPoint and record no simplices. If it throws, this class's destructor does
    // not run, so the simplices are freed by hand.
    try {
        BuildFromPoints(points);
    } catch (...) {
        FreeSimplices();
        throw;
    }
}

cDelaunayTriangulation::cDelaunayTriangulation(const PtrArray<HullVertexND>& vertices)
{
    try {
        BuildFromVertices(vertices);
    } catch (...) {
        FreeSimplices();
        throw;
    }
}

cDelaunayTriangulation::cDelaunayTriangulation(const cDelaunayTriangulation& other) : cConvexHullND(other)
{
    try {
        CopySimplices(other);
    } catch (...) {
        FreeSimplices();
        throw;
    }
}

cDelaunayTriangulation& cDelaunayTriangulation::operator=(const cDelaunayTriangulation& other)
{
    if (this == &other)
        return *this;
    FreeSimplices();
    cConvexHullND::operator=(other);
    try {
        CopySimplices(other);
    } catch (...) {
        FreeSimplices();
        throw;
    }
    return *this;
}

cDelaunayTriangulation::~cDelaunayTriangulation()
{
    FreeSimplices();
}

void cDelaunayTriangulation::FreeSimplices()
{
    for (std::int32_t i = m_simplices.m_count - 1; i >= 0; --i)
        delete m_simplices[i];
    m_simplices.Init(10);
}

void cDelaunayTriangulation::CopySimplices(const cDelaunayTriangulation& other)
{
    for (std::int32_t i = 0; i < other.m_simplices.m_count; ++i) {
        std::unique_ptr<DelaunaySimplex> s(new DelaunaySimplex(*other.m_simplices[i]));
        AppendOwned(m_simplices, s);
    }
}

bool cDelaunayTriangulation::AddPoint(HullVertexND* p)
{
    if (cConvexHullND::AddPoint(p)) {
        // Relies on the base step leaving the facets p sees in the list with m_visible set. Each
        // of them becomes the base of one new simplex with p as apex.
        for (std::int32_t i = 0; i < m_facets.m_count; ++i) {
            const HullFacetND* f = m_facets[i];
            if (!f->m_visible)
                continue;
            std::unique_ptr<DelaunaySimplex> s(new DelaunaySimplex(f->m_vertex, *p, false));
            AppendOwned(m_simplices, s);
        }
        return true;
    }
    for (std::int32_t i = 0; i < m_simplices.m_count; ++i) {
        DelaunaySimplex* s = m_simplices[i];
        if (!s->Contains(p->m_coord))
            continue;
        // The parts belong to this local list until they are moved, so the handler can free
        // whatever Split had made before failing.
        PtrArray<DelaunaySimplex> parts(10);
        try {
            s->Split(*p, parts);
            // Split reads the facets of s, so s is removed and deleted only after all parts exist.
            m_simplices.RemoveAt(i);
            delete s;
            for (std::int32_t k = 0; k < parts.m_count; ++k) {
                m_simplices.Append(parts[k]);
                // Nulling the entry hands ownership to m_simplices and keeps the handler from
                // deleting it a second time.
                parts.m_items[k] = nullptr;
            }
        } catch (...) {
            for (std::int32_t k = 0; k < parts.m_count; ++k)
                delete parts[k];
            throw;
        }
        break;
    }
    return false;
}

int cDelaunayTriangulation::CollectTriangles(PtrArray<TriangleRecord>& triangles) const
{
    triangles.Init(10);
    for (std::int32_t i = 0; i < m_simplices.m_count; ++i) {
        const DelaunaySimplex* s = m_simplices[i];
        if (s->m_dim == 2) {
            std::unique_ptr<TriangleRecord> t(new TriangleRecord);
            for (int k = 0; k < 3; ++k)
                t->m_vertex[k] = s->m_vertex[k];
            AppendOwned(triangles, t);
        } else if (s->m_dim >= 3) {
            // Triangles shared by facets or neighbouring simplices are not merged. Two tetrahedra
            // with a common face give 8 records for 7 triangles, and a single four-dimensional
            // simplex gives 20 records for 10.
            for (int k = 0; k <= s->m_dim; ++k)
                s->m_facet[k]->AppendTriangles(triangles);
        }
    }
    return 0;
}

bool cDelaunayTriangulation::FindSimplex(const double* p, DelaunaySimplex& out) const
{
    for (std::int32_t i = 0; i < m_simplices.m_count; ++i) {
        const DelaunaySimplex* s = m_simplices[i];
        // The bounding box rejects most simplices cheaply before the exact test. Its limits are
        // inclusive to keep boundary points, and a NaN coordinate fails every box.
        bool inBox = true;
        for (int k = 0; k < s->m_dim && inBox; ++k) {
            double lo = s->m_vertex[0].m_coord[k];
            double hi = lo;
            for (int v = 1; v <= s->m_dim; ++v) {
                lo = std::fmin(lo, s->m_vertex[v].m_coord[k]);
                hi = std::fmax(hi, s->m_vertex[v].m_coord[k]);
            }
            inBox = p[k] >= lo && p[k] <= hi;
        }
        if (inBox && s->Contains(p)) {
            // A deep copy, which the caller may keep after the triangulation is gone; on failure
            // the argument is left untouched.
            out = *s;
            return true;
        }
    }
    return false;
}

cDelaunayTriangulation* CreateDelaunayTriangulation(const PointList& points, std::int32_t& error)
{
    // The first hull serves to select the vertices and must stay alive while the triangulation is
    // built from its list.
    std::unique_ptr<cConvexHullND> hull(CreateConvexHullND(points, error));
    if (!hull)
        return nullptr;
    return BuildOrNull<cDelaunayTriangulation>(error, hull->m_vertices);
}

cDelaunayTriangulation* CreateTriangulationFromPoints(const PointList& points, std::int32_t& error)
{
    return BuildOrNull<cDelaunayTriangulation>(error, points);
}
