/*
 * Checks the colour-difference functions against lcms2 as an independent implementation. The
 * functions under test take Lab colours relative to D50, whereas lcms2's weighted formulas are
 * handed D65 Lab, so LcmsD65 does that conversion outside the tested code. FromD65LCh goes the
 * other way, to place a reference on a chosen side of a branch in the formula. The plain Euclidean
 * distance needs no adaptation and is compared on the D50 values.
 */
#include "viewer/colour/ColorSpace.h"
#include "viewer/colour/DeltaE.h"
#include "core/ColorMath.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>

namespace {

struct Whites
{
    cmsCIEXYZ d50, d65;
    Whites()
    {
        double w[3];
        ChromaticityToXYZ(0.3457, 0.3585, w);
        d50 = {w[0], w[1], w[2]};
        ChromaticityToXYZ(0.3127, 0.3290, w);
        d65 = {w[0], w[1], w[2]};
    }
};

// lcms2's own way to the D65 Lab the weighted formulas work on.
cmsCIELab LcmsD65(const double* lab)
{
    static const Whites w;
    cmsCIELab in = {lab[0], lab[1], lab[2]}, out;
    cmsCIEXYZ xyz, adapted;
    cmsLab2XYZ(&w.d50, &xyz, &in);
    // The source white comes before the target white; with the two swapped the adaptation would
    // run from D65 to D50.
    cmsAdaptToIlluminant(&adapted, &w.d50, &w.d65, &xyz);
    cmsXYZ2Lab(&w.d65, &out, &adapted);
    return out;
}

bool RealColour(const double* lab)
{
    // The three Lab ratios must stay above about 6/29, where Lab leaves its cube-root branch. For
    // L = 50, fy is 66 / 116 = 0.569: a = -80 gives 0.409 and passes, but b = 80 gives 0.169 and
    // the colour is rejected.
    const double fy = (lab[0] + 16.0) / 116.0;
    return fy + lab[1] / 500.0 > 0.2069 && fy - lab[2] / 200.0 > 0.2069 && fy > 0.2069;
}

// A D50 Lab colour whose D65 form has the given L, C and h.
void FromD65LCh(double L, double C, double h, double* labD50)
{
    const double lch[3] = {L, C, h};
    double lab65[3];
    LChToLab(lch, lab65);
    ColorSpaceParams d65, d50;
    d65.kind = d50.kind = ColorKind::Lab;
    ChromaticityToXYZ(0.3127, 0.3290, d65.white);
    ChromaticityToXYZ(0.3457, 0.3585, d50.white);
    cColorConverter back;
    back.SetAdaptation(2);
    back.SetSource(d65);
    back.SetDestination(d50);
    back.Convert(lab65, labD50);
}

TEST(DeltaETest, CmcEqualsLcmsAfterItsBradfordAdaptation)
{
    std::mt19937 rng(107);
    std::uniform_real_distribution<double> L(5, 95), ab(-80, 80), d(-4, 4);
    int compared = 0;
    while (compared < 200) {
        const double ref[3] = {L(rng), ab(rng), ab(rng)};
        const double sample[3] = {ref[0] + d(rng), ref[1] + d(rng), ref[2] + d(rng)};
        // Only real colours: the framework clips negative tristimulus ratios.
        if (!RealColour(ref) || !RealColour(sample))
            continue;
        // Counts accepted pairs, not draws, so the filter cannot shrink the sample below 200.
        ++compared;
        const cmsCIELab r = LcmsD65(ref), s = LcmsD65(sample);
        EXPECT_NEAR(DeltaECMC2to1(ref, sample), cmsCMCdeltaE(&r, &s, 2, 1), 1e-3);
        EXPECT_NEAR(DeltaECMC1to1(ref, sample), cmsCMCdeltaE(&r, &s, 1, 1), 1e-3);
        // A lightness weight of 2 halves the lightness term and leaves the others alone, so 2:1
        // cannot exceed 1:1 beyond rounding.
        EXPECT_LE(DeltaECMC2to1(ref, sample), DeltaECMC1to1(ref, sample) + 1e-12);
        const cmsCIELab a = {ref[0], ref[1], ref[2]}, b = {sample[0], sample[1], sample[2]};
        EXPECT_NEAR(EuclideanDeltaE(ref, sample), cmsDeltaE(&a, &b), 1e-12);
        EXPECT_EQ(EuclideanDeltaE(ref, sample), EuclideanDeltaE(sample, ref));
    }
}

TEST(DeltaETest, HueAndLightnessBranchesAgreeWithLcms)
{
    struct Case
    {
        double L, C, h;
    };
    // Either side of the T branches (164 < h < 345) and of S_L at L* 16.
    const Case cases[] = {{50, 30, 164.0 - 1e-7}, {50, 30, 164.5}, {50, 30, 345.0 - 1e-7}, {50, 30, 345.0 + 1e-7},
                          {50, 30, 20.0},         {15.9, 0, 0},    {16.0, 0, 0},           {16.0 + 1e-7, 10, 200}};
    for (const Case& c : cases) {
        double ref[3];
        FromD65LCh(c.L, c.C, c.h, ref);
        const double sample[3] = {ref[0] + 1.0, ref[1] - 2.0, ref[2] + 1.5};
        const double lch[3] = {c.L, c.C, c.h};
        double r65[3];
        LChToLab(lch, r65);
        // The reference's D65 form is known from the LCh case, but the sample was offset in D50
        // Lab and still has to be adapted.
        const cmsCIELab r = {r65[0], r65[1], r65[2]}, s = LcmsD65(sample);
        EXPECT_NEAR(DeltaECMC2to1(ref, sample), cmsCMCdeltaE(&r, &s, 2, 1), 1e-3) << c.h;
        EXPECT_NEAR(DeltaECMC1to1(ref, sample), cmsCMCdeltaE(&r, &s, 1, 1), 1e-3) << c.h;
        EXPECT_EQ(DeltaECMC2to1(ref, ref), 0.0);
        EXPECT_EQ(DeltaECMC1to1(ref, ref), 0.0);
        EXPECT_EQ(DeltaECIE94(ref, ref), 0.0);
    }
}

TEST(DeltaETest, NeutralsStayNeutral)
{
    // D50 greys: only the lightness term remains, 1 / (2 S_L(50)).
    const double a[3] = {50, 0, 0}, b[3] = {51, 0, 0};
    // S_L(50) is 2.04875 / 1.8825 = 1.0883, and 1 / (2 x 1.0883) = 0.4594.
    EXPECT_NEAR(DeltaECMC2to1(a, b), 0.4594, 1e-4);
    EXPECT_NEAR(DeltaECMC2to1(a, b), 1.0 / (2.0 * 0.040975 * 50 / (1 + 0.01765 * 50)), 1e-9);
    // With a neutral reference CIE94's weights are 1, as in lcms2's form.
    std::mt19937 rng(94);
    std::uniform_real_distribution<double> L(10, 90), ab(-40, 40);
    for (int n = 0; n < 100; ++n) {
        const double ref[3] = {L(rng), 0, 0}, sample[3] = {L(rng), ab(rng), ab(rng)};
        const cmsCIELab r = LcmsD65(ref), s = LcmsD65(sample);
        // lcms2 builds its weights from the product of both chromas, which a neutral reference
        // makes 0.
        EXPECT_NEAR(DeltaECIE94(ref, sample), cmsCIE94DeltaE(&r, &s), 1e-3);
    }
}

} // namespace
