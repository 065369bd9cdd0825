#pragma once
// The gamut solid: a closed triangulated surface in a three-component colour
// space (L*a*b* in the viewer) with full adjacency, built from grids sampled
// over the faces of the device cube and cut by planes.

#include "viewer/geometry/GridIndex3D.h"
#include "viewer/geometry/HullRecords.h"
#include "viewer/geometry/PointList.h"
#include "viewer/geometry/PtrArray.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class cGamutObject2D;
class SplitStore;
class TableObject;
class TableObjectSurface2;

// The two ends of a chroma table's lightness axis, each a Lab point followed
// by the entries' extra values, and the scale of its relative chroma.
struct ChromaTableEnds {
    const double* dark = nullptr;
    const double* light = nullptr;
    double chromaScale = 1.0;
};

struct DumpFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using DumpFile = std::unique_ptr<std::FILE, DumpFileCloser>;

// The vertex of a solid: id in m_number, extra-value row in m_row.
using GamutVertex = HullVertex;

class GamutEdge : public HullEdge
{
public:
    using HullEdge::HullEdge;

    std::uint8_t m_inside = 0;
    std::int32_t m_crossings = 0;  // scratch of the section walk
    // Also scratch of the section walk: faces known visited at the front and
    // the back of the face list.
    std::int32_t m_facesPassedFront = 0;
    std::int32_t m_facesPassedBack = 0;
    std::uint8_t m_outside = 0;
    std::uint8_t m_done = 0;
    std::int32_t m_useCount = 0;
    // Patch boundary bookkeeping of a coplanar merge: 1 met once, 2 shared
    // by two faces of the patch.
    std::int32_t m_tag = 0;
};

class GamutFace : public HullFace
{
public:
    using HullFace::HullFace;

    // Intersection class in m_code, visited flag (section walk) in m_flag.
    std::int32_t m_faceNumber = 0;
    std::uint8_t m_insideMark = 0;
    std::uint8_t m_edgeDone[3] = {0, 0, 0};
    std::uint8_t m_oriented = 0;
};

class cGamutObject3D
{
public:
    PtrArray<GamutVertex> m_vertices{10};
    PtrArray<GamutEdge> m_edges{10};
    PtrArray<GamutFace> m_faces{10};
    std::unique_ptr<GridIndex3D> m_vertexIndex;
    std::unique_ptr<GridIndex3D> m_edgeIndex;
    std::unique_ptr<GridIndex3D> m_faceIndex;
    IndexList m_lineCandidates; // LineHits' scratch
    double m_centres[4][3] = {};
    std::uint8_t m_centresValid = 0;
    PointList m_extraValues;
    PointList m_hueCache;
    std::int32_t m_nextId = 0;
    PtrArray<GamutVertex> m_vertexSet{10};

    // An empty solid, to be filled by CopyFrom.
    cGamutObject3D();
    // Grid constructors: faceCount grids of gridSize x gridSize samples,
    // face by face, row by row, column by column. Samples with one id become
    // one vertex. Throw std::bad_alloc when memory runs out, and
    // std::invalid_argument when the lists are too short for the grids.
    cGamutObject3D(const PointList& points, const IndexList& ids, int faceCount, int gridSize);
    cGamutObject3D(const PointList& points, const IndexList& ids, const PointList& extra, int faceCount,
                   int gridSize);
    // From a table surface whose entries hold the points' colours: one
    // vertex per point id, the device values as extra values, each triangle
    // side split where other vertices lie on it; the surface's vertex
    // numbers are set to the vertices' extra-value rows. Throws
    // std::bad_alloc. The log of the self-intersection cut goes into the
    // diagnostics folder when one is given.
    cGamutObject3D(TableObjectSurface2& surface, std::int32_t firstId,
                   const PtrArray<GamutVertex>* furtherVertices = nullptr,
                   const std::string& diagnosticsFolder = {});
    // The solid of revolution of a table of relative chroma over lightness
    // (first axis) and hue (second axis): `rings` levels from the bottom pole
    // (the dark end, or (lowerLimit, 0, 0) above it) to the light end, each
    // of `hueSteps` vertices. Tables or counts that give no solid leave it
    // empty. Throws std::bad_alloc.
    cGamutObject3D(const TableObject& table, const ChromaTableEnds& ends, int rings, int hueSteps,
                   double lowerLimit);
    // The union of two solids. A and B keep their surfaces (their query
    // caches are filled); ids go on from the largest of firstId and theirs.
    // The merge's dumps go into the diagnostics folder when one is given.
    cGamutObject3D(cGamutObject3D& a, cGamutObject3D& b, int firstId, const std::string& diagnosticsFolder = {});
    cGamutObject3D(const cGamutObject3D&) = delete;
    cGamutObject3D& operator=(const cGamutObject3D&) = delete;
    virtual ~cGamutObject3D();

