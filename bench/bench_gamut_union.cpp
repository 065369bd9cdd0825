// The union of the sRGB and Adobe RGB solids (17 x 17 samples per cube face,
// in Lab) next to CGAL's corefinement union of the same meshes, and the
// inside test and nearest surface point per query next to CGAL's
// side-of-mesh test and AABB-tree closest point on the sRGB solid, all in
// the same run. The union counters give both volumes.

#include "tests/viewer/geometry/CubeGrid.h"
#include "viewer/geometry/GamutObject3D.h"

#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

std::string IccPath(const char* name)
{
    return std::string("/usr/share/color/icc/") + name;
}

// Returns null when the profile cannot be opened, which the union benchmarks test before they use
// the solid. Otherwise the cube samples are converted to Lab and built into a solid that the
// caller owns.
std::unique_ptr<cGamutObject3D> RgbSolid(const std::string& profile)
{
    cmsHPROFILE rgb = cmsOpenProfileFromFile(profile.c_str(), "r");
    if (!rgb)
        return nullptr;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // The flags turn off lcms2's pipeline optimisation and its one-pixel cache, so the samples
    // follow the profiles' own pipeline.
    cmsHTRANSFORM x = cmsCreateTransform(rgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    // An lcms2 transform no longer needs its profiles once it has been created, so both can be
    // closed here.
    cmsCloseProfile(rgb);
    cmsCloseProfile(lab);
    CubeGrid cube(17);
    // The 6 and the 17 have to match the grid above: 6 faces of 17 x 17 samples, 1,734 in all.
    std::unique_ptr<cGamutObject3D> s(CreateGamutObject3D(cube.Lab(x), cube.ids, 6, 17));
    cmsDeleteTransform(x);
    return s;
}

// The same triangles as a CGAL mesh, turned outwards.
Mesh ToMesh(const cGamutObject3D& s)
{
    Mesh m;
    // Faces refer to their corners by pointer, while the mesh wants indexes. Every corner has to
    // be in m_vertices, since operator[] would hand add_face a default index for an unknown
    // pointer.
    std::map<const HullVertex*, Mesh::Vertex_index> index;
    for (std::int32_t i = 0; i < s.m_vertices.m_count; ++i) {
        const double* p = s.m_vertices[i]->m_pos;
        index[s.m_vertices[i]] = m.add_vertex(Kernel::Point_3(p[0], p[1], p[2]));
    }
    for (std::int32_t i = 0; i < s.m_faces.m_count; ++i) {
        const HullFace* f = s.m_faces[i];
        m.add_face(index[f->m_corner[0]], index[f->m_corner[1]], index[f->m_corner[2]]);
    }
    // CGAL reads the inside of a solid from the face orientation: with inward faces the union
    // would work on the complement and the signed volume would be negative.
    if (!PMP::is_outward_oriented(m))
        PMP::reverse_face_orientations(m);
    return m;
}

// Adds one signed term per face, taken from the origin; on a closed surface the parts outside the
// solid cancel, so the choice of origin does not matter. Dividing by 6 turns a determinant into a
// tetrahedron's volume: corners at the three unit vectors give 1, hence 1/6. The sign depends only
// on which way the faces turn, so it is dropped.
double Volume(const cGamutObject3D& s)
{
    double v = 0.0;
    const double origin[3] = {0, 0, 0};
    for (std::int32_t i = 0; i < s.m_faces.m_count; ++i)
        v += s.m_faces[i]->Volume(origin);
    return std::fabs(v) / 6.0;
}

struct Inputs
{
    std::unique_ptr<cGamutObject3D> srgb = RgbSolid(IccPath("sRGB.icc"));
    std::unique_ptr<cGamutObject3D> adobe = RgbSolid(IccPath("compatibleWithAdobeRGB1998.icc"));
};

// Both solids are built on the first call and then shared by the benchmarks, which call this
// before their timed loops.
Inputs& TheInputs()
{
    static Inputs inputs;
    return inputs;
}

// Draws n points evenly from the solid's bounding box, widened by 5 on each side so that some lie
// clearly outside. The fixed seed gives both libraries the same points, without which their
// counters could not be compared.
std::vector<Kernel::Point_3> Queries(const cGamutObject3D& s, int n)
{
    double lo[3], hi[3], box[2][3];
    for (int k = 0; k < 3; ++k) {
        // Only coordinate k of the two extreme points is used. If they reach from 0 to 100 on this
        // axis, the box runs from -5 to 105.
        s.Extremes(k, lo, hi);
        box[0][k] = lo[k] - 5.0;
        box[1][k] = hi[k] + 5.0;
    }
    std::mt19937 random(60122);
    std::vector<Kernel::Point_3> q;
    for (int i = 0; i < n; ++i) {
        double p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = std::uniform_real_distribution<double>(box[0][k], box[1][k])(random);
        q.emplace_back(p[0], p[1], p[2]);
    }
    return q;
}

void BM_UnionOurs(benchmark::State& state)
{
    Inputs& in = TheInputs();
    if (!in.srgb || !in.adobe) {
        state.SkipWithError("profiles missing");
        return;
    }
    double volume = 0.0;
    std::int32_t faces = 0;
    for (auto _ : state) {
        cGamutObject3D u(*in.srgb, *in.adobe, 0);
        // The volume and face count are taken inside the timed loop here and in the CGAL
        // benchmark, so both sides carry that cost.
        volume = Volume(u);
        faces = u.m_faces.m_count;
    }
    state.counters["volume"] = volume;
    state.counters["faces"] = faces;
}

void BM_UnionCgal(benchmark::State& state)
{
    Inputs& in = TheInputs();
    if (!in.srgb || !in.adobe) {
        state.SkipWithError("profiles missing");
        return;
    }
    const Mesh a = ToMesh(*in.srgb), b = ToMesh(*in.adobe);
    double volume = 0.0;
    std::size_t faces = 0;
    for (auto _ : state) {
        // Corefinement changes its input meshes, so each pass needs fresh copies; copying them is
        // part of the measured time.
        Mesh ca = a, cb = b, out;
        if (!PMP::corefine_and_compute_union(ca, cb, out)) {
            state.SkipWithError("CGAL could not make the union");
            return;
        }
        volume = PMP::volume(out);
        faces = out.number_of_faces();
    }
    state.counters["volume"] = volume;
    state.counters["faces"] = double(faces);
}

constexpr int kQueries = 10000;

void BM_IsInsideOurs(benchmark::State& state)
{
    cGamutObject3D& s = *TheInputs().srgb;
    const auto q = Queries(s, kQueries);
    const double first[3] = {q[0].x(), q[0].y(), q[0].z()};
    s.IsInside(first);  // computes the centres first
    int inside = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the counter is the number of inside points among kQueries,
        // whatever the iteration count.
        inside = 0;
        for (const auto& p : q) {
            const double x[3] = {p.x(), p.y(), p.z()};
            inside += s.IsInside(x);
        }
    }
    state.counters["inside"] = inside;
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_IsInsideCgal(benchmark::State& state)
{
    const Mesh m = ToMesh(*TheInputs().srgb);
    const auto q = Queries(*TheInputs().srgb, kQueries);
    const CGAL::Side_of_triangle_mesh<Mesh, Kernel> side(m);
    int inside = 0;
    for (auto _ : state) {
        inside = 0;
        // Points exactly on the surface count as inside.
        for (const auto& p : q)
            inside += side(p) != CGAL::ON_UNBOUNDED_SIDE;
    }
    state.counters["inside"] = inside;
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_NearestOurs(benchmark::State& state)
{
    cGamutObject3D& s = *TheInputs().srgb;
    const auto q = Queries(s, kQueries);
    // Equal weights on the three axes, to match the plain Euclidean distance that CGAL minimises.
    const double w[3] = {1, 1, 1};
    double out[3];
    const double first[3] = {q[0].x(), q[0].y(), q[0].z()};
    s.NearestSurfacePoint(first, out, w);  // builds the indexes first
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const auto& p : q) {
            const double x[3] = {p.x(), p.y(), p.z()};
            s.NearestSurfacePoint(x, out, w);
            sum += std::sqrt(cGamutObject3D::SquaredDistance(x, out));
        }
    }
    state.counters["mean_distance"] = sum / kQueries;
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_NearestCgal(benchmark::State& state)
{
    using Primitive = CGAL::AABB_face_graph_triangle_primitive<Mesh>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, Primitive>>;
    const Mesh m = ToMesh(*TheInputs().srgb);
    const auto q = Queries(*TheInputs().srgb, kQueries);
    // The tree refers to the mesh, so m has to outlive it.
    Tree tree(faces(m).first, faces(m).second, m);
    // Prepares the search structure for closest points before timing starts, as the first query
    // does for our solid.
    tree.accelerate_distance_queries();
    double sum = 0.0;
    for (auto _ : state) {
        sum = 0.0;
        for (const auto& p : q)
            sum += std::sqrt(CGAL::to_double(CGAL::squared_distance(p, tree.closest_point(p))));
    }
    state.counters["mean_distance"] = sum / kQueries;
    state.SetItemsProcessed(state.iterations() * kQueries);
}

} // namespace

BENCHMARK(BM_UnionOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnionCgal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsInsideOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsInsideCgal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestCgal)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
