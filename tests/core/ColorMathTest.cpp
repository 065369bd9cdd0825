/*
 * Checks the colour conversions against lcms2, against known figures and by converting there and
 * back. Most tests feed a few chosen colours to a function and to its reference, then compare
 * within a tolerance fitted to the rounding of the constants involved. Exact comparison is kept
 * for results that must come out identical, such as table entries, clamped bytes and error values.
 * The tests share nothing but the D50 white, so they can run in any order.
 */
#include "core/ColorMath.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The D50 white with Y scaled to 1, used to turn absolute XYZ into the relative values that
// XYZRelativeToLab takes.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

TEST(ColorMath, XYZRelativeToLabMatchesLcms)
{
    // The samples cover both branches of the formula. The first is the white itself and becomes
    // (1, 1, 1), while 0.004 falls below the 0.008856 threshold into the linear part. The last one
    // is brighter than white.
    const double xyzs[][3] = {{0.9642, 1.0, 0.8249}, {0.2, 0.3, 0.1}, {0.005, 0.004, 0.003},
                              {0.5, 0.18, 0.7},      {0.001, 0.0, 0.0}, {1.2, 1.1, 0.9}};
    for (const auto& xyz : xyzs) {
        cmsCIEXYZ x{xyz[0], xyz[1], xyz[2]};
        cmsCIEXYZ white{kD50[0], kD50[1], kD50[2]};
        cmsCIELab want;
        cmsXYZ2Lab(&white, &want, &x);
        const double rel[3] = {xyz[0] / kD50[0], xyz[1] / kD50[1], xyz[2] / kD50[2]};
        double lab[3];
        XYZRelativeToLab(rel, lab);
        // lcms2 uses the exact 24/116 threshold and 841/108 slope; ours the
        // rounded 0.008856 and 7.7867.
        EXPECT_NEAR(lab[0], want.L, 2e-3);
        EXPECT_NEAR(lab[1], want.a, 2e-3);
        EXPECT_NEAR(lab[2], want.b, 2e-3);
        double again[3];
        XYZToLab(rel, again);
        // Both functions must agree to the last bit, so the bytes are compared without a
        // tolerance.
        EXPECT_EQ(std::memcmp(lab, again, sizeof lab), 0);
    }
}

TEST(ColorMath, LabToXYZRelativeMatchesLcmsAndEdges)
{
    // The order matters: black at index 3, white at index 4 and the first entry are picked out
    // again below.
    const double labs[][3] = {{50, 20, -30}, {90, -5, 80}, {5, 3, -2}, {0, 0, 0}, {100, 0, 0}, {30, 60, 40}};
    for (const auto& lab : labs) {
        cmsCIELab l{lab[0], lab[1], lab[2]};
        // With a white of (1, 1, 1) lcms2 returns relative XYZ, which compares directly with our
        // result.
        cmsCIEXYZ white{1, 1, 1};
        cmsCIEXYZ want;
        cmsLab2XYZ(&white, &want, &l);
        double xyz[3];
        LabToXYZRelative(lab, xyz);
        EXPECT_NEAR(xyz[0], want.X, 1e-4);
        EXPECT_NEAR(xyz[1], want.Y, 1e-4);
        EXPECT_NEAR(xyz[2], want.Z, 1e-4);
    }
    double xyz[3];
    LabToXYZRelative(labs[4], xyz);
    EXPECT_NEAR(xyz[0], 1, 1e-12);
    EXPECT_NEAR(xyz[1], 1, 1e-12);
    EXPECT_NEAR(xyz[2], 1, 1e-12);
    LabToXYZRelative(labs[3], xyz); // linear segment
    EXPECT_NEAR(xyz[0], 0, 1e-12);
    EXPECT_NEAR(xyz[1], 0, 1e-12);
    EXPECT_NEAR(xyz[2], 0, 1e-12);

    double arr[6] = {100, 0, 0, 50, 20, -30};
    // The count is in colours, not in doubles: six numbers make 2. The array is overwritten in
    // place.
    LabToXYZRelativeArray(arr, 2);
    LabToXYZRelative(labs[0], xyz);
    EXPECT_NEAR(arr[0], 1, 1e-12);
    EXPECT_EQ(arr[3], xyz[0]);
    EXPECT_EQ(arr[5], xyz[2]);
}

