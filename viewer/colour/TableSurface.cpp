/*
 * Samples the boundary of a device's usable channel region as points and triangles grouped by
 * face. The constructors differ in which channels vary; each hands over to Build, which reads
 * curves and limits from the model, lays out the cube's two-dimensional faces, clips them against
 * the weighted limit and then has BuildLimitPiece triangulate the limit itself. Points and
 * triangles go into two shared lists, and RecordFaceStart marks where a face begins, so it must
 * run before that face's grids are added. Kept cube faces are numbered first and limit pieces
 * after them; the query methods depend on that order and on the closing offsets Build adds.
 */
#include "viewer/colour/TableSurface.h"

#include "viewer/colour/CubeFaces.h"
#include "viewer/geometry/DelaunayTriangulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Only status 2 becomes an exception. Other values pass without effect, so a caller that cares
// about them has to look at the status itself.
void Check(int status)
{
    if (status == 2)
        throw std::bad_alloc();
}

// Samples along one side of a face: the full face gets samplesPerAxis.
std::int32_t SideSamples(std::int32_t samplesPerAxis, double width, double maximum)
{
    // A side gets samples in proportion to its share of the channel's maximum, so clipped faces
    // keep about the same spacing as full ones. With 11 samples per axis and half the maximum,
    // ceil(10 * 0.5) = 5 steps give 6 samples.
    const double ratio = maximum > 0.0 ? width / maximum : 0.0;
    const double c = std::ceil(double(samplesPerAxis - 1) * ratio);
    // Written as a negation so that a NaN also lands here. At least 2 samples come back, which the
    // grid builders need because they divide by the sample count minus one.
    if (!(c >= 1.0))
        return 2;
    // The cap keeps the conversion to int32 in range; the largest result is 1000001.
    return std::int32_t(std::min(c, 1e6)) + 1;
}

}  // namespace

// ---- TriangleList ----

void TriangleList::Append(std::int32_t a, std::int32_t b, std::int32_t c)
{
    // The tenth append already grows the initial 10 slots to 20, since 9 stored triples reach
    // capacity - 1.
    if (!m_data || m_count >= m_capacity - 1) {
        const std::int64_t grown = m_data ? std::int64_t(m_capacity) * 2 : kInitialCapacity;
        // Keeps the int32 element count (three per triangle) within 2^31. The check and the
        // allocation both come before the members change, so a throw leaves the list as it was.
        if (grown * 3 > std::int64_t(1) << 31)
            throw std::bad_alloc();
        std::unique_ptr<std::int32_t[]> data(new std::int32_t[std::size_t(grown) * 3]);
        if (m_count > 0)
            std::memcpy(data.get(), m_data.get(), std::size_t(m_count) * 3 * sizeof(std::int32_t));
        m_data = std::move(data);
        m_capacity = std::int32_t(grown);
    }
    std::int32_t* t = m_data.get() + 3 * std::int64_t(m_count);
    t[0] = a;
    t[1] = b;
    t[2] = c;
    ++m_count;
}

// ---- TableObjectSurface2 ----

TableObjectSurface2::TableObjectSurface2(std::int32_t kind, std::int32_t inputSpace, std::int32_t sampleType,
                                         std::int32_t channels, std::int32_t axes, std::int32_t samplesPerAxis,
                                         const SurfaceDeviceModel& model, const double* limits,
                                         const IndexList& faceSets)
    : TableObject(kind, inputSpace, sampleType, channels, axes, nullptr)
{
    // Has to be set before Build, whose grids and subdivision depths are computed from it.
    m_samplesPerAxis = samplesPerAxis;
    Build(Mode::kAll, model, limits, -1, 0.0, &faceSets, nullptr, nullptr);
}

TableObjectSurface2::TableObjectSurface2(std::int32_t kind, std::int32_t inputSpace, std::int32_t sampleType,
                                         std::int32_t channels, std::int32_t axes, std::int32_t samplesPerAxis,
                                         const SurfaceDeviceModel& model, const double* limits,
                                         std::int32_t fixedChannel, double fixedValue, const IndexList& faceSets)
    : TableObject(kind, inputSpace, sampleType, channels, axes, nullptr)
{
    m_samplesPerAxis = samplesPerAxis;
    Build(Mode::kOneFixed, model, limits, fixedChannel, fixedValue, &faceSets, nullptr, nullptr);
}

