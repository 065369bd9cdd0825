/*
 * Checks the geometric predicates of vertices, edges and faces on small hand-placed shapes whose
 * answers can be worked out on paper. Most tests build their records through a MeshFixture, which
 * owns them until the test ends, and run a table of cases through several related methods, so that
 * their different treatment of borders and end points shows side by side. The two integers passed
 * to the planar methods pick the coordinate axes used, (0, 1) being the xy plane in which most of
 * the shapes lie. Vertex numbers matter as well as positions, because some answers change when two
 * edges carry the same number.
 */
#include "viewer/geometry/HullRecords.h"
#include "tests/viewer/geometry/MeshFixture.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MeshPredicates, IsCollinear)
{
    struct Case { double a[3], b[3], c[3]; bool collinear; };
    // The next double above 2, about 4.4e-16 higher. The cross product of (1, 1, 1) and (2, 2, up)
    // is then tiny but not zero, so the expected false rules out a tolerance in IsCollinear.
    const double up = std::nextafter(2.0, 3.0);
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, true},
        {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, true},   // coincident
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, true},   // two coincide
        {{0, 0, 0}, {1, 1, 1}, {2, 2, up}, false}, // one ulp off the line
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsCollinear(c.a, c.b, c.c), c.collinear);
}

TEST(MeshPredicates, CrossProduct)
{
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    HullVertex a(x, 1), b(y, 2);
    // x cross y is +z in a right-handed system, and swapping the operands would give -1 in the
    // last place. The result carries number 0, not that of either operand.
    auto z = CrossProduct(a, b);
    EXPECT_EQ(z->m_pos[0], 0);
    EXPECT_EQ(z->m_pos[1], 0);
    EXPECT_EQ(z->m_pos[2], 1);
    EXPECT_EQ(z->m_number, 0);
}

TEST(MeshPredicates, SegmentAndLineHits)
{
    MeshFixture m;
    // A right triangle in z = 0 with legs of 4: a point is inside when x > 0, y > 0 and x + y < 4.
    HullFace* f = m.Tri(m.V(0, 0, 0, 1), m.V(4, 0, 0, 2), m.V(0, 4, 0, 3));
    struct Case
    {
        double from[3], to[3];
        // The forms differ on the border: the two segment forms count a hit on an edge or corner,
        // the line form does not. In return the line form ignores where the segment ends, so it
        // accepts the case that stops at z = -1e-6.
        bool segment, line, cachedSegment;
    };
    const Case cases[] = {
        {{1, 1, -1}, {1, 1, 1}, true, true, true},          // through the inside
        {{1, 1, -1}, {1, 1, 0}, true, true, true},          // ends on the face (t = 1)
        {{1, 1, 0}, {1, 1, 1}, true, true, true},           // starts on it (t = 0)
        {{1, 1, -1}, {1, 1, -1e-6}, false, true, false},    // ends short of it
        {{2, 0, -1}, {2, 0, 1}, true, false, true},         // through an edge
        {{0, 0, -1}, {0, 0, 1}, true, false, true},         // through a corner
        {{5, 5, -1}, {5, 5, 1}, false, false, false},       // misses
        {{1, 1, 1}, {2, 1, 1}, false, false, false},        // parallel
    };
    for (const Case& c : cases) {
        double out[3];
        // The end point is passed before the start point in all the hit methods.
        EXPECT_EQ(f->SegmentHit(c.to, c.from, out), c.segment) << c.from[0] << "," << c.to[2];
        EXPECT_EQ(f->LineHit(c.to, c.from, out), c.line) << c.from[0] << "," << c.to[2];
        EXPECT_EQ(f->SegmentHitCached(c.to, c.from, out), c.cachedSegment) << c.from[0] << "," << c.to[2];
        if (c.segment) {
            // Called again because the other two methods were handed the same out in the meantime;
            // the point checked next must be the one from SegmentHit.
            ASSERT_TRUE(f->SegmentHit(c.to, c.from, out));
            EXPECT_NEAR(out[2], 0.0, 1e-15);
        }
    }
    // A segment that ends on the plane outside the triangle misses, also in
    // the cached form where the direction to `to` vanishes.
    const double from[3] = {9, 9, -1}, to[3] = {9, 9, 0};
    double out[3];
    EXPECT_FALSE(f->SegmentHitCached(to, from, out));
    EXPECT_FALSE(f->SegmentHit(to, from, out));
    // The line form ignores the segment's ends.
    const double a[3] = {1, 1, 5}, b[3] = {1, 1, 6};
    // From z = 5 towards z = 6 the plane is reached at t = -5, behind the start: a hit for the
    // line, a miss for the segment.
    EXPECT_TRUE(f->LineHitCached(b, a, out));
    EXPECT_FALSE(f->SegmentHitCached(b, a, out));
}

