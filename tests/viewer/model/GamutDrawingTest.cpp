// Geometry of the gamut drawables without a display: the device-cube faces
// and their grids, the closed solid of an RGB profile, the dark cap of CMYK
// profiles, the solid drawn from a gamut boundary, vertex colours, image
// sampling and the drawing order.

#include "core/ColorValue.h"
#include "tests/support/LcmsTestProfiles.h"
#include "tests/viewer/model/DrawableProfiles.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/GLTransform.h"
#include "viewer/model/GamutDrawing.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace gamut_drawing_test {

using namespace modeltest;
using namespace gamutdraw;

// The three paths are computed at program start, before a test body runs, and are shared by the
// tests below.
const fs::path kSrgb = Icc("sRGB.icc");
const fs::path kPrinter = Icc("ghostscript/default_cmyk.icc");
const fs::path kLab = Icc("ghostscript/lab.icc");

// Tests that build a CGLTransform or ask for a boundary call this first, so that profile settings
// left in the engine by another test cannot change their Lab values.
void UseDefaults()
{
    Engine().SetDefaultProfiles(kSrgb.string(), kPrinter.string(), kLab.string());
    Engine().SetDisplayProfile(kSrgb.string());
    Engine().SetUsesV4Profiles(false);
}

// The lambda holds a reference to the transform, not a copy, so the transform must outlive the
// function returned. The tests keep this by declaring item, then transform, and using the function
// only within that scope.
DeviceToLabFn Through(const CGLTransform& t)
{
    return [&t](const double* device, double* lab) { return t.DeviceToLab(device, lab); };
}

TEST(GamutDrawing, FaceCountsAndGridSizes)
{
    // The count goes by colour space and not just by channel number: XYZ has three channels but no
    // faces. A count of 0 means that there is no device cube to draw, as for the six-colour
    // profile further down, which is drawn from its boundary.
    const std::pair<std::uint32_t, int> faces[] = {
        {CmsSignature::RGB, 6},  {CmsSignature::Lab, 6},  {CmsSignature::CMY, 6},  {CmsSignature::Clr3, 6},
        {CmsSignature::CMYK, 12}, {CmsSignature::Clr4, 12}, {CmsSignature::Gray, 0}, {CmsSignature::XYZ, 0},
        {CmsSignature::Clr6, 0}, {CmsSignature::Clr2, 0},
    };
    for (const auto& [space, count] : faces)
        EXPECT_EQ(count, FaceCount(space)) << std::hex << space;
    // Each row is level, the size passed in, and the size expected. Levels 0, 1 and 2 give 8, 11
    // and 17 whatever is passed in; a level outside them, such as 3 or -1, gives back the size
    // passed in.
    const std::array<int, 3> quality[] = {{0, 11, 8}, {1, 17, 11}, {2, 8, 17}, {3, 13, 13}, {-1, 11, 11}};
    for (const auto& q : quality)
        EXPECT_EQ(q[2], GridSizeForQuality(q[0], q[1])) << q[0];
    // The same pattern for point steps: levels 0, 1 and 2 give 4, 2 and 1, so a higher level skips
    // fewer points, and the unknown level 7 gives back the 2 passed in.
    const std::array<int, 3> steps[] = {{0, 1, 4}, {1, 1, 2}, {2, 4, 1}, {7, 2, 2}};
    for (const auto& s : steps)
        EXPECT_EQ(s[2], PointStepForQuality(s[0], s[1])) << s[0];
}

// Device values as a key, rounded to the grid.
std::vector<long> DeviceKey(const double* d, int channels)
{
    std::vector<long> key;
    // Rounding to a millionth makes the same grid point reached from two faces one key even if the
    // last bits differ: 1/7 becomes 142857 on both. The grid steps used here, 1/16 at the finest,
    // stay far apart.
    for (int i = 0; i < channels; ++i)
        key.push_back(std::lround(d[i] * 1e6));
    return key;
}

