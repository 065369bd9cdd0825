/*
 * Checks the parameter records, the converter that links two of them, the rounding of samples to
 * integers, and the Lab, Yxy and Lch spaces. A converter is given a source record, then a
 * destination record, which builds the chain, and optionally an adaptation mode; conversions then
 * run on that chain. Result codes are part of what is tested: 0 means success and 83 an impossible
 * pair, reported either by the build or later by the conversion. Reference values come from lcms2
 * or from formulas written out in the tests.
 */
#include "viewer/colour/CieColorSpaces.h"
#include "viewer/colour/ColorSpace.h"
#include "viewer/colour/ColorSpaceSpectral.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A null white keeps the default of the record, which the edge cases below show to be about
// (0.9642, 1, 0.8249).
ColorSpaceParams Record(int kind, const double* white = nullptr)
{
    ColorSpaceParams p;
    p.kind = kind;
    if (white)
        for (int i = 0; i < 3; ++i)
            p.white[i] = white[i];
    return p;
}

// The three wavelengths decide the channel count with both ends included: 380 to 780 in steps of
// 10 makes 400 / 10 + 1 = 41 channels.
ColorSpaceParams SpectralRecord(double start, double end, double step)
{
    ColorSpaceParams p;
    p.kind = ColorKind::Spectral;
    p.startNm = start;
    p.endNm = end;
    p.stepNm = step;
    return p;
}

const double kD50[3] = {0.9642, 1.0, 0.8249};

TEST(ColorSpaceParamsTest, ViewingPresetsFillTheSixConditions)
{
    // The columns follow the order of `got` below: Yb, La, c, Nc, FLL, F. Exact equality is used
    // because the presets are plain constants.
    const double expected[7][6] = {
        {50, 300, 0.69, 1.0, 1.0, 1.0},  {30, 30, 0.69, 1.0, 1.0, 1.0},   {30, 100, 0.69, 1.0, 1.0, 1.0},
        {30, 18, 0.69, 1.0, 1.0, 1.0},   {20, 18, 0.59, 0.95, 1.0, 0.9},  {0.01, 1.0, 0.525, 0.8, 1.0, 0.9},
        {50, 8, 0.41, 0.8, 1.0, 0.9},
    };
    for (int preset = 0; preset < 7; ++preset) {
        ColorSpaceParams p;
        p.SetViewingPreset(preset);
        const double got[6] = {p.Yb, p.La, p.c, p.Nc, p.FLL, p.F};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], expected[preset][i]) << "preset " << preset << " value " << i;
    }
    // An unknown preset must leave the record as it was, so La still holds the 8 of preset 6 after
    // the call with 7.
    ColorSpaceParams p;
    p.SetViewingPreset(6);
    p.SetViewingPreset(7);
    EXPECT_EQ(p.La, 8.0);
}

// Maps a curve data type to the kind and channel count of its default record. Types 7 to 11 share
// kind 8 and differ only in the number of channels, while 4 and 12 yield kind 0 with no channels.
TEST(ColorSpaceParamsTest, DefaultRecordsPerCurveDataType)
{
    struct Case
    {
        int type, kind, channels;
    };
    const Case cases[] = {{1, 1, 4}, {2, 1, 4}, {3, 2, 3}, {4, 0, 0}, {5, 5, 3}, {6, 2, 3},
                          {7, 8, 16}, {8, 8, 32}, {9, 8, 36}, {10, 8, 41}, {11, 8, 64}, {12, 0, 0}};
    for (const Case& c : cases) {
        ColorSpaceParams p;
        DefaultColorSpaceParams(c.type, p);
        EXPECT_EQ(p.kind, c.kind) << c.type;
        EXPECT_EQ(p.ChannelCount(), c.channels) << c.type;
    }
    // The white of this record comes from chromaticities as X = x / y, about 0.96430, and not from
    // the rounded 0.9642 used elsewhere; the tolerance of 1e-15 keeps the two apart.
    ColorSpaceParams lab;
    DefaultColorSpaceParams(6, lab);
    EXPECT_NEAR(lab.white[0], 0.3457 / 0.3585, 1e-15);
    EXPECT_EQ(lab.Yb, 20.0);
    EXPECT_EQ(lab.La, 318.3);
}

