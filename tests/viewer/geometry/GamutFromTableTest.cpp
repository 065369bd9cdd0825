/*
 * Builds gamut solids from sampled colour tables and compares them with shapes whose volume, hull
 * or vertices can be worked out independently. In the surface tests a TableObjectSurface2 samples
 * the faces of a limited device space, a colouring loop writes a Lab entry and a point id for each
 * point, and the cGamutObject3D constructor then turns the surface into a closed solid. Colouring
 * has to come before construction, because the solid takes both its positions and its merging of
 * shared points from the surface. Afterwards the surface's VertexNumbers lead from a point to its
 * row in m_extraValues, where the device values stand. The revolution tests take another path,
 * from a table of relative chroma over lightness and hue with two end colours.
 */
#include "core/ColorMath.h"
#include "tests/support/TestPaths.h"
#include "tests/viewer/colour/SyntheticDevice.h"
#include "tests/viewer/geometry/SolidChecks.h"
#include "viewer/colour/TableSurface.h"
#include "viewer/geometry/GamutObject3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using surfacetest::AllChannelsRow;
using surfacetest::OpenLimits;
using surfacetest::PowerDevice;
using solidcheck::ExpectClosedAndConsistent;
using solidcheck::SignedVolume;

namespace fs = std::filesystem;

namespace {

// Lab = M d + c.
constexpr double kM[3][3] = {{60, 10, -5}, {-20, 70, 15}, {8, -12, 55}};
// The offset moves the solid without changing its volume, so only kM enters the expected volumes.
constexpr double kC[3] = {20, -3, 4};

// Cofactor expansion along the first row: 60 * 4030 + 10 * 1220 + 5 * 320 = 255600. This is the
// Lab volume of the image of the unit device cube, by which the volumes and their tolerance are
// scaled.
double DetM()
{
    return kM[0][0] * (kM[1][1] * kM[2][2] - kM[1][2] * kM[2][1]) -
           kM[0][1] * (kM[1][0] * kM[2][2] - kM[1][2] * kM[2][0]) +
           kM[0][2] * (kM[1][0] * kM[2][1] - kM[1][1] * kM[2][0]);
}

// Colours every point by the affine device and gives points at one device
// position one id, as a caller merging the faces' shared points does.
void ColourAffine(TableObjectSurface2& s)
{
    // Holds for each device position the index of the first point seen there.
    std::map<std::vector<long long>, std::int32_t> firstAt;
    for (int i = 0; i < s.GetPoints(); ++i) {
        double d[3];
        s.GetSurfacePoint(i, d);
        double lab[3];
        for (int r = 0; r < 3; ++r)
            lab[r] = kM[r][0] * d[0] + kM[r][1] * d[1] + kM[r][2] * d[2] + kC[r];
        s.EncodeEntry(i, lab);
        // Rounding to whole multiples of 1e-9 lets positions that differ only by floating-point
        // noise share a key, which comparing the doubles directly would not.
        const std::vector<long long> key{std::llround(d[0] * 1e9), std::llround(d[1] * 1e9), std::llround(d[2] * 1e9)};
        // emplace leaves an existing entry alone and returns it, so a later point at a known
        // position receives the index of the first one as its id. Without the shared id the faces
        // would not be joined along their common sides.
        s.PointIds().Row(i)[0] = firstAt.emplace(key, i).first->second;
    }
}

TEST(GamutFromTable, AffineDeviceGivesAClosedSolidOfKnownVolume)
{
    // The limit bounds the sum of the three channels, which reaches 3 at most, so a limit of 10
    // cuts nothing. A limit of 2.5 cuts a corner tetrahedron with legs 0.5 and volume 0.5^3 / 6.
    // At 1.8 the legs are 1.2 and stick out of the cube by 0.2 at three places, so three small
    // tetrahedra are given back: 1 - (1.728 - 0.024) / 6 = 0.716.
    struct Case {
        double limit;
        int samples;
        double volume;  // relative to |det M|
    };
    const Case cases[] = {
        {10.0, 5, 1.0},
        {2.5, 5, 1.0 - 0.125 / 6},
        {2.5, 9, 1.0 - 0.125 / 6},
        {1.8, 6, 1.0 - (1.2 * 1.2 * 1.2 - 3 * 0.2 * 0.2 * 0.2) / 6},  // the corner cut reaches past three edges' middles
    };
    for (const Case& c : cases) {
        PowerDevice device(3, c.limit);
        const std::vector<double> limits = OpenLimits();
        TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 3, c.samples, device, limits.data(),
                                    AllChannelsRow(3));
        ColourAffine(surface);
        cGamutObject3D solid(surface, 0);
        ExpectClosedAndConsistent(solid);
        // An affine map keeps flat faces flat, so the sampled solid has the exact volume at any
        // sample count and the tolerance only needs to cover rounding. The absolute value leaves
        // the orientation of the faces open here.
        EXPECT_NEAR(std::fabs(SignedVolume(solid)), c.volume * std::fabs(DetM()), 1e-9 * std::fabs(DetM()))
            << c.limit << " " << c.samples;
        // Each vertex carries its device values, and the surface's points
        // lead to their vertices' rows.
        ASSERT_EQ(solid.m_extraValues.m_count, solid.m_vertices.m_count);
        ASSERT_EQ(solid.m_extraValues.m_dim, 3);
        for (int i = 0; i < surface.GetPoints(); ++i) {
            double d[3];
            surface.GetSurfacePoint(i, d);
            // The numbers are read after the solid is built; points merged by their id lead to the
            // same row.
            const std::int32_t row = surface.VertexNumbers().Row(i)[0];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(solid.m_extraValues.Row(row)[k], d[k], 1e-9);
        }
        // MaxVertexId takes m_nextId into its maximum as well, so this holds only if no vertex has
        // an id above m_nextId, and new ids can be counted on from there.
        EXPECT_GE(solid.m_nextId, solid.MaxVertexId());
    }
}

