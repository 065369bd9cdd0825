#pragma once
// A pixel region for shaped controls. The windows stay rectangular; a shaped
// control paints outside its region with the parent's background and tests
// mouse positions against the region itself. Pixel (x, y) is the square
// [x, x+1) x [y, y+1); rectangles exclude their right and bottom edges.

#include <cstdint>
#include <vector>

struct RegionRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const RegionRect&) const = default;
};

struct RegionPoint
{
    int x = 0;
    int y = 0;
};

class CControlRegion
{
public:
    // Regions larger than this on a side are refused (left empty).
    static constexpr int kMaxSide = 8192;

    CControlRegion() = default;
    static CControlRegion Rect(const RegionRect& r);
    // The ellipse inscribed in r (pixel centres inside the ellipse).
    static CControlRegion Ellipse(const RegionRect& r);
    // Pixel centres inside the polygon (even-odd rule).
    static CControlRegion Polygon(const std::vector<RegionPoint>& points);

    bool IsEmpty() const { return m_box.IsEmpty(); }
    bool Contains(int x, int y) const;
    // Smallest rectangle around the set pixels.
    RegionRect Box() const { return m_box; }
    CControlRegion Intersect(const CControlRegion& other) const;
    CControlRegion Subtract(const CControlRegion& other) const;
    CControlRegion Offset(int dx, int dy) const;
    // The pixels of the region with a neighbour (4-connected) outside it.
    CControlRegion Outline() const;
    bool operator==(const CControlRegion& other) const;

private:
    void Assign(const RegionRect& frame, std::vector<std::uint8_t> mask);
    RegionRect m_frame;               // area the mask covers
    std::vector<std::uint8_t> m_mask; // row-major over m_frame
    RegionRect m_box;
};