// The step takes part in the comparison because it changes the meaning of each channel. A step of
// 0 or a reversed range must give 0 channels, not a division by zero or a negative count.
TEST(ColorSpaceParamsTest, SpectralRecordsDifferingInStepAreUnequal)
{
    EXPECT_FALSE(SpectralRecord(380, 780, 10).Equals(SpectralRecord(380, 780, 5)));
    EXPECT_TRUE(SpectralRecord(380, 780, 10).Equals(SpectralRecord(380, 780, 10)));
    EXPECT_EQ(SpectralRecord(380, 780, 0).ChannelCount(), 0);
    EXPECT_EQ(SpectralRecord(780, 380, 10).ChannelCount(), 0);
}

// Separates pairs refused while building from pairs that build but have no stage to run. Both end
// in 83 from the conversion, so a caller who looks at the build result alone misses the second
// group.
TEST(ColorConverterTest, ValidateRejectsTheUnconvertiblePairs)
{
    struct Case
    {
        ColorSpaceParams source, destination;
        int expected;      // of the build
        int converts = 0;  // of a conversion, when the build succeeds
    };
    ColorSpaceParams lab10 = Record(ColorKind::Lab);
    lab10.observer = 1;
    ColorSpaceParams spectral10 = SpectralRecord(380, 780, 10);
    spectral10.observer = 1;
    ColorSpaceParams density = Record(ColorKind::Density);
    // Differs from the first density record in the white's X alone, which is enough to make the
    // two unequal and lose the plain copy.
    ColorSpaceParams density2 = density;
    density2.white[0] = 0.95;
    const Case cases[] = {
        {Record(ColorKind::Lab), lab10, 83},                                 // observers differ
        {spectral10, Record(ColorKind::Lab), 0},                             // spectral source: any observer
        {Record(ColorKind::XYZ), SpectralRecord(380, 780, 10), 83},          // spectral destination
        {SpectralRecord(380, 780, 10), SpectralRecord(380, 780, 5), 0, 83},  // no stage for it
        {density, density2, 83},                                             // density source, unequal
        {density, density, 0},                                               // identical density
        {Record(ColorKind::Lab), density, 83},                               // density from non-spectral
        {spectral10, density, 0},                                            // spectral to density
        {Record(ColorKind::Lab), Record(4), 0, 83},                          // reserved kinds
        {Record(6), Record(ColorKind::Lab), 0, 83},
        {Record(ColorKind::Yxy), Record(ColorKind::CIECAM02_JMhab), 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        cColorConverter converter;
        converter.SetSource(cases[i].source);
        int result = converter.SetDestination(cases[i].destination);
        // Both buffers hold 41 values, enough for the 10 nm spectrum. The 5 nm destination would
        // need 81, but that case is refused before conversion writes anything; a new case that
        // does convert must fit.
        const double in[41] = {50, 10, 10};
        double out[41] = {-7, -7, -7, -7};
        // The conversion runs even after a refused build, since it has to report 83 by itself
        // instead of using a missing or stale chain.
        const int converted = converter.Convert(in, out);
        EXPECT_EQ(result, cases[i].expected) << "case " << i;
        if (cases[i].expected == 0 && cases[i].converts == 0) {
            EXPECT_EQ(converted, 0) << "case " << i;
        } else {
            // Without a chain the output stays as it was.
            EXPECT_EQ(converted, 83) << "case " << i;
            EXPECT_EQ(out[0], -7) << "case " << i;
        }
    }
}

// A spectrum is refused as a destination from XYZ, yet equal records need no conversion and are
// copied. The range 380 to 730 by 10 has 36 channels, and both the double and the float path must
// return identical bits.
TEST(ColorConverterTest, EqualRecordsCopyAlsoForSpectra)
{
    cColorConverter converter;
    ASSERT_EQ(converter.SetSource(SpectralRecord(380, 730, 10)), 0);
    ASSERT_EQ(converter.SetDestination(SpectralRecord(380, 730, 10)), 0);
    std::vector<double> in(36), out(36, 0.0);
    for (int i = 0; i < 36; ++i)
        in[i] = 0.01 * i;
    EXPECT_EQ(converter.Convert(in.data(), out.data()), 0);
    EXPECT_EQ(in, out);
    std::vector<float> fin(36, 0.25f), fout(36, 0.0f);
    EXPECT_EQ(converter.ConvertFloat(fin.data(), fout.data()), 0);
    EXPECT_EQ(fin, fout);
}

TEST(ColorConverterTest, SpectralToDensityGivesZeros)
{
    cColorConverter converter;
    ColorSpaceParams spectral = SpectralRecord(380, 780, 10);
    // Given a different observer on purpose: a spectral source is not tied to the observer of its
    // destination.
    spectral.observer = 1;
    converter.SetSource(spectral);
    ASSERT_EQ(converter.SetDestination(Record(ColorKind::Density)), 0);
    std::vector<double> in(41, 0.5);
    // The nines show that the zeros are really written to all four channels.
    double out[4] = {9, 9, 9, 9};
    EXPECT_EQ(converter.Convert(in.data(), out), 0);
    for (double v : out)
        EXPECT_EQ(v, 0.0);
}

// Equal kinds with different whites are not equal records, so the values must pass through XYZ
// instead of being copied.
TEST(ColorConverterTest, LabToLabWithOtherWhiteAndNoAdaptationGoesThroughXYZ)
{
    const double d65[3] = {0.9505, 1.0, 1.089};
    cColorConverter converter;
    converter.SetSource(Record(ColorKind::Lab, kD50));
    ASSERT_EQ(converter.SetDestination(Record(ColorKind::Lab, d65)), 0);
    const double lab[3] = {100, 0, 0};
    double out[3];
    converter.Convert(lab, out);
    // The D50 white re-expressed relative to D65, unadapted.
    double expected[3];
    XYZToLabOnWhite(kD50, d65, expected);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-12);
    // Z of D50 over Z of D65 is 0.8249 / 1.089 = 0.757, whose cube root is about 0.912, so b is
    // near 200 * (1 - 0.912) = 17.7. A plain copy would have left 0.
    EXPECT_GT(out[2], 10.0);
    double m[9];
    converter.GetAdaptationMatrix(m);
    // No adaptation mode was set, so the matrix has to be the exact identity.
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(m[i], identity[i]);
}