// Samples the six faces with a conversion that cannot fail and checks that the points lie on the
// cube surface and that together they are the whole surface grid. The second half pins entries of
// the face table, whose order other tests rely on by index.
TEST(GamutDrawing, FacesCoverTheCubeSurfaceAtEachQuality)
{
    // A stand-in conversion: the device values themselves as Lab.
    auto identity = [](const double* d, double* lab) {
        // The offsets only centre the cube on the a* and b* axes. The return value 1 reports
        // success; FailedConversionsGiveNoFaces shows 0 and -1 taken as failures.
        lab[0] = d[0] * 100.0;
        lab[1] = d[1] * 100.0 - 50.0;
        lab[2] = d[2] * 100.0 - 50.0;
        return 1;
    };
    for (int level : {0, 1, 2}) {
        const int n = GridSizeForQuality(level, 11);
        std::vector<FaceGrid> faces;
        ASSERT_TRUE(SampleCubeFaces(3, n, identity, faces));
        ASSERT_EQ(6u, faces.size());
        std::set<std::vector<long>> distinct;
        for (const auto& g : faces) {
            ASSERT_EQ(n, g.n);
            ASSERT_EQ(std::size_t(n) * n * 3, g.point.size());
            for (int k = 0; k < n * n; ++k) {
                // Device values are packed with one entry per channel, so the stride is 3 here and
                // 4 for CMYK. The comparison below is exact, so a fixed channel must be stored as
                // 0 or 1 and not as a rounded result.
                const double* d = &g.device[3 * std::size_t(k)];
                // On the surface: some channel at 0 or 1.
                EXPECT_TRUE(std::count_if(d, d + 3, [](double v) { return v == 0.0 || v == 1.0; }) > 0);
                distinct.insert(DeviceKey(d, 3));
            }
        }
        // Six faces of n x n points count each of the 12 edges twice and each of the 8 corners
        // three times; removing the repeats leaves 6n² - 12n + 8. For n = 8 that is 384 - 96 + 8 =
        // 296, the same as 8³ - 6³.
        EXPECT_EQ(std::size_t(6 * n * n - 12 * n + 8), distinct.size()) << n;
    }
    // The table's first and last faces, as listed.
    const auto& t3 = FacesFor(3);
    EXPECT_EQ(1, t3[0].rowChannel);
    EXPECT_EQ(0, t3[0].columnChannel);
    EXPECT_EQ(2, t3[0].fixedChannel[0]);
    EXPECT_EQ(0, t3[0].fixedValue[0]);
    EXPECT_EQ(1, t3[5].rowChannel);
    EXPECT_EQ(2, t3[5].columnChannel);
    EXPECT_EQ(1, t3[5].fixedValue[0]);
    EXPECT_EQ(12u, FacesFor(4).size());
    // A channel count without a table gives an empty list and not an error, so callers can loop
    // over it.
    EXPECT_TRUE(FacesFor(5).empty());
}

// Only n and the points are filled in, so the normals must come from those alone. Border and
// corner points, which lack neighbours on some sides, are held to the same result as inner ones.
TEST(GamutDrawing, NormalsOfAFlatGridFaceOneWay)
{
    FaceGrid g;
    g.n = 4;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            g.point.insert(g.point.end(), {float(j), float(i), 0.0f});
    ComputeGridNormals(g);
    for (int k = 0; k < 16; ++k) {
        EXPECT_FLOAT_EQ(0.0f, g.normal[3 * std::size_t(k)]);
        EXPECT_FLOAT_EQ(0.0f, g.normal[3 * std::size_t(k) + 1]);
        // Rows run along +y and columns along +x, so the sign is that of row step x column step:
        // (0,1,0) x (1,0,0) = (0,0,-1). Swapping the two would turn every normal round.
        EXPECT_FLOAT_EQ(-1.0f, g.normal[3 * std::size_t(k) + 2]);
    }
}

// Triangles of the strips a face grid is drawn with: (i, j), (i + 1, j) for
// each j, each consecutive three making one.
using Key = std::array<float, 3>;

