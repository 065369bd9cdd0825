/*
 * Converts XYZ to lightness, chroma and hue of the CIECAM97s and CIECAM02 models and back. A
 * constructor reduces the white and the viewing conditions to a few constants that both directions
 * read, so a change to one direction needs the matching change in the other. The CIECAM02 variants
 * share Forward and Inverse, which work in JCh; the three variants other than JCh add the step to
 * or from their own form of chroma. The combined matrices are worked out on first use and then
 * kept.
 */
#include "viewer/colour/ColorSpaceCIECAM.h"

#include "viewer/colour/DynMatrix.h"
#include "core/ColorMath.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

void Mul(const double* m, const double* v, double* out)
{
    // Copied first, so out may be the same array as v.
    const double x = v[0], y = v[1], z = v[2];
    for (int i = 0; i < 3; ++i)
        out[i] = m[3 * i] * x + m[3 * i + 1] * y + m[3 * i + 2] * z;
}

struct Mat3
{
    double m[9];
};

// The exact inverse, so that each model's inverse undoes its forward steps.
Mat3 Inverse3(const double* m)
{
    DynMatrix a(3, 3);
    a.CopyFrom(m);
    a.Invert();
    Mat3 r;
    a.CopyTo(r.m);
    return r;
}

double HueDegrees(double a, double b)
{
    // atan2 gives -180 to 180 degrees, moved here to 0 up to but not including 360: a = 0, b = -1
    // is -90 and becomes 270. The second test catches a tiny negative angle whose sum with 360
    // rounds to 360.
    double h = std::atan2(b, a) / kDegToRad;
    if (h < 0.0)
        h += 360.0;
    if (h >= 360.0)
        h -= 360.0;
    return h;
}

double FLOf(double La)
{
    // For La = 300, k4 is practically 0 and the result is about 0.1 * 1500^(1/3) = 1.145.
    const double k = 1.0 / (5.0 * La + 1.0);
    const double k4 = k * k * k * k;
    return k4 * La + 0.1 * (1.0 - k4) * (1.0 - k4) * std::pow(5.0 * La, 0.33333333333333);
}

// ---- CIECAM97s ----
const double kMB[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
const double kMH[9] = {0.38971, 0.68898, -0.07868, -0.22981, 1.1834, 0.04641, 0, 0, 1};

const Mat3& MBInv()
{
    static const Mat3 m = Inverse3(kMB);
    return m;
}

const Mat3& MHInv()
{
    static const Mat3 m = Inverse3(kMH);
    return m;
}

// M_H * M_B^-1 (the forward's step 3 without Y).
const Mat3& MHMBInv()
{
    static const Mat3 m = [] {
        DynMatrix a(3, 3), b(3, 3), r(3, 3);
        a.CopyFrom(kMH);
        b.CopyFrom(MBInv().m);
        r.SetProduct(a, b);
        Mat3 out;
        r.CopyTo(out.m);
        return out;
    }();
    return m;
}

double Compress97(double v, double FL)
{
    // Negative input gives the same 1.0 as zero, since pow of a negative base would be NaN; such a
    // response cannot be recovered later. Large input approaches 41.
    if (v < 0.0)
        return 1.0;
    const double x = std::pow(FL * v / 100.0, 0.73);
    return 40.0 * x / (x + 2.0) + 1.0;
}

double Expand97(double va, double FL)
{
    // Solves va = 40x / (x + 2) + 1 for x; the exponent is 1 / 0.73. Below 1 the curve is mirrored
    // about va = 1. va has to lie between -39 and 41.
    if (va >= 1.0)
        return (100.0 / FL) * std::pow((2.0 * va - 2.0) / (41.0 - va), 1.3698630137);
    return -(100.0 / FL) * std::pow((2.0 - 2.0 * va) / (39.0 + va), 1.3698630137);
}

// ---- CIECAM02 ----
const double kCAT02[9] = {0.7328, 0.4296, -0.1624, -0.7036, 1.6975, 0.0061, 0.003, 0.0136, 0.9834};
const double kHPE[9] = {0.38971, 0.68898, -0.07868, -0.22981, 1.18340, 0.04641, 0, 0, 1};
const double kCAT02InvPublished[9] = {1.096124, -0.278869, 0.182745, 0.454369, 0.473533,
                                      0.072098, -0.009628, -0.005698, 1.015326};

// M_HPE * M_CAT02^-1 formed from the two published matrices, as the
// published model does; its six-digit rounding loses chroma near neutral.
const Mat3& HPExCAT02Inv()
{
    static const Mat3 m = [] {
        Mat3 out;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k)
                    sum += kHPE[3 * i + k] * kCAT02InvPublished[3 * k + j];
                out.m[3 * i + j] = sum;
            }
        return out;
    }();
    return m;
}

