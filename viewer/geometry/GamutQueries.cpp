// Queries of a finished gamut solid: centres, inside tests, surface
// distances, nearest surface points, extremes, vertex moves and text dumps.

#include "viewer/geometry/GamutObject3D.h"
#include "viewer/geometry/GamutObject2D.h"

#include "core/ColorMath.h"
#include "viewer/colour/Interpolation.h"
#include "viewer/colour/LibraryHelpers.h"
#include "viewer/colour/NumericStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// LineHits and SegmentHits stop adding rows at the capacity they are given. The inside tests
// therefore keep a fixed stack buffer of 256 rows of three doubles and never reallocate it.
constexpr int kHitCapacity = 256;

double Distance(const double* a, const double* b)
{
    return std::sqrt(cGamutObject3D::SquaredDistance(a, b));
}

// Each difference is multiplied by its weight before squaring, so an axis with weight 2 and
// difference 3 adds 36, not 18. The result stays squared; a caller that needs a length takes the
// root itself.
double WeightedSquared(const double* x, const double* p, const double* w)
{
    double s = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = w[k] * (x[k] - p[k]);
        s += d * d;
    }
    return s;
}

// Adds point to the first count rows of hits unless an equal row is there.
void AddDistinct(double* hits, int& count, const double* point)
{
    // The comparison is exact, without a tolerance. It removes a crossing that two neighbouring
    // faces report with identical coordinates, while points that differ by rounding stay as
    // separate rows. The caller must make sure there is room for one more row.
    for (int i = 0; i < count; ++i)
        if (hits[3 * i] == point[0] && hits[3 * i + 1] == point[1] && hits[3 * i + 2] == point[2])
            return;
    std::memcpy(hits + 3 * count, point, 3 * sizeof(double));
    ++count;
}

// The inside decision on the crossings of the line through p: p lies between
// the crossing nearest to it and another one.
bool BetweenCrossings(const double* p, const double* hits, int count, double* distance)
{
    // A single crossing cannot enclose p. The distance is left unwritten here, so callers must not
    // read it after a false result unless they set it beforehand.
    if (count < 2)
        return false;
    int nearest = 0;
    double best = Distance(p, hits);
    for (int i = 1; i < count; ++i) {
        const double d = Distance(p, hits + 3 * i);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    if (distance)
        *distance = best;
    const double* r = hits + 3 * nearest;
    for (int i = 0; i < count; ++i) {
        if (i == nearest)
            continue;
        const double* s = hits + 3 * i;
        // All points lie on one line, so p is between r and s exactly when the two partial
        // distances add up to the whole. With crossings at 0 and 10 and p at 4, the sum is 6 + 4 =
        // 10 and p is inside; with p at -2 it is 12 + 2 = 14 against 10, so p is outside. The
        // small tolerance absorbs rounding.
        if (std::fabs(Distance(r, s) - (Distance(p, s) + best)) < 1e-10)
            return true;
    }
    return false;
}

} // namespace