// A four-channel printer with a 300 % limit: every vertex's device values
// honour the limit, and every surface point leads to a vertex at its colour.
TEST(GamutFromTable, FourChannelVerticesHonourTheLimit)
{
    PowerDevice device(4, 3.0);
    const std::vector<double> limits = OpenLimits();
    TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 4, 5, device, limits.data(), AllChannelsRow(4));
    // The same merging by rounded position as in ColourAffine, with four channels in the key.
    std::map<std::vector<long long>, std::int32_t> firstAt;
    for (int i = 0; i < surface.GetPoints(); ++i) {
        double d[4];
        surface.GetSurfacePoint(i, d);
        // Black darkens, the others tint.
        const double lab[3] = {95 - 40 * d[0] - 45 * d[1] - 10 * d[2] - 80 * d[3] + 25 * d[3] * d[3],
                               -30 * d[0] + 60 * d[1] - 5 * d[2], -45 * d[0] - 5 * d[1] + 80 * d[2]};
        // The squared black term keeps this colouring from being affine, so the faces bend in Lab.
        // Black alone still darkens over its whole range: the slope -80 + 50 d[3] is -30 at full
        // ink, where L* has dropped by 55.
        surface.EncodeEntry(i, lab);
        std::vector<long long> key;
        for (double x : d)
            key.push_back(std::llround(x * 1e9));
        surface.PointIds().Row(i)[0] = firstAt.emplace(key, i).first->second;
    }
    cGamutObject3D solid(surface, 0);
    ASSERT_GT(solid.m_faces.m_count, 0);
    for (int i = 0; i < solid.m_vertices.m_count; ++i) {
        const GamutVertex* v = solid.m_vertices[i];
        // Asserted rather than expected, since the sum below reads four values.
        ASSERT_EQ(v->m_valueCount, 4);
        EXPECT_LE(v->m_values[0] + v->m_values[1] + v->m_values[2] + v->m_values[3], 3.0 + 1e-9);
    }
    // Points folded inside lose their vertices; the rows stay, and every
    // vertex left is at its point's colour.
    std::map<std::int32_t, const GamutVertex*> byRow;
    for (int i = 0; i < solid.m_vertices.m_count; ++i)
        byRow[solid.m_vertices[i]->m_row] = solid.m_vertices[i];
    int onSurface = 0;
    for (int i = 0; i < surface.GetPoints(); ++i) {
        double entry[3], d[4];
        surface.DecodeEntry(i, entry);
        surface.GetSurfacePoint(i, d);
        const std::int32_t row = surface.VertexNumbers().Row(i)[0];
        // The row has to be in range even for a point whose vertex is gone, because its device
        // values are read next.
        ASSERT_LT(row, solid.m_extraValues.m_count);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(solid.m_extraValues.Row(row)[k], d[k], 1e-9);
        // A row without a vertex belongs to a point that was folded inside, so there is no
        // position left to compare with the point's entry.
        const auto found = byRow.find(row);
        if (found == byRow.end())
            continue;
        ++onSurface;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(found->second->m_pos[k], entry[k], 1e-9);
    }
    // Without this the colour comparison could pass by never having run.
    EXPECT_GT(onSurface, 0);
    ExpectClosedAndConsistent(solid);
}

