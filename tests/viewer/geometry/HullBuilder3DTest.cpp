/*
 * Builds convex hulls from small exact point sets and large random ones and checks their mesh,
 * volume, vertices and queries. Build3D turns a point set into a hull or an error code; the
 * helpers then recompute volume and sidedness from the face corners in long double, independently
 * of the hull's own stored normals. Hand-made cases have results known in advance, while the
 * random ones are compared with Qhull. A hull's vertex numbers are the row numbers of the input,
 * which lets the two vertex sets be compared directly.
 */
#include "viewer/geometry/HullBuilder3D.h"

#include "HullOracle.h"
#include "viewer/geometry/PointList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

using hulltest::Points;

namespace {

// The error starts at -1, which is neither success (0) nor refused input (1), so a code that was
// never set fails either check.
struct Hull3D
{
    std::unique_ptr<HullBuilder3D> hull;
    int error = -1;
};

// On refused input the pointer stays null, so tests assert error 0 before they use the hull. The
// point list ends with this function, but each vertex holds its own coordinates.
Hull3D Build3D(const Points& p)
{
    Hull3D h;
    PointList list = p.List();
    h.hull.reset(CreateHull3D(list, h.error));
    return h;
}

// The values are read three at a time as x, y, z, so their number must be a multiple of 3.
Points Make(std::initializer_list<double> xyz)
{
    Points p;
    p.dim = 3;
    p.xyz = xyz;
    return p;
}

const Points kTetra = Make({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
// The row number of a corner encodes its position: bit 0 is x, bit 1 is y and bit 2 is z, so row 5
// is (1, 0, 1).
const Points kCube = Make({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1});

// The determinant of the three corners relative to p is six times the signed volume of the
// tetrahedron they form with p. It is positive when p lies on the inner side of the face. Widening
// before the subtraction keeps rounding small.
long double FaceVolume(const HullFace* f, const double* p)
{
    long double m[9];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            m[i * 3 + k] = (long double)f->m_corner[i]->m_pos[k] - p[k];
    return hulltest::DetInPlace(m, 3);
}

// Sums the tetrahedra between each face and the mean of the vertices. That point lies inside a
// convex hull, so with correct orientation no term is negative and nothing cancels; a face turned
// the wrong way lowers the sum.
double Volume(const HullBuilder3D& h)
{
    double c[3] = {0, 0, 0};
    for (int i = 0; i < h.m_vertices.m_count; ++i)
        for (int k = 0; k < 3; ++k)
            c[k] += h.m_vertices[i]->m_pos[k] / h.m_vertices.m_count;
    long double v = 0.0L;
    for (int i = 0; i < h.m_faces.m_count; ++i)
        v += FaceVolume(h.m_faces[i], c);
    return double(v / 6.0L);
}

// A closed, consistently linked triangle mesh: Euler's formula, two faces
// per edge holding both its ends, three distinct corners per face.
void ExpectClosed(const HullBuilder3D& h)
{
    // For the cube, 8 - 18 + 12 = 2 and 2 * 18 = 3 * 12. The second equation holds because each
    // triangle has three edges and each edge belongs to two triangles.
    const int v = h.m_vertices.m_count, e = h.m_edges.m_count, f = h.m_faces.m_count;
    EXPECT_EQ(v - e + f, 2);
    EXPECT_EQ(2 * e, 3 * f);
    for (int i = 0; i < e; ++i) {
        const HullEdge* edge = h.m_edges[i];
        for (const HullFace* face : edge->m_face) {
            // A missing face has to end the check here, as its corners are read next.
            ASSERT_NE(face, nullptr);
            for (const HullVertex* end : edge->m_end)
                EXPECT_TRUE(face->m_corner[0] == end || face->m_corner[1] == end || face->m_corner[2] == end);
        }
        EXPECT_NE(edge->m_face[0], edge->m_face[1]);
    }
    for (int i = 0; i < f; ++i) {
        const HullFace* face = h.m_faces[i];
        EXPECT_NE(face->m_corner[0], face->m_corner[1]);
        EXPECT_NE(face->m_corner[1], face->m_corner[2]);
        EXPECT_NE(face->m_corner[0], face->m_corner[2]);
        EXPECT_EQ(face->m_visible, 0);
    }
    // The marks used during construction must be back at rest, with each remaining vertex marked 1
    // as part of the hull.
    for (int i = 0; i < v; ++i) {
        EXPECT_EQ(h.m_vertices[i]->m_mark, 1);
        EXPECT_EQ(h.m_vertices[i]->m_active, 0);
        EXPECT_EQ(h.m_vertices[i]->m_duplicate, nullptr);
    }
}

// Every input point on the inner side of every face's plane, within the
// rounding of the face's own size.
void ExpectAllInside(const HullBuilder3D& h, const Points& p)
{
    int outside = 0;
    for (int i = 0; i < h.m_faces.m_count; ++i) {
        const HullFace* f = h.m_faces[i];
        long double scale = 0.0L;
        for (const HullVertex* c : f->m_corner)
            for (double x : c->m_pos)
                scale = std::max(scale, (long double)std::fabs(x));
        // The determinant is a product of three lengths, so its rounding error grows with the cube
        // of the coordinates: at scale 100 the tolerance is 1e-6.
        const long double tolerance = 1e-12L * scale * scale * scale;
        for (int k = 0; k < p.Count(); ++k)
            if (FaceVolume(f, p.Row(k)) < -tolerance)
                ++outside;
    }
    EXPECT_EQ(outside, 0);
}

std::set<int> VertexNumbers(const HullBuilder3D& h)
{
    std::set<int> s;
    for (int i = 0; i < h.m_vertices.m_count; ++i)
        s.insert(h.m_vertices[i]->m_number);
    return s;
}

} // namespace

TEST(HullBuilder3D, TetrahedronAndCube)
{
    Hull3D t = Build3D(kTetra);
    ASSERT_EQ(t.error, 0);
    EXPECT_EQ(t.hull->m_vertices.m_count, 4);
    EXPECT_EQ(t.hull->m_edges.m_count, 6);
    EXPECT_EQ(t.hull->m_faces.m_count, 4);
    EXPECT_DOUBLE_EQ(Volume(*t.hull), 1.0 / 6.0);
    ExpectClosed(*t.hull);

    Hull3D c = Build3D(kCube);
    ASSERT_EQ(c.error, 0);
    // Each square side becomes two triangles, which gives 12 faces, and 6 diagonals join the
    // cube's 12 edges to make 18.
    EXPECT_EQ(c.hull->m_vertices.m_count, 8);
    EXPECT_EQ(c.hull->m_edges.m_count, 18);
    EXPECT_EQ(c.hull->m_faces.m_count, 12);
    EXPECT_DOUBLE_EQ(Volume(*c.hull), 1.0);
    ExpectClosed(*c.hull);

    Points withCentre = kCube;
    for (double x : {0.5, 0.5, 0.5})
        withCentre.xyz.push_back(x);
    Hull3D cc = Build3D(withCentre);
    ASSERT_EQ(cc.error, 0);
    EXPECT_EQ(cc.hull->m_vertices.m_count, 8);
    // The centre was added as row 8; an interior point must not remain among the vertices.
    EXPECT_EQ(VertexNumbers(*cc.hull).count(8), 0u);
    EXPECT_EQ(cc.hull->m_faces.m_count, 12);
    ExpectClosed(*cc.hull);
}

TEST(HullBuilder3D, PointInAFacePlaneDoesNotSeeIt)
{
    // The fifth point lies in the plane z = 0 of the bottom face, outside
    // the triangle: the bottom grows within its plane, nothing else tilts.
    Points p = kTetra;
    for (double x : {1.0, -1.0, 0.0})
        p.xyz.push_back(x);
    Hull3D h = Build3D(p);
    ASSERT_EQ(h.error, 0);
    ExpectClosed(*h.hull);
    EXPECT_EQ(h.hull->m_vertices.m_count, 5);
    double bottomArea = 0.0;
    for (int i = 0; i < h.hull->m_faces.m_count; ++i) {
        const HullFace* f = h.hull->m_faces[i];
        // Comparing with exactly 0 works because vertex positions are unchanged input values. The
        // normal's length is twice the triangle's area, hence the division by 2.
        if (f->m_corner[0]->m_pos[2] == 0 && f->m_corner[1]->m_pos[2] == 0 && f->m_corner[2]->m_pos[2] == 0)
            bottomArea += std::fabs(f->m_normal[2]) / 2.0;
    }
    EXPECT_DOUBLE_EQ(bottomArea, 1.0);  // the quadrilateral (0,0) (1,-1) (1,0) (0,1)
    // The base of area 1 under the apex at height 1 gives a volume of 1/3.
    EXPECT_NEAR(Volume(*h.hull), hulltest::Qhull(p).volume, 1e-12);
}

TEST(HullBuilder3D, TooFewOrFlatOrInvalidInputIsError1)
{
    Points line, plane;
    line.dim = plane.dim = 3;
    // The factors 0.5, 0.25 and 0.75 are exact in binary, so the points are exactly collinear or
    // coplanar and no rounding gives them a false thickness.
    for (int i = 0; i < 10; ++i) {
        for (double x : {0.5 * i, 1.0 + 0.25 * i, -0.75 * i})
            line.xyz.push_back(x);
        for (double x : {double(i % 4), double(i / 4), 0.5 * (i % 4) + 0.25 * (i / 4)})
            plane.xyz.push_back(x);  // z = x/2 + y/4
    }
    Points nan = kTetra, inf = kTetra;
    // Index 4 is the y of the second point and index 11 the z of the last one, so bad values are
    // tried both early and at the very end of the input.
    nan.xyz[4] = std::numeric_limits<double>::quiet_NaN();
    inf.xyz[11] = -std::numeric_limits<double>::infinity();
    Points repeated;
    for (int i = 0; i < 20; ++i)
        for (double x : {0.3, 0.1, 0.7})
            repeated.xyz.push_back(x);
    Points narrow;
    // Five points with two coordinates each: enough points, but the wrong number of columns.
    narrow.dim = 2;
    narrow.xyz = {0, 0, 1, 0, 0, 1, 1, 1, 2, 3};
    const std::vector<std::pair<const char*, Points>> cases = {
        {"three points", Make({0, 0, 0, 1, 0, 0, 0, 1, 0})},
        {"ten collinear", line},
        {"ten coplanar", plane},
        {"NaN", nan},
        {"infinity", inf},
        {"one point repeated", repeated},
        {"two coordinates", narrow}};
    for (const auto& [name, points] : cases) {
        Hull3D h = Build3D(points);
        EXPECT_EQ(h.error, 1) << name;
        EXPECT_EQ(h.hull, nullptr) << name;
    }
}

// Rows 0, 1 and 2 lie on one line, so they cannot form the first triangle. Row 1 is the midpoint
// of rows 0 and 2 and must be missing from the result. The volume is 1/6 below the plane x + y + z
// = 1 plus 5/6 above it, 1 in all.
TEST(HullBuilder3D, CollinearFirstTripleMovesTheStart)
{
    const Points p = Make({0, 0, 0, 1, 1, 1, 2, 2, 2, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    Hull3D h = Build3D(p);
    ASSERT_EQ(h.error, 0);
    ExpectClosed(*h.hull);
    EXPECT_EQ(VertexNumbers(*h.hull), (std::set<int>{0, 2, 3, 4, 5}));
    EXPECT_NEAR(Volume(*h.hull), hulltest::Qhull(p).volume, 1e-12);
}

TEST(HullBuilder3D, ContainsVerticesAndCentroidNotBeyondAFace)
{
    Hull3D h = Build3D(kTetra);
    ASSERT_EQ(h.error, 0);
    const double vertex[3] = {0, 1, 0};
    const double centroid[3] = {0.25, 0.25, 0.25};
    // The coordinates add up to 1, which puts the point on the slanted face; the surface counts as
    // inside. The next point adds up to 1.2 and is outside.
    const double onFace[3] = {0.2, 0.2, 0.6};
    const double beyond[3] = {0.4, 0.4, 0.4};
    // Even 1e-300 below the bottom face is outside, so Contains must decide by sign without a
    // tolerance.
    const double below[3] = {0.1, 0.1, -1e-300};
    EXPECT_TRUE(h.hull->Contains(vertex));
    EXPECT_TRUE(h.hull->Contains(centroid));
    EXPECT_TRUE(h.hull->Contains(onFace));
    EXPECT_FALSE(h.hull->Contains(beyond));
    EXPECT_FALSE(h.hull->Contains(below));
}

TEST(HullBuilder3D, DumpOfATetrahedron)
{
    Hull3D h = Build3D(kTetra);
    ASSERT_EQ(h.error, 0);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(h.hull->Dump(out), 4);
    // The buffer and its size are valid only after a flush or close, so the stream is closed
    // before the text is read. The buffer comes from malloc and has to be freed here.
    std::fclose(out);
    const std::string dump(text, size);
    std::free(text);
    // The comparison is exact, so spacing and the stored order of edges and faces matter. The
    // first face lists points 2, 1, 0 because that order turns it away from point 3; the other
    // three faces join its edges to point 3.
    const std::string expected =
        "Vertices:       4\n"
        "vnum    0(0.000000,0.000000,0.000000)   active:  0   mark:  1\n"
        "vnum    1(1.000000,0.000000,0.000000)   active:  0   mark:  1\n"
        "vnum    2(0.000000,1.000000,0.000000)   active:  0   mark:  1\n"
        "vnum    3(0.000000,0.000000,1.000000)   active:  0   mark:  1\n"
        "Edges:       6\n"
        "Endpoints:    0    2  Delete:   0Adj face #1 endp:    2    0    3 Adj face #2 endp:    2    1    0 \n"
        "Endpoints:    1    0  Delete:   0Adj face #1 endp:    0    1    3 Adj face #2 endp:    2    1    0 \n"
        "Endpoints:    2    1  Delete:   0Adj face #1 endp:    1    2    3 Adj face #2 endp:    2    1    0 \n"
        "Endpoints:    0    3  Delete:   0Adj face #1 endp:    2    0    3 Adj face #2 endp:    0    1    3 \n"
        "Endpoints:    2    3  Delete:   0Adj face #1 endp:    2    0    3 Adj face #2 endp:    1    2    3 \n"
        "Endpoints:    1    3  Delete:   0Adj face #1 endp:    0    1    3 Adj face #2 endp:    1    2    3 \n"
        "Faces:       4\n"
        "vert:    2    1    0 vis:   0\n"
        "vert:    2    0    3 vis:   0\n"
        "vert:    0    1    3 vis:   0\n"
        "vert:    1    2    3 vis:   0\n";
    EXPECT_EQ(dump, expected);
}

TEST(HullBuilder3D, SegmentAndLineCrossingsOfACube)
{
    Hull3D h = Build3D(kCube);
    ASSERT_EQ(h.error, 0);
    double hit[3] = {0, 0, 0};
    const double centre[3] = {0.5, 0.5, 0.5};
    const double above[3] = {0.3, 0.4, 2.0};
    // The outer end comes first and the inner end second.
    ASSERT_TRUE(h.hull->SegmentHitsSurface(above, centre, hit));
    // The segment from the centre to (0.3, 0.4, 2) leaves through z = 1.
    EXPECT_NEAR(hit[0], 0.5 - 0.2 / 3.0, 1e-12);
    // z rises from 0.5 to 2 and reaches 1 after a third of the way, so x and y have covered a
    // third of their distance too.
    EXPECT_NEAR(hit[1], 0.5 - 0.1 / 3.0, 1e-12);
    EXPECT_NEAR(hit[2], 1.0, 1e-12);
    const double inner[3] = {0.6, 0.6, 0.6};
    // With both ends inside, the segment never reaches the surface.
    EXPECT_FALSE(h.hull->SegmentHitsSurface(inner, centre, hit));

    // A line crosses a flat face at most once, so one entry per face is always enough room.
    std::vector<HullVertex> hits(std::size_t(h.hull->m_faces.m_count));
    struct Line {
        double from[3], through[3];
        int crossings;
    };
    // Only a crossing strictly inside a triangle counts; a line through an edge or diagonal gives
    // 0. The point (0.5, 0.5) lies on both diagonals of a square, so that case doesn't depend on
    // how the square was split.
    const Line lines[] = {
        {{0.3, 0.4, -1.0}, {0.3, 0.4, 2.0}, 2},   // in at z = 0, out at z = 1
        {{0.5, 0.5, -1.0}, {0.5, 0.5, 2.0}, 0},   // through the faces' shared diagonals
        {{0.5, 0.0, -1.0}, {0.5, 0.0, 2.0}, 0},   // along the face y = 0, through edges
        {{-1.0, 0.3, 0.2}, {2.0, 0.3, 0.2}, 2},   // x = 0 and x = 1, off the diagonals
        {{3.0, 3.0, 3.0}, {4.0, 3.0, 3.0}, 0}};   // misses
    for (const Line& l : lines) {
        // As with the segment call, the far point is passed before the starting one.
        const int n = h.hull->CountCrossings(l.through, l.from, hits.data());
        EXPECT_EQ(n, l.crossings) << l.from[0] << " " << l.from[1] << " " << l.from[2];
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(hits[std::size_t(i)].m_number, 0);
            const double* q = hits[std::size_t(i)].m_pos;
            const bool onBoundary = q[0] == 0 || q[0] == 1 || q[1] == 0 || q[1] == 1 || std::fabs(q[2]) < 1e-12 ||
                                    std::fabs(q[2] - 1) < 1e-12;
            EXPECT_TRUE(onBoundary);
        }
    }
}

TEST(HullBuilder3D, MatchesQhullOnRandomPoints)
{
    // On a sphere every point is a vertex and each insertion walks every
    // face: 10,000 of them take seconds, so the sphere stops at 3,000.
    for (bool sphere : {false, true})
        for (int n : {10, 100, 1000, sphere ? 3000 : 10000}) {
            // The seed depends on both size and shape, for example 700 for 100 points in the ball
            // and 701 on the sphere, so every case has its own repeatable points.
            const Points p = hulltest::Ball(n, 3, unsigned(n) * 7 + sphere, sphere);
            Hull3D h = Build3D(p);
            ASSERT_EQ(h.error, 0) << n;
            const hulltest::QhullResult q = hulltest::Qhull(p);
            ASSERT_EQ(q.exitCode, 0);
            EXPECT_EQ(VertexNumbers(*h.hull), q.vertices) << n << " sphere " << sphere;
            EXPECT_TRUE(hulltest::Near(Volume(*h.hull), q.volume, 1e-9)) << Volume(*h.hull) << " " << q.volume;
            ExpectClosed(*h.hull);
            // This check takes one determinant per pair of face and point, which grows too fast
            // for the larger sets.
            if (n <= 1000)
                ExpectAllInside(*h.hull, p);
            // Tests about 50 points spread over the input. For n = 10 the quotient is 0, and
            // without the lower limit of 1 the loop would never advance.
            for (int i = 0; i < p.Count(); i += std::max(1, n / 50))
                EXPECT_TRUE(h.hull->Contains(p.Row(i)));
        }
}

TEST(HullBuilder3D, PermutationsGiveTheSameHull)
{
    const Points p = hulltest::Ball(500, 3, 99, false);
    Hull3D h = Build3D(p);
    ASSERT_EQ(h.error, 0);
    // Shuffling changes the row numbers, so the hulls are compared by coordinates. Exact equality
    // holds because the positions are taken over unchanged from the input.
    std::set<std::vector<double>> corners;
    for (int i = 0; i < h.hull->m_vertices.m_count; ++i)
        corners.insert(std::vector<double>(h.hull->m_vertices[i]->m_pos, h.hull->m_vertices[i]->m_pos + 3));
    // The generator lives outside the loop, so each round gets a different order.
    std::mt19937 gen(5);
    for (int round = 0; round < 3; ++round) {
        std::vector<int> order(std::size_t(p.Count()));
        for (int i = 0; i < p.Count(); ++i)
            order[std::size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), gen);
        Points shuffled;
        for (int i : order)
            shuffled.xyz.insert(shuffled.xyz.end(), p.Row(i), p.Row(i) + 3);
        Hull3D s = Build3D(shuffled);
        ASSERT_EQ(s.error, 0);
        std::set<std::vector<double>> other;
        for (int i = 0; i < s.hull->m_vertices.m_count; ++i)
            other.insert(std::vector<double>(s.hull->m_vertices[i]->m_pos, s.hull->m_vertices[i]->m_pos + 3));
        EXPECT_EQ(other, corners);
        // The terms are summed in another order, so the volumes may differ by rounding.
        EXPECT_TRUE(hulltest::Near(Volume(*s.hull), Volume(*h.hull), 1e-12));
    }
}
