/*
 * Converts colours between Lab, LCh, XYZ and RGB bytes, and between chromaticity and colour
 * temperature. Lab goes to RGB in two steps: LabToXYZRelative gives white-relative XYZ, then
 * XYZArrayToRgbBytes applies a 3 by 3 matrix and a gamma table. The matrices come from
 * BuildRgbXYZMatrices, which derives them from a white point and three primaries. The functions
 * keep no state between calls, apart from one display matrix built on first use.
 */
#include "core/ColorMath.h"

#include "core/Matrix1.h"
#include "engine/CmsWhitePoints.h"

#include <cmath>

namespace {

constexpr double kLinearSlope = 7.7867;
constexpr double kLinearOffset = 16.0 / 116.0;
constexpr double kDegPerRad = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;

// The two branches meet at f = 0.2069, whose cube is about 0.008856, the threshold in LabForward.
// Change the two limits together, or a round trip jumps near black.
double LabInverse(double f) { return f > 0.2069 ? f * f * f : (f - kLinearOffset) / kLinearSlope; }
double LabForward(double t) { return t > 0.008856 ? std::pow(t, 0.3333333333333333) : kLinearSlope * t + kLinearOffset; }

template <class T>
void ToLCh(const T* lab, T* lch)
{
    double L = lab[0], a = lab[1], b = lab[2];
    double h = std::atan2(b, a);
    double deg = h * (180.0 / kPi);
    // atan2 yields -180 to 180, while hue is kept in 0 to 360: a = 0, b = -1 gives -90, stored as
    // 270.
    if (deg < 0)
        deg += 360.0;
    // A tiny negative angle plus a full turn can round to exactly 360.
    if (deg >= 360.0)
        deg -= 360.0;
    lch[0] = T(L);
    lch[1] = T(std::sqrt(a * a + b * b));
    lch[2] = T(deg);
}

template <class T>
void FromLCh(const T* lch, T* lab)
{
    double L = lch[0], C = lch[1], h = lch[2];
    double a, b;
    // The tangent has no finite value at 90 and 270 degrees, so these hues are set directly.
    if (h == 90) {
        a = 0;
        b = C;
    } else if (h == 270) {
        a = 0;
        b = -C;
    } else {
        double t = std::tan(h * kPi / 180.0);
        // Gives the size of a as C times |cos h|; the tangent loses the quadrant, so the branches
        // below set the signs. For C = 10 and h = 135, t is -1, a is 7.07 and b is -7.07, which
        // become -7.07 and 7.07. The hue is expected in 0 to 360.
        a = C / std::sqrt(t * t + 1);
        b = t * a;
        if (h >= 0 && h < 90) {
            a = std::fabs(a);
            b = std::fabs(b);
        } else if (h >= 90 && h < 180) {
            a = -std::fabs(a);
            b = std::fabs(b);
        } else if (h >= 180 && h < 270) {
            a = -std::fabs(a);
            b = -std::fabs(b);
        } else if (h >= 270 && h < 360) {
            a = std::fabs(a);
            b = -std::fabs(b);
        }
    }
    lab[0] = T(L);
    lab[1] = T(a);
    lab[2] = T(b);
}

// Robertson's isotemperature lines: reciprocal megakelvin, u, v, slope.
struct IsoLine
{
    double mired, u, v, t;
};
// The rows must stay in rising order of mired, because CctFromChromaticity interpolates between
// neighbours. Steps are 10 up to 100 and 25 from there on.
constexpr IsoLine kIsoLines[31] = {
    {0, 0.18006, 0.26352, -0.24341},     {10, 0.18066, 0.26589, -0.25479},   {20, 0.18133, 0.26846, -0.26876},
    {30, 0.18208, 0.27119, -0.28539},    {40, 0.18293, 0.27407, -0.30470},   {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},    {70, 0.18611, 0.28342, -0.37915},   {80, 0.18740, 0.28668, -0.40955},
    {90, 0.18880, 0.28997, -0.44278},    {100, 0.19032, 0.29326, -0.47888},  {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471},   {175, 0.20525, 0.31647, -0.84901},  {200, 0.21142, 0.32312, -1.0182},
    {225, 0.21807, 0.32909, -1.2168},    {250, 0.22511, 0.33439, -1.4512},   {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},    {325, 0.24792, 0.34655, -2.4681},   {350, 0.25591, 0.34951, -2.9641},
    {375, 0.26400, 0.35200, -3.5814},    {400, 0.27218, 0.35407, -4.3633},   {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},    {475, 0.29685, 0.35823, -8.5955},   {500, 0.30505, 0.35907, -11.324},
    {525, 0.31320, 0.35968, -15.628},    {550, 0.32129, 0.36011, -23.325},   {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
};

// Daylight/Planckian chromaticities by colour temperature, held in single
// precision.
} // namespace

void LabToXYZRelative(const double* lab, double* xyz)
{
    // All three inputs are read before the first output is written, so lab and xyz may be the same
    // array. LabToXYZRelativeArray relies on this to convert in place.
    double fy = (lab[0] + 16.0) / 116.0;
    double fx = fy + lab[1] / 500.0;
    double fz = fy - lab[2] / 200.0;
    xyz[0] = LabInverse(fx);
    xyz[1] = LabInverse(fy);
    xyz[2] = LabInverse(fz);
}

void LabToXYZRelativeArray(double* triples, int n)
{
    for (int i = 0; i < n; ++i)
        LabToXYZRelative(triples + 3 * i, triples + 3 * i);
}

void XYZRelativeToLab(const double* xyz, double* lab)
{
    double fx = LabForward(xyz[0]), fy = LabForward(xyz[1]), fz = LabForward(xyz[2]);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void XYZToLab(const double* xyz, double* lab) { XYZRelativeToLab(xyz, lab); }

void LabToLCh(const double* lab, double* lch) { ToLCh(lab, lch); }
void LChToLab(const double* lch, double* lab) { FromLCh(lch, lab); }
void LabToLChF(const float* lab, float* lch) { ToLCh(lab, lch); }
void LChToLabF(const float* lch, float* lab) { FromLCh(lch, lab); }

void LxyToLab(const double* lxy, double* lab)
{
    double f = (lxy[0] + 16.0) / 116.0;
    double yr = f * f * f;
    double x = lxy[1], y = lxy[2];
    // Builds X and Z from chromaticity on a scale where white has Y = 100, then divides by the
    // white's X and Z, 96.442 and 82.521. L = 100 gives yr = 1. y must not be 0.
    double xyz[3] = {100.0 * yr * x / y / 96.442, yr, 100.0 * yr * (1.0 - x - y) / y / 82.521};
    XYZRelativeToLab(xyz, lab);
}

void YxyToXYZ(const double* yxy, double* xyz)
{
    double Y = yxy[0], x = yxy[1], y = yxy[2];
    // A zero y can't be divided by; all three outputs then take the value of Y, so black stays 0,
    // 0, 0.
    if (y != 0) {
        xyz[0] = x * Y / y;
        xyz[1] = Y;
        xyz[2] = (1.0 - x - y) * Y / y;
    } else {
        xyz[0] = xyz[1] = xyz[2] = Y;
    }
}

double Distance3(const double* a, const double* b)
{
    double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// Puts the primaries in the columns of a matrix and scales each column so that RGB (1, 1, 1) lands
// on the white point with Y = 1. Either output may be null, and neither is written when an
// inversion fails.
int BuildRgbXYZMatrices(const double* wp, double* xyzToRgb, double* rgbToXyz)
{
    const double xw = wp[0], yw = wp[1];
    double p[9];
    for (int k = 0; k < 3; ++k) {
        double x = wp[2 + 2 * k], y = wp[3 + 2 * k];
        p[0 + k] = x;
        p[3 + k] = y;
        p[6 + k] = 1.0 - x - y;
    }
    Matrix1 pinv(3, 3);
    pinv.SetFromArray(p);
    pinv.Invert();
    if (pinv.GetError())
        return Matrix1::ErrSingular;
    Matrix1 w(3, 1);
    w.SetAt(1, 1, xw / yw);
    w.SetAt(2, 1, 1.0);
    w.SetAt(3, 1, (1.0 - xw - yw) / yw);
    // Solves for the three column scales: the inverse of the primaries times the white's XYZ.
    Matrix1 s = pinv.Multiply(w);
    if (s.GetError())
        return Matrix1::ErrSingular;
    Matrix1 m(3, 3);
    m.SetFromArray(p);
    // Matrix1 counts rows and columns from 1, unlike the array p.
    for (int k = 1; k <= 3; ++k) {
        double sk = 0;
        s.GetAt(k, 1, &sk);
        m.ScaleColumn(k, sk);
    }
    Matrix1 minv(m);
    minv.Invert();
    if (minv.GetError() || m.GetError())
        return Matrix1::ErrSingular;
    if (xyzToRgb)
        minv.CopyToArray(xyzToRgb);
    if (rgbToXyz)
        m.CopyToArray(rgbToXyz);
    return 0;
}

int XYZArrayToRgbBytes(const double* m, double gamma, const double* xyz, std::uint8_t* rgb, int n)
{
    std::uint8_t table[256];
    // Maps a linear level to its gamma-encoded byte, so pow runs 256 times and not once per
    // channel. With gamma 2.2, level 64 becomes 136. gamma must not be 0.
    for (int i = 0; i < 256; ++i)
        table[i] = std::uint8_t(int(std::pow(i / 255.0, 1.0 / gamma) * 255.0 + 0.5));
    for (int i = 0; i < n; ++i) {
        const double X = xyz[3 * i], Y = xyz[3 * i + 1], Z = xyz[3 * i + 2];
        for (int c = 0; c < 3; ++c) {
            double v = m[3 * c] * X + m[3 * c + 1] * Y + m[3 * c + 2] * Z;
            // Written as a negated test so that NaN is also turned into 0; v > 1 is cut next,
            // which keeps the table index within 0 to 255.
            if (!(v >= 0))
                v = 0;
            if (v > 1)
                v = 1;
            rgb[3 * i + c] = table[int(v * 255.0 + 0.5)];
        }
    }
    return n;
}

int LabToRgbBytes(const double* lab, std::uint8_t* rgb, double gamma)
{
    // The display model's matrix, built once.
    static const struct DisplayModel
    {
        double xyzToRgb[9];
        DisplayModel()
        {
            const double model[8] = {0.3126, 0.3289, 0.6584, 0.3377, 0.2799, 0.72, 0.1342, 0.072};
            BuildRgbXYZMatrices(model, xyzToRgb, nullptr);
        }
    } display;
    double xyz[3];
    LabToXYZRelative(lab, xyz);
    XYZArrayToRgbBytes(display.xyzToRgb, gamma, xyz, rgb, 1);
    return 1;
}

int CctFromChromaticity(double x, double y, double* kelvin)
{
    const double den = 6.0 * y - x + 1.5;
    const double u = 2.0 * x / den, v = 3.0 * y / den;
    double prev = 0;
    for (int i = 0; i < 31; ++i) {
        const IsoLine& r = kIsoLines[i];
        // Signed distance of the point from this isotemperature line; its sign tells the side.
        double d = ((v - r.v) - r.t * (u - r.u)) / std::sqrt(1.0 + r.t * r.t);
        if (i > 0 && !(prev / d >= 0)) {
            const IsoLine& q = kIsoLines[i - 1];
            // A change of sign puts the point between two lines, and the distances set the share.
            // With prev = 0.002 and d = -0.003 between 150 and 175 mired, the share is 0.4, giving
            // 160 mired or 6250 K.
            double mired = prev == d ? q.mired : q.mired + prev / (prev - d) * (r.mired - q.mired);
            if (kelvin)
                *kelvin = 1.0e6 / mired;
            return 0;
        }
        prev = d;
    }
    // The point lay on one side of all the lines, so no temperature is written.
    return -1;
}

int ChromaticityFromCct(unsigned kelvin, double* x, double* y)
{
    return cms::ChromaticityFromKelvin(kelvin, x, y) ? 0 : -1;
}

// The entry for a byte starts at twice its value: 0xA7 (167) has 'A' at 334 and '7' at 335.
// Exactly 512 characters are written, with no terminator.
void BuildHexByteTable(char* table)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
        table[2 * i] = digits[i >> 4];
        table[2 * i + 1] = digits[i & 15];
    }
}