const Mat3& CAT02Inv()
{
    static const Mat3 m = Inverse3(kCAT02);
    return m;
}

const Mat3& CAT02xHPEInv()
{
    // Inverts the very product that Forward uses, rounding included. An exact M_CAT02 * M_HPE^-1
    // here would no longer undo the forward step.
    static const Mat3 m = Inverse3(HPExCAT02Inv().m);
    return m;
}

double Compress02(double v, double FL)
{
    // The curve is odd about 0.1: zero gives 0.1, and the magnitude goes into pow because a
    // negative base would give NaN. Results stay between -399.9 and 400.1.
    if (v >= 0.0) {
        const double x = std::pow(FL * v / 100.0, 0.42);
        return 400.0 * x / (27.13 + x) + 0.1;
    }
    const double x = std::pow(-FL * v / 100.0, 0.42);
    return 0.1 - 400.0 * x / (27.13 + x);
}

double Expand02(double va, double FL)
{
    // Solves d = 400x / (27.13 + x) for x, then restores the sign. d must stay below 400, where
    // the divisor reaches 0.
    const double d = std::fabs(va - 0.1);
    const double v = (100.0 / FL) * std::pow(27.13 * d / (400.0 - d), 1.0 / 0.42);
    return va >= 0.1 ? v : -v;
}

} // namespace

// ================= CIECAM97s =================

double cColorSpaceCIECAM97s::Eccentricity(double h)
{
    // Straight lines that meet at the joints: 0.8 at 20.14, 0.7 at 90, 1.0 at 164.25, 1.2 at
    // 237.53 and 0.856 at 360, the same as at 0. For h = 55.07 the second line gives 0.7 + 34.93 *
    // 0.1 / 69.86 = 0.75.
    if (h < 20.14)
        return 0.856 - h * 0.056 / 20.14;
    if (h < 90.0)
        return 0.7 + (90.0 - h) * 0.1 / 69.86;
    if (h < 164.25)
        return 1.0 - (164.25 - h) * 0.3 / 74.25;
    if (h < 237.53)
        return 1.2 - (237.53 - h) * 0.2 / 73.28;
    return 0.856 + (360.0 - h) * 0.344 / 122.47;
}

cColorSpaceCIECAM97s::cColorSpaceCIECAM97s(const ColorSpaceParams& p)
{
    const double* w = p.EffectiveWhite();
    std::memcpy(m_white, w, sizeof m_white);
    m_c = p.c;
    m_Nc = p.Nc;
    m_D = p.F - p.F / (1.0 + 2.0 * std::pow(p.La, 0.25) + p.La * p.La / 300.0);
    m_FL = FLOf(p.La);
    m_n = p.Yb / m_white[1];
    m_Nbb = 0.725 * std::pow(1.0 / m_n, 0.2);
    m_z = 1.0 + p.FLL * std::sqrt(m_n);
    // FromXYZ also divides by Y before this matrix, so the white has to be scaled the same way.
    const double wn[3] = {m_white[0] / m_white[1], 1.0, m_white[2] / m_white[1]};
    double rgb[3];
    Mul(kMB, wn, rgb);
    m_Rw = rgb[0];
    m_Gw = rgb[1];
    m_Bw = rgb[2];
    m_p = std::pow(m_Bw, 0.0834);
    const double Yw = m_white[1];
    double rgbc[3] = {(m_D / m_Rw + 1 - m_D) * rgb[0], (m_D / m_Gw + 1 - m_D) * rgb[1],
                      (m_D / std::pow(m_Bw, m_p) + 1 - m_D) * std::pow(std::fabs(rgb[2]), m_p)};
    // The blue channel is raised to a power, which needs the magnitude; the sign is put back here.
    if (rgb[2] < 0)
        rgbc[2] = -rgbc[2];
    double rp[3];
    Mul(MHMBInv().m, rgbc, rp);
    const double ra = Compress97(rp[0] * Yw, m_FL), ga = Compress97(rp[1] * Yw, m_FL),
                 ba = Compress97(rp[2] * Yw, m_FL);
    m_Aw = (2.0 * ra + ga + ba / 20.0 - 2.05) * m_Nbb;
}

