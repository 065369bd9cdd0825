// The section view's geometry without a display: outlines cut from the
// sampled solid against the gamut found by lcms2, outlines taken from a
// gamut boundary, shared samples, the image points near the lightness and
// the picture of the plane.

#include "tests/support/LcmsTestProfiles.h"
#include "tests/viewer/model/DrawableProfiles.h"
#include "tests/viewer/model/ModelTestUtil.h"
#include "viewer/geometry/GamutObject3D.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/GLTransform.h"
#include "viewer/model/SectionDrawing.h"

#include <cmath>

namespace section_drawing_test {

using namespace modeltest;
using namespace sectiondraw;

const fs::path kSrgb = Icc("sRGB.icc");

// The engine is shared by the whole process, so each test that loads a profile sets these first
// instead of relying on what an earlier test left behind.
void UseDefaults()
{
    Engine().SetDefaultProfiles(kSrgb.string(), Icc("ghostscript/default_cmyk.icc").string(),
                                Icc("ghostscript/lab.icc").string());
    Engine().SetDisplayProfile(kSrgb.string());
    Engine().SetUsesV4Profiles(false);
}

// The function keeps a reference to t, not a copy, so the transform must outlive every use of it.
gamutdraw::DeviceToLabFn Through(const CGLTransform& t)
{
    return [&t](const double* device, double* lab) { return t.DeviceToLab(device, lab); };
}

// The chroma where sRGB ends at lightness L along hue h (radians), by
// bisection through lcms2 (relative colorimetric, D50 Lab): a colour is
// inside while it comes back from sRGB unchanged.
class SrgbBoundary
{
public:
    SrgbBoundary()
    {
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHPROFILE rgb = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
        m_to = cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                  cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        m_back = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                    cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
        // The transforms no longer need the profiles once they are created, so both can be closed
        // here.
        cmsCloseProfile(lab);
        cmsCloseProfile(rgb);
    }
    ~SrgbBoundary()
    {
        if (m_to)
            cmsDeleteTransform(m_to);
        if (m_back)
            cmsDeleteTransform(m_back);
    }
    bool Ok() const { return m_to && m_back; }
    bool Inside(double L, double a, double b) const
    {
        const cmsCIELab lab{L, a, b};
        double rgb[3];
        cmsDoTransform(m_to, &lab, rgb, 1);
        // lcms2 holds this profile's output to 0..1: a colour outside
        // reaches an end exactly.
        return std::all_of(rgb, rgb + 3, [](double v) { return v > 0.0 && v < 1.0; });
    }
    // The range in..out keeps its lower end inside the gamut and narrows by half each step: if 100
    // is outside, the next try is 50. After 50 steps 200 has shrunk to about 2e-13, far below the
    // tolerances used here. This relies on the grey at lightness L being inside and on the ray
    // leaving the gamut once.
    double Chroma(double L, double hue) const
    {
        const double c = std::cos(hue), s = std::sin(hue);
        double in = 0.0, out = 200.0;
        for (int k = 0; k < 50; ++k) {
            const double mid = 0.5 * (in + out);
            (Inside(L, mid * c, mid * s) ? in : out) = mid;
        }
        return in;
    }

private:
    cmsHTRANSFORM m_to = nullptr;
    cmsHTRANSFORM m_back = nullptr;
};

TEST(SectionDrawing, SrgbOutlinesLieOnTheGamutFoundByLcms)
{
    UseDefaults();
    CDisplayProfile item(kSrgb.string());
    ASSERT_EQ(S_OK, item.Load());
    CGLTransform transform(&item);
    ASSERT_EQ(S_OK, transform.Prepare());
    const auto solid = BuildSolid(3, Through(transform));
    ASSERT_NE(nullptr, solid);
    SrgbBoundary boundary;
    ASSERT_TRUE(boundary.Ok());
    for (double L : {20.0, 50.0, 80.0}) {
        PointList outline;
        CutSolid(*solid, L, outline);
        // Without a minimum number of points, an empty or tiny outline would pass the distance
        // checks without testing much.
        ASSERT_GT(outline.m_count, 30) << L;
        double worst = 0.0, sum = 0.0;
        for (std::int32_t k = 0; k < outline.m_count; ++k) {
            const double* p = outline.Row(k);
            EXPECT_NEAR(L, p[0], 1e-6);
            const double chroma = std::hypot(p[1], p[2]);
            // The reference is taken at the point's own hue, so outline points need no fixed
            // spacing or order. The worst point and the mean are limited separately: a single
            // corner may be off by 1, the outline as a whole by 0.2.
            const double delta = std::fabs(chroma - boundary.Chroma(L, std::atan2(p[2], p[1])));
            worst = std::max(worst, delta);
            sum += delta;
        }
        EXPECT_LE(worst, 1.0) << "L* " << L;
        EXPECT_LE(sum / outline.m_count, 0.2) << "L* " << L;
    }
}

TEST(SectionDrawing, SharedCornerEntersTheSolidOnce)
{
    UseDefaults();
    CDisplayProfile item(kSrgb.string());
    ASSERT_EQ(S_OK, item.Load());
    CGLTransform transform(&item);
    ASSERT_EQ(S_OK, transform.Prepare());
    PointList points;
    IndexList ids;
    ASSERT_TRUE(SampleSolid(3, Through(transform), points, ids));
    // Six cube faces of 17 x 17 samples give 1734 rows, with shared edges and corners still
    // repeated.
    ASSERT_EQ(6 * 289, points.m_count);
    ASSERT_EQ(6 * 289, ids.m_count);
    // White, (1, 1, 1), is a sample of three faces.
    const double white[3] = {1, 1, 1};
    // Each channel counts in sixteenths, and the channels weigh 1, 17, 289 and 4913. White is 16 +
    // 16 * 17 + 16 * 289 = 4912. The CMYK colour below has steps 8, 0, 16 and 1, hence 8 + 4624 +
    // 4913 = 9545.
    EXPECT_EQ(4912, SampleId(white, 3));
    EXPECT_EQ(3, std::count(ids.m_data, ids.m_data + ids.m_count, 4912));
    const double cmyk[4] = {0.5, 0.0, 1.0, 0.0625};
    EXPECT_EQ(8 + 289 * 16 + 4913, SampleId(cmyk, 4));

    // BuildSolid has to merge samples with equal numbers. Faces count an edge sample twice and a
    // corner three times; taking off twelve edges of 17 removes each corner three times, so eight
    // are added back: 1734 - 204 + 8 = 1538.
    const auto solid = BuildSolid(3, Through(transform));
    ASSERT_NE(nullptr, solid);
    int corners = 0;
    for (std::int32_t v = 0; v < solid->m_vertices.m_count; ++v)
        corners += solid->m_vertices[v]->m_number == 4912;
    EXPECT_EQ(1, corners);
    // Every distinct sample is one vertex: 6 x 17^2 - 12 x 17 + 8.
    EXPECT_EQ(6 * 289 - 12 * 17 + 8, solid->m_vertices.m_count);
}

TEST(SectionDrawing, ColourSpacesWithoutEncodingGiveNoSolid)
{
    // A stand-in whose every conversion is refused, as for 3CLR or Luv.
    PointList points;
    IndexList ids;
    // Neither -1 nor 0 from the conversion counts as success. For six channels there is no solid
    // even though the function returns 1.
    EXPECT_FALSE(SampleSolid(3, [](const double*, double*) { return -1; }, points, ids));
    EXPECT_EQ(0, points.m_count);
    EXPECT_EQ(nullptr, BuildSolid(4, [](const double*, double*) { return 0; }));
    EXPECT_EQ(nullptr, BuildSolid(6, [](const double*, double*) { return 1; }));
}

TEST(SectionDrawing, SixColourOutlineComesFromItsBoundary)
{
    UseDefaults();
    quarel::test::ScopedTempDir dir("sixsection");
    const fs::path path = dir.path / "six.icc";
    drawabletest::SaveProfile(path, quarel::test::MakeInkProfile(6, cmsSig6colorData));
    CDisplayProfile item(path.string());
    ASSERT_EQ(S_OK, item.Load());
    const float* points = nullptr;
    std::int32_t floats = 0;
    double minL = 0, maxL = 0;
    item.GetGamutData(&points, &floats, &minL, &maxL);
    ASSERT_NE(nullptr, points);
    ASSERT_LT(minL, maxL);
    const double L = 0.5 * (minL + maxL);
    PointList outline;
    BoundaryOutline(points, floats, minL, maxL, L, outline);
    ASSERT_EQ(360, outline.m_count);
    // A boundary holds 360 hues of 256 lightness levels, three floats each. The level is cut, not
    // rounded: the middle gives 127.5 and so level 127 for every hue.
    const int level = int((L - minL) / (maxL - minL) * 255);
    for (int h = 0; h < 360; ++h)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(double(points[3 * (h * 256 + level) + c]), outline.Row(h)[c]) << h;
    // The upper end of the range still belongs to it; a hundredth beyond either end does not.
    BoundaryOutline(points, floats, minL, maxL, maxL, outline);
    EXPECT_EQ(360, outline.m_count);
    for (double beyond : {maxL + 0.01, maxL + 10.0, minL - 0.01}) {
        BoundaryOutline(points, floats, minL, maxL, beyond, outline);
        EXPECT_EQ(0, outline.m_count) << beyond;
    }
    // Too short a boundary gives nothing.
    BoundaryOutline(points, floats - 1, minL, maxL, L, outline);
    EXPECT_EQ(0, outline.m_count);
}

TEST(SectionDrawing, BoundaryWithoutLightnessExtentGivesNoOutline)
{
    // The array has the full boundary size, so a refusal can only come from the lightness limits:
    // equal, reversed or NaN. NaN needs its own case because every ordered comparison with it is
    // false.
    std::vector<float> flat(std::size_t(CDisplayProfile::kGamutFloats), 0.0f);
    for (std::size_t k = 0; k < flat.size(); k += 3)
        flat[k] = 50.0f;
    PointList outline;
    for (double L : {50.0, 0.0, 100.0}) {
        BoundaryOutline(flat.data(), std::int32_t(flat.size()), 50.0, 50.0, L, outline);
        EXPECT_EQ(0, outline.m_count) << L;
    }
    BoundaryOutline(flat.data(), std::int32_t(flat.size()), 60.0, 40.0, 50.0, outline);
    EXPECT_EQ(0, outline.m_count);
    BoundaryOutline(flat.data(), std::int32_t(flat.size()), 40.0, NAN, 50.0, outline);
    EXPECT_EQ(0, outline.m_count);
}

TEST(SectionDrawing, ImagePointsNearTheLightness)
{
    const double lab[][3] = {{49.9, 10, -20}, {50.2, 30, 40}, {50.1, -64, 64}, {20.0, 0, 0}, {50.0, 128, -128}};
    PointList points;
    points.Resize(0, 3);
    for (const auto& p : lab)
        points.Append(p);
    std::vector<float> xy;
    ImagePointsNear(points, 1, 50.0, xy);
    // A distance of 0.1 from L* 50 is accepted and 0.2 is not, so rows 0, 2 and 4 remain. Their a*
    // and b* are divided by 128: -64 becomes -0.5 and 128 becomes 1.
    const std::vector<float> expected = {10 / 128.f, -20 / 128.f, -0.5f, 0.5f, 1.0f, -1.0f};
    EXPECT_EQ(expected, xy);
    // Every second point: 49.9, 50.1 and 50.0.
    ImagePointsNear(points, 2, 50.0, xy);
    EXPECT_EQ(6u, xy.size());
    ImagePointsNear(points, 1, 20.1, xy);
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f}), xy);
}

