// Geometric tests on the mesh records. The tolerances are part of their
// behaviour: 1e-12 zero length or parallel, 1e-10 plane and side tests,
// 1e-9 plane distances and inside tests, 0.999999999 corner snapping, 1e-5
// well-separated planes, 1 + 5 * 2^-52 the far end of a segment.

#include "viewer/geometry/HullRecords.h"

#include "viewer/colour/DynMatrix.h"
#include "viewer/colour/NumericStatus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr double kParallel = 1e-12;
constexpr double kSide = 1e-10;
constexpr double kPlane = 1e-9;
constexpr double kCornerSnap = 0.999999999;
constexpr double kSeparated = 1e-5;
constexpr double kSegmentFarEnd = 1.000000000000001;

void Sub(const double* a, const double* b, double* out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

void Cross(const double* a, const double* b, double* out)
{
    // Computed into r first, so out may alias a or b.
    const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof r);
}

double Length(const double* a, const double* b)
{
    double d[3];
    Sub(a, b, d);
    return std::sqrt(DotProduct(d, d));
}

// ((u - o) x (v - o)) . (p - o)
double Triple(const double* u, const double* v, const double* p, const double* o)
{
    double a[3], b[3], c[3], n[3];
    Sub(u, o, a);
    Sub(v, o, b);
    Sub(p, o, c);
    // The sign tells on which side of the plane through o, u and v the point p lies; p equal to o
    // gives zero.
    Cross(a, b, n);
    return DotProduct(n, c);
}

// Side of v against the directed edge p -> q in the pair (i, j).
double Side(const double* p, const double* q, const double* v, int i, int j)
{
    // Twice the signed area of the triangle p, q, v. With (i, j) = (0, 1), a point to the left of
    // p -> q gives a negative value: p = (0,0), q = (1,0), v = (0,1) yields -1.
    return (q[j] - p[j]) * (v[i] - p[i]) - (q[i] - p[i]) * (v[j] - p[j]);
}

// g x side(B->C) and g x side(C->A) must both exceed the threshold.
bool InsideTriangle(const double* a, const double* b, const double* c, const double* v, int i, int j,
                    double threshold)
{
    // Multiplying by g makes the test independent of the winding. For the triangle (0,0), (1,0),
    // (0,1) and v = (0.25, 0.25) the sides are -0.25, -0.5 and -0.25, so the products are 0.125
    // and 0.0625. The threshold is compared with a product of two doubled areas, not with a
    // distance: 0 shuts out the border, a negative value lets it in, a positive one demands a
    // margin.
    const double g = Side(a, b, v, i, j);
    return g * Side(b, c, v, i, j) > threshold && g * Side(c, a, v, i, j) > threshold;
}

bool NoOppositeSigns(const double* s)
{
    // Zeros agree with either sign, so a point on a border passes, and so do three zeros.
    const bool anyPos = s[0] > 0.0 || s[1] > 0.0 || s[2] > 0.0;
    const bool anyNeg = s[0] < 0.0 || s[1] < 0.0 || s[2] < 0.0;
    return !(anyPos && anyNeg);
}

double SnapZero(double v, double tol)
{
    return std::fabs(v) < tol ? 0.0 : v;
}

// Crossing parameters of E0 + t dE = F0 + s dF in the pair (i, j); m is the
// 2-D cross product of the directions.
struct Crossing2D
{
    double m = 0.0;
    double t = 0.0; // along E from E0
    double s = 0.0; // along F from F0
};

Crossing2D CrossIn(const HullEdge& e, const HullEdge& f, int i, int j)
{
    const double* e0 = e.m_end[0]->m_pos;
    const double* e1 = e.m_end[1]->m_pos;
    const double* f0 = f.m_end[0]->m_pos;
    const double* f1 = f.m_end[1]->m_pos;
    const double dei = e1[i] - e0[i], dej = e1[j] - e0[j];
    const double dfi = f1[i] - f0[i], dfj = f1[j] - f0[j];
    const double wi = f0[i] - e0[i], wj = f0[j] - e0[j];
    Crossing2D c;
    // Example: E from (0,0) to (2,0) and F from (1,-1) to (1,3) give m = 8, t = 0.5 and s = 0.25,
    // the point (1,0). For parallel directions t and s stay 0, which looks like a crossing at both
    // starts, so callers have to test m before they use them.
    c.m = dei * dfj - dej * dfi;
    if (std::fabs(c.m) >= kParallel) {
        c.t = (wi * dfj - wj * dfi) / c.m;
        c.s = (wi * dej - wj * dei) / c.m;
    }
    return c;
}

