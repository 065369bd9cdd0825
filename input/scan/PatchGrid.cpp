/*
 * Turns the four corners of a pictured chart into one pixel rectangle per patch. ComputePatchRects
 * stores the corners, has PreparePerspective derive the edge data from them, and then places each
 * patch with MapPoint, which relies on that stored data. Calling MapPoint directly therefore needs
 * corners and PreparePerspective first. Sections are added beforehand and fix the number and order
 * of the rectangles.
 */
#include "input/scan/PatchGrid.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

double Distance(const PatchGrid::Point& a, const PatchGrid::Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Rounded-up pixel coordinate as a 16-bit value; what does not fit (or is
// not a number) saturates, so it lands outside every image instead of
// wrapping into it.
std::int16_t ToShort(double v)
{
    if (!std::isfinite(v))
        return std::numeric_limits<std::int16_t>::min();
    // Rounding both sides up suits rectangles that leave out their right and bottom edges: 10.2 to
    // 13.7 becomes 11 to 14 and covers pixels 11, 12 and 13.
    const double c = std::ceil(v);
    if (c >= 32767.0)
        return 32767;
    if (c <= -32768.0)
        return -32768;
    return static_cast<std::int16_t>(c);
}

} // namespace

// capacity is only a reservation: if it is zero or the allocation fails, AddSection still grows
// the array when needed.
PatchGrid::PatchGrid(int capacity)
{
    if (capacity > 0) {
        sections.reset(new (std::nothrow) PatchSection[std::size_t(capacity)]);
        if (sections)
            sectionCapacity = capacity;
    }
}

bool PatchGrid::AddSection(const PatchSection& s)
{
    if (!std::isfinite(s.top) || !std::isfinite(s.left) || !std::isfinite(s.bottom) || !std::isfinite(s.right) ||
        s.rows < 1 || s.columns < 1 || s.rows > kPatchGridMaxRowsOrColumns || s.columns > kPatchGridMaxRowsOrColumns)
        return false;
    if (sectionCount >= sectionCapacity) {
        // Grows by one slot; the old array is replaced only after the copy, so a failed allocation
        // loses no section.
        std::unique_ptr<PatchSection[]> grown(new (std::nothrow) PatchSection[std::size_t(sectionCount) + 1]);
        if (!grown)
            return false;
        for (int i = 0; i < sectionCount; ++i)
            grown[std::size_t(i)] = sections[std::size_t(i)];
        sections = std::move(grown);
        sectionCapacity = sectionCount + 1;
    }
    sections[std::size_t(sectionCount++)] = s;
    return true;
}

int PatchGrid::PatchCount() const
{
    // Summed in 64 bits and held at the int maximum: 128 sections of 4096 x 4096 already make
    // 2,147,483,648, one too many.
    long long n = 0;
    for (int i = 0; i < sectionCount; ++i)
        n += static_cast<long long>(sections[std::size_t(i)].rows) * sections[std::size_t(i)].columns;
    return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(n);
}

bool PatchGrid::IntersectLines(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point* out)
{
    double x, y;
    // A vertical line has no slope, so the cases with one are handled apart to avoid dividing by
    // zero.
    if (p1.x != p2.x) {
        const double m1 = (p1.y - p2.y) / (p1.x - p2.x);
        const double b1 = p1.y - p1.x * m1;
        if (p3.x != p4.x) {
            const double m2 = (p3.y - p4.y) / (p3.x - p4.x);
            if (m1 == m2) {
                *out = p3;
                return false;
            }
            const double b2 = p3.y - p3.x * m2;
            x = (b2 - b1) / (m1 - m2);
            y = b2 + m2 * x;
        } else {
            x = p3.x;
            y = b1 + m1 * x;
        }
    } else {
        if (p3.x == p4.x) {
            *out = p1;
            return false;
        }
        x = p1.x;
        const double m2 = (p3.y - p4.y) / (p3.x - p4.x);
        y = m2 * x + (p4.y - p4.x * m2);
    }
    *out = Point{x, y};
    return true;
}

// Must run again whenever corners change. Edge data is filled only for a pair of sides that meet;
// for a parallel pair the flag is false and MapPoint interpolates evenly.
void PatchGrid::PreparePerspective()
{
    const Point& A = corners[0];
    const Point& B = corners[1];
    const Point& C = corners[2];
    const Point& D = corners[3];
    auto edge = [](Edge& e, const Point& p0, int i0, const Point& p1, int i1, const Point& vp) {
        e.edgeLength = Distance(p0, p1);
        const double d0 = Distance(p0, vp), d1 = Distance(p1, vp);
        if (d1 > d0) {
            e.farCorner = i1;
            e.farDistance = d1;
        } else {
            e.farCorner = i0;
            e.farDistance = d0;
        }
        // With an edge of 100 whose far corner is 300 from the vanishing point, this is 1 / (1 -
        // 1/3) - 1 = 0.5; the longer the distance, the closer it gets to 0.
        e.foreshortening = 1.0 / (1.0 - e.edgeLength / e.farDistance) - 1.0;
    };
    Point p, q;
    hasRowVanishingPoint = IntersectLines(A, B, C, D, &p);
    hasColumnVanishingPoint = IntersectLines(A, C, B, D, &q);
    if (hasRowVanishingPoint) {
        edge(edges[0], A, 0, B, 1, p);
        edge(edges[1], C, 2, D, 3, p);
    }
    if (hasColumnVanishingPoint) {
        edge(edges[2], A, 0, C, 2, q);
        edge(edges[3], B, 1, D, 3, q);
    }
}

PatchGrid::Point PatchGrid::OnEdge(int e, int zeroCorner, int oneCorner, double param) const
{
    const Edge& edge = edges[e];
    const bool farIsZero = edge.farCorner == zeroCorner;
    const Point& far = corners[farIsZero ? zeroCorner : oneCorner];
    const Point& near = corners[farIsZero ? oneCorner : zeroCorner];
    // param runs from zeroCorner to oneCorner, but the formula counts from the far corner, hence
    // the flip.
    const double t = farIsZero ? param : 1.0 - param;
    // g is the share of the way from far to near. With foreshortening 0.5, distance 300 and length
    // 100, t = 0.5 gives (1 - 1 / 1.25) * 3 = 0.6, so the half next to the far corner takes up
    // more of the edge; t = 1 gives 1.
    const double g = (1.0 - 1.0 / (t * edge.foreshortening + 1.0)) * edge.farDistance / edge.edgeLength;
    return Point{far.x + g * (near.x - far.x), far.y + g * (near.y - far.y)};
}

PatchGrid::Point PatchGrid::MapPoint(double u, double v) const
{
    const Point& A = corners[0];
    const Point& B = corners[1];
    const Point& C = corners[2];
    const Point& D = corners[3];
    auto lerp = [](const Point& a, const Point& b, double t) {
        return Point{(1.0 - t) * a.x + t * b.x, (1.0 - t) * a.y + t * b.y};
    };
    Point t, s, l, r;
    if (hasRowVanishingPoint) {
        t = OnEdge(0, 0, 1, u);
        s = OnEdge(1, 2, 3, u);
    } else {
        t = lerp(A, B, u);
        s = lerp(C, D, u);
    }
    if (hasColumnVanishingPoint) {
        l = OnEdge(2, 0, 2, v);
        r = OnEdge(3, 1, 3, v);
    } else {
        l = lerp(A, C, v);
        r = lerp(B, D, v);
    }
    Point out;
    // t and s lie on the top and bottom edges, l and r on the left and right ones; the mapped
    // point is where the two joining lines cross.
    IntersectLines(t, s, l, r, &out);
    return out;
}

void PatchGrid::ComputePatchRects(const std::int16_t topLeft[2], const std::int16_t topRight[2],
                                  const std::int16_t bottomLeft[2], const std::int16_t bottomRight[2], ShortRect* rects)
{
    const std::int16_t* given[4] = {topLeft, topRight, bottomLeft, bottomRight};
    for (int i = 0; i < 4; ++i)
        corners[i] = Point{double(given[i][1]), double(given[i][0])};
    PreparePerspective();
    std::size_t at = 0;
    for (int k = 0; k < sectionCount; ++k) {
        const PatchSection& s = sections[std::size_t(k)];
        const double du = (s.right - s.left) / s.columns;
        const double dv = (s.bottom - s.top) / s.rows;
        // Counted steps: exactly rows x columns rectangles, whatever the
        // rounding of the accumulated position would say.
        for (int row = 0; row < s.rows; ++row) {
            const double v = s.top + (row + 0.5) * dv;
            for (int column = 0; column < s.columns; ++column) {
                // The 0.5 picks patch centres: four columns over 0 to 1 give du = 0.25 and u =
                // 0.125, 0.375, 0.625 and 0.875.
                const double u = s.left + (column + 0.5) * du;
                const Point centre = MapPoint(u, v);
                // A second point, half the sampled cell further along u and v, gives the half
                // sizes. fabs keeps them positive when the chart is turned or mirrored, so top
                // stays above bottom and left before right.
                const Point edge = MapPoint(u + cellFraction * du / 2.0, v + cellFraction * dv / 2.0);
                const double hx = std::fabs(edge.x - centre.x), hy = std::fabs(edge.y - centre.y);
                ShortRect& r = rects[at++];
                r.top = ToShort(centre.y - hy);
                r.left = ToShort(centre.x - hx);
                r.bottom = ToShort(centre.y + hy);
                r.right = ToShort(centre.x + hx);
            }
        }
    }
}
