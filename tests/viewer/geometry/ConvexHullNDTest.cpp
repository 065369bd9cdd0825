/*
 * Checks CreateConvexHullND mostly by recomputing its answers from the raw vertices, facets and
 * ridges. Build turns a flat coordinate list into a hull and an error code. Plane rebuilds a
 * facet's hyperplane in long double, and Volume and ExpectAllInside rest on it, while ExpectLinked
 * follows the pointers between ridges and facets. Expected values come from small hand-made
 * shapes, Qhull, the separate 3-D builder and exact integer determinants.
 */
#include "viewer/geometry/ConvexHullND.h"

#include "HullOracle.h"
#include "tests/support/BuildSize.h"
#include "viewer/geometry/ExactSign.h"
#include "viewer/geometry/HullBuilder3D.h"
#include "viewer/geometry/HullTrace.h"
#include "viewer/geometry/PointList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

using hulltest::Points;

namespace {

// The error starts at -1, which is neither the 0 of success nor the 1 of rejected input, so a
// factory that left it untouched would fail both kinds of check.
struct HullND
{
    std::unique_ptr<cConvexHullND> hull;
    int error = -1;
};

HullND Build(const Points& p)
{
    HullND h;
    PointList list = p.List();
    h.hull.reset(CreateConvexHullND(list, h.error));
    return h;
}

Points Make(int dim, std::initializer_list<double> xyz)
{
    Points p;
    p.dim = dim;
    p.xyz = xyz;
    return p;
}

// A facet's hyperplane in long double: det(vertex i - p) equals
// sum_k n[k] (v0[k] - p[k]), the n being the cofactors of the edge vectors.
struct Plane
{
    int d = 0;
    const double* v0 = nullptr;
    // Twelve entries here and the 11 by 11 minor below limit d to 12. A facet of dimension 13
    // would overrun both, and the factory is expected to refuse that dimension.
    long double n[12] = {};

