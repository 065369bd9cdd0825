#include "tests/viewer/colour/SyntheticDevice.h"
#include "viewer/colour/TableSurface.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

using surfacetest::AllChannelsRow;
using surfacetest::OpenLimits;
using surfacetest::PowerDevice;

namespace {

std::unique_ptr<TableObjectSurface2> Surface(int channels, int samples, const SurfaceDeviceModel& model,
                                             const std::vector<double>& limits)
{
    return std::make_unique<TableObjectSurface2>(4, 1, TableObject::kUInt16, 3, channels, samples, model,
                                                 limits.data(), AllChannelsRow(channels));
}

std::vector<double> Point(const TableObjectSurface2& s, int i)
{
    std::vector<double> p(std::size_t(s.GetAxes()));
    s.GetSurfacePoint(i, p.data());
    return p;
}

double Total(const TableObjectSurface2& s, const std::vector<double>& p, const std::vector<double>& weights)
{
    double t = 0.0;
    for (std::size_t k = 0; k < p.size(); ++k)
        t += weights[k] * s.GetChannelCurves().ApplyValue(p[k], int(k));
    return t;
}

// The triangles' edges by the positions of their ends, each counted.
using Key = std::array<long long, 6>;
std::map<Key, int> EdgeUses(const TableObjectSurface2& s)
{
    auto q = [](double x) { return (long long)std::llround(x * 1e7); };
    std::map<Key, int> uses;
    const TriangleList& t = s.GetTriangles();
    for (int i = 0; i < t.Count(); ++i)
        for (int e = 0; e < 3; ++e) {
            std::vector<double> a = Point(s, t.Triangle(i)[e]), b = Point(s, t.Triangle(i)[(e + 1) % 3]);
            if (b < a)
                std::swap(a, b);
            ++uses[{q(a[0]), q(a[1]), q(a[2]), q(b[0]), q(b[1]), q(b[2])}];
        }
    return uses;
}

TEST(TableSurface, FullCubeOfThreeChannels)
{
    PowerDevice device(3, 10.0);
    auto s = Surface(3, 2, device, OpenLimits());
    EXPECT_EQ(s->GetTableClass(), 6);
    EXPECT_EQ(s->GetFaceCount(), 6);
    EXPECT_EQ(s->GetPoints(), 24);
    EXPECT_EQ(s->GetSurfacePointCount(), 24);
    EXPECT_EQ(s->GetTriangleCount(), 12);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(s->GetFaceTriangleCount(f), 2) << f;
        std::int32_t axes[3], count = 0;
        ASSERT_EQ(s->GetFaceFreeAxes(f, axes, count), 0);
        ASSERT_EQ(count, 2);
        EXPECT_LT(axes[0], axes[1]);
    }
    std::int32_t axes[3], count = 0;
    EXPECT_EQ(s->GetFaceFreeAxes(6, axes, count), 23);
    // Closed: every edge of the cube's surface is shared by two triangles.
    for (const auto& [edge, uses] : EdgeUses(*s))
        EXPECT_EQ(uses, 2);
    std::unique_ptr<double[]> grid;
    ASSERT_EQ(s->GetGridCoordinates(grid), 0);
    for (int i = 0; i < 24; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(grid[std::size_t(i * 3 + k)], Point(*s, i)[std::size_t(k)]);
}

TEST(TableSurface, FacesKeptCutOrDroppedByTheLimit)
{
    // Weights 1 and identity curves: a face holding one channel at h has
    // T0 = h and T3 = h + 2.
    struct Case {
        double limit;
        int cubeFaces;    // faces kept whole or cut
        int limitPieces;
    };
    const Case cases[] = {
        {3.0, 6, 0},  // corner 3 of the faces at 1 reaches the limit exactly: all whole
        {2.0, 6, 1},  // faces at 0 whole (T3 = 2), faces at 1 cut
        {1.0, 3, 1},  // faces at 1 start at the limit and are dropped
        {0.0, 0, 0},  // every face starts at the limit
    };
    for (const Case& c : cases) {
        PowerDevice device(3, c.limit);
        auto s = Surface(3, 5, device, OpenLimits());
        EXPECT_EQ(s->GetFaceCount(), c.cubeFaces + c.limitPieces) << c.limit;
        for (int i = 0; i < s->GetSurfacePointCount(); ++i)
            EXPECT_LE(Total(*s, Point(*s, i), {1, 1, 1}), c.limit + 1e-9) << c.limit;
    }
}

TEST(TableSurface, SamplingOfHalfFacesAndSubdivision)
{
    PowerDevice device(3, 10.0);
    auto s = Surface(3, 9, device, OpenLimits());
    const int before = s->GetSurfacePointCount();
    const double c0[3] = {0, 0, 0}, c1[3] = {0, 0.5, 0}, c2[3] = {0, 0, 1};
    s->AddRectangularFaceGrid(c0, c1, c2, 1, 2);
    EXPECT_EQ(s->GetSurfacePointCount() - before, 5 * 9);

    const int points = s->GetSurfacePointCount();
    const int triangles = s->GetTriangleCount();
    s->SubdivideTriangle(0, 1, 2, 2);
    EXPECT_EQ(s->GetTriangleCount() - triangles, 16);
    EXPECT_EQ(s->GetSurfacePointCount() - points, 15);
    s->SubdivideTriangle(0, 1, 2, 0);
    EXPECT_EQ(s->GetTriangleCount() - triangles, 17);
    EXPECT_EQ(s->GetSurfacePointCount() - points, 15);

    // A triangle spanning a whole face at nine samples: 2^4 > 8 + 1 steps.
    const std::int32_t wide[3] = {0, 2, 8};  // (0, 0, 0) ... (0, 0, 1) on the first face
    EXPECT_EQ(s->SubdivisionDepth(wide, 0), 4);
    const std::int32_t narrow[3] = {0, 1, 9};  // one step of the grid
    EXPECT_EQ(s->SubdivisionDepth(narrow, 0), 1);
}

TEST(TableSurface, TriangleDataOfMissingPointsIsEmpty)
{
    PowerDevice device(3, 10.0);
    auto s = Surface(3, 2, device, OpenLimits());
    for (int i = 0; i < s->GetPoints(); ++i) {
        const std::vector<double> p = Point(*s, i);
        const double lab[3] = {100 * p[0], 50 * p[1] - 25, 50 * p[2] - 25};
        s->EncodeEntry(i, lab);
    }
    PointList entries, positions;
    ASSERT_EQ(s->GetFaceTriangleData(1, 1, entries, positions), 0);
    ASSERT_EQ(entries.m_count, 3);
    ASSERT_EQ(positions.m_count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(entries.Row(k)[0], 100 * positions.Row(k)[0], 0.01);
        EXPECT_NEAR(entries.Row(k)[2], 50 * positions.Row(k)[2] - 25, 0.01);
    }
    std::int32_t vertices[3];
    ASSERT_EQ(s->GetFaceTriangle(1, 1, vertices), 0);
    s->VertexNumbers().Row(vertices[0])[0] = 77;
    std::int32_t renumbered[3];
    s->GetFaceTriangle(1, 1, renumbered);
    EXPECT_EQ(renumbered[0], 77);
    EXPECT_EQ(renumbered[1], vertices[1]);

    EXPECT_EQ(s->GetFaceTriangle(1, 2, vertices), 23);
    EXPECT_EQ(s->GetFaceTriangle(6, 0, vertices), 23);
    EXPECT_EQ(s->GetFaceTriangleData(-1, 0, entries, positions), 23);

    s->MarkMissing(vertices[1]);
    ASSERT_EQ(s->GetFaceTriangleData(1, 1, entries, positions), 0);
    EXPECT_EQ(entries.m_count, 0);
    EXPECT_EQ(entries.m_dim, 3);
}

// Every point of a four-channel surface with a 300 % limit honours it, and
// lies on a face of the cube or on the limit itself.
TEST(TableSurface, FourChannelsHonourATotalLimit)
{
    struct Case {
        double limit;
        std::vector<double> weights;
        std::vector<double> amountLimits;
        std::vector<double> gamma;
        double tolerance;
    };
    const Case cases[] = {
        {3.0, {1, 1, 1, 1}, {1, 1, 1, 1}, {}, 1e-9},
        {2.6, {1, 1, 1, 0.5}, {1, 1, 1, 1}, {}, 1e-9},
        {2.5, {1, 1, 1, 1}, {0.9, 1, 0.8, 1}, {}, 1e-9},
        // Curved amounts: the limit's points are solved exactly, the grid
        // between them is straight in device values, so it strays from the
        // curved limit by at most a chord's sag.
        {3.0, {1, 1, 1, 1}, {1, 1, 1, 1}, {1.8, 1.5, 2.0, 1.2}, 0.02},
    };
    for (const Case& c : cases) {
        PowerDevice device(4, c.limit, c.gamma, c.weights, c.amountLimits);
        auto s = Surface(4, 9, device, OpenLimits());
        ASSERT_GT(s->GetFaceCount(), 0);
        const LinearData& curves = s->GetChannelCurves();
        int onLimit = 0;
        for (int i = 0; i < s->GetSurfacePointCount(); ++i) {
            const std::vector<double> p = Point(*s, i);
            const double total = Total(*s, p, c.weights);
            ASSERT_LE(total, c.limit + c.tolerance) << c.limit << " point " << i;
            int atEnd = 0;
            for (int k = 0; k < 4; ++k) {
                const double maximum = curves.InvertValue(c.amountLimits[std::size_t(k)], k);
                ASSERT_GE(p[std::size_t(k)], 0.0);
                ASSERT_LE(p[std::size_t(k)], maximum + 1e-12);
                atEnd += p[std::size_t(k)] == 0.0 || std::fabs(p[std::size_t(k)] - maximum) < 1e-12;
            }
            const bool limitPoint = std::fabs(total - c.limit) <= 1e-9;
            onLimit += limitPoint;
            if (c.gamma.empty()) {
                EXPECT_TRUE(atEnd >= 2 || limitPoint) << c.limit << " point " << i;
            }
        }
        EXPECT_GT(onLimit, 0) << c.limit;
    }
}

// Three channels cut by a limit: the cube's faces and the limit's polygon
// close the surface. Faces sampled differently meet along a common line
// whose sides do not all match (the solid built from the surface splits
// them), so an edge used once must be covered by other edges on its line.
bool OnOtherEdges(const std::map<Key, int>& uses, const Key& edge, double f)
{
    double m[3];
    for (int k = 0; k < 3; ++k)
        m[k] = ((1 - f) * edge[std::size_t(k)] + f * edge[std::size_t(k) + 3]) * 1e-7;
    for (const auto& [other, count] : uses) {
        if (other == edge)
            continue;
        double a[3], d[3], t = 0, dd = 0;
        for (int k = 0; k < 3; ++k) {
            a[k] = other[std::size_t(k)] * 1e-7;
            d[k] = other[std::size_t(k) + 3] * 1e-7 - a[k];
            t += (m[k] - a[k]) * d[k];
            dd += d[k] * d[k];
        }
        if (dd == 0)
            continue;
        t /= dd;
        double dist = 0;
        for (int k = 0; k < 3; ++k)
            dist = std::max(dist, std::fabs(a[k] + t * d[k] - m[k]));
        if (t >= -1e-9 && t <= 1 + 1e-9 && dist < 1e-6)
            return true;
    }
    return false;
}

TEST(TableSurface, CutCubeIsClosedUpToSplitSides)
{
    for (double limit : {2.2, 1.5, 0.7}) {
        PowerDevice device(3, limit);
        auto s = Surface(3, 5, device, OpenLimits());
        const auto uses = EdgeUses(*s);
        for (const auto& [edge, count] : uses) {
            EXPECT_LE(count, 2) << limit;
            if (count != 1)
                continue;
            for (double f : {0.1, 0.3, 0.5, 0.7, 0.9})
                EXPECT_TRUE(OnOtherEdges(uses, edge, f)) << limit << " at " << f;
        }
    }
}

TEST(TableSurface, HeldChannelAndChannelSubset)
{
    // K held at 0.5: the faces of the CMY cube at K = 0.5, cut at 2.0 - 0.5.
    PowerDevice device(4, 2.0);
    const std::vector<double> limits = OpenLimits();
    TableObjectSurface2 held(4, 1, TableObject::kDouble, 3, 4, 5, device, limits.data(), 3, 0.5, AllChannelsRow(4));
    ASSERT_GT(held.GetFaceCount(), 6);
    bool sawLimit = false;
    for (int i = 0; i < held.GetSurfacePointCount(); ++i) {
        const std::vector<double> p = Point(held, i);
        EXPECT_EQ(p[3], 0.5);
        EXPECT_LE(p[0] + p[1] + p[2] + p[3], 2.0 + 1e-9);
        sawLimit = sawLimit || std::fabs(p[0] + p[1] + p[2] + p[3] - 2.0) < 1e-9;
    }
    EXPECT_TRUE(sawLimit);

    // Channels 0 and 2 free, 1 at 0.25 and 3 at 0.75: one face.
    const std::int32_t flags[4] = {1, 0, 1, 0};
    const double fixed[4] = {0, 0.25, 0, 0.75};
    TableObjectSurface2 subset(4, 1, TableObject::kDouble, 3, 4, 3, device, limits.data(), 2, flags, fixed);
    EXPECT_EQ(subset.GetFaceCount(), 1);
    std::int32_t axes[4], count = 0;
    ASSERT_EQ(subset.GetFaceFreeAxes(0, axes, count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(axes[0], 0);
    EXPECT_EQ(axes[1], 2);
    for (int i = 0; i < subset.GetSurfacePointCount(); ++i) {
        const std::vector<double> p = Point(subset, i);
        EXPECT_EQ(p[1], 0.25);
        EXPECT_EQ(p[3], 0.75);
        EXPECT_LE(p[0] + p[2], 1.0 + 1e-9);
    }
}

// A real printer: the surface of its 300 % colorant space, coloured by lcms2
// through the profile's table, hands each triangle its own colours.
TEST(TableSurface, PrinterProfileColoursTheSurface)
{
    cmsHPROFILE cmyk = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
    ASSERT_NE(cmyk, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    PowerDevice device(4, 3.0);
    auto s = Surface(4, 9, device, OpenLimits());
    for (int i = 0; i < s->GetPoints(); ++i) {
        const std::vector<double> p = Point(*s, i);
        const double ink[4] = {100 * p[0], 100 * p[1], 100 * p[2], 100 * p[3]};
        cmsCIELab c;
        cmsDoTransform(t, ink, &c, 1);
        const double entry[3] = {c.L, c.a, c.b};
        s->EncodeEntry(i, entry);
    }
    int checked = 0;
    for (int f = 0; f < s->GetFaceCount(); ++f)
        for (int k = 0; k < s->GetFaceTriangleCount(f); k += 7) {
            PointList entries, positions;
            ASSERT_EQ(s->GetFaceTriangleData(f, k, entries, positions), 0);
            ASSERT_EQ(entries.m_count, 3);
            for (int v = 0; v < 3; ++v) {
                const double* p = positions.Row(v);
                EXPECT_LE(p[0] + p[1] + p[2] + p[3], 3.0 + 1e-9);
                const double ink[4] = {100 * p[0], 100 * p[1], 100 * p[2], 100 * p[3]};
                cmsCIELab c;
                cmsDoTransform(t, ink, &c, 1);
                EXPECT_NEAR(entries.Row(v)[0], c.L, 0.002);
                EXPECT_NEAR(entries.Row(v)[1], c.a, 0.005);
                EXPECT_NEAR(entries.Row(v)[2], c.b, 0.005);
                ++checked;
            }
        }
    EXPECT_GT(checked, 300);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
}

TEST(TableSurface, HostileSizesAreRefused)
{
    PowerDevice device(3, 10.0);
    const std::vector<double> limits = OpenLimits();
    EXPECT_THROW(TableObjectSurface2(4, 1, TableObject::kUInt16, 3, 16, 2, device, limits.data(), AllChannelsRow(16)),
                 std::bad_alloc);
    EXPECT_THROW(TableObjectSurface2(4, 1, TableObject::kUInt16, 3, -1, 2, device, limits.data(), AllChannelsRow(1)),
                 std::bad_alloc);
    // A sampling density whose faces could not be held in one table.
    EXPECT_THROW(TableObjectSurface2(4, 1, TableObject::kUInt16, 3, 3, 1 << 20, device, limits.data(),
                                     AllChannelsRow(3)),
                 std::bad_alloc);
    auto s = Surface(3, 2, device, limits);
    EXPECT_THROW(s->SubdivideTriangle(0, 1, 2, 16), std::bad_alloc);
    EXPECT_EQ(s->GetTriangleCount(), 12);
    // No faces below two channels.
    TableObjectSurface2 one(4, 1, TableObject::kUInt16, 3, 1, 2, device, limits.data(), AllChannelsRow(1));
    EXPECT_EQ(one.GetFaceCount(), 0);
    EXPECT_EQ(one.GetPoints(), 0);
}

TEST(TableSurface, PointTotalsAndTheFreeChannelsOfLimitPieces)
{
    PowerDevice device(3, 1.5);
    auto s = Surface(3, 3, device, OpenLimits());
    const double p[3] = {0.25, 0.5, 0.125};
    EXPECT_NEAR(s->PointTotal(p), 0.875 - 1e-10, 1e-15);
    // Every cube face is cut; the limit piece over all three channels comes
    // last.
    EXPECT_EQ(s->GetFaceCount(), 7);
    const std::int32_t last = s->GetFaceCount() - 1;
    std::int32_t axes[3], count = 0;
    ASSERT_EQ(s->GetFaceFreeAxes(last, axes, count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(axes[2], 2);
    EXPECT_GT(s->GetFaceTriangleCount(last), 0);
    EXPECT_EQ(s->GetFaceFreeAxes(last + 1, axes, count), 23);
    EXPECT_EQ(s->GetFaceFreeAxes(-1, axes, count), 23);
}

TEST(TableSurface, TriangleListDoublesFromTen)
{
    TriangleList list;
    EXPECT_EQ(list.Capacity(), 0);
    list.Append(0, 1, 2);
    EXPECT_EQ(list.Capacity(), 10);
    for (int i = 1; i < 9; ++i)
        list.Append(i, i, i);
    EXPECT_EQ(list.Capacity(), 10);
    list.Append(9, 9, 9);  // one slot left: grows first
    EXPECT_EQ(list.Capacity(), 20);
    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(list.Triangle(0)[2], 2);
    EXPECT_EQ(list.Triangle(9)[0], 9);
}

}  // namespace