// Builds the triangles of all six faces and counts how often each edge occurs. Points are compared
// as exact floats, so two faces that meet must produce bit-identical points along their common
// edge; the slightest difference would show up as an open seam.
TEST(GamutDrawing, SampledSolidOfAnRgbProfileIsClosed)
{
    UseDefaults();
    CDisplayProfile item(kSrgb.string());
    ASSERT_EQ(S_OK, item.Load());
    CGLTransform transform(&item);
    ASSERT_EQ(S_OK, transform.Prepare());
    for (int n : {8, 17}) {
        std::vector<FaceGrid> faces;
        ASSERT_TRUE(SampleCubeFaces(3, n, Through(transform), faces));
        std::map<std::pair<Key, Key>, int> edges;
        std::size_t triangles = 0;
        for (const auto& g : faces)
            for (int i = 0; i + 1 < n; ++i) {
                // A strip between two rows has 2n vertices and so 2(n - 1) triangles: 16 vertices
                // and 14 triangles for n = 8.
                std::vector<Key> strip;
                for (int j = 0; j < n; ++j)
                    for (int r : {i, i + 1}) {
                        const float* p = g.Point(r, j);
                        strip.push_back({p[0], p[1], p[2]});
                    }
                for (std::size_t v = 2; v < strip.size(); ++v) {
                    const Key tri[3] = {strip[v - 2], strip[v - 1], strip[v]};
                    // Two equal corners would make a triangle without area, whose edges would
                    // upset the counts below. This also requires that neighbouring device colours
                    // do not fall on one Lab point.
                    ASSERT_TRUE(tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) << "degenerate";
                    ++triangles;
                    for (int e = 0; e < 3; ++e) {
                        Key a = tri[e], b = tri[(e + 1) % 3];
                        // The ends are put in a fixed order because the direction of an edge
                        // depends on the triangle it is walked in, and consecutive triangles of a
                        // strip alternate in winding. Without this one edge could be counted under
                        // two keys.
                        if (b < a)
                            std::swap(a, b);
                        ++edges[{a, b}];
                    }
                }
            }
        // Each of the (n - 1)² cells of a face gives two triangles: 588 in all for n = 8 and 3072
        // for n = 17.
        EXPECT_EQ(std::size_t(6 * 2 * (n - 1) * (n - 1)), triangles);
        int open = 0;
        for (const auto& [edge, count] : edges)
            open += count != 2;
        EXPECT_EQ(0, open) << n;
        // Euler: a closed surface of genus 0.
        std::set<Key> vertices;
        for (const auto& [edge, count] : edges) {
            vertices.insert(edge.first);
            vertices.insert(edge.second);
        }
        // Vertices - edges + triangles must be 2. For n = 8: 296 points, 588 x 3 / 2 = 882 edges
        // and 588 triangles, and 296 - 882 + 588 = 2. This catches what the edge count misses,
        // such as separate closed pieces.
        EXPECT_EQ(2, long(vertices.size()) - long(edges.size()) + long(triangles)) << n;
    }
}

// A CMYK output profile whose inks darken multiplicatively; extra lifts
// full ink (all four at 1) above or below black alone.
struct CapModel
{
    // L* added at full ink. It is weighted by c x m x y x k, so it vanishes wherever one ink is
    // missing and leaves black alone untouched.
    double extra;
};

// Called by lcms2 once for each node of the table. Black alone gives 100 x 0.2 = 20, and full ink
// 100 x 0.7³ x 0.2 = 6.86 before extra is added. Equal amounts of c, m and y give a* = b* = 0.
cmsInt32Number SampleCap(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    double L = 100.0 * (1 - 0.3 * c) * (1 - 0.3 * m) * (1 - 0.3 * y) * (1 - 0.8 * k);
    L += static_cast<const CapModel*>(cargo)->extra * c * m * y * k;
    cmsCIELab lab{L, 40.0 * (m - c), 40.0 * (y - m)};
    // A version 2 profile stores 16-bit Lab in the older encoding, so the values must be encoded
    // that way; the version 4 encoding would be read back as slightly different colours.
    cmsFloat2LabEncodedV2(out, &lab);
    // Returning FALSE would stop the sampling and leave the table unfinished.
    return TRUE;
}

fs::path WriteCapProfile(const fs::path& path, double extra)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    CapModel model{extra};
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    // Five nodes per ink put 0 and 1 of each ink on a node, so the corners that decide the cap are
    // stored values and not interpolated ones.
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    // The model lives on this function's stack, which is enough because the callback runs only
    // during this call.
    cmsStageSampleCLut16bit(clut, SampleCap, &model, 0);
    // The pipeline owns the stage from here on, so the stage is not freed separately.
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    // The same table serves the perceptual and the relative colorimetric intent, so the choice
    // between these two does not change the result. Each write stores a copy, which is why the
    // pipeline can be freed afterwards.
    cmsWriteTag(h, cmsSigAToB1Tag, lut);
    cmsPipelineFree(lut);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return drawabletest::SaveProfile(path, h);
}