void cColorSpaceCIECAM97s::FromXYZ(const double* xyz, double* out)
{
    const double Y = xyz[1];
    // Black is answered early, since the next step divides by Y.
    if (Y == 0.0) {
        out[0] = out[1] = out[2] = 0.0;
        return;
    }
    const double xn[3] = {xyz[0] / Y, 1.0, xyz[2] / Y};
    double rgb[3];
    Mul(kMB, xn, rgb);
    double rgbc[3] = {(m_D / m_Rw + 1 - m_D) * rgb[0], (m_D / m_Gw + 1 - m_D) * rgb[1],
                      (m_D / std::pow(m_Bw, m_p) + 1 - m_D) * std::pow(std::fabs(rgb[2]), m_p)};
    if (rgb[2] < 0)
        rgbc[2] = -rgbc[2];
    double rp[3];
    Mul(MHMBInv().m, rgbc, rp);
    const double ra = Compress97(Y * rp[0], m_FL), ga = Compress97(Y * rp[1], m_FL), ba = Compress97(Y * rp[2], m_FL);
    // Written so that equal responses give a = b = 0 exactly.
    const double a = (11.0 * ra - 12.0 * ga + ba) / 11.0;
    const double b = (ra + ga - 2.0 * ba) / 9.0;
    const double h = HueDegrees(a, b);
    const double A = (2.0 * ra + ga + ba / 20.0 - 2.05) * m_Nbb;
    // The white has A = m_Aw and so J = 100.
    const double J = 100.0 * std::pow(A / m_Aw, m_c * m_z);
    const double s = (50000.0 / 13.0) * Eccentricity(h) * m_Nc * m_Nbb * std::sqrt(a * a + b * b) /
                     (ra + ga + 1.05 * ba);
    out[0] = J;
    out[1] = 2.44 * std::pow(s, 0.69) * std::pow(J / 100.0, 0.67 * m_n) * (1.64 - std::pow(0.29, m_n));
    out[2] = h;
}

