/*
 * Converts between XYZ and CIELAB and measures colour differences. XyzToLab and LabToXyz are built
 * on F and FInverse, which must stay inverses of each other with the same switch point kDelta, or
 * round trips drift. DeltaE76 is computed here; the other differences go to lcms2 through ToLcms.
 */
#include "engine/CmsColorMath.h"

#include <lcms2.h>

#include <cmath>

namespace cms {

namespace {

constexpr double kDelta = 6.0 / 29.0;

// Cube root above 6/29 cubed, about 0.008856, and a straight line below, which keeps the slope
// finite near zero. Both branches give 6/29 at the joint. d, when wanted, receives the slope at t.
double F(double t, double* d)
{
    if (t > kDelta * kDelta * kDelta) {
        const double c = std::cbrt(t);
        if (d)
            *d = 1.0 / (3.0 * c * c);
        return c;
    }
    const double k = 1.0 / (3.0 * kDelta * kDelta);
    if (d)
        *d = k;
    return t * k + 4.0 / 29.0;
}

double FInverse(double f)
{
    if (f > kDelta)
        return f * f * f;
    return 3.0 * kDelta * kDelta * (f - 4.0 / 29.0);
}

cmsCIELab ToLcms(const double v[3]) { return cmsCIELab{v[0], v[1], v[2]}; }

} // namespace

void XyzToLab(const double xyz[3], double lab[3], double* dLab, const double* white)
{
    const double w[3] = {white ? white[0] : kD50X, white ? white[1] : kD50Y, white ? white[2] : kD50Z};
    double dx = 0, dy = 0, dz = 0;
    const double fx = F(xyz[0] / w[0], &dx), fy = F(xyz[1] / w[1], &dy), fz = F(xyz[2] / w[2], &dz);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
    if (dLab) {
        // F was differentiated by xyz / white, so the chain rule divides each slope by its white
        // component.
        dx /= w[0];
        dy /= w[1];
        dz /= w[2];
        dLab[0] = 0;
        dLab[1] = 116.0 * dy;
        dLab[2] = 0;
        dLab[3] = 500.0 * dx;
        dLab[4] = -500.0 * dy;
        dLab[5] = 0;
        dLab[6] = 0;
        dLab[7] = 200.0 * dy;
        dLab[8] = -200.0 * dz;
    }
}

void LabToXyz(const double lab[3], double xyz[3], const double* white)
{
    const double w[3] = {white ? white[0] : kD50X, white ? white[1] : kD50Y, white ? white[2] : kD50Z};
    const double fy = (lab[0] + 16.0) / 116.0;
    xyz[0] = w[0] * FInverse(fy + lab[1] / 500.0);
    xyz[1] = w[1] * FInverse(fy);
    xyz[2] = w[2] * FInverse(fy - lab[2] / 200.0);
}

double DeltaE76(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double DeltaE94(const double a[3], const double b[3])
{
    const cmsCIELab x = ToLcms(a), y = ToLcms(b);
    return cmsCIE94DeltaE(&x, &y);
}

double DeltaECmc(const double a[3], const double b[3])
{
    const cmsCIELab x = ToLcms(a), y = ToLcms(b);
    return cmsCMCdeltaE(&x, &y, 1.0, 1.0);
}

double DeltaE2000(const double a[3], const double b[3])
{
    const cmsCIELab x = ToLcms(a), y = ToLcms(b);
    return cmsCIE2000DeltaE(&x, &y, 1.0, 1.0, 1.0);
}

double HueDegrees(const double lab[3])
{
    // atan2 gives -180 to 180: a = 0, b = -10 comes out as -90 and is moved to 270.
    double h = std::atan2(lab[2], lab[1]) * 180.0 / 3.14159265358979323846;
    if (h < 0)
        h += 360.0;
    return h;
}

double Chroma(const double lab[3]) { return std::hypot(lab[1], lab[2]); }

} // namespace cms