TEST(GamutDrawing, DarkCapOfACmykProfileFollowsTheDarkerCorner)
{
    UseDefaults();
    quarel::test::ScopedTempDir dir("darkcap");
    // Full ink at L* 6.9 below black alone at 20: cap at the third ink = 1;
    // lifted to L* 31.9: cap at 0.
    const struct
    {
        double extra;
        int cap;
    } cases[] = {{0.0, 1}, {25.0, 0}};
    for (const auto& c : cases) {
        // The cap value is part of the name, so the two cases write separate files.
        const fs::path path = WriteCapProfile(dir.path / ("cap" + std::to_string(c.cap) + ".icc"), c.extra);
        CDisplayProfile item(path.string());
        ASSERT_EQ(S_OK, item.Load());
        CGLTransform transform(&item);
        ASSERT_EQ(S_OK, transform.Prepare());
        // The cap value is found by converting colours, so the cap follows the profile's
        // behaviour. SampleCubeFaces gets the same conversion below and must place its last three
        // faces at the same value.
        EXPECT_EQ(c.cap, DarkCapValue(Through(transform))) << c.extra;
        std::vector<FaceGrid> faces;
        ASSERT_TRUE(SampleCubeFaces(4, 8, Through(transform), faces));
        ASSERT_EQ(12u, faces.size());
        // Faces 9, 10 and 11 hold channels 2, 1 and 0 at the cap and the
        // black channel at 1.
        const int capChannel[3] = {2, 1, 0};
        for (int f = 9; f < 12; ++f)
            for (int k = 0; k < 64; ++k) {
                const double* d = &faces[std::size_t(f)].device[4 * std::size_t(k)];
                EXPECT_EQ(double(c.cap), d[capChannel[f - 9]]) << f;
                EXPECT_EQ(1.0, d[3]) << f;
            }
    }
}

// A made-up boundary: an ellipsoid whose chroma depends on hue and level.
std::vector<float> Boundary()
{
    // Hue is the outer index and level the inner one, three floats to a point: L*, a*, b*.
    std::vector<float> b(std::size_t(kBoundaryHues) * kBoundaryLevels * 3);
    for (int h = 0; h < kBoundaryHues; ++h)
        for (int l = 0; l < kBoundaryLevels; ++l) {
            const double L = l * 100.0 / 255.0;
            // The sine brings the chroma to 0 at L* 0 and 100, so the shape closes on the axis at
            // both ends. Around the middle it runs from 80 at hue 0 to 40 at hue 60, so a wrong
            // hue index shows up as a wrong point.
            const double C = (60.0 + 20.0 * std::cos(3 * h * M_PI / 180)) * std::sin(L * M_PI / 100.0);
            float* p = &b[3 * (std::size_t(h) * kBoundaryLevels + l)];
            p[0] = float(L);
            p[1] = float(C * std::cos(h * M_PI / 180));
            p[2] = float(C * std::sin(h * M_PI / 180));
        }
    return b;
}

// Checks that vertex v of a strip is the boundary sample at this hue and level, converted by
// LabToGL. A failed ASSERT here leaves only this helper; the calling test goes on.
void ExpectAt(const Strip& s, std::size_t v, const float* boundary, int hue, int level)
{
    const float* lab = boundary + 3 * (std::size_t(hue) * kBoundaryLevels + level);
    const double l[3] = {lab[0], lab[1], lab[2]};
    float p[3];
    CGLTransform::LabToGL(l, p);
    for (int k = 0; k < 3; ++k)
        ASSERT_FLOAT_EQ(p[k], s.point[3 * v + std::size_t(k)]) << hue << " " << level;
}

