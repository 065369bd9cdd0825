/*
 * Runs two triangulation factories through one Build helper in two to five dimensions and measures
 * the simplices they return. Hand-made sites fix the expected vertex numbers, and random sites
 * compare the summed simplex volume with Qhull's hull volume. CreateDelaunayTriangulation is
 * expected to use the hull's vertices alone, CreateTriangulationFromPoints the inner points as
 * well. CollectTriangles hands out heap records, which the Triangles helper frees.
 */
#include "viewer/geometry/DelaunayTriangulation.h"

#include "HullOracle.h"
#include "viewer/geometry/PointList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

using hulltest::Points;

namespace {

using Factory = cDelaunayTriangulation* (*)(const PointList&, std::int32_t&);

// The error starts at -1, a value no test expects, so a factory that leaves it unset fails the
// check.
struct Triangulation
{
    std::unique_ptr<cDelaunayTriangulation> t;
    int error = -1;
};

Triangulation Build(const Points& p, Factory factory)
{
    Triangulation r;
    PointList list = p.List();
    r.t.reset(factory(list, r.error));
    return r;
}

Points MakeSites(int dim, std::initializer_list<double> xyz)
{
    Points p;
    p.dim = dim;
    p.xyz = xyz;
    return p;
}

// Owns the records that CollectTriangles adds and deletes them at the end of its scope. They stay
// readable after the triangulation is gone, which the copy test relies on.
struct Triangles
{
    PtrArray<TriangleRecord> list{10};
    ~Triangles()
    {
        for (int i = 0; i < list.m_count; ++i)
            delete list[i];
    }
    // The inner set forgets the order of the corners; the multiset keeps repeats, which matter
    // because a face shared by two simplices is reported once for each.
    std::multiset<std::set<int>> Numbers() const
    {
        std::multiset<std::set<int>> s;
        for (int i = 0; i < list.m_count; ++i)
            s.insert({list[i]->m_vertex[0].m_number, list[i]->m_vertex[1].m_number, list[i]->m_vertex[2].m_number});
        return s;
    }
};

// A simplex has m_dim + 1 vertices, hence the <= in the loop. Callers that add up volumes take the
// absolute value, so parts of opposite sign cannot cancel.
double SimplexVolume(const DelaunaySimplex& s)
{
    std::vector<const double*> v;
    for (int i = 0; i <= s.m_dim; ++i)
        v.push_back(s.m_vertex[i].m_coord);
    return double(hulltest::SimplexVolume(v, s.m_dim));
}

std::set<int> Numbers(const DelaunaySimplex& s)
{
    std::set<int> n;
    for (int i = 0; i <= s.m_dim; ++i)
        n.insert(s.m_vertex[i].m_number);
    return n;
}

// The sine of 60 degrees: it places the three equator points 120 degrees apart on the unit circle.
const double kRoot3Half = std::sqrt(3.0) / 2.0;

} // namespace

TEST(DelaunayTriangulation, TetrahedronAndBipyramid)
{
    Triangulation tet = Build(MakeSites(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}), CreateDelaunayTriangulation);
    ASSERT_EQ(tet.error, 0);
    EXPECT_EQ(tet.t->m_simplices.m_count, 1);
    Triangles tri;
    EXPECT_EQ(tet.t->CollectTriangles(tri.list), 0);
    EXPECT_EQ(tri.Numbers(), (std::multiset<std::set<int>>{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}));

    // Equator first: two tetrahedra sharing the equator triangle.
    Triangulation eq = Build(MakeSites(3, {1, 0, 0, -0.5, kRoot3Half, 0, -0.5, -kRoot3Half, 0, 0, 0, 1, 0, 0, -1}),
                             CreateDelaunayTriangulation);
    ASSERT_EQ(eq.error, 0);
    // The five points lie on one sphere, so the Delaunay condition alone allows both two and three
    // tetrahedra. The order of the input settles it, here and in the next block.
    ASSERT_EQ(eq.t->m_simplices.m_count, 2);
    Triangles eqTri;
    eq.t->CollectTriangles(eqTri.list);
    EXPECT_EQ(eqTri.list.m_count, 8);
    EXPECT_EQ(eqTri.Numbers().count({0, 1, 2}), 2u);
    EXPECT_EQ(Numbers(*eq.t->m_simplices[0]), (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(Numbers(*eq.t->m_simplices[1]), (std::set<int>{0, 1, 2, 4}));

    // Apexes first: three tetrahedra around the axis.
    Triangulation ax = Build(MakeSites(3, {0, 0, 1, 0, 0, -1, 1, 0, 0, -0.5, kRoot3Half, 0, -0.5, -kRoot3Half, 0}),
                             CreateDelaunayTriangulation);
    ASSERT_EQ(ax.error, 0);
    ASSERT_EQ(ax.t->m_simplices.m_count, 3);
    double total = 0.0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Numbers(*ax.t->m_simplices[i]).count(0), 1u);
        EXPECT_EQ(Numbers(*ax.t->m_simplices[i]).count(1), 1u);
        total += std::fabs(SimplexVolume(*ax.t->m_simplices[i]));
    }
    // The equator triangle has area 3 * kRoot3Half / 2, about 1.299; two pyramids of height 1 on
    // it hold 2 * 1.299 / 3, about 0.866.
    EXPECT_NEAR(total, 2.0 * (3.0 * kRoot3Half / 2.0) / 3.0, 1e-15);
}