// Lab = N d + c for four channels: the fourth (black) darkens most.
constexpr double kN[3][4] = {{-40, -45, -10, -80}, {-30, 60, -5, 2}, {-45, -5, 80, 3}};
constexpr double kNc[3] = {95, 1, 2};

// Writes N d + c into each entry and gives coinciding points the index of the first one. The map
// has to stay affine, since CmykHull describes the solid only as the image of a convex device
// space under such a map.
void ColourCmyk(TableObjectSurface2& s)
{
    std::map<std::vector<long long>, std::int32_t> firstAt;
    for (int i = 0; i < s.GetPoints(); ++i) {
        double d[4];
        s.GetSurfacePoint(i, d);
        double lab[3];
        for (int r = 0; r < 3; ++r)
            lab[r] = kN[r][0] * d[0] + kN[r][1] * d[1] + kN[r][2] * d[2] + kN[r][3] * d[3] + kNc[r];
        s.EncodeEntry(i, lab);
        std::vector<long long> key;
        for (double x : d)
            key.push_back(std::llround(x * 1e9));
        s.PointIds().Row(i)[0] = firstAt.emplace(key, i).first->second;
    }
}

// The affine image of {d in [0, 1]^4, sum d <= 3} is the convex hull of
// the images of its corners, the 0/1 points of at most three ones.
struct CmykHull
{
    // A facet with more than three corners on it is stored once per triple that spans it; the
    // repeats do not change the maximum taken in Depth.
    std::vector<std::array<double, 4>> planes;  // n . x <= offset inside
    // The bounds start the wrong way round so that the first corner sets both.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};

    // Finds the hull by trial: maps the 15 allowed corners to Lab, lays a plane through each of
    // their 455 triples and keeps the planes that have all corners on one side. That is slow for
    // large sets but does not depend on the code under test.
    CmykHull()
    {
        std::vector<std::array<double, 3>> pts;
        // Bit k of m switches channel k fully on. Stopping before 15 leaves out the corner with
        // all four on, whose sum of 4 breaks the limit of 3. For m = 5 channels 0 and 2 are on and
        // L* is 95 - 40 - 10 = 45.
        for (int m = 0; m < 15; ++m) {
            std::array<double, 3> p{};
            for (int r = 0; r < 3; ++r) {
                p[std::size_t(r)] = kNc[r];
                for (int k = 0; k < 4; ++k)
                    p[std::size_t(r)] += kN[r][k] * ((m >> k) & 1);
                lo[r] = std::min(lo[r], p[std::size_t(r)]);
                hi[r] = std::max(hi[r], p[std::size_t(r)]);
            }
            pts.push_back(p);
        }
        for (std::size_t a = 0; a < pts.size(); ++a)
            for (std::size_t b = a + 1; b < pts.size(); ++b)
                for (std::size_t c = b + 1; c < pts.size(); ++c) {
                    double u[3], v[3], n[3];
                    for (int k = 0; k < 3; ++k) {
                        u[k] = pts[b][std::size_t(k)] - pts[a][std::size_t(k)];
                        v[k] = pts[c][std::size_t(k)] - pts[a][std::size_t(k)];
                    }
                    n[0] = u[1] * v[2] - u[2] * v[1];
                    n[1] = u[2] * v[0] - u[0] * v[2];
                    n[2] = u[0] * v[1] - u[1] * v[0];
                    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    // Three corners in a line span no plane, and dividing by their near-zero
                    // normal would produce garbage.
                    if (len < 1e-9)
                        continue;
                    const double off = (n[0] * pts[a][0] + n[1] * pts[a][1] + n[2] * pts[a][2]) / len;
                    // Corners within 1e-9 of the plane count on neither side, so the plane's own
                    // three corners and others lying in it do not rule it out.
                    int above = 0, below = 0;
                    for (const auto& p : pts) {
                        const double d = (n[0] * p[0] + n[1] * p[1] + n[2] * p[2]) / len - off;
                        above += d > 1e-9;
                        below += d < -1e-9;
                    }
                    // With nothing above, the normal already points outwards. With nothing below,
                    // normal and offset are both negated so that the inside is again n . x <=
                    // offset.
                    if (above == 0)
                        planes.push_back({n[0] / len, n[1] / len, n[2] / len, off});
                    else if (below == 0)
                        planes.push_back({-n[0] / len, -n[1] / len, -n[2] / len, -off});
                }
    }

