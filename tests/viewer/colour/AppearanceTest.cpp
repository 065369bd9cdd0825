/*
 * Checks the CIECAM02 and CIECAM97s spaces by running seeded colours through them and comparing
 * the results with lcms2, with known limit values, or with the input after a round trip. Helpers
 * turn random linear sRGB into XYZ and build a parameter record from a D65 white and a viewing
 * preset. The white in the record and the colours must share one scale: the lcms2 comparison
 * multiplies both by 100, while the other tests leave white at Y = 1.
 */
#include "viewer/colour/ColorSpace.h"
#include "viewer/colour/ColorSpaceCIECAM.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Linear sRGB to XYZ relative to D65 (white Y = 1).
void SrgbToXYZ(const double* rgb, double* xyz)
{
    // Each row sums to the matching component of kD65, for example 0.4124564 + 0.3575761 +
    // 0.1804375 = 0.95047, so rgb (1, 1, 1) lands on the white used by the records.
    static const double m[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                0.0721750, 0.0193339, 0.1191920, 0.9503041};
    for (int i = 0; i < 3; ++i)
        xyz[i] = m[3 * i] * rgb[0] + m[3 * i + 1] * rgb[1] + m[3 * i + 2] * rgb[2];
}

// Draws inside the unit cube of linear sRGB, so no XYZ component is negative and Y stays at about
// 1 or below. One seed repeats its colours with a given standard library, which makes a failure
// reproducible; another library may map the same engine output to other doubles.
std::vector<std::array<double, 3>> SeededColours(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::array<double, 3>> out;
    for (int i = 0; i < n; ++i) {
        // Elements of a braced list are evaluated left to right, so red, green and blue take their
        // draws in a fixed order.
        const double rgb[3] = {u(rng), u(rng), u(rng)};
        std::array<double, 3> xyz;
        SrgbToXYZ(rgb, xyz.data());
        out.push_back(xyz);
    }
    return out;
}

const double kD65[3] = {0.95047, 1.0, 1.08883};

// The scale applies to the white alone. A caller passing 100.0 must also multiply its XYZ input by
// 100, or the colours come out far too dark against the white.
ColorSpaceParams AppearanceRecord(int kind, double scale, int preset)
{
    ColorSpaceParams p;
    p.kind = kind;
    for (int i = 0; i < 3; ++i)
        p.white[i] = kD65[i] * scale;
    p.SetViewingPreset(preset);
    return p;
}

// The tolerance is absolute while b lies within -1..1 and relative beyond. With 1e-4, a reference
// of 50 allows 0.005 and a reference of 0.2 allows 0.0001. A NaN in either value makes the
// comparison false, so it fails the test.
bool CloseRelative(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}