// Modes 2, 3 and 4 must give the same matrix here, and lcms2 serves as the reference since its
// adaptation also uses Bradford. The mode is changed after both records are set, so changing it
// has to refresh the matrix.
TEST(ColorConverterTest, BradfordEqualsLcmsAndScalingIsDiagonal)
{
    const double d65[3] = {0.95047, 1.0, 1.08883};
    cColorConverter converter;
    converter.SetSource(Record(ColorKind::XYZ, kD50));
    converter.SetDestination(Record(ColorKind::XYZ, d65));
    double m2[9], m3[9], m4[9];
    converter.SetAdaptation(2);
    converter.GetAdaptationMatrix(m2);
    converter.SetAdaptation(3);
    converter.GetAdaptationMatrix(m3);
    converter.SetAdaptation(4);
    converter.GetAdaptationMatrix(m4);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m2[i], m3[i]);
        EXPECT_EQ(m2[i], m4[i]);
    }
    const cmsCIEXYZ src = {kD50[0], kD50[1], kD50[2]}, dst = {d65[0], d65[1], d65[2]};
    std::mt19937 rng(47);
    // Reaches above 1 so that colours brighter than the white are covered as well. The conversions
    // run in mode 4, the last one set.
    std::uniform_real_distribution<double> u(0.0, 1.2);
    for (int n = 0; n < 50; ++n) {
        const double xyz[3] = {u(rng), u(rng), u(rng)};
        double ours[3];
        converter.Convert(xyz, ours);
        cmsCIEXYZ in = {xyz[0], xyz[1], xyz[2]}, theirs;
        ASSERT_TRUE(cmsAdaptToIlluminant(&theirs, &src, &dst, &in));
        EXPECT_NEAR(ours[0], theirs.X, 1e-9);
        EXPECT_NEAR(ours[1], theirs.Y, 1e-9);
        EXPECT_NEAR(ours[2], theirs.Z, 1e-9);
    }
    double m1[9];
    converter.SetAdaptation(1);
    converter.GetAdaptationMatrix(m1);
    // Plain scaling multiplies each component by the ratio of the whites: about 0.986 for X, 1 for
    // Y and 1.320 for Z.
    const double diagonal[9] = {d65[0] / kD50[0], 0, 0, 0, 1, 0, 0, 0, d65[2] / kD50[2]};
    for (int i = 0; i < 9; ++i)
        EXPECT_DOUBLE_EQ(m1[i], diagonal[i]);
}