double cGamutObject3D::SquaredDistance(const double* a, const double* b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Computes four reference points: the mean of all vertices, then the means of the vertices in the
// upper half, the middle half and the lower half of the range along the first axis.
// IsInsideNearest aims its line at the first one; SurfaceDistance tries them in turn until one
// gives a usable line.
int cGamutObject3D::ComputeCentres(double* centroid)
{
    double sum[4][3] = {};
    int counts[4] = {0, 0, 0, 0};
    double lo = 1e20, hi = -1e20;
    const std::int32_t n = m_vertices.m_count;
    for (std::int32_t i = 0; i < n; ++i) {
        const double* p = m_vertices[i]->m_pos;
        lo = std::min(lo, p[0]);
        hi = std::max(hi, p[0]);
        for (int k = 0; k < 3; ++k)
            sum[0][k] += p[k];
    }
    // With no vertices the centre is the origin, which avoids a division by zero.
    for (int k = 0; k < 3; ++k)
        m_centres[0][k] = n > 0 ? sum[0][k] / n : 0.0;
    m_centresValid = 1;
    if (centroid)
        std::memcpy(centroid, m_centres[0], 3 * sizeof(double));
    const double r = hi - lo;
    for (std::int32_t i = 0; i < n; ++i) {
        const double* p = m_vertices[i]->m_pos;
        const double x = p[0];
        // The parts overlap. For a range of 0 to 100 a vertex at 60 counts for the upper and the
        // middle part, one at 10 for the lower part only, and one at exactly 50 for the middle
        // part only.
        const bool part[3] = {x > lo + 0.5 * r, lo + 0.25 * r < x && x < lo + 0.75 * r, x < lo + 0.5 * r};
        for (int c = 0; c < 3; ++c)
            if (part[c]) {
                ++counts[c + 1];
                for (int k = 0; k < 3; ++k)
                    sum[c + 1][k] += p[k];
            }
    }
    // A part with four vertices or fewer takes the overall centre instead of its own mean, so all
    // four rows are filled whatever the distribution.
    for (int c = 1; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            m_centres[c][k] = counts[c] > 4 ? sum[c][k] / counts[c] : m_centres[0][k];
    return NumericStatus::Ok;
}

// Builds one grid each for vertices, edges and faces over the common bounding box. The entries are
// list positions, so any removal or reordering in the lists makes the grids invalid. Queries call
// this on demand when a grid is missing.
int cGamutObject3D::BuildSpatialIndexes()
{
    DropSpatialIndexes();
    // No vertices, no box to index.
    if (m_vertices.m_count == 0)
        return NumericStatus::MissingData;
    double lo[3], hi[3], a[3], b[3];
    for (int axis = 0; axis < 3; ++axis) {
        Extremes(axis, a, b);
        lo[axis] = a[axis];
        hi[axis] = b[axis];
    }
    auto cells = [](std::int32_t items) {
        // Gives the largest n whose cube does not exceed the item count, which is about one item
        // per cell. 100 items give 4 cells per axis, since 64 <= 100 < 125; 27 items give 3 even
        // if the cube root is truncated to 2 first.
        std::int32_t n = std::int32_t(std::cbrt(double(items)));
        // The cube root of an exact cube can come out just below it.
        while (std::int64_t(n + 1) * (n + 1) * (n + 1) <= items)
            ++n;
        return n;
    };
    try {
        const std::int32_t nv = cells(m_vertices.m_count), ne = cells(m_edges.m_count),
                           nf = cells(m_faces.m_count);
        const std::int32_t cv[3] = {nv, nv, nv}, ce[3] = {ne, ne, ne}, cf[3] = {nf, nf, nf};
        // The grids are filled through local owners and moved into the members only at the end. A
        // failure on the way frees them and leaves the solid without any index, never with a
        // partly filled one.
        auto vertexIndex = std::make_unique<GridIndex3D>(cv, lo, hi, m_vertices.m_count);
        auto edgeIndex = std::make_unique<GridIndex3D>(ce, lo, hi, m_edges.m_count);
        auto faceIndex = std::make_unique<GridIndex3D>(cf, lo, hi, m_faces.m_count);
        PointList pts;
        for (std::int32_t i = 0; i < m_vertices.m_count; ++i) {
            if (pts.Reset(1, 3, m_vertices[i]->m_pos) != NumericStatus::Ok ||
                vertexIndex->Insert(i, pts) != NumericStatus::Ok)
                return NumericStatus::NoMemory;
        }
        for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
            const GamutEdge* e = m_edges[i];
            double rows[6];
            std::memcpy(rows, e->m_end[0]->m_pos, 3 * sizeof(double));
            std::memcpy(rows + 3, e->m_end[1]->m_pos, 3 * sizeof(double));
            if (pts.Reset(2, 3, rows) != NumericStatus::Ok || edgeIndex->Insert(i, pts) != NumericStatus::Ok)
                return NumericStatus::NoMemory;
        }
        for (std::int32_t i = 0; i < m_faces.m_count; ++i) {
            if (pts.Reset(3, 3, m_faces[i]->m_cornerPos) != NumericStatus::Ok ||
                faceIndex->Insert(i, pts) != NumericStatus::Ok)
                return NumericStatus::NoMemory;
        }
        m_vertexIndex = std::move(vertexIndex);
        m_edgeIndex = std::move(edgeIndex);
        m_faceIndex = std::move(faceIndex);
    } catch (const std::bad_alloc&) {
        return NumericStatus::NoMemory;
    }
    return NumericStatus::Ok;
}

void cGamutObject3D::DropSpatialIndexes()
{
    m_vertexIndex.reset();
    m_edgeIndex.reset();
    m_faceIndex.reset();
}

// count is both input and output: it brings the capacity of hits in rows and returns the number of
// distinct crossings found. It is set to zero before the indexes are needed, so a failed build
// reads as no crossings. The line is not limited to the stretch between p and q.
bool cGamutObject3D::LineHits(const double* p, const double* q, double* hits, int& count)
{
    const int capacity = count;
    count = 0;
    if ((!m_faceIndex || !m_vertexIndex || !m_edgeIndex) && BuildSpatialIndexes() != NumericStatus::Ok)
        return false;
    // The face index keeps its own search state already, so the candidate
    // list is kept with it: a query then allocates nothing.
    IndexList& candidates = m_lineCandidates;
    // The grid only narrows the faces down to those in cells the line passes; each candidate still
    // gets the exact test below. Since the candidate list is a member, two calls on the same
    // object must not overlap.
    m_faceIndex->CellsOnLine(p, q, candidates);
    for (std::int32_t i = 0; i < candidates.m_count && count < capacity; ++i) {
        const std::int32_t id = candidates.Row(i)[0];
        if (id < 0 || id >= m_faces.m_count)
            continue;
        double point[3];
        if (m_faces[id]->LineHitCached(q, p, point))
            AddDistinct(hits, count, point);
    }
    return count >= 1;
}

// Tests the faces in list order and stops at the first hit, so out is some crossing of the segment
// and not necessarily the one closest to p. It scans the whole list without the grids, which is
// why it can be const.
bool cGamutObject3D::AnySegmentHit(const double* p, const double* q, double* out) const
{
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        if (m_faces[i]->SegmentHitCached(q, p, out))
            return true;
    return false;
}

// Uses count as LineHits does, capacity in and number of rows out, but scans every face until the
// buffer is full and accepts only crossings within the segment.
bool cGamutObject3D::SegmentHits(const double* p, const double* q, double* hits, int& count) const
{
    const int capacity = count;
    count = 0;
    for (std::int32_t i = 0; i < m_faces.m_count && count < capacity; ++i) {
        double point[3];
        if (m_faces[i]->SegmentHitCached(q, p, point))
            AddDistinct(hits, count, point);
    }
    return count >= 1;
}

bool cGamutObject3D::IsInside(const double* p)
{
    return IsInsideNearest(p, nullptr);
}

// Sends a line from p through the overall centre and judges p by its crossings with the surface.
// The distance is measured along this line to the nearest crossing, so it is not in general the
// shortest distance to the surface; NearestSurfacePoint searches for that. It is written only when
// at least two crossings were found.
bool cGamutObject3D::IsInsideNearest(const double* p, double* distance)
{
    if (!m_centresValid)
        ComputeCentres();
    double hits[3 * kHitCapacity]; // only the first count rows are written and read
    int count = kHitCapacity;
    LineHits(p, m_centres[0], hits, count);
    return BetweenCrossings(p, hits, count, distance);
}

// Decides inside or outside by counting crossings along a line through one of the four centres,
// and reports the distance along that line to the closest crossing. Unlike IsInsideNearest it also
// handles a line that leaves the solid and enters it again. A false result can come with a
// distance or without one, so the caller should preset it.
bool cGamutObject3D::SurfaceDistance(const double* p, double* distance)
{
    if (!m_centresValid)
        ComputeCentres();
    double hits[3 * kHitCapacity];
    PointList h;
    h.Resize(0, 3);
    for (int c = 0; c < 4; ++c) {
        int count = kHitCapacity;
        LineHits(p, m_centres[c], hits, count);
        // A line with fewer than two crossings says nothing about p, so the next centre is tried.
        if (count > 1) {
            for (int i = 0; i < count; ++i) {
                int added = 0;
                if (h.AppendIfFar(hits + 3 * i, 1e-12, added) != NumericStatus::Ok)
                    return false;
            }
            // A line enters and leaves a closed surface in pairs, so an even number of distinct
            // crossings is taken as usable. An odd number, as when the line touches a corner or an
            // edge, is dropped and another centre gives a different line.
            if (h.m_count >= 2 && h.m_count % 2 == 0)
                break;
            // Even with an odd count p can be settled if it coincides with a crossing: a squared
            // distance below 1e-24 means closer than 1e-12, and p then counts as inside.
            for (std::int32_t i = 0; i < h.m_count; ++i)
                if (SquaredDistance(h.Row(i), p) < 1e-24) {
                    if (distance)
                        *distance = Distance(h.Row(i), p);
                    return true;
                }
        }
        // Crossings of different lines must not be mixed, so the list is emptied before the next
        // centre. After the last centre it stays empty and the check below returns false.
        h.Resize(0, 3);
    }
    if (h.m_count < 2)
        return false;

    // The axis along which P and the crossings spread most.
    double lo[3], hi[3];
    // The widest axis is used because comparing coordinates along the line is meaningless on an
    // axis where the line hardly moves.
    for (int k = 0; k < 3; ++k)
        lo[k] = hi[k] = p[k];
    for (std::int32_t i = 0; i < h.m_count; ++i)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], h.Row(i)[k]);
            hi[k] = std::max(hi[k], h.Row(i)[k]);
        }
    const double ext[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const int axis = (ext[0] >= ext[1] && ext[0] >= ext[2]) ? 0 : (ext[1] >= ext[2] ? 1 : 2);
    // These become the outermost crossings on either side of p, not the closest ones. low later
    // serves as the origin from which all others are ordered.
    int low = -1, high = -1;
    for (std::int32_t i = 0; i < h.m_count; ++i) {
        const double x = h.Row(i)[axis];
        if (x <= p[axis] && (low < 0 || x <= h.Row(low)[axis]))
            low = i;
        if (x >= p[axis] && (high < 0 || x >= h.Row(high)[axis]))
            high = i;
    }
    // All crossings lie on one side of p, so p is outside. The distance to the nearest of them is
    // still reported.
    if (low < 0 || high < 0) {
        double nearest = 1e300;
        for (std::int32_t i = 0; i < h.m_count; ++i)
            nearest = std::min(nearest, Distance(p, h.Row(i)));
        if (distance)
            *distance = nearest;
        return false;
    }
    // With just two crossings, one on each side, p is between them and no sorting is needed.
    if (h.m_count == 2) {
        if (distance)
            *distance = std::min(Distance(p, h.Row(0)), Distance(p, h.Row(1)));
        return true;
    }
    // P and the crossings in order of their distance from the low crossing;
    // P is entry n.
    const int n = h.m_count;
    // Squared distances from the outermost low crossing grow steadily along the line, so sorting
    // by them gives the order of the points without a direction vector. The order array is sorted
    // along with the keys and tells which entry is p.
    std::vector<double> keys(std::size_t(n) + 1);
    std::vector<int> order(std::size_t(n) + 1);
    const double* origin = h.Row(low);
    for (int i = 0; i < n; ++i) {
        keys[std::size_t(i)] = SquaredDistance(h.Row(i), origin);
        order[std::size_t(i)] = i;
    }
    keys[std::size_t(n)] = SquaredDistance(p, origin);
    order[std::size_t(n)] = n;
    HeapSortWithIndex(n + 1, keys.data(), order.data());
    // k becomes the number of crossings that lie before p in the sorted order.
    int k = 0;
    while (order[std::size_t(k)] != n)
        ++k;
    auto at = [&](int i) { return order[std::size_t(i)] == n ? p : h.Row(order[std::size_t(i)]); };
    double d = 1e300;
    // In sorted order only the direct neighbours of p can be the closest crossings, so at most two
    // distances are compared.
    if (k > 0)
        d = Distance(p, at(k - 1));
    if (k < n)
        d = std::min(d, Distance(p, at(k + 1)));
    if (distance)
        *distance = d;
    // An odd number of crossings before p means the line is inside the solid there. With crossings
    // at 0, 3, 5 and 9, p at 4 has two before it and is outside, while p at 7 has three and is
    // inside. A p lying exactly on a crossing counts as inside whatever its place in the order.
    return k % 2 == 1 || d == 0.0;
}