bool SharesVertex(const HullEdge& e, const HullEdge& f)
{
    // Vertices are compared by number, not by address, so the numbers have to be distinct among
    // the edges being tested.
    for (const HullVertex* a : e.m_end)
        for (const HullVertex* b : f.m_end)
            if (a->m_number == b->m_number)
                return true;
    return false;
}

bool ExtentsOverlap(const HullEdge& e, const HullEdge& f, int axis)
{
    const double elo = std::min(e.m_end[0]->m_pos[axis], e.m_end[1]->m_pos[axis]);
    const double ehi = std::max(e.m_end[0]->m_pos[axis], e.m_end[1]->m_pos[axis]);
    const double flo = std::min(f.m_end[0]->m_pos[axis], f.m_end[1]->m_pos[axis]);
    const double fhi = std::max(f.m_end[0]->m_pos[axis], f.m_end[1]->m_pos[axis]);
    // Intervals that merely touch count as overlapping.
    return !(ehi < flo || fhi < elo);
}

// Parameter of the point on the edge and its deviation test in a pair of
// coordinates read by `coord`.
template <class Coord>
bool PointOnEdge(const double* e0, const double* e1, const double* v, Coord coord, int i, int j, double& t)
{
    // The bounding box is tested without tolerance, so v may not lie beyond either end even by a
    // rounding error. The tolerance further down applies to the deviation across the edge.
    for (int axis : {i, j}) {
        const double lo = std::min(coord(e0, axis), coord(e1, axis));
        const double hi = std::max(coord(e0, axis), coord(e1, axis));
        if (coord(v, axis) < lo || coord(v, axis) > hi)
            return false;
    }
    // The parameter is taken along the longer extent, where the division loses least, and checked
    // along the shorter. For the edge (0,0)-(4,2) and v = (1, 0.5), tt is 0.25 and the line's
    // second coordinate there is 0.5, so v is on the edge.
    const double extI = std::fabs(coord(e1, i) - coord(e0, i));
    const double extJ = std::fabs(coord(e1, j) - coord(e0, j));
    const int major = extI >= extJ ? i : j;
    const int minor = major == i ? j : i;
    const double den = coord(e0, major) - coord(e1, major);
    if (den == 0.0) {
        // A point-like edge: the extent test already put v on it.
        t = 0.0;
        return true;
    }
    const double tt = (coord(e0, major) - coord(v, major)) / den;
    const double onLine = coord(e0, minor) + tt * (coord(e1, minor) - coord(e0, minor));
    // Written as a negated comparison so that a NaN is rejected. t is left alone on this path.
    if (!(std::fabs(onLine - coord(v, minor)) < kPlane))
        return false;
    t = tt;
    return true;
}

} // namespace

// ---- free predicates ----

bool IsCollinear(const double* a, const double* b, const double* c)
{
    double u[3], v[3], n[3];
    Sub(b, a, u);
    Sub(c, a, v);
    Cross(u, v, n);
    // The comparison with zero is exact, without tolerance. Two equal points make any third one
    // collinear.
    return n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
}

std::unique_ptr<HullVertex> CrossProduct(const HullVertex& a, const HullVertex& b)
{
    double n[3];
    Cross(a.m_pos, b.m_pos, n);
    return std::make_unique<HullVertex>(n, 0);
}

bool TriangleInsideWithMargin(const double* triangle, const double* point, int i, int j)
{
    // The positive threshold rejects points on the border and just inside it.
    return InsideTriangle(triangle, triangle + 3, triangle + 6, point, i, j, kPlane);
}

// ---- HullEdge ----

