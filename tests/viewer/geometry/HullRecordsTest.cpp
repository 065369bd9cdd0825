/*
 * Checks the vertex, edge and face records of the hull mesh on tiny shapes whose results can be
 * worked out by hand. Vertices are made first, edges from vertices and faces from edges, and the
 * records point at each other, so many tests change one record and then look at its neighbours.
 * Small integer coordinates keep most plane values exact, which is why normals and offsets are
 * compared without tolerance.
 */
#include "viewer/geometry/HullRecords.h"
#include "tests/viewer/geometry/MeshFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A face holds its corners as pointers and as numbers, and both must agree after any reordering.
// The first three entries of m_cornerPos must be the coordinates of the first corner.
void ExpectCorners(const HullFace* f, const HullVertex* a, const HullVertex* b, const HullVertex* c)
{
    EXPECT_EQ(f->m_corner[0], a);
    EXPECT_EQ(f->m_corner[1], b);
    EXPECT_EQ(f->m_corner[2], c);
    EXPECT_EQ(f->m_cornerNumber[0], a->m_number);
    EXPECT_EQ(f->m_cornerNumber[1], b->m_number);
    EXPECT_EQ(f->m_cornerNumber[2], c->m_number);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f->m_cornerPos[k], a->m_pos[k]);
}

} // namespace

TEST(HullRecords, FaceCornerRuleFromEdges)
{
    MeshFixture m;
    HullVertex* P = m.V(0, 0, 0, 1);
    HullVertex* Q = m.V(1, 0, 0, 2);
    HullVertex* R = m.V(0, 1, 0, 3);

    // The corner A is the start of e0, here P. e1 starts at Q rather than at A, so B = Q; that
    // uses up the end of e0, and C is the remaining vertex R.
    HullFace* f1 = m.F(m.E(P, Q), m.E(Q, R), m.E(R, P));
    ExpectCorners(f1, P, Q, R);
    // N = (Q - P) x (R - Q) = (1,0,0) x (-1,1,0) = (0,0,1)
    EXPECT_EQ(f1->m_normal[2], 1);
    EXPECT_EQ(f1->m_normalRecord.m_pos[2], 1);
    EXPECT_EQ(f1->m_normalSq[2], 1);
    // The face contains the origin, so its plane has offset zero.
    EXPECT_EQ(f1->m_offset, 0);

    HullFace* f2 = m.F(m.E(P, Q), m.E(P, R), m.E(Q, R));
    ExpectCorners(f2, P, R, Q);  // e1 starts at A: B is its end, C the end of e0

    HullFace* f3 = m.F(m.E(P, Q), m.E(R, Q), m.E(P, R));
    ExpectCorners(f3, P, R, Q);  // B = R; Q is neither A nor B so C = Q
}

// The triangle lies in z = 1, away from the origin, so its offset is not zero and a flip that
// forgot to restore it would show. One flip turns the corner numbers 1, 2, 3 into 2, 1, 3; the
// second must bring back every value exactly.
TEST(HullRecords, FlipTwiceRestores)
{
    MeshFixture m;
    HullFace* f = m.Tri(m.V(0, 0, 1, 1), m.V(2, 0, 1, 2), m.V(0, 3, 1, 3));
    const double n[3] = {f->m_normal[0], f->m_normal[1], f->m_normal[2]};
    const double off = f->m_offset, offB = f->m_offsetB;
    f->Flip();
    EXPECT_EQ(f->m_normal[2], -n[2]);
    EXPECT_EQ(f->m_cornerNumber[0], 2);
    EXPECT_EQ(f->m_cornerNumber[1], 1);
    f->Flip();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f->m_normal[k], n[k]);
    EXPECT_EQ(f->m_offset, off);
    EXPECT_EQ(f->m_offsetB, offB);
    EXPECT_EQ(f->m_cornerNumber[0], 1);
    EXPECT_EQ(f->m_cornerNumber[2], 3);
}

