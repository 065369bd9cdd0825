/*
 * Measures how far apart two colours are, as the plain distance between two triples or with the
 * CMC and CIE94 weightings. The weighted functions first pass both colours to Prepare, which moves
 * them from D50 to D65 and splits their difference into lightness, chroma and hue parts. The
 * weights come from the reference alone, so swapping the arguments can change the result.
 */
#include "viewer/colour/DeltaE.h"

#include "viewer/colour/CieColorSpaces.h"
#include "core/ColorMath.h"

#include <cmath>

namespace {

struct Prepared
{
    double L1, C1, h1, dL, dC, dH2;
};

// Both colours re-expressed as Lab relative to D65, with Bradford adaptation
// so that neutrals stay neutral. The chain is what a D50 Lab to D65 Lab
// converter with adaptation method 2 builds, made once.
struct D50ToD65
{
    double d50[3], d65[3];
    ChromaticAdaptation bradford;

    D50ToD65()
    {
        ChromaticityToXYZ(0.3457, 0.3585, d50);
        ChromaticityToXYZ(0.3127, 0.3290, d65);
        bradford.Init(2, d50, d65);
    }

    void Convert(const double* lab, double* out) const
    {
        double xyz[3];
        LabToXYZOnWhite(lab, d50, xyz);
        bradford.Apply(xyz, xyz);
        XYZToLabOnWhite(xyz, d65, out);
    }
};

Prepared Prepare(const double* reference, const double* sample)
{
    // Built on the first call and shared by later ones, so the white points and the adaptation are
    // worked out once.
    static const D50ToD65 converter;
    double r[3], s[3], lch1[3], lch2[3];
    converter.Convert(reference, r);
    converter.Convert(sample, s);
    LabToLCh(r, lch1);
    LabToLCh(s, lch2);
    Prepared p;
    p.L1 = r[0];
    p.C1 = lch1[1];
    p.h1 = lch1[2];
    p.dL = r[0] - s[0];
    p.dC = lch1[1] - lch2[1];
    const double da = r[1] - s[1], db = r[2] - s[2];
    const double dE2 = p.dL * p.dL + da * da + db * db;
    // Squared hue difference is what the squared distance leaves after lightness and chroma.
    // Rounding can push a tiny remainder below zero, and fabs stops that from reaching the
    // callers' square roots as a negative term.
    p.dH2 = std::fabs(dE2 - p.dL * p.dL - p.dC * p.dC);
    return p;
}

double Cmc(const double* reference, const double* sample, double l, double c)
{
    const Prepared p = Prepare(reference, sample);
    const double kRad = 0.0174532925199;
    const double SL = p.L1 < 16.0 ? 0.511 : 0.040975 * p.L1 / (1.0 + 0.01765 * p.L1);
    const double SC = 0.0638 * p.C1 / (1.0 + 0.0131 * p.C1) + 0.638;
    const double C4 = p.C1 * p.C1 * p.C1 * p.C1;
    // Hue weighting fades out near neutral, where the hue angle means little: at C1 = 0, F is 0
    // and SH equals SC, which is 0.638.
    const double F = std::sqrt(C4 / (C4 + 1900.0));
    const double T = (p.h1 > 164.0 && p.h1 < 345.0) ? 0.56 + std::fabs(0.2 * std::cos((p.h1 + 168.0) * kRad))
                                                    : 0.36 + std::fabs(0.4 * std::cos((p.h1 + 35.0) * kRad));
    const double SH = SC * (F * T + 1.0 - F);
    const double tL = p.dL / (l * SL), tC = p.dC / (c * SC);
    return std::sqrt(tL * tL + tC * tC + p.dH2 / (SH * SH));
}

} // namespace

double EuclideanDeltaE(const double* p, const double* q)
{
    const double d0 = p[0] - q[0], d1 = p[1] - q[1], d2 = p[2] - q[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

double DeltaECMC2to1(const double* reference, const double* sample) { return Cmc(reference, sample, 2.0, 1.0); }
double DeltaECMC1to1(const double* reference, const double* sample) { return Cmc(reference, sample, 1.0, 1.0); }

double DeltaECIE94(const double* reference, const double* sample)
{
    const Prepared p = Prepare(reference, sample);
    const double SC = 1.0 + 0.045 * p.C1, SH = 1.0 + 0.015 * p.C1;
    const double tC = p.dC / SC;
    return std::sqrt(p.dL * p.dL + tC * tC + p.dH2 / (SH * SH));
}
