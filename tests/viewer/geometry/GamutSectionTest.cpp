#include "tests/support/TimeBounds.h"
#include "tests/viewer/geometry/CubeGrid.h"
#include "viewer/geometry/GamutObject2D.h"
#include "viewer/geometry/GamutObject3D.h"
#include "core/ColorMath.h"
#include "viewer/colour/NumericStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Signed area of a closed polygon in the (a*, b*) plane.
double Area(const PointList& p, int i = 1, int j = 2)
{
    double s = 0;
    for (int k = 0; k < p.m_count; ++k) {
        const double* a = p.Row(k);
        const double* b = p.Row((k + 1) % p.m_count);
        s += a[i] * b[j] - b[i] * a[j];
    }
    return 0.5 * s;
}

bool SegmentsCross(const double* p, const double* q, const double* r, const double* s)
{
    auto orient = [](const double* a, const double* b, const double* c) {
        return (b[1] - a[1]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[1] - a[1]);
    };
    const double d1 = orient(r, s, p), d2 = orient(r, s, q);
    const double d3 = orient(p, q, r), d4 = orient(p, q, s);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// No two non-neighbouring sides of the closed polygon cross.
bool SelfIntersects(const PointList& p)
{
    const int n = p.m_count;
    for (int i = 0; i < n; ++i)
        for (int j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue;
            if (SegmentsCross(p.Row(i), p.Row((i + 1) % n), p.Row(j), p.Row((j + 1) % n)))
                return true;
        }
    return false;
}

struct SrgbSectionSolid
{
    std::unique_ptr<cGamutObject3D> solid;
    explicit SrgbSectionSolid(int n)
    {
        cmsHTRANSFORM x = MakeSrgbToLab();
        CubeGrid cube(n);
        solid.reset(CreateGamutObject3D(cube.Lab(x), cube.ids, 6, n));
        cmsDeleteTransform(x);
    }
};

const double kLightness[3] = {1, 0, 0};

} // namespace

TEST(GamutSection, SrgbSectionsAreClosedSimpleAndSmooth)
{
    SrgbSectionSolid s(17);
    ASSERT_NE(s.solid, nullptr);
    std::vector<double> areas;
    PointList section;
    IndexList ends;
    for (int L = 1; L <= 99; ++L) {
        ASSERT_EQ(s.solid->IntersectPlane(section, kLightness, L), NumericStatus::Ok) << L;
        ASSERT_GE(section.m_count, 3) << L;
        EXPECT_EQ(section.m_dim, 3);
        for (int k = 0; k < section.m_count; ++k)
            ASSERT_NEAR(section.Row(k)[0], L, 1e-9);
        EXPECT_FALSE(SelfIntersects(section)) << L;
        // The first point lies on the first crossed edge in edge-list order
        // and is not repeated at the end.
        const double* first = section.Row(0);
        const double* last = section.Row(section.m_count - 1);
        EXPECT_FALSE(first[1] == last[1] && first[2] == last[2]);
        areas.push_back(std::fabs(Area(section)));
        // One contour, closed, ending at the total count.
        PointList all;
        ASSERT_EQ(s.solid->IntersectPlaneContours(all, kLightness, L, ends), NumericStatus::Ok);
        ASSERT_EQ(ends.m_count, 1) << L;
        EXPECT_EQ(ends.m_data[0], all.m_count);
        EXPECT_EQ(all.m_count, section.m_count);
    }
    // Smooth in L: the second differences stay small, and every area stays
    // close to that of a solid sampled four times finer.
    double maxArea = 0;
    for (double a : areas)
        maxArea = std::max(maxArea, a);
    for (std::size_t i = 1; i + 1 < areas.size(); ++i) {
        const double second = areas[i + 1] - 2 * areas[i] + areas[i - 1];
        EXPECT_LT(std::fabs(second), 0.03 * maxArea) << "L " << i + 1;
    }
    SrgbSectionSolid fine(65);
    ASSERT_NE(fine.solid, nullptr);
    for (int L = 1; L <= 99; ++L) {
        ASSERT_EQ(fine.solid->IntersectPlane(section, kLightness, L), NumericStatus::Ok);
        const double reference = std::fabs(Area(section));
        EXPECT_NEAR(areas[std::size_t(L - 1)], reference, 0.04 * reference + 1.0) << "L " << L;
    }
    EXPECT_LT(areas.front(), 0.01 * maxArea);
    EXPECT_LT(areas.back(), 0.01 * maxArea);
}