TEST(HullRecords, EdgeFaceSlotsAndLinking)
{
    MeshFixture m;
    HullVertex* P = m.V(0, 0, 0, 1);
    HullVertex* Q = m.V(1, 0, 0, 2);
    HullVertex* R = m.V(0, 1, 0, 3);
    HullVertex* S = m.V(0, -1, 0, 4);
    HullVertex* T = m.V(0, 0, 1, 5);
    // With 0 as the last argument the edge knows its end points but is not entered in their edge
    // lists; with 1, as below, it is.
    HullEdge* free = m.E(P, Q, 0);
    EXPECT_EQ(P->EdgeCount(), 0);
    EXPECT_EQ(Q->EdgeCount(), 0);
    EXPECT_DOUBLE_EQ(free->m_length, 1.0);
    HullEdge* pq = m.E(P, Q, 1);
    EXPECT_EQ(P->EdgeCount(), 1);
    EXPECT_EQ(Q->EdgeAt(0), pq);

    // Three faces share pq. The first two take the fixed m_face slots and the third goes to
    // m_moreFaces, while FaceCount and FaceAt hide the split: index 2 is the first extra face.
    HullFace* a = m.F(pq, m.E(Q, R), m.E(R, P));
    HullFace* b = m.F(pq, m.E(Q, S), m.E(S, P));
    HullFace* c = m.F(pq, m.E(Q, T), m.E(T, P));
    EXPECT_EQ(pq->m_face[0], a);
    EXPECT_EQ(pq->m_face[1], b);
    ASSERT_EQ(pq->m_moreFaces.m_count, 1);
    EXPECT_EQ(pq->m_moreFaces[0], c);
    EXPECT_EQ(pq->FaceCount(), 3);
    EXPECT_EQ(pq->FaceAt(2), c);

    // Deleting an edge unlinks it from its end points.
    const int before = P->EdgeCount();
    m.edges.push_back(std::make_unique<HullEdge>(P, R, 1));
    EXPECT_EQ(P->EdgeCount(), before + 1);
    m.edges.pop_back();
    EXPECT_EQ(P->EdgeCount(), before);

    // The replacement overwrites the slot, so the returned count is unchanged. pq was the first
    // edge linked to P, hence slot 0.
    EXPECT_EQ(P->ReplaceEdge(pq, free), before);
    EXPECT_EQ(P->EdgeAt(0), free);
}

TEST(HullRecords, VolumeSignAndWeightedPlane)
{
    MeshFixture m;
    HullFace* f = m.Tri(m.V(0, 0, 0, 1), m.V(1, 0, 0, 2), m.V(0, 1, 0, 3));
    const double in[3] = {0.3, 0.3, 0};
    const double above[3] = {0.3, 0.3, 2};
    const double below[3] = {5, -7, -2};
    EXPECT_EQ(f->Volume(in), 0);
    EXPECT_GT(f->Volume(above) * f->Volume(below), -1e300);
    // The product is negative when the points lie on opposite sides, so the test does not fix
    // which side is positive.
    EXPECT_LT(f->Volume(above) * f->Volume(below), 0);
    // Base area 1/2 and height 2 make a tetrahedron of volume 1/3, and Volume returns the
    // undivided determinant: 2.
    EXPECT_DOUBLE_EQ(std::fabs(f->Volume(above)), 2.0);  // six times 1/6 * 1/2 * 2

    const double w[3] = {2, 3, 5};
    f->UpdateWeightedPlane(w);
    // Scaling every coordinate by its weight: the face stays in z = 0 and
    // its normal becomes (0, 0, 1 * 2 * 3).
    EXPECT_EQ(f->m_weightedNormal[2], 6);
    // The z weight of 5 leaves no trace, because both edges of the face have no z extent.
    EXPECT_EQ(f->m_weightedNormalSq[2], 36);
    EXPECT_EQ(f->m_weightedOffset, 0);
}

TEST(HullRecords, VertexDistancesValuesAndDestroy)
{
    const double p[3] = {1, 2, 3};
    const double values[4] = {0.1, 0.2, 0.3, 0.4};
    HullVertex v(p, values, 4, 7);
    EXPECT_EQ(v.m_valueCount, 4);
    EXPECT_EQ(v.m_values[3], 0.4);
    // A value count of 0 leaves m_values null even though a source array is passed.
    HullVertex none(p, values, 0, 8);
    EXPECT_EQ(none.m_values, nullptr);
    const double q[3] = {4, 6, 3};
    HullVertex u(q, 9);
    // The difference is (3, 4, 0), hence 5; null weights mean an unweighted distance.
    EXPECT_DOUBLE_EQ(v.Distance(u, nullptr), 5);
    const double w[3] = {2, 1, 1};
    // Weights multiply the differences before squaring: (2 * 3)^2 + (1 * 4)^2 = 52. The squared
    // variant returns that sum without the root.
    EXPECT_DOUBLE_EQ(v.Distance(u, w), std::sqrt(36.0 + 16.0));
    EXPECT_DOUBLE_EQ(v.WeightedSquaredDistance(q, w), 52);
    // Destroy marks the vertex dead but leaves the object in place. v is a local, so its
    // destructor still runs afterwards and must cope with values already released.
    v.Destroy();
    EXPECT_EQ(v.m_number, kDeadVertexNumber);
    EXPECT_EQ(v.m_values, nullptr);
}