TEST(Ciecam02Test, ForwardEqualsLcmsOnTheWhiteOf100)
{
    struct Surround
    {
        int preset;
        cmsUInt32Number lcms;
        int count;
    };
    // Presets 0 to 3 share the average surround and differ in Yb and La, so they vary the
    // adaptation; 4 to 6 vary the surround itself.
    const Surround surrounds[] = {{0, AVG_SURROUND, 1000}, {1, AVG_SURROUND, 100},     {2, AVG_SURROUND, 100},
                                  {3, AVG_SURROUND, 100},  {4, DIM_SURROUND, 100},     {5, DARK_SURROUND, 100},
                                  {6, CUTSHEET_SURROUND, 100}};
    for (const Surround& s : surrounds) {
        const ColorSpaceParams p = AppearanceRecord(ColorKind::CIECAM02_JCh, 100.0, s.preset);
        cColorSpaceCIECAM02_JCh ours(p);
        cmsViewingConditions vc;
        vc.whitePoint = {p.white[0], p.white[1], p.white[2]};
        vc.Yb = p.Yb;
        vc.La = p.La;
        vc.surround = int(s.lcms);
        // lcms2 computes D as F - exp(...) / 3.6, which agrees with the
        // published F * (1 - exp(...) / 3.6) only for F = 1.
        vc.D_value = p.F != 1.0 ? p.F * (1.0 - (1.0 / 3.6) * std::exp((-p.La - 42.0) / 92.0)) : D_CALCULATE;
        // The model is initialised from the conditions as they stand here, so all fields have to
        // be filled in before this call.
        cmsHANDLE model = cmsCIECAM02Init(nullptr, &vc);
        ASSERT_NE(model, nullptr);
        int checked = 0;
        // Adding the preset to the seed gives each surround its own set of colours.
        for (const auto& c : SeededColours(s.count, 4700u + unsigned(s.preset))) {
            const double xyz[3] = {c[0] * 100.0, c[1] * 100.0, c[2] * 100.0};
            double jch[3];
            ours.FromXYZ(xyz, jch);
            cmsCIEXYZ in = {xyz[0], xyz[1], xyz[2]};
            cmsJCh theirs;
            cmsCIECAM02Forward(model, &in, &theirs);
            EXPECT_TRUE(CloseRelative(jch[0], theirs.J, 1e-4)) << s.preset << ": J " << jch[0] << " " << theirs.J;
            EXPECT_TRUE(CloseRelative(jch[1], theirs.C, 1e-4)) << s.preset << ": C " << jch[1] << " " << theirs.C;
            // Near zero chroma the hue angle is decided by rounding noise, so it is compared only
            // where chroma is large enough to define it.
            if (theirs.C > 0.01) {
                double dh = std::fabs(jch[2] - theirs.h);
                // Takes the shorter way round the circle: 359.9 against 0.1 differs by 359.8
                // directly, but by 0.2 as an angle.
                dh = std::min(dh, 360.0 - dh);
                EXPECT_LE(dh, 1e-4 * std::max(1.0, theirs.h)) << s.preset << ": h " << jch[2] << " " << theirs.h;
            }
            // The way back starts from our own result, so no difference to lcms2 enters and the
            // tolerance can be a hundred times tighter.
            double back[3];
            ours.ToXYZ(jch, back);
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(CloseRelative(back[i], xyz[i], 1e-6)) << s.preset << " " << back[i] << " " << xyz[i];
            ++checked;
        }
        EXPECT_EQ(checked, s.count);
        cmsCIECAM02Done(model);
    }
}

// Repeats the model on a white of Y = 1 and ties the other output forms to JCh.
TEST(Ciecam02Test, FrameworkScaleCases)
{
    const ColorSpaceParams p = AppearanceRecord(ColorKind::CIECAM02_JCh, 1.0, 0);
    cColorSpaceCIECAM02_JCh jch(p);
    cColorSpaceCIECAM02_JMh jmh(p);
    cColorSpaceCIECAM02_JChab jchab(p);
    double out[3];
    jch.FromXYZ(p.white, out);
    EXPECT_NEAR(out[0], 100.0, 1e-9);
    const double black[3] = {0, 0, 0};
    jch.FromXYZ(black, out);
    EXPECT_NEAR(out[0], 0.0, 1e-12);
    EXPECT_NEAR(out[1], 0.0, 1e-12);
    // Filled with ones so that a conversion which leaves its output alone fails the check for
    // zeros.
    double xyz[3] = {1, 1, 1};
    jch.ToXYZ(out, xyz);
    for (double v : xyz)
        EXPECT_NEAR(v, 0.0, 1e-12);
    const double colour[3] = {0.3, 0.2, 0.6};
    double c[3], m[3];
    jch.FromXYZ(colour, c);
    jmh.FromXYZ(colour, m);
    // J and h must be bit-identical in both forms; the second value alone differs, as M = C *
    // FL^0.25.
    EXPECT_EQ(c[0], m[0]);
    EXPECT_EQ(c[2], m[2]);
    EXPECT_NEAR(m[1], c[1] * std::pow(jch.FL(), 0.25), 1e-12);
    // At these angles the a part should vanish, but the cosine of a rounded pi/2 is not exactly 0,
    // hence the small tolerance.
    for (double h : {90.0, 270.0}) {
        const double in[3] = {50, 30, h};
        double ab[3];
        jch.JChToJChab(in, ab);
        EXPECT_EQ(ab[0], 50.0);
        EXPECT_NEAR(ab[1], 0.0, 1e-12);
        EXPECT_NEAR(ab[2], h == 90.0 ? 30.0 : -30.0, 1e-12);
    }
    // Every form returns its input, also with a negative cone response.
    const ColorSpaceParams forms[4] = {AppearanceRecord(10, 1.0, 0), AppearanceRecord(11, 1.0, 0), AppearanceRecord(12, 1.0, 0), AppearanceRecord(13, 1.0, 0)};
    ColorSpaceParams xyzRecord;
    xyzRecord.kind = ColorKind::XYZ;
    for (const ColorSpaceParams& form : forms) {
        cColorConverter to, from;
        // The source is set before the destination, whose return value reports whether the chain
        // could be built.
        to.SetSource(xyzRecord);
        ASSERT_EQ(to.SetDestination(form), 0);
        from.SetSource(form);
        ASSERT_EQ(from.SetDestination(xyzRecord), 0);
        for (const auto& s : SeededColours(50, 12)) {
            double v[3], back[3];
            to.Convert(s.data(), v);
            from.Convert(v, back);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back[i], s[i], 1e-9) << form.kind;
        }
        // Its blue cone response is negative (about -0.0005).
        const double orange[3] = {0.4, 0.2, 0.0};
        double v[3], back[3];
        to.Convert(orange, v);
        from.Convert(v, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], orange[i], 1e-9) << form.kind;
    }
}

