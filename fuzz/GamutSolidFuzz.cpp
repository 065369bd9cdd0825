// The gamut solid: built from face grids whose points and sample ids come
// from the input (as a damaged profile's boundary could give them), then
// cut by planes and hue planes, searched for its greatest chroma, copied
// and torn down.
//
// Then two boxes, moved and perturbed by the input, are merged into their
// union: touching and coplanar faces, corners on faces and points within
// rounding of each other are common there.
//
// Input: faces (byte 0), grid size (byte 1: 2 to 16, or from 0xF0 on 16 to
// 61 in steps of 3: the largest stays within a few seconds in the sanitizer
// build, copy and sections included), a flags byte (bit 0: points as 32-bit floats instead of
// 16-bit hundredths), then per sample three coordinates and a 16-bit id,
// repeated from the start when the bytes run out so that every input gives a
// complete set of grids.

#include "fuzz/FuzzSupport.h"
#include "tests/viewer/geometry/CubeGrid.h"
#include "viewer/geometry/GamutObject2D.h"
#include "viewer/geometry/GamutObject3D.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

namespace {

class Source
{
public:
    Source(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_size ? m_data[m_pos++ % m_size] : 0; }
    std::uint16_t U16()
    {
        const std::uint16_t lo = Byte();
        return std::uint16_t(lo | (Byte() << 8));
    }
    float F32()
    {
        std::uint32_t v = U16();
        v |= std::uint32_t(U16()) << 16;
        float f;
        std::memcpy(&f, &v, sizeof f);
        return f;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The device cube on n x n grids per face, scaled by size, moved by offset
// and each sample's point nudged by the input; ids from the grid position.
std::unique_ptr<cGamutObject3D> PerturbedBox(Source& in, int n, double size, const double* offset, double nudge)
{
    const CubeGrid cube(n);
    PointList points = cube.Device(size);
    std::vector<std::array<double, 3>> nudged(std::size_t(n * n * n));
    for (auto& d : nudged)
        for (double& c : d)
            c = (int(in.Byte() % 5) - 2) * nudge;
    for (std::int32_t i = 0; i < points.m_count; ++i) {
        const auto& d = nudged[std::size_t(cube.ids.Row(i)[0])];
        for (int m = 0; m < 3; ++m)
            points.Row(i)[m] += offset[m] + d[std::size_t(m)];
    }
    return std::unique_ptr<cGamutObject3D>(CreateGamutObject3D(points, cube.ids, 6, n));
}

// Every face is listed by its edges and its corners are the ends of its
// edges.
void CheckLinks(const cGamutObject3D& s)
{
    for (std::int32_t i = 0; i < s.m_faces.m_count; ++i) {
        const GamutFace* f = s.m_faces[i];
        for (const HullEdge* e : f->m_edge) {
            bool listed = false;
            for (std::int32_t k = 0; k < e->FaceCount(); ++k)
                listed = listed || e->FaceAt(k) == f;
            if (!listed)
                fuzz::Fail("a face of the union is not on its edge");
            for (const HullVertex* v : e->m_end)
                if (v != f->m_corner[0] && v != f->m_corner[1] && v != f->m_corner[2])
                    fuzz::Fail("an edge of a face of the union ends off its corners");
        }
    }
}

void MergePerturbedBoxes(Source& in)
{
    static const double nudges[] = {0.0, 1e-10, 1e-9, 1e-6, 0.5};
    const int n = 2 + in.Byte() % 3;
    const double nudge = nudges[in.Byte() % 5];
    const double origin[3] = {0, 0, 0};
    double offset[3];
    for (double& c : offset)
        c = (int(in.Byte() % 9) - 4) * 25.0 + nudges[in.Byte() % 5];
    const double size = 25.0 * (1 + in.Byte() % 6);
    auto a = PerturbedBox(in, n, 100.0, origin, nudge);
    auto b = PerturbedBox(in, n, size, offset, nudge);
    if (!a || !b)
        fuzz::Fail("a box could not be made");
    const int firstId = in.Byte() % 2 ? 0 : 1000;
    cGamutObject3D u(*a, *b, firstId);
    CheckLinks(u);
    const double centre[3] = {50, 50, 50};
    u.IsInside(centre);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int faces = 1 + data[0] % 6;
    const int grid = data[1] < 0xF0 ? 2 + data[1] % 15 : 16 + (data[1] - 0xF0) * 3;
    const bool floats = data[2] & 1;
    Source in(data + 3, size - 3);
    const int samples = faces * grid * grid;
    PointList points;
    IndexList ids;
    points.Resize(0, 3);
    ids.Resize(0, 1);
    for (int i = 0; i < samples; ++i) {
        double p[3];
        for (double& c : p)
            c = floats ? double(in.F32()) : std::int16_t(in.U16()) / 100.0;
        const std::int32_t id = in.U16();
        points.Append(p);
        ids.Append(&id);
    }
    int status = -1;
    std::unique_ptr<cGamutObject3D> solid(CreateGamutObject3D(points, ids, faces, grid, &status));
    if (!solid) {
        if (status == 0)
            fuzz::Fail("no solid and no reason");
        return 0;
    }

    const std::uint32_t hash = fuzz::HashOf(data, size);
    const double planes[][4] = {
        {1, 0, 0, 50}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.6, 0.8, 0, 10},
        {std::cos(hash % 360 * std::numbers::pi / 180), std::sin(hash % 360 * std::numbers::pi / 180), 0.25, double(hash % 100) - 20},
    };
    for (const auto& plane : planes) {
        PointList out;
        solid->IntersectPlane(out, plane, plane[3]);
        IndexList ends;
        PointList contours;
        solid->IntersectPlaneContours(contours, plane, plane[3], ends);
    }
    for (double hue : {0.0, 90.0, 200.5, double(hash % 3600) / 10}) {
        double cusp[3] = {0, 0, 0};
        solid->MaxChromaAtHue(hue, cusp);
        int sectionStatus = -1;
        std::unique_ptr<cGamutObject2D> section(solid->HueSection(hue, &sectionStatus));
        if (section) {
            const double q[3] = {50, 20, 0};
            double nearest[3];
            section->NearestPoint(q, nearest, nullptr);
            double lo[3], hi[3];
            for (int axis = 0; axis < 3; ++axis)
                section->Extremes(axis, lo, hi);
        }
    }
    auto copy = std::make_unique<cGamutObject3D>();
    copy->CopyFrom(*solid);
    solid.reset();
    PointList out;
    copy->IntersectPlane(out, planes[0], planes[0][3]);

    Source boxes(data, size);
    MergePerturbedBoxes(boxes);
    return 0;
}
