// Degenerate point sets, as gamut data are full of them: both hulls must
// give Qhull's volume with a closed, consistent structure.

#include "HullOracle.h"
#include "tests/support/BuildSize.h"
#include "viewer/geometry/ConvexHullND.h"
#include "viewer/geometry/DelaunayTriangulation.h"
#include "viewer/geometry/HullBuilder3D.h"
#include "viewer/geometry/PointList.h"

#include <lcms2.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

using hulltest::Points;

namespace {

// Reads the index i as a number written in base side: digit k becomes coordinate k, so the first
// coordinate runs fastest. With side 3 and dim 3, i = 5 gives 5 % 3 = 2, then 1 % 3 = 1, then 0,
// the point (2, 1, 0). The hull is a cube with edge side - 1, which gives LatticeVolumeIsExact its
// expected value.
Points Lattice(int side, int dim)
{
    Points p;
    p.dim = dim;
    int total = 1;
    for (int k = 0; k < dim; ++k)
        total *= side;
    for (int i = 0; i < total; ++i) {
        int rest = i;
        for (int k = 0; k < dim; ++k) {
            p.xyz.push_back(rest % side);
            rest /= side;
        }
    }
    return p;
}

// The sanitizers run each degenerate shape with fewer points.
using quarel::test::SizeForBuild;

// Three passes over the same ball points, each in a different order. The step 7 shares no factor
// with 200 or 60, so each pass visits every base point once, and the shift by 13 keeps equal
// points apart: with 200 points, base point 13 comes at i = 59 in the first pass and at i = 0 in
// the second.
Points Repeated()
{
    const Points base = hulltest::Ball(SizeForBuild(200, 60), 3, 31, false);
    Points p;
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < base.Count(); ++i)
            p.xyz.insert(p.xyz.end(), base.Row((i * 7 + round * 13) % base.Count()),
                         base.Row((i * 7 + round * 13) % base.Count()) + 3);
    return p;
}

// The unit cube's faces sampled on a square grid (corners and edges repeated).
Points CubeFaces(double (*map)(int, double) = nullptr)
{
    // Sides of 17 and 9 give grid steps of 1/16 and 1/8, which binary doubles hold exactly. Points
    // of one face therefore lie exactly in its plane, and corners and edges shared by two faces
    // repeat bit for bit.
    const int side = SizeForBuild(17, 9);
    Points p;
    for (int axis = 0; axis < 3; ++axis)
        for (double level : {0.0, 1.0})
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j) {
                    // One coordinate is pinned to the face's level and the other two follow
                    // cyclically: for axis 1, i drives coordinate 2 and j drives coordinate 0.
                    double v[3];
                    v[axis] = level;
                    v[(axis + 1) % 3] = i / double(side - 1);
                    v[(axis + 2) % 3] = j / double(side - 1);
                    for (int k = 0; k < 3; ++k)
                        p.xyz.push_back(map ? map(k, v[k]) : v[k]);
                }
    return p;
}

// Each base point is followed at once by a copy moved by at most 1e-12 per coordinate, so the
// hulls meet pairs that differ by very little but are not equal. The fixed generator seed repeats
// the same shifts on each run.
Points NearDuplicates()
{
    const Points base = hulltest::Ball(SizeForBuild(300, 100), 3, 41, false);
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> jitter(-1e-12, 1e-12);
    Points p;
    for (int i = 0; i < base.Count(); ++i) {
        p.xyz.insert(p.xyz.end(), base.Row(i), base.Row(i) + 3);
        for (int k = 0; k < 3; ++k)
            p.xyz.push_back(base.Row(i)[k] + jitter(gen));
    }
    return p;
}

// Sends the sampled RGB cube faces through lcms2. The faces bend in Lab, while the repeated edge
// and corner samples still give repeated points.
Points SrgbFacesInLab()
{
    const Points rgb = CubeFaces();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    Points p;
    p.xyz.resize(rgb.xyz.size());
    std::vector<double> in(rgb.xyz.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = rgb.xyz[i];
    // The last argument counts pixels, not doubles: each pixel reads three doubles and writes
    // three, which is why p.xyz was sized like the input beforehand.
    cmsDoTransform(t, in.data(), p.xyz.data(), cmsUInt32Number(rgb.Count()));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return p;
}

// Sums the signed tetrahedra between the mean of the vertices and each face. The sign is kept on
// purpose: a face wound the wrong way subtracts its share, so comparing the total with Qhull also
// checks the winding.
double Volume3D(const HullBuilder3D& h)
{
    double c[3] = {0, 0, 0};
    for (int i = 0; i < h.m_vertices.m_count; ++i)
        for (int k = 0; k < 3; ++k)
            c[k] += h.m_vertices[i]->m_pos[k] / h.m_vertices.m_count;
    long double v = 0.0L;
    for (int i = 0; i < h.m_faces.m_count; ++i) {
        std::vector<const double*> s = {c, h.m_faces[i]->m_corner[0]->m_pos, h.m_faces[i]->m_corner[1]->m_pos,
                                        h.m_faces[i]->m_corner[2]->m_pos};
        v += hulltest::SimplexVolume(s, 3);
    }
    return double(v);
}

// The same sum for d dimensions, where a facet has d vertices and forms a simplex with the mean
// point. The order of m_vertex decides the sign, so facets of mixed orientation would cancel each
// other.
double VolumeND(const cConvexHullND& h)
{
    const int d = h.m_dim;
    std::vector<double> c(std::size_t(d), 0.0);
    for (int i = 0; i < h.m_vertices.m_count; ++i)
        for (int k = 0; k < d; ++k)
            c[std::size_t(k)] += h.m_vertices[i]->m_coord[k] / h.m_vertices.m_count;
    long double v = 0.0L;
    for (int i = 0; i < h.m_facets.m_count; ++i) {
        std::vector<const double*> s = {c.data()};
        for (int k = 0; k < d; ++k)
            s.push_back(h.m_facets[i]->m_vertex[k]->m_coord);
        v += hulltest::SimplexVolume(s, d);
    }
    return double(v);
}

struct Case
{
    std::string name;
    Points points;
};

// All the shapes are three-dimensional, because the test that walks them builds a HullBuilder3D
// from each.
std::vector<Case> Cases()
{
    Points onFaces = CubeFaces();
    const Points big = hulltest::Ball(SizeForBuild(1000, 300), 3, 51, true, 1e8);
    return {{"repeated points", Repeated()},
            {"lattice", Lattice(SizeForBuild(9, 5), 3)},
            {"cube faces sampled", onFaces},
            {"points 1e-12 apart", NearDuplicates()},
            {"sphere of radius 1e8", big},
            {"sRGB faces in Lab", SrgbFacesInLab()}};
}

} // namespace