TEST(Ciecam97sTest, WhiteNegativeResponsesAndEccentricity)
{
    const ColorSpaceParams p = AppearanceRecord(ColorKind::CIECAM97s, 1.0, 0);
    cColorSpaceCIECAM97s space(p);
    double out[3];
    space.FromXYZ(p.white, out);
    EXPECT_NEAR(out[0], 100.0, 1e-9);
    // A negative Y turns every cone response negative: all compress to 1.
    const double negative[3] = {-0.4, -0.5, -0.3};
    space.FromXYZ(negative, out);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
    // Compressed responses of 1 give 2 + 1 + 0.05 - 2.05 = 1 in the achromatic sum, so J no longer
    // depends on which negative colour came in.
    double other[3];
    const double negative2[3] = {-0.1, -0.2, -0.2};
    space.FromXYZ(negative2, other);
    EXPECT_EQ(out[0], other[0]);  // A = Nbb for both
    // Checks the joins between the pieces of the function: the largest double below 20.14 and
    // 20.14 itself both give 0.8, so there is no jump. At 164.25 the expected expression reduces
    // to 1.2 - 73.28 * 0.2 / 73.28 = 1.0.
    EXPECT_DOUBLE_EQ(cColorSpaceCIECAM97s::Eccentricity(20.14), 0.8);
    EXPECT_NEAR(cColorSpaceCIECAM97s::Eccentricity(std::nextafter(20.14, 0.0)), 0.8, 1e-12);
    EXPECT_DOUBLE_EQ(cColorSpaceCIECAM97s::Eccentricity(360.0), 0.856);
    EXPECT_DOUBLE_EQ(cColorSpaceCIECAM97s::Eccentricity(164.25), 1.2 - (237.53 - 164.25) * 0.2 / 73.28);
    // The model divides X and Z by Y, so Y = 0 has no result of its own and is expected to give
    // exact zeros even though X and Z are positive.
    const double zeroY[3] = {0.2, 0.0, 0.1};
    space.FromXYZ(zeroY, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
}

TEST(Ciecam97sTest, RoundTripsOfSeededColours)
{
    // One preset each for the average, dim and cut-sheet surrounds, all fed the same 200 colours.
    for (int preset : {0, 4, 6}) {
        const ColorSpaceParams p = AppearanceRecord(ColorKind::CIECAM97s, 1.0, preset);
        cColorSpaceCIECAM97s space(p);
        for (const auto& c : SeededColours(200, 97)) {
            double jch[3], back[3];
            space.FromXYZ(c.data(), jch);
            space.ToXYZ(jch, back);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back[i], c[i], 1e-6) << preset;
        }
    }
}

} // namespace