    Plane(const HullFacetND* f, int dim) : d(dim), v0(f->m_vertex[0]->m_coord)
    {
        for (int k = 0; k < d; ++k) {
            // On the stack: every facet of every hull checked makes d of these.
            long double minor[11 * 11];
            int filled = 0;
            for (int i = 1; i < d; ++i)
                for (int j = 0; j < d; ++j)
                    if (j != k)
                        minor[filled++] = (long double)f->m_vertex[i]->m_coord[j] - v0[j];
            const long double m = hulltest::DetInPlace(minor, d - 1);
            // The signs alternate as in an expansion along the first row. For the 2-D facet from
            // (0, 0) to (1, 0) the minors are 0 and 1, so n is (0, -1) and Side of (0.5, 2) is -1
            // * (0 - 2) = 2.
            n[k] = k % 2 ? -m : m;
        }
    }
    // Gives d! times the signed volume of the simplex made by the facet and p: zero on the
    // hyperplane, positive on the inner side when the facet faces outwards.
    long double Side(const double* p) const
    {
        long double s = 0.0L;
        for (int k = 0; k < d; ++k)
            s += n[k] * ((long double)v0[k] - p[k]);
        return s;
    }
};

// Despite the name this is the determinant, d! times the cone's volume; Volume divides by the
// factorial once at the end.
long double FacetVolume(const HullFacetND* f, const double* c, int d)
{
    return Plane(f, d).Side(c);
}

// Sum of the cones from the vertices' centroid over the facets; each cone
// must be positive (facets face outwards).
double Volume(const cConvexHullND& h)
{
    const int d = h.m_dim;
    // The mean of the vertices lies strictly inside a full-dimensional hull, so a negative cone
    // means a facet that is turned the wrong way round.
    std::vector<double> c(std::size_t(d), 0.0);
    for (int i = 0; i < h.m_vertices.m_count; ++i)
        for (int k = 0; k < d; ++k)
            c[std::size_t(k)] += h.m_vertices[i]->m_coord[k] / h.m_vertices.m_count;
    long double sum = 0.0L, factorial = 1.0L;
    for (int i = 2; i <= d; ++i)
        factorial *= i;
    int negative = 0;
    for (int i = 0; i < h.m_facets.m_count; ++i) {
        const long double v = FacetVolume(h.m_facets[i], c.data(), d);
        negative += v < 0;
        sum += v;
    }
    EXPECT_EQ(negative, 0);
    // For the unit square the centroid is (0.5, 0.5), the four determinants are 0.5 each, and
    // their sum 2 over 2! gives the area 1.
    return double(sum / factorial);
}

std::set<int> VertexNumbers(const cConvexHullND& h)
{
    std::set<int> s;
    for (int i = 0; i < h.m_vertices.m_count; ++i)
        s.insert(h.m_vertices[i]->m_number);
    return s;
}

// Every ridge shared by two live facets that both hold its vertices, every
// facet's ridges among the hull's.
void ExpectLinked(const cConvexHullND& h)
{
    const int d = h.m_dim;
    std::set<const HullFacetND*> facets;
    for (int i = 0; i < h.m_facets.m_count; ++i)
        facets.insert(h.m_facets[i]);
    std::set<const HullRidgeND*> ridges;
    for (int i = 0; i < h.m_ridges.m_count; ++i) {
        const HullRidgeND* r = h.m_ridges[i];
        ridges.insert(r);
        // ASSERT leaves the function here, so a ridge pointing at a facet outside the hull is
        // reported before the loop below reads through that pointer.
        ASSERT_TRUE(facets.count(r->m_facetA) && facets.count(r->m_facetB));
        EXPECT_NE(r->m_facetA, r->m_facetB);
        for (const HullFacetND* f : {r->m_facetA, r->m_facetB})
            for (int k = 0; k < d - 1; ++k)
                EXPECT_NE(std::find(f->m_vertex, f->m_vertex + d, r->m_vertex[k]), f->m_vertex + d);
    }
    // A facet has d ridges and a ridge belongs to two facets, so counting the pairs both ways must
    // agree: a tetrahedron has 2 * 6 = 3 * 4.
    EXPECT_EQ(2 * h.m_ridges.m_count, d * h.m_facets.m_count);
    for (int i = 0; i < h.m_facets.m_count; ++i)
        for (int k = 0; k < d; ++k)
            EXPECT_TRUE(ridges.count(h.m_facets[i]->m_ridge[k]));
}

void ExpectAllInside(const cConvexHullND& h, const Points& p)
{
    const int d = h.m_dim;
    int outside = 0;
    for (int i = 0; i < h.m_facets.m_count; ++i) {
        long double scale = 0.0L;
        for (int k = 0; k < d; ++k)
            for (int j = 0; j < d; ++j)
                scale = std::max(scale, (long double)std::fabs(h.m_facets[i]->m_vertex[k]->m_coord[j]));
        // Side sums products of d coordinate-sized factors, so its rounding error grows with the
        // d-th power of the largest coordinate. With scale 2 in 3-D the allowance is 8e-12.
        const long double tolerance = 1e-12L * std::pow(scale, (long double)d);
        const Plane plane(h.m_facets[i], d);
        for (int k = 0; k < p.Count(); ++k)
            if (plane.Side(p.Row(k)) < -tolerance)
                ++outside;
    }
    EXPECT_EQ(outside, 0);
}

} // namespace

