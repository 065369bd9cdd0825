/*
 * Checks how cGamutObject3D turns its faces inwards and drops small flaps that hang on the
 * surface. Most tests build a box from a cube grid, spoil it by flipping faces, clearing a cached
 * normal or hanging on a strip of triangles, then run the repair step and compare counts,
 * closedness and signed volume with the values taken earlier. The sign of the volume carries the
 * orientation: positive while the faces point outwards, negative once they point inwards. One test
 * skips the box and builds bare triangles around a shared edge to check a single fan.
 */
#include "tests/support/TestPaths.h"
#include "tests/viewer/geometry/CubeGrid.h"
#include "tests/viewer/geometry/SolidChecks.h"
#include "viewer/geometry/GamutObject3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using solidcheck::ExpectClosedAndConsistent;
using solidcheck::SignedVolume;

std::unique_ptr<cGamutObject3D> RepairBox(int n)
{
    CubeGrid cube(n);
    return std::unique_ptr<cGamutObject3D>(CreateGamutObject3D(cube.Device(100.0), cube.ids, 6, n));
}

// Returns the position in m_vertices, not the id. AddTriangle takes such positions, while corner
// order and the later checks go by the id in m_number.
std::int32_t AddVertex(cGamutObject3D& s, double x, double y, double z, std::int32_t id)
{
    const double p[3] = {x, y, z};
    s.m_vertices.Append(new GamutVertex(p, id));
    return s.m_vertices.m_count - 1;
}

// Corners run i, j, k, and that order decides which way the face runs along each edge. Edges are
// looked up before they are added, so two triangles naming the same pair of vertices share one
// edge; this is how strips and fans become connected.
GamutFace* AddTriangle(cGamutObject3D& s, std::int32_t i, std::int32_t j, std::int32_t k)
{
    GamutEdge* e0 = s.m_edges[s.FindOrAddEdge(i, j, 1)];
    GamutEdge* e1 = s.m_edges[s.FindOrAddEdge(j, k, 1)];
    GamutEdge* e2 = s.m_edges[s.FindOrAddEdge(k, i, 1)];
    auto* f = new GamutFace(e0, e1, e2);
    // The corner order is given in vertex ids, so the positions i, j and k are translated first.
    const std::int32_t ids[3] = {s.m_vertices[i]->m_number, s.m_vertices[j]->m_number, s.m_vertices[k]->m_number};
    f->SetCornerOrder(ids);
    s.m_faces.Append(f);
    return f;
}

std::int32_t VertexIndex(const cGamutObject3D& s, const HullVertex* v)
{
    for (int i = 0; i < s.m_vertices.m_count; ++i)
        if (s.m_vertices[i] == v)
            return i;
    return -1;
}

// A strip of `length` triangles hanging on the box's first edge, built from
// its far end so that the scan meets the far end's free edges first.
void HangStrip(cGamutObject3D& s, int length)
{
    const HullEdge* base = s.m_edges[0];
    std::vector<std::int32_t> chain = {VertexIndex(s, base->m_end[0]), VertexIndex(s, base->m_end[1])};
    // Triangle i uses chain entries i, i+1 and i+2, so neighbours share an edge. With length 2 the
    // chain is the two base ends, 1000 and 1001, giving triangles (base1, 1000, 1001) and (base0,
    // base1, 1000). Each triangle brings one new vertex. Ids from 1000 up mark the strip, so box
    // ids must stay below that.
    for (int i = 0; i < length; ++i)
        chain.push_back(AddVertex(s, -10.0 - 10.0 * i, 30.0 + 7.0 * (i % 2), 20.0 + 5.0 * i, 1000 + i));
    for (int i = length - 1; i >= 0; --i)
        AddTriangle(s, chain[std::size_t(i)], chain[std::size_t(i) + 1], chain[std::size_t(i) + 2]);
    // The strip's edges, not the box's, come first in the edge list.
    std::vector<GamutEdge*> edges;
    for (int i = 0; i < s.m_edges.m_count; ++i)
        edges.push_back(s.m_edges[i]);
    // One end in the strip is enough to count as a strip edge. The base edge has both ends on the
    // box and therefore stays in the second group.
    std::stable_partition(edges.begin(), edges.end(), [](const GamutEdge* e) {
        return e->m_end[0]->m_number >= 1000 || e->m_end[1]->m_number >= 1000;
    });
    // Each edge stores its own position in the list, so m_index has to be rewritten together with
    // the reordered items.
    for (int i = 0; i < s.m_edges.m_count; ++i) {
        s.m_edges.m_items[i] = edges[std::size_t(i)];
        edges[std::size_t(i)]->m_index = i;
    }
}

} // namespace

