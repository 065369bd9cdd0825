#pragma once
// The outer surface of an n-channel device's colorant space as a colour
// table: the two-dimensional faces of the device cube, each channel scaled
// to its usable maximum and clipped by a weighted total-amount limit, plus
// the limit surface itself. One table entry per surface point; triangles
// are grouped by face. Points are appended without merging: neighbouring
// faces repeat their shared edge points.

#include "viewer/colour/ChannelRanges.h"
#include "viewer/colour/CurveData.h"
#include "viewer/colour/TableObject.h"
#include "viewer/geometry/PointList.h"

#include <cstdint>
#include <memory>
#include <vector>

// What the surface needs of a device: its channel curves (device value to
// amount) and a parameter record of kRecordSize doubles: element 0 the total
// limit, 1 ... 12 the per-channel weights, 13 ... 24 the per-channel amount
// limits. Both return 0 or a status.
class SurfaceDeviceModel
{
public:
    static constexpr int kRecordSize = 25;
    static constexpr int kRecordChannels = 12;

    virtual ~SurfaceDeviceModel() = default;
    virtual int FillChannelCurves(LinearData& curves) const = 0;
    virtual int FillParameters(double* record) const = 0;
};

// Growable array of int32 triples: starts at 10, doubles when one slot is
// left.
class TriangleList
{
public:
    static constexpr std::int32_t kInitialCapacity = 10;

    void Append(std::int32_t a, std::int32_t b, std::int32_t c);
    std::int32_t Count() const { return m_count; }
    std::int32_t Capacity() const { return m_capacity; }
    const std::int32_t* Triangle(std::int32_t i) const { return m_data.get() + 3 * std::int64_t(i); }

private:
    std::unique_ptr<std::int32_t[]> m_data;
    std::int32_t m_count = 0;
    std::int32_t m_capacity = 0;
};

class TableObjectSurface2 : public TableObject
{
public:
    // Elements of the caller's limits array: 0 the total limit, 1 ... 24
    // weights, 25 + k the maximum of channel k.
    static constexpr int kLimitsSize = 25 + 24;

    // All channels vary. faceSets: rows of channel flags (width = axes).
    TableObjectSurface2(std::int32_t kind, std::int32_t inputSpace, std::int32_t sampleType, std::int32_t channels,
                        std::int32_t axes, std::int32_t samplesPerAxis, const SurfaceDeviceModel& model,
                        const double* limits, const IndexList& faceSets);
    // One channel held at a fixed value.
    TableObjectSurface2(std::int32_t kind, std::int32_t inputSpace, std::int32_t sampleType, std::int32_t channels,
                        std::int32_t axes, std::int32_t samplesPerAxis, const SurfaceDeviceModel& model,
                        const double* limits, std::int32_t fixedChannel, double fixedValue, const IndexList& faceSets);
    // The flagged channels vary, every other one at its fixed value.
    TableObjectSurface2(std::int32_t kind, std::int32_t inputSpace, std::int32_t sampleType, std::int32_t channels,
                        std::int32_t axes, std::int32_t samplesPerAxis, const SurfaceDeviceModel& model,
                        const double* limits, std::int32_t freeCount, const std::int32_t* freeFlags,
                        const double* fixedValues);
    ~TableObjectSurface2() override;

    int GetGridCoordinates(std::unique_ptr<double[]>& out) const override;

    void GetSurfacePoint(std::int32_t index, double* position) const;
    std::int32_t GetSurfacePointCount() const { return m_surfacePoints.m_count; }
    std::int32_t GetFaceCount() const { return m_faceCount; }
    std::int32_t GetFaceTriangleCount(std::int32_t face) const;
    // Both give 23 for a face or triangle outside the surface.
    int GetFaceTriangle(std::int32_t face, std::int32_t triangle, std::int32_t* vertices) const;
    int GetFaceTriangleData(std::int32_t face, std::int32_t triangle, PointList& entries, PointList& positions) const;
    // 23 for a face outside the surface; channels holds room for axes ints.
    int GetFaceFreeAxes(std::int32_t face, std::int32_t* channels, std::int32_t& count) const;
    void ResetPointIds();
    double PointTotal(const double* position) const;

    std::int32_t GetTriangleCount() const { return m_triangles.Count(); }
    const TriangleList& GetTriangles() const { return m_triangles; }
    double GetLimit() const { return m_limit; }
    double GetChannelMaximum(std::int32_t channel) const { return m_maxima[std::size_t(channel)]; }
    const ChannelRanges& GetChannelRanges() const { return m_channelRanges; }
    const LinearData& GetChannelCurves() const { return m_curves; }
    IndexList& PointIds() { return m_pointIds; }
    IndexList& VertexNumbers() { return m_vertexNumbers; }
    const IndexList& VertexNumbers() const { return m_vertexNumbers; }

    // Building steps, public so that their sampling can be checked on their
    // own.
    void AddRectangularFaceGrid(const double* c0, const double* c1, const double* c2, std::int32_t u, std::int32_t v);
    void AddTriangularFaceGrid(const double* c0, const double* c1, const double* c2, std::int32_t u, std::int32_t v);
    std::int32_t SubdivisionDepth(const std::int32_t* triangle, std::int32_t channel) const;
    void SubdivideTriangle(std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t depth);
    int BuildLimitSurface(const IndexList& faceSets, std::int32_t& faceCounter, std::int32_t fixedChannel,
                          double fixedValue);
    int BuildLimitSurfaceSubset(std::int32_t& faceCounter, const std::int32_t* freeFlags, const double* fixedValues);

private:
    enum class Mode { kAll, kOneFixed, kSubset };
    void Build(Mode mode, const SurfaceDeviceModel& model, const double* limits, std::int32_t fixedChannel,
               double fixedValue, const IndexList* faceSets, const std::int32_t* freeFlags, const double* fixedValues);
    double Weight(std::int32_t k) const;
    double WeightedTotal(const double* corner) const;
    // The edge point from `from` (total `total`) along channel k where the
    // weighted total reaches the limit.
    void LimitCrossing(const double* from, double total, std::int32_t k, double* out) const;
    // The limit's points A and B on a face (corners of n values from c0)
    // that the limit crosses, from the totals at corners 0, 1 and 2.
    void FaceCrossings(const double* c0, std::int32_t n, const double* totals, std::int32_t u, std::int32_t v,
                       double* a, double* b) const;
    bool HasTriangle(std::int32_t face, std::int32_t triangle) const;
    void ReserveGrid(std::int64_t points) const;
    void AppendPoint(const double* p);
    void RecordFaceStart();
    // Appends the limit piece of the faces of the cube over `flags`, other
    // channels at base; dimension of the projection = flagged count - 1.
    int BuildLimitPiece(const std::vector<std::int32_t>& flagged, const double* base, std::int32_t& faceCounter);

    std::vector<std::int32_t> m_facePointStarts;
    std::vector<std::int32_t> m_faceTriangleStarts;
    std::vector<double> m_faceCorners;
    std::vector<std::vector<std::int32_t>> m_limitPieceAxes;
    PointList m_surfacePoints;
    IndexList m_pointIds;
    IndexList m_vertexNumbers;
    TriangleList m_triangles;
    std::int32_t m_reserved = 0;
    std::vector<double> m_maxima;
    std::vector<double> m_workPoint;
    std::int32_t m_faceCount = 0;
    std::int32_t m_samplesPerAxis = 0;
    double m_limit = 0.0;
    ChannelRanges m_channelRanges;
    LinearData m_curves;
    double m_record[SurfaceDeviceModel::kRecordSize] = {};
};