// Finds the surface point with the smallest weighted distance by searching vertices, then edges,
// then faces. All three weights must be nonzero because their reciprocals are needed for the face
// projection. If the indexes cannot be built, out is left untouched; after that point it is
// written even when a search fails.
int cGamutObject3D::NearestSurfacePoint(const double* p, double* out, const double* weights)
{
    if (!m_faceIndex || !m_vertexIndex || !m_edgeIndex) {
        const int status = BuildSpatialIndexes();
        if (status != NumericStatus::Ok)
            return status;
    }
    // best holds a squared weighted distance, and 1e20 marks that nothing was found yet. Since
    // bestPoint starts as p, a search without any candidate returns p itself.
    double best = 1e20;
    double bestPoint[3] = {p[0], p[1], p[2]};
    const double inverse[3] = {1.0 / weights[0], 1.0 / weights[1], 1.0 / weights[2]};
    IndexList items;
    // One ring search per index: each candidate offers its nearest point.
    auto search = [&](GridIndex3D& index, auto&& candidate) {
        int status = index.BeginNearest(p, weights, items);
        while (status == NumericStatus::Ok && items.m_count > 0) {
            for (std::int32_t i = 0; i < items.m_count; ++i) {
                double point[3];
                if (!candidate(items.Row(i)[0], point))
                    continue;
                const double d = WeightedSquared(point, p, weights);
                if (d < best) {
                    best = d;
                    std::memcpy(bestPoint, point, sizeof point);
                }
            }
            // Once a point is known, further rings are limited by it; until then the search just
            // widens.
            status = best != 1e20 ? index.NextRingWithin(bestPoint, items) : index.ExpandRing(items);
        }
        return status;
    };
    // Vertices come first because each one offers a point without any projection, which gives the
    // later searches an early bound.
    int status = search(*m_vertexIndex, [&](std::int32_t id, double* point) {
        if (id < 0 || id >= m_vertices.m_count)
            return false;
        std::memcpy(point, m_vertices[id]->m_pos, 3 * sizeof(double));
        return true;
    });
    if (status == NumericStatus::Ok)
        status = search(*m_edgeIndex, [&](std::int32_t id, double* point) {
            return id >= 0 && id < m_edges.m_count && m_edges[id]->FootOnSegment(p, point, weights);
        });
    if (status == NumericStatus::Ok)
        status = search(*m_faceIndex, [&](std::int32_t id, double* point) {
            return id >= 0 && id < m_faces.m_count && m_faces[id]->ProjectWeightedInside(p, point, weights, inverse);
        });
    std::memcpy(out, bestPoint, sizeof bestPoint);
    return status;
}