// The 8-bit conversions round halves away from zero, so -2.5 becomes -3 and 127.5 becomes 128,
// whereas ToInt16 cuts the fraction and turns -2.7 into -2. Values outside the range stop at its
// ends. The lower end of ToInt32 is -2147483647, one above the smallest int, and NaN goes to the
// lower end in both conversions tested with it.
TEST(SampleConversionTest, RoundsAndClamps)
{
    EXPECT_EQ(ToUInt8(-0.4), 0);
    EXPECT_EQ(ToUInt8(255.6), 255);
    EXPECT_EQ(ToUInt8(127.5), 128);
    EXPECT_EQ(ToInt8(-2.5), -3);
    EXPECT_EQ(ToInt8(2.5), 3);
    EXPECT_EQ(ToInt8(-300), -128);
    EXPECT_EQ(ToInt16(-2.7), -2);
    EXPECT_EQ(ToInt16(40000), 32767);
    EXPECT_EQ(ToUInt16(70000), 65535);
    EXPECT_EQ(ToInt32(-3e9), -2147483647);
    EXPECT_EQ(ToInt32(std::nan("")), -2147483647);
    EXPECT_EQ(ToUInt8(std::nan("")), 0);
}

// ---- CIE spaces ----

TEST(CieSpacesTest, LabXYZYxyLChAgreeWithLcmsOnAGrid)
{
    const cmsCIEXYZ white = {kD50[0], kD50[1], kD50[2]};
    cColorSpaceLab lab(Record(ColorKind::Lab, kD50));
    cColorSpaceYxy yxy(Record(ColorKind::Yxy, kD50));
    cColorSpaceLch lch(Record(ColorKind::Lch, kD50));
    // Collects the largest deviation over the grid, so the single check at the end covers XYZ,
    // Lab, Yxy and Lch together.
    double worst = 0.0;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            for (int k = 0; k < 9; ++k) {
                // L runs from 5 to 97, and a and b from -100 to 100 in steps of 25, which includes
                // the neutral axis and many colours with no real XYZ.
                const double in[3] = {5.0 + i * 11.5, -100.0 + j * 25.0, -100.0 + k * 25.0};
                double xyz[3];
                lab.ToXYZ(in, xyz);
                cmsCIELab cl = {in[0], in[1], in[2]};
                cmsCIEXYZ cx;
                cmsLab2XYZ(&white, &cx, &cl);
                if (cx.X < 0 || cx.Y < 0 || cx.Z < 0)
                    continue;  // lcms2 keeps negative ratios, the framework clips them
                const double theirs[3] = {cx.X, cx.Y, cx.Z};
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::fabs(xyz[c] - theirs[c]));
                double back[3];
                lab.FromXYZ(xyz, back);
                cmsCIELab bl;
                cmsXYZ2Lab(&white, &bl, &cx);
                worst = std::max({worst, std::fabs(back[0] - bl.L), std::fabs(back[1] - bl.a), std::fabs(back[2] - bl.b)});
                double y[3];
                yxy.FromXYZ(xyz, y);
                cmsCIExyY cy;
                cmsXYZ2xyY(&cy, &cx);
                // Our values are ordered Y, x, y, while the lcms2 struct starts with x, so the
                // members are matched by name.
                worst = std::max({worst, std::fabs(y[0] - cy.Y), std::fabs(y[1] - cy.x), std::fabs(y[2] - cy.y)});
                double y2x[3];
                yxy.ToXYZ(y, y2x);
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::fabs(y2x[c] - xyz[c]));
                double h[3];
                lch.FromXYZ(xyz, h);
                cmsCIELCh ch;
                cmsLab2LCh(&ch, &bl);
                double dh = std::fabs(h[2] - ch.h);
                // Hue wraps at 360, so the shorter arc counts; the check below skips near-neutral
                // colours, whose hue is mere rounding.
                dh = std::min(dh, 360.0 - dh);
                if (ch.C > 1e-3)
                    worst = std::max(worst, dh);
                worst = std::max({worst, std::fabs(h[0] - ch.L), std::fabs(h[1] - ch.C)});
            }
    EXPECT_LT(worst, 1e-3);
}