// Runs the steps of FromXYZ backwards. The power on the blue channel keeps Y from being factored
// out, so Y is found by iteration at the end.
void cColorSpaceCIECAM97s::ToXYZ(const double* in, double* xyz)
{
    const double J = in[0], C = in[1], h = in[2];
    const double A = m_Aw * std::pow(J / 100.0, 1.0 / (m_c * m_z));
    const double denom = 2.44 * std::pow(J / 100.0, 0.67 * m_n) * (1.64 - std::pow(0.29, m_n));
    // J = 0 makes denom 0; s is then 0 and the colour neutral.
    const double s = denom > 0.0 ? std::pow(C / denom, 1.0 / 0.69) : 0.0;
    const double hr = h * kDegToRad, ch = std::cos(hr), sh = std::sin(hr);
    const double P = A / m_Nbb + 2.05;
    const double E = (50000.0 / 13.0) * Eccentricity(h) * m_Nc * m_Nbb;
    // With a = r * cos h and b = r * sin h, the sum ra + ga + 1.05 * ba equals P - 11/23 * a -
    // 108/23 * b. Putting that into the formula for s and solving for r gives s * P / den.
    const double den = E + s * (11.0 / 23.0 * ch + 108.0 / 23.0 * sh);
    const double a = den != 0.0 ? s * P * ch / den : 0.0;
    const double b = den != 0.0 ? s * P * sh / den : 0.0;
    // The equations for A, a and b solved for the three responses. With a = b = 0 all three are P
    // * 20/61, that is P / 3.05.
    const double va[3] = {20.0 / 61.0 * P + 41.0 / 61.0 * 11.0 / 23.0 * a + 288.0 / 61.0 / 23.0 * b,
                          20.0 / 61.0 * P - 81.0 / 61.0 * 11.0 / 23.0 * a - 261.0 / 61.0 / 23.0 * b,
                          20.0 / 61.0 * P - 20.0 / 61.0 * 11.0 / 23.0 * a - 20.0 / 61.0 * 315.0 / 23.0 * b};
    double rp[3];
    for (int i = 0; i < 3; ++i)
        rp[i] = Expand97(va[i], m_FL);
    // R' = Y * M_H * M_B^-1 * RGBc, so M_B * M_H^-1 * R' = Y * RGBc; Y itself
    // follows from the Y row of M_B^-1 * RGB being 1.
    double xyzc[3], u[3];
    Mul(MHInv().m, rp, xyzc);
    Mul(kMB, xyzc, u);
    const double fR = m_D / m_Rw + 1 - m_D, fG = m_D / m_Gw + 1 - m_D, fB = m_D / std::pow(m_Bw, m_p) + 1 - m_D;
    const double* mi = MBInv().m;
    auto rgbOf = [&](double Y, double* rgb) {
        rgb[0] = u[0] / Y / fR;
        rgb[1] = u[1] / Y / fG;
        const double bc = u[2] / Y;
        rgb[2] = std::pow(std::fabs(bc) / fB, 1.0 / m_p);
        if (bc < 0)
            rgb[2] = -rgb[2];
    };
    double Y = xyzc[1];
    // Catches NaN too; the search below needs a positive, finite start.
    if (!(Y > 0.0) || !std::isfinite(Y)) {
        xyz[0] = xyz[1] = xyz[2] = 0.0;
        return;
    }
    double rgb[3];
    for (int it = 0; it < 50; ++it) {
        rgbOf(Y, rgb);
        // Newton's method on g, the amount by which the Y of the normalised colour misses 1.
        const double g = mi[3] * rgb[0] + mi[4] * rgb[1] + mi[5] * rgb[2] - 1.0;
        // d/dY of each term: R and G scale as 1/Y, B as Y^(-1/p).
        const double dg = -(mi[3] * rgb[0] + mi[4] * rgb[1] + mi[5] * rgb[2] / m_p) / Y;
        if (dg == 0.0 || !std::isfinite(dg))
            break;
        double next = Y - g / dg;
        // A step to zero or below would leave the valid range, so Y is halved instead.
        if (next <= 0.0)
            next = Y / 2.0;
        const bool done = std::fabs(next - Y) <= 1e-15 * Y;
        Y = next;
        if (done)
            break;
    }
    // Y may have moved since rgb was last computed, so it is computed once more.
    rgbOf(Y, rgb);
    double xn[3];
    Mul(mi, rgb, xn);
    xyz[0] = Y * xn[0];
    xyz[1] = Y * xn[1];
    xyz[2] = Y * xn[2];
}

// ================= CIECAM02 =================