bool HullEdge::ProjectPoint(const double* p, HullVertex& out, const double* w) const
{
    const HullVertex& a = *m_end[0];
    const HullVertex& b = *m_end[1];
    // Finds the foot of p on the edge's line, with distances measured after scaling the axes by w.
    // t is not limited to 0..1, so out can lie beyond the ends; it is filled in either way, and
    // the result says whether it is on the segment.
    double num = 0.0, den = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double wk2 = w ? w[k] * w[k] : 1.0;
        const double d = b.m_pos[k] - a.m_pos[k];
        num += wk2 * d * (p[k] - a.m_pos[k]);
        den += wk2 * d * d;
    }
    // A point-like edge projects every point onto its start.
    const double t = den != 0.0 ? num / den : 0.0;
    for (int k = 0; k < 3; ++k)
        out.m_pos[k] = a.m_pos[k] + t * (b.m_pos[k] - a.m_pos[k]);
    // The output takes as many extra values as the start vertex has. Those the end vertex lacks
    // cannot be interpolated and are copied from the start.
    if (out.m_valueCount != a.m_valueCount)
        out.SetValues(nullptr, a.m_valueCount);
    const std::int32_t n = std::min(a.m_valueCount, b.m_valueCount);
    for (std::int32_t k = 0; k < out.m_valueCount; ++k)
        out.m_values[k] = k < n ? a.m_values[k] + t * (b.m_values[k] - a.m_values[k]) : a.m_values[k];
    // On the segment the two partial distances add up to the length; beyond an end they exceed it.
    // For an edge from x = 0 to 2, a foot at 1 gives 1 + 1 - 2 = 0 and a foot at 3 gives 3 + 1 - 2
    // = 2. This relies on m_length being current.
    return Length(a.m_pos, out.m_pos) + Length(out.m_pos, b.m_pos) - m_length < kParallel;
}

bool HullEdge::FootOnSegment(const double* p, double* out, const double* w) const
{
    const double* a = m_end[0]->m_pos;
    const double* b = m_end[1]->m_pos;
    double s = 0.0, e = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double wk2 = w ? w[k] * w[k] : 1.0;
        // The direction runs from b to a, so s falls from 0 at a to -e at b. With a = 0, b = 4 and
        // p = 1 on one axis, s = -4, e = 16 and t = 0.25.
        const double d = a[k] - b[k];
        s += wk2 * d * (p[k] - a[k]);
        e += wk2 * d * d;
    }
    // A foot exactly on an end is accepted. On rejection out stays untouched, unlike in
    // ProjectPoint.
    if (s > 0.0 || s < -e)
        return false;
    const double t = e != 0.0 ? -s / e : 0.0;
    for (int k = 0; k < 3; ++k)
        out[k] = a[k] + t * (b[k] - a[k]);
    return true;
}

bool HullEdge::CrossesInPlane(const HullEdge& other, int i, int j) const
{
    // A common vertex counts as a crossing before any geometry is looked at, and OverlapsInPlane
    // inherits this.
    if (SharesVertex(*this, other))
        return true;
    if (!ExtentsOverlap(*this, other, i) || !ExtentsOverlap(*this, other, j))
        return false;
    const Crossing2D c = CrossIn(*this, other, i, j);
    // Parallel edges get here only when their extents overlap in both coordinates, and they count
    // as crossing. For the others the crossing has to lie strictly within both edges, so touching
    // at an end does not count.
    if (std::fabs(c.m) < kParallel)
        return true;
    return c.t > 0.0 && c.t < 1.0 && c.s > 0.0 && c.s < 1.0;
}

bool HullEdge::PointOnEdgeInPlane(const HullVertex& v, int i, int j, double& t) const
{
    return PointOnEdge(m_end[0]->m_pos, m_end[1]->m_pos, v.m_pos,
                       [](const double* p, int axis) { return p[axis]; }, i, j, t);
}

bool HullEdge::PointOnEdgeInValues(const HullVertex& v, int i, int j, double& t) const
{
    const HullVertex& a = *m_end[0];
    const HullVertex& b = *m_end[1];
    const std::int32_t n = std::min({a.m_valueCount, b.m_valueCount, v.m_valueCount});
    // Here i and j select extra values instead of coordinates; both have to exist on all three
    // vertices.
    if (i < 0 || j < 0 || i >= n || j >= n)
        return false;
    if (!PointOnEdge(a.m_values, b.m_values, v.m_values, [](const double* p, int axis) { return p[axis]; }, i,
                     j, t))
        return false;
    // The position found from values i and j has to explain the remaining common values too. t has
    // been written by now, so it may have changed even when the result is false.
    for (std::int32_t k = 0; k < n; ++k) {
        if (k == i || k == j)
            continue;
        if (!(std::fabs(v.m_values[k] - (a.m_values[k] + t * (b.m_values[k] - a.m_values[k]))) <= kPlane))
            return false;
    }
    return true;
}

