#include "tests/support/TestPaths.h"
#include "viewer/geometry/GamutSplit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Point = std::array<double, 3>;

// One triangle to split: its corners (ids 0, 1, 2) and sides, the further
// points and segments on it.
struct Split
{
    SplitStore store;
    cGamutObject3D solid;
    PtrArray<GamutVertex> vertices, pool;
    PtrArray<GamutEdge> edges;
    PtrArray<GamutFace> faces;
    std::vector<std::pair<Point, Point>> segments;

    Split(const Point& a, const Point& b, const Point& c)
    {
        solid.m_nextId = 100;
        Add(a, 0);
        Add(b, 1);
        Add(c, 2);
        for (int k = 0; k < 3; ++k)
            edges.Append(store.Edge(vertices[k], vertices[(k + 1) % 3], true));
    }

    GamutVertex* Add(const Point& p, std::int32_t id)
    {
        GamutVertex* v = store.Vertex(p.data(), id);
        // Extra values: the position, so interpolated values can be checked.
        v->SetValues(p.data(), 3);
        vertices.Append(v);
        return v;
    }

    GamutVertex* ById(std::int32_t id) const
    {
        for (int k = 0; k < vertices.m_count; ++k)
            if (vertices[k]->m_number == id)
                return vertices[k];
        return nullptr;
    }

    void Segment(std::int32_t a, std::int32_t b)
    {
        edges.Append(store.Edge(ById(a), ById(b), false));
        segments.push_back({Point{ById(a)->m_pos[0], ById(a)->m_pos[1], ById(a)->m_pos[2]},
                            Point{ById(b)->m_pos[0], ById(b)->m_pos[1], ById(b)->m_pos[2]}});
    }
};