    // Index of the edge from vertex i to vertex j, made when needed. With
    // search set, vertex i's edges are searched first for one ending at
    // vertex j's id.
    std::int32_t FindOrAddEdge(std::int32_t i, std::int32_t j, int search);
    // The edges from vertex i to vertex j through every vertex lying on that
    // side in the two device channels that change most along it.
    void SplitSide(std::int32_t i, std::int32_t j, int search, IndexList& vertexChain, IndexList& edgeChain);
    // Cuts every pair of crossing faces along their common segment, rebuilds
    // the crossed faces from the pieces and orients the surface. The pairs
    // go to "process_log.txt" in the diagnostics folder. Throws
    // std::bad_alloc.
    void SplitSelfIntersections();
    // Deep copy of source into this freshly made, empty solid. Throws
    // std::bad_alloc.
    void CopyFrom(const cGamutObject3D& source);

    // Sections. Results: 0 a closed contour (or none at all, the list then
    // empty), 21 when the walk met a dead end and the last contour is open,
    // 2 when memory ran out.
    int IntersectPlane(PointList& out, const double* normal, double offset);
    int IntersectPlaneContours(PointList& out, const double* normal, double offset, IndexList& contourEnds);
    // The simpler walk the earlier viewer draws with: from the first face
    // the plane cuts (its first cut edge) across cut edges into faces not
    // yet visited, appending each cut point, until it crosses the starting
    // edge again (0) or finds no further face (21, the points found kept).
    // One contour only, whatever else the plane cuts.
    int IntersectPlaneSingleContour(PointList& out, const double* normal, double offset);
    double MaxChromaAtHue(double hue, double* cusp);
    cGamutObject2D* HueSection(double hue, int* status = nullptr);

    // Queries. Centres: overall, upper, middle and lower centroid along the
    // first axis.
    int ComputeCentres(double* centroid = nullptr);
    int BuildSpatialIndexes();
    bool LineHits(const double* p, const double* q, double* hits, int& count);
    bool AnySegmentHit(const double* p, const double* q, double* out) const;
    bool SegmentHits(const double* p, const double* q, double* hits, int& count) const;
    bool IsInside(const double* p);
    bool IsInsideNearest(const double* p, double* distance);
    bool SurfaceDistance(const double* p, double* distance);
    int NearestSurfacePoint(const double* p, double* out, const double* weights);
    int NearestSurfacePointAtHue(const double* p, double* out, const double* weights, double hueTolerance);
    void Extremes(int axis, double* lowest, double* highest) const;
    // Leaves the solid unchanged (and returns 20) when it has no extent on
    // the axis.
    int RescaleAxis(int axis, double lower, double upper);
    void ClampAxis(int axis, double lower, double upper);
    std::int32_t MaxVertexId() const;
    int ExportVertices(PointList& positions, PointList& extras) const;
    // 6 and no change when a list's row count differs from the vertex count.
    int SetVertices(const PointList& positions, const PointList& extras);
    static double SquaredDistance(const double* a, const double* b);

    // Text dumps for inspection. They are written only into the diagnostics
    // folder when one is set, under a plain file name; otherwise, or when
    // the file cannot be opened, nothing is written and the result is false.
    std::string m_diagnosticsFolder;
    bool DumpPoints();
    bool DumpTopology(const char* name);
    bool DumpFaceList(const char* name, const PtrArray<GamutFace>& faces);
    bool DumpFaceTriangles(const char* name, const PtrArray<GamutFace>& faces);
    bool DumpOpenEdgeFaces(const char* name);
    bool DumpOpenEdges(const char* name);
    bool DumpEdgeList(const char* name, const PtrArray<GamutEdge>& edges);

    // Surface repair. OrientFaces makes every face reachable from the first
    // usable one agree with it, that one's normal pointing inwards, then
    // removes dangling faces.
    void OrientFaces();
    void RemoveDanglingFaces();
    void MatchOrientation(GamutFace* settled, GamutFace* other, HullEdge* edge);
    void OrientEdgeFan(GamutFace* face, HullEdge* edge);
    bool CollectFlap(GamutFace* face, HullEdge* from, IndexList& faces, int depth);
    bool IsNormalInward(GamutFace* face);