TableObjectSurface2::TableObjectSurface2(std::int32_t kind, std::int32_t inputSpace, std::int32_t sampleType,
                                         std::int32_t channels, std::int32_t axes, std::int32_t samplesPerAxis,
                                         const SurfaceDeviceModel& model, const double* limits,
                                         std::int32_t freeCount, const std::int32_t* freeFlags,
                                         const double* fixedValues)
    : TableObject(kind, inputSpace, sampleType, channels, axes, nullptr)
{
    (void)freeCount;  // the flags say which channels are free
    m_samplesPerAxis = samplesPerAxis;
    // The null face sets are fine in this mode: the single limit piece is derived from freeFlags
    // instead.
    Build(Mode::kSubset, model, limits, -1, 0.0, nullptr, freeFlags, fixedValues);
}

TableObjectSurface2::~TableObjectSurface2() = default;

double TableObjectSurface2::Weight(std::int32_t k) const
{
    return k < SurfaceDeviceModel::kRecordChannels ? m_record[1 + k] : 0.0;
}

// Works on amounts, not device values: each coordinate goes through its channel curve before it is
// weighted. Channels beyond the record's 12 have weight 0 and so add nothing to the total.
double TableObjectSurface2::WeightedTotal(const double* corner) const
{
    double total = 0.0;
    for (std::int32_t k = 0; k < m_axes; ++k)
        if (Weight(k) != 0.0)
            total += Weight(k) * m_curves.ApplyValue(corner[k], k);
    return total;
}

// Solves for one channel while the others stay as they are at `from`. The room left under the
// limit is divided by the weight to give the extra amount, the channel's present amount is added,
// and the inverse curve turns the sum back into a device value. With limit 3, total 2.5, weight 1
// and a present amount of 0.2, the target amount is 0.7.
void TableObjectSurface2::LimitCrossing(const double* from, double total, std::int32_t k, double* out) const
{
    std::copy_n(from, m_axes, out);
    const double w = Weight(k);
    // The caller only asks along an edge whose total rises past the limit,
    // so w > 0 there; the channel's own share at `from` is taken out first.
    const double amount = w > 0.0 ? (m_limit - total) / w + m_curves.ApplyValue(from[k], k) : from[k];
    out[k] = m_curves.InvertValue(amount, k);
}

// Needs u to be the channel that changes from corner 0 to corner 1, and v the one from corner 0 to
// corner 2; Build swaps them if necessary. A corner exactly on the limit takes the else branch,
// where the remaining room is 0 and the crossing falls on that corner.
void TableObjectSurface2::FaceCrossings(const double* c0, std::int32_t n, const double* totals, std::int32_t u,
                                        std::int32_t v, double* a, double* b) const
{
    const double* c1 = c0 + n;
    const double* c2 = c1 + n;
    // A on the edge leaving corner 0 along u when that edge passes the
    // limit, else on the far edge from corner 1; B likewise along v.
    if (totals[1] > m_limit)
        LimitCrossing(c0, totals[0], u, a);
    else
        LimitCrossing(c1, totals[1], v, a);
    if (totals[2] > m_limit)
        LimitCrossing(c0, totals[0], v, b);
    else
        LimitCrossing(c2, totals[2], u, b);
}

// Allocates nothing; it only tests whether the new points would fit. Keeping the point count times
// the larger of axes and channels within int32 also keeps the point numbers computed by the grid
// builders in range.
void TableObjectSurface2::ReserveGrid(std::int64_t points) const
{
    // Every point gets a table entry: more than a table holds is refused as
    // memory that cannot be had, before any of it is sampled.
    const std::int64_t total = m_surfacePoints.m_count + points;
    if (points < 0 || total * std::max<std::int64_t>({m_axes, m_channels, 1}) > std::numeric_limits<std::int32_t>::max())
        throw std::bad_alloc();
}

void TableObjectSurface2::AppendPoint(const double* p)
{
    Check(m_surfacePoints.Append(p));
}

// A face's triangles run from its own offset to the next face's offset, so every face counted
// needs exactly one call here, made before its first point or triangle.
void TableObjectSurface2::RecordFaceStart()
{
    m_facePointStarts.push_back(m_surfacePoints.m_count);
    m_faceTriangleStarts.push_back(m_triangles.Count());
}