Point Sub(const double* a, const double* b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Point Cross(const Point& u, const Point& v)
{
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double Dot(const Point& u, const Point& v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

Point NormalOf(const double* a, const double* b, const double* c)
{
    return Cross(Sub(b, a), Sub(c, a));
}

double Area(const HullFace& f)
{
    const Point n = NormalOf(f.m_corner[0]->m_pos, f.m_corner[1]->m_pos, f.m_corner[2]->m_pos);
    return 0.5 * std::sqrt(Dot(n, n));
}

double Length(const double* a, const double* b)
{
    const Point d = Sub(a, b);
    return std::sqrt(Dot(d, d));
}

// Distance of p from the segment a-b.
double SegmentDistance(const double* p, const double* a, const double* b)
{
    const Point ab = Sub(b, a), ap = Sub(p, a);
    const double t = std::clamp(Dot(ap, ab) / Dot(ab, ab), 0.0, 1.0);
    const Point foot{a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]};
    return Length(p, foot.data());
}

// The pieces tile the triangle: areas add up, each keeps the orientation and
// has area, every piece edge on a side serves one piece and every inner one
// two, and every segment is covered by piece edges.
void ExpectTiling(const Split& s)
{
    const double* a = s.vertices[0]->m_pos;
    const double* b = s.vertices[1]->m_pos;
    const double* c = s.vertices[2]->m_pos;
    const Point n = NormalOf(a, b, c);
    const double area = 0.5 * std::sqrt(Dot(n, n));
    double sum = 0.0;
    std::map<std::pair<int, int>, int> uses;
    std::map<std::pair<int, int>, std::pair<const HullVertex*, const HullVertex*>> ends;
    for (int k = 0; k < s.faces.m_count; ++k) {
        const HullFace& f = *s.faces[k];
        const Point fn = NormalOf(f.m_corner[0]->m_pos, f.m_corner[1]->m_pos, f.m_corner[2]->m_pos);
        EXPECT_GT(Dot(fn, n), 0.0) << "piece " << k << " turned over or flat";
        EXPECT_GT(Area(f), 1e-9 * area) << "sliver piece " << k;
        sum += Area(f);
        for (int m = 0; m < 3; ++m) {
            const HullVertex* p = f.m_corner[m];
            const HullVertex* q = f.m_corner[(m + 1) % 3];
            const auto key = std::minmax(p->m_number, q->m_number);
            ++uses[key];
            ends[key] = {p, q};
        }
    }
    EXPECT_NEAR(sum, area, 1e-12 * std::max(1.0, area));
    for (const auto& [key, count] : uses) {
        const auto [p, q] = ends[key];
        bool onSide = false;
        for (int m = 0; m < 3; ++m) {
            const double* u = s.vertices[m]->m_pos;
            const double* v = s.vertices[(m + 1) % 3]->m_pos;
            onSide = onSide || (SegmentDistance(p->m_pos, u, v) < 1e-9 && SegmentDistance(q->m_pos, u, v) < 1e-9);
        }
        EXPECT_EQ(count, onSide ? 1 : 2) << key.first << "-" << key.second;
    }
    for (const auto& [p, q] : s.segments) {
        double covered = 0.0;
        for (const auto& [key, e] : ends)
            if (SegmentDistance(e.first->m_pos, p.data(), q.data()) < 1e-9 &&
                SegmentDistance(e.second->m_pos, p.data(), q.data()) < 1e-9)
                covered += Length(e.first->m_pos, e.second->m_pos);
        EXPECT_NEAR(covered, Length(p.data(), q.data()), 1e-9) << "segment not made of piece edges";
    }
}

int EdgesBetweenIds(const Split& s, std::int32_t a, std::int32_t b)
{
    int n = 0;
    for (int k = 0; k < s.edges.m_count; ++k) {
        const auto x = s.edges[k]->m_end[0]->m_number, y = s.edges[k]->m_end[1]->m_number;
        n += (x == a && y == b) || (x == b && y == a);
    }
    return n;
}

} // namespace

TEST(GamutSplit, ProjectionAndOrientation)
{
    struct Case
    {
        Point normal;
        int i, j;
    } cases[] = {
        {{3, 1, 1}, 1, 2}, {{1, 3, 1}, 0, 2}, {{1, 1, 3}, 0, 1}, {{2, 2, 1}, 0, 2}, {{1, 2, 2}, 0, 2}, {{2, 1, 2}, 0, 1},
        {{-5, 1, 0}, 1, 2},
    };
    for (const Case& c : cases) {
        int i = -1, j = -1;
        ProjectionAxes(c.normal.data(), i, j);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(j, c.j);
    }
    const double p[3] = {0, 0, 0}, s0[3] = {1, 0, 0}, s1[3] = {0, 1, 0};
    EXPECT_DOUBLE_EQ(Orientation2D(p, s0, s1, 0, 1), 1.0);
    EXPECT_EQ(Orientation2DSign(p, s0, s1, 0, 1), 1);
    EXPECT_EQ(Orientation2DSign(p, s1, s0, 0, 1), -1);
    // Collinear to the last bit: the floating value is unreliable, the sign is exact.
    const double q0[3] = {0.1, 0.1, 0}, q1[3] = {0.3, 0.3, 0}, q2[3] = {0.7, 0.7, 0};
    EXPECT_EQ(Orientation2DSign(q0, q1, q2, 0, 1), 0);
}

TEST(GamutSplit, OneTriangleIsKept)
{
    Split s({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store));
    ASSERT_EQ(s.faces.m_count, 1);
    ExpectTiling(s);
}

TEST(GamutSplit, SegmentFromSideToSideGivesThreePieces)
{
    Split s({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    s.Add({0.5, 0, 0}, 3);
    s.Add({0, 0.5, 0}, 4);
    s.Segment(3, 4);
    ASSERT_TRUE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store));
    EXPECT_EQ(s.faces.m_count, 3);
    ExpectTiling(s);
    // The sides through the segment's ends are split there.
    EXPECT_EQ(EdgesBetweenIds(s, 0, 1), 0);
    EXPECT_EQ(EdgesBetweenIds(s, 0, 3), 1);
    EXPECT_EQ(EdgesBetweenIds(s, 3, 1), 1);
    EXPECT_EQ(EdgesBetweenIds(s, 2, 0), 0);
    EXPECT_EQ(EdgesBetweenIds(s, 3, 4), 1);
}

TEST(GamutSplit, InteriorPointGivesThreePieces)
{
    Split s({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    s.Add({0.25, 0.25, 0}, 3);
    ASSERT_TRUE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store));
    EXPECT_EQ(s.faces.m_count, 3);
    ExpectTiling(s);
}

TEST(GamutSplit, CrossingSegmentsMeetAtANewPoint)
{
    Split s({0, 0, 0}, {4, 0, 1}, {0, 4, 2});
    s.Add({0.5, 0.5, 0.375}, 3);
    s.Add({2.5, 1.0, 1.125}, 4);
    s.Add({0.5, 2.0, 1.125}, 5);
    s.Add({2.0, 0.25, 0.625}, 6);
    s.Segment(3, 4);
    s.Segment(5, 6);
    ASSERT_TRUE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store));
    ExpectTiling(s);
    // The crossing point takes the next id, joins the pool and carries
    // interpolated values (here its own position).
    EXPECT_EQ(s.solid.m_nextId, 101);
    ASSERT_EQ(s.pool.m_count, 1);
    const GamutVertex* x = s.pool[0];
    EXPECT_EQ(x->m_number, 101);
    ASSERT_EQ(x->m_valueCount, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(x->m_values[k], x->m_pos[k], 1e-12);
    // Eight points, three of them on the rim: 2 * 8 - 2 - 3 triangles.
    EXPECT_EQ(s.faces.m_count, 11);
}