TEST(GamutDrawing, SolidFromTheBoundaryHas128BandsOf180Hues)
{
    const std::vector<float> b = Boundary();
    std::vector<float> normals;
    BoundaryNormals(b.data(), kSolidBands, kSolidHueSteps, normals);
    // 128 bands have 129 limiting levels, and 180 hue steps have 181 columns because the last
    // repeats the first to close the ring.
    ASSERT_EQ(std::size_t(129 * 181 * 3), normals.size());
    std::vector<Strip> strips;
    BoundarySolidStrips(b.data(), kSolidBands, kSolidHueSteps, normals, strips);
    ASSERT_EQ(128u, strips.size());
    for (int d : {0, 1, 64, 127}) {
        const Strip& s = strips[std::size_t(d)];
        ASSERT_EQ(std::size_t(2 * 181), s.Size());
        ASSERT_EQ(s.point.size(), s.normal.size());
        for (int h : {0, 1, 90, 179, 180}) {
            // Step 180 wraps to hue 0, which closes the strip on its own first points.
            const int hue = h * 360 / 180 % 360;
            // Even vertices lie on the upper level of the band and odd ones on the lower. The
            // integer division is part of the rule: band 64 runs from 127 to 129, and the upper
            // level of band 63 is the same 127, so neighbouring bands meet without a gap.
            ExpectAt(s, 2 * std::size_t(h), b.data(), hue, (d + 1) * 255 / 128);
            ExpectAt(s, 2 * std::size_t(h) + 1, b.data(), hue, d * 255 / 128);
        }
    }
    // Unit normals, all on one side of the surface in the middle band.
    const Strip& mid = strips[64];
    int outwards = 0;
    for (std::size_t v = 0; v < mid.Size(); ++v) {
        const float* n = &mid.normal[3 * v];
        const float* p = &mid.point[3 * v];
        EXPECT_NEAR(1.0, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-5);
        // Height is y in drawing space, so x and z give the direction away from the axis. Either
        // sign is accepted below, but a mixture would mean that some normals are flipped.
        outwards += n[0] * p[0] + n[2] * p[2] > 0.0f;
    }
    EXPECT_TRUE(outwards == 0 || std::size_t(outwards) == mid.Size()) << outwards;
    std::vector<Strip> wires;
    BoundaryWireStrips(b.data(), wires);
    // The 64 rings of constant level come first, then the 90 lines of constant hue.
    ASSERT_EQ(std::size_t(64 + 90), wires.size());
    EXPECT_EQ(64u, wires[0].Size());
    EXPECT_EQ(128u, wires[64].Size());
    // Ring 10 lies on level 10 x 255 / 64 = 39, and its point 5 on hue 5 x 360 / 64 = 28, both
    // rounded down.
    ExpectAt(wires[10], 5, b.data(), 5 * 360 / 64, 10 * 255 / 64);
    // The last line is at hue 356 and its last point at level 253, so the lines end just short of
    // level 255.
    ExpectAt(wires[64 + 89], 127, b.data(), 89 * 360 / 90, 127 * 255 / 128);
}

TEST(GamutDrawing, SixColourProfileIsDrawnFromItsBoundary)
{
    UseDefaults();
    quarel::test::ScopedTempDir dir("sixcolour");
    const fs::path path = dir.path / "six.icc";
    drawabletest::SaveProfile(path, quarel::test::MakeInkProfile(6, cmsSig6colorData));
    CDisplayProfile item(path.string());
    ASSERT_EQ(S_OK, item.Load());
    // No cube faces exist for this space, so the drawing has to use the boundary block that the
    // item keeps.
    EXPECT_EQ(0, FaceCount(item.GetColorSpace()));
    const float* points = nullptr;
    std::int32_t floats = 0;
    double minL = 0, maxL = 0;
    item.GetGamutData(&points, &floats, &minL, &maxL);
    ASSERT_NE(nullptr, points);
    ASSERT_EQ(CDisplayProfile::kGamutFloats, floats);
    std::vector<float> normals;
    BoundaryNormals(points, kSolidBands, kSolidHueSteps, normals);
    std::vector<Strip> strips;
    BoundarySolidStrips(points, kSolidBands, kSolidHueSteps, normals, strips);
    ASSERT_EQ(128u, strips.size());
    // Heights lie within -0.5 to 0.5, so these starting values are replaced by the first vertex.
    float lowest = 1, highest = -1;
    for (const auto& s : strips) {
        ASSERT_EQ(362u, s.Size());
        for (std::size_t v = 0; v < s.Size(); ++v) {
            ASSERT_TRUE(std::isfinite(s.point[3 * v + 1]));
            lowest = std::min(lowest, s.point[3 * v + 1]);
            highest = std::max(highest, s.point[3 * v + 1]);
        }
    }
    // The solid spans the boundary's lightness range.
    EXPECT_NEAR(minL * 0.01 - 0.5, lowest, 0.01);
    // Height is L* / 100 - 0.5, so L* 100 is at 0.5. The tolerance of 0.01 is one unit of L*.
    EXPECT_NEAR(maxL * 0.01 - 0.5, highest, 0.01);
}