// The enclosed area against lcms2 itself: the share of an a*b* grid whose
// colours map back into the sRGB cube.
TEST(GamutSection, SrgbSectionAreaMatchesLcms2)
{
    SrgbSectionSolid s(17);
    ASSERT_NE(s.solid, nullptr);
    cmsHTRANSFORM back = MakeLabToSrgb();
    cmsHTRANSFORM forward = MakeSrgbToLab();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(forward, nullptr);
    for (double L : {15.0, 35.0, 50.0, 70.0, 90.0}) {
        PointList section;
        ASSERT_EQ(s.solid->IntersectPlane(section, kLightness, L), NumericStatus::Ok);
        const double area = std::fabs(Area(section));
        std::vector<double> lab;
        const double step = 1.0;
        for (double a = -140; a <= 140; a += step)
            for (double b = -140; b <= 140; b += step) {
                lab.push_back(L);
                lab.push_back(a);
                lab.push_back(b);
            }
        // A colour is inside when it survives the trip to sRGB and back:
        // lcms2 clamps what lies outside the cube.
        std::vector<double> rgb(lab.size()), again(lab.size());
        cmsDoTransform(back, lab.data(), rgb.data(), cmsUInt32Number(lab.size() / 3));
        cmsDoTransform(forward, rgb.data(), again.data(), cmsUInt32Number(lab.size() / 3));
        int inside = 0;
        for (std::size_t k = 0; k < lab.size(); k += 3) {
            const double d = std::hypot(lab[k] - again[k], lab[k + 1] - again[k + 1], lab[k + 2] - again[k + 2]);
            inside += d < 0.05;
        }
        const double reference = inside * step * step;
        EXPECT_NEAR(area, reference, 0.03 * reference) << "L " << L;
    }
    cmsDeleteTransform(back);
    cmsDeleteTransform(forward);
}

TEST(GamutSection, PlaneOutsideGivesNothing)
{
    SrgbSectionSolid s(9);
    ASSERT_NE(s.solid, nullptr);
    PointList section;
    IndexList ends;
    for (double L : {-5.0, 120.0}) {
        EXPECT_EQ(s.solid->IntersectPlane(section, kLightness, L), NumericStatus::Ok);
        EXPECT_EQ(section.m_count, 0);
        EXPECT_EQ(s.solid->IntersectPlaneContours(section, kLightness, L, ends), NumericStatus::Ok);
        EXPECT_EQ(ends.m_count, 0);
        EXPECT_EQ(ends.m_width, 1);
    }
}