TEST(ColorMath, LChRoundTripAndQuadrants)
{
    // The first colour has both a and b negative, so its hue is 225 degrees; a plain arctangent
    // would give 45. The last is neutral, where the hue means nothing but must still lie within
    // range.
    const double labs[][3] = {{50, -10, -10}, {60, 30, 40}, {40, -25, 5}, {70, 12, -50}, {20, 0, 0}};
    for (const auto& lab : labs) {
        cmsCIELab l{lab[0], lab[1], lab[2]};
        cmsCIELCh want;
        cmsLab2LCh(&want, &l);
        double lch[3];
        LabToLCh(lab, lch);
        EXPECT_NEAR(lch[1], want.C, 1e-9);
        EXPECT_NEAR(lch[2], want.h, 1e-9);
        EXPECT_GE(lch[2], 0);
        EXPECT_LT(lch[2], 360);
        double back[3];
        LChToLab(lch, back);
        EXPECT_NEAR(back[0], lab[0], 1e-9);
        EXPECT_NEAR(back[1], lab[1], 1e-9);
        EXPECT_NEAR(back[2], lab[2], 1e-9);
        // The float versions get a tolerance of 1e-3, as single precision cannot hold 1e-9 at
        // these magnitudes.
        float lf[3] = {float(lab[0]), float(lab[1]), float(lab[2])}, lchf[3], backf[3];
        LabToLChF(lf, lchf);
        EXPECT_NEAR(lchf[2], want.h, 1e-3);
        LChToLabF(lchf, backf);
        EXPECT_NEAR(backf[1], lab[1], 1e-3);
    }
    double lch[3];
    LabToLCh(labs[0], lch);
    EXPECT_NEAR(lch[2], 225, 1e-12);

    struct Case
    {
        double in[3], out[3];
    };
    // At 90 and 270 degrees a must be exactly 0. The cosine of a rounded right angle is not quite
    // zero and would leave a tiny remainder, which EXPECT_EQ rejects.
    for (const Case& c : {Case{{50, 20, 90}, {50, 0, 20}}, Case{{50, 20, 270}, {50, 0, -20}}}) {
        double lab[3];
        LChToLab(c.in, lab);
        EXPECT_EQ(lab[0], c.out[0]);
        EXPECT_EQ(lab[1], c.out[1]);
        EXPECT_EQ(lab[2], c.out[2]);
    }
    double q[3] = {50, 20, 135};
    // Input and output are the same array, so a must not overwrite the chroma before b has been
    // worked out. Hue 135 gives a negative a and a positive b.
    LChToLab(q, q); // in place
    EXPECT_LT(q[1], 0);
    EXPECT_GT(q[2], 0);
}

TEST(ColorMath, LxyYxyAndDistance)
{
    // D50 chromaticity at L 100 is the white.
    const double lxy[3] = {100, 0.3457, 0.3585};
    double lab[3];
    LxyToLab(lxy, lab);
    EXPECT_NEAR(lab[0], 100, 1e-9);
    // The chromaticity is rounded to four digits, so a and b only come near 0.
    EXPECT_NEAR(lab[1], 0, 0.15);
    EXPECT_NEAR(lab[2], 0, 0.15);

    const double yxy[3] = {0.5, 0.3, 0.4};
    double xyz[3];
    YxyToXYZ(yxy, xyz);
    // lcms2 orders the fields x, y, Y while our array begins with Y. Here X = 0.3 / 0.4 * 0.5 =
    // 0.375.
    cmsCIExyY in{0.3, 0.4, 0.5};
    cmsCIEXYZ want;
    cmsxyY2XYZ(&want, &in);
    EXPECT_NEAR(xyz[0], want.X, 1e-12);
    EXPECT_NEAR(xyz[1], want.Y, 1e-12);
    EXPECT_NEAR(xyz[2], want.Z, 1e-12);
    // With y at 0 the usual division is impossible; Y is then copied to all three results.
    const double yZero[3] = {0.7, 0.3, 0};
    YxyToXYZ(yZero, xyz);
    EXPECT_EQ(xyz[0], 0.7);
    EXPECT_EQ(xyz[1], 0.7);
    EXPECT_EQ(xyz[2], 0.7);

    // The differences are 5, 3 and 4, so the distance is the square root of 50, about 7.07.
    const double a[3] = {50, 10, -20}, b[3] = {55, 7, -16};
    cmsCIELab la{a[0], a[1], a[2]}, lb{b[0], b[1], b[2]};
    EXPECT_NEAR(Distance3(a, b), cmsDeltaE(&la, &lb), 1e-12);
}