    // Signed distance to the nearest facet plane, negative inside.
    double Depth(const double* x) const
    {
        // A point is inside a convex solid only if it is behind every plane, so the largest signed
        // distance decides. Outside, near an edge or corner, this value is smaller than the true
        // distance to the hull, but its sign is still right.
        double worst = -1e300;
        for (const auto& p : planes)
            worst = std::max(worst, p[0] * x[0] + p[1] * x[1] + p[2] * x[2] - p[3]);
        return worst;
    }
};

// A 300 %-limited CMYK printer: its faces fold over each other in Lab, and
// the solid is what is left once the crossings are cut and the folded-in
// faces taken away.
TEST(GamutFromTable, LimitedCmykSolidIsTheClosedImageOfItsDeviceSpace)
{
    const CmykHull hull;
    // A fixed seed repeats the same points from run to run.
    std::mt19937 random(61);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The estimate's relative error falls with the square root of the count. If a quarter of the
    // box were inside, it would be about sqrt(3 / 60000) = 0.7 %, against the 2 % allowed below.
    const int samples = 60000;
    int inHull = 0;
    std::vector<std::array<double, 3>> probes;
    for (int s = 0; s < samples; ++s) {
        double x[3];
        for (int k = 0; k < 3; ++k)
            x[k] = hull.lo[k] + unit(random) * (hull.hi[k] - hull.lo[k]);
        inHull += hull.Depth(x) < 0.0;
        // The first points double as probes for IsInside further down; being uniform in the box
        // they fall on both sides of the surface.
        if (s < 1500)
            probes.push_back({x[0], x[1], x[2]});
    }
    const double box = (hull.hi[0] - hull.lo[0]) * (hull.hi[1] - hull.lo[1]) * (hull.hi[2] - hull.lo[2]);
    const double estimate = box * inHull / samples;

    // The colouring is affine, so the coarse and the fine grid describe the same solid and are
    // held to the same volume.
    for (const int grid : {3, 5}) {
        PowerDevice device(4, 3.0);
        const std::vector<double> limits = OpenLimits();
        TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 4, grid, device, limits.data(), AllChannelsRow(4));
        ColourCmyk(surface);
        cGamutObject3D solid(surface, 0);
        ExpectClosedAndConsistent(solid);
        // Normals point inwards, as the orientation repair leaves them.
        const double volume = SignedVolume(solid);
        EXPECT_LT(volume, 0.0) << grid;
        EXPECT_NEAR(-volume, estimate, 0.02 * estimate) << grid;
        for (int i = 0; i < solid.m_vertices.m_count; ++i) {
            const GamutVertex* v = solid.m_vertices[i];
            ASSERT_EQ(v->m_valueCount, 4);
            EXPECT_LE(v->m_values[0] + v->m_values[1] + v->m_values[2] + v->m_values[3], 3.0 + 1e-9) << grid;
            // New points carry their device values in a row of their own.
            ASSERT_LT(v->m_row, solid.m_extraValues.m_count);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(solid.m_extraValues.Row(v->m_row)[k], v->m_values[k]);
            // Every vertex lies on the hull's surface.
            EXPECT_NEAR(hull.Depth(v->m_pos), 0.0, 1e-6) << grid;
        }
        // Points within 1e-6 of a facet plane are left out, since rounding may put them on either
        // side. The rest must agree with the hull without exception.
        int disagree = 0;
        for (const auto& x : probes)
            if (std::fabs(hull.Depth(x.data())) > 1e-6)
                disagree += solid.IsInside(x.data()) != (hull.Depth(x.data()) < 0.0);
        EXPECT_EQ(disagree, 0) << grid;
        EXPECT_GE(solid.m_nextId, solid.MaxVertexId());
    }
}

