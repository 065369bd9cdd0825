#pragma once
// A closed polygon (or several) in a plane of the colour space, such as the
// section of a gamut solid by the plane of one hue.

#include "viewer/geometry/HullRecords.h"
#include "viewer/geometry/PointList.h"
#include "viewer/geometry/PtrArray.h"

#include <cstdint>

class cGamutObject2D
{
public:
    PtrArray<HullVertex> m_vertices{10};
    PtrArray<HullEdge> m_edges{10};

    // One closed polygon through the rows in order. Throws std::bad_alloc.
    explicit cGamutObject2D(const PointList& points);
    // One closed polygon per contour; contour j ends before entry j of
    // contourEnds. Entries that are not increasing or exceed the point count
    // end the list of contours. Throws std::bad_alloc.
    cGamutObject2D(const PointList& points, const IndexList& contourEnds);
    cGamutObject2D(const cGamutObject2D&) = delete;
    cGamutObject2D& operator=(const cGamutObject2D&) = delete;
    virtual ~cGamutObject2D();

    void NearestPoint(const double* query, double* out, const double* weights) const;
    std::int32_t Extremes(int axis, double* lowest, double* highest) const;

private:
    void AddCorners(const PointList& points);
    void AddSide(std::int32_t from, std::int32_t to);
    void Clear();
};

// The vertices with the smallest and the largest coordinate on the axis
// (three coordinates copied each); the vertex count, 0 for a bad axis.
std::int32_t VertexExtremes(const PtrArray<HullVertex>& vertices, int axis, double* lowest, double* highest);