bool HullEdge::ParallelInPlane(const HullEdge& other, int i, int j) const
{
    return std::fabs(CrossIn(*this, other, i, j).m) < kParallel;
}

std::int32_t HullEdge::SegmentCrossing(const HullEdge& other, int i, int j, double& u) const
{
    const Crossing2D c = CrossIn(*this, other, i, j);
    // Results: 2 for parallel, 0 when the crossing is not strictly within this edge, 1 otherwise.
    // The other edge is treated as an endless line, so u may fall outside 0..1.
    if (std::fabs(c.m) < kParallel)
        return 2;
    if (!(c.t > 0.0 && c.t < 1.0))
        return 0;
    // u is the share of the other edge's start vertex: a crossing a quarter of the way along gives
    // 0.75. It is set for result 1 only.
    u = 1.0 - c.s;
    return 1;
}

std::int32_t HullEdge::EdgeCrossing(const HullEdge& other, int i, int j, double& s, double& u) const
{
    // Edges with a common vertex either run parallel (2) or meet just there, which is reported as
    // no crossing (0).
    if (SharesVertex(*this, other))
        return std::fabs(CrossIn(*this, other, i, j).m) < kParallel ? 2 : 0;
    if (!ExtentsOverlap(*this, other, i) || !ExtentsOverlap(*this, other, j))
        return 0;
    const Crossing2D c = CrossIn(*this, other, i, j);
    if (std::fabs(c.m) < kParallel)
        return 2;
    if (c.t < 0.0 || c.t > 1.0 || c.s < 0.0 || c.s > 1.0)
        return 0;
    // Result 3 means that one edge ends exactly on the other. The comparisons are exact, and s and
    // u are not set.
    if (c.t == 0.0 || c.t == 1.0 || c.s == 0.0 || c.s == 1.0)
        return 3;
    s = 1.0 - c.t;
    u = 1.0 - c.s;
    return 1;
}

// ---- HullFace ----

double HullFace::ProjectedArea2(int i, int j) const
{
    // Reads the cached corner positions, so it needs a Refresh after a vertex has moved.
    const double* a = m_cornerPos;
    const double* b = m_cornerPos + 3;
    const double* c = m_cornerPos + 6;
    return std::fabs((a[i] - c[i]) * (b[j] - c[j]) - (b[i] - c[i]) * (a[j] - c[j]));
}

double HullFace::EdgeSide(const double* p, const double* origin, int k) const
{
    // Compares p with the plane through origin and edge k. When the three values for k = 0, 1, 2
    // agree in sign, the line from origin to p passes through the triangle.
    return Triple(m_corner[k]->m_pos, m_corner[(k + 1) % 3]->m_pos, p, origin);
}

bool HullFace::SegmentHit(const double* to, const double* from, double* out) const
{
    const double* n = m_normalRecord.m_pos;
    double dir[3];
    Sub(to, from, dir);
    const double a = DotProduct(dir, n);
    // A segment parallel to the plane is a miss, even when it lies within the plane.
    if (a == 0.0)
        return false;
    // The length of the normal cancels out in this quotient. For the plane z = 0 and a segment
    // from z = 2 to z = -2, a unit normal gives a = -4 and t = 0.5.
    const double t = (m_offset - DotProduct(from, n)) / a;
    if (t < -kSide || t > kSegmentFarEnd)
        return false;
    // The point is written before the triangle test, so out may have changed even when the result
    // is false.
    for (int k = 0; k < 3; ++k)
        out[k] = from[k] + t * dir[k];
    double s[3];
    for (int k = 0; k < 3; ++k)
        s[k] = SnapZero(EdgeSide(to, from, k), kSide);
    // Zeros are allowed and tiny values were snapped to zero, so passing through an edge or corner
    // counts as a hit.
    return (s[0] >= 0.0 && s[1] >= 0.0 && s[2] >= 0.0) || (s[0] <= 0.0 && s[1] <= 0.0 && s[2] <= 0.0);
}