TEST(ConvexHullND, SquareWithCentreAndTetrahedronWithCentroid)
{
    HullND sq = Build(Make(2, {0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5}));
    ASSERT_EQ(sq.error, 0);
    EXPECT_EQ(sq.hull->m_vertices.m_count, 4);
    EXPECT_EQ(sq.hull->m_ridges.m_count, 4);
    EXPECT_EQ(sq.hull->m_facets.m_count, 4);
    EXPECT_EQ(VertexNumbers(*sq.hull), (std::set<int>{0, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(Volume(*sq.hull), 1.0);
    ExpectLinked(*sq.hull);

    for (bool centroid : {false, true}) {
        Points t = Make(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
        if (centroid)
            t.xyz.insert(t.xyz.end(), {0.25, 0.25, 0.25});
        HullND h = Build(t);
        ASSERT_EQ(h.error, 0);
        EXPECT_EQ(h.hull->m_facets.m_count, 4);
        EXPECT_EQ(h.hull->m_ridges.m_count, 6);
        EXPECT_EQ(VertexNumbers(*h.hull), (std::set<int>{0, 1, 2, 3}));
        EXPECT_DOUBLE_EQ(Volume(*h.hull), 1.0 / 6.0);
        // The slanted face is x + y + z = 1; the coordinates sum to 0.6 for the first point and
        // 1.1 for the second.
        const double inside[3] = {0.1, 0.2, 0.3}, beyond[3] = {0.5, 0.5, 0.1};
        EXPECT_TRUE(h.hull->Contains(inside));
        EXPECT_FALSE(h.hull->Contains(beyond));
    }
}

TEST(ConvexHullND, InvalidOrFlatInputIsError1)
{
    // Flat exactly: dyadic coordinates keep the linear relations exact.
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> eighths(-40, 40);
    Points flat5, many2;
    flat5.dim = 5;
    many2.dim = 2;
    for (int i = 0; i < 6; ++i) {
        double r[5];
        for (double& x : r)
            x = eighths(gen) / 8.0;
        // Replaces the fifth random value with a combination of two others. The result is a
        // multiple of 1/16, which a double holds exactly, so the six points share one hyperplane
        // with no rounding.
        r[4] = 0.5 * r[0] - r[2];
        flat5.xyz.insert(flat5.xyz.end(), r, r + 5);
    }
    for (int i = 0; i < 200; ++i) {
        const double x = eighths(gen) / 8.0;
        many2.xyz.insert(many2.xyz.end(), {x, 3.0 * x + 1.0});
    }
    Points nan = Make(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    nan.xyz[7] = std::numeric_limits<double>::quiet_NaN();
    Points inf = Make(2, {0, 0, 1, 0, 0, std::numeric_limits<double>::infinity()});
    Points dim1 = Make(1, {0, 1, 2, 3});
    Points dim13;
    dim13.dim = 13;
    dim13.xyz.assign(13 * 20, 0.0);
    // Points 0 to 12 sit on separate axes, and point 13 sits at 14 on axis 0 where point 0 is at
    // 1. The set is therefore not flat, and the dimension is the reason for the error.
    for (int i = 0; i < 20; ++i)
        dim13.xyz[std::size_t(i * 13 + i % 13)] = 1.0 + i;
    const std::vector<std::pair<const char*, Points>> cases = {
        {"3 collinear in 2-D", Make(2, {0, 0, 1, 1, 3, 3})},
        {"4 coplanar in 3-D", Make(3, {0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1})},
        {"6 in a 4-flat of 5-D", flat5},
        {"200 on a line in 2-D", many2},
        {"d points only", Make(3, {0, 0, 0, 1, 0, 0, 0, 1, 0})},
        {"NaN", nan},
        {"infinity", inf},
        {"dimension 1", dim1},
        {"dimension 13", dim13}};
    for (const auto& [name, points] : cases) {
        HullND h = Build(points);
        EXPECT_EQ(h.error, 1) << name;
        EXPECT_EQ(h.hull, nullptr) << name;
    }
}

TEST(ConvexHullND, OrientationTreatsAPointInAnAxisParallelFacetAsOnIt)
{
    // Facet in the plane z = 0.3; a point with z exactly 0.3 lies in it
    // whatever the rounding of the determinant, one just off it does not.
    Points p = Make(3, {0.1, 0.2, 0.3, 0.7, 0.1, 0.3, 0.3, 0.9, 0.3, 0.2, 0.2, 0.9});
    HullND h = Build(p);
    ASSERT_EQ(h.error, 0);
    const HullFacetND* base = nullptr;
    for (int i = 0; i < h.hull->m_facets.m_count; ++i) {
        const HullFacetND* f = h.hull->m_facets[i];
        if (f->m_vertex[0]->m_coord[2] == 0.3 && f->m_vertex[1]->m_coord[2] == 0.3 && f->m_vertex[2]->m_coord[2] == 0.3)
            base = f;
    }
    ASSERT_NE(base, nullptr);
    // Orientation must be zero at each sample, while Volume may keep a rounding residue and has to
    // hit zero at least once. Samples outside the triangle serve as well, since being in its plane
    // is what counts.
    int exactZero = 0;
    for (double x = 0.01; x < 1.0; x += 0.0137) {
        const double on[3] = {x, 1.0 - x * 0.77, 0.3};
        EXPECT_EQ(base->Orientation(on), 0.0) << x;
        EXPECT_EQ(base->VolumeSign(on), 0);
        exactZero += base->Volume(on) == 0.0;
    }
    EXPECT_GT(exactZero, 0);
    const double below[3] = {0.4, 0.4, 0.3 - 1e-13}, above[3] = {0.4, 0.4, 0.3 + 1e-13};
    EXPECT_NE(base->Orientation(below), 0.0);
    EXPECT_LT(base->Orientation(above) * base->Orientation(below), 0.0);
    EXPECT_EQ(base->VolumeSign(above), 1);  // inside is positive
    EXPECT_EQ(base->VolumeSign(below), -1);
}

TEST(ConvexHullND, FacetSignsAgreeWithExactDeterminants)
{
    // Small integer coordinates: the exact determinant is known, and many
    // points lie exactly in the facets' hyperplanes.
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> coordinate(-6, 6);
    for (int d = 2; d <= 6; ++d) {
        int zeros = 0;
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<std::vector<double>> v(static_cast<std::size_t>(d), std::vector<double>(static_cast<std::size_t>(d)));
            for (auto& row : v)
                for (double& x : row)
                    x = coordinate(gen) * 0.125;
            std::vector<double> p(static_cast<std::size_t>(d));
            for (double& x : p)
                x = coordinate(gen) * 0.125;
            // This p is v0 mirrored through v1, so it lies on a line through two vertices and the
            // determinant is 0. That covers 67 of the 200 trials, well above the 10 zeros asked
            // for below.
            if (trial % 3 == 0) {  // an affine combination of the vertices
                for (int k = 0; k < d; ++k)
                    p[std::size_t(k)] = 2.0 * v[1][std::size_t(k)] - v[0][std::size_t(k)];
            }
            // Eight times a difference of multiples of 1/8 is a whole number, here at most 24 in
            // size. The common factor 8 to the power d is positive and leaves the sign alone.
            std::vector<std::int64_t> m(std::size_t(d * d));
            for (int i = 0; i < d; ++i)
                for (int k = 0; k < d; ++k)
                    m[std::size_t(i * d + k)] = std::int64_t(8 * (v[std::size_t(i)][std::size_t(k)] - p[std::size_t(k)]));
            const __int128 exact = hulltest::ExactDeterminant(m, d);
            const int expected = exact > 0 ? 1 : exact < 0 ? -1 : 0;
            zeros += expected == 0;
            const double* rows[12];
            for (int i = 0; i < d; ++i)
                rows[i] = v[std::size_t(i)].data();
            EXPECT_EQ(DifferenceDeterminantSign(d, rows, p.data()), expected) << d;
            double cof[12], err = 0.0;
            HyperplaneCofactors(d, rows, cof, err);
            EXPECT_EQ(HyperplaneSign(d, rows, cof, err, p.data()), expected) << d;
            // Far from the unit scale the answer is the same.
            for (double scale : {0x1p200, 0x1p-200}) {
                // Scaling by a power of two is exact here, so the true sign stays the same. A
                // plain product of six factors near 2^200 would pass the largest double, and one
                // of six near 2^-200 would vanish to zero.
                std::vector<std::vector<double>> sv = v;
                std::vector<double> sp = p;
                for (auto& row : sv)
                    for (double& x : row)
                        x *= scale;
                for (double& x : sp)
                    x *= scale;
                const double* srows[12];
                for (int i = 0; i < d; ++i)
                    srows[i] = sv[std::size_t(i)].data();
                EXPECT_EQ(DifferenceDeterminantSign(d, srows, sp.data()), expected) << d << " " << scale;
            }
        }
        EXPECT_GT(zeros, 10) << d;
    }
}

TEST(ConvexHullND, MatchesQhullAndTheThreeDimensionalHull)
{
    struct Case {
        int dim, count;
    };
    // The sanitizers run the same dimensions and checks on fewer points.
    using quarel::test::SizeForBuild;
    const Case cases[] = {{2, 10},
                          {2, 1000},
                          {2, SizeForBuild(10000, 3000)},
                          {3, 10},
                          {3, 1000},
                          {3, SizeForBuild(10000, 3000)},
                          {4, 10},
                          {4, SizeForBuild(1000, 300)},
                          {5, 100},
                          {5, SizeForBuild(500, 150)},
                          {6, 50},
                          {6, SizeForBuild(200, 80)}};
    for (const Case& c : cases)
        for (bool sphere : {false, true}) {
            if (sphere && c.count > 1000)
                continue;
            const Points p = hulltest::Ball(c.count, c.dim, unsigned(c.count * 13 + c.dim * 2 + sphere), sphere);
            HullND h = Build(p);
            ASSERT_EQ(h.error, 0) << c.dim << " " << c.count;
            const hulltest::QhullResult q = hulltest::Qhull(p);
            ASSERT_EQ(q.exitCode, 0);
            EXPECT_EQ(VertexNumbers(*h.hull), q.vertices) << c.dim << " " << c.count << " " << sphere;
            const double volume = Volume(*h.hull);
            EXPECT_TRUE(hulltest::Near(volume, q.volume, 1e-9)) << volume << " " << q.volume;
            ExpectLinked(*h.hull);
            // This check costs facets times points, so larger sets rely on the vertex and volume
            // comparisons.
            if (c.count <= 1000)
                ExpectAllInside(*h.hull, p);
            if (c.dim == 3) {
                PointList list = p.List();
                int error = -1;
                std::unique_ptr<HullBuilder3D> h3(CreateHull3D(list, error));
                ASSERT_EQ(error, 0);
                EXPECT_EQ(h3->m_vertices.m_count, h.hull->m_vertices.m_count);
                EXPECT_EQ(h3->m_faces.m_count, h.hull->m_facets.m_count);
            }
        }
}

TEST(ConvexHullND, FourDimensionalStartFailsAtOnceWhenTheFirstThreeCoordinatesAreFlat)
{
    // 400 points (fewer under the sanitizers) whose first three coordinates
    // lie in the plane x + y + z = 1: the quadruple search alone would run
    // about n^4 determinants.
    const int n = quarel::test::SizeForBuild(400, 150);
    Points p = hulltest::Ball(n, 4, 21, false);
    for (int i = 0; i < n; ++i) {
        double* r = p.xyz.data() + i * 4;
        // The subtraction rounds, so the plane holds only to rounding error, and the expected code
        // 1 counts such a set as flat. In 4-D this equation is a hyperplane, so the fourth
        // coordinate cannot rescue the hull.
        r[2] = 1.0 - r[0] - r[1];
    }
    HullND h = Build(p);
    EXPECT_EQ(h.error, 1);
    EXPECT_EQ(h.hull, nullptr);
    // With one point off the plane the hull is built.
    p.xyz[std::size_t(n / 2 * 4 + 2)] += 0.5;
    HullND ok = Build(p);
    EXPECT_EQ(ok.error, 0);
}

TEST(ConvexHullND, TraceOfInsertionsAndOfTheFourDimensionalStart)
{
    std::string trace;
    SetHullTraceSink([&trace](const std::string& text) { trace += text; });
    HullND t = Build(Make(3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.25, 0.25, 0.25}));
    // The first three points form the start, so the trace begins with 3. The interior point 4
    // appears too: the text marks points tried, not vertices gained.
    EXPECT_EQ(trace, "v: 3\tv: 4\t");
    trace.clear();
    HullND four = Build(Make(4, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // The sink holds a reference to the local string, so it is removed ahead of the ASSERT, whose
    // early return would otherwise leave it pointing at a dead object.
    SetHullTraceSink({});
    ASSERT_EQ(four.error, 0);
    // r1 is the vertex after the first; r2 .. r4 the first non-flat triple
    // over the whole list.
    const std::string expected = "det = 1.000000\n"
                                 "1.000000\t0.000000\t0.000000\t1.000000\t\n"
                                 "0.000000\t0.000000\t0.000000\t1.000000\t\n"
                                 "0.000000\t1.000000\t0.000000\t1.000000\t\n"
                                 "0.000000\t0.000000\t1.000000\t1.000000\t\n"
                                 "------------------------------------------------------\n"
                                 "v: 4\t";
    EXPECT_EQ(trace, expected);
    trace.clear();
    HullND silent = Build(Make(2, {0, 0, 1, 0, 0, 1}));
    EXPECT_TRUE(trace.empty());
}

TEST(ConvexHullND, CopiesAreIndependent)
{
    const Points p = hulltest::Ball(60, 4, 8, false);
    HullND h = Build(p);
    ASSERT_EQ(h.error, 0);
    const double volume = Volume(*h.hull);
    cConvexHullND copy(*h.hull);
    // This object starts with a full hull of its own, so the assignment below has to replace
    // existing contents and not just fill an empty object.
    cConvexHullND assigned(*h.hull);
    assigned = copy;
    // With the original gone, a copy that still pointed into it would read freed memory in the
    // checks below.
    h.hull.reset();
    for (const cConvexHullND* c : {&copy, &assigned}) {
        EXPECT_DOUBLE_EQ(Volume(*c), volume);
        ExpectLinked(*c);
        // Facets must point at the copy's own vertex objects, which matching coordinates and
        // volume alone would not show.
        std::set<const HullVertexND*> own;
        for (int i = 0; i < c->m_vertices.m_count; ++i)
            own.insert(c->m_vertices[i]);
        for (int i = 0; i < c->m_facets.m_count; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(own.count(c->m_facets[i]->m_vertex[k]));
        for (int i = 0; i < p.Count(); ++i)
            EXPECT_TRUE(c->Contains(p.Row(i)));
    }
}