// Picks the nearest vertex whose hue is within the tolerance, then refines the result on the edges
// and faces that meet at that vertex. The search is local: a nearer point on a face that does not
// touch the chosen vertex is not considered. It needs no spatial index.
int cGamutObject3D::NearestSurfacePointAtHue(const double* p, double* out, const double* weights,
                                             double hueTolerance)
{
    const std::int32_t n = m_vertices.m_count;
    if (n == 0)
        return NumericStatus::MissingData;
    if (m_hueCache.m_count != n) {
        if (m_hueCache.Resize(n, 1) != NumericStatus::Ok)
            return NumericStatus::NoMemory;
        for (std::int32_t i = 0; i < n; ++i) {
            double lch[3];
            LabToLCh(m_vertices[i]->m_pos, lch);
            m_hueCache.Row(i)[0] = lch[2];
        }
    }
    double lch[3];
    LabToLCh(p, lch);
    // Close to the neutral axis the hue angle is unstable, as tiny changes in a and b swing it
    // widely. Below a chroma of 4 the hue condition is therefore ignored.
    const bool grey = lch[1] < 4.0;
    std::int32_t nearest = -1;
    double best = 1e20;
    for (std::int32_t i = 0; i < n; ++i) {
        if (!grey && std::fabs(HueAngleDifference(m_hueCache.Row(i)[0], lch[2])) > hueTolerance)
            continue;
        const double d = WeightedSquared(m_vertices[i]->m_pos, p, weights);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    // No vertex has a matching hue, so the nearest vertex of any hue is taken instead of failing.
    if (nearest < 0) {
        best = 1e20;
        for (std::int32_t i = 0; i < n; ++i) {
            const double d = WeightedSquared(m_vertices[i]->m_pos, p, weights);
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
    }
    const GamutVertex* v = m_vertices[nearest];
    double d = std::sqrt(best);
    double bestPoint[3];
    std::memcpy(bestPoint, v->m_pos, sizeof bestPoint);
    HullVertex probe;
    // Takes over the projected point in probe if the projection succeeded and lies nearer than the
    // best so far. The comparison is strict, so a face offered twice, through two of its edges,
    // changes nothing the second time.
    auto offer = [&](bool within) {
        if (!within)
            return;
        const double dd = std::sqrt(WeightedSquared(probe.m_pos, p, weights));
        if (dd < d) {
            d = dd;
            std::memcpy(bestPoint, probe.m_pos, sizeof bestPoint);
        }
    };
    for (std::int32_t e = 0; e < v->EdgeCount(); ++e)
        offer(v->EdgeAt(e)->ProjectPoint(p, probe, weights));
    for (std::int32_t e = 0; e < v->EdgeCount(); ++e) {
        const HullEdge* edge = v->EdgeAt(e);
        for (std::int32_t f = 0; f < edge->FaceCount(); ++f)
            offer(edge->FaceAt(f)->ProjectWeighted(p, probe, weights));
    }
    std::memcpy(out, bestPoint, sizeof bestPoint);
    return NumericStatus::Ok;
}

void cGamutObject3D::Extremes(int axis, double* lowest, double* highest) const
{
    VertexExtremes(m_vertices, axis, lowest, highest);
}

// Recomputes what edges and faces derive from their vertices. It has to run after any change to
// vertex positions, as the methods below do.
void cGamutObject3D::RefreshGeometry()
{
    for (std::int32_t i = 0; i < m_edges.m_count; ++i)
        m_edges[i]->UpdateLength();
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        m_faces[i]->Refresh();
}

// Maps the present range of one axis linearly onto lower to upper. With a range of 10 to 90 mapped
// onto 0 to 100, a vertex at 30 becomes 100 * 20 / 80 = 25. The parameters are checked before
// anything is changed, so a failing call leaves the solid as it was.
int cGamutObject3D::RescaleAxis(int axis, double lower, double upper)
{
    if (axis < 0 || axis > 2)
        return NumericStatus::BadParameter;
    double lo[3], hi[3];
    Extremes(axis, lo, hi);
    const double a = lo[axis], b = hi[axis];
    // Without an extent there is nothing to map: dividing by it would turn
    // every coordinate into NaN.
    if (!(b > a))
        return NumericStatus::BadParameter;
    // The grids were filled from the old positions and box. They are built again by the next query
    // that needs them.
    DropSpatialIndexes();
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i) {
        double& x = m_vertices[i]->m_pos[axis];
        x = lower + (upper - lower) * (x - a) / (b - a);
    }
    RefreshGeometry();
    return NumericStatus::Ok;
}

void cGamutObject3D::ClampAxis(int axis, double lower, double upper)
{
    if (axis < 0 || axis > 2)
        return;
    DropSpatialIndexes();
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i) {
        double& x = m_vertices[i]->m_pos[axis];
        // Limits to 0 and 100 turn -5 into 0 and 103 into 100. The lower limit is applied last, so
        // it wins if the two are given in the wrong order.
        x = std::max(std::min(x, upper), lower);
    }
    RefreshGeometry();
}

