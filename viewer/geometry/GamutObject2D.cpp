/*
 * Builds closed polygons out of point rows and finds nearest points and extreme coordinates on
 * them. All corners are appended before the first side, because a side takes its end points from
 * the corner list by index. Both lists hold raw pointers, which Clear deletes on destruction and
 * when a constructor fails.
 */
#include "viewer/geometry/GamutObject2D.h"

#include <cmath>
#include <cstring>
#include <memory>

void cGamutObject2D::AddCorners(const PointList& points)
{
    for (std::int32_t k = 0; k < points.m_count; ++k) {
        double p[3] = {0.0, 0.0, 0.0};
        // Rows with fewer than three coordinates are padded with zeros: a two-dimensional row (5,
        // 7) gives the corner (5, 7, 0).
        std::memcpy(p, points.Row(k), std::size_t(points.m_dim < 3 ? points.m_dim : 3) * sizeof(double));
        auto v = std::make_unique<HullVertex>(p, 0);
        m_vertices.Append(v.get());
        v.release();
    }
}

void cGamutObject2D::AddSide(std::int32_t from, std::int32_t to)
{
    auto e = std::make_unique<HullEdge>(m_vertices[from], m_vertices[to], 0);
    m_edges.Append(e.get());
    HullEdge* made = e.release();
    made->m_end[0]->AddEdge(made);
    // A polygon of one point has a side from that corner to itself, which is entered in the
    // corner's list once.
    if (made->m_end[1] != made->m_end[0])
        made->m_end[1]->AddEdge(made);
}

cGamutObject2D::cGamutObject2D(const PointList& points)
{
    try {
        AddCorners(points);
        const std::int32_t count = m_vertices.m_count;
        for (std::int32_t k = 1; k <= count; ++k)
            AddSide(k - 1, k == count ? 0 : k);
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the parts built so far are
        // deleted here.
        Clear();
        throw;
    }
}

cGamutObject2D::cGamutObject2D(const PointList& points, const IndexList& contourEnds)
{
    try {
        AddCorners(points);
        const std::int32_t count = m_vertices.m_count;
        std::int32_t s = 0;
        for (std::int32_t j = 0; j < contourEnds.m_count && contourEnds.m_width >= 1; ++j) {
            const std::int32_t t = contourEnds.Row(j)[0];
            // With ends 3 and 7 the sides are 0-1, 1-2, 2-0, then 3-4, 4-5, 5-6, 6-3. Corners
            // after the last accepted end stay in the vertex list without sides.
            if (t <= s || t > count)
                break;
            for (std::int32_t k = s; k < t - 1; ++k)
                AddSide(k, k + 1);
            AddSide(t - 1, s);
            s = t;
        }
    } catch (...) {
        Clear();
        throw;
    }
}

cGamutObject2D::~cGamutObject2D()
{
    Clear();
}

void cGamutObject2D::Clear()
{
    // Everything goes: the corners' edge lists are dropped first, so no side
    // searches them on the way out (quadratic in a corner's sides).
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i)
        m_vertices[i]->m_incident.Free();
    for (std::int32_t i = m_edges.m_count - 1; i >= 0; --i) {
        HullEdge* e = m_edges[i];
        m_edges.RemoveAt(i);
        delete e;
    }
    for (std::int32_t i = m_vertices.m_count - 1; i >= 0; --i) {
        HullVertex* v = m_vertices[i];
        m_vertices.RemoveAt(i);
        v->Destroy();
        delete v;
    }
}

// Tries the corners first, then the query's foot on each side. Weights scale the coordinate
// differences before squaring; null means 1 for each. When nothing is found, as with no corners,
// out is left untouched.
void cGamutObject2D::NearestPoint(const double* q, double* out, const double* weights) const
{
    const double ones[3] = {1.0, 1.0, 1.0};
    const double* w = weights ? weights : ones;
    double best = 1e20;
    const double* answer = nullptr;
    for (std::int32_t i = 0; i < m_vertices.m_count; ++i) {
        const double* x = m_vertices[i]->m_pos;
        double s = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = w[k] * (q[k] - x[k]);
            s += d * d;
        }
        if (s < best) {
            best = s;
            answer = x;
        }
    }
    double result[3] = {0.0, 0.0, 0.0};
    if (answer)
        std::memcpy(result, answer, sizeof result);
    // The corner pass compares squares and the side pass plain distances, so a best square of 25
    // becomes a bound of 5.
    double bound = std::sqrt(best);
    HullVertex foot;
    for (std::int32_t i = 0; i < m_edges.m_count; ++i) {
        if (!m_edges[i]->ProjectPoint(q, foot, w))
            continue;
        double s = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double d = w[k] * (q[k] - foot.m_pos[k]);
            s += d * d;
        }
        const double dist = std::sqrt(s);
        if (dist < bound) {
            bound = dist;
            std::memcpy(result, foot.m_pos, sizeof result);
            answer = result;
        }
    }
    if (answer)
        std::memcpy(out, result, sizeof result);
}

std::int32_t VertexExtremes(const PtrArray<HullVertex>& vertices, int axis, double* lowest, double* highest)
{
    if (axis < 0 || axis > 2)
        return 0;
    lowest[axis] = 1e20;
    // Only the chosen axis is seeded, so with no vertices the other two coordinates keep the
    // caller's values. On equal coordinates the first vertex wins.
    highest[axis] = -1e20;
    for (std::int32_t i = 0; i < vertices.m_count; ++i) {
        const double* x = vertices[i]->m_pos;
        if (x[axis] < lowest[axis])
            std::memcpy(lowest, x, 3 * sizeof(double));
        if (x[axis] > highest[axis])
            std::memcpy(highest, x, 3 * sizeof(double));
    }
    return vertices.m_count;
}

std::int32_t cGamutObject2D::Extremes(int axis, double* lowest, double* highest) const
{
    return VertexExtremes(m_vertices, axis, lowest, highest);
}
