#pragma once
// Records of a triangulated surface with full adjacency: vertices know their
// edges, edges their end points and faces, faces their edges and corners.
// The owner of a mesh owns and deletes all three kinds of record.

#include "viewer/geometry/PtrArray.h"

#include <cstdint>
#include <memory>

class HullEdge;
class HullFace;

// Vertex number of a destroyed record.
constexpr std::int32_t kDeadVertexNumber = -11111;

double DotProduct(const double* a, const double* b);

class HullVertex
{
public:
    double m_pos[3] = {0.0, 0.0, 0.0};
    HullEdge* m_duplicate = nullptr;
    std::uint8_t m_active = 0;
    std::uint8_t m_mark = 0;
    std::int32_t m_number = 0;
    PtrArray<HullEdge> m_incident{10};
    double* m_values = nullptr;
    std::int32_t m_valueCount = 0;
    std::int32_t m_row = 0;
    std::int32_t m_edgesPassed = 0;  // scratch of the section walk: edges with no face left to visit

    HullVertex() = default;
    HullVertex(const double* position, std::int32_t number);
    HullVertex(const double* position, const double* values, std::int32_t count, std::int32_t number);
    HullVertex(const HullVertex&) = delete;
    HullVertex& operator=(const HullVertex&) = delete;
    ~HullVertex();

    void Destroy();
    void AddEdge(HullEdge* edge) { m_incident.Append(edge); }
    void RemoveEdge(HullEdge* edge) { m_incident.Remove(edge); }
    std::int32_t EdgeCount() const { return m_incident.m_count; }
    HullEdge* EdgeAt(std::int32_t i) const { return m_incident.m_items[i]; }
    std::int32_t ReplaceEdge(HullEdge* oldEdge, HullEdge* newEdge);
    // Replaces the extra values by a copy of count values (none when count <= 0).
    void SetValues(const double* values, std::int32_t count);

    double Distance(const HullVertex& other, const double* weights) const;
    double WeightedSquaredDistance(const double* point, const double* weights) const;
};

class HullEdge
{
public:
    HullVertex* m_end[2] = {nullptr, nullptr};
    HullFace* m_face[2] = {nullptr, nullptr};
    HullFace* m_newFace = nullptr;
    PtrArray<HullFace> m_moreFaces{10};
    double m_length = 0.0;
    std::uint8_t m_delete = 0;
    std::int32_t m_index = 0;

    HullEdge(HullVertex* start, HullVertex* end, int link);
    HullEdge(const HullEdge&) = delete;
    HullEdge& operator=(const HullEdge&) = delete;
    virtual ~HullEdge();

    void AddFace(HullFace* face);
    // Faces meeting on the edge: both slots, then the further faces.
    std::int32_t FaceCount() const;
    HullFace* FaceAt(std::int32_t i) const;
    void UpdateLength();
    void ReplaceVertex(HullVertex* oldVertex, HullVertex* newVertex);
    std::unique_ptr<HullVertex> Cross(const HullEdge& other) const;

    // Tests of the edge against points and other edges.
    bool ProjectPoint(const double* p, HullVertex& out, const double* weights) const;
    bool FootOnSegment(const double* p, double* out, const double* weights) const;
    bool CrossesInPlane(const HullEdge& other, int i, int j) const;
    bool PointOnEdgeInPlane(const HullVertex& v, int i, int j, double& t) const;
    bool PointOnEdgeInValues(const HullVertex& v, int i, int j, double& t) const;
    bool ParallelInPlane(const HullEdge& other, int i, int j) const;
    std::int32_t SegmentCrossing(const HullEdge& other, int i, int j, double& u) const;
    std::int32_t EdgeCrossing(const HullEdge& other, int i, int j, double& s, double& u) const;
};

class HullFace
{
public:
    HullEdge* m_edge[3] = {nullptr, nullptr, nullptr};
    HullVertex* m_corner[3] = {nullptr, nullptr, nullptr};
    std::uint8_t m_visible = 0;
    HullVertex m_normalRecord;
    double m_offset = 0.0;
    double m_offsetB = 0.0;
    double m_weightedOffset = 0.0;
    double m_normal[3] = {0.0, 0.0, 0.0};
    double m_normalSq[3] = {0.0, 0.0, 0.0};
    double m_weightedNormal[3] = {0.0, 0.0, 0.0};
    double m_weightedNormalSq[3] = {0.0, 0.0, 0.0};
    double m_cornerPos[9] = {};
    std::uint8_t m_flag = 0;
    std::int32_t m_cornerNumber[3] = {0, 0, 0};
    std::int32_t m_code = 0;

    HullFace(HullEdge* e0, HullEdge* e1, HullEdge* e2);
    HullFace(HullVertex* a, HullVertex* b, HullVertex* c, HullEdge* const* foldEdges);
    HullFace(const HullFace&) = delete;
    HullFace& operator=(const HullFace&) = delete;
    virtual ~HullFace() = default;

    void MakeCcw(HullEdge* edge, HullVertex* point);
    void UpdatePlane();
    void Refresh();
    void Flip();
    // False (and nothing changed) when a number is not one of the corners'.
    bool SetCornerOrder(const std::int32_t* numbers);
    void ReplaceEdge(HullEdge* oldEdge, HullEdge* newEdge);
    void ReplaceVertex(HullVertex* oldVertex, HullVertex* newVertex);
    void UpdateWeightedPlane(const double* weights);
    double Volume(const double* point) const;
    void Destroy();

    // Coordinate pair that drops the normal's largest component.
    void DominantPair(int& i, int& j) const;

    // Tests of the face against points, lines and other faces.
    double ProjectedArea2(int i, int j) const;
    double EdgeSide(const double* p, const double* origin, int k) const;
    bool SegmentHit(const double* to, const double* from, double* out) const;
    bool LineHit(const double* through, const double* from, double* out) const;
    bool SegmentHitCached(const double* to, const double* from, double* out) const;
    bool LineHitCached(const double* through, const double* from, double* out) const;
    bool ProjectWeighted(const double* p, HullVertex& out, const double* weights);
    bool ProjectWeightedInside(const double* p, double* out, const double* weights, const double* inverseWeights);
    bool InsideInPlane(const HullVertex& v, int i, int j) const;
    bool StrictlyInsideInPlane(const HullVertex& v, int i, int j) const;
    bool StrictlyInsideInPlaneAt(const double* point, int i, int j) const;
    void Barycentric(const double* v, double* weights, int i, int j) const;
    bool OverlapsInPlane(const HullFace& other) const;
    bool CoplanarOverlap(const HullFace& other) const;
    // The segment in which two triangles meet. newStart/newEnd receive the
    // new vertices the caller then owns (null when an end snapped to a
    // corner); start/end point at the segment's end vertices (end null when
    // the triangles meet in one corner only).
    bool Intersect(const HullFace& other, HullVertex*& newStart, HullVertex*& newEnd, HullVertex*& start,
                   HullVertex*& end, double* wStartThis, double* wStartOther, double* wEndThis,
                   double* wEndOther) const;

private:
    void ResetScalars();
    void TakeCornerNumbers();
    void CopyCornerPositions();
};

// Free predicates.
bool IsCollinear(const double* a, const double* b, const double* c);
std::unique_ptr<HullVertex> CrossProduct(const HullVertex& a, const HullVertex& b);
// triangle: nine doubles, the three corners.
bool TriangleInsideWithMargin(const double* triangle, const double* point, int i, int j);