void TableObjectSurface2::Build(Mode mode, const SurfaceDeviceModel& model, const double* limits,
                                std::int32_t fixedChannel, double fixedValue, const IndexList* faceSets,
                                const std::int32_t* freeFlags, const double* fixedValues)
{
    m_tableClass = 6;
    // Interpolation limits apply here too: more channels than a table holds
    // are refused as memory that cannot be had.
    if (m_axes < 0 || m_axes > kMaxAxes || limits == nullptr)
        throw std::bad_alloc();
    const std::int32_t n = m_axes;
    m_maxima.assign(std::size_t(n), 0.0);
    m_workPoint.assign(std::size_t(n), 0.0);
    m_surfacePoints = PointList(3000, n, nullptr);
    // A held channel outside the axes is treated as if none were held, and the limit surface is
    // then built without one too.
    if (mode == Mode::kOneFixed && (fixedChannel < 0 || fixedChannel >= n))
        mode = Mode::kAll;
    if (mode == Mode::kSubset && (freeFlags == nullptr || fixedValues == nullptr))
        throw std::bad_alloc();

    bool modelOk = model.FillChannelCurves(m_curves) == 0;
    // The call stands to the left of && so that the parameters are requested even when the curves
    // failed.
    modelOk = model.FillParameters(m_record) == 0 && modelOk;
    // With fewer than two axes there is no two-dimensional face. The result is a valid empty
    // table: m_faceCount stays 0, and the single offsets make GetFaceTriangleCount return 0.
    if (n < 2 || !modelOk) {
        AllocateEntries(0);
        m_facePointStarts.push_back(0);
        m_faceTriangleStarts.push_back(0);
        ResetPointIds();
        return;
    }
    for (std::int32_t k = 0; k < n; ++k) {
        // The usable maximum is the lower of the caller's value and the device's amount limit
        // taken back through the curve. From channel 12 on the record has no entry, so the
        // caller's value stands alone.
        double maximum = limits[25 + k];
        if (k < SurfaceDeviceModel::kRecordChannels)
            maximum = std::min(maximum, m_curves.InvertValue(m_record[13 + k], k));
        m_maxima[std::size_t(k)] = maximum;
    }
    m_limit = std::min(m_record[0], limits[0]);

    // The varying channels and the values of the others.
    std::vector<std::int32_t> varying;
    std::vector<double> base(std::size_t(n), 0.0);
    for (std::int32_t k = 0; k < n; ++k) {
        if (mode == Mode::kOneFixed && k == fixedChannel)
            base[std::size_t(k)] = fixedValue;
        else if (mode == Mode::kSubset && freeFlags[k] == 0)
            base[std::size_t(k)] = fixedValues[k];
        else
            varying.push_back(k);
    }
    const std::int32_t m = std::int32_t(varying.size());
    std::unique_ptr<double[]> records;
    std::int64_t cubeFaces = 0;
    EnumerateCubeFaces(m, records, cubeFaces);
    if (cubeFaces > 0 && !records)
        throw std::bad_alloc();
    // Corners are stored face by face, four per face and n values each: corner c of face f starts
    // at (f * 4 + c) * n. With n = 4, corner 1 of face 2 starts at 36. The enumerated records hold
    // only the m varying channels, so they are spread over the full width and scaled by the
    // maxima.
    m_faceCorners.assign(std::size_t(cubeFaces) * 4 * std::size_t(n), 0.0);
    for (std::int64_t f = 0; f < cubeFaces; ++f)
        for (int c = 0; c < 4; ++c) {
            double* corner = m_faceCorners.data() + (f * 4 + c) * n;
            std::copy(base.begin(), base.end(), corner);
            for (std::int32_t j = 0; j < m; ++j) {
                const std::int32_t k = varying[std::size_t(j)];
                corner[k] = records[std::size_t((f * 4 + c) * m + j)] * m_maxima[std::size_t(k)];
            }
        }
    // Provisional: GetFaceFreeAxes checks against this count in the loops below. The final count,
    // without the dropped faces and with the limit pieces, replaces it near the end.
    m_faceCount = std::int32_t(cubeFaces);

    const std::size_t width = std::size_t(n);
    std::vector<double> a(width), b(width), p(width), q(width), r(width);
    bool crossed = false;
    for (std::int32_t f = 0; f < m_faceCount; ++f) {
        std::int32_t free[kMaxAxes];
        std::int32_t freeCount = 0;
        GetFaceFreeAxes(f, free, freeCount);
        // A varying channel whose maximum equals 0 does not move between the corners, so its faces
        // collapse to a line or a point and are skipped.
        if (freeCount != 2)
            continue;
        const double* c0 = m_faceCorners.data() + std::int64_t(f) * 4 * n;
        const double* c1 = c0 + n;
        const double* c2 = c1 + n;
        const double* c3 = c2 + n;
        const double t0 = WeightedTotal(c0), t1 = WeightedTotal(c1), t2 = WeightedTotal(c2), t3 = WeightedTotal(c3);
        // Corner 3 is opposite corner 0 and has both free channels at their far ends. If it stays
        // within the limit, the whole face is kept as one rectangle; if instead corner 0 already
        // reaches the limit, the face is dropped.
        if (t3 <= m_limit) {
            RecordFaceStart();
            AddRectangularFaceGrid(c0, c1, c2, free[0], free[1]);
            continue;
        }
        if (t0 >= m_limit)
            continue;
        crossed = true;
        std::int32_t u = free[0], v = free[1];
        // Free channels are listed in ascending order, which need not match the corner order.
        // After the swap u leads from corner 0 to corner 1, as FaceCrossings and the splits below
        // require.
        if (c1[u] == c0[u])
            std::swap(u, v);
        const double totals[3] = {t0, t1, t2};
        FaceCrossings(c0, n, totals, u, v, a.data(), b.data());
        RecordFaceStart();
        // Both neighbours of corner 0 reach the limit, so what remains is the triangle between
        // corner 0, A and B.
        if (t1 >= m_limit && t2 >= m_limit) {
            AddTriangularFaceGrid(c0, a.data(), b.data(), u, v);
        } else if (t1 >= m_limit) {
            // Corner 2 is still inside, which leaves a trapezoid that is cut at B's u value. With
            // linear curves, weights 1, maxima 1 along u and 0.5 along v, and limit 0.8, A is
            // (0.8, 0) and B is (0.3, 0.5). Then p is (0.3, 0), with the triangle to its right and
            // the rectangle c0, p, c2 to its left.
            p = a;
            p[std::size_t(u)] = b[std::size_t(u)];
            AddTriangularFaceGrid(p.data(), a.data(), b.data(), u, v);
            AddRectangularFaceGrid(c0, p.data(), c2, u, v);
        } else if (t2 >= m_limit) {
            // The mirrored trapezoid: corner 1 is inside and the cut runs at A's v value.
            q = b;
            q[std::size_t(v)] = a[std::size_t(v)];
            AddTriangularFaceGrid(q.data(), a.data(), b.data(), u, v);
            AddRectangularFaceGrid(c0, c1, q.data(), u, v);
        } else {
            // Only corner 3 is cut off, leaving a pentagon of one triangle and three rectangles.
            // With linear curves, weights and maxima 1 and limit 1.5, A is (1, 0.5) and B is (0.5,
            // 1), so R0 is (0.5, 0), R1 is (0, 0.5) and R2 is (0.5, 0.5). The triangle spans R2, A
            // and B, and the rectangles fill the other three quarters.
            p.assign(c1, c1 + n);
            p[std::size_t(u)] = b[std::size_t(u)];  // R0
            q.assign(c2, c2 + n);
            q[std::size_t(v)] = a[std::size_t(v)];  // R1
            r = b;
            r[std::size_t(v)] = a[std::size_t(v)];  // R2
            AddTriangularFaceGrid(r.data(), a.data(), b.data(), u, v);
            AddRectangularFaceGrid(p.data(), c1, r.data(), u, v);
            AddRectangularFaceGrid(q.data(), r.data(), c2, u, v);
            AddRectangularFaceGrid(c0, p.data(), q.data(), u, v);
        }
    }

    // One start was recorded per kept cube face, so this is also the number the first limit piece
    // will get.
    std::int32_t faceCounter = std::int32_t(m_facePointStarts.size());
    // Only the kept cube faces keep their corners, in the order they are kept.
    {
        std::vector<double> kept;
        // The test here has to select the same faces as the sampling loop above. If the two drift
        // apart, stored corners and triangle offsets no longer belong to the same face number.
        for (std::int32_t f = 0; f < m_faceCount; ++f) {
            std::int32_t free[kMaxAxes];
            std::int32_t freeCount = 0;
            GetFaceFreeAxes(f, free, freeCount);
            const double* c0 = m_faceCorners.data() + std::int64_t(f) * 4 * n;
            const double t0 = WeightedTotal(c0), t3 = WeightedTotal(c0 + 3 * n);
            if (freeCount == 2 && (t3 <= m_limit || t0 < m_limit))
                kept.insert(kept.end(), c0, c0 + 4 * n);
        }
        m_faceCorners.swap(kept);
    }
    m_limitPieceAxes.clear();
    // Without a crossed face the limit does not cut the cube's faces, so there is no limit surface
    // to add.
    if (crossed) {
        if (mode == Mode::kSubset)
            BuildLimitSurfaceSubset(faceCounter, freeFlags, fixedValues);
        else
            BuildLimitSurface(*faceSets, faceCounter, mode == Mode::kOneFixed ? fixedChannel : -1, fixedValue);
    }
    m_faceCount = faceCounter;
    // Closing offsets: the last face needs an end as well as a start.
    m_facePointStarts.push_back(m_surfacePoints.m_count);
    m_faceTriangleStarts.push_back(m_triangles.Count());
    AllocateEntries(m_surfacePoints.m_count);
    ResetPointIds();
    m_workPoint.assign(std::size_t(n), 0.0);
}