TEST(GamutRepair, ClosedSolidEndsWithEveryNormalInwards)
{
    struct Case {
        const char* name;
        int flipEvery;  // faces flipped before the repair: every nth (0 none)
        bool inward;    // all faces flipped first
    };
    const Case cases[] = {{"outward", 0, false}, {"inward", 0, true}, {"mixed", 3, false}, {"mixed2", 2, true}};
    for (const Case& c : cases) {
        auto s = RepairBox(4);
        ASSERT_NE(s, nullptr);
        const int faces = s->m_faces.m_count, edges = s->m_edges.m_count, vertices = s->m_vertices.m_count;
        const double volume = SignedVolume(*s);
        // The two settings combine as an exclusive or: "mixed" flips faces 1, 4, 7 and so on,
        // while "mixed2" flips the even faces and leaves the odd ones outward.
        for (int i = 0; i < faces; ++i)
            if (c.inward != (c.flipEvery > 0 && i % c.flipEvery == 1))
                s->m_faces[i]->Flip();
        std::vector<std::int32_t> before;
        for (int i = 0; i < faces; ++i)
            before.push_back(s->m_faces[i]->m_corner[0]->m_number);
        s->OrientFaces();
        EXPECT_EQ(s->m_faces.m_count, faces) << c.name;
        EXPECT_EQ(s->m_edges.m_count, edges) << c.name;
        EXPECT_EQ(s->m_vertices.m_count, vertices) << c.name;
        ExpectClosedAndConsistent(*s);
        // The volume was measured before any flip, so all four cases must end at the same value:
        // 1,000,000 for the outward box becomes -1,000,000.
        EXPECT_NEAR(SignedVolume(*s), -volume, 1e-9 * volume) << c.name;
        for (int i = 0; i < faces; ++i) {
            GamutFace* f = s->m_faces[i];
            EXPECT_TRUE(f->m_oriented) << c.name << " " << i;
            double centroid[3];
            // The box spans 0 to 100, so subtracting 50 gives the face centre relative to the
            // middle of the box. That vector points outwards, and an inward normal has a negative
            // product with it. This works because the box is convex; the sRGB solid below is
            // judged by volume alone.
            for (int k = 0; k < 3; ++k)
                centroid[k] = (f->m_cornerPos[k] + f->m_cornerPos[3 + k] + f->m_cornerPos[6 + k]) / 3 - 50.0;
            EXPECT_LT(DotProduct(f->m_normal, centroid), 0) << c.name << " " << i;
            EXPECT_TRUE(s->IsNormalInward(f)) << c.name << " " << i;
        }
        // A solid that already points inwards is left as it was.
        if (c.inward && c.flipEvery == 0) {
            for (int i = 0; i < faces; ++i)
                EXPECT_EQ(s->m_faces[i]->m_corner[0]->m_number, before[std::size_t(i)]) << i;
        }
    }

    // The sRGB solid, not convex: still closed, consistent and inwards.
    cmsHTRANSFORM x = MakeSrgbToLab();
    CubeGrid cube(9);
    std::unique_ptr<cGamutObject3D> srgb(CreateGamutObject3D(cube.Lab(x), cube.ids, 6, 9));
    cmsDeleteTransform(x);
    ASSERT_NE(srgb, nullptr);
    const double volume = SignedVolume(*srgb);
    // The sign change checked below only proves a turn inwards if the solid starts outwards.
    ASSERT_GT(volume, 0);
    srgb->OrientFaces();
    ExpectClosedAndConsistent(*srgb);
    EXPECT_NEAR(SignedVolume(*srgb), -volume, 1e-9 * volume);
}

