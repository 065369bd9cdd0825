#include "tests/support/TimeBounds.h"
#include "tests/viewer/geometry/CubeGrid.h"
#include "viewer/geometry/GamutObject3D.h"
#include "viewer/colour/NumericStatus.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// Every edge has exactly two faces, and they run along it in opposite
// directions: a closed, consistently oriented surface.
void ExpectClosedOrientedManifold(const cGamutObject3D& s)
{
    std::map<std::pair<int, int>, int> directed;
    for (int i = 0; i < s.m_faces.m_count; ++i) {
        const GamutFace* f = s.m_faces[i];
        for (int k = 0; k < 3; ++k)
            ++directed[{f->m_corner[k]->m_number, f->m_corner[(k + 1) % 3]->m_number}];
    }
    for (int i = 0; i < s.m_edges.m_count; ++i) {
        const GamutEdge* e = s.m_edges[i];
        ASSERT_EQ(e->FaceCount(), 2) << "edge " << i;
        const int a = e->m_end[0]->m_number, b = e->m_end[1]->m_number;
        EXPECT_EQ((directed[{a, b}]), 1) << a << "-" << b;
        EXPECT_EQ((directed[{b, a}]), 1) << b << "-" << a;
        EXPECT_EQ(e->m_index, i);
        for (int k = 0; k < 2; ++k) {
            const HullFace* f = e->m_face[k];
            EXPECT_TRUE(f->m_edge[0] == e || f->m_edge[1] == e || f->m_edge[2] == e);
        }
    }
}

} // namespace

TEST(GamutSolid, CubeGridCountsFollowTheFormulas)
{
    for (int n : {2, 3, 5, 17}) {
        CubeGrid cube(n);
        const PointList points = cube.Device(100.0);
        int status = -1;
        std::unique_ptr<cGamutObject3D> s(CreateGamutObject3D(points, cube.ids, 6, n, &status));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(status, NumericStatus::Ok);
        EXPECT_EQ(s->m_vertices.m_count, 6 * n * n - 12 * n + 8) << n;
        EXPECT_EQ(s->m_edges.m_count, 18 * (n - 1) * (n - 1)) << n;
        EXPECT_EQ(s->m_faces.m_count, 12 * (n - 1) * (n - 1)) << n;
        ExpectClosedOrientedManifold(*s);
        // Every face's normal points out of the cube.
        for (int i = 0; i < s->m_faces.m_count; ++i) {
            const GamutFace* f = s->m_faces[i];
            double centroid[3], out[3];
            for (int k = 0; k < 3; ++k) {
                centroid[k] = (f->m_cornerPos[k] + f->m_cornerPos[3 + k] + f->m_cornerPos[6 + k]) / 3;
                out[k] = centroid[k] - 50.0;
            }
            ASSERT_GT(DotProduct(f->m_normal, out), 0) << "face " << i;
            EXPECT_EQ(f->m_code, 0);
        }
        EXPECT_EQ(s->m_nextId, (n * n * n) - 1);
        EXPECT_FALSE(s->m_centresValid);
        EXPECT_EQ(s->m_vertexIndex, nullptr);
    }
    CubeGrid cube(17);
    std::unique_ptr<cGamutObject3D> s(CreateGamutObject3D(cube.Device(1.0), cube.ids, 6, 17));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_vertices.m_count, 1538);
    EXPECT_EQ(s->m_edges.m_count, 4608);
    EXPECT_EQ(s->m_faces.m_count, 3072);
}