void TableObjectSurface2::AddRectangularFaceGrid(const double* c0, const double* c1, const double* c2,
                                                 std::int32_t u, std::int32_t v)
{
    const std::int32_t base = m_surfacePoints.m_count;
    // Taking the larger difference makes the result independent of whether c1 or c2 is the
    // neighbour along u. The grid then runs upwards from the lowest corner.
    const double du = std::max(std::fabs(c0[u] - c2[u]), std::fabs(c0[u] - c1[u]));
    const double dv = std::max(std::fabs(c0[v] - c1[v]), std::fabs(c0[v] - c2[v]));
    const std::int32_t nu = SideSamples(m_samplesPerAxis, du, m_maxima[std::size_t(u)]);
    const std::int32_t nv = SideSamples(m_samplesPerAxis, dv, m_maxima[std::size_t(v)]);
    ReserveGrid(std::int64_t(nu) * nv);
    const double mu = std::min({c0[u], c1[u], c2[u]});
    const double mv = std::min({c0[v], c1[v], c2[v]});
    std::vector<double> point(c0, c0 + m_axes);
    for (std::int32_t i = 0; i < nu; ++i)
        for (std::int32_t j = 0; j < nv; ++j) {
            point[std::size_t(u)] = mu + i * du / (nu - 1);
            point[std::size_t(v)] = mv + j * dv / (nv - 1);
            AppendPoint(point.data());
            // Points are appended row by row, so by the time (i, j) is added the other three
            // corners of its cell exist. Each cell is split along the diagonal from (i, j - 1) to
            // (i - 1, j), and both halves turn the same way. With nv = 4, point (1, 1) has number
            // base + 5.
            if (i > 0 && j > 0) {
                auto P = [&](std::int32_t ii, std::int32_t jj) { return base + ii * nv + jj; };
                m_triangles.Append(P(i, j - 1), P(i - 1, j - 1), P(i - 1, j));
                m_triangles.Append(P(i, j), P(i, j - 1), P(i - 1, j));
            }
        }
}