std::int32_t cGamutObject3D::MaxVertexId() const
{
    // Starting from the counter keeps the result at or above m_nextId, even when the vertices have
    // lower numbers or there are none.
    std::int32_t id = m_nextId;
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
        id = std::max(id, m_vertices[i]->m_number);
    return id;
}

// Writes one row per vertex in list order, the order SetVertices expects back. The first vertex
// sets the number of extra values for all: a vertex with fewer is padded with zeros, and surplus
// values of one with more are left out.
int cGamutObject3D::ExportVertices(PointList& positions, PointList& extras) const
{
    const std::int32_t n = m_vertices.m_count;
    const std::int32_t dim = n > 0 ? std::max<std::int32_t>(m_vertices[0]->m_valueCount, 0) : 0;
    if (positions.Resize(n, 3) != NumericStatus::Ok || extras.Resize(n, dim) != NumericStatus::Ok)
        return NumericStatus::NoMemory;
    for (std::int32_t i = 0; i < n; ++i) {
        const GamutVertex* v = m_vertices[i];
        std::memcpy(positions.Row(i), v->m_pos, 3 * sizeof(double));
        for (std::int32_t k = 0; k < dim; ++k)
            extras.Row(i)[k] = k < v->m_valueCount ? v->m_values[k] : 0.0;
    }
    return NumericStatus::Ok;
}

