#pragma once
// Splitting triangles along segments that cross them and joining surfaces
// that overlap in one plane. The tests run in two of the three coordinates
// (the projection), the one in which the triangle or patch is flattest being
// dropped; new points keep all three coordinates and their extra values.

#include "viewer/geometry/GamutObject3D.h"

#include <memory>
#include <vector>

// Owns the records made while splitting: vertices, edges (linked into their
// end points) and faces. Faces go first, then edges, then vertices.
class SplitStore
{
public:
    SplitStore() = default;
    SplitStore(const SplitStore&) = delete;
    SplitStore& operator=(const SplitStore&) = delete;
    ~SplitStore();

    GamutVertex* Vertex(const double* position, std::int32_t id);
    GamutVertex* Adopt(std::unique_ptr<GamutVertex> vertex);
    // A copy of v: position, id and extra values.
    GamutVertex* Copy(const HullVertex& v);
    GamutEdge* Edge(GamutVertex* start, GamutVertex* end, bool outside);
    GamutFace* Face(HullEdge* e0, HullEdge* e1, HullEdge* e2);

private:
    std::vector<std::unique_ptr<GamutVertex>> m_vertices;
    std::vector<std::unique_ptr<GamutEdge>> m_edges;
    std::vector<std::unique_ptr<GamutFace>> m_faces;
};

// The two coordinates kept for a plane with this normal.
void ProjectionAxes(const double* normal, int& i, int& j);

// (y1 - py)(x0 - px) - (x1 - px)(y0 - py) for the segment (x0, y0)-(x1, y1)
// in the projection, and its exact sign.
double Orientation2D(const double* point, const double* s0, const double* s1, int i, int j);
int Orientation2DSign(const double* point, const double* s0, const double* s1, int i, int j);

// True when the segment p-q crosses no edge of the list and runs along
// none; with strict set, also when it touches none in the inside of the
// edge or of the segment.
bool SegmentIsFree(const HullVertex& p, const HullVertex& q, const PtrArray<GamutEdge>& edges, int i, int j,
                   bool strict);
// True when no listed vertex lies strictly inside the triangle a, b, c.
bool TriangleIsEmpty(const HullVertex& a, const HullVertex& b, const HullVertex& c,
                     const PtrArray<GamutVertex>& vertices, int i, int j);
// Whether p lies inside the polygon of the boundary edges, counted along the
// line through the reference point q; a point on the boundary is outside.
bool PointInPolygon(const double* p, const PtrArray<GamutEdge>& boundary, int i, int j, const double* q);
// True when every given point (null ones are skipped) lies in the face's
// closed triangle within 1e-12 of its size.
bool PointsInTriangle(const double* p0, const double* p1, const double* p2, const HullFace& face, int i, int j);
GamutFace* FaceContainingPoint(const PtrArray<GamutFace>& faces, const double* point, int i, int j);

// Faces of class 0 of the list other than f that overlap f in its plane.
void CoplanarNeighbours(const GamutFace* f, const PtrArray<GamutFace>& faces, PtrArray<GamutFace>& out);
// Copies of the patch's vertices (those on its boundary) and of its edges;
// boundary receives the edges of the patch's rim.
void PatchBoundary(const PtrArray<GamutFace>& patch, PtrArray<GamutVertex>& vertices, PtrArray<GamutEdge>& edges,
                   PtrArray<GamutEdge>& boundary, SplitStore& store);
// Adds triangles with the faces' corners and classes to the solid, reusing
// its vertices by id and keeping each face's corner order.
void AddFaces(cGamutObject3D& solid, const PtrArray<GamutFace>& faces);

// No component of the two normals has opposite signs (magnitudes below
// 1e-15 count as 0).
bool SameOrientation(const HullFace& f, const HullFace& g);
