/*
 * Holds pixel shapes as byte masks over a frame rectangle. The shape makers, Intersect, Subtract
 * and Outline each fill a mask and hand it to Assign, which finds the tight box of the set pixels.
 * Contains checks that box before it reads the mask, and the other operations are built on
 * Contains. Refused input and empty results both end as a default region with an empty box.
 */
#include "controls/ControlRegion.h"

#include <algorithm>
#include <cmath>

namespace {

bool Allowed(const RegionRect& r)
{
    // The side limit also bounds the mask, at one byte per pixel, to 8192 * 8192 = 67,108,864
    // bytes.
    return !r.IsEmpty() && r.Width() <= CControlRegion::kMaxSide && r.Height() <= CControlRegion::kMaxSide;
}

RegionRect Union(const RegionRect& a, const RegionRect& b)
{
    // An empty rectangle must not take part, or its coordinates would stretch the result.
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

} // namespace

// The mask must hold frame.Width() * frame.Height() bytes, since the scan indexes it without a
// size check.
void CControlRegion::Assign(const RegionRect& frame, std::vector<std::uint8_t> mask)
{
    m_frame = frame;
    m_mask = std::move(mask);
    m_box = {};
    // The bounds start inside out, so a mask with no set pixel leaves r <= l and is recognised as
    // empty.
    int l = frame.right, t = frame.bottom, r = frame.left, b = frame.top;
    for (int y = frame.top; y < frame.bottom; ++y)
        for (int x = frame.left; x < frame.right; ++x)
            if (m_mask[static_cast<size_t>(y - frame.top) * frame.Width() + (x - frame.left)]) {
                l = std::min(l, x);
                // The right edge is exclusive: a single pixel at x = 3 gives the range 3 to 4.
                r = std::max(r, x + 1);
                t = std::min(t, y);
                b = std::max(b, y + 1);
            }
    if (r > l && b > t)
        m_box = {l, t, r, b};
    else {
        m_frame = {};
        m_mask.clear();
    }
}

CControlRegion CControlRegion::Rect(const RegionRect& r)
{
    CControlRegion region;
    if (Allowed(r))
        region.Assign(r, std::vector<std::uint8_t>(static_cast<size_t>(r.Width()) * r.Height(), 1));
    return region;
}

CControlRegion CControlRegion::Ellipse(const RegionRect& r)
{
    CControlRegion region;
    if (!Allowed(r))
        return region;
    const double cx = (r.left + r.right) / 2.0;
    const double cy = (r.top + r.bottom) / 2.0;
    const double ax = r.Width() / 2.0;
    const double ay = r.Height() / 2.0;
    std::vector<std::uint8_t> mask(static_cast<size_t>(r.Width()) * r.Height(), 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            // Pixel centres are scaled to a unit circle. In a 4x4 box the corner has u = v =
            // -0.75, sum 1.125, and stays out; its neighbour has 0.0625 + 0.5625 = 0.625 and is
            // in.
            const double u = (x + 0.5 - cx) / ax;
            const double v = (y + 0.5 - cy) / ay;
            mask[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)] = u * u + v * v <= 1.0;
        }
    region.Assign(r, std::move(mask));
    return region;
}

CControlRegion CControlRegion::Polygon(const std::vector<RegionPoint>& points)
{
    CControlRegion region;
    if (points.size() < 3)
        return region;
    // The largest coordinates serve as exclusive edges, because a pixel starting there has its
    // centre beyond every point. Points on one horizontal or vertical line give an empty box and
    // are refused.
    RegionRect r{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const RegionPoint& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    if (!Allowed(r))
        return region;
    std::vector<std::uint8_t> mask(static_cast<size_t>(r.Width()) * r.Height(), 0);
    const size_t n = points.size();
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            bool inside = false;
            // j trails i and starts at the last point, which closes the polygon without repeating
            // the first.
            for (size_t i = 0, j = n - 1; i < n; j = i++) {
                const double xi = points[i].x, yi = points[i].y, xj = points[j].x, yj = points[j].y;
                // Counts edges crossed to the right of the centre; an odd count means inside.
                // Corners have whole coordinates and py ends in .5, so no corner is hit, and a
                // horizontal edge fails the first test before the division by yj - yi.
                if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi)
                    inside = !inside;
            }
            mask[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)] = inside;
        }
    region.Assign(r, std::move(mask));
    return region;
}

bool CControlRegion::Contains(int x, int y) const
{
    // The box lies within the frame, so passing this test keeps the index in range. An empty box
    // rejects every point, and the cleared mask is never read.
    if (x < m_box.left || x >= m_box.right || y < m_box.top || y >= m_box.bottom)
        return false;
    return m_mask[static_cast<size_t>(y - m_frame.top) * m_frame.Width() + (x - m_frame.left)] != 0;
}

CControlRegion CControlRegion::Intersect(const CControlRegion& other) const
{
    CControlRegion region;
    // Only the overlap of the two boxes can hold common pixels.
    const RegionRect r{std::max(m_box.left, other.m_box.left), std::max(m_box.top, other.m_box.top),
                       std::min(m_box.right, other.m_box.right), std::min(m_box.bottom, other.m_box.bottom)};
    if (r.IsEmpty())
        return region;
    std::vector<std::uint8_t> mask(static_cast<size_t>(r.Width()) * r.Height(), 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            mask[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)] = Contains(x, y) && other.Contains(x, y);
    region.Assign(r, std::move(mask));
    return region;
}

CControlRegion CControlRegion::Subtract(const CControlRegion& other) const
{
    CControlRegion region;
    if (IsEmpty())
        return region;
    // Removing pixels cannot enlarge the region, so its own box is enough; Assign shrinks it
    // afterwards.
    const RegionRect r = m_box;
    std::vector<std::uint8_t> mask(static_cast<size_t>(r.Width()) * r.Height(), 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            mask[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)] = Contains(x, y) && !other.Contains(x, y);
    region.Assign(r, std::move(mask));
    return region;
}

CControlRegion CControlRegion::Offset(int dx, int dy) const
{
    CControlRegion region = *this;
    if (IsEmpty())
        return region;
    // The mask is indexed relative to the frame, so shifting both rectangles equally moves the
    // region without touching the mask.
    region.m_frame = {m_frame.left + dx, m_frame.top + dy, m_frame.right + dx, m_frame.bottom + dy};
    region.m_box = {m_box.left + dx, m_box.top + dy, m_box.right + dx, m_box.bottom + dy};
    return region;
}

CControlRegion CControlRegion::Outline() const
{
    CControlRegion region;
    if (IsEmpty())
        return region;
    const RegionRect r = m_box;
    // Positions beyond the box count as outside, so pixels on its edge are kept: a 3x3 square
    // keeps 8 pixels and loses its centre.
    std::vector<std::uint8_t> mask(static_cast<size_t>(r.Width()) * r.Height(), 0);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            mask[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)] =
                Contains(x, y) && (!Contains(x - 1, y) || !Contains(x + 1, y) || !Contains(x, y - 1) || !Contains(x, y + 1));
    region.Assign(r, std::move(mask));
    return region;
}

bool CControlRegion::operator==(const CControlRegion& other) const
{
    // Boxes are tight, so different boxes mean different pixels. Frames may differ between equal
    // regions and are not compared.
    if (!(m_box == other.m_box))
        return false;
    const RegionRect r = Union(m_box, other.m_box);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (Contains(x, y) != other.Contains(x, y))
                return false;
    return true;
}