bool HullFace::LineHit(const double* through, const double* from, double* out) const
{
    const double* n = m_normalRecord.m_pos;
    double dir[3];
    Sub(through, from, dir);
    const double a = DotProduct(dir, n);
    if (a == 0.0)
        return false;
    // t is not limited, so hits behind from or beyond through count as well.
    const double t = (m_offset - DotProduct(from, n)) / a;
    for (int k = 0; k < 3; ++k)
        out[k] = from[k] + t * dir[k];
    double s[3];
    for (int k = 0; k < 3; ++k)
        s[k] = EdgeSide(through, from, k);
    // Unlike SegmentHit this is strict: a line through an edge or corner is not a hit.
    return (s[0] > 0.0 && s[1] > 0.0 && s[2] > 0.0) || (s[0] < 0.0 && s[1] < 0.0 && s[2] < 0.0);
}

namespace {

// Shared body of the cached hit tests.
bool CachedHit(const HullFace& f, const double* to, const double* from, double* out, bool limitToSegment)
{
    // Works from m_normal, m_offset and m_cornerPos rather than the corner vertices, so all three
    // have to describe the same state of the face. Here too out is written before the triangle
    // test.
    double dir[3];
    Sub(to, from, dir);
    const double e = DotProduct(dir, f.m_normal);
    if (e == 0.0)
        return false;
    const double d = f.m_offset - DotProduct(from, f.m_normal);
    const double t = d / e;
    // The near end has a small tolerance; the far end stops at exactly 1.
    if (limitToSegment && (t < -kSide || t > 1.0))
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = from[k] + t * dir[k];
    // The triple products use the direction from the hit point to `to`;
    // when `to` itself is the hit point that direction vanishes and would
    // accept every point of the plane, so the segment's direction is used.
    double probe[3];
    Sub(to, out, probe);
    const double* p = to;
    double shifted[3];
    if (probe[0] == 0.0 && probe[1] == 0.0 && probe[2] == 0.0) {
        for (int k = 0; k < 3; ++k)
            shifted[k] = out[k] + dir[k];
        p = shifted;
    }
    double s[3];
    for (int k = 0; k < 3; ++k)
        s[k] = SnapZero(Triple(f.m_cornerPos + 3 * k, f.m_cornerPos + 3 * ((k + 1) % 3), p, out), kSide);
    return NoOppositeSigns(s);
}

} // namespace

bool HullFace::SegmentHitCached(const double* to, const double* from, double* out) const
{
    return CachedHit(*this, to, from, out, true);
}

bool HullFace::LineHitCached(const double* through, const double* from, double* out) const
{
    return CachedHit(*this, through, from, out, false);
}

bool HullFace::ProjectWeighted(const double* p, HullVertex& out, const double* w)
{
    // The foot is scaled back by dividing by each weight, so none may be zero.
    if (w[0] == 0.0 || w[1] == 0.0 || w[2] == 0.0)
        return false;
    // Overwrites the face's weighted plane, which is why this method is not const.
    UpdateWeightedPlane(w);
    const double* m = m_weightedNormal;
    const double mm = DotProduct(m, m);
    if (mm == 0.0)
        return false;
    // Projects in the space scaled by w, then scales back. For the plane z = 0 with unit normal,
    // weights (1, 1, 2) and p at z = 3, the weighted normal is (0, 0, 1), lambda is 6, and z comes
    // back as (2 * 3 - 6) / 2 = 0.
    const double lambda = (m[0] * w[0] * p[0] + m[1] * w[1] * p[1] + m[2] * w[2] * p[2] - m_weightedOffset) / mm;
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = (w[k] * p[k] - lambda * m[k]) / w[k];
    double s[3];
    for (int k = 0; k < 3; ++k)
        s[k] = EdgeSide(p, q, k);
    if (!NoOppositeSigns(s))
        return false;
    std::memcpy(out.m_pos, q, sizeof q);
    const HullVertex* a = m_corner[0];
    // Extra values are interpolated only when the first corner has some; otherwise those in out
    // stay as they were. A corner with fewer values adds nothing to the sums it lacks.
    if (a->m_valueCount > 0) {
        if (out.m_valueCount != a->m_valueCount)
            out.SetValues(nullptr, a->m_valueCount);
        int i = 0, j = 1;
        DominantPair(i, j);
        // Barycentric leaves its output alone when it cannot solve, so the zeros set here become
        // the result.
        double beta[3] = {0.0, 0.0, 0.0};
        Barycentric(q, beta, i, j);
        for (std::int32_t v = 0; v < out.m_valueCount; ++v) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                if (v < m_corner[k]->m_valueCount)
                    sum += beta[k] * m_corner[k]->m_values[v];
            out.m_values[v] = sum;
        }
    }
    return true;
}