// Samples a right triangle whose right angle lies at the lowest u and the lowest v; the long side
// is a straight line in device values. Both legs use the larger of the two sample counts, because
// row and column steps must meet on that long side.
void TableObjectSurface2::AddTriangularFaceGrid(const double* c0, const double* c1, const double* c2,
                                                std::int32_t u, std::int32_t v)
{
    const std::int32_t base = m_surfacePoints.m_count;
    const double du = std::max(std::fabs(c0[u] - c2[u]), std::fabs(c0[u] - c1[u]));
    const double dv = std::max(std::fabs(c0[v] - c1[v]), std::fabs(c0[v] - c2[v]));
    const std::int32_t count = std::max({SideSamples(m_samplesPerAxis, du, m_maxima[std::size_t(u)]),
                                         SideSamples(m_samplesPerAxis, dv, m_maxima[std::size_t(v)]), 2});
    // Each row is one point shorter than the row before. With count = 4 the rows hold 4, 3, 2 and
    // 1 points, start at offsets 0, 4, 7 and 9, and make 10 points and 9 triangles.
    ReserveGrid(std::int64_t(count) * (count + 1) / 2);
    const double mu = std::min({c0[u], c1[u], c2[u]});
    const double mv = std::min({c0[v], c1[v], c2[v]});
    // Row r starts at base + r * count - r * (r - 1) / 2.
    auto P = [&](std::int32_t row, std::int32_t k) { return base + row * count - row * (row - 1) / 2 + k; };
    std::vector<double> point(c0, c0 + m_axes);
    for (std::int32_t row = 0; row < count; ++row)
        for (std::int32_t k = 0; k < count - row; ++k) {
            point[std::size_t(u)] = mu + row * du / (count - 1);
            point[std::size_t(v)] = mv + k * dv / (count - 1);
            AppendPoint(point.data());
            if (row > 0) {
                if (k > 0)
                    m_triangles.Append(P(row, k), P(row, k - 1), P(row - 1, k));
                m_triangles.Append(P(row, k), P(row - 1, k), P(row - 1, k + 1));
            }
        }
}

std::int32_t TableObjectSurface2::SubdivisionDepth(const std::int32_t* triangle, std::int32_t channel) const
{
    // The size of the triangle is its largest difference in a single channel over its three edges,
    // not a Euclidean length.
    double e = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double* a = m_surfacePoints.Row(triangle[i]);
            const double* b = m_surfacePoints.Row(triangle[j]);
            for (std::int32_t k = 0; k < m_axes; ++k)
                e = std::max(e, std::fabs(a[k] - b[k]));
        }
    const double maximum = channel >= 0 && channel < m_axes ? m_maxima[std::size_t(channel)] : 0.0;
    if (!(maximum > 0.0))
        return 0;
    // Depth is the number of halvings needed to get down to the sampling step. A size of 0.5 with
    // maximum 1 and 11 samples is 5 steps, and ceil(log2(6)) gives depth 3. A triangle of size 0
    // gets depth 0. The cap bounds the depth at 20, which SubdivideTriangle refuses.
    const double steps = std::ceil(std::min(e * (m_samplesPerAxis - 1) / maximum, 1e6));
    return std::int32_t(std::ceil(std::log2(steps + 1.0)));
}