TEST(GamutSplit, CrossingPointAlreadyInThePoolIsReused)
{
    Split s({0, 0, 0}, {4, 0, 0}, {0, 4, 0});
    s.Add({0.5, 0.5, 0}, 3);
    s.Add({2.5, 0.5, 0}, 4);
    s.Add({1.5, 0.25, 0}, 5);
    s.Add({1.5, 2.0, 0}, 6);
    s.Segment(3, 4);
    s.Segment(5, 6);
    SplitStore other;
    const double known[3] = {1.5, 0.5 + 4e-10, 0};
    s.pool.Append(other.Vertex(known, 55));
    ASSERT_TRUE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store));
    ExpectTiling(s);
    EXPECT_EQ(s.solid.m_nextId, 100);
    EXPECT_EQ(s.pool.m_count, 1);
    EXPECT_NE(s.ById(55), nullptr);
    // A copy joins the face; the pool's vertex gets no edges of it.
    EXPECT_NE(s.ById(55), s.pool[0]);
    EXPECT_EQ(s.pool[0]->EdgeCount(), 0);
}

TEST(GamutSplit, PointsOnSegmentsAndCornerChordsAreEdges)
{
    // A chord from a corner to the opposite side, a point in the middle of
    // it that also starts another segment, and a lone point on a side.
    Split s({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    s.Add({1, 1, 0}, 3);
    s.Add({0.5, 0.5, 0}, 4);
    s.Add({1.2, 0.2, 0}, 5);
    s.Add({0, 1.5, 0}, 6);
    s.Segment(0, 3);
    s.Segment(4, 5);
    ASSERT_TRUE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store));
    ExpectTiling(s);
    EXPECT_EQ(EdgesBetweenIds(s, 0, 3), 0);
    EXPECT_EQ(EdgesBetweenIds(s, 0, 4), 1);
    EXPECT_EQ(EdgesBetweenIds(s, 4, 3), 1);
}

TEST(GamutSplit, SteepTriangleIsSplitInItsOwnPlane)
{
    // Widest in x and y but standing upright in the plane x + y = 3: a
    // projection onto x and y would see a line.
    Split s({0, 3, 0}, {3, 0, 0}, {0, 3, 1});
    s.Add({1, 2, 0.2}, 3);
    s.Add({1.5, 1.5, 0}, 4);
    s.Add({0, 3, 0.5}, 5);
    s.Segment(4, 5);
    ASSERT_TRUE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store));
    ExpectTiling(s);
}

TEST(GamutSplit, RandomChordsTileTheTriangle)
{
    std::mt19937 random(60126);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 150; ++round) {
        Point c[3];
        for (auto& p : c)
            for (double& x : p)
                x = 100.0 * unit(random) - 50.0;
        const Point n = NormalOf(c[0].data(), c[1].data(), c[2].data());
        if (std::sqrt(Dot(n, n)) < 50.0)
            continue;
        Split s(c[0], c[1], c[2]);
        auto onSide = [&](int side, double t) {
            const Point& a = c[side];
            const Point& b = c[(side + 1) % 3];
            return Point{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
        };
        auto inside = [&](double u, double v) {
            if (u + v > 1.0) {
                u = 1.0 - u;
                v = 1.0 - v;
            }
            Point p;
            for (int k = 0; k < 3; ++k)
                p[k] = c[0][k] + u * (c[1][k] - c[0][k]) + v * (c[2][k] - c[0][k]);
            return p;
        };
        std::int32_t id = 3;
        const int chords = 1 + round % 4;
        for (int k = 0; k < chords; ++k) {
            const int side = int(unit(random) * 3.0) % 3;
            s.Add(onSide(side, 0.1 + 0.8 * unit(random)), id);
            s.Add(onSide((side + 1) % 3, 0.1 + 0.8 * unit(random)), id + 1);
            s.Segment(id, id + 1);
            id += 2;
        }
        if (round % 3 == 0)
            s.Add(inside(0.05 + 0.4 * unit(random), 0.05 + 0.4 * unit(random)), id++);
        ASSERT_TRUE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store)) << round;
        SCOPED_TRACE(round);
        ExpectTiling(s);
    }
}