// A plane through grid vertices and along edges that lie in it: the walk
// turns around the vertices and still closes the square.
TEST(GamutSection, PlaneThroughVerticesAndAlongEdges)
{
    CubeGrid cube(17);
    std::unique_ptr<cGamutObject3D> s(CreateGamutObject3D(cube.Device(100.0), cube.ids, 6, 17));
    ASSERT_NE(s, nullptr);
    struct Case { double n[3]; double d; double area; };
    const Case cases[] = {
        {{1, 0, 0}, 50.0, 10000.0},    // x = 50 runs through a grid line
        {{0, 0, 1}, 31.0, 10000.0},    // between grid lines
        {{1, 1, 1}, 150.0, 0.0},       // a hexagon through cube vertices' midpoints
    };
    for (const Case& c : cases) {
        PointList section;
        ASSERT_EQ(s->IntersectPlane(section, c.n, c.d), NumericStatus::Ok);
        ASSERT_GE(section.m_count, 4);
        for (int k = 0; k < section.m_count; ++k)
            EXPECT_NEAR(DotProduct(section.Row(k), c.n), c.d, 1e-9);
        for (int a = 0; a < section.m_count; ++a)
            for (int b = a + 1; b < section.m_count; ++b) {
                const double* p = section.Row(a);
                const double* q = section.Row(b);
                EXPECT_FALSE(p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) << "repeated point";
            }
        if (c.area > 0) {
            const int i = c.n[0] != 0 ? 1 : 0, j = c.n[0] != 0 ? 2 : 1;
            EXPECT_NEAR(std::fabs(Area(section, i, j)), c.area, 1e-6);
        }
    }
    // The plane x + y + z = 150 cuts the cube in a regular hexagon through
    // the midpoints of six cube edges, each on a grid vertex (index 8).
    PointList hex;
    const double n[3] = {1, 1, 1};
    ASSERT_EQ(s->IntersectPlane(hex, n, 150.0), NumericStatus::Ok);
    int corners = 0;
    for (int k = 0; k < hex.m_count; ++k) {
        const double* p = hex.Row(k);
        int onFaces = 0;
        for (int a = 0; a < 3; ++a)
            onFaces += p[a] == 0 || p[a] == 100;
        corners += onFaces == 2;
    }
    EXPECT_EQ(corners, 6);
}

TEST(GamutSection, TwoSeparateSolidsGiveTwoContours)
{
    std::unique_ptr<cGamutObject3D> s = TwoSeparateCubes();
    ASSERT_NE(s, nullptr);
    const double n[3] = {0, 1, 0};
    PointList all;
    IndexList ends;
    ASSERT_EQ(s->IntersectPlaneContours(all, n, 4.0, ends), NumericStatus::Ok);
    ASSERT_EQ(ends.m_count, 2);
    EXPECT_EQ(ends.m_data[1], all.m_count);
    EXPECT_GT(ends.m_data[0], 2);
    EXPECT_LT(ends.m_data[0], all.m_count);
    // The single-contour form stops after the first.
    PointList one;
    ASSERT_EQ(s->IntersectPlane(one, n, 4.0), NumericStatus::Ok);
    EXPECT_EQ(one.m_count, ends.m_data[0]);

    std::unique_ptr<cGamutObject2D> poly(new cGamutObject2D(all, ends));
    EXPECT_EQ(poly->m_vertices.m_count, all.m_count);
    EXPECT_EQ(poly->m_edges.m_count, all.m_count);
    for (int i = 0; i < poly->m_vertices.m_count; ++i)
        EXPECT_EQ(poly->m_vertices[i]->EdgeCount(), 2);
}

// An open sheet: the walk runs into the border and must say so rather than
// hand back the partial contour as closed.
TEST(GamutSection, DeadEndIsReported)
{
    CubeGrid cube(5);
    std::unique_ptr<cGamutObject3D> sheet(CreateGamutObject3D(cube.Device(10.0), cube.ids, 1, 5));
    ASSERT_NE(sheet, nullptr);
    const double n[3] = {0, 1, 0};  // the first face is x = 0, spanning y and z
    PointList section;
    EXPECT_EQ(sheet->IntersectPlane(section, n, 4.0), NumericStatus::MissingData);
    EXPECT_GT(section.m_count, 0);
    IndexList ends;
    EXPECT_EQ(sheet->IntersectPlaneContours(section, n, 4.0, ends), NumericStatus::MissingData);
    EXPECT_EQ(ends.m_count, 0);
}