TEST(GamutDrawing, VertexColourMixesItemAndOwnColour)
{
    const std::uint8_t own[3] = {255, 0, 102};
    const struct
    {
        // Share of the vertex's own colour in percent: 0 shows the item colour, 100 the own
        // colour. At 50, white and the own blue of 102 / 255 = 0.4 give 0.7.
        float mode;
        // In percent and turned into alpha as 1 - t / 100: 60 gives 0.4. It does not affect the
        // three colour values.
        std::int32_t transparency;
        std::uint32_t color; // red in the low byte
        std::array<float, 4> rgba;
    } cases[] = {
        {0.0f, 0, 0x00336699u, {0x99 / 255.f, 0x66 / 255.f, 0x33 / 255.f, 1.0f}},
        {100.0f, 60, 0x00336699u, {1.0f, 0.0f, 0.4f, 0.4f}},
        {50.0f, 100, 0x00FFFFFFu, {1.0f, 0.5f, 0.7f, 0.0f}},
    };
    for (const auto& c : cases) {
        const auto rgba = VertexColor(c.mode, c.transparency, c.color, own);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(c.rgba[std::size_t(k)], rgba[std::size_t(k)], 1e-6) << c.mode << " " << k;
    }
}

TEST(GamutDrawing, ImageSamplingSteps)
{
    // The expected steps fit the square root of width x height / 20000, rounded down and at least
    // 1: 4000 x 3000 gives √600 = 24.5, so 24. An empty picture also gets 1, so that a loop using
    // the step can advance.
    const std::array<std::int64_t, 3> steps[] = {
        {100, 100, 1}, {4000, 3000, 24}, {1, 1, 1}, {0, 0, 1}, {632, 633, 4}, {20000, 20000, 141}};
    for (const auto& s : steps)
        EXPECT_EQ(s[2], ImageSampleStep(s[0], s[1])) << s[0] << " x " << s[1];

    // The points: rows from the top of the picture (stored bottom-up),
    // samples scaled to 0..1, 16-bit samples as well.
    auto passThrough = [](const double* d, double* lab) {
        // Passing the samples through as Lab lets the checks read them straight from the point
        // list.
        std::copy(d, d + 3, lab);
        return 1;
    };
    const int w = 300, h = 200; // step 1
    std::vector<std::uint8_t> px(std::size_t(w) * h * 3);
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            // Picture row r is stored at h - 1 - r. The first channel holds the row and the second
            // the column, modulo 256, so a flipped or swapped order would change the values.
            std::uint8_t* p = &px[(std::size_t(h - 1 - r) * w + x) * 3];
            p[0] = std::uint8_t(r);
            p[1] = std::uint8_t(x);
            p[2] = 255;
        }
    PointList points;
    SampleImage(px.data(), w, h, 3, 8, w * 3, passThrough, points);
    ASSERT_EQ(w * h, points.m_count);
    EXPECT_EQ(0.0, points.Row(0)[0]);
    EXPECT_NEAR(7 / 255.0, points.Row(7 * w + 9)[0], 1e-12);
    EXPECT_NEAR(9 / 255.0, points.Row(7 * w + 9)[1], 1e-12);
    EXPECT_EQ(1.0, points.Row(5)[2]);

    const int big = 500; // step 3
    // Every sample starts at the 16-bit maximum, so the single zero set below marks the first
    // sampled point.
    std::vector<std::uint16_t> wide(std::size_t(big) * big * 3, 65535);
    wide[std::size_t(big - 1) * big * 3] = 0; // the top row's first pixel, stored last
    SampleImage(reinterpret_cast<const std::uint8_t*>(wide.data()), big, big, 3, 16, big * 6, passThrough, points);
    EXPECT_EQ(3, ImageSampleStep(big, big));
    // Columns 0, 3, ... 498 are taken, which makes 167, and the same for rows. The list still held
    // the 60000 points of the previous call, so the count also shows that it is replaced and not
    // added to.
    EXPECT_EQ(167 * 167, points.m_count);
    EXPECT_EQ(0.0, points.Row(0)[0]);
    EXPECT_EQ(1.0, points.Row(0)[1]);
    EXPECT_EQ(1.0, points.Row(1)[0]);

    // Sample depths other than 8 and 16 leave an empty list, dropping the points of the call
    // before.
    for (int bits : {1, 4, 12, 32}) {
        SampleImage(px.data(), w, h, 3, bits, w * 3, passThrough, points);
        EXPECT_EQ(0, points.m_count) << bits;
    }
    // One byte less than the 900 that a row of 300 pixels needs: the picture is refused, not read
    // with overlapping rows.
    SampleImage(px.data(), w, h, 3, 8, w * 3 - 1, passThrough, points);
    EXPECT_EQ(0, points.m_count);
    // Pixels whose conversion fails are left out, so a conversion that fails throughout gives no
    // points.
    SampleImage(px.data(), w, h, 3, 8, w * 3, [](const double*, double*) { return -1; }, points);
    EXPECT_EQ(0, points.m_count);
}