TEST(GamutSplit, NoDumpWithoutDiagnosticsFolderAndBadEdgesWithOne)
{
    // A segment leaving the triangle cannot be tiled: its outer part has no
    // pieces, which the edge dump records.
    const fs::path dir = quarel::test::MakeTempDir("gamut-split");
    const fs::path work = quarel::test::MakeTempDir("gamut-split-cwd");
    const fs::path before = fs::current_path();
    fs::current_path(work);
    for (const bool withFolder : {false, true}) {
        Split s({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        if (withFolder)
            s.solid.m_diagnosticsFolder = dir.string();
        s.Add({0.2, 0.2, 0}, 3);
        s.Add({2.0, 2.0, 0}, 4);
        s.Segment(3, 4);
        EXPECT_FALSE(s.solid.TriangulateFace(s.faces, s.vertices, s.edges, s.pool, s.store));
        EXPECT_EQ(fs::exists(dir / "bad_edge.txt"), withFolder);
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(work));
    const std::string text = quarel::test::ReadWholeFile(dir / "bad_edge.txt");
    EXPECT_NE(text.find("2.000000 2.000000 0.000000 4\n"), std::string::npos) << text;
}

TEST(GamutSplit, PointInPolygonCountsCrossingsAlongTheReferenceLine)
{
    // An L-shaped polygon in the plane z = 0.
    SplitStore store;
    const Point corners[] = {{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}};
    PtrArray<GamutVertex> v;
    for (int k = 0; k < 6; ++k)
        v.Append(store.Vertex(corners[k].data(), k));
    PtrArray<GamutEdge> rim;
    for (int k = 0; k < 6; ++k)
        rim.Append(store.Edge(v[k], v[(k + 1) % 6], true));
    const double centre[3] = {1.5, 1.5, 0};  // the vertices' mean, outside the L
    struct Case
    {
        Point p;
        bool inside;
    } cases[] = {
        {{0.5, 0.5, 0}, true},  {{3.5, 0.5, 0}, true}, {{0.5, 3.5, 0}, true}, {{2, 2, 0}, false},
        {{5, 0.5, 0}, false},   {{-1, -1, 0}, false},  {{2, 0, 0}, false},    {{1, 2.5, 0}, false},
        {{0.25, 0.75, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointInPolygon(c.p.data(), rim, 0, 1, centre), c.inside) << c.p[0] << "," << c.p[1];
}

namespace {

// A flat patch of triangles in the plane z = 0 as a solid of its own.
std::unique_ptr<cGamutObject3D> Patch(const std::vector<Point>& points, const std::vector<std::int32_t>& ids,
                                      const std::vector<std::array<int, 3>>& triangles)
{
    auto s = std::make_unique<cGamutObject3D>();
    for (std::size_t k = 0; k < points.size(); ++k)
        s->m_vertices.Append(new GamutVertex(points[k].data(), ids[k]));
    for (const auto& t : triangles) {
        GamutEdge* e0 = s->m_edges[s->FindOrAddEdge(t[0], t[1], 1)];
        GamutEdge* e1 = s->m_edges[s->FindOrAddEdge(t[1], t[2], 1)];
        GamutEdge* e2 = s->m_edges[s->FindOrAddEdge(t[2], t[0], 1)];
        auto* f = new GamutFace(e0, e1, e2);
        const std::int32_t order[3] = {ids[std::size_t(t[0])], ids[std::size_t(t[1])], ids[std::size_t(t[2])]};
        f->SetCornerOrder(order);
        s->m_faces.Append(f);
    }
    return s;
}

// Area of the new faces (class 3) and their orientation against +z.
double NewArea(const cGamutObject3D& s, int& up, int& down)
{
    double area = 0.0;
    up = down = 0;
    for (int k = 0; k < s.m_faces.m_count; ++k) {
        const GamutFace* f = s.m_faces[k];
        if (f->m_code != 3)
            continue;
        area += Area(*f);
        (NormalOf(f->m_corner[0]->m_pos, f->m_corner[1]->m_pos, f->m_corner[2]->m_pos)[2] > 0 ? up : down)++;
    }
    return area;
}

} // namespace

TEST(GamutSplit, CoincidentTrianglesGoToTheFirstSolidOnce)
{
    const std::vector<Point> t{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    auto a = Patch(t, {0, 1, 2}, {{0, 1, 2}});
    auto b = Patch(t, {0, 1, 2}, {{0, 1, 2}});
    cGamutObject3D merged;
    EXPECT_TRUE(merged.MergeCoplanarPatches(a->m_faces[0], b->m_faces[0], *a, *b));
    EXPECT_EQ(a->m_faces[0]->m_code, 2);
    EXPECT_EQ(b->m_faces[0]->m_code, 2);
    int up = 0, down = 0;
    EXPECT_NEAR(NewArea(*a, up, down), 0.5, 1e-12);
    EXPECT_EQ(a->m_faces.m_count, 2);
    EXPECT_EQ(up, 1);
    EXPECT_EQ(b->m_faces.m_count, 1);
    EXPECT_EQ(a->m_vertices.m_count, 3);

    // With opposite orientations they cancel: nothing is added anywhere.
    auto c = Patch(t, {0, 1, 2}, {{0, 1, 2}});
    auto d = Patch(t, {0, 1, 2}, {{0, 2, 1}});
    EXPECT_TRUE(merged.MergeCoplanarPatches(c->m_faces[0], d->m_faces[0], *c, *d));
    EXPECT_EQ(c->m_faces.m_count, 1);
    EXPECT_EQ(d->m_faces.m_count, 1);
}

TEST(GamutSplit, OverlappingSquaresShareOneTriangulation)
{
    // A: the square 0..2, B: the square 1..3, each of two triangles facing +z
    // (B also with a flipped copy to check orientation follows the patch).
    const std::vector<Point> sa{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    const std::vector<Point> sb{{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
    auto a = Patch(sa, {0, 1, 2, 3}, {{0, 1, 2}, {0, 2, 3}});
    auto b = Patch(sb, {10, 11, 12, 13}, {{0, 1, 2}, {0, 2, 3}});
    cGamutObject3D merged;
    merged.m_nextId = 20;
    EXPECT_TRUE(merged.MergeCoplanarPatches(a->m_faces[0], b->m_faces[0], *a, *b));
    for (const auto* s : {a.get(), b.get()})
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(s->m_faces[k]->m_code, 2);
    int up = 0, down = 0;
    EXPECT_NEAR(NewArea(*a, up, down), 4.0, 1e-12);
    EXPECT_EQ(down, 0);
    EXPECT_NEAR(NewArea(*b, up, down), 3.0, 1e-12);
    EXPECT_EQ(down, 0);
    // The rims cross at (2, 1) and (1, 2): two new points.
    EXPECT_EQ(merged.m_nextId, 22);

    // Together the new triangles tile the union: each inner edge serves two
    // of them, each rim edge one.
    std::map<std::pair<int, int>, int> uses;
    for (const auto* s : {a.get(), b.get()})
        for (int k = 0; k < s->m_faces.m_count; ++k) {
            const GamutFace* f = s->m_faces[k];
            if (f->m_code != 3)
                continue;
            for (int m = 0; m < 3; ++m)
                ++uses[std::minmax(f->m_corner[m]->m_number, f->m_corner[(m + 1) % 3]->m_number)];
        }
    int rim = 0;
    for (const auto& [key, n] : uses) {
        EXPECT_TRUE(n == 1 || n == 2);
        rim += n == 1;
    }
    EXPECT_EQ(rim, 8);
}

TEST(GamutSplit, ShiftedTrianglesCoverTheirUnionWithoutDumps)
{
    // A clean merge writes nothing, even with a diagnostics folder set.
    const fs::path dir = quarel::test::MakeTempDir("gamut-coplanar");
    const std::vector<Point> t{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    auto a = Patch(t, {0, 1, 2}, {{0, 1, 2}});
    auto b = Patch({{0.2, 0.2, 0}, {1.2, 0.2, 0}, {0.2, 1.2, 0}}, {5, 6, 7}, {{0, 1, 2}});
    cGamutObject3D merged;
    merged.m_diagnosticsFolder = dir.string();
    merged.m_nextId = 10;
    EXPECT_TRUE(merged.MergeCoplanarPatches(a->m_faces[0], b->m_faces[0], *a, *b));
    EXPECT_TRUE(fs::is_empty(dir));
    int up = 0, down = 0;
    const double inA = NewArea(*a, up, down);
    const double inB = NewArea(*b, up, down);
    EXPECT_NEAR(inA, 0.5, 1e-12);
    // The union is 0.5 + 0.5 - 0.5 * 0.6 * 0.6.
    EXPECT_NEAR(inA + inB, 1.0 - 0.18, 1e-12);
}

namespace {

// Area of the intersection of two counter-clockwise triangles in x, y by
// clipping one with the other.
double IntersectionArea(std::vector<Point> poly, const std::vector<Point>& clip)
{
    for (std::size_t k = 0; k < clip.size() && !poly.empty(); ++k) {
        const Point& a = clip[k];
        const Point& b = clip[(k + 1) % clip.size()];
        auto side = [&](const Point& p) { return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]); };
        std::vector<Point> out;
        for (std::size_t m = 0; m < poly.size(); ++m) {
            const Point& p = poly[m];
            const Point& q = poly[(m + 1) % poly.size()];
            const double sp = side(p), sq = side(q);
            if (sp >= 0)
                out.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                const double t = sp / (sp - sq);
                out.push_back({p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), 0});
            }
        }
        poly = out;
    }
    double area = 0.0;
    for (std::size_t m = 0; m < poly.size(); ++m)
        area += poly[m][0] * poly[(m + 1) % poly.size()][1] - poly[(m + 1) % poly.size()][0] * poly[m][1];
    return 0.5 * std::fabs(area);
}

} // namespace

TEST(GamutSplit, RandomOverlappingTrianglesCoverTheirUnion)
{
    std::mt19937 random(60127);
    std::uniform_real_distribution<double> coord(-50.0, 50.0);
    int merged = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<Point> t1(3), t2(3);
        for (auto* t : {&t1, &t2})
            for (Point& p : *t)
                p = {coord(random), coord(random), 0.0};
        auto ccw = [](std::vector<Point>& t) {
            const double o = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[1][1] - t[0][1]) * (t[2][0] - t[0][0]);
            if (o < 0)
                std::swap(t[1], t[2]);
            return std::fabs(o) * 0.5;
        };
        const double area1 = ccw(t1), area2 = ccw(t2);
        const double common = IntersectionArea(t1, t2);
        if (area1 < 100.0 || area2 < 100.0 || common < 1.0)
            continue;
        // Tilt the plane so the projection is not the trivial one.
        for (auto* t : {&t1, &t2})
            for (Point& p : *t)
                p[2] = 0.3 * p[0] - 0.2 * p[1] + 7.0;
        auto a = Patch(t1, {0, 1, 2}, {{0, 1, 2}});
        auto b = Patch(t2, {3, 4, 5}, {{0, 1, 2}});
        if (!a->m_faces[0]->CoplanarOverlap(*b->m_faces[0]))
            continue;
        ++merged;
        SCOPED_TRACE(round);
        cGamutObject3D m;
        m.m_nextId = 10;
        EXPECT_TRUE(m.MergeCoplanarPatches(a->m_faces[0], b->m_faces[0], *a, *b));
        // Areas in the plane are the x-y areas scaled by the tilt.
        const double scale = std::sqrt(1.0 + 0.09 + 0.04);
        int up = 0, down = 0;
        EXPECT_NEAR(NewArea(*a, up, down), area1 * scale, 1e-9 * area1);
        EXPECT_EQ(down, 0);
        EXPECT_NEAR(NewArea(*b, up, down), (area2 - common) * scale, 1e-9 * area2);
        EXPECT_EQ(down, 0);
        std::map<std::pair<int, int>, int> uses;
        for (const auto* s : {a.get(), b.get()})
            for (int k = 0; k < s->m_faces.m_count; ++k) {
                const GamutFace* f = s->m_faces[k];
                if (f->m_code != 3)
                    continue;
                EXPECT_GT(Area(*f), 1e-9);
                for (int n = 0; n < 3; ++n)
                    ++uses[std::minmax(f->m_corner[n]->m_number, f->m_corner[(n + 1) % 3]->m_number)];
            }
        for (const auto& [key, n] : uses)
            EXPECT_LE(n, 2);
    }
    EXPECT_GT(merged, 50);
}