TEST(GamutSection, MaxChromaAtHueAgainstDenseSampling)
{
    SrgbSectionSolid s(17);
    ASSERT_NE(s.solid, nullptr);
    cmsHTRANSFORM x = MakeSrgbToLab();
    // Dense samples of the cube surface through lcms2.
    const int m = 121;
    CubeGrid dense(m);
    const PointList lab = dense.Lab(x);
    cmsDeleteTransform(x);
    for (double hue : {10.0, 40.0, 100.0, 160.0, 230.0, 300.0}) {
        double cusp[3] = {-1, -1, -1};
        const double best = s.solid->MaxChromaAtHue(hue, cusp);
        ASSERT_GT(best, 20) << hue;
        double lch[3];
        LabToLCh(cusp, lch);
        EXPECT_LT(std::fabs(lch[2] - hue), 1.0);
        EXPECT_NEAR(lch[1], best, 1e-9);
        double reference = 0;
        for (int k = 0; k < lab.m_count; ++k) {
            double c[3];
            LabToLCh(lab.Row(k), c);
            double d = std::fabs(c[2] - hue);
            d = std::min(d, 360 - d);
            if (d < 0.5)
                reference = std::max(reference, c[1]);
        }
        EXPECT_NEAR(best, reference, 0.03 * reference) << hue;
    }
    // No section point within a degree of the hue: 0, output untouched.
    CubeGrid cube(3);
    std::unique_ptr<cGamutObject3D> tiny(CreateGamutObject3D(cube.Device(1.0), cube.ids, 6, 3));
    double untouched[3] = {7, 7, 7};
    EXPECT_EQ(tiny->MaxChromaAtHue(225.0, untouched), 0.0);  // the cube lies at a, b >= 0
    EXPECT_EQ(untouched[0], 7);
}

TEST(GamutSection, HueSectionIsOneClosedPolygon)
{
    SrgbSectionSolid s(17);
    ASSERT_NE(s.solid, nullptr);
    for (double hue : {0.0, 45.0, 90.0, 200.0}) {
        int status = -1;
        std::unique_ptr<cGamutObject2D> poly(s.solid->HueSection(hue, &status));
        ASSERT_NE(poly, nullptr);
        EXPECT_EQ(status, NumericStatus::Ok) << hue;
        ASSERT_GT(poly->m_vertices.m_count, 20);
        EXPECT_EQ(poly->m_edges.m_count, poly->m_vertices.m_count);
        for (int i = 0; i < poly->m_vertices.m_count; ++i)
            ASSERT_EQ(poly->m_vertices[i]->EdgeCount(), 2);
        double lo[3], hi[3];
        EXPECT_EQ(poly->Extremes(0, lo, hi), poly->m_vertices.m_count);
        // The section through the L* axis runs from black to white.
        EXPECT_NEAR(lo[0], 0.0, 0.5);
        EXPECT_NEAR(hi[0], 100.0, 0.5);
    }
}