// Qhull's volume is the reference for three results from one point list: the 3-D hull, the general
// hull and the Delaunay triangulation. Structure and containment are checked too, since a matching
// volume alone would not reveal a badly linked mesh.
TEST(HullDegenerate, BothHullsGiveQhullsVolume)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const hulltest::QhullResult q = hulltest::Qhull(c.points);
        ASSERT_EQ(q.exitCode, 0);
        PointList list = c.points.List();
        // Starts at a failing value, so a builder that left it untouched would not pass the check
        // below.
        int error = -1;
        std::unique_ptr<HullBuilder3D> h3(CreateHull3D(list, error));
        ASSERT_EQ(error, 0);
        const double v3 = Volume3D(*h3);
        // The tolerance is relative, so the same 1e-9 suits the unit cube and the sphere of radius
        // 1e8, whose volume is near 4e24.
        EXPECT_TRUE(hulltest::Near(v3, q.volume, 1e-9)) << v3 << " " << q.volume;
        // Euler's formula for a closed surface without holes; a tetrahedron gives 4 - 6 + 4 = 2.
        EXPECT_EQ(h3->m_vertices.m_count - h3->m_edges.m_count + h3->m_faces.m_count, 2);
        for (int i = 0; i < c.points.Count(); ++i)
            ASSERT_TRUE(h3->Contains(c.points.Row(i))) << i;

        std::unique_ptr<cConvexHullND> hn(CreateConvexHullND(list, error));
        ASSERT_EQ(error, 0);
        const double vn = VolumeND(*hn);
        EXPECT_TRUE(hulltest::Near(vn, q.volume, 1e-9)) << vn << " " << q.volume;
        // Each triangular facet has three ridges and each ridge joins two facets, so both sides
        // count the same pairs. A tetrahedron has 6 ridges and 4 facets: 12 = 12.
        EXPECT_EQ(2 * hn->m_ridges.m_count, 3 * hn->m_facets.m_count);
        for (int i = 0; i < c.points.Count(); ++i)
            ASSERT_TRUE(hn->Contains(c.points.Row(i))) << i;

        std::unique_ptr<cDelaunayTriangulation> t(CreateDelaunayTriangulation(list, error));
        ASSERT_EQ(error, 0);
        long double total = 0.0L;
        for (int i = 0; i < t->m_simplices.m_count; ++i) {
            const DelaunaySimplex& s = *t->m_simplices[i];
            std::vector<const double*> v;
            for (int k = 0; k <= 3; ++k)
                v.push_back(s.m_vertex[k].m_coord);
            // The absolute value makes the vertex order of a simplex irrelevant. Simplices that
            // fill the hull without gaps or overlaps must add up to its volume.
            total += std::fabs(hulltest::SimplexVolume(v, 3));
        }
        EXPECT_TRUE(hulltest::Near(double(total), q.volume, 1e-9)) << double(total) << " " << q.volume;
    }
}

TEST(HullDegenerate, LatticeVolumeIsExact)
{
    const int side3 = SizeForBuild(9, 5), side4 = SizeForBuild(5, 4);
    PointList list = Lattice(side3, 3).List();
    int error = -1;
    std::unique_ptr<HullBuilder3D> h3(CreateHull3D(list, error));
    ASSERT_EQ(error, 0);
    // No tolerance here: a side of 9 must give 8 * 8 * 8 = 512 and a side of 5 must give 64. The
    // pieces are added in long double and rounded to double once at the end.
    EXPECT_EQ(Volume3D(*h3), std::pow(side3 - 1, 3));
    PointList list4 = Lattice(side4, 4).List();
    std::unique_ptr<cConvexHullND> h4(CreateConvexHullND(list4, error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(VolumeND(*h4), std::pow(side4 - 1, 4));
}