// The working folder is switched to an empty one while the solids are built, so a log written to a
// relative path would show up there. The folder is a setting of the whole process and is put back
// before the checks.
TEST(GamutFromTable, ProcessLogGoesOnlyIntoTheDiagnosticsFolder)
{
    const fs::path work = quarel::test::MakeTempDir("table-cwd");
    const fs::path dir = quarel::test::MakeTempDir("table-log");
    const fs::path before = fs::current_path();
    fs::current_path(work);
    {
        PowerDevice device(4, 3.0);
        const std::vector<double> limits = OpenLimits();
        TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 4, 3, device, limits.data(), AllChannelsRow(4));
        ColourCmyk(surface);
        // Built without a folder and expected to leave no file behind; the second solid gets one
        // and must write its log there.
        cGamutObject3D quiet(surface, 0);
        cGamutObject3D logged(surface, 0, nullptr, dir.string());
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(work));
    // One line per crossing pair: the faces, then the new points' ids or -1.
    std::istringstream log(quarel::test::ReadWholeFile(dir / "process_log.txt"));
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        long i = -1, j = -1, p1 = 0, p2 = 0;
        char w1[16] = {}, w2[16] = {};
        // The width of 15 leaves room for the terminating zero in the 16-byte buffers. All six
        // fields must be read, otherwise the values checked below would be the starting ones.
        ASSERT_EQ(std::sscanf(line.c_str(), "%ld %ld %15s %ld %15s %ld", &i, &j, w1, &p1, w2, &p2), 6) << line;
        // The smaller face index comes first, so a pair has only one way to be written.
        EXPECT_LT(i, j);
        EXPECT_STREQ(w1, "newpoint1");
        EXPECT_STREQ(w2, "newpoint2");
        EXPECT_TRUE(p1 == -1 || p1 > 0);
        ++lines;
    }
    // The folded CMYK faces must cross at least once, or the loop above would have checked
    // nothing.
    EXPECT_GT(lines, 0);
}

// With two samples a side each face has just its four corners, so point 4 is the first point of
// the second face. Merging by id must leave the 8 corners of a cube and two triangles for each of
// its six sides.
TEST(GamutFromTable, RepeatedIdMapsToTheEarlierRow)
{
    PowerDevice device(3, 10.0);
    const std::vector<double> limits = OpenLimits();
    TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 3, 2, device, limits.data(), AllChannelsRow(3));
    ColourAffine(surface);
    // Points 0 and 4 both sit at device (0, 0, 0) on different faces.
    double d0[3], d4[3];
    surface.GetSurfacePoint(0, d0);
    surface.GetSurfacePoint(4, d4);
    ASSERT_EQ(surface.PointIds().Row(4)[0], 0);
    ASSERT_EQ(d0[0], d4[0]);
    cGamutObject3D solid(surface, 100);
    EXPECT_EQ(surface.VertexNumbers().Row(4)[0], surface.VertexNumbers().Row(0)[0]);
    EXPECT_EQ(solid.m_vertices.m_count, 8);
    EXPECT_EQ(solid.m_faces.m_count, 12);
    // No new points are needed here, so the starting id handed to the constructor comes back
    // unchanged.
    EXPECT_EQ(solid.m_nextId, 100);
    ExpectClosedAndConsistent(solid);
}