TEST(DelaunayTriangulation, SquareAndItsInnerPoints)
{
    const Points square = MakeSites(2, {0, 0, 1, 0, 1, 1, 0, 1});
    Triangulation sq = Build(square, CreateDelaunayTriangulation);
    ASSERT_EQ(sq.error, 0);
    Triangles tri;
    sq.t->CollectTriangles(tri.list);
    EXPECT_EQ(tri.list.m_count, 2);

    struct Case {
        double x, y;
        // Expected triangle counts. The hull factory drops the inner point and stays at 2.
        // Otherwise a point on the diagonal splits one triangle in two and leaves the other,
        // giving 3, while a point strictly inside one splits it in three, giving 4.
        int fromHull, fromPoints;
    };
    // The first triangle is (0, 1, 2): the diagonal runs from 0 to 2.
    for (const Case& c : {Case{0.5, 0.5, 2, 3}, Case{0.7, 0.2, 2, 4}, Case{0.2, 0.7, 2, 4}}) {
        Points p = square;
        p.xyz.insert(p.xyz.end(), {c.x, c.y});
        Triangulation hullOnly = Build(p, CreateDelaunayTriangulation);
        Triangulation all = Build(p, CreateTriangulationFromPoints);
        ASSERT_EQ(hullOnly.error, 0);
        ASSERT_EQ(all.error, 0);
        Triangles a, b;
        hullOnly.t->CollectTriangles(a.list);
        all.t->CollectTriangles(b.list);
        EXPECT_EQ(a.list.m_count, c.fromHull) << c.x << "," << c.y;
        EXPECT_EQ(b.list.m_count, c.fromPoints) << c.x << "," << c.y;
        std::set<int> used;
        for (const std::set<int>& t : a.Numbers())
            used.insert(t.begin(), t.end());
        EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3}));
        used.clear();
        double area = 0.0;
        for (int i = 0; i < all.t->m_simplices.m_count; ++i) {
            const std::set<int> n = Numbers(*all.t->m_simplices[i]);
            used.insert(n.begin(), n.end());
            area += std::fabs(SimplexVolume(*all.t->m_simplices[i]));
        }
        EXPECT_EQ(used, (std::set<int>{0, 1, 2, 3, 4}));
        // Triangles left in place under their own pieces would push this sum above 1.
        EXPECT_DOUBLE_EQ(area, 1.0);
    }
}