TEST(MeshPredicates, InsideTestsInAPlane)
{
    MeshFixture m;
    HullFace* f = m.Tri(m.V(0, 0, 0, 1), m.V(4, 0, 0, 2), m.V(0, 4, 0, 3));
    // tolerant accepts the border and a point 1e-12 outside it but not one 1e-6 outside. strict
    // and margin refuse the border itself, and agree in all the rows here.
    struct Case { double p[3]; bool tolerant, strict, margin; };
    const Case cases[] = {
        {{1, 1, 0}, true, true, true},
        {{2, 0, 0}, true, false, false},        // on an edge
        {{0, 0, 0}, true, false, false},        // on a corner
        {{2, -1e-12, 0}, true, false, false},   // just outside, within tolerance
        {{2, -1e-6, 0}, false, false, false},
        {{3, 3, 0}, false, false, false},
    };
    // The corners of f as nine packed numbers, since TriangleInsideWithMargin takes bare
    // coordinates and no face.
    const double tri[9] = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    for (const Case& c : cases) {
        HullVertex v(c.p, 0);
        EXPECT_EQ(f->InsideInPlane(v, 0, 1), c.tolerant) << c.p[0] << "," << c.p[1];
        EXPECT_EQ(f->StrictlyInsideInPlane(v, 0, 1), c.strict) << c.p[0] << "," << c.p[1];
        EXPECT_EQ(f->StrictlyInsideInPlaneAt(c.p, 0, 1), c.strict);
        EXPECT_EQ(TriangleInsideWithMargin(tri, c.p, 0, 1), c.margin);
    }
    // Twice the projected area: 4 * 4 = 16 for a triangle of area 8. Seen along x the triangle
    // shrinks to a line, because every z is 0, and the result is 0.
    EXPECT_DOUBLE_EQ(f->ProjectedArea2(0, 1), 16);
    EXPECT_DOUBLE_EQ(f->ProjectedArea2(1, 2), 0);
    // Starting at -1 shows that both indices are written. The normal points along z, so x and y
    // are the axes that keep the projection largest.
    int i = -1, j = -1;
    f->DominantPair(i, j);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 1);
}

TEST(MeshPredicates, DominantPairTable)
{
    struct Case { double n[3]; int i, j; };
    // The axis with the largest normal component is dropped and the other two come back in rising
    // order: {1, 3, 2} drops y and gives 0, 2. When all three are equal, y is the one dropped.
    const Case cases[] = {
        {{5, 1, 1}, 1, 2}, {{2, 1, 3}, 0, 1}, {{1, 2, 3}, 0, 1}, {{1, 3, 2}, 0, 2}, {{1, 1, 1}, 0, 2},
    };
    MeshFixture m;
    HullFace* f = m.Tri(m.V(0, 0, 0, 1), m.V(4, 0, 0, 2), m.V(0, 4, 0, 3));
    for (const Case& c : cases) {
        // Only the normal is overwritten; the corners stay in z = 0. An answer derived from the
        // corners would be 0, 1 for every row, so the table also shows that DominantPair goes by
        // m_normal.
        for (int k = 0; k < 3; ++k)
            f->m_normal[k] = c.n[k];
        int i = -1, j = -1;
        f->DominantPair(i, j);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(j, c.j);
    }
}