// A coarse side split where finer neighbours put vertices on it.
TEST(GamutFromTable, SplitSideRunsThroughTheVerticesOnIt)
{
    cGamutObject3D solid;
    ASSERT_EQ(solid.m_extraValues.Resize(0, 3), 0);
    // Vertices 2 and 3 lie on the side from 0 to 1, at a quarter and three quarters of its length.
    // Vertex 4 is 0.1 off the side and must not be picked up. Positions are the values times 10.
    const double values[5][3] = {{0, 0, 0}, {1, 0, 0}, {0.25, 0, 0}, {0.75, 0, 0}, {0.5, 0.1, 0}};
    for (int i = 0; i < 5; ++i) {
        const double p[3] = {values[i][0] * 10, values[i][1] * 10, 0};
        solid.m_vertices.Append(new GamutVertex(p, values[i], 3, i + 1));
    }
    IndexList chain, edges;
    solid.SplitSide(0, 1, 0, chain, edges);
    // The chain runs from the first end to the second through the vertices in between, 0, 2, 3, 1,
    // with one edge for each step.
    ASSERT_EQ(chain.m_count, 4);
    EXPECT_EQ(chain.Row(0)[0], 0);
    EXPECT_EQ(chain.Row(1)[0], 2);
    EXPECT_EQ(chain.Row(2)[0], 3);
    EXPECT_EQ(chain.Row(3)[0], 1);
    EXPECT_EQ(edges.m_count, 3);
    EXPECT_EQ(solid.m_vertexSet.m_count, 2);
    // The reverse side finds the same edges.
    IndexList back, backEdges;
    // Walked from the other end, the same three edges must come back in the opposite order. If
    // SplitSide made its own edges for the second face, the two faces would not be joined and
    // m_edges would grow to 6.
    solid.SplitSide(1, 0, 1, back, backEdges);
    ASSERT_EQ(backEdges.m_count, 3);
    EXPECT_EQ(backEdges.Row(0)[0], edges.Row(2)[0]);
    EXPECT_EQ(backEdges.Row(2)[0], edges.Row(0)[0]);
    EXPECT_EQ(solid.m_edges.m_count, 3);
}

// Holds a chroma table with the colours of its dark and light ends: L*, a*, b* and one extra value
// each. Ends hands out pointers into the two vectors, so its result may be used only while this
// object lives and the vectors keep their size. The 50 there is the chroma that a relative chroma
// of 1 stands for.
struct ChromaTable
{
    std::unique_ptr<TableObject> table;
    std::vector<double> dark{10, 2, -3, 0.1};
    std::vector<double> light{90, -1, 4, 0.9};
    ChromaTableEnds Ends() const { return {dark.data(), light.data(), 50.0}; }
};

// Relative chroma c(l, h) and an extra value l + h / 100.
ChromaTable MakeChromaTable(int levels, int hues)
{
    ChromaTable t;
    const std::int32_t sizes[2] = {levels, hues};
    t.table = std::make_unique<TableObject>(2, 1, TableObject::kDouble, 2, 2, sizes);
    for (int l = 0; l < levels; ++l)
        for (int h = 0; h < hues; ++h) {
            const std::int32_t at[2] = {l, h};
            // Relative chroma is 0.2 at the first and last level and peaks halfway, at 0.2 + 0.6 *
            // 1.2 = 0.92 for hue 0. The second value names the cell it came from, 3.12 for level 3
            // and hue 12, so a vertex shows which cell it was read from. At least two levels are
            // needed for the division.
            const double entry[2] = {0.2 + 0.6 * std::sin(M_PI * l / (levels - 1)) * (1 + 0.2 * std::cos(h)),
                                     l + h / 100.0};
            t.table->SetEntryAt(entry, at);
        }
    return t;
}