TEST(GamutSolid, SharedEdgesKeepTheFirstGridsDirection)
{
    CubeGrid cube(3);
    std::unique_ptr<cGamutObject3D> s(CreateGamutObject3D(cube.Device(1.0), cube.ids, 6, 3));
    ASSERT_NE(s, nullptr);
    std::set<std::pair<int, int>> undirected;
    for (int i = 0; i < s->m_edges.m_count; ++i) {
        const GamutEdge* e = s->m_edges[i];
        const int a = e->m_end[0]->m_number, b = e->m_end[1]->m_number;
        EXPECT_TRUE(undirected.insert({std::min(a, b), std::max(a, b)}).second) << "edge made twice";
    }
    // The first grid (r = 0 face) made its row edges from column c to c+1.
    const GamutEdge* first = s->m_edges[0];
    EXPECT_EQ(first->m_end[0]->m_number, cube.ids.m_data[0]);
    EXPECT_EQ(first->m_end[1]->m_number, cube.ids.m_data[1]);
}

TEST(GamutSolid, SamplesWithOneIdShareTheFirstPosition)
{
    // One 2 x 2 grid whose last sample repeats the id of the first.
    const double pts[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
    const std::int32_t ids[8] = {7, 99, 8, 99, 9, 99, 7, 99};  // wider rows: only column 0 counts
    PointList points(4, 3, pts);
    IndexList idList(4, 2, ids);
    cGamutObject3D s(points, idList, 1, 2);
    ASSERT_EQ(s.m_vertices.m_count, 3);
    EXPECT_EQ(s.m_vertices[0]->m_pos[0], 0);  // not moved to (5,5,5)
    EXPECT_EQ(s.m_faces.m_count, 2);
    // Points wider than three coordinates are accepted too.
    const double wide[16] = {0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9, 1, 1, 0, 9};
    const std::int32_t fourIds[4] = {1, 2, 3, 4};
    cGamutObject3D w(PointList(4, 4, wide), IndexList(4, 1, fourIds), 1, 2);
    EXPECT_EQ(w.m_vertices.m_count, 4);
    EXPECT_EQ(w.m_vertices[3]->m_pos[2], 0);
    EXPECT_EQ(w.m_edges.m_count, 5);
}

// Every sample of 6 grids of 120 x 120 shares one id: one vertex carries
// every edge (about 250 000). Building and deleting such a solid (a damaged
// file can give one) stays linear, a few tenths of a second; the limit is
// loose enough for a loaded machine and still catches the quadratic
// teardown, which took many seconds.
TEST(GamutSolid, OneVertexWithEveryEdgeIsBuiltAndDeletedQuickly)
{
    constexpr int kFaces = 6, kGrid = 120, kSamples = kFaces * kGrid * kGrid;
    std::vector<double> pts(std::size_t(kSamples) * 3);
    for (int k = 0; k < kSamples; ++k)
        pts[std::size_t(k) * 3] = k; // positions do not matter: the first sample's wins
    const std::vector<std::int32_t> ids(kSamples, 42);
    // Processor time: what the solid costs, whatever else the machine does.
    const std::clock_t start = std::clock();
    {
        cGamutObject3D s(PointList(kSamples, 3, pts.data()), IndexList(kSamples, 1, ids.data()), kFaces, kGrid);
        ASSERT_EQ(s.m_vertices.m_count, 1);
        EXPECT_EQ(s.m_faces.m_count, kFaces * 2 * (kGrid - 1) * (kGrid - 1));
        EXPECT_EQ(s.m_vertices[0]->EdgeCount(), s.m_edges.m_count);
        EXPECT_GT(s.m_edges.m_count, 200000);
    }
    EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, quarel::test::TimeLimit(3.0));
}