// Row i goes to vertex i, so both lists must have exactly one row per vertex. This is checked
// before the first write, and a mismatch changes nothing.
int cGamutObject3D::SetVertices(const PointList& positions, const PointList& extras)
{
    const std::int32_t n = m_vertices.m_count;
    if (positions.m_count != n || extras.m_count != n || positions.m_dim < 3 || extras.m_dim < 0)
        return 6;
    try {
        for (std::int32_t i = 0; i < n; ++i) {
            GamutVertex* v = m_vertices[i];
            std::memcpy(v->m_pos, positions.Row(i), 3 * sizeof(double));
            v->SetValues(extras.m_dim > 0 ? extras.Row(i) : nullptr, extras.m_dim);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory midway leaves the earlier vertices with new data and the rest with
        // old data. Nothing is rolled back, but edges and faces are brought in line with this
        // mixed state.
        RefreshGeometry();
        return NumericStatus::NoMemory;
    }
    RefreshGeometry();
    return NumericStatus::Ok;
}

// ---- dumps ----

namespace {

// Each text carries its own line end, so it closes the row of a face in the dumps.
const char* ClassText(std::int32_t code)
{
    switch (code) {
    case 1: return "normal intersection\n";
    case 2: return "coplanar exclude\n";
    case 3: return "coplanar include\n";
    default: return "no intersection\n";
    }
}

// The cast relies on every face of the solid being a GamutFace. An empty slot prints as -1.
long FaceNumber(const HullFace* f)
{
    return f ? long(static_cast<const GamutFace*>(f)->m_faceNumber) : -1L;
}

long EdgeNumber(const HullEdge* e)
{
    return e ? long(e->m_index) : -1L;
}

} // namespace

// Returns null when no diagnostics folder is set, which makes every dump a quiet no-op that
// reports false. The name has to be a plain file name: one with a slash, or one of the two
// directory names, is refused. An existing file is overwritten, and the caller has to close the
// stream.
std::FILE* cGamutObject3D::OpenDump(const char* name) const
{
    const std::string& folder = m_diagnosticsFolder;
    if (folder.empty() || !name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 ||
        std::strcmp(name, "..") == 0)
        return nullptr;
    const std::string path = folder + "/" + name;
    return std::fopen(path.c_str(), "w");
}

bool cGamutObject3D::DumpPoints()
{
    const DumpFile file(OpenDump("gamutobjectpoints.txt"));
    if (!file)
        return false;
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i) {
        const double* p = m_vertices[i]->m_pos;
        std::fprintf(file.get(), "%lf %lf %lf\n", p[0], p[1], p[2]);
    }
    return std::ferror(file.get()) == 0;
}