TEST(GamutObject2D, PolygonsNearestPointAndExtremes)
{
    const double square[12] = {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0};
    cGamutObject2D poly{PointList(4, 3, square)};
    EXPECT_EQ(poly.m_edges.m_count, 4);
    EXPECT_EQ(poly.m_edges[3]->m_end[1], poly.m_vertices[0]);  // closed
    struct Case { double q[3]; double out[3]; };
    const Case cases[] = {
        {{2, -3, 0}, {2, 0, 0}},   // onto a side
        {{5, 5, 0}, {4, 4, 0}},    // onto a corner
        {{1, 2, 0}, {0, 2, 0}},    // from inside
        {{3, 3.5, 9}, {3, 4, 0}},  // off the plane
    };
    for (const Case& c : cases) {
        double out[3] = {-1, -1, -1};
        poly.NearestPoint(c.q, out, nullptr);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.out[k], 1e-12) << c.q[0] << "," << c.q[1];
    }
    // Unweighted the right side is nearest; a heavy x axis makes the top
    // side nearer.
    const double q[3] = {3.9, 3.5, 0};
    double out[3];
    poly.NearestPoint(q, out, nullptr);
    EXPECT_NEAR(out[0], 4, 1e-12);
    EXPECT_NEAR(out[1], 3.5, 1e-12);
    const double w[3] = {10, 1, 1};
    poly.NearestPoint(q, out, w);
    EXPECT_NEAR(out[0], 3.9, 1e-12);
    EXPECT_NEAR(out[1], 4, 1e-12);

    double lo[3], hi[3];
    EXPECT_EQ(poly.Extremes(1, lo, hi), 4);
    EXPECT_EQ(lo[1], 0);
    EXPECT_EQ(lo[0], 0);  // the first of equal corners stays
    EXPECT_EQ(hi[1], 4);
    EXPECT_EQ(hi[0], 4);

    const double single[3] = {1, 2, 3};
    cGamutObject2D one{PointList(1, 3, single)};
    ASSERT_EQ(one.m_edges.m_count, 1);
    EXPECT_EQ(one.m_edges[0]->m_end[0], one.m_edges[0]->m_end[1]);
    double p[3] = {0, 0, 0};
    one.NearestPoint(square, p, nullptr);
    EXPECT_EQ(p[2], 3);
    cGamutObject2D empty{PointList()};
    EXPECT_EQ(empty.m_vertices.m_count, 0);
    EXPECT_EQ(empty.m_edges.m_count, 0);

    // Contour ends that are out of order or past the points stop the list.
    const std::int32_t badEnds[3] = {2, 1, 9};
    cGamutObject2D partial(PointList(4, 3, square), IndexList(3, 1, badEnds));
    EXPECT_EQ(partial.m_vertices.m_count, 4);
    EXPECT_EQ(partial.m_edges.m_count, 2);
}

// Samples of a damaged file that share a handful of ids (a 17-byte pattern
// read as 8-byte samples of three 16-bit hundredths and a 16-bit id) give a
// few vertices carrying tens of thousands of edges each. Walking a section
// around such vertices stays linear: it took seconds when every turn
// searched the vertex's edges from the first again.
TEST(GamutSection, WalkAroundVerticesOfManyEdgesIsQuick)
{
    constexpr int kFaces = 6, kGrid = 91, kSamples = kFaces * kGrid * kGrid;
    const std::uint8_t pattern[17] = {0x88, 0xd1, 0, 0, 0, 0x22, '2', '1', '4', '7', '4', '8', '3', '6', '4', '7', '"'};
    std::size_t at = 0;
    auto u16 = [&] {
        const int lo = pattern[at++ % sizeof pattern];
        return std::uint16_t(lo | (pattern[at++ % sizeof pattern] << 8));
    };
    std::vector<double> pts;
    std::vector<std::int32_t> ids;
    for (int i = 0; i < kSamples; ++i) {
        for (int k = 0; k < 3; ++k)
            pts.push_back(std::int16_t(u16()) / 100.0);
        ids.push_back(u16());
    }
    int status = -1;
    std::unique_ptr<cGamutObject3D> solid(
        CreateGamutObject3D(PointList(kSamples, 3, pts.data()), IndexList(kSamples, 1, ids.data()), kFaces, kGrid, &status));
    ASSERT_NE(solid, nullptr) << status;
    ASSERT_LT(solid->m_vertices.m_count, 20);
    // Processor time: what the walk costs, whatever else the machine does.
    const std::clock_t start = std::clock();
    for (double hue : {0.0, 45.0, 90.0, 135.0, 200.5, 250.0, 321.0, 350.0}) {
        double cusp[3];
        solid->MaxChromaAtHue(hue, cusp);
        int sectionStatus = -1;
        std::unique_ptr<cGamutObject2D> section(solid->HueSection(hue, &sectionStatus));
        PointList all;
        IndexList ends;
        double normal[3] = {std::cos(hue), std::sin(hue), 0.25};
        solid->IntersectPlaneContours(all, normal, 10.0, ends);
        PointList one;
        solid->IntersectPlaneSingleContour(one, normal, 10.0);
    }
    EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, quarel::test::TimeLimit(1.0));
}