// CIELab samples (a* and b* signed) reach the conversion as L* / 100 and
// (a* + 128) / 255, which a Lab item's transform turns into 16-bit Lab.
TEST(GamutDrawing, CieLabSamplesCountTheirSignedAxesFromMinus128)
{
    std::vector<double> handed;
    // Records what the conversion is handed, which is what this test checks; the Lab result is not
    // used. The values pile up over calls, so handed is cleared before each further use.
    auto keep = [&](const double* d, double* lab) {
        handed.insert(handed.end(), d, d + 3);
        std::fill(lab, lab + 3, 0.0);
        return 1;
    };
    const struct
    {
        // The a* and b* bytes are two's complement: 0xEC is 236 - 256 = -20. L* is unsigned, with
        // 255 standing for 100.
        std::uint8_t bytes[3];
        double lab[3];
    } eight[] = {
        {{0, 0x80, 0x7F}, {0.0, -128.0, 127.0}},
        {{255, 0x00, 0xEC}, {100.0, 0.0, -20.0}},
        {{128, 0x64, 0x9C}, {128 / 2.55, 100.0, -100.0}},
    };
    std::vector<std::uint8_t> px;
    for (const auto& e : eight)
        px.insert(px.end(), e.bytes, e.bytes + 3);
    PointList points;
    SampleImage(px.data(), 3, 1, 3, 8, 9, keep, points, SampleCoding::CieLab);
    ASSERT_EQ(9u, handed.size());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(eight[k].lab[0], handed[3 * k] * 100.0, 1e-9) << k;
        for (int c = 1; c < 3; ++c) {
            // An a* of -20 is handed over as 108 / 255 and must give -20 again.
            EXPECT_NEAR(eight[k].lab[c], handed[3 * k + c] * 255.0 - 128.0, 1e-9) << k;
            // The record word is that value's a* x 256 + 32768.
            ColorValue record{};
            ASSERT_TRUE(CGLTransform::EncodeDevice(CmsSignature::Lab, &handed[3 * k], record));
            std::uint16_t word;
            std::memcpy(&word, record.channels + 2 * c, 2);
            // For -20 the word is -5120 + 32768 = 27648. A device value of 1 is a* 127 and gives
            // 65280, not 65535.
            EXPECT_EQ(std::lround(eight[k].lab[c] * 256.0 + 32768.0), word) << k << " " << c;
        }
    }

    // 16-bit: L* x 655.35, a* x 256 as a signed number.
    const std::int16_t a[3] = {-32768, 0, 25600}, b[3] = {32767, -5120, -25600};
    std::vector<std::uint16_t> wide;
    // The casts keep the bits of the negative numbers, as a file would store them.
    for (int k = 0; k < 3; ++k)
        wide.insert(wide.end(), {std::uint16_t(k * 32767), std::uint16_t(a[k]), std::uint16_t(b[k])});
    handed.clear();
    SampleImage(reinterpret_cast<const std::uint8_t*>(wide.data()), 3, 1, 3, 16, 18, keep, points,
                SampleCoding::CieLab);
    ASSERT_EQ(9u, handed.size());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(k * 32767 / 655.35, handed[3 * k] * 100.0, 1e-9) << k;
        EXPECT_NEAR(a[k] / 256.0, handed[3 * k + 1] * 255.0 - 128.0, 1e-9) << k;
        // 32767 / 256 is 127.996, which is handed over as 255.996 / 255, slightly above 1. The
        // value must not be clamped to 1 on the way, or it would come back as 127.
        EXPECT_NEAR(b[k] / 256.0, handed[3 * k + 2] * 255.0 - 128.0, 1e-9) << k;
        ColorValue record{};
        ASSERT_TRUE(CGLTransform::EncodeDevice(CmsSignature::Lab, &handed[3 * k], record));
        std::uint16_t words[3];
        std::memcpy(words, record.channels, 6);
        EXPECT_EQ(wide[3 * k], words[0]) << k;
        // The way through a double and back may round by one step, so one unit is allowed; L* must
        // return exactly.
        EXPECT_NEAR(a[k] + 32768, words[1], 1) << k;
        EXPECT_NEAR(b[k] + 32768, words[2], 1) << k;
    }

    // Unsigned samples of the same block are read as they are.
    handed.clear();
    SampleImage(px.data(), 3, 1, 3, 8, 9, keep, points);
    // Without the CieLab coding the byte 0x80 is simply 128 / 255; with it, the same byte stands
    // for -128 and is handed over as 0.
    EXPECT_NEAR(0x80 / 255.0, handed[1], 1e-12);
}