bool cGamutObject3D::DumpTopology(const char* name)
{
    const DumpFile file(OpenDump(name));
    if (!file)
        return false;
    std::FILE* f = file.get();
    // Edge and face rows refer to each other by number, so both lists are numbered by position
    // first. This changes the objects, and it happens only if the file could be opened; other code
    // must not count on a dump for its numbering.
    for (std::int32_t i = 0; i < m_edges.m_count; ++i)
        m_edges[i]->m_index = i;
    for (std::int32_t i = 0; i < m_faces.m_count; ++i)
        m_faces[i]->m_faceNumber = i;
    std::fprintf(f, "Vertices\n");
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i) {
        const GamutVertex* v = m_vertices[i];
        // Vertex rows give both the list position and m_number. Edge and face rows name their
        // vertices by m_number.
        std::fprintf(f, "%ld\t%ld\t%lf\t%lf\t%lf\t", long(i), long(v->m_number), v->m_pos[0], v->m_pos[1],
                     v->m_pos[2]);
        for (std::int32_t e = 0; e < v->EdgeCount(); ++e)
            std::fprintf(f, "%ld\t", EdgeNumber(v->EdgeAt(e)));
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "Edges\n");
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        const GamutEdge* e = m_edges[i];
        std::fprintf(f, "%ld\t%ld\t%ld\t%ld\t%ld\t\t%ld\t", long(e->m_index), long(e->m_end[0]->m_number),
                     long(e->m_end[1]->m_number), FaceNumber(e->m_face[0]), FaceNumber(e->m_face[1]),
                     long(e->m_moreFaces.m_count));
        for (std::int32_t k = 0; k < e->m_moreFaces.m_count; ++k)
            std::fprintf(f, "%ld\t", FaceNumber(e->m_moreFaces[k]));
        std::fprintf(f, "\n");
    }
    std::fprintf(f, "Faces\n");
    for (std::int32_t i = 0; i < m_faces.m_count; ++i) {
        const GamutFace* face = m_faces[i];
        std::fprintf(f, "%ld\t%ld\t\t%ld\t%ld\t%ld\t\t%ld\t%ld\t%ld\t\t", long(i), long(face->m_faceNumber),
                     long(face->m_corner[0]->m_number), long(face->m_corner[1]->m_number),
                     long(face->m_corner[2]->m_number), EdgeNumber(face->m_edge[0]), EdgeNumber(face->m_edge[1]),
                     EdgeNumber(face->m_edge[2]));
        std::fputs(ClassText(face->m_code), f);
    }
    return std::ferror(f) == 0;
}