// Splits a triangle into four by its edge midpoints and recurses; triangles are stored only at
// depth 0. Each split adds three points of its own, even where a neighbour has the same midpoint,
// so depth 2 gives 16 triangles and 3 + 12 = 15 new points.
void TableObjectSurface2::SubdivideTriangle(std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t depth)
{
    if (depth <= 0) {
        m_triangles.Append(p0, p1, p2);
        return;
    }
    // 4^depth triangles and about as many points.
    if (depth > 15)
        throw std::bad_alloc();
    ReserveGrid(std::int64_t(1) << (2 * depth));
    std::vector<double> mid(static_cast<std::size_t>(m_axes));
    // The midpoint is put together in a separate buffer and the corners are looked up by number
    // each time, so no pointer into the point list is held across an append.
    auto midpoint = [&](std::int32_t i, std::int32_t j) {
        for (std::int32_t k = 0; k < m_axes; ++k)
            mid[std::size_t(k)] = 0.5 * (m_surfacePoints.Row(i)[k] + m_surfacePoints.Row(j)[k]);
        AppendPoint(mid.data());
        return m_surfacePoints.m_count - 1;
    };
    const std::int32_t m01 = midpoint(p0, p1);
    const std::int32_t m12 = midpoint(p2, p1);
    const std::int32_t m02 = midpoint(p0, p2);
    SubdivideTriangle(p0, m01, m02, depth - 1);
    SubdivideTriangle(p1, m01, m12, depth - 1);
    SubdivideTriangle(p2, m02, m12, depth - 1);
    SubdivideTriangle(m01, m02, m12, depth - 1);
}

// Collects the points where the limit cuts the faces of the cube over the flagged channels and
// triangulates them. On the limit the last flagged channel follows from the others, so the
// triangulation works on the first i - 1 flagged channels while the full points are kept beside
// it.
int TableObjectSurface2::BuildLimitPiece(const std::vector<std::int32_t>& flagged, const double* base,
                                         std::int32_t& faceCounter)
{
    const std::int32_t n = m_axes;
    const std::int32_t i = std::int32_t(flagged.size());
    if (i < 3)
        return 0;  // no two-dimensional face crosses into a surface piece
    std::unique_ptr<double[]> records;
    std::int64_t faces = 0;
    EnumerateCubeFaces(i, records, faces);
    if (faces > 0 && !records)
        return 2;
    PointList s(64, n, nullptr);
    PointList projected(64, i - 1, nullptr);
    const std::size_t width = std::size_t(n);
    std::vector<double> corners(4 * width), a(width), b(width), proj(width);
    std::int32_t lastFirstFree = flagged[0];
    // Neighbouring faces share edges and give the same crossing twice, so repeats are dropped.
    // Both lists grow together, which keeps row k of `projected` the shadow of row k of `s`; the
    // vertex numbers used below depend on that.
    auto add = [&](const double* point) {
        int added = 0;
        Check(s.AppendUnique(point, added));
        if (added) {
            for (std::int32_t j = 0; j < i - 1; ++j)
                proj[std::size_t(j)] = point[flagged[std::size_t(j)]];
            Check(projected.Append(proj.data()));
        }
    };
    for (std::int64_t f = 0; f < faces; ++f) {
        for (int c = 0; c < 4; ++c) {
            double* corner = corners.data() + c * n;
            std::copy_n(base, n, corner);
            for (std::int32_t j = 0; j < i; ++j) {
                const std::int32_t k = flagged[std::size_t(j)];
                corner[k] = records[std::size_t((f * 4 + c) * i + j)] * m_maxima[std::size_t(k)];
            }
        }
        const double* c0 = corners.data();
        const double* c1 = c0 + n;
        const double* c2 = c1 + n;
        std::int32_t u = -1, v = -1;
        for (std::int32_t k = 0; k < n; ++k) {
            if (c1[k] != c0[k] && u < 0)
                u = k;
            if (c2[k] != c0[k] && v < 0)
                v = k;
        }
        // The lowest free channel of the last face supplies the maximum that sets the subdivision
        // step. It is taken before the degenerate faces are skipped; if that face has no free
        // channel the value is n, and SubdivisionDepth answers 0.
        if (f == faces - 1)
            lastFirstFree = std::min(u < 0 ? n : u, v < 0 ? n : v);
        if (u < 0 || v < 0)
            continue;
        const double t0 = WeightedTotal(c0), t1 = WeightedTotal(c1), t2 = WeightedTotal(c2),
                     t3 = WeightedTotal(c2 + n);
        // Same condition as for the clipped cube faces in Build: corner 0 inside, corner 3 beyond
        // the limit.
        if (!(t3 > m_limit && t0 < m_limit))
            continue;
        const double totals[3] = {t0, t1, t2};
        FaceCrossings(c0, n, totals, u, v, a.data(), b.data());
        add(a.data());
        add(b.data());
    }
    if (projected.m_count == 0)
        return 0;
    // The start offsets, the axes list and the counter must advance together, because
    // GetFaceFreeAxes finds a piece by its position after the cube faces. If the triangulation
    // then fails, the face stays in the numbering without triangles.
    RecordFaceStart();
    m_limitPieceAxes.push_back(flagged);
    ++faceCounter;
    std::int32_t error = 0;
    std::unique_ptr<cDelaunayTriangulation> triangulation(CreateDelaunayTriangulation(projected, error));
    if (!triangulation)
        return error;
    PtrArray<TriangleRecord> triangles(10);
    triangulation->CollectTriangles(triangles);
    // Deletes the collected records on every way out, including an exception from the appends
    // below. It is declared after the list it refers to and is therefore destroyed before it.
    struct Owner
    {
        PtrArray<TriangleRecord>& list;
        ~Owner()
        {
            for (std::int32_t k = 0; k < list.m_count; ++k)
                delete list[k];
        }
    } owner{triangles};
    // Triangulation vertices are numbered within this piece; adding `first` turns them into
    // numbers in the shared point list.
    const std::int32_t first = m_surfacePoints.m_count;
    for (std::int32_t k = 0; k < s.m_count; ++k)
        AppendPoint(s.Row(k));
    for (std::int32_t k = 0; k < triangles.m_count; ++k) {
        const std::int32_t t[3] = {first + triangles[k]->m_vertex[0].m_number,
                                   first + triangles[k]->m_vertex[1].m_number,
                                   first + triangles[k]->m_vertex[2].m_number};
        SubdivideTriangle(t[0], t[1], t[2], SubdivisionDepth(t, lastFirstFree));
    }
    return 0;
}