TEST(GamutSolid, DegenerateAndInvalidInputs)
{
    const double pts[6] = {0, 0, 0, 1, 1, 1};
    const std::int32_t ids[2] = {1, 2};
    PointList points(2, 3, pts);
    IndexList idList(2, 1, ids);
    int status = -1;
    std::unique_ptr<cGamutObject3D> one(CreateGamutObject3D(points, idList, 2, 1, &status));
    ASSERT_NE(one, nullptr);  // grid size 1: vertices only
    EXPECT_EQ(one->m_vertices.m_count, 2);
    EXPECT_EQ(one->m_edges.m_count, 0);
    std::unique_ptr<cGamutObject3D> none(CreateGamutObject3D(PointList(), IndexList(), 0, 17, &status));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->m_vertices.m_count, 0);

    struct Case { int faces, grid; int idCount, dim; };
    const Case bad[] = {
        {1, 2, 2, 3},   // 4 samples asked, 2 given
        {-1, 2, 2, 3},  // negative face count
        {1, -3, 2, 3},  // negative grid size
        {1, 1, 1, 3},   // fewer ids than points
        {1, 1, 2, 2},   // two coordinates only
    };
    for (const Case& c : bad) {
        PointList p(2, c.dim, pts);
        IndexList i(c.idCount, 1, ids);
        status = -1;
        EXPECT_EQ(CreateGamutObject3D(p, i, c.faces, c.grid, &status), nullptr);
        EXPECT_EQ(status, NumericStatus::BadParameter);
    }
}

TEST(GamutSolid, ExtraValuesFollowTheVertices)
{
    CubeGrid cube(4);
    const PointList device = cube.Device(1.0);
    cGamutObject3D s(cube.Device(100.0), cube.ids, device, 6, 4);
    ASSERT_EQ(s.m_extraValues.m_count, s.m_vertices.m_count);
    EXPECT_EQ(s.m_extraValues.m_dim, 3);
    for (int i = 0; i < s.m_vertices.m_count; ++i) {
        const GamutVertex* v = s.m_vertices[i];
        ASSERT_EQ(v->m_valueCount, 3);
        EXPECT_EQ(v->m_row, i);
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(v->m_values[k] * 100.0, v->m_pos[k]);
            EXPECT_EQ(s.m_extraValues.Row(i)[k], v->m_values[k]);
        }
    }
}

TEST(GamutSolid, CopyIsDeepAndKeepsIds)
{
    cmsHTRANSFORM x = MakeSrgbToLab();
    ASSERT_NE(x, nullptr);
    CubeGrid cube(9);
    std::unique_ptr<cGamutObject3D> s(CreateGamutObject3D(cube.Lab(x), cube.ids, 6, 9));
    cmsDeleteTransform(x);
    ASSERT_NE(s, nullptr);
    s->m_faces[3]->m_code = 2;
    s->m_centresValid = 1;
    cGamutObject3D copy;
    copy.CopyFrom(*s);
    ASSERT_EQ(copy.m_vertices.m_count, s->m_vertices.m_count);
    ASSERT_EQ(copy.m_edges.m_count, s->m_edges.m_count);
    ASSERT_EQ(copy.m_faces.m_count, s->m_faces.m_count);
    EXPECT_FALSE(copy.m_centresValid);
    for (int i = 0; i < s->m_vertices.m_count; ++i) {
        EXPECT_NE(copy.m_vertices[i], s->m_vertices[i]);
        EXPECT_EQ(copy.m_vertices[i]->m_number, s->m_vertices[i]->m_number);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(copy.m_vertices[i]->m_pos[k], s->m_vertices[i]->m_pos[k]);
    }
    for (int i = 0; i < s->m_edges.m_count; ++i)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(copy.m_edges[i]->m_end[k]->m_number, s->m_edges[i]->m_end[k]->m_number);
    for (int i = 0; i < s->m_faces.m_count; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(copy.m_faces[i]->m_corner[k]->m_number, s->m_faces[i]->m_corner[k]->m_number);
            EXPECT_DOUBLE_EQ(copy.m_faces[i]->m_normal[k], s->m_faces[i]->m_normal[k]);
        }
        EXPECT_EQ(copy.m_faces[i]->m_code, 0);
    }
    ExpectClosedOrientedManifold(copy);
    // The copy lives on after the source is gone.
    s.reset();
    EXPECT_EQ(copy.m_faces[0]->m_corner[0]->m_incident.m_count > 0, true);
}