TEST(MeshPredicates, BarycentricWeights)
{
    MeshFixture m;
    HullFace* f = m.Tri(m.V(0, 0, 0, 1), m.V(4, 0, 0, 2), m.V(0, 4, 0, 3));
    for (int k = 0; k < 3; ++k) {
        double w[3] = {9, 9, 9};
        // At corner k the whole weight falls on k. The initial 9s would show up if a weight were
        // left unwritten.
        f->Barycentric(f->m_corner[k]->m_pos, w, 0, 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(w[c], c == k ? 1.0 : 0.0, 1e-15);
    }
    // With corners (0, 0), (4, 0) and (0, 4), x = 1 gives the second weight 1 / 4, y = 2 gives the
    // third 2 / 4, and the first is the remainder, 0.25.
    const double p[3] = {1, 2, 0};
    double w[3];
    f->Barycentric(p, w, 0, 1);
    EXPECT_NEAR(w[0], 0.25, 1e-15);
    EXPECT_NEAR(w[1], 0.25, 1e-15);
    EXPECT_NEAR(w[2], 0.5, 1e-15);
    // Degenerate projection: the weights are left as they were.
    double keep[3] = {7, 8, 9};
    f->Barycentric(p, keep, 1, 2);
    EXPECT_EQ(keep[0], 7);
    EXPECT_EQ(keep[2], 9);
}

TEST(MeshPredicates, EdgeProjectionAndFoot)
{
    MeshFixture m;
    HullVertex* a = m.V(0, 0, 0, 1);
    HullVertex* b = m.V(10, 0, 0, 2);
    // The values run in opposite directions along the edge, so a mix-up of its ends would show: at
    // 3 / 10 of the way the first is 0.3 and the second 0.7.
    const double va[2] = {0, 1}, vb[2] = {1, 0};
    a->SetValues(va, 2);
    b->SetValues(vb, 2);
    HullEdge* e = m.E(a, b);
    HullVertex out;
    const double p[3] = {3, 4, 0};
    EXPECT_TRUE(e->ProjectPoint(p, out, nullptr));
    EXPECT_DOUBLE_EQ(out.m_pos[0], 3);
    ASSERT_EQ(out.m_valueCount, 2);
    EXPECT_DOUBLE_EQ(out.m_values[0], 0.3);
    EXPECT_DOUBLE_EQ(out.m_values[1], 0.7);
    const double beyond[3] = {12, 1, 0};
    // False means that the foot lies outside the edge, not that out is unset: it still receives
    // the foot on the extended line, here x = 12.
    EXPECT_FALSE(e->ProjectPoint(beyond, out, nullptr));
    EXPECT_DOUBLE_EQ(out.m_pos[0], 12);

    double foot[3] = {-1, -1, -1};
    EXPECT_TRUE(e->FootOnSegment(p, foot, nullptr));
    EXPECT_DOUBLE_EQ(foot[0], 3);
    EXPECT_FALSE(e->FootOnSegment(beyond, foot, nullptr));
    const double before[3] = {-1, 5, 0};
    EXPECT_FALSE(e->FootOnSegment(before, foot, nullptr));
    const double w[3] = {1, 1, 1};
    // The foot falls exactly on b, and the end point counts as part of the segment.
    const double end[3] = {10, 3, 3};
    EXPECT_TRUE(e->FootOnSegment(end, foot, w));
    EXPECT_DOUBLE_EQ(foot[0], 10);
}

TEST(MeshPredicates, EdgeCrossingsInAPlane)
{
    MeshFixture m;
    // Each call makes two fresh vertices, so edges that meet at a point share a vertex only
    // through equal numbers, which the caller picks. The link is 0 here instead of the fixture's
    // default of 1.
    auto edge = [&](double x0, double y0, double x1, double y1, int n0, int n1) {
        return m.E(m.V(x0, y0, 0, n0), m.V(x1, y1, 0, n1), 0);
    };
    HullEdge* base = edge(0, 0, 4, 0, 1, 2);
    struct Case
    {
        double x0, y0, x1, y1;
        int n0, n1;
        bool crosses;
        // segment is 1 when the other edge's line passes strictly between the ends of base,
        // however short the other edge is. edgeCrossing also requires the other edge to reach that
        // point, and gives 3 for a touch at an end point with different numbers. Both give 2 for
        // collinear edges.
        int segment, edgeCrossing;
    };
    const Case cases[] = {
        {2, -1, 2, 1, 10, 11, true, 1, 1},     // a plus sign
        {4, 0, 5, 1, 2, 12, true, 0, 0},       // shares vertex number 2
        {4, 0, 6, 2, 13, 14, false, 0, 3},     // touches at an end point, other numbers
        {1, 0, 6, 0, 15, 16, true, 2, 2},      // collinear, overlapping
        {5, -1, 5, 1, 17, 18, false, 0, 0},    // beyond the end
        {2, 1, 3, 2, 19, 20, false, 1, 0},     // its line crosses, the segment does not
    };
    for (const Case& c : cases) {
        HullEdge* other = edge(c.x0, c.y0, c.x1, c.y1, c.n0, c.n1);
        EXPECT_EQ(base->CrossesInPlane(*other, 0, 1), c.crosses) << c.x0 << "," << c.y0;
        double u = -9, s = -9;
        EXPECT_EQ(base->SegmentCrossing(*other, 0, 1, u), c.segment) << c.x0 << "," << c.y0;
        EXPECT_EQ(base->EdgeCrossing(*other, 0, 1, s, u), c.edgeCrossing) << c.x0 << "," << c.y0;
    }
    HullEdge* plus = edge(1, -1, 1, 3, 30, 31);
    // Both parameters are the weight of the edge's first end, falling from 1 there to 0 at the
    // second. The crossing (1, 0) on base is 0.75 * 0 + 0.25 * 4 = 1.
    double u = 0, s = 0;
    ASSERT_EQ(base->EdgeCrossing(*plus, 0, 1, s, u), 1);
    EXPECT_DOUBLE_EQ(s, 0.75);  // 1 - 1/4 along the base
    EXPECT_DOUBLE_EQ(u, 0.75);  // 1 - 1/4 along the other
    ASSERT_EQ(base->SegmentCrossing(*plus, 0, 1, u), 1);
    EXPECT_DOUBLE_EQ(u, 0.75);
    // Parallel edges may differ in length and distance; only the direction counts.
    EXPECT_TRUE(base->ParallelInPlane(*edge(0, 1, 8, 1, 40, 41), 0, 1));
    EXPECT_FALSE(base->ParallelInPlane(*plus, 0, 1));
}

TEST(MeshPredicates, PointOnEdge)
{
    MeshFixture m;
    HullVertex* a = m.V(0, 0, 0, 1);
    HullVertex* b = m.V(4, 2, 0, 2);
    // These values are proportional to the way along the edge, as the positions are, so the same
    // edge serves both forms of the test.
    const double va[3] = {0, 0, 0}, vb[3] = {1, 0.5, 0.2};
    a->SetValues(va, 3);
    b->SetValues(vb, 3);
    HullEdge* e = m.E(a, b);
    struct Case { double p[3]; bool on; double t; };
    // (6, 3) is on the edge's line but at t = 1.5, so it is refused. An offset of 1e-10 is
    // accepted, one of 0.1 is not. The t of a refused point is not compared.
    const Case cases[] = {
        {{2, 1, 0}, true, 0.5}, {{0, 0, 0}, true, 0}, {{4, 2, 0}, true, 1},
        {{2, 1.1, 0}, false, 0}, {{6, 3, 0}, false, 0}, {{2, 1 + 1e-10, 0}, true, 0.5},
    };
    for (const Case& c : cases) {
        HullVertex v(c.p, 0);
        double t = -1;
        EXPECT_EQ(e->PointOnEdgeInPlane(v, 0, 1, t), c.on) << c.p[0] << "," << c.p[1];
        if (c.on) {
            EXPECT_NEAR(t, c.t, 1e-9);
        }
    }
    const double p[3] = {0, 0, 0};
    HullVertex v(p, 0);
    // Halfway between the values of a and b, while the position is that of a. Getting t = 0.5 and
    // not 0 shows that the values decide.
    const double mid[3] = {0.5, 0.25, 0.1};
    v.SetValues(mid, 3);
    double t = -1;
    EXPECT_TRUE(e->PointOnEdgeInValues(v, 0, 1, t));
    EXPECT_DOUBLE_EQ(t, 0.5);
    // Values 0 and 1, the two named in the call, still fit t = 0.5. The refusal shows that the
    // remaining value has to fit too, where 0.1 would be expected.
    v.m_values[2] = 0.3;  // the third value is off the edge
    EXPECT_FALSE(e->PointOnEdgeInValues(v, 0, 1, t));
    EXPECT_FALSE(e->PointOnEdgeInValues(v, 0, 5, t));  // no such value
}

TEST(MeshPredicates, WeightedProjectionOntoAFace)
{
    MeshFixture m;
    HullVertex* a = m.V(0, 0, 0, 1);
    HullVertex* b = m.V(4, 0, 0, 2);
    HullVertex* c = m.V(0, 4, 0, 3);
    const double va[1] = {0}, vb[1] = {4}, vc[1] = {8};
    a->SetValues(va, 1);
    b->SetValues(vb, 1);
    c->SetValues(vc, 1);
    HullFace* f = m.Tri(a, b, c);
    const double w[3] = {1, 2, 3};
    // The reciprocals of w, component by component; ProjectWeightedInside takes both arrays.
    const double inv[3] = {1, 0.5, 1.0 / 3};
    const double p[3] = {1, 1, 5};
    HullVertex out;
    // The normal is along z, so unequal weights do not tilt the projection and (1, 1, 5) drops
    // straight to (1, 1, 0). The corner weights there are 0.5, 0.25 and 0.25, which gives the
    // value 0 + 1 + 2 = 3.
    ASSERT_TRUE(f->ProjectWeighted(p, out, w));
    EXPECT_NEAR(out.m_pos[0], 1, 1e-12);
    EXPECT_NEAR(out.m_pos[1], 1, 1e-12);
    EXPECT_NEAR(out.m_pos[2], 0, 1e-12);
    ASSERT_EQ(out.m_valueCount, 1);
    EXPECT_NEAR(out.m_values[0], 0.5 * 0 + 0.25 * 4 + 0.25 * 8, 1e-12);
    double q[3];
    EXPECT_TRUE(f->ProjectWeightedInside(p, q, w, inv));
    EXPECT_NEAR(q[2], 0, 1e-12);
    const double outside[3] = {5, 5, 1};
    EXPECT_FALSE(f->ProjectWeighted(outside, out, w));
    EXPECT_FALSE(f->ProjectWeightedInside(outside, q, w, inv));
    // In the plane itself the strict 2-D test decides.
    const double inPlane[3] = {1, 1, 0}, onEdge[3] = {2, 0, 0};
    EXPECT_TRUE(f->ProjectWeightedInside(inPlane, q, w, inv));
    EXPECT_FALSE(f->ProjectWeightedInside(onEdge, q, w, inv));
    // One zero weight is enough for a refusal, although the same point was accepted with w.
    const double zero[3] = {0, 1, 1};
    EXPECT_FALSE(f->ProjectWeighted(p, out, zero));
}

TEST(MeshPredicates, EdgeSide)
{
    MeshFixture m;
    HullFace* f = m.Tri(m.V(0, 0, 0, 1), m.V(4, 0, 0, 2), m.V(0, 4, 0, 3));
    const double origin[3] = {1, 1, -1};
    const double p[3] = {1, 1, 1};
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(f->EdgeSide(p, origin, k), 0) << k;
    const double outside[3] = {9, 9, 1};
    const double o2[3] = {9, 9, -1};
    int negatives = 0;
    // Counts the edges that have the line on their negative side. For (9, 9) the slanted edge must
    // be one, as 9 + 9 is more than 4.
    for (int k = 0; k < 3; ++k)
        negatives += f->EdgeSide(outside, o2, k) < 0;
    EXPECT_GT(negatives, 0);
}

TEST(MeshPredicates, CoplanarOverlap)
{
    MeshFixture m;
    HullFace* f = m.Tri(m.V(0, 0, 0, 1), m.V(4, 0, 0, 2), m.V(0, 4, 0, 3));
    struct Case { double a[3], b[3], c[3]; bool overlap; };
    // The long side of the second triangle runs along x + y = 4, as that of f does, so that case
    // covers a shared border as well as containment.
    const Case cases[] = {
        {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, true},       // inside
        {{-5, -5, 0}, {9, -5, 0}, {-5, 9, 0}, true},   // contains f
        {{5, 5, 0}, {8, 5, 0}, {5, 8, 0}, false},      // disjoint
        {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, false},      // parallel plane
        {{2, -1, 0}, {2, 1, 0}, {6, 0, 0}, true},      // edges cross
    };
    // Numbers from 10 upwards, three for each case, keep the corners of g distinct from those of
    // f, which are 1 to 3.
    int n = 10;
    for (const Case& c : cases) {
        HullFace* g = m.Tri(m.V(c.a[0], c.a[1], c.a[2], n), m.V(c.b[0], c.b[1], c.b[2], n + 1),
                            m.V(c.c[0], c.c[1], c.c[2], n + 2));
        n += 3;
        EXPECT_EQ(f->CoplanarOverlap(*g), c.overlap) << c.a[0] << "," << c.a[1] << "," << c.a[2];
    }
}

TEST(MeshPredicates, TriangleIntersection)
{
    MeshFixture m;
    // Two triangles crossing like a plus sign.
    HullFace* f = m.Tri(m.V(-2, -1, 0, 1), m.V(2, -1, 0, 2), m.V(0, 2, 0, 3));
    // Lies in x = 0. Its sides cross z = 0 at y = 0.5, halfway from vertex 4 to 5, and at y =
    // -0.25, halfway from 6 to 4, hence the length of 0.75 below.
    HullFace* g = m.Tri(m.V(0, 0, -1, 4), m.V(0, 1, 1, 5), m.V(0, -0.5, 1, 6));
    HullVertex *ns = nullptr, *ne = nullptr, *s = nullptr, *e = nullptr;
    double w1[3], w2[3], w3[3], w4[3];
    ASSERT_TRUE(f->Intersect(*g, ns, ne, s, e, w1, w2, w3, w4));
    ASSERT_NE(ns, nullptr);
    ASSERT_NE(ne, nullptr);
    EXPECT_EQ(s, ns);
    EXPECT_EQ(e, ne);
    // The segment lies in both planes: x = 0 and z = 0.
    for (const HullVertex* v : {s, e}) {
        EXPECT_NEAR(v->m_pos[0], 0, 1e-12);
        EXPECT_NEAR(v->m_pos[2], 0, 1e-12);
        EXPECT_TRUE(f->InsideInPlane(*v, 0, 1));
    }
    EXPECT_NEAR(std::fabs(s->m_pos[1] - e->m_pos[1]), 0.25 + 0.5, 1e-12);
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(w1[k], 1.0 + 1e-12);
    // Vertices made by Intersect belong to the caller and are unknown to the fixture. The pointers
    // dangle after this, so the null checks further down also show that each call resets them.
    delete ns;
    delete ne;

    // Sharing one corner and meeting only there.
    HullVertex* c = m.V(0, 0, 0, 10);
    HullFace* a = m.Tri(c, m.V(2, 0, 0, 11), m.V(0, 2, 0, 12));
    HullFace* b = m.Tri(c, m.V(-1, -1, 1, 13), m.V(-1, -2, 2, 14));
    // Meeting in a single existing corner still returns true: s is that very vertex, e stays null
    // and there is nothing to delete.
    ASSERT_TRUE(a->Intersect(*b, ns, ne, s, e, w1, w2, w3, w4));
    EXPECT_EQ(s, c);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(ns, nullptr);
    EXPECT_EQ(ne, nullptr);

    // Far apart: no segment, nothing made.
    HullFace* far = m.Tri(m.V(0, 0, 5, 20), m.V(1, 0, 5, 21), m.V(0, 1, 6, 22));
    EXPECT_FALSE(f->Intersect(*far, ns, ne, s, e, w1, w2, w3, w4));
    EXPECT_EQ(ns, nullptr);

    // Coplanar triangles go to the overlap test.
    HullFace* same = m.Tri(m.V(-1, -0.5, 0, 30), m.V(1, -0.5, 0, 31), m.V(0, 1, 0, 32));
    EXPECT_TRUE(f->Intersect(*same, ns, ne, s, e, w1, w2, w3, w4));
    EXPECT_EQ(ns, nullptr);
}

// A face with collinear corners has no plane: the tests that need one say
// no instead of dividing by zero.
TEST(MeshPredicates, DegenerateFaceAndEdge)
{
    MeshFixture m;
    HullFace* f = m.Tri(m.V(0, 0, 0, 1), m.V(1, 1, 1, 2), m.V(2, 2, 2, 3));
    EXPECT_EQ(f->m_normal[0], 0);
    EXPECT_EQ(f->m_normal[1], 0);
    EXPECT_EQ(f->m_normal[2], 0);
    const double from[3] = {1, 0, -1}, to[3] = {1, 0, 1};
    // The 7s show that a refused hit leaves the output alone.
    double out[3] = {7, 7, 7};
    EXPECT_FALSE(f->SegmentHit(to, from, out));
    EXPECT_FALSE(f->SegmentHitCached(to, from, out));
    EXPECT_FALSE(f->LineHit(to, from, out));
    EXPECT_EQ(out[0], 7);
    HullVertex v;
    const double w[3] = {1, 1, 1};
    EXPECT_FALSE(f->ProjectWeighted(to, v, w));
    // Ones are their own reciprocals, so w can stand for both arrays.
    EXPECT_FALSE(f->ProjectWeightedInside(to, out, w, w));
    EXPECT_EQ(f->ProjectedArea2(0, 1), 0);
    EXPECT_EQ(f->Volume(to), 0);
    double beta[3] = {5, 5, 5};
    f->Barycentric(to, beta, 0, 1);
    EXPECT_EQ(beta[0], 5);

    // A zero-length edge: its foot is its start, and only its own point lies on it.
    HullVertex* a = m.V(3, 3, 3, 10);
    HullVertex* b = m.V(3, 3, 3, 11);
    HullEdge* e = m.E(a, b);
    EXPECT_EQ(e->m_length, 0);
    const double p[3] = {4, 5, 6};
    HullVertex foot;
    e->ProjectPoint(p, foot, nullptr);
    EXPECT_EQ(foot.m_pos[0], 3);
    double fp[3];
    EXPECT_TRUE(e->FootOnSegment(p, fp, nullptr));
    EXPECT_EQ(fp[2], 3);
    double t = -1;
    EXPECT_TRUE(e->PointOnEdgeInPlane(*a, 0, 1, t));
    EXPECT_EQ(t, 0);
    HullVertex off(p, 0);
    EXPECT_FALSE(e->PointOnEdgeInPlane(off, 0, 1, t));
    // An edge without a direction counts as parallel, even to itself.
    EXPECT_TRUE(e->ParallelInPlane(*e, 0, 1));
}