// Here inv has to hold the reciprocals of w. The plane is taken from the corner vertices but the
// side tests from m_cornerPos, so the two have to agree.
bool HullFace::ProjectWeightedInside(const double* p, double* out, const double* w, const double* inv)
{
    UpdateWeightedPlane(w);
    const double* m = m_weightedNormal;
    const double mm = DotProduct(m, m);
    if (mm == 0.0)
        return false;
    const double lambda = (m[0] * w[0] * p[0] + m[1] * w[1] * p[1] + m[2] * w[2] * p[2] - m_weightedOffset) / mm;
    double q[3];
    for (int k = 0; k < 3; ++k)
        q[k] = (w[k] * p[k] - lambda * m[k]) * inv[k];
    const double* a = m_cornerPos;
    const double* b = m_cornerPos + 3;
    const double* c = m_cornerPos + 6;
    const double g = Triple(a, b, p, q);
    const double h = Triple(b, c, p, q);
    const double k = Triple(c, a, p, q);
    if ((g >= 0.0 && h < 0.0) || (g <= 0.0 && h > 0.0))
        return false;
    if ((g >= 0.0 && k < 0.0) || (g <= 0.0 && k > 0.0))
        return false;
    // When p is its own foot the direction p - q vanishes and the side tests say nothing, so the
    // projected triangle decides, with its border excluded.
    if (g == 0.0 && h == 0.0 && k == 0.0) {
        int i = 0, j = 1;
        DominantPair(i, j);
        if (!StrictlyInsideInPlaneAt(p, i, j))
            return false;
    }
    std::memcpy(out, q, sizeof q);
    return true;
}

bool HullFace::InsideInPlane(const HullVertex& v, int i, int j) const
{
    // The slightly negative threshold accepts points on the border.
    return InsideTriangle(m_corner[0]->m_pos, m_corner[1]->m_pos, m_corner[2]->m_pos, v.m_pos, i, j, -kPlane);
}

bool HullFace::StrictlyInsideInPlane(const HullVertex& v, int i, int j) const
{
    return StrictlyInsideInPlaneAt(v.m_pos, i, j);
}

bool HullFace::StrictlyInsideInPlaneAt(const double* point, int i, int j) const
{
    return InsideTriangle(m_corner[0]->m_pos, m_corner[1]->m_pos, m_corner[2]->m_pos, point, i, j, 0.0);
}

void HullFace::Barycentric(const double* v, double* weights, int i, int j) const
{
    // Solves for the three weights that reproduce v in coordinates i and j and add up to 1.
    // Corners (0,0), (4,0), (0,4) and v = (1,2) give 0.25, 0.25, 0.5. Outside the triangle at
    // least one weight is negative. If the matrix cannot be inverted, weights is not written, so
    // callers preset it.
    double m[9];
    for (int k = 0; k < 3; ++k) {
        m[0 * 3 + k] = m_corner[k]->m_pos[i];
        m[1 * 3 + k] = m_corner[k]->m_pos[j];
        m[2 * 3 + k] = 1.0;
    }
    try {
        DynMatrix mat(3, 3);
        mat.CopyFrom(m);
        if (mat.Invert() != NumericStatus::Ok)
            return;
        const double rhs[3] = {v[i], v[j], 1.0};
        double beta[3];
        mat.MultiplyVector(rhs, beta);
        std::memcpy(weights, beta, sizeof beta);
    } catch (const std::bad_alloc&) {
        // Left unchanged, as for a degenerate triangle.
    }
}

bool HullFace::CoplanarOverlap(const HullFace& other) const
{
    // The normal has the length of twice the area, so the tolerance applies to distance times that
    // length: the larger the face, the closer the corners have to be.
    for (const HullVertex* c : other.m_corner)
        if (SnapZero(DotProduct(m_normal, c->m_pos) - m_offset, kPlane) != 0.0)
            return false;
    return OverlapsInPlane(other);
}

