#pragma once
// Incremental (beneath-beyond) convex hull of three-dimensional points as a
// closed triangle mesh with full adjacency, with inside, segment and line
// queries. Visibility is decided by the exact sign of the face volume, so
// coplanar, collinear and repeated points are classified consistently.

#include "viewer/geometry/HullRecords.h"
#include "viewer/geometry/PtrArray.h"

#include <cstdint>
#include <cstdio>

class PointList;
class RankedOrder;
struct HullBuild3DScratch;

class HullBuilder3D
{
public:
    PtrArray<HullVertex> m_vertices{10};
    PtrArray<HullEdge> m_edges{10};
    PtrArray<HullFace> m_faces{10};
    std::int32_t m_error = 0;

    // Throws std::bad_alloc after freeing what it made.
    explicit HullBuilder3D(const PointList& points);
    HullBuilder3D(const HullBuilder3D&) = delete;
    HullBuilder3D& operator=(const HullBuilder3D&) = delete;
    ~HullBuilder3D();

    bool Contains(const double* point) const;
    bool SegmentHitsSurface(const double* to, const double* from, double* hit) const;
    // hits receives one record per crossing, in face order; it must have
    // room for as many records as there are faces.
    std::int32_t CountCrossings(const double* through, const double* from, HullVertex* hits) const;
    std::int32_t Dump(std::FILE* out = stdout) const;

private:
    // During construction only: m_vertices is indexed by input number, a
    // removed vertex leaving a null slot, and the order addresses the rest.
    RankedOrder* m_order = nullptr;
    HullBuild3DScratch* m_scratch = nullptr;
    bool m_broken = false;

    void Build(const PointList& points);
    void FreeAll();
    bool DoubleTriangle();
    void ConstructHull();
    bool AddOne(HullVertex* p);
    HullFace* MakeConeFace(HullEdge* e, HullVertex* p);
    HullEdge* NewEdge(HullVertex* start, HullVertex* end);
    void CleanEdges();
    void CompactEdges();
    void CleanFaces();
    void CleanVertices(HullVertex* p);
    void PackVertices();
    bool Consistent() const;
};

// Builds the hull of the first three coordinates of the points. error: 0,
// 1 (fewer than 4 points, rows narrower than 3, a coordinate that is not
// finite, all points collinear or coplanar) or 2 (out of memory); null on
// error.
HullBuilder3D* CreateHull3D(const PointList& points, std::int32_t& error);