TEST(GamutRepair, FaceWithZeroNormalIsNeverTheStart)
{
    auto s = RepairBox(3);
    ASSERT_NE(s, nullptr);
    // The first face's cached normal is zero: had it been the start, its
    // outward order would have been kept and spread to every face.
    GamutFace* first = s->m_faces[0];
    first->m_normal[0] = first->m_normal[1] = first->m_normal[2] = 0.0;
    // A zero normal passes the inward test, so that test alone cannot rule the face out as a
    // start.
    EXPECT_TRUE(s->IsNormalInward(first));
    const double volume = SignedVolume(*s);
    s->OrientFaces();
    EXPECT_NEAR(SignedVolume(*s), -volume, 1e-9 * volume);
    ExpectClosedAndConsistent(*s);
}

TEST(GamutRepair, HangingFlapsGoUpToFiveFaces)
{
    struct Case {
        int strip;
        bool removed;
    };
    // Five and six sit on either side of the limit: the longest strip that goes and the shortest
    // that stays.
    for (const Case c : {Case{1, true}, Case{2, true}, Case{5, true}, Case{6, false}}) {
        auto s = RepairBox(3);
        ASSERT_NE(s, nullptr);
        const int faces = s->m_faces.m_count, edges = s->m_edges.m_count, vertices = s->m_vertices.m_count;
        HangStrip(*s, c.strip);
        ASSERT_EQ(s->m_faces.m_count, faces + c.strip);
        // The indexes must exist before the removal, or the null check on m_faceIndex further down
        // would prove nothing.
        ASSERT_EQ(s->BuildSpatialIndexes(), 0);
        s->RemoveDanglingFaces();
        if (c.removed) {
            EXPECT_EQ(s->m_faces.m_count, faces) << c.strip;
            EXPECT_EQ(s->m_edges.m_count, edges) << c.strip;
            EXPECT_EQ(s->m_vertices.m_count, vertices) << c.strip;
            ExpectClosedAndConsistent(*s);
            for (int i = 0; i < s->m_vertices.m_count; ++i)
                EXPECT_LT(s->m_vertices[i]->m_number, 1000);
            // The spatial indexes named removed items: they are rebuilt.
            EXPECT_EQ(s->m_faceIndex, nullptr);
            const double inside[3] = {40, 50, 55};
            EXPECT_TRUE(s->IsInside(inside));
        } else {
            EXPECT_EQ(s->m_faces.m_count, faces + c.strip) << c.strip;
            EXPECT_EQ(s->m_vertices.m_count, vertices + c.strip) << c.strip;
        }
    }
}