TEST(ColorMath, RgbMatricesMatchTheSrgbPrimaries)
{
    // The white's x and y come first, followed by the pairs for red, green and blue.
    const double srgb[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    double toRgb[9], toXyz[9];
    ASSERT_EQ(BuildRgbXYZMatrices(srgb, toRgb, toXyz), 0);
    // The well-known sRGB RGB-to-XYZ matrix (D65).
    const double want[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(toXyz[i], want[i], 2e-4) << i;
    // Y of white is 1, and the two matrices are inverse.
    EXPECT_NEAR(toXyz[3] + toXyz[4] + toXyz[5], 1, 1e-12);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += toRgb[3 * r + k] * toXyz[3 * k + c];
            EXPECT_NEAR(s, r == c ? 1 : 0, 1e-12);
        }
    // Red and green coincide, so the primaries no longer span a plane and the matrix has no
    // inverse. The function reports this with a nonzero result.
    const double twoEqual[8] = {0.3127, 0.3290, 0.64, 0.33, 0.64, 0.33, 0.15, 0.06};
    EXPECT_EQ(BuildRgbXYZMatrices(twoEqual, toRgb, toXyz), 70);
}

TEST(ColorMath, XYZArrayToRgbBytesClampsAndApplyGamma)
{
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The identity matrix passes these values through as linear RGB. Negative values and NaN must
    // give 0, and 2.0 must stop at 255.
    const double xyz[] = {-0.5, 0.0, 2.0, nan, nan, nan, 0.5, 0.2, 1.0};
    std::uint8_t rgb[9];
    EXPECT_EQ(XYZArrayToRgbBytes(identity, 2.2, xyz, rgb, 3), 3);
    // Values are rounded to one of 256 steps before gamma is applied: 0.5 becomes 128 and ends as
    // 186, while 0.2 becomes 51 and ends as 123.
    const int want[9] = {0, 0, 255, 0, 0, 0,
                         // 0.5 -> index 128 -> (128/255)^(1/2.2) * 255 + 0.5
                         int(std::pow(128 / 255.0, 1 / 2.2) * 255 + 0.5), int(std::pow(51 / 255.0, 1 / 2.2) * 255 + 0.5),
                         255};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(rgb[i], want[i]) << i;
}

TEST(ColorMath, LabToRgbBytesUsesTheDisplayModel)
{
    const double white[3] = {100, 0, 0}, black[3] = {0, 0, 0}, red[3] = {50, 70, 50};
    std::uint8_t rgb[3];
    EXPECT_EQ(LabToRgbBytes(white, rgb, 2.2), 1);
    // Relative XYZ (1, 1, 1) goes in unadapted: a slightly warm near-white.
    EXPECT_EQ(rgb[0], 255);
    EXPECT_GE(rgb[1], 240);
    EXPECT_GE(rgb[2], 240);
    EXPECT_GE(rgb[1], rgb[2]);
    LabToRgbBytes(black, rgb, 1.8);
    // Bytes cannot be negative, so a sum of 0 means that all three are 0.
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
    LabToRgbBytes(red, rgb, 2.2);
    EXPECT_GT(rgb[0], 200);
    EXPECT_LT(rgb[1], 100);
    EXPECT_LT(rgb[2], 120);
}

TEST(ColorMath, CorrelatedColourTemperature)
{
    double k = 0;
    ASSERT_EQ(CctFromChromaticity(0.3127, 0.3290, &k), 0);
    EXPECT_NEAR(k, 6504, 5);
    // lcms2's own temperature of the D50 white.
    cmsCIExyY d50;
    // lcms2 supplies the chromaticity for 5003 K, and our function has to find its way back to
    // that temperature.
    cmsWhitePointFromTemp(&d50, 5003);
    ASSERT_EQ(CctFromChromaticity(d50.x, d50.y, &k), 0);
    EXPECT_NEAR(k, 5003, 5);
    double lcmsK = 0;
    cmsCIExyY a{0.4476, 0.4074, 1};
    ASSERT_TRUE(cmsTempFromWhitePoint(&lcmsK, &a));
    ASSERT_EQ(CctFromChromaticity(a.x, a.y, &k), 0);
    EXPECT_NEAR(k, lcmsK, 5);
    // Far beyond the 600 mired line (deep red) and above the infinite one.
    EXPECT_EQ(CctFromChromaticity(0.70, 0.29, &k), -1);
}

TEST(ColorMath, ChromaticityFromCctTable)
{
    double x = 0, y = 0;
    ASSERT_EQ(ChromaticityFromCct(6500, &x, &y), 0);
    // The expected numbers are floats widened to double, because the table has single precision;
    // the double 0.314 would not compare equal.
    EXPECT_EQ(x, double(0.314f));
    EXPECT_EQ(y, double(0.324f));
    ASSERT_EQ(ChromaticityFromCct(1000, &x, &y), 0);
    EXPECT_EQ(x, 0.652999997138977);
    ASSERT_EQ(ChromaticityFromCct(15000, &x, &y), 0);
    EXPECT_EQ(y, double(0.267f));
    // 6250 lies halfway between two entries, so each coordinate is their mean: x is about 0.318.
    ASSERT_EQ(ChromaticityFromCct(6250, &x, &y), 0);
    EXPECT_NEAR(x, (double(0.322f) + double(0.314f)) / 2, 1e-15);
    EXPECT_NEAR(y, (double(0.332f) + double(0.324f)) / 2, 1e-15);
    ASSERT_EQ(ChromaticityFromCct(3225, &x, &y), 0); // between 3200 and 3250
    EXPECT_NEAR(x, (double(0.423f) + double(0.420f)) / 2, 1e-15);
    // Temperatures outside the table are refused, not clamped to its ends, and both outputs are
    // set to -1.
    for (unsigned bad : {999u, 16000u, 0u}) {
        EXPECT_EQ(ChromaticityFromCct(bad, &x, &y), -1);
        EXPECT_EQ(x, -1);
        EXPECT_EQ(y, -1);
    }
    // The table agrees with Robertson's CCT to within a few per cent.
    for (unsigned t : {3000u, 5000u, 6500u, 9300u}) {
        double k = 0;
        ASSERT_EQ(ChromaticityFromCct(t, &x, &y), 0);
        ASSERT_EQ(CctFromChromaticity(x, y, &k), 0);
        // Three per cent of 6500 is 195 K, wide enough for the three-digit table.
        EXPECT_NEAR(k, t, t * 0.03);
    }
}

TEST(ColorMath, HexByteTable)
{
    // Two characters for each of 256 values, with no terminators: 171 has its "AB" at positions
    // 342 and 343.
    char table[512];
    BuildHexByteTable(table);
    for (int i = 0; i < 256; ++i) {
        // One character longer than a table entry, for the terminator that snprintf writes.
        char want[3];
        std::snprintf(want, sizeof want, "%02X", i);
        EXPECT_EQ(table[2 * i], want[0]);
        EXPECT_EQ(table[2 * i + 1], want[1]);
    }
}

} // namespace