// Rebuilds each vertex from the table cell it should have come from. The vertices stand in a fixed
// order: the dark pole, the rings from dark to light with hueSteps vertices each, and the light
// pole last.
TEST(GamutFromTable, RevolutionSolidHasTheTablesChroma)
{
    struct Case {
        int rings, hueSteps;
        double lower;
    };
    const int levels = 11, hues = 24;
    const Case cases[] = {{5, 12, 0.0}, {11, 24, 5.0}, {3, 6, 0.0}, {6, 8, 30.0}};
    for (const Case& c : cases) {
        ChromaTable t = MakeChromaTable(levels, hues);
        cGamutObject3D solid(*t.table, t.Ends(), c.rings, c.hueSteps, c.lower);
        // The ring count includes the two poles. For 5 rings and 12 hue steps there are 2 + 3 * 12
        // = 38 vertices, and 24 triangles at the poles plus 2 * 24 between the rings, 72 in all.
        ASSERT_EQ(solid.m_vertices.m_count, 2 + (c.rings - 2) * c.hueSteps);
        ASSERT_EQ(solid.m_faces.m_count, 2 * c.hueSteps + 2 * c.hueSteps * (c.rings - 3));
        ExpectClosedAndConsistent(solid);
        EXPECT_GT(std::fabs(SignedVolume(solid)), 0.0);

        const GamutVertex* pole = solid.m_vertices[0];
        double offset = 0.0, range = levels - 1;
        // A lower limit above the dark end moves the pole to that lightness on the neutral axis,
        // and the rings share out the levels that remain. For a limit of 30 the offset is 20 / 80
        // * 10 = 2.5 levels and the range 7.5. A limit of 5 lies under the dark end at 10 and has
        // no effect.
        if (c.lower > t.dark[0]) {
            EXPECT_EQ(pole->m_pos[0], c.lower);
            EXPECT_EQ(pole->m_pos[1], 0.0);
            EXPECT_EQ(pole->m_pos[2], 0.0);
            offset = (c.lower - t.dark[0]) / 80.0 * (levels - 1);
            range -= offset;
        } else {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(pole->m_pos[k], t.dark[std::size_t(k)]);
        }
        // The dark end's extra value stays with the pole even where the limit has moved it.
        EXPECT_EQ(solid.m_extraValues.Row(pole->m_row)[0], 0.1);
        const GamutVertex* top = solid.m_vertices[solid.m_vertices.m_count - 1];
        EXPECT_EQ(top->m_pos[0], 90.0);
        EXPECT_EQ(solid.m_extraValues.Row(top->m_row)[0], 0.9);

        for (int o = 1; o <= c.rings - 2; ++o)
            for (int s = 0; s < c.hueSteps; ++s) {
                const GamutVertex* v = solid.m_vertices[1 + (o - 1) * c.hueSteps + s];
                // Level and hue are cut down to whole cells, not interpolated. With 6 rings and a
                // limit of 30, ring 1 gets 7.5 / 5 + 2.5 = 4 and ring 2 gets 5.5, cut to 5.
                const int li = int(o * range / (c.rings - 1) + offset);
                const int hi = int(s * double(hues) / c.hueSteps);
                const std::int32_t at[2] = {li, hi};
                double entry[2];
                t.table->GetEntryAt(entry, at);
                // The rings are centred on the line between the two end colours, not on the
                // neutral axis. For level 4 of 0..10, L* is 42 and w is 0.4, which puts the centre
                // at a* = 0.8 and b* = -0.2. Taking it off first leaves the table's chroma and
                // hue.
                const double L = 10 + 80.0 * li / (levels - 1);
                const double w = (L - 10) / 80.0;
                const double centre[3] = {L, (1 - w) * 2 + w * -1, (1 - w) * -3 + w * 4};
                const double lab[3] = {v->m_pos[0], v->m_pos[1] - centre[1], v->m_pos[2] - centre[2]};
                double lch[3];
                LabToLCh(lab, lch);
                EXPECT_NEAR(lch[0], L, 1e-9);
                EXPECT_NEAR(lch[1], 50 * entry[0], 1e-9);
                // The remainder brings the difference near 0 even when one angle is just above 0
                // and the other just below 360.
                EXPECT_NEAR(std::remainder(lch[2] - 360.0 * hi / hues, 360.0), 0.0, 1e-9);
                EXPECT_EQ(v->m_number, 1 + (o - 1) * c.hueSteps + s);
                EXPECT_EQ(solid.m_extraValues.Row(v->m_row)[0], entry[1]);
            }
    }
}

// Two rings would be the poles alone, two hue steps enclose no volume, and a table with three axes
// is not one of lightness and hue. In each case the constructor leaves the solid empty.
TEST(GamutFromTable, RevolutionOfUnusableTablesIsEmpty)
{
    ChromaTable t = MakeChromaTable(5, 8);
    cGamutObject3D fewRings(*t.table, t.Ends(), 2, 8, 0.0);
    EXPECT_EQ(fewRings.m_vertices.m_count, 0);
    cGamutObject3D fewHues(*t.table, t.Ends(), 4, 2, 0.0);
    EXPECT_EQ(fewHues.m_faces.m_count, 0);
    const std::int32_t sizes[3] = {3, 3, 3};
    TableObject cube(2, 1, TableObject::kDouble, 1, 3, sizes);
    cGamutObject3D threeAxes(cube, t.Ends(), 4, 8, 0.0);
    EXPECT_EQ(threeAxes.m_vertices.m_count, 0);
}

}  // namespace
