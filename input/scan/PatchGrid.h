#pragma once
// Geometry of a scanned or photographed reference target: the target's unit
// square (u from the left edge 0 to the right edge 1, v from the top edge 0
// to the bottom edge 1) is mapped onto the quadrilateral of the four crop
// corners, with a correction for foreshortening along converging edges, and
// each section of the square is cut into rows x columns patches whose
// centres give the pixel rectangles to sample.

#include "input/imageformats/TiffImage.h"

#include <cstdint>
#include <memory>

// One section of the target: a rectangle of the unit square cut into
// rows x columns patches.
struct PatchSection
{
    double top = 0;    // v of the top edge
    double left = 0;   // u of the left edge
    double bottom = 1; // v of the bottom edge
    double right = 1;  // u of the right edge
    std::int32_t rows = 1;
    std::int32_t columns = 1;
};

// Pixel rectangles: top, left, bottom, right (the rendering rectangles'
// form). A cell covers left <= x < right, top <= y < bottom.
using ShortRect = TiffRect;

// Bounds on a section's rows and columns, so that no description can ask
// for more rectangles than a caller could hold.
constexpr std::int32_t kPatchGridMaxRowsOrColumns = 4096;

class PatchGrid
{
public:
    struct Point
    {
        double x = 0;
        double y = 0;
    };
    // One edge of the quadrilateral with its vanishing point.
    struct Edge
    {
        double edgeLength = 0;
        double farDistance = 0;
        std::int32_t farCorner = 0; // 0 A, 1 B, 2 C, 3 D
        double foreshortening = 0;
    };

    explicit PatchGrid(int capacity);
    ~PatchGrid() = default;
    PatchGrid(const PatchGrid&) = delete;
    PatchGrid& operator=(const PatchGrid&) = delete;

    void SetCellFraction(double fraction) { cellFraction = fraction; }
    // False when memory runs out, or for a section that is not finite or
    // has rows or columns outside 1..kPatchGridMaxRowsOrColumns.
    bool AddSection(const PatchSection& section);
    // Sum of rows x columns over the sections.
    int PatchCount() const;
    // Corners as (y, x) pairs; rects receives PatchCount() entries in
    // reading order: section by section, row by row, left to right.
    void ComputePatchRects(const std::int16_t topLeft[2], const std::int16_t topRight[2],
                           const std::int16_t bottomLeft[2], const std::int16_t bottomRight[2], ShortRect* rects);

    void PreparePerspective();
    Point MapPoint(double u, double v) const;
    // The crossing of the line p1-p2 with the line p3-p4; false (out set to
    // p3 or p1) when they are parallel.
    static bool IntersectLines(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point* out);

    std::int32_t sectionCount = 0;
    std::int32_t sectionCapacity = 0;
    std::unique_ptr<PatchSection[]> sections;
    double cellFraction = 1.0 / 3.0;
    Point corners[4]; // A top-left, B top-right, C bottom-left, D bottom-right
    bool hasRowVanishingPoint = false;
    bool hasColumnVanishingPoint = false;
    Edge edges[4]; // top (A-B), bottom (C-D), left (A-C), right (B-D)

private:
    Point OnEdge(int edge, int zeroCorner, int oneCorner, double t) const;
};