TEST(SectionDrawing, PictureOfThePlane)
{
    std::vector<std::uint8_t> px;
    const struct
    {
        double L;
        int byte;
    } cases[] = {{50.0, 127}, {100.0, 254}, {0.0, 0}, {150.0, 255}, {-3.0, 0}, {20.0, 51}};
    for (const auto& c : cases) {
        PlanePicture(c.L, px);
        ASSERT_EQ(std::size_t(256 * 768), px.size());
        EXPECT_EQ(c.byte, px[0]) << c.L;
        EXPECT_EQ(c.byte, px[px.size() - 3]) << c.L;
    }
    // Top-left a* = -128, b* = +127; row i column j at offset i x 768 + 3j.
    EXPECT_EQ(0, px[1]);
    EXPECT_EQ(255, px[2]);
    // Column 200 has a* byte 200; b* falls from 255 at the top, so row 55 has 255 - 55 = 200.
    EXPECT_EQ(200, px[std::size_t(55 * 768 + 3 * 200 + 1)]);
    EXPECT_EQ(200, px[std::size_t(55 * 768 + 3 * 200 + 2)]);
    double normal[3], offset = 0;
    SectionPlane(42.0, normal, offset);
    // The plane L* = 42: the normal along L* alone.
    EXPECT_NE(0.0, normal[0]);
    EXPECT_EQ(0.0, normal[1]);
    EXPECT_EQ(0.0, normal[2]);
    // Only the ratio is checked, so the normal may have any length other than zero.
    EXPECT_NEAR(42.0, offset / normal[0], 1e-9);
}

} // namespace section_drawing_test