cColorSpaceCIECAM02::cColorSpaceCIECAM02(const ColorSpaceParams& p)
{
    const double* w = p.EffectiveWhite();
    std::memcpy(m_white, w, sizeof m_white);
    m_c = p.c;
    m_Nc = p.Nc;
    m_D = p.F * (1.0 - (1.0 / 3.6) * std::exp((-p.La - 42.0) / 92.0));
    m_FL = FLOf(p.La);
    m_n = p.Yb / m_white[1];
    m_Nbb = 0.725 * std::pow(1.0 / m_n, 0.2);
    m_z = 1.48 + std::sqrt(m_n);
    double rgbw[3], rgbcw[3], rpw[3];
    Mul(kCAT02, m_white, rgbw);
    for (int i = 0; i < 3; ++i) {
        // With m_D = 1 the factor is Yw / Rw, which brings all channels of the white to Yw; with
        // m_D = 0 it is 1 and nothing is adapted.
        m_Dfactor[i] = m_white[1] * m_D / rgbw[i] + 1.0 - m_D;
        rgbcw[i] = m_Dfactor[i] * rgbw[i];
    }
    Mul(HPExCAT02Inv().m, rgbcw, rpw);
    const double ra = Compress02(rpw[0], m_FL), ga = Compress02(rpw[1], m_FL), ba = Compress02(rpw[2], m_FL);
    // 0.305 is 3.05 * 0.1, the weighted sum for three zero responses, so black has A = 0.
    m_Aw = (2.0 * ra + ga + 0.05 * ba - 0.305) * m_Nbb;
}

void cColorSpaceCIECAM02::Forward(const double* xyzIn, double* out) const
{
    double xyz[3];
    for (int i = 0; i < 3; ++i)
        xyz[i] = xyzIn[i] > 0.0 ? xyzIn[i] : 0.0;
    double rgb[3], rp[3];
    Mul(kCAT02, xyz, rgb);
    for (int i = 0; i < 3; ++i)
        rgb[i] *= m_Dfactor[i];
    Mul(HPExCAT02Inv().m, rgb, rp);
    const double ra = Compress02(rp[0], m_FL), ga = Compress02(rp[1], m_FL), ba = Compress02(rp[2], m_FL);
    const double a = ra - 12.0 * ga / 11.0 + ba / 11.0;
    const double b = (ra + ga - 2.0 * ba) / 9.0;
    const double h = HueDegrees(a, b);
    double A = (2.0 * ra + ga + 0.05 * ba - 0.305) * m_Nbb;
    // pow of a negative base would be NaN, so A stops at 0, which gives J = 0.
    if (!(A > 0.0))
        A = 0.0;
    const double J = 100.0 * std::pow(A / m_Aw, m_c * m_z);
    // 961.538 is 50000 / 13 / 4, the same constant that Inverse builds into E; the two must stay
    // equal.
    const double t = 961.5384615384615 * m_Nc * m_Nbb * (std::cos(h * kDegToRad + 2.0) + 3.8) *
                     std::sqrt(a * a + b * b) / (ra + ga + 1.05 * ba);
    out[0] = J;
    out[1] = std::pow(t, 0.9) * std::sqrt(J / 100.0) * std::pow(1.64 - std::pow(0.29, m_n), 0.73);
    out[2] = h;
}

void cColorSpaceCIECAM02::Inverse(const double* jch, double* xyz) const
{
    const double J = jch[0], C = jch[1], h = jch[2];
    double t = 0.0;
    // J = 0 would divide by 0. Black therefore keeps t = 0, so a and b are 0, all va are 0.1,
    // Expand02 gives 0 and the result is XYZ = 0. A negative C would make pow return NaN.
    if (J > 0.0)
        t = std::pow(C / (std::sqrt(J / 100.0) * std::pow(1.64 - std::pow(0.29, m_n), 0.73)), 1.0 / 0.9);
    const double hr = h * kDegToRad, ch = std::cos(hr), sh = std::sin(hr);
    const double A = m_Aw * std::pow(J > 0.0 ? J / 100.0 : 0.0, 1.0 / (m_c * m_z));
    const double E = ((std::cos(hr + 2.0) + 3.8) / 4.0) * m_Nc * m_Nbb * (50000.0 / 13.0);
    const double P2 = A / m_Nbb + 0.305;
    const double den = E + (108.0 / 23.0 * sh + 11.0 / 23.0 * ch) * t;
    const double a = den != 0.0 ? P2 * t * ch / den : 0.0;
    const double b = den != 0.0 ? P2 * t * sh / den : 0.0;
    const double P = 20.0 / 61.0 * A / m_Nbb + 0.1;
    const double va[3] = {P + 451.0 / 1403.0 * a + 288.0 / 1403.0 * b, P - 891.0 / 1403.0 * a - 261.0 / 1403.0 * b,
                          P - 220.0 / 1403.0 * a - 6300.0 / 1403.0 * b};
    double rp[3], rgb[3];
    for (int i = 0; i < 3; ++i)
        rp[i] = Expand02(va[i], m_FL);
    Mul(CAT02xHPEInv().m, rp, rgb);
    for (int i = 0; i < 3; ++i)
        rgb[i] /= m_Dfactor[i];
    Mul(CAT02Inv().m, rgb, xyz);
}