    // Face splitting. TriangulateFace splits the triangle of the first three
    // local vertices along the local edges (the first three its sides, marked
    // outside) and through the further vertices, appends the pieces to faces
    // with the triangle's orientation and returns false when some edge did
    // not get its full set of pieces. Crossing points are taken from the pool
    // when one lies within 1e-9, else made with the next id and added to it.
    // Everything made lives in the store.
    bool TriangulateFace(PtrArray<GamutFace>& faces, PtrArray<GamutVertex>& vertices, PtrArray<GamutEdge>& edges,
                         PtrArray<GamutVertex>& pool, SplitStore& store);
    // Splits face f with TriangulateFace along the segments, each given by
    // its two end points (the second null for a point that only joins the
    // face); V and E receive the face's local vertices and edges.
    void SplitFaceAlong(const HullFace& f, const std::vector<std::array<HullVertex*, 2>>& segments,
                        PtrArray<GamutVertex>& V, PtrArray<GamutEdge>& E, PtrArray<GamutVertex>& pool,
                        SplitStore& store, PtrArray<GamutFace>& pieces);
    // Replaces the patches of f in a and of g in b that overlap in one plane
    // by one common triangulation: the patches' faces get class 2, the new
    // triangles go to a where a's patch covers them (unless b's patch covers
    // them with the opposite orientation) and to b where only b's does.
    // Returns false when the new triangles do not cover the patches.
    bool MergeCoplanarPatches(GamutFace* f, GamutFace* g, cGamutObject3D& a, cGamutObject3D& b);

    // Steps of the union. ClassifyFaces sorts the faces of a copy that no
    // face of the other solid crosses: outside the other solid or kept as
    // coincident, their corner ids go to the kept lists, inside to the
    // inside faces. BuildFromFaceLists makes this solid from the kept faces
    // over vertices copied from the pool, patching holes with inside faces.
    static void ClassifyFaces(cGamutObject3D& copy, cGamutObject3D& other, IndexList& keptIds, IndexList& keptFaces,
                              IndexList& insideFaces);
    static bool IsFaceOutside(cGamutObject3D& other, const HullFace& face);
    static std::int32_t AddVertexById(PtrArray<GamutVertex>& list, GamutVertex* vertex);
    void BuildFromFaceLists(const PtrArray<GamutVertex>& pool, const IndexList& keptIds, const IndexList& keptFaces,
                            const IndexList& insideFaces);

    static bool EdgePlaneIntersection(const HullEdge& edge, double* out, const double* normal, double offset);
    static bool SamePoint(const double* a, const double* b);

private:
    void Clear();
    // Vertices by their extra values, held only while a table surface is
    // turned into a solid, so that side splitting looks near each side.
    struct ValueGrid;
    const ValueGrid* m_valueGrid = nullptr;
    std::int32_t AddTableVertex(const double* position, const double* values, std::int32_t count, std::int32_t id,
                                std::unordered_map<std::int32_t, std::int32_t>& byId, bool& added);
    void AddFace(std::int32_t a, std::int32_t b, std::int32_t c);
    void CoverSplitTriangle(const IndexList* chains);
    void Build(const PointList& points, const IndexList& ids, const PointList* extra, int faceCount,
               int gridSize);
    void ResetSectionScratch();
    int Walk(GamutEdge* startEdge, const double* startPoint, PointList& out, const double* normal, double offset,
             bool& reachedGoal);
    void HuePlane(double hue, double* normal, double& offset) const;
    void DropSpatialIndexes();
    // A file of the diagnostics folder opened for writing; null when no
    // folder is set, the name is not a plain file name or the open fails.
    std::FILE* OpenDump(const char* name) const;
    void NumberFaces();
    void WalkOrientation(GamutFace* face, bool allowFan);
    void RemoveFace(std::int32_t index);
    void RefreshGeometry();
    bool DumpOpenEdgePoints(const char* name, bool faces);
};

// Builds a solid from face grids. Returns null and sets *status (when given)
// to 2 when memory runs out or 20 when the lists do not hold faceCount x
// gridSize x gridSize samples with three coordinates and one id each; 0
// otherwise. The caller owns the result.
cGamutObject3D* CreateGamutObject3D(const PointList& points, const IndexList& ids, int faceCount, int gridSize,
                                    int* status = nullptr);