TEST(CieSpacesTest, EdgeCases)
{
    cColorSpaceLab lab(Record(ColorKind::Lab));
    double xyz[3], out[3];
    const double white[3] = {100, 0, 0};
    lab.ToXYZ(white, xyz);
    EXPECT_NEAR(xyz[0], 0.9642, 1e-4);
    EXPECT_NEAR(xyz[1], 1.0, 1e-4);
    EXPECT_NEAR(xyz[2], 0.8249, 1e-4);
    lab.FromXYZ(kD50, out);
    EXPECT_NEAR(out[0], 100.0, 1e-12);
    EXPECT_NEAR(out[1], 0.0, 1e-12);
    EXPECT_NEAR(out[2], 0.0, 1e-12);
    // L = 8 sits on the join of the two branches: (8 + 16) / 116 = 0.2069. The linear formula
    // gives 0.0088568 and the cube 0.0088565, so the tolerance of 1e-15 proves which branch was
    // taken.
    const double eight[3] = {8, 0, 0};
    lab.ToXYZ(eight, xyz);
    EXPECT_NEAR(xyz[1], (24.0 / 116.0 - 16.0 / 116.0) / 7.7867, 1e-15);  // linear branch
    EXPECT_NEAR(xyz[1], 0.008857, 1e-6);
    // Here the Z term is 26 / 116 - 200 / 200 = -0.776, which would make Z negative; it must be
    // clipped to exactly 0.
    const double negative[3] = {10, 0, 200};
    lab.ToXYZ(negative, xyz);
    EXPECT_EQ(xyz[2], 0.0);
    const double black[3] = {0, 0, 0};
    lab.ToXYZ(black, xyz);
    EXPECT_NEAR(xyz[1], 0.0, 1e-15);

    cColorSpaceYxy yxy(Record(ColorKind::Yxy));
    // The order is Y, x, y, so this has y = 0, by which X and Z would be divided. The expected
    // result is black, even with Y at 0.5.
    const double yZero[3] = {0.5, 0.3, 0.0};
    yxy.ToXYZ(yZero, xyz);
    EXPECT_EQ(xyz[0], 0.0);
    EXPECT_EQ(xyz[1], 0.0);
    EXPECT_EQ(xyz[2], 0.0);
    // Black has no chromaticity because its sum is 0. It takes that of the white, about x = 0.3457
    // and y = 0.3585, which keeps the result finite.
    const double zero[3] = {0, 0, 0};
    yxy.FromXYZ(zero, out);
    const double s = 0.9642 + 1.0 + 0.8249;
    EXPECT_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 0.9642 / s);
    EXPECT_DOUBLE_EQ(out[2], 1.0 / s);

    cColorSpaceLch lch(Record(ColorKind::Lch));
    // These hues lie on the b axis, so Lch (50, 30, h) must match Lab (50, 0, 30) and (50, 0,
    // -30).
    for (double h : {90.0, 270.0}) {
        const double in[3] = {50, 30, h};
        double viaLch[3], viaLab[3];
        lch.ToXYZ(in, viaLch);
        const double labIn[3] = {50, 0, h == 90.0 ? 30.0 : -30.0};
        lab.ToXYZ(labIn, viaLab);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(viaLch[c], viaLab[c], 1e-12);
    }
}

} // namespace