TEST(HullRecords, SetCornerOrderReplaceAndCross)
{
    MeshFixture m;
    HullVertex* P = m.V(0, 0, 0, 10);
    HullVertex* Q = m.V(1, 0, 0, 20);
    HullVertex* R = m.V(0, 1, 0, 30);
    HullFace* f = m.Tri(P, Q, R);
    // The order is given as vertex numbers. 30, 10, 20 is a rotation of 10, 20, 30, so the winding
    // is kept.
    const std::int32_t order[3] = {30, 10, 20};
    ASSERT_TRUE(f->SetCornerOrder(order));
    ExpectCorners(f, R, P, Q);
    EXPECT_EQ(f->m_normal[2], 1);  // same cyclic order, same normal
    // 99 is not a corner of the face. The call must refuse and leave the order as it was.
    const std::int32_t wrong[3] = {30, 10, 99};
    EXPECT_FALSE(f->SetCornerOrder(wrong));
    EXPECT_EQ(f->m_corner[0], R);

    HullEdge* e1 = f->m_edge[0];
    HullEdge* e2 = f->m_edge[1];
    auto x = e1->Cross(*e2);  // (P - Q) x (Q - R) = (-1,0,0) x (1,-1,0)
    EXPECT_EQ(x->m_pos[2], 1);
    EXPECT_EQ(x->m_number, 0);

    HullVertex* S = m.V(5, 5, 5, 40);
    // Replacing an end point through the edge also reaches the faces on that edge, so the face's
    // second corner follows from P to S.
    e1->ReplaceVertex(P, S);
    EXPECT_EQ(e1->m_end[0], S);
    EXPECT_EQ(f->m_corner[1], S);
    // The way back is done by hand on the edge and through the face's own ReplaceVertex, which
    // covers the other entry point.
    e1->m_end[0] = P;
    f->ReplaceVertex(S, P);
    f->ReplaceEdge(e1, e2);
    EXPECT_EQ(f->m_edge[0], e2);
}

TEST(HullRecords, TwinFaceAndMakeCcw)
{
    MeshFixture m;
    HullVertex* a = m.V(0, 0, 0, 1);
    HullVertex* b = m.V(1, 0, 0, 2);
    HullVertex* c = m.V(0, 1, 0, 3);
    HullEdge* e0 = m.E(a, b, 0);
    HullEdge* e1 = m.E(b, c, 0);
    HullEdge* e2 = m.E(c, a, 0);
    HullFace* f = m.F(e0, e1, e2);
    HullEdge* fold[3] = {e0, e1, e2};
    // Builds a second face over the same three edges with the corners reversed, like the back of a
    // flat sheet. The edges are rewritten to suit the new corners: e2 was made as c -> a and now
    // runs c -> b. Ends read from these edges later are the new ones.
    m.faces.push_back(std::make_unique<HullFace>(c, b, a, fold));
    HullFace* twin = m.faces.back().get();
    EXPECT_EQ(twin->m_corner[0], c);
    EXPECT_EQ(twin->m_edge[0], e2);
    EXPECT_EQ(e2->m_end[0], c);
    EXPECT_EQ(e2->m_end[1], b);
    EXPECT_EQ(e0->m_face[1], twin);
    EXPECT_EQ(twin->m_normal[2], -f->m_normal[2]);

    // Cone face over edge e0 (now a -> c) seen from f: the face keeps the
    // visible face's direction along the edge.
    HullVertex* p = m.V(0.2, 0.2, 1, 4);
    HullEdge* toStart = m.E(e0->m_end[0], p, 0);
    HullEdge* toEnd = m.E(e0->m_end[1], p, 0);
    // e0 now borders both f and its twin. The mark singles out f as the face whose direction the
    // cone must follow.
    f->m_visible = 1;
    HullFace* cone = m.F(e0, toStart, toEnd);
    cone->MakeCcw(e0, p);
    EXPECT_EQ(cone->m_corner[2], p);
    // f runs c -> a (corner c then a); e0 runs a -> c, the opposite way, so
    // the cone runs end -> start.
    EXPECT_EQ(cone->m_corner[0], e0->m_end[1]);
    EXPECT_EQ(cone->m_corner[1], e0->m_end[0]);
}

// -4 + 10 + 1.5 = 7.5.
TEST(HullRecords, DotProduct)
{
    const double a[3] = {1, 2, 3}, b[3] = {-4, 5, 0.5};
    EXPECT_DOUBLE_EQ(DotProduct(a, b), 7.5);
}