int TableObjectSurface2::BuildLimitSurface(const IndexList& faceSets, std::int32_t& faceCounter,
                                           std::int32_t fixedChannel, double fixedValue)
{
    const std::int32_t n = m_axes;
    std::vector<double> base(std::size_t(n), 0.0);
    // Channels that are neither flagged nor held stay at 0 throughout the piece.
    if (fixedChannel >= 0 && fixedChannel < n)
        base[std::size_t(fixedChannel)] = fixedValue;
    int status = 0;
    for (std::int32_t row = 0; row < faceSets.m_count; ++row) {
        std::vector<std::int32_t> flagged;
        // The held channel stays at its value: it is no free channel of a
        // limit piece.
        for (std::int32_t k = 0; k < n && k < faceSets.m_width; ++k)
            if (faceSets.Row(row)[k] != 0 && k != fixedChannel)
                flagged.push_back(k);
        const int s = BuildLimitPiece(flagged, base.data(), faceCounter);
        // Status 2 stops at once. After another failure the remaining rows are still built, and
        // the last such status is returned.
        if (s == 2)
            return 2;
        if (s != 0)
            status = s;
    }
    return status;
}

int TableObjectSurface2::BuildLimitSurfaceSubset(std::int32_t& faceCounter, const std::int32_t* freeFlags,
                                                 const double* fixedValues)
{
    const std::int32_t n = m_axes;
    std::vector<double> base(std::size_t(n), 0.0);
    std::vector<std::int32_t> flagged;
    // The whole set of free channels forms one piece, unlike BuildLimitSurface, which builds one
    // for each row of flags.
    for (std::int32_t k = 0; k < n; ++k)
        if (freeFlags[k] != 0)
            flagged.push_back(k);
        else
            base[std::size_t(k)] = fixedValues[k];
    return BuildLimitPiece(flagged, base.data(), faceCounter);
}

int TableObjectSurface2::GetGridCoordinates(std::unique_ptr<double[]>& out) const
{
    const std::size_t count = std::size_t(m_surfacePoints.m_count) * std::size_t(m_axes);
    // The extra element keeps the array from being empty when there are no points. A failed
    // allocation is reported as status 2 rather than thrown, and `out` is then left as it was.
    std::unique_ptr<double[]> copy(new (std::nothrow) double[count + 1]);
    if (!copy)
        return 2;
    if (count > 0)
        std::memcpy(copy.get(), m_surfacePoints.m_data, count * sizeof(double));
    out = std::move(copy);
    return 0;
}

