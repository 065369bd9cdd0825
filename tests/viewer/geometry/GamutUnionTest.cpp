/*
 * Builds pairs of closed triangle solids, either boxes of known geometry or Lab solids of RGB
 * profiles, and checks the solid that the merging constructor of cGamutObject3D makes from them.
 * The usual path is two inputs from Box or RgbSolid, one union, then checks of closure, volume
 * and, in two tests, of inside answers at random points. Boxes have an exact expected volume; the
 * profile solids are measured against a Monte-Carlo estimate. The second solid often takes its ids
 * from another range, so that joining by id and joining by position are tested apart.
 */
#include "tests/support/TestPaths.h"
#include "tests/viewer/geometry/CubeGrid.h"
#include "tests/viewer/geometry/SolidChecks.h"
#include "viewer/geometry/GamutObject3D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The device cube on n x n grids per face, scaled to size and moved by
// offset; ids start at firstId.
std::unique_ptr<cGamutObject3D> Box(int n, std::array<double, 3> size, std::array<double, 3> offset,
                                    std::int32_t firstId = 0)
{
    CubeGrid cube(n);
    PointList points = cube.Device(1.0);
    // Scaling comes before moving, so offset is the box's lowest corner in final units: size 60
    // with offset 20 runs from 20 to 80 on that axis.
    for (std::int32_t i = 0; i < points.m_count; ++i)
        for (int k = 0; k < 3; ++k)
            points.Row(i)[k] = points.Row(i)[k] * size[std::size_t(k)] + offset[std::size_t(k)];
    IndexList ids = cube.ids;
    // Only the ids move, not the points, so two boxes can have the same geometry without sharing
    // an id.
    for (std::int32_t i = 0; i < ids.m_count; ++i)
        ids.Row(i)[0] += firstId;
    return std::unique_ptr<cGamutObject3D>(CreateGamutObject3D(points, ids, 6, n));
}

// Sends the cube's surface grid through the profile into Lab and joins the results with the cube's
// own ids. Two solids made with the same n therefore carry the same ids on different Lab points.
std::unique_ptr<cGamutObject3D> RgbSolid(const char* profile, int n = 17)
{
    cmsHPROFILE rgb = cmsOpenProfileFromFile(profile, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    // The transform keeps what it needs from both profiles, so they can be closed before it is
    // used.
    cmsCloseProfile(rgb);
    cmsCloseProfile(lab);
    CubeGrid cube(n);
    std::unique_ptr<cGamutObject3D> s(CreateGamutObject3D(cube.Lab(x), cube.ids, 6, n));
    // The transform must live until cube.Lab has run; the solid no longer needs it.
    cmsDeleteTransform(x);
    return s;
}

using solidcheck::SignedVolume;

// Closed and consistently oriented, each id on one vertex.
void ExpectClosedAndOriented(const cGamutObject3D& s)
{
    // An empty mesh would pass the checks below without testing anything. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    ASSERT_GT(s.m_faces.m_count, 0);
    solidcheck::ExpectClosedAndConsistent(s);
    std::set<int> ids;
    for (int i = 0; i < s.m_vertices.m_count; ++i)
        EXPECT_TRUE(ids.insert(s.m_vertices[i]->m_number).second) << "id twice";
}

// Every sampled point inside A or B (away from their surfaces) is inside the
// union; every point outside both (likewise) is outside it.
void ExpectUnionInsideTests(cGamutObject3D& a, cGamutObject3D& b, cGamutObject3D& u, const double* lo,
                            const double* hi, int samples, double margin)
{
    // A fixed seed makes every run test the same points.
    std::mt19937 random(60124);
    int wrongIn = 0, wrongOut = 0, inside = 0;
    for (int n = 0; n < samples; ++n) {
        double p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = std::uniform_real_distribution<double>(lo[k], hi[k])(random);
        double da = 0.0, db = 0.0;
        const bool inA = a.IsInsideNearest(p, &da), inB = b.IsInsideNearest(p, &db);
        // Close to an input surface, rounding alone can decide the answer, so such points are not
        // judged. This also skips points on a face shared by both inputs, which lie inside the
        // union but on the surface of A and B.
        if (da < margin || db < margin)
            continue;
        const bool inU = u.IsInside(p);
        inside += inA || inB;
        wrongIn += (inA || inB) && !inU;
        wrongOut += !(inA || inB) && inU;
    }
    // Guards against a sampling box that misses the solids: of 1500 samples, more than 75 must be
    // judged and lie in A or B, or the zero counts below would prove little.
    EXPECT_GT(inside, samples / 20);
    EXPECT_EQ(wrongIn, 0);
    EXPECT_EQ(wrongOut, 0);
}

} // namespace