// The list passed in may differ from the solid's own. The first column is the position in that
// list, while the edge columns show whatever numbers the edges last received.
bool cGamutObject3D::DumpFaceList(const char* name, const PtrArray<GamutFace>& faces)
{
    const DumpFile file(OpenDump(name));
    if (!file)
        return false;
    for (std::int32_t i = 0; i < faces.m_count; ++i) {
        const GamutFace* face = faces[i];
        std::fprintf(file.get(), "%ld\t\t%ld\t%ld\t%ld\t\t%ld\t%ld\t%ld\t", long(i), long(face->m_corner[0]->m_number),
                     long(face->m_corner[1]->m_number), long(face->m_corner[2]->m_number), EdgeNumber(face->m_edge[0]),
                     EdgeNumber(face->m_edge[1]), EdgeNumber(face->m_edge[2]));
        std::fputs(ClassText(face->m_code), file.get());
    }
    return std::ferror(file.get()) == 0;
}

bool cGamutObject3D::DumpFaceTriangles(const char* name, const PtrArray<GamutFace>& faces)
{
    const DumpFile file(OpenDump(name));
    if (!file)
        return false;
    // The first corner is written again as the fourth point, so each face gives a closed outline.
    for (std::int32_t i = 0; i < faces.m_count; ++i)
        for (int k = 0; k < 4; ++k) {
            const HullVertex* v = faces[i]->m_corner[k % 3];
            std::fprintf(file.get(), "%lf\t%lf\t%lf\t%ld\n", v->m_pos[0], v->m_pos[1], v->m_pos[2], long(v->m_number));
        }
    return std::ferror(file.get()) == 0;
}

bool cGamutObject3D::DumpOpenEdgePoints(const char* name, bool faces)
{
    const DumpFile file(OpenDump(name));
    if (!file)
        return false;
    // An edge with just one face borders a hole or a flap. Each such edge gives three points: the
    // corners of its face, or its start, end and start again, so both kinds of dump have the same
    // layout.
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        const GamutEdge* e = m_edges[i];
        if (e->FaceCount() != 1)
            continue;
        // Either of the two slots can hold the only face.
        const HullFace* face = e->m_face[0] ? e->m_face[0] : e->m_face[1];
        const HullVertex* points[3] = {e->m_end[0], e->m_end[1], e->m_end[0]};
        if (faces)
            std::copy(face->m_corner, face->m_corner + 3, points);
        for (const HullVertex* v : points)
            std::fprintf(file.get(), "%lf\t%lf\t%lf\n", v->m_pos[0], v->m_pos[1], v->m_pos[2]);
    }
    return std::ferror(file.get()) == 0;
}

bool cGamutObject3D::DumpOpenEdgeFaces(const char* name)
{
    return DumpOpenEdgePoints(name, true);
}

bool cGamutObject3D::DumpOpenEdges(const char* name)
{
    return DumpOpenEdgePoints(name, false);
}

// Unlike DumpTopology this renumbers nothing, so the face columns show the numbers last given to
// the faces.
bool cGamutObject3D::DumpEdgeList(const char* name, const PtrArray<GamutEdge>& edges)
{
    const DumpFile file(OpenDump(name));
    if (!file)
        return false;
    std::FILE* f = file.get();
    for (std::int32_t i = 0; i < edges.m_count; ++i) {
        const GamutEdge* e = edges[i];
        std::fprintf(f, "%ld\t%ld\t%ld\t%ld\t%ld\t%ld\t\t%ld\t", long(i), long(e->m_tag), long(e->m_end[0]->m_number),
                     long(e->m_end[1]->m_number), FaceNumber(e->m_face[0]), FaceNumber(e->m_face[1]),
                     long(e->m_moreFaces.m_count));
        for (std::int32_t k = 0; k < e->m_moreFaces.m_count; ++k)
            std::fprintf(f, "%ld\t", FaceNumber(e->m_moreFaces[k]));
        std::fputs(e->m_outside ? "Edge on Outside\n" : "Edge Inside\n", f);
    }
    return std::ferror(f) == 0;
}
