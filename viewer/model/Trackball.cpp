#include "viewer/model/Trackball.h"

#include <algorithm>
#include <cmath>

namespace {

// The views' degree conversions use this value throughout, so a rotation
// taken apart and put together again comes back unchanged.
constexpr double kPi = 3.1415927;

void ToQuaternion(const double rotation[4], double q[4])
{
    const double half = rotation[0] * kPi / 180.0 / 2.0;
    const double s = std::sin(half);
    q[0] = rotation[1] * s;
    q[1] = rotation[2] * s;
    q[2] = rotation[3] * s;
    q[3] = std::cos(half);
}

} // namespace

void CTrackball::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_centreX = width / 2;
    m_centreY = height / 2;
    m_radius = std::min(width, height) / 2.0;
}

void CTrackball::MapPoint(double x, double y, double* X, double* Y, double* Z) const
{
    *X = x - m_centreX;
    *Y = 2.0 * m_radius - y - m_centreY;
    const double d2 = *X * *X + *Y * *Y;
    const double r2 = m_radius * m_radius;
    *Z = d2 <= r2 ? std::sqrt(r2 - d2) : 0.0;
}

void CTrackball::Start(double x, double y)
{
    MapPoint(x, y, &m_startX, &m_startY, &m_startZ);
    m_curX = m_startX;
    m_curY = m_startY;
    m_curZ = m_startZ;
    m_angle = 0;
    m_axisX = m_axisY = m_axisZ = 0;
}

bool CTrackball::Drag(double x, double y)
{
    double X = 0, Y = 0, Z = 0;
    MapPoint(x, y, &X, &Y, &Z);
    if (std::fabs(X - m_startX) < 0.001 && std::fabs(Y - m_startY) < 0.001)
        return false;
    m_curX = X;
    m_curY = Y;
    m_curZ = Z;
    const double cx = m_startY * Z - m_startZ * Y;
    const double cy = m_startZ * X - m_startX * Z;
    const double cz = m_startX * Y - m_startY * X;
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double lengths = std::sqrt(m_startX * m_startX + m_startY * m_startY + m_startZ * m_startZ) *
                           std::sqrt(X * X + Y * Y + Z * Z);
    // Two points on one ray from the centre (outside the circle both lie
    // in the screen plane) span no axis: no turn rather than an axis of
    // NaNs, which would stay in the view's rotation for good.
    if (cross == 0 || lengths == 0) {
        m_angle = 0;
        m_axisX = m_axisY = m_axisZ = 0;
        return true;
    }
    m_axisX = cx / cross;
    m_axisY = cy / cross;
    m_axisZ = cz / cross;
    const double dot = m_startX * X + m_startY * Y + m_startZ * Z;
    m_angle = std::atan2(cross / lengths, dot / lengths) * 180.0 / kPi;
    return true;
}

void CTrackball::GetRotation(double rotation[4]) const
{
    rotation[0] = m_angle;
    rotation[1] = m_axisX;
    rotation[2] = m_axisY;
    rotation[3] = m_axisZ;
}

void CTrackball::Compose(const double drag[4], const double base[4], double out[4])
{
    double a[4], b[4];
    ToQuaternion(drag, a);
    ToQuaternion(base, b);
    // Hamilton product a * b: b first, then a.
    const double x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const double y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const double z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const double w = std::clamp(a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2], -1.0, 1.0);
    if (std::fabs(w - 1.0) < 1e-7) {
        out[0] = 0;
        out[1] = 1;
        out[2] = 0;
        out[3] = 0;
        return;
    }
    const double half = std::acos(w);
    const double s = std::sin(half);
    out[0] = 2.0 * half * 180.0 / kPi;
    out[1] = x / s;
    out[2] = y / s;
    out[3] = z / s;
}