bool HullFace::OverlapsInPlane(const HullFace& other) const
{
    // Both triangles are projected with this face's pair, which presumes that they are coplanar;
    // CoplanarOverlap checks that first. Crossing edges settle most overlaps; what follows catches
    // one triangle lying inside the other, in both directions.
    int i = 0, j = 1;
    DominantPair(i, j);
    for (const HullEdge* e : m_edge)
        for (const HullEdge* f : other.m_edge)
            if (e->CrossesInPlane(*f, i, j))
                return true;
    auto centroid = [](const HullFace& f, double* out) {
        for (int k = 0; k < 3; ++k)
            out[k] = (f.m_corner[0]->m_pos[k] + f.m_corner[1]->m_pos[k] + f.m_corner[2]->m_pos[k]) *
                     0.3333333333333333;
    };
    for (const HullVertex* c : other.m_corner)
        if (StrictlyInsideInPlane(*c, i, j))
            return true;
    // The strict corner test fails when the corners lie on the other triangle's border; the
    // centroid can still show the overlap.
    double cen[3];
    centroid(other, cen);
    if (StrictlyInsideInPlaneAt(cen, i, j))
        return true;
    for (const HullVertex* c : m_corner)
        if (other.StrictlyInsideInPlane(*c, i, j))
            return true;
    centroid(*this, cen);
    return other.StrictlyInsideInPlaneAt(cen, i, j);
}

namespace {

// Interval of the line of intersection inside one triangle.
struct Interval
{
    double lo = 0.0, hi = 0.0;
    double pLo[3] = {}, pHi[3] = {};
};

// d: the corners' distances to the other plane; a: projection axis.
void TriangleInterval(HullVertex* const* corner, const double* d, int a, Interval& out)
{
    // Picks the corner whose two edges meet the other plane, normally the one alone on its side.
    // Distances (2, -1, -1) give corner 0. With zeros, (0, 0, 3) gives corner 2 and the interval
    // runs between corners 0 and 1, while (0, 5, -5) gives corner 1 and runs from corner 0 to the
    // middle of edge 1-2.
    int lone = 0;
    if (d[0] * d[1] > 0.0)
        lone = 2;
    else if (d[0] * d[2] > 0.0)
        lone = 1;
    else if (d[1] * d[2] > 0.0 || d[0] != 0.0)
        lone = 0;
    else if (d[1] != 0.0)
        lone = 1;
    else
        lone = 2;
    int others[2];
    for (int k = 0, n = 0; k < 3; ++k)
        if (k != lone)
            others[n++] = k;
    const double* pl = corner[lone]->m_pos;
    double value[2];
    double point[2][3];
    for (int n = 0; n < 2; ++n) {
        const double* po = corner[others[n]]->m_pos;
        const double den = d[lone] - d[others[n]];
        // r is where the distance falls to zero on the way from the lone corner: 2 against -1
        // gives 2/3.
        const double r = den != 0.0 ? d[lone] / den : 0.0;
        value[n] = pl[a] + (po[a] - pl[a]) * r;
        for (int k = 0; k < 3; ++k)
            point[n][k] = pl[k] + (po[k] - pl[k]) * r;
    }
    // Sorted along the axis so that lo <= hi; the points move along with their values.
    const int first = value[0] <= value[1] ? 0 : 1;
    out.lo = value[first];
    out.hi = value[1 - first];
    std::memcpy(out.pLo, point[first], sizeof out.pLo);
    std::memcpy(out.pHi, point[1 - first], sizeof out.pHi);
}

} // namespace

