#pragma once
// Simplicial decomposition of the convex hull of a point set, built while
// the hull grows: a vertex outside the current hull cones every facet it
// sees into a new simplex, a vertex inside splits the simplex containing
// it. No flips follow. The triangles of the simplices are handed out with
// the input numbers of their vertices.

#include "viewer/geometry/ConvexHullND.h"

class SimplexFacet;
class TriangleRecord;

class SimplexFacet
{
public:
    std::int32_t m_count = 0;
    HullVertexND m_vertex[kHullMaxDim];

    // Determinant of the rows (vertex i - p); magnitudes below 2^-52 give 0.
    double Volume(const double* p) const;
    // Homogeneous determinant of the vertices and p, without tolerance.
    double Orientation(const double* p) const;
    // Exact sign of Volume.
    int VolumeSign(const double* p) const;
    void AppendTriangles(PtrArray<TriangleRecord>& list) const;
};

class DelaunaySimplex
{
public:
    std::int32_t m_dim = 0;
    SimplexFacet* m_facet[kHullMaxDim + 1] = {};
    HullVertexND m_vertex[kHullMaxDim + 1];

    DelaunaySimplex() = default;
    // From a facet's d vertices and an apex; split mode when the base is a
    // facet of a simplex being split rather than a hull facet seen from p.
    // Throws std::bad_alloc after freeing what it made.
    DelaunaySimplex(const HullVertexND* const* facet, const HullVertexND& apex, bool splitMode);
    DelaunaySimplex(const DelaunaySimplex& other);
    DelaunaySimplex& operator=(const DelaunaySimplex& other);
    ~DelaunaySimplex();

    // A point on a facet counts as contained.
    bool Contains(const double* p) const;
    // Appends the simplices around p, one per facet not through p.
    void Split(const HullVertexND& p, PtrArray<DelaunaySimplex>& list) const;

private:
    void FreeFacets();
};

class TriangleRecord
{
public:
    HullVertexND m_vertex[3];

    // Weights of p against the corners in the plane of coordinates 0 and 1.
    void Weights(const double* p, double* weights) const;
};

class cDelaunayTriangulation : public cConvexHullND
{
public:
    PtrArray<DelaunaySimplex> m_simplices{10};

    // Both throw std::bad_alloc after freeing what they made.
    explicit cDelaunayTriangulation(const PointList& points);
    explicit cDelaunayTriangulation(const PtrArray<HullVertexND>& vertices);
    cDelaunayTriangulation(const cDelaunayTriangulation& other);
    cDelaunayTriangulation& operator=(const cDelaunayTriangulation& other);
    ~cDelaunayTriangulation() override;

    bool AddPoint(HullVertexND* vertex) override;
    // Empties triangles and appends the triangles of every simplex; the
    // caller owns them. Returns 0.
    int CollectTriangles(PtrArray<TriangleRecord>& triangles) const;
    bool FindSimplex(const double* point, DelaunaySimplex& simplex) const;

private:
    void FreeSimplices();
    void CopySimplices(const cDelaunayTriangulation& other);
};

// The triangulation of the hull's vertices only (points inside the hull are
// left out), or of all points. error as for CreateConvexHullND; null on
// error. The caller owns the result.
cDelaunayTriangulation* CreateDelaunayTriangulation(const PointList& points, std::int32_t& error);
cDelaunayTriangulation* CreateTriangulationFromPoints(const PointList& points, std::int32_t& error);