void cColorSpaceCIECAM02::JChToJMh(const double* in, double* out) const
{
    out[0] = in[0];
    // For FL = 1.145 the factor is about 1.034, so a chroma of 50 becomes 51.7.
    out[1] = in[1] * std::pow(m_FL, 0.25);
    out[2] = in[2];
}

void cColorSpaceCIECAM02::JMhToJCh(const double* in, double* out) const
{
    out[0] = in[0];
    out[1] = in[1] / std::pow(m_FL, 0.25);
    out[2] = in[2];
}

void cColorSpaceCIECAM02::JChToJChab(const double* in, double* out) const { LChToLab(in, out); }
void cColorSpaceCIECAM02::JChabToJCh(const double* in, double* out) const { LabToLCh(in, out); }
void cColorSpaceCIECAM02::JMhToJMhab(const double* in, double* out) const { LChToLab(in, out); }
void cColorSpaceCIECAM02::JMhabToJMh(const double* in, double* out) const { LabToLCh(in, out); }

void cColorSpaceCIECAM02::JChToJMhab(const double* in, double* out) const
{
    // The scaling has to come before the change to rectangular form, because JChToJMh expects a
    // chroma in the second place and a hue in the third.
    double jmh[3];
    JChToJMh(in, jmh);
    LChToLab(jmh, out);
}

void cColorSpaceCIECAM02::JMhabToJCh(const double* in, double* out) const
{
    double jmh[3];
    LabToLCh(in, jmh);
    JMhToJCh(jmh, out);
}

void cColorSpaceCIECAM02_JCh::FromXYZ(const double* xyz, double* out) { Forward(xyz, out); }
void cColorSpaceCIECAM02_JCh::ToXYZ(const double* in, double* xyz) { Inverse(in, xyz); }

void cColorSpaceCIECAM02_JMh::FromXYZ(const double* xyz, double* out)
{
    double jch[3];
    Forward(xyz, jch);
    JChToJMh(jch, out);
}

void cColorSpaceCIECAM02_JMh::ToXYZ(const double* in, double* xyz)
{
    double jch[3];
    // Inverse expects the chroma of JCh, so the FL factor is taken out first.
    JMhToJCh(in, jch);
    Inverse(jch, xyz);
}

void cColorSpaceCIECAM02_JChab::FromXYZ(const double* xyz, double* out)
{
    double jch[3];
    Forward(xyz, jch);
    LChToLab(jch, out);
}

void cColorSpaceCIECAM02_JChab::ToXYZ(const double* in, double* xyz)
{
    double jch[3];
    // Inverse works on polar values, so the rectangular pair is turned back before it.
    LabToLCh(in, jch);
    Inverse(jch, xyz);
}

void cColorSpaceCIECAM02_JMhab::FromXYZ(const double* xyz, double* out)
{
    double jch[3];
    Forward(xyz, jch);
    JChToJMhab(jch, out);
}

void cColorSpaceCIECAM02_JMhab::ToXYZ(const double* in, double* xyz)
{
    double jch[3];
    // Undoes both the rectangular form and the FL factor in one call.
    JMhabToJCh(in, jch);
    Inverse(jch, xyz);
}