TEST(GamutRepair, FanAroundOneEdgeEndsOrderedAndSettled)
{
    // Four faces on the edge from (0,0,0) to (0,0,1), at 0, 90, 180 and 270
    // degrees around it, all running along it the same way.
    cGamutObject3D s;
    const std::int32_t a = AddVertex(s, 0, 0, 0, 1), b = AddVertex(s, 0, 0, 1, 2);
    const double apex[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    GamutFace* f[4];
    for (int i = 0; i < 4; ++i)
        f[i] = AddTriangle(s, a, b, AddVertex(s, apex[i][0], apex[i][1], 0.5, 10 + i));
    // The first triangle asks for edge a-b before its other two, so the shared edge is at position
    // 0.
    HullEdge* e = s.m_edges[0];
    ASSERT_EQ(e->FaceCount(), 4);
    // The first face is marked as settled by hand, since it is the reference the others are turned
    // against.
    f[0]->m_oriented = 1;
    s.OrientEdgeFan(f[0], e);
    // Tells whether a face runs along e from its first end to its second: it finds the corner at
    // m_end[0] and looks at the next one, wrapping from corner 2 to corner 0.
    auto forwards = [&](const HullFace* x) {
        for (int k = 0; k < 3; ++k)
            if (x->m_corner[k] == e->m_end[0])
                return x->m_corner[(k + 1) % 3] == e->m_end[1];
        return false;
    };
    // Neighbours around the edge pair up: the opposite face runs with the
    // first, the two beside it against it.
    EXPECT_TRUE(forwards(f[0]));
    EXPECT_FALSE(forwards(f[1]));
    EXPECT_TRUE(forwards(f[2]));
    EXPECT_FALSE(forwards(f[3]));
    for (GamutFace* x : f) {
        EXPECT_TRUE(x->m_oriented);
        int slot = 0;
        // The loop has no bound of its own; it ends because every face here was built on e.
        while (x->m_edge[slot] != e)
            ++slot;
        EXPECT_TRUE(x->m_edgeDone[slot]);
    }

    // Three faces: both others are settled and the one at position 1 turned.
    cGamutObject3D t;
    const std::int32_t p = AddVertex(t, 0, 0, 0, 1), q = AddVertex(t, 0, 0, 1, 2);
    GamutFace* g[3];
    for (int i = 0; i < 3; ++i)
        g[i] = AddTriangle(t, p, q, AddVertex(t, apex[i][0], apex[i][1], 0.5, 10 + i));
    g[0]->m_oriented = 1;
    t.OrientEdgeFan(g[0], t.m_edges[0]);
    // The lambda holds e by reference, so this assignment makes it test the edge of the second
    // solid. Without it the corners of g would be compared with vertices of s.
    e = t.m_edges[0];
    EXPECT_TRUE(g[1]->m_oriented && g[2]->m_oriented);
    EXPECT_NE(forwards(g[1]), forwards(g[2]));
}

TEST(GamutRepair, DumpsOnlyIntoTheDiagnosticsFolder)
{
    const fs::path work = quarel::test::MakeTempDir("repair-cwd");
    const fs::path before = fs::current_path();
    // The working folder is moved to an empty one so that a file written under a relative path
    // would show up there. It belongs to the whole process, so it is put back before the check.
    fs::current_path(work);
    auto s = RepairBox(3);
    s->OrientFaces();
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(work));

    const fs::path dir = quarel::test::MakeTempDir("repair-dumps");
    auto t = RepairBox(3);
    t->m_diagnosticsFolder = dir.string();
    t->OrientFaces();
    EXPECT_TRUE(fs::exists(dir / "facedirectionlog.txt"));
    EXPECT_EQ(fs::file_size(dir / "facedirectionlog.txt"), 0u);
    const std::string first = quarel::test::ReadWholeFile(dir / "beforeFaceDirection.txt");
    const std::string second = quarel::test::ReadWholeFile(dir / "beforeRemoveUnconnected.txt");
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix.
    EXPECT_EQ(first.rfind("Vertices\n", 0), 0u);
    EXPECT_NE(first.find("Faces\n"), std::string::npos);
    EXPECT_NE(first, second);  // the faces turned in between
}

TEST(GamutRepair, EveryPartOfASolidEndsInwards)
{
    // Two boxes apart in one solid, the first turned inside out: each part
    // is turned on its own, the second by its enclosed volume.
    CubeGrid cube(3);
    PointList points = cube.Device(100.0);
    IndexList ids = cube.ids;
    const PointList small = cube.Device(50.0);
    for (std::int32_t i = 0; i < small.m_count; ++i) {
        const double p[3] = {small.Row(i)[0] + 200.0, small.Row(i)[1], small.Row(i)[2]};
        // The shifted ids keep the small box's vertices apart from those of the large one. Points
        // and ids are appended in step, one id for each point.
        const std::int32_t id = cube.ids.Row(i)[0] + 100;
        points.Append(p);
        ids.Append(&id);
    }
    for (const bool flipFirst : {false, true}) {
        cGamutObject3D s(points, ids, 12, 3);
        // The large box was listed first and both have the same number of faces, so the first half
        // of the list is the large box.
        if (flipFirst)
            for (int i = 0; i < s.m_faces.m_count / 2; ++i)
                s.m_faces[i]->Flip();
        s.OrientFaces();
        ExpectClosedAndConsistent(s);
        // Both parts count as negative: 100 cubed plus 50 cubed is 1,125,000. A small box left
        // outwards would give -875,000 instead.
        EXPECT_NEAR(SignedVolume(s), -(1e6 + 125000.0), 1e-6) << flipFirst;
    }
}