bool HullFace::Intersect(const HullFace& other, HullVertex*& newStart, HullVertex*& newEnd, HullVertex*& start,
                         HullVertex*& end, double* wStartThis, double* wStartOther, double* wEndThis,
                         double* wEndOther) const
{
    // Cleared first, so a caller finds nothing to free after a false result.
    newStart = newEnd = start = end = nullptr;
    double dF[3], dT[3];
    for (int k = 0; k < 3; ++k)
        dF[k] = SnapZero(DotProduct(m_normal, other.m_corner[k]->m_pos) - m_offset, kPlane);
    // Two positive products mean that all three corners lie strictly on one side, so the triangles
    // cannot meet. Distances snapped to zero keep a touching corner in play.
    if (dF[0] * dF[1] > 0.0 && dF[0] * dF[2] > 0.0)
        return false;
    for (int k = 0; k < 3; ++k)
        dT[k] = SnapZero(DotProduct(other.m_normal, m_corner[k]->m_pos) - other.m_offset, kPlane);
    if (dT[0] * dT[1] > 0.0 && dT[0] * dT[2] > 0.0)
        return false;
    // For coplanar triangles the result can be true with all four vertex pointers null and the
    // weights unwritten; callers have to handle that case.
    if ((dT[0] == 0.0 && dT[1] == 0.0 && dT[2] == 0.0) || (dF[0] == 0.0 && dF[1] == 0.0 && dF[2] == 0.0))
        return CoplanarOverlap(other);

    const std::unique_ptr<HullVertex> dir = CrossProduct(m_normalRecord, other.m_normalRecord);
    // The intersection line is measured along its largest component, where positions are spread
    // furthest.
    int a = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(dir->m_pos[k]) >= std::fabs(dir->m_pos[a]))
            a = k;

    Interval it, iff;
    TriangleInterval(m_corner, dT, a, it);
    TriangleInterval(other.m_corner, dF, a, iff);
    // Intervals that share a single value still count as meeting.
    if (it.hi < iff.lo || iff.hi < it.lo)
        return false;
    // The common part starts at the larger lo and ends at the smaller hi: [0, 3] and [1, 5] give 1
    // to 3.
    const double* ps = it.lo >= iff.lo ? it.pLo : iff.pLo;
    const double* pe = it.hi <= iff.hi ? it.pHi : iff.pHi;
    HullVertex* vs = new HullVertex(ps, 0);
    HullVertex* ve = new HullVertex(pe, 0);

    // With corners close to the other plane, such as scaled distances 0.001 and -0.002, the
    // computed ends are less reliable. Both have to pass the tolerant inside test in both
    // triangles, or the two new vertices are freed and the meeting is dropped.
    if (std::fabs(dT[0] * dT[1]) < kSeparated || std::fabs(dT[0] * dT[2]) < kSeparated ||
        std::fabs(dF[0] * dF[1]) < kSeparated || std::fabs(dF[0] * dF[2]) < kSeparated) {
        int i = 0, j = 1;
        DominantPair(i, j);
        if (!InsideInPlane(*vs, i, j) || !other.InsideInPlane(*vs, i, j) || !InsideInPlane(*ve, i, j) ||
            !other.InsideInPlane(*ve, i, j)) {
            delete vs;
            delete ve;
            return false;
        }
    }

    int i = 0, j = 1;
    DominantPair(i, j);
    int oi = 0, oj = 1;
    other.DominantPair(oi, oj);
    // The weights are read below even when a projection is degenerate.
    for (double* w : {wStartThis, wStartOther, wEndThis, wEndOther})
        w[0] = w[1] = w[2] = 0.0;
    Barycentric(vs->m_pos, wStartThis, i, j);
    other.Barycentric(vs->m_pos, wStartOther, oi, oj);
    Barycentric(ve->m_pos, wEndThis, i, j);
    other.Barycentric(ve->m_pos, wEndOther, oi, oj);

    // A weight this close to 1 puts the point on that corner, so the existing vertex replaces the
    // new one. made is a reference, so newStart or newEnd turns null and the caller does not free
    // a corner.
    auto snap = [&](HullVertex*& made, const double* wThis, const double* wOther) -> HullVertex* {
        for (int k = 0; k < 3; ++k) {
            HullVertex* corner = nullptr;
            if (wThis[k] > kCornerSnap)
                corner = m_corner[k];
            else if (wOther[k] > kCornerSnap)
                corner = other.m_corner[k];
            if (corner) {
                delete made;
                made = nullptr;
                return corner;
            }
        }
        return made;
    };
    newStart = vs;
    newEnd = ve;
    start = snap(newStart, wStartThis, wStartOther);
    end = snap(newEnd, wEndThis, wEndOther);
    // Equal only when both ends snapped to the same corner, so newStart and newEnd are null by now
    // as well.
    if (end == start)
        end = nullptr;
    return true;
}