void TableObjectSurface2::GetSurfacePoint(std::int32_t index, double* position) const
{
    std::copy_n(m_surfacePoints.Row(index), m_axes, position);
}

std::int32_t TableObjectSurface2::GetFaceTriangleCount(std::int32_t face) const
{
    // The offsets hold one entry more than there are faces, so a face is valid only if a following
    // offset exists.
    if (face < 0 || face + 1 >= std::int32_t(m_faceTriangleStarts.size()))
        return 0;
    return m_faceTriangleStarts[std::size_t(face) + 1] - m_faceTriangleStarts[std::size_t(face)];
}

bool TableObjectSurface2::HasTriangle(std::int32_t face, std::int32_t triangle) const
{
    return face >= 0 && face < m_faceCount && triangle >= 0 && triangle < GetFaceTriangleCount(face);
}

// Vertices are given through m_vertexNumbers, which callers can change through VertexNumbers().
// Until then they equal the point numbers.
int TableObjectSurface2::GetFaceTriangle(std::int32_t face, std::int32_t triangle, std::int32_t* vertices) const
{
    if (!HasTriangle(face, triangle))
        return 23;
    const std::int32_t* t = m_triangles.Triangle(m_faceTriangleStarts[std::size_t(face)] + triangle);
    for (int k = 0; k < 3; ++k)
        vertices[k] = m_vertexNumbers.Row(t[k])[0];
    return 0;
}

int TableObjectSurface2::GetFaceTriangleData(std::int32_t face, std::int32_t triangle, PointList& entries,
                                             PointList& positions) const
{
    if (!HasTriangle(face, triangle))
        return 23;
    const std::int32_t* t = m_triangles.Triangle(m_faceTriangleStarts[std::size_t(face)] + triangle);
    // One missing entry empties `entries`, yet the result is still 0 and `positions` is not
    // touched. Callers have to look at the number of entries before they use either list.
    if (IsMissing(t[0]) || IsMissing(t[1]) || IsMissing(t[2])) {
        Check(entries.Reset(0, m_channels, nullptr));
        return 0;
    }
    std::vector<double> e(3 * std::size_t(m_channels)), p(3 * std::size_t(m_axes));
    for (int k = 0; k < 3; ++k) {
        DecodeEntry(t[k], e.data() + k * m_channels);
        GetSurfacePoint(t[k], p.data() + k * m_axes);
    }
    Check(entries.Reset(3, m_channels, e.data()));
    Check(positions.Reset(3, m_axes, p.data()));
    return 0;
}

// Cube faces are answered from their corners: corners 0 and 3 are opposite, so they differ in
// exactly the free channels. Later face numbers are limit pieces. With 3 axes and 72 stored values
// there are 72 / 12 = 6 cube faces, so face 7 is piece 1.
int TableObjectSurface2::GetFaceFreeAxes(std::int32_t face, std::int32_t* channels, std::int32_t& count) const
{
    count = 0;
    if (face < 0 || face >= m_faceCount)
        return 23;
    const std::int64_t cornerFaces = std::int64_t(m_faceCorners.size()) / (4 * std::max(m_axes, 1));
    if (face >= cornerFaces) {
        // A limit piece: its free channels are those of its face set.
        const std::size_t piece = std::size_t(face - cornerFaces);
        if (piece >= m_limitPieceAxes.size())
            return 23;
        for (std::int32_t k : m_limitPieceAxes[piece])
            channels[count++] = k;
        return 0;
    }
    const double* c0 = m_faceCorners.data() + std::int64_t(face) * 4 * m_axes;
    const double* c3 = c0 + 3 * m_axes;
    for (std::int32_t k = 0; k < m_axes; ++k)
        if (c0[k] != c3[k])
            channels[count++] = k;
    return 0;
}

// Numbers the points 0, 1, 2 and so on in both lists. Build runs it once the points are complete;
// a later call discards any renumbering made through PointIds() or VertexNumbers().
void TableObjectSurface2::ResetPointIds()
{
    std::vector<std::int32_t> ids(std::size_t(std::max(m_surfacePoints.m_count, 0)));
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = std::int32_t(i);
    m_pointIds = IndexList(std::int32_t(ids.size()), 1, ids.empty() ? nullptr : ids.data());
    m_vertexNumbers = IndexList(std::int32_t(ids.size()), 1, ids.empty() ? nullptr : ids.data());
}

double TableObjectSurface2::PointTotal(const double* position) const
{
    double total = 0.0;
    for (std::int32_t k = 0; k < m_axes; ++k)
        total += m_curves.InvertValue(position[k], k);
    return total - 1e-10;
}
