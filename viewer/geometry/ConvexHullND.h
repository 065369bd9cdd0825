#pragma once
// Incremental convex hull of points in 2 to 12 dimensions: facets are
// (d-1)-simplices of d vertices, ridges the (d-2)-simplices two facets
// share. The insertion step is virtual so that the triangulation can keep
// a simplicial decomposition of the interior up to date while the hull
// grows. Visibility is decided by the exact sign of the facet volume.

#include "viewer/geometry/PtrArray.h"

#include <cstdint>

class PointList;
class RankedOrder;
class HullRidgeND;
class HullFacetND;

constexpr int kHullMaxDim = 12;

class HullVertexND
{
public:
    std::int32_t m_dim = 0;
    double m_coord[kHullMaxDim] = {};
    PtrArray<HullRidgeND> m_ridges{10};  // ridges made by the current insertion
    std::uint8_t m_onHull = 0;
    std::uint8_t m_processed = 0;
    std::int32_t m_number = 0;
    std::int32_t m_slot = 0;  // position in the builder's input order

    HullVertexND() = default;
    HullVertexND(std::int32_t dim, const double* coord, std::int32_t number);
    // Copies coordinates, flags and number; the incident list starts empty.
    HullVertexND(const HullVertexND& other);
    HullVertexND& operator=(const HullVertexND& other);

    double Dot(const HullVertexND& other) const;
};

class HullRidgeND
{
public:
    std::int32_t m_dim = 0;
    HullVertexND* m_vertex[kHullMaxDim] = {};
    HullFacetND* m_facetA = nullptr;
    HullFacetND* m_facetB = nullptr;
    HullFacetND* m_newFacet = nullptr;
    std::uint8_t m_delete = 0;
    // Construction scratch: position in the builder's ridge list (increasing
    // along it) and whether the current insertion already collected it.
    std::int32_t m_index = 0;
    std::uint8_t m_collected = 0;
};

class HullFacetND
{
public:
    std::int32_t m_dim = 0;
    HullRidgeND* m_ridge[kHullMaxDim] = {};
    HullVertexND* m_vertex[kHullMaxDim] = {};
    std::uint8_t m_visible = 0;
    std::int32_t m_coefCount = 0;
    double m_coef[kHullMaxDim] = {};
    PtrArray<void> m_list{10};
    std::uint8_t m_flagA = 0;
    std::uint8_t m_flagB = 0;
    std::int32_t m_tag = 0;

    // Determinant of the rows (vertex i - p); magnitudes below 2^-52 give 0.
    double Volume(const double* p) const;
    // Homogeneous determinant of the vertices and p (rows followed by a 1);
    // tiny values count as 0 when p shares a coordinate with the whole facet.
    double Orientation(const double* p) const;
    // Exact sign of Volume: what the hull decides with.
    int VolumeSign(const double* p) const;

private:
    // The hyperplane, set up at the first sign test (the vertices of a
    // facet never change).
    mutable bool m_planeSet = false;
    mutable double m_planeError = 0.0;
    mutable double m_plane[kHullMaxDim] = {};
};

class cConvexHullND
{
public:
    std::int32_t m_dim = 0;
    PtrArray<HullVertexND> m_vertices{10};
    PtrArray<HullRidgeND> m_ridges{10};
    PtrArray<HullFacetND> m_facets{10};
    std::int32_t m_error = 0;

    // Throws std::bad_alloc after freeing what it made.
    explicit cConvexHullND(const PointList& points);
    cConvexHullND(const cConvexHullND& other);
    cConvexHullND& operator=(const cConvexHullND& other);
    virtual ~cConvexHullND();

    // The insertion step; true when the vertex lay outside the hull.
    virtual bool AddPoint(HullVertexND* vertex);
    bool Contains(const double* point) const;

protected:
    cConvexHullND() = default;
    // Checks the input and builds; m_error = 1 on invalid input.
    void BuildFromPoints(const PointList& points);
    void BuildFromVertices(const PtrArray<HullVertexND>& vertices);
    void FreeAll();

private:
    RankedOrder* m_order = nullptr;  // during construction only
    struct HullNDScratch* m_scratch = nullptr;
    bool m_broken = false;

    void Build();
    void CopyFrom(const cConvexHullND& other);
    bool InitialSimplex();
    bool InitialSimplex4();
    bool FirstInsertion(HullFacetND* f1, std::int32_t firstRank, std::int32_t stopRank);
    void StartFacets(HullVertexND* const* order, HullRidgeND* const* ridges);
    void ConstructHull();
    HullFacetND* MakeConeFacet(HullRidgeND* r, HullVertexND* p);
    HullRidgeND* NewRidge(HullVertexND* const* vertices);
    void CleanRidges();
    void CompactRidges();
    void CleanFacets();
    void CleanVertices(HullVertexND* p);
    void PackVertices();
    bool Consistent() const;
};

// Builds the hull of the points (dimension = the list's width). error: 0,
// 1 (dimension outside 2-12, fewer than d + 1 points, a coordinate that is
// not finite, points in a lower-dimensional flat) or 2 (out of memory);
// null on error.
cConvexHullND* CreateConvexHullND(const PointList& points, std::int32_t& error);
