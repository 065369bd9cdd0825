#pragma once
// The virtual trackball of the OpenGL views: a sphere of radius
// min(width, height) / 2 over the window's centre. A window point is lifted
// onto the sphere (onto the screen plane outside its circle); a drag turns
// the scene about the axis perpendicular to the start and current points.
// Rotations are axis-angle, the angle in degrees first, then the axis.
// The record also keeps the pan and zoom deltas of the drag in progress.

class CTrackball
{
public:
    // Window client size in pixels; sets the centre and the radius.
    void SetSize(int width, int height);

    // Client point (y downwards) to the sphere: X, Y to the right and up
    // from the centre, Z towards the eye (0 outside the circle).
    void MapPoint(double x, double y, double* X, double* Y, double* Z) const;

    // The drag starts at the client point; the rotation is cleared.
    void Start(double x, double y);
    // The drag reaches the client point: the rotation from the start point
    // to it. False (and nothing changed) when the point lies less than
    // 0.001 from the start in both X and Y.
    bool Drag(double x, double y);
    // The rotation of the drag (angle in degrees, axis x, y, z).
    void GetRotation(double rotation[4]) const;

    // out = drag applied after base, both axis-angle as above; out may be
    // one of the two. A result within 1e-7 of no turn is angle 0 about x.
    static void Compose(const double drag[4], const double base[4], double out[4]);

    int m_centreX = 0;
    int m_centreY = 0;
    double m_radius = 0;
    double m_height = 0;
    double m_width = 0;
    double m_startX = 0, m_startY = 0, m_startZ = 0;
    double m_curX = 0, m_curY = 0, m_curZ = 0;
    double m_angle = 0;
    double m_axisX = 0, m_axisY = 0, m_axisZ = 0;
    double m_zoomDelta = 0;
    double m_panDeltaX = 0, m_panDeltaY = 0;
};
