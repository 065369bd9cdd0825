/*
 * Plain arithmetic on three-element arrays: normals, dot products, a segment-plane test and a
 * hypotenuse, with no state kept between calls. The two normal functions share one template. The
 * two intersection tests follow the same steps, but the float one keeps the plane, its dot
 * products and t in double and narrows only when it writes out.
 */
#include "viewer/colour/VectorHelpers.h"

#include <cmath>

namespace {

template <class T>
void Normal(const T* p1, const T* p2, const T* p3, T* out)
{
    const T u[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    const T v[3] = {p2[0] - p3[0], p2[1] - p3[1], p2[2] - p3[2]};
    // The cross product is complete in r before out is written, so out may be one of the input
    // points.
    const T r[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

} // namespace

void TriangleNormal(const double* p1, const double* p2, const double* p3, double* out)
{
    Normal(p1, p2, p3, out);
}

void TriangleNormalF(const float* p1, const float* p2, const float* p3, float* out)
{
    Normal(p1, p2, p3, out);
}

double Dot3(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double Dot3F(const float* a, const float* b)
{
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

double Dot3Mixed(const double* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool SegmentPlaneIntersect(const double* n, double d, const double* end, const double* start, double* out)
{
    const double dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const double den = Dot3(n, dir);
    if (!(den != 0.0))
        return false;
    const double t = (d - Dot3(n, start)) / den;
    // A NaN passes the test on den but fails t >= 0, so the negated form turns it away here. With
    // n = (0,0,1), d = 4, start z 0 and end z 10, den is 10 and t is 0.4.
    if (!(t >= 0.0) || t > 1.0)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = start[i] + t * dir[i];
    return true;
}

bool SegmentPlaneIntersectF(const double* n, double d, const float* end, const float* start, float* out)
{
    const float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const double den = Dot3Mixed(n, dir);
    if (!(den != 0.0))
        return false;
    const double t = (d - Dot3Mixed(n, start)) / den;
    if (!(t >= 0.0) || t > 1.0)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = float(start[i] + t * dir[i]);
    return true;
}

double Pythag(double a, double b)
{
    const double absa = std::fabs(a);
    const double absb = std::fabs(b);
    // Dividing by the larger value keeps r at most 1, so r * r cannot overflow. For 3 and 4, r =
    // 0.75 and the result is 4 * 1.25 = 5.
    if (absa > absb) {
        const double r = absb / absa;
        return absa * std::sqrt(1.0 + r * r);
    }
    if (absb != 0.0) {
        const double r = absa / absb;
        return absb * std::sqrt(1.0 + r * r);
    }
    return 0.0;
}