struct Drawn
{
    std::int32_t serial;
    std::int32_t transparency;
    // SortByTransparency works on pointers to this small type, so the order can be tested without
    // loading profiles.
    std::int32_t GetTransparency() const { return transparency; }
};

TEST(GamutDrawing, OpaqueDrawablesAreDrawnFirstWhateverTheirSerials)
{
    const std::vector<std::vector<std::pair<int, int>>> cases = {
        {{1, 60}, {2, 0}},
        {{1, 0}, {2, 60}},
        {{3, 100}, {7, 0}, {9, 60}, {12, 0}},
    };
    for (const auto& c : cases) {
        std::vector<Drawn> items;
        for (const auto& [serial, t] : c)
            items.push_back({serial, t});
        // The pointers refer to elements of items, so items must be complete before they are
        // taken: a later push_back could move the elements.
        std::vector<Drawn*> order; // in serial order, as the view holds them
        for (auto& d : items)
            order.push_back(&d);
        SortByTransparency(order);
        // The third case has to come out as 0, 0, 60, 100. Opaque items go first because a
        // transparent one is blended with what is already drawn.
        for (std::size_t k = 1; k < order.size(); ++k)
            EXPECT_LE(order[k - 1]->transparency, order[k]->transparency);
        EXPECT_EQ(0, order.front()->transparency);
    }
}

TEST(GamutDrawing, GamutPointsOfTheFacesForTheProfileItem)
{
    auto toLab = [](const double* d, double* lab) {
        lab[0] = 10.0 + 80.0 * d[0];
        lab[1] = d[1];
        lab[2] = d[2];
        return 1;
    };
    std::vector<FaceGrid> faces;
    ASSERT_TRUE(SampleCubeFaces(3, 8, toLab, faces));
    std::vector<float> points;
    double minL = -1, maxL = -1;
    CollectGamutPoints(faces, points, minL, maxL);
    // Six faces with 7 strips each, 8 columns of two vertices per strip and three floats per
    // vertex: 2016 values.
    EXPECT_EQ(std::size_t(6 * 7 * 8 * 2 * 3), points.size());
    // The range starts at 0..0 and is only widened.
    EXPECT_EQ(0.0, minL);
    // L* runs from 10 to 90 here, so the maximum is reached while the minimum stays at its start
    // of 0. The -1 passed in is overwritten.
    EXPECT_DOUBLE_EQ(90.0, maxL);
    // (row 0, column 0) then (row 1, column 0) of face 0.
    EXPECT_FLOAT_EQ(float(faces[0].Lab(0, 0)[0]), points[0]);
    EXPECT_FLOAT_EQ(float(faces[0].Lab(1, 0)[1]), points[4]);
    // Index 8 is the b* of the third vertex. The values are Lab as converted, not drawing
    // coordinates.
    EXPECT_FLOAT_EQ(float(faces[0].Lab(0, 1)[2]), points[8]);
}

TEST(GamutDrawing, FailedConversionsGiveNoFaces)
{
    std::vector<FaceGrid> faces;
    int calls = 0;
    // The 20th conversion fails within the first face of 64 points; the whole sampling is given up
    // and no partly filled face is left behind.
    EXPECT_FALSE(SampleCubeFaces(3, 8, [&](const double*, double*) { return ++calls < 20 ? 1 : 0; }, faces));
    EXPECT_TRUE(faces.empty());
    EXPECT_FALSE(SampleCubeFaces(3, 8, [](const double*, double*) { return -1; }, faces));
    // Here the conversion succeeds, but six channels have no face table.
    EXPECT_FALSE(SampleCubeFaces(6, 8, [](const double*, double*) { return 1; }, faces));
    // One point per side makes no cell, so the grid needs at least two.
    EXPECT_FALSE(SampleCubeFaces(3, 1, [](const double*, double*) { return 1; }, faces));
}

} // namespace gamut_drawing_test
