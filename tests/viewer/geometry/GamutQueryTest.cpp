/*
 * Checks the queries and edits on gamut solids, mostly against slow reference answers computed
 * from every face or vertex. The helpers build a box, an octahedron and an sRGB solid from the
 * samples on a cube's six sides and scatter seeded points around them. Closest-point and
 * ray-triangle routines then give the distance and the inside answer that the solid's own queries
 * must reproduce. Further tests move vertices and check that the data derived from them, such as
 * face corners, edge lengths and search indexes, does not go stale. The rest cover the text dumps,
 * empty solids and line crossings.
 */
#include "tests/support/BuildSize.h"
#include "tests/support/TestPaths.h"
#include "tests/viewer/geometry/CubeGrid.h"
#include "core/ColorMath.h"
#include "viewer/colour/LibraryHelpers.h"
#include "viewer/colour/NumericStatus.h"
#include "viewer/geometry/GamutObject3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Vec = std::array<double, 3>;

Vec Sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec Add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec Mul(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double Dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec Cross(const Vec& a, const Vec& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec At(const double* p) { return {p[0], p[1], p[2]}; }

// Scaling the corners by the axis weights turns a weighted distance into a plain one, so the
// closest-point routine needs to know nothing about weights. The query point has to be scaled the
// same way.
std::array<Vec, 3> Corners(const cGamutObject3D& s, int f, const Vec& w = {1, 1, 1})
{
    std::array<Vec, 3> t;
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            t[k][a] = s.m_faces[f]->m_corner[k]->m_pos[a] * w[a];
    return t;
}

// Closest point of a triangle to p (Ericson, Real-Time Collision Detection).
Vec ClosestOnTriangle(const Vec& p, const Vec& a, const Vec& b, const Vec& c)
{
    // The tests go through the corner regions and the edge regions, and what remains is the inside
    // of the triangle. Each edge test relies on the corners at its ends having been ruled out or
    // handled by its sign conditions. d1 to d6 are the projections of p, seen from a, b and c in
    // turn, onto the edges ab and ac.
    const Vec ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const Vec bp = Sub(p, b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc is the unscaled barycentric weight of c. When it is not positive, p lies beyond the edge
    // ab, and if its projection falls between a and b the answer is on that edge.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return Add(a, Mul(ab, d1 / (d1 - d3)));
    const Vec cp = Sub(p, c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return Add(a, Mul(ac, d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    // The projection of p falls inside the triangle, and the weights give it directly. For a = (0,
    // 0, 0), b = (1, 0, 0), c = (0, 1, 0) and p = (0.25, 0.25, 3), va, vb and vc are 0.5, 0.25 and
    // 0.25 and the result is (0.25, 0.25, 0).
    const double denom = 1.0 / (va + vb + vc);
    return Add(a, Add(Mul(ab, vb * denom), Mul(ac, vc * denom)));
}

// Weighted distance from p to the surface, over every face.
double BruteSurfaceDistance(const cGamutObject3D& s, const Vec& p, const Vec& w = {1, 1, 1})
{
    // Point and corners are both taken into the weighted space, and the result is a length in that
    // space. A solid without faces gives 1e300.
    const Vec wp = {p[0] * w[0], p[1] * w[1], p[2] * w[2]};
    double best = 1e300;
    for (int f = 0; f < s.m_faces.m_count; ++f) {
        const auto t = Corners(s, f, w);
        const Vec q = ClosestOnTriangle(wp, t[0], t[1], t[2]);
        best = std::min(best, std::sqrt(Dot(Sub(q, wp), Sub(q, wp))));
    }
    return best;
}

// Ray parameter of a hit of the ray o + t d (t > 0) with a triangle, or -1.
double RayTriangle(const Vec& o, const Vec& d, const std::array<Vec, 3>& t)
{
    // Solves o + r d = t[0] + u e1 + v e2 for r, u and v. The sign of the determinant a is not
    // looked at, so a face is hit from either side, which the parity count needs.
    const Vec e1 = Sub(t[1], t[0]), e2 = Sub(t[2], t[0]);
    const Vec h = Cross(d, e2);
    const double a = Dot(e1, h);
    // The ray runs parallel to the triangle, or the triangle has no area; the divisions below
    // would fail.
    if (std::fabs(a) < 1e-300)
        return -1;
    const Vec s = Sub(o, t[0]);
    // u and v are the weights of the second and third corner; the hit is inside the triangle if
    // both are at least 0 and their sum is at most 1.
    const double u = Dot(s, h) / a;
    if (u < 0 || u > 1)
        return -1;
    const Vec q = Cross(s, e1);
    const double v = Dot(d, q) / a;
    if (v < 0 || u + v > 1)
        return -1;
    const double r = Dot(e2, q) / a;
    return r > 0 ? r : -1;
}

// Parity of the crossings of a fixed skew ray from p over every face.
bool BruteInside(const cGamutObject3D& s, const Vec& p)
{
    // The direction is parallel to no axis, which makes it unlikely that the ray runs along a face
    // of the box or exactly through an edge, where two faces would both count. It need not have
    // unit length, as only the sign of the ray parameter is used.
    const Vec d = {0.5773, 0.6123, 0.5401};
    int crossings = 0;
    for (int f = 0; f < s.m_faces.m_count; ++f)
        if (RayTriangle(p, d, Corners(s, f)) > 0)
            ++crossings;
    // Each crossing of a closed surface switches between inside and outside, so an odd number
    // means that p started inside. This holds only for solids without open edges.
    return crossings % 2 == 1;
}

// The name appears only in failure messages, to tell which solid a check broke on.
struct Solid {
    std::string name;
    std::unique_ptr<cGamutObject3D> s;
};

// Samples n x n points on each of the cube's six sides, from 0 to scale, and moves them by shift
// along all three axes. For n = 5 and scale 100 the coordinates are 0, 25, 50, 75 and 100. The
// returned pointer owns the solid; callers check it for null before use.
std::unique_ptr<cGamutObject3D> Box(int n, double scale, double shift = 0.0)
{
    CubeGrid cube(n);
    PointList pts = cube.Device(scale);
    for (int i = 0; i < pts.m_count; ++i)
        for (int k = 0; k < 3; ++k)
            pts.Row(i)[k] += shift;
    return std::unique_ptr<cGamutObject3D>(CreateGamutObject3D(pts, cube.ids, 6, n));
}

// The cube's samples pushed radially onto |x| + |y| + |z| = 50 about (50, 0, 0).
std::unique_ptr<cGamutObject3D> Octahedron(int n)
{
    // An odd n puts a sample in the middle of each cube side, and these become the six tips of the
    // octahedron. With an even n the tips would be cut off.
    CubeGrid cube(n);
    PointList pts = cube.Device(1.0);
    for (int i = 0; i < pts.m_count; ++i) {
        double* p = pts.Row(i);
        const double c[3] = {p[0] - 0.5, p[1] - 0.5, p[2] - 0.5};
        // On the cube's surface at least one offset from the centre is 0.5, so l1 is never 0. The
        // corner (1, 1, 1) has l1 = 1.5 and moves to 50 / 3 = 16.67 on each axis, plus 50 on the
        // first.
        const double l1 = std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]);
        for (int k = 0; k < 3; ++k)
            p[k] = c[k] * 50.0 / l1 + (k == 0 ? 50.0 : 0.0);
    }
    return std::unique_ptr<cGamutObject3D>(CreateGamutObject3D(pts, cube.ids, 6, n));
}

// The colour transform is needed only while the vertices are converted, so it is released before
// the solid is returned.
std::unique_ptr<cGamutObject3D> SrgbSolid(int n = 17)
{
    cmsHTRANSFORM x = MakeSrgbToLab();
    CubeGrid cube(n);
    std::unique_ptr<cGamutObject3D> s(CreateGamutObject3D(cube.Lab(x), cube.ids, 6, n));
    cmsDeleteTransform(x);
    return s;
}

std::vector<Solid> TestSolids()
{
    std::vector<Solid> v;
    v.push_back({"box", Box(5, 100.0)});
    v.push_back({"octahedron", Octahedron(7)});
    v.push_back({"sRGB", SrgbSolid()});
    return v;
}

// Seeded points in the solid's bounding box grown by a fifth on each side.
std::vector<Vec> SeededPoints(const cGamutObject3D& s, int count, unsigned seed)
{
    // Extremes fills whole points, but only the component along the requested axis is used for the
    // box. For the box solid this gives -20 to 120 on each axis.
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        double l[3], h[3];
        s.Extremes(a, l, h);
        const double m = 0.2 * (h[a] - l[a]);
        lo[a] = l[a] - m;
        hi[a] = h[a] + m;
    }
    std::mt19937 rng(seed);
    std::vector<Vec> points;
    for (int i = 0; i < count; ++i) {
        Vec p;
        for (int a = 0; a < 3; ++a)
            p[a] = std::uniform_real_distribution<double>(lo[a], hi[a])(rng);
        points.push_back(p);
    }
    return points;
}

} // namespace

// Recomputes the four centres from the vertices: index 0 stands for the whole solid and 1 to 3 for
// the upper, middle and lower part along the first axis.
TEST(GamutQuery, CentresAreTheMeansOfTheirParts)
{
    auto box = Box(5, 100.0);
    ASSERT_NE(box, nullptr);
    double centroid[3] = {-1, -1, -1};
    EXPECT_EQ(box->ComputeCentres(centroid), 0);
    EXPECT_TRUE(box->m_centresValid);
    // The three parts by the first coordinate (0..100): strictly above 50,
    // strictly between 25 and 75, strictly below 50.
    double sum[4][3] = {};
    int count[4] = {};
    for (int i = 0; i < box->m_vertices.m_count; ++i) {
        const double* p = box->m_vertices[i]->m_pos;
        // The bounds are strict, so for the box the vertices at 50 belong to the middle part
        // alone, and those at 25 and 75 to the lower and upper part alone.
        const bool in[4] = {true, p[0] > 50, p[0] > 25 && p[0] < 75, p[0] < 50};
        for (int c = 0; c < 4; ++c)
            if (in[c]) {
                ++count[c];
                for (int k = 0; k < 3; ++k)
                    sum[c][k] += p[k];
            }
    }
    for (int c = 0; c < 4; ++c) {
        // Enough vertices in each part to keep the box clear of the case tested at the end, where
        // parts with too few of them take the centroid instead.
        ASSERT_GT(count[c], 4);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(box->m_centres[c][k], sum[c][k] / count[c], 1e-12) << c << " " << k;
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(centroid[k], box->m_centres[0][k]);

    // A single grid of 2 x 2: four vertices, every part takes the centroid.
    const double pts[12] = {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 4};
    // Two vertices lie at 0 and two at 10 on the first axis, so the middle part is empty and a
    // mean of its own would divide by zero. The centroid is (5, 5, 1), the 1 coming from the
    // single raised corner, 4 / 4.
    const std::int32_t ids[4] = {1, 2, 3, 4};
    cGamutObject3D flap(PointList(4, 3, pts), IndexList(4, 1, ids), 1, 2);
    flap.ComputeCentres();
    const double mean[3] = {5, 5, 1};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_DOUBLE_EQ(flap.m_centres[c][k], mean[k]) << c;
}

// Compares three inside queries with the parity count at random points. Points within 1e-9 of a
// face are skipped, since rounding could decide them differently in each method.
TEST(GamutQuery, InsideTestsAgreeWithParityOverAllFaces)
{
    for (Solid& solid : TestSolids()) {
        cGamutObject3D& s = *solid.s;
        // Face boxes grown by the tolerance: only faces whose box holds the
        // point can lie within it.
        std::vector<std::array<double, 6>> boxes;
        for (int f = 0; f < s.m_faces.m_count; ++f) {
            const auto t = Corners(s, f);
            std::array<double, 6> b;
            for (int a = 0; a < 3; ++a) {
                b[a] = std::min({t[0][a], t[1][a], t[2][a]}) - 1e-9;
                b[3 + a] = std::max({t[0][a], t[1][a], t[2][a]}) + 1e-9;
            }
            boxes.push_back(b);
        }
        // The box test rejects most faces with a few comparisons, so the closest-point routine
        // runs only where a face can be within the tolerance.
        auto nearFace = [&](const Vec& p) {
            for (int f = 0; f < s.m_faces.m_count; ++f) {
                const auto& b = boxes[std::size_t(f)];
                if (p[0] < b[0] || p[1] < b[1] || p[2] < b[2] || p[0] > b[3] || p[1] > b[4] || p[2] > b[5])
                    continue;
                const auto t = Corners(s, f);
                const Vec q = ClosestOnTriangle(p, t[0], t[1], t[2]);
                if (std::sqrt(Dot(Sub(q, p), Sub(q, p))) < 1e-9)
                    return true;
            }
            return false;
        };
        // The sanitizers check fewer points, with the same shares below.
        const int count = quarel::test::SizeForBuild(10000, 3000);
        int checked = 0, inside = 0, index = 0;
        for (const Vec& p : SeededPoints(s, count, 60)) {
            if (nearFace(p))
                continue;
            // The full distance for every tenth point.
            const double nearSurface = index++ % 10 == 0 ? BruteSurfaceDistance(s, p) : 0.0;
            // For the nine points in ten without a full distance, nearSurface is 0, and the lower
            // bounds below then only catch distances left at -1.
            const bool expected = BruteInside(s, p);
            ++checked;
            inside += expected;
            ASSERT_EQ(s.IsInside(p.data()), expected) << solid.name << " " << p[0] << " " << p[1] << " " << p[2];
            double d1 = -1, d2 = -1;
            ASSERT_EQ(s.IsInsideNearest(p.data(), &d1), expected) << solid.name;
            ASSERT_EQ(s.SurfaceDistance(p.data(), &d2), expected) << solid.name;
            // Both distances run along a line to a surface point: never
            // shorter than the distance to the surface.
            EXPECT_GE(d2, nearSurface - 1e-9) << solid.name;
            // The distance from IsInsideNearest is compared only for points inside the solid,
            // while that from SurfaceDistance is compared on both sides.
            if (expected) {
                EXPECT_GE(d1, nearSurface - 1e-9) << solid.name;
            }
        }
        // At most about one point in a hundred may be skipped as too close to a face, so the skip
        // cannot hide a wide disagreement.
        EXPECT_GT(checked, count * 99 / 100) << solid.name;
        // Both answers have to occur often enough to mean something. The octahedron fills 4/3 *
        // 50^3 of a box of 140^3, about 6 %, which is only a little over the 5 % asked for, so a
        // wider margin in SeededPoints would break this check.
        EXPECT_GT(inside, count / 20) << solid.name;
        EXPECT_LT(inside, checked - count / 20) << solid.name;
    }
}

// Known distances for the box from 0 to 100. Points on the surface count as inside with distance
// 0, whether they fall within a face, on a corner or on a vertex. From 90 the line crosses the box
// at 0 and at 100, and the nearer crossing gives 10.
TEST(GamutQuery, DistancesOnAndBeyondTheSurface)
{
    auto box = Box(5, 100.0);
    ASSERT_NE(box, nullptr);
    struct Case {
        Vec p;
        bool inside;
        double distance;
    };
    const Case cases[] = {
        {{100, 33, 47}, true, 0.0},    // on a face
        {{0, 0, 0}, true, 0.0},        // a corner
        {{50, 100, 25}, true, 0.0},    // a vertex inside a face
        {{150, 50, 50}, false, 50.0},  // beyond the solid on the line's main axis
        {{50, 50, -30}, false, 30.0},
        {{90, 50, 50}, true, 10.0},    // between the two crossings
        {{50, 50, 50}, true, 50.0},
    };
    for (const Case& c : cases) {
        // A value that no distance can take, so a query that leaves d alone is noticed.
        double d = -1;
        EXPECT_EQ(box->SurfaceDistance(c.p.data(), &d), c.inside) << c.p[0] << " " << c.p[1] << " " << c.p[2];
        EXPECT_NEAR(d, c.distance, 1e-12) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
    const Vec between = {90, 50, 50};
    double d = -1;
    EXPECT_TRUE(box->IsInside(between.data()));
    EXPECT_TRUE(box->IsInsideNearest(between.data(), &d));
    EXPECT_NEAR(d, 10.0, 1e-12);
    // For a point outside only the answer of IsInsideNearest is checked, not the distance.
    const Vec beyond = {150, 50, 50};
    d = -1;
    EXPECT_FALSE(box->IsInsideNearest(beyond.data(), &d));
}

TEST(GamutQuery, NearestSurfacePointIsTheBruteForceMinimum)
{
    // The second set halves the second axis and doubles the third, so the closest point can differ
    // from the unweighted one.
    const Vec weightSets[] = {{1, 1, 1}, {1, 0.5, 2}};
    for (Solid& solid : TestSolids()) {
        cGamutObject3D& s = *solid.s;
        for (const Vec& w : weightSets) {
            for (const Vec& p : SeededPoints(s, 400, 61)) {
                double out[3];
                ASSERT_EQ(s.NearestSurfacePoint(p.data(), out, w.data()), 0);
                // Distances are compared instead of points, because several surface points can be
                // equally near, as from the middle of the box.
                const double expected = BruteSurfaceDistance(s, p, w);
                // The weighted length from the query to the returned point, measured in the same
                // way as the reference.
                double got = 0;
                for (int k = 0; k < 3; ++k)
                    got += (w[k] * (out[k] - p[k])) * (w[k] * (out[k] - p[k]));
                ASSERT_NEAR(std::sqrt(got), expected, 1e-12)
                    << solid.name << " " << p[0] << " " << p[1] << " " << p[2] << " w " << w[1];
                // The answer lies on the surface.
                EXPECT_LT(BruteSurfaceDistance(s, At(out)), 1e-9) << solid.name;
            }
        }
    }
}

// The search at a hue begins at the nearest vertex within the hue tolerance, so its result may
// miss the true minimum. It is therefore held between two bounds: at most the distance to that
// vertex and at least the distance to the surface.
TEST(GamutQuery, NearestAtHueStartsFromAVertexOfThatHue)
{
    auto s = SrgbSolid(9);
    ASSERT_NE(s, nullptr);
    const double w[3] = {1, 1, 1};
    // A tolerance of 360 switches the hue filter off. If no vertex lies within the tolerance the
    // result stays 1e300, and an upper bound taken from it then holds for any answer.
    auto nearestVertex = [&](const double* p, double tol, double hue) {
        double best = 1e300;
        for (int i = 0; i < s->m_vertices.m_count; ++i) {
            double lch[3];
            LabToLCh(s->m_vertices[i]->m_pos, lch);
            if (tol < 360 && std::fabs(HueAngleDifference(lch[2], hue)) > tol)
                continue;
            best = std::min(best, std::sqrt(cGamutObject3D::SquaredDistance(s->m_vertices[i]->m_pos, p)));
        }
        return best;
    };
    int greyChecked = 0;
    for (int h = 0; h < 360; h += 5) {
        const double rad = h * M_PI / 180.0;
        // Chromatic query: no farther than the nearest vertex of its hue,
        // and no nearer than the surface.
        const double p[3] = {55, 40 * std::cos(rad), 40 * std::sin(rad)};
        double out[3];
        ASSERT_EQ(s->NearestSurfacePointAtHue(p, out, w, 10.0), 0);
        const double got = std::sqrt(cGamutObject3D::SquaredDistance(out, p));
        EXPECT_LE(got, nearestVertex(p, 10.0, h) + 1e-12) << h;
        EXPECT_GE(got, BruteSurfaceDistance(*s, At(p)) - 1e-9) << h;
        // Grey query: every vertex counts, whatever its hue.
        const double g[3] = {55, 3.9 * std::cos(rad), 3.9 * std::sin(rad)};
        ASSERT_EQ(s->NearestSurfacePointAtHue(g, out, w, 1.0), 0);
        // At a chroma of 3.9 the hue says little, so the query must do as well as the nearest
        // vertex of any hue, even though it was given a tolerance of 1 degree.
        const double all = nearestVertex(g, 360, 0), atHue = nearestVertex(g, 1.0, h);
        EXPECT_LE(std::sqrt(cGamutObject3D::SquaredDistance(out, g)), all + 1e-12) << h;
        // Counts the hues where a start limited to vertices of that hue would have been more than
        // 1 farther away, that is, where the check above can tell the two behaviours apart.
        greyChecked += atHue > all + 1.0;
    }
    EXPECT_GT(greyChecked, 0);  // some grey queries would have started farther away
}

TEST(GamutQuery, ExtremesClampAndRescale)
{
    auto s = SrgbSolid(9);
    ASSERT_NE(s, nullptr);
    double lo[3], hi[3];
    s->Extremes(0, lo, hi);
    double minL = 1e300, maxL = -1e300;
    for (int i = 0; i < s->m_vertices.m_count; ++i) {
        minL = std::min(minL, s->m_vertices[i]->m_pos[0]);
        maxL = std::max(maxL, s->m_vertices[i]->m_pos[0]);
    }
    EXPECT_EQ(lo[0], minL);
    EXPECT_EQ(hi[0], maxL);
    // An axis outside 0 to 2 must leave the output arrays as they were.
    double untouched[3] = {7, 7, 7};
    s->Extremes(3, untouched, untouched);  // no such axis
    EXPECT_EQ(untouched[0], 7.0);

    // Clamp a* into -20..20: only the vertices outside move.
    PointList before, extras;
    // Keeps a copy of the positions, since clamping overwrites them in place.
    ASSERT_EQ(s->ExportVertices(before, extras), 0);
    // The indexes are built here so that the clamp has something to discard. They describe the old
    // positions and would lead queries astray afterwards, hence the null check that follows.
    ASSERT_EQ(s->BuildSpatialIndexes(), 0);
    s->ClampAxis(1, -20, 20);
    EXPECT_EQ(s->m_faceIndex, nullptr);
    for (int i = 0; i < s->m_vertices.m_count; ++i) {
        const double a = before.Row(i)[1];
        EXPECT_EQ(s->m_vertices[i]->m_pos[1], std::max(std::min(a, 20.0), -20.0));
        EXPECT_EQ(s->m_vertices[i]->m_pos[0], before.Row(i)[0]);
    }
    // Each face keeps its own copy of its corner positions, three coordinates per corner, and the
    // copy has to follow when the vertices move.
    for (int f = 0; f < s->m_faces.m_count; ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(s->m_faces[f]->m_cornerPos[3 * k + 1], s->m_faces[f]->m_corner[k]->m_pos[1]);

    // Rescale L* onto 0..100: the extremes land exactly.
    ASSERT_EQ(s->RescaleAxis(0, 0, 100), 0);
    s->Extremes(0, lo, hi);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(hi[0], 100.0);
    // Edge lengths are stored as well and must match the rescaled positions.
    for (int e = 0; e < s->m_edges.m_count; ++e) {
        const HullEdge* edge = s->m_edges[e];
        EXPECT_NEAR(edge->m_length,
                    std::sqrt(cGamutObject3D::SquaredDistance(edge->m_end[0]->m_pos, edge->m_end[1]->m_pos)), 1e-12);
    }

    // A flat solid has no extent on its third axis: nothing changes.
    const double pts[12] = {0, 0, 5, 10, 0, 5, 0, 10, 5, 10, 10, 5};
    // The third coordinate is 5 at every vertex. Stretching that axis would divide by an extent of
    // zero and spread NaN through the positions, so RescaleAxis has to refuse with a nonzero
    // result. The first axis of the same solid still rescales, taking 10 to 100.
    const std::int32_t ids[4] = {1, 2, 3, 4};
    cGamutObject3D flat(PointList(4, 3, pts), IndexList(4, 1, ids), 1, 2);
    EXPECT_NE(flat.RescaleAxis(2, 0, 100), 0);
    for (int i = 0; i < flat.m_vertices.m_count; ++i)
        EXPECT_EQ(flat.m_vertices[i]->m_pos[2], 5.0);
    for (int f = 0; f < flat.m_faces.m_count; ++f)
        for (double c : flat.m_faces[f]->m_cornerPos)
            EXPECT_FALSE(std::isnan(c));
    EXPECT_EQ(flat.RescaleAxis(0, 0, 100), 0);
    EXPECT_EQ(flat.m_vertices[1]->m_pos[0], 100.0);
}

// Covers the largest vertex id, the export of positions with their extra values, and writing both
// back.
TEST(GamutQuery, VertexIdsExportAndReplacement)
{
    auto box = Box(3, 100.0);
    ASSERT_NE(box, nullptr);
    // The ids of the 3 x 3 x 3 grid go up to 26. m_nextId takes part in the maximum: 100 raises
    // the result, while 0 leaves it to the vertices.
    EXPECT_EQ(box->MaxVertexId(), 26);
    box->m_nextId = 100;
    EXPECT_EQ(box->MaxVertexId(), 100);
    box->m_nextId = 0;
    EXPECT_EQ(box->MaxVertexId(), 26);

    PointList pos, extras;
    ASSERT_EQ(box->ExportVertices(pos, extras), 0);
    ASSERT_EQ(pos.m_count, box->m_vertices.m_count);
    EXPECT_EQ(pos.m_dim, 3);
    // A solid without extra values still exports a row for each vertex, only with no columns.
    EXPECT_EQ(extras.m_count, box->m_vertices.m_count);
    EXPECT_EQ(extras.m_dim, 0);

    // Wrong row counts: 6 and nothing moves.
    PointList shortList(pos.m_count - 1, 3, pos.m_data);
    PointList values;
    // Both columns of row i hold i, so a value that ends up at the wrong vertex can be recognised.
    values.Resize(pos.m_count, 2);
    for (int i = 0; i < values.m_count; ++i)
        values.Row(i)[0] = values.Row(i)[1] = i;
    PointList moved(pos);
    for (int i = 0; i < moved.m_count; ++i)
        moved.Row(i)[2] += 1000;
    // First the positions and then the extra values have the wrong number of rows. The sizes must
    // be checked before anything is written, or the second call would leave the vertices moved by
    // 1000.
    EXPECT_EQ(box->SetVertices(shortList, values), 6);
    EXPECT_EQ(box->SetVertices(moved, PointList(3, 2, values.m_data)), 6);
    for (int i = 0; i < pos.m_count; ++i)
        EXPECT_EQ(box->m_vertices[i]->m_pos[2], pos.Row(i)[2]);

    ASSERT_EQ(box->SetVertices(moved, values), 0);
    for (int i = 0; i < pos.m_count; ++i) {
        EXPECT_EQ(box->m_vertices[i]->m_pos[2], pos.Row(i)[2] + 1000);
        ASSERT_EQ(box->m_vertices[i]->m_valueCount, 2);
        EXPECT_EQ(box->m_vertices[i]->m_values[1], i);
    }
    // The faces' copies of the corner positions have to follow a replacement too; entry 2 is the
    // third coordinate of corner 0.
    for (int f = 0; f < box->m_faces.m_count; ++f)
        EXPECT_EQ(box->m_faces[f]->m_cornerPos[2], box->m_faces[f]->m_corner[0]->m_pos[2]);
    PointList pos2, extras2;
    ASSERT_EQ(box->ExportVertices(pos2, extras2), 0);
    EXPECT_EQ(extras2.m_dim, 2);
    EXPECT_EQ(extras2.Row(4)[0], 4.0);
}

TEST(GamutQuery, TopologyDumpGoesOnlyIntoTheDiagnosticsFolder)
{
    // Two unit boxes side by side, one solid.
    CubeGrid cube(2);
    PointList pts = cube.Device(1.0), second = cube.Device(1.0);
    IndexList ids(cube.ids);
    // The second box is moved by 2, leaving a gap of 1, and its ids are raised by 10 so that they
    // do not merge with those of the first, which run from 0 to 7.
    for (int i = 0; i < second.m_count; ++i) {
        second.Row(i)[0] += 2;
        pts.Append(second.Row(i));
        const std::int32_t id = cube.ids.Row(i)[0] + 10;
        ids.Append(&id);
    }
    // Six 2 x 2 grids for each box make 12.
    cGamutObject3D s(pts, ids, 12, 2);

    // Without a folder nothing is written, not even into the working folder.
    const fs::path work = quarel::test::MakeTempDir("topology-cwd");
    const fs::path before = fs::current_path();
    fs::current_path(work);
    EXPECT_FALSE(s.DumpTopology("topology.txt"));
    EXPECT_FALSE(s.DumpPoints());
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(work));

    // Names that would leave the folder, and a folder that is missing.
    const fs::path dir = quarel::test::MakeTempDir("topology-dump");
    // A folder that does not exist makes the dump fail; the check further down shows that nothing
    // was written beside it either.
    s.m_diagnosticsFolder = (dir / "missing").string();
    EXPECT_FALSE(s.DumpTopology("topology.txt"));
    s.m_diagnosticsFolder = dir.string();
    // A name that climbs out of the folder is refused, as is an empty one.
    EXPECT_FALSE(s.DumpTopology("../topology.txt"));
    EXPECT_FALSE(s.DumpTopology(""));
    EXPECT_TRUE(fs::is_empty(dir));

    ASSERT_TRUE(s.DumpTopology("topology.txt"));
    const std::string text = quarel::test::ReadWholeFile(dir / "topology.txt");
    // A vertex row has the index, the id, the position and the edges meeting there: vertex 0 is an
    // end of edges 0, 1 and 10. An edge row has the ids of its ends and the two faces it joins, so
    // edge 0 runs from id 0 to id 1 between faces 0 and 4. A face row lists corner ids and then
    // edge indexes. Index and id can differ, as in vertex row 5 with id 6. The second box begins
    // at vertex 8, edge 18 and face 12. The tabs, including those at line ends, are part of the
    // comparison.
    const std::string expected = R"(Vertices
0	0	0.000000	0.000000	0.000000	0	1	10	
1	1	0.000000	0.000000	1.000000	0	2	3	11	12	
2	2	0.000000	1.000000	0.000000	1	2	4	13	16	
3	3	0.000000	1.000000	1.000000	3	4	14	15	17	
4	4	1.000000	0.000000	0.000000	5	6	10	11	16	
5	6	1.000000	1.000000	0.000000	5	7	8	13	14	
6	5	1.000000	0.000000	1.000000	6	7	9	12	17	
7	7	1.000000	1.000000	1.000000	8	9	15	
8	10	2.000000	0.000000	0.000000	18	19	28	
9	11	2.000000	0.000000	1.000000	18	20	21	29	30	
10	12	2.000000	1.000000	0.000000	19	20	22	31	34	
11	13	2.000000	1.000000	1.000000	21	22	32	33	35	
12	14	3.000000	0.000000	0.000000	23	24	28	29	34	
13	16	3.000000	1.000000	0.000000	23	25	26	31	32	
14	15	3.000000	0.000000	1.000000	24	25	27	30	35	
15	17	3.000000	1.000000	1.000000	26	27	33	
Edges
0	0	1	0	4		0	
1	2	0	0	8		0	
2	1	2	0	1		0	
3	3	1	1	10		0	
4	2	3	1	6		0	
5	4	6	2	9		0	
6	5	4	2	5		0	
7	6	5	2	3		0	
8	7	6	3	7		0	
9	5	7	3	11		0	
10	0	4	4	8		0	
11	4	1	4	5		0	
12	1	5	5	10		0	
13	6	2	6	9		0	
14	3	6	6	7		0	
15	7	3	7	11		0	
16	2	4	8	9		0	
17	5	3	10	11		0	
18	10	11	12	16		0	
19	12	10	12	20		0	
20	11	12	12	13		0	
21	13	11	13	22		0	
22	12	13	13	18		0	
23	14	16	14	21		0	
24	15	14	14	17		0	
25	16	15	14	15		0	
26	17	16	15	19		0	
27	15	17	15	23		0	
28	10	14	16	20		0	
29	14	11	16	17		0	
30	11	15	17	22		0	
31	16	12	18	21		0	
32	13	16	18	19		0	
33	17	13	19	23		0	
34	12	14	20	21		0	
35	15	13	22	23		0	
Faces
0	0		0	1	2		0	2	1		no intersection
1	1		1	3	2		2	3	4		no intersection
2	2		4	6	5		5	7	6		no intersection
3	3		6	7	5		7	8	9		no intersection
4	4		0	4	1		10	11	0		no intersection
5	5		4	5	1		11	6	12		no intersection
6	6		2	3	6		4	14	13		no intersection
7	7		3	7	6		14	15	8		no intersection
8	8		2	4	0		1	16	10		no intersection
9	9		2	6	4		16	13	5		no intersection
10	10		1	5	3		12	17	3		no intersection
11	11		5	7	3		17	9	15		no intersection
12	12		10	11	12		18	20	19		no intersection
13	13		11	13	12		20	21	22		no intersection
14	14		14	16	15		23	25	24		no intersection
15	15		16	17	15		25	26	27		no intersection
16	16		10	14	11		28	29	18		no intersection
17	17		14	15	11		29	24	30		no intersection
18	18		12	13	16		22	32	31		no intersection
19	19		13	17	16		32	33	26		no intersection
20	20		12	14	10		19	34	28		no intersection
21	21		12	16	14		34	31	23		no intersection
22	22		11	15	13		30	35	21		no intersection
23	23		15	17	13		35	27	33		no intersection
)";
    EXPECT_EQ(text, expected);
    ASSERT_TRUE(s.DumpPoints());
    const std::string points = quarel::test::ReadWholeFile(dir / "gamutobjectpoints.txt");
    // Each of these lines is 27 characters long, so 54 covers the first two vertices. The 16 line
    // ends match the eight vertices of each box.
    EXPECT_EQ(points.substr(0, 54), "0.000000 0.000000 0.000000\n0.000000 0.000000 1.000000\n");
    EXPECT_EQ(std::count(points.begin(), points.end(), '\n'), 16);
}

TEST(GamutQuery, FaceAndOpenEdgeDumps)
{
    // One 2 x 2 grid: two triangles, four open edges.
    const double pts[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5};
    const std::int32_t ids[4] = {1, 2, 3, 4};
    cGamutObject3D s(PointList(4, 3, pts), IndexList(4, 1, ids), 1, 2);
    ASSERT_EQ(s.m_faces.m_count, 2);
    PtrArray<GamutFace> list(10);
    // The list holds only the second face, so the files must contain that face and not the whole
    // solid.
    list.Append(s.m_faces[1]);
    // The code selects the words at the end of the face's line, here "coplanar include".
    s.m_faces[1]->m_code = 3;

    EXPECT_FALSE(s.DumpFaceList("faces.txt", list));  // no folder
    const fs::path dir = quarel::test::MakeTempDir("face-dumps");
    s.m_diagnosticsFolder = dir.string();
    ASSERT_TRUE(s.DumpFaceList("faces.txt", list));
    ASSERT_TRUE(s.DumpFaceTriangles("triangles.txt", list));
    ASSERT_TRUE(s.DumpOpenEdges("open.txt"));
    ASSERT_TRUE(s.DumpOpenEdgeFaces("openfaces.txt"));

    const GamutFace* f = s.m_faces[1];
    char line[200];
    // The leading 0 is the place in the list, not the face's place in the solid. Corners are
    // written by their ids and edges by their indexes.
    std::snprintf(line, sizeof line, "0\t\t%d\t%d\t%d\t\t%d\t%d\t%d\tcoplanar include\n", f->m_corner[0]->m_number,
                  f->m_corner[1]->m_number, f->m_corner[2]->m_number, f->m_edge[0]->m_index, f->m_edge[1]->m_index,
                  f->m_edge[2]->m_index);
    EXPECT_EQ(quarel::test::ReadWholeFile(dir / "faces.txt"), line);
    std::string triangles;
    // The first corner is repeated at the end, so the four points trace a closed outline.
    for (int k : {0, 1, 2, 0}) {
        const HullVertex* v = f->m_corner[k];
        std::snprintf(line, sizeof line, "%f\t%f\t%f\t%d\n", v->m_pos[0], v->m_pos[1], v->m_pos[2], v->m_number);
        triangles += line;
    }
    EXPECT_EQ(quarel::test::ReadWholeFile(dir / "triangles.txt"), triangles);
    const std::string open = quarel::test::ReadWholeFile(dir / "open.txt");
    EXPECT_EQ(std::count(open.begin(), open.end(), '\n'), 12);  // four edges, three lines each
    // An open edge is written as its first end, its second end and the first end again, three
    // lines like the corners of a flat triangle.
    EXPECT_EQ(open.find("0.000000\t0.000000\t0.000000\n1.000000\t0.000000\t0.000000\n0.000000\t0.000000\t0.000000\n"),
              0u);
    const std::string openFaces = quarel::test::ReadWholeFile(dir / "openfaces.txt");
    EXPECT_EQ(std::count(openFaces.begin(), openFaces.end(), '\n'), 12);
    EXPECT_NE(openFaces.find("1.000000\t1.000000\t0.500000\n"), std::string::npos);
}

// Queries on a solid without faces have to answer without reading any: points are outside, the
// outputs keep their starting values and the nearest-point calls report missing data. The two
// repair calls only need to return.
TEST(GamutQuery, EmptySolidAnswersOutside)
{
    cGamutObject3D s;
    const double p[3] = {1, 2, 3}, w[3] = {1, 1, 1};
    double out[3] = {-1, -1, -1}, d = -1;
    EXPECT_FALSE(s.IsInside(p));
    EXPECT_FALSE(s.IsInsideNearest(p, &d));
    EXPECT_FALSE(s.SurfaceDistance(p, &d));
    EXPECT_EQ(d, -1);
    EXPECT_EQ(s.NearestSurfacePoint(p, out, w), NumericStatus::MissingData);
    EXPECT_EQ(s.NearestSurfacePointAtHue(p, out, w, 10.0), NumericStatus::MissingData);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(s.MaxVertexId(), 0);
    s.RemoveDanglingFaces();
    s.OrientFaces();

    // Vertices without faces: the nearest point is a vertex.
    const double pts[6] = {0, 0, 0, 2, 2, 2};
    // Two grids of a single point give vertices but no faces. From (1, 2, 3) the squared distance
    // is 14 to the first vertex and 2 to the second, so the answer is (2, 2, 2).
    const std::int32_t ids[2] = {1, 2};
    cGamutObject3D loose(PointList(2, 3, pts), IndexList(2, 1, ids), 2, 1);
    EXPECT_FALSE(loose.IsInside(p));
    ASSERT_EQ(loose.NearestSurfacePoint(p, out, w), 0);
    EXPECT_EQ(out[0], 2.0);
}

// The same pairs of points are used as a segment, which counts only crossings between them, and as
// an infinite line, which crosses the box twice in each case.
TEST(GamutQuery, SegmentAndLineCrossings)
{
    auto box = Box(5, 100.0);
    ASSERT_NE(box, nullptr);
    struct Case {
        Vec p, q;
        int hits;
    };
    // The second and third coordinate, 40 and 62, lie off the box's grid lines at multiples of 25
    // and off both diagonals of their grid cell. The line therefore passes through the inside of a
    // triangle on each side and cannot be counted twice at a shared edge.
    const Case cases[] = {
        {{-10, 40, 62}, {110, 40, 62}, 2},  // through the box
        {{10, 40, 62}, {110, 40, 62}, 1},   // from inside out
        {{10, 40, 62}, {90, 40, 62}, 0},    // inside
        {{-10, 40, 62}, {-5, 40, 62}, 0},   // outside, short of the box
    };
    for (const Case& c : cases) {
        double hits[3 * 8];
        // The count goes in as the number of points the array can take and comes back as the
        // number found, so it has to be set again before each call.
        int count = 8;
        EXPECT_EQ(box->SegmentHits(c.p.data(), c.q.data(), hits, count), c.hits > 0);
        EXPECT_EQ(count, c.hits);
        for (int i = 0; i < count; ++i) {
            // Either side may come first, as the order of the hits is not checked.
            EXPECT_TRUE(std::fabs(hits[3 * i]) < 1e-12 || std::fabs(hits[3 * i] - 100) < 1e-12);
            EXPECT_NEAR(hits[3 * i + 1], 40, 1e-12);
        }
        // Here one crossing is enough, and the answer must agree with the counted version.
        double first[3];
        EXPECT_EQ(box->AnySegmentHit(c.p.data(), c.q.data(), first), c.hits > 0);
        // The infinite line always meets both faces.
        count = 8;
        EXPECT_TRUE(box->LineHits(c.p.data(), c.q.data(), hits, count));
        EXPECT_EQ(count, 2);
        count = 1;  // capacity one: the rest are ignored
        EXPECT_TRUE(box->LineHits(c.p.data(), c.q.data(), hits, count));
        EXPECT_EQ(count, 1);
    }
}