TEST(GamutUnion, SolidWithItsCopyKeepsItsTriangles)
{
    auto a = Box(3, {100, 100, 100}, {0, 0, 0});
    // With ids from 1000 up nothing matches by id, so the coinciding triangles can be recognised
    // only by their position.
    auto b = Box(3, {100, 100, 100}, {0, 0, 0}, 1000);
    cGamutObject3D u(*a, *b, 0);
    EXPECT_EQ(u.m_faces.m_count, a->m_faces.m_count);
    EXPECT_EQ(u.m_vertices.m_count, a->m_vertices.m_count);
    ExpectClosedAndOriented(u);
    // The absolute value is taken because the sign depends only on which way the faces are
    // oriented.
    EXPECT_NEAR(std::fabs(SignedVolume(u)), 1e6, 1e-9 * 1e6);
    // The inputs are unchanged.
    EXPECT_EQ(b->m_vertices[0]->m_number, 1000 + 0);
}

TEST(GamutUnion, DisjointAndNestedSolids)
{
    struct Case
    {
        const char* name;
        std::array<double, 3> sizeB, offsetB;
        double volume;
        int faces;  // of the result; 0: both inputs'
    } cases[] = {
        {"disjoint", {50, 60, 70}, {150, 10, 20}, 1e6 + 50 * 60 * 70, 0},
        {"nested", {50, 60, 70}, {20, 10, 15}, 1e6, -1},
        {"around", {300, 300, 300}, {-100, -100, -100}, 27e6, -2},
    };
    // A has 6 x 2 x 3 x 3 = 108 faces and B 6 x 2 x 2 x 2 = 48, so the count shows which surface
    // survived: 156 when disjoint, 108 when B is nested in A, 48 when B lies around A.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Box(4, {100, 100, 100}, {0, 0, 0});
        auto b = Box(3, c.sizeB, c.offsetB, 1000);
        cGamutObject3D u(*a, *b, 0);
        ExpectClosedAndOriented(u);
        EXPECT_NEAR(std::fabs(SignedVolume(u)), c.volume, 1e-9 * c.volume);
        const int expected = c.faces == 0 ? a->m_faces.m_count + b->m_faces.m_count
                                          : (c.faces == -1 ? a->m_faces.m_count : b->m_faces.m_count);
        EXPECT_EQ(u.m_faces.m_count, expected);
    }
}