TEST(DelaunayTriangulation, TriangleWeights)
{
    TriangleRecord t;
    const double corners[3][2] = {{0.1, 0.2}, {2.0, 0.4}, {0.7, 1.9}};
    for (int i = 0; i < 3; ++i)
        t.m_vertex[i] = HullVertexND(2, corners[i], i);
    for (int i = 0; i < 3; ++i) {
        double w[3] = {-1, -1, -1};
        t.Weights(corners[i], w);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(w[k], i == k ? 1.0 : 0.0, 1e-12) << i << " " << k;
    }
    std::mt19937 gen(2);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int n = 0; n < 100; ++n) {
        double a = u(gen), b = u(gen);
        // Folds the far half of the unit square back into the triangle: a = 0.8, b = 0.7 becomes
        // 0.2, 0.3. The point p then lies inside, with a and b as the weights of corners 1 and 2.
        if (a + b > 1.0) {
            a = 1.0 - a;
            b = 1.0 - b;
        }
        const double p[2] = {corners[0][0] + a * (corners[1][0] - corners[0][0]) + b * (corners[2][0] - corners[0][0]),
                             corners[0][1] + a * (corners[1][1] - corners[0][1]) + b * (corners[2][1] - corners[0][1])};
        double w[3];
        t.Weights(p, w);
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0, 1e-12);
        EXPECT_NEAR(w[1], a, 1e-9);
        EXPECT_NEAR(w[2], b, 1e-9);
    }
    TriangleRecord same;
    // Three equal corners span no area, so no true weights exist and one third for each is
    // expected.
    for (int i = 0; i < 3; ++i)
        same.m_vertex[i] = HullVertexND(2, corners[0], i);
    double w[3];
    same.Weights(corners[1], w);
    EXPECT_DOUBLE_EQ(w[0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(w[2], 1.0 / 3.0);
}

TEST(DelaunayTriangulation, TooFewOrFlatOrInvalidInputIsError1)
{
    Points nan = MakeSites(2, {0, 0, 1, 0, 0, 1});
    // Index 3 is the y of the second point, in what is otherwise a valid triangle.
    nan.xyz[3] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<const char*, Points>> cases = {
        {"two points in 2-D", MakeSites(2, {0, 0, 1, 1})},
        {"three collinear in 2-D", MakeSites(2, {0, 0, 1, 1, 2, 2})},
        {"coplanar in 3-D", MakeSites(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5, 0.25, 0})},
        {"NaN", nan}};
    for (Factory f : {CreateDelaunayTriangulation, CreateTriangulationFromPoints})
        for (const auto& [name, points] : cases) {
            Triangulation t = Build(points, f);
            EXPECT_EQ(t.error, 1) << name;
            EXPECT_EQ(t.t, nullptr) << name;
        }
}

TEST(DelaunayTriangulation, SimplicesFillTheHullWithoutOverlap)
{
    for (int d = 2; d <= 5; ++d)
        for (int count : {d + 1, 30, d <= 3 ? 400 : 120})
            for (Factory f : {CreateDelaunayTriangulation, CreateTriangulationFromPoints}) {
                const Points p = hulltest::Ball(count, d, unsigned(d * 1000 + count), false);
                Triangulation t = Build(p, f);
                ASSERT_EQ(t.error, 0) << d << " " << count;
                const hulltest::QhullResult q = hulltest::Qhull(p);
                ASSERT_EQ(q.exitCode, 0);
                double total = 0.0;
                std::set<int> used;
                for (int i = 0; i < t.t->m_simplices.m_count; ++i) {
                    const DelaunaySimplex& s = *t.t->m_simplices[i];
                    const double v = SimplexVolume(s);
                    EXPECT_NE(v, 0.0);
                    // Gaps would lower this sum and overlaps would raise it against Qhull's
                    // volume.
                    total += std::fabs(v);
                    const std::set<int> n = Numbers(s);
                    used.insert(n.begin(), n.end());
                }
                EXPECT_TRUE(hulltest::Near(total, q.volume, 1e-9)) << d << " " << count << ": " << total << " "
                                                                   << q.volume;
                if (f == CreateDelaunayTriangulation) {
                    EXPECT_EQ(used, q.vertices);
                }
                // Any point of the hull lies in a simplex that holds it.
                DelaunaySimplex found;
                for (int i = 0; i < p.Count(); i += 7) {
                    // ASSERT stops before found is read if no simplex was located. With the hull
                    // factory the point may be an inner one that is no simplex's vertex.
                    ASSERT_TRUE(t.t->FindSimplex(p.Row(i), found));
                    EXPECT_TRUE(found.Contains(p.Row(i)));
                }
            }
}

TEST(DelaunayTriangulation, CopiesAreIndependent)
{
    const Points p = hulltest::Ball(40, 3, 77, false);
    Triangulation t = Build(p, CreateTriangulationFromPoints);
    ASSERT_EQ(t.error, 0);
    Triangles before;
    t.t->CollectTriangles(before.list);
    cDelaunayTriangulation copy(*t.t);
    // Holds a full triangulation before the assignment, which therefore has to replace existing
    // contents.
    cDelaunayTriangulation assigned(*t.t);
    assigned = copy;
    // From here on the copies must stand alone, without simplices borrowed from the original.
    t.t.reset();
    for (const cDelaunayTriangulation* c : {&copy, &assigned}) {
        Triangles after;
        c->CollectTriangles(after.list);
        EXPECT_EQ(after.Numbers(), before.Numbers());
        for (int i = 0; i < p.Count(); ++i)
            EXPECT_TRUE(c->Contains(p.Row(i)));
    }
}
