/*
 * Converts between rectangular Lab and polar LCh through one template per direction, shared by the
 * float and double entry points. The arithmetic runs in double and is narrowed only when stored.
 */
#include "viewer/colour/LabMath.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

template <class T>
void ToLCh(const T* lab, T* lch)
{
    const double a = lab[1];
    const double b = lab[2];
    double h = std::atan2(b, a) * 180.0 / kPi;
    if (h < 0.0)
        h += 360.0;
    // atan2 of a tiny negative angle can round up to exactly 360.
    if (h >= 360.0)
        h -= 360.0;
    lch[0] = lab[0];
    lch[1] = T(std::sqrt(a * a + b * b));
    lch[2] = T(h);
}

template <class T>
void ToLab(const T* lch, T* lab)
{
    const double L = lch[0];
    const double C = lch[1];
    const double h = lch[2];
    double a = 0.0;
    double b = 0.0;
    // tan has a pole at 90 and 270, where rounding would decide a, so the axis values are set
    // directly.
    if (h == 90.0) {
        a = 0.0;
        b = C;
    } else if (h == 270.0) {
        a = 0.0;
        b = -C;
    } else {
        const double t = std::tan(h * kPi / 180.0);
        a = C / std::sqrt(1.0 + t * t);
        b = a * t;
        // tan repeats every 180 degrees and loses the half-plane, so the hue range restores the
        // signs. With C = 10 and h = 135, t is -1 and a, b start as 7.07, -7.07; the second case
        // makes them -7.07, 7.07.
        if (h >= 0.0 && h < 90.0) {
            a = std::fabs(a);
            b = std::fabs(b);
        } else if (h >= 90.0 && h < 180.0) {
            a = -std::fabs(a);
            b = std::fabs(b);
        } else if (h >= 180.0 && h < 270.0) {
            a = -std::fabs(a);
            b = -std::fabs(b);
        } else if (h >= 270.0 && h < 360.0) {
            a = std::fabs(a);
            b = -std::fabs(b);
        }
    }
    lab[0] = T(L);
    lab[1] = T(a);
    lab[2] = T(b);
}

} // namespace

void LabToLCh(const double* lab, double* lch) { ToLCh(lab, lch); }
void LabToLChF(const float* lab, float* lch) { ToLCh(lab, lch); }
void LChToLab(const double* lch, double* lab) { ToLab(lch, lab); }
void LChToLabF(const float* lch, float* lab) { ToLab(lch, lab); }