TEST(GamutUnion, OverlappingBoxesGiveTheirAnalyticUnion)
{
    struct Case
    {
        const char* name;
        std::array<double, 3> size, offset;
        bool sameIds;
    } cases[] = {
        {"corner overlap", {100, 100, 100}, {50, 30, 20}, false},
        {"corner overlap, same ids", {100, 100, 100}, {50, 30, 20}, true},
        {"coplanar sides", {100, 100, 100}, {50, 0, 0}, false},
        {"coplanar bottom", {60, 60, 150}, {20, 20, 0}, true},
        {"touching face", {100, 100, 100}, {100, 0, 0}, false},
        {"poking through", {30, 200, 30}, {35, -50, 35}, false},
        {"corner on a face", {100, 100, 100}, {-50, 50, -50}, false},
        {"1e-10 apart", {100, 100, 100}, {100 + 1e-10, 20, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = Box(3, {100, 100, 100}, {0, 0, 0});
        // Numbered like A (the same grid): ids on different points must not
        // be joined.
        auto b = Box(3, c.size, c.offset, c.sameIds ? 0 : 1000);
        cGamutObject3D u(*a, *b, 0);
        ExpectClosedAndOriented(u);
        // The overlap is the product of the shared lengths per axis. For the corner overlap that
        // is 50 * 70 * 80 = 280000, giving a union of 1720000. Clamping at 0 matters for the boxes
        // 1e-10 apart, whose x length would otherwise be negative.
        double overlap = 1.0;
        for (int k = 0; k < 3; ++k)
            overlap *= std::max(0.0, std::min(100.0, c.offset[k] + c.size[k]) - std::max(0.0, c.offset[k]));
        const double expected = 1e6 + c.size[0] * c.size[1] * c.size[2] - overlap;
        EXPECT_NEAR(std::fabs(SignedVolume(u)), expected, 1e-9 * expected);
        // One sampling box serves all cases; it reaches past A on every side, so points outside
        // both solids occur too.
        const double lo[3] = {-20, -70, -20}, hi[3] = {220, 170, 170};
        ExpectUnionInsideTests(*a, *b, u, lo, hi, 1500, 1e-6);
    }
}

TEST(GamutUnion, SrgbAndAdobeRgbSolids)
{
    // The temporary path lives to the end of the full expression, so the pointer from c_str()
    // stays valid during the call.
    auto a = RgbSolid((quarel::test::IccProfilesFreeDir() / "sRGB.icc").c_str());
    auto b = RgbSolid((quarel::test::IccProfilesFreeDir() / "compatibleWithAdobeRGB1998.icc").c_str());
    ASSERT_TRUE(a && b);
    cGamutObject3D u(*a, *b, 0);
    ExpectClosedAndOriented(u);
    // Monte-Carlo volume of the union from the inputs' own inside tests, one
    // seeded point in each cell of a 40^3 grid over both solids' box: the
    // error comes from the cells on the surface only, about 0.1 %.
    double lo[3], hi[3];
    // Only component k of each result is read, as each call serves one axis; the smaller low and
    // larger high bound both solids.
    for (int k = 0; k < 3; ++k) {
        double l1[3], h1[3], l2[3], h2[3];
        a->Extremes(k, l1, h1);
        b->Extremes(k, l2, h2);
        lo[k] = std::min(l1[k], l2[k]);
        hi[k] = std::max(h1[k], h2[k]);
    }
    std::mt19937 random(60125);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int cells = 40;
    const int samples = cells * cells * cells;
    int inside = 0;
    for (int x = 0; x < cells; ++x)
        for (int y = 0; y < cells; ++y)
            for (int z = 0; z < cells; ++z) {
                const int cell[3] = {x, y, z};
                double p[3];
                // Cell 0 starts at lo and cell 39 ends at hi; the random part places the point
                // within its own cell.
                for (int k = 0; k < 3; ++k)
                    p[k] = lo[k] + (hi[k] - lo[k]) * (cell[k] + unit(random)) / cells;
                inside += a->IsInside(p) || b->IsInside(p);
            }
    const double box = (hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
    // Each of the 64000 points stands for an equal share of the box. The product starts with a
    // double, so no integer division takes place.
    const double estimate = box * inside / samples;
    const double volume = std::fabs(SignedVolume(u));
    EXPECT_NEAR(volume, estimate, 0.005 * estimate) << (volume / estimate - 1.0);
    // The union holds both and is less than their sum.
    EXPECT_GT(volume, std::fabs(SignedVolume(*b)) * (1 - 1e-9));
    // The bound is strict because the two solids overlap, and the shared part counts once.
    EXPECT_LT(volume, std::fabs(SignedVolume(*a)) + std::fabs(SignedVolume(*b)));
    ExpectUnionInsideTests(*a, *b, u, lo, hi, 2000, 1e-6);
}

TEST(GamutUnion, DumpsGoOnlyIntoTheDiagnosticsFolder)
{
    const fs::path work = quarel::test::MakeTempDir("union-cwd");
    const fs::path dir = quarel::test::MakeTempDir("union-dumps");
    const fs::path before = fs::current_path();
    // From inside an empty folder, any file written to a relative path shows up in the check
    // below. The working directory belongs to the whole process, so it has to be put back for the
    // other tests.
    fs::current_path(work);
    {
        auto a = Box(3, {100, 100, 100}, {0, 0, 0});
        auto b = Box(3, {100, 100, 100}, {50, 0, 0}, 1000);
        cGamutObject3D quiet(*a, *b, 0);
        // The same merge as above, but with a folder for the dumps.
        cGamutObject3D logged(*a, *b, 0, dir.string());
    }
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(work));
    for (const char* name : {"gamut1_beforecoplanar.txt", "gamut2_beforecoplanar.txt", "gamut2_afterpoint_match.txt",
                             "gamut1.txt", "gamut2.txt", "gamut1_faces.txt", "gamut2_faces.txt", "gamut_badfaces.txt",
                             "gamut_badedges.txt", "gamut_merged.txt"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    // A closed result has no open edges to list.
    EXPECT_EQ(fs::file_size(dir / "gamut_badedges.txt"), 0u);
    // Searching backwards from position 0 can match only at the start, so this tests the file's
    // first line.
    EXPECT_EQ(quarel::test::ReadWholeFile(dir / "gamut_merged.txt").rfind("Vertices\n", 0), 0u);
}

TEST(GamutUnion, SolidsOfTenThousandFaces)
{
    // 6 x 2 x 29 x 29 = 10 092 faces, merged with a box of 972.
    auto a = Box(30, {100, 100, 100}, {0, 0, 0});
    // Ids from 100000 up stay clear of A's larger grid.
    auto b = Box(10, {100, 100, 100}, {50, 30, 20}, 100000);
    ASSERT_GT(a->m_faces.m_count, 10000);
    cGamutObject3D u(*a, *b, 0);
    ExpectClosedAndOriented(u);
    const double expected = 2e6 - 50.0 * 70.0 * 80.0;
    EXPECT_NEAR(std::fabs(SignedVolume(u)), expected, 1e-9 * expected);
}
