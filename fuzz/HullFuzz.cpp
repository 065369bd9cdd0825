// The hull builders on point sets from the input: the 3-D hull, the hull in
// 1 to 13 dimensions and the two triangulations. Every run ends in a result
// or error 1; a result holds every input point.
//
// Input: builder (byte 0: 3-D hull, n-D hull, triangulation of the hull's
// vertices, of all points), dimension (byte 1, 1 to 13; the 3-D hull takes
// the first three coordinates of rows at least that wide), count (byte 2,
// bounded by the dimension so that a run stays within the time limit),
// kind (byte 3: small integers, which make lattices, repeats and flat sets;
// 16-bit hundredths; raw doubles, NaN, infinities and extremes included),
// then the coordinates, repeated from the start when the bytes run out.

#include "fuzz/FuzzSupport.h"
#include "viewer/geometry/ConvexHullND.h"
#include "viewer/geometry/DelaunayTriangulation.h"
#include "viewer/geometry/HullBuilder3D.h"
#include "viewer/geometry/PointList.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class Source
{
public:
    Source(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_size ? m_data[m_pos++ % m_size] : 0; }
    double Value(int kind)
    {
        if (kind == 0)
            return double(Byte() % 5);
        if (kind == 1)
            return std::int16_t(Byte() | (Byte() << 8)) / 100.0;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= std::uint64_t(Byte()) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

bool AllFinite(const std::vector<double>& v)
{
    for (double x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

// Whether the exact signs are exact for these coordinates: products of d
// differences must not underflow, which coordinates spanning more than
// about 2^(1000/d - 53) in magnitude can make them do. Beyond that the
// builders still end in a closed hull or error 1, but a point may lie
// outside by an amount far below the smallest coordinate.
bool ExactRange(const std::vector<double>& v, int dim)
{
    double largest = 0.0, smallest = INFINITY;
    for (double x : v)
        if (x != 0.0) {
            largest = std::fmax(largest, std::fabs(x));
            smallest = std::fmin(smallest, std::fabs(x));
        }
    return largest == 0.0 || std::log2(largest / smallest) + 53.0 <= 1000.0 / dim - 4.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int builder = data[0] % 4;
    const int dim = 1 + data[1] % 13;
    const int limit = dim <= 3 ? 120 : dim <= 6 ? 24 : dim + 6;
    const int count = data[2] % (limit + 1);
    const int kind = data[3] % 3;
    Source in(data + 4, size - 4);
    std::vector<double> xyz(std::size_t(count) * std::size_t(dim));
    for (double& x : xyz)
        x = in.Value(kind);
    PointList points(count, dim, xyz.empty() ? nullptr : xyz.data());
    int error = -1;
    if (builder == 0) {
        std::unique_ptr<HullBuilder3D> hull(CreateHull3D(points, error));
        if (!hull) {
            if (error != 1 && error != 2)
                fuzz::Fail("3-D hull refused without a reason");
            return 0;
        }
        std::vector<double> used;
        for (int i = 0; dim >= 3 && i < count; ++i)
            used.insert(used.end(), points.Row(i), points.Row(i) + 3);
        if (error != 0 || dim < 3 || !AllFinite(used))
            fuzz::Fail("3-D hull built from invalid input");
        if (hull->m_vertices.m_count - hull->m_edges.m_count + hull->m_faces.m_count != 2)
            fuzz::Fail("3-D hull not closed");
        for (int i = 0; ExactRange(used, 3) && i < count; ++i)
            if (!hull->Contains(points.Row(i)))
                fuzz::Fail("input point outside the 3-D hull");
        return 0;
    }
    std::unique_ptr<cConvexHullND> hull;
    if (builder == 1)
        hull.reset(CreateConvexHullND(points, error));
    else if (builder == 2)
        hull.reset(CreateDelaunayTriangulation(points, error));
    else
        hull.reset(CreateTriangulationFromPoints(points, error));
    if (!hull) {
        if (error != 1 && error != 2)
            fuzz::Fail("hull refused without a reason");
        return 0;
    }
    if (error != 0 || dim < 2 || dim > 12 || !AllFinite(xyz))
        fuzz::Fail("hull built from invalid input");
    if (builder == 1) {
        if (2 * hull->m_ridges.m_count != dim * hull->m_facets.m_count)
            fuzz::Fail("ridges and facets do not pair up");
        for (int i = 0; ExactRange(xyz, dim) && i < count; ++i)
            if (!hull->Contains(points.Row(i)))
                fuzz::Fail("input point outside the hull");
    } else {
        auto* t = static_cast<cDelaunayTriangulation*>(hull.get());
        PtrArray<TriangleRecord> triangles(10);
        t->CollectTriangles(triangles);
        for (int i = 0; i < triangles.m_count; ++i)
            delete triangles[i];
        DelaunaySimplex found;
        if (builder == 3 && ExactRange(xyz, dim))
            for (int i = 0; i < count; ++i)
                if (!t->FindSimplex(points.Row(i), found))
                    fuzz::Fail("input point in no simplex");
    }
    return 0;
}
