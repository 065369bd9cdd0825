#include "core/ColorMath.h"
#include "tests/viewer/colour/SyntheticDevice.h"
#include "tests/viewer/geometry/SolidChecks.h"
#include "viewer/colour/TableSurface.h"
#include "viewer/geometry/GamutObject3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

using surfacetest::AllChannelsRow;
using surfacetest::OpenLimits;
using surfacetest::PowerDevice;
using solidcheck::ExpectClosedAndConsistent;
using solidcheck::SignedVolume;

namespace {

// Lab = M d + c.
constexpr double kM[3][3] = {{60, 10, -5}, {-20, 70, 15}, {8, -12, 55}};
constexpr double kC[3] = {20, -3, 4};

double DetM()
{
    return kM[0][0] * (kM[1][1] * kM[2][2] - kM[1][2] * kM[2][1]) -
           kM[0][1] * (kM[1][0] * kM[2][2] - kM[1][2] * kM[2][0]) +
           kM[0][2] * (kM[1][0] * kM[2][1] - kM[1][1] * kM[2][0]);
}

// Colours every point by the affine device and gives points at one device
// position one id, as a caller merging the faces' shared points does.
void ColourAffine(TableObjectSurface2& s)
{
    std::map<std::vector<long long>, std::int32_t> firstAt;
    for (int i = 0; i < s.GetPoints(); ++i) {
        double d[3];
        s.GetSurfacePoint(i, d);
        double lab[3];
        for (int r = 0; r < 3; ++r)
            lab[r] = kM[r][0] * d[0] + kM[r][1] * d[1] + kM[r][2] * d[2] + kC[r];
        s.EncodeEntry(i, lab);
        const std::vector<long long> key{std::llround(d[0] * 1e9), std::llround(d[1] * 1e9), std::llround(d[2] * 1e9)};
        s.PointIds().Row(i)[0] = firstAt.emplace(key, i).first->second;
    }
}

TEST(GamutFromTable, AffineDeviceGivesAClosedSolidOfKnownVolume)
{
    struct Case {
        double limit;
        int samples;
        double volume;  // relative to |det M|
    };
    const Case cases[] = {
        {10.0, 5, 1.0},
        {2.5, 5, 1.0 - 0.125 / 6},
        {2.5, 9, 1.0 - 0.125 / 6},
        {1.8, 6, 1.0 - (1.2 * 1.2 * 1.2 - 3 * 0.2 * 0.2 * 0.2) / 6},  // the corner cut reaches past three edges' middles
    };
    for (const Case& c : cases) {
        PowerDevice device(3, c.limit);
        const std::vector<double> limits = OpenLimits();
        TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 3, c.samples, device, limits.data(),
                                    AllChannelsRow(3));
        ColourAffine(surface);
        cGamutObject3D solid(surface, 0);
        ExpectClosedAndConsistent(solid);
        EXPECT_NEAR(std::fabs(SignedVolume(solid)), c.volume * std::fabs(DetM()), 1e-9 * std::fabs(DetM()))
            << c.limit << " " << c.samples;
        // Each vertex carries its device values, and the surface's points
        // lead to their vertices' rows.
        ASSERT_EQ(solid.m_extraValues.m_count, solid.m_vertices.m_count);
        ASSERT_EQ(solid.m_extraValues.m_dim, 3);
        for (int i = 0; i < surface.GetPoints(); ++i) {
            double d[3];
            surface.GetSurfacePoint(i, d);
            const std::int32_t row = surface.VertexNumbers().Row(i)[0];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(solid.m_extraValues.Row(row)[k], d[k], 1e-9);
        }
        EXPECT_GE(solid.m_nextId, solid.MaxVertexId());
    }
}

// A four-channel printer with a 300 % limit: every vertex's device values
// honour the limit, and every surface point leads to a vertex at its colour.
TEST(GamutFromTable, FourChannelVerticesHonourTheLimit)
{
    PowerDevice device(4, 3.0);
    const std::vector<double> limits = OpenLimits();
    TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 4, 5, device, limits.data(), AllChannelsRow(4));
    std::map<std::vector<long long>, std::int32_t> firstAt;
    for (int i = 0; i < surface.GetPoints(); ++i) {
        double d[4];
        surface.GetSurfacePoint(i, d);
        // Black darkens, the others tint.
        const double lab[3] = {95 - 40 * d[0] - 45 * d[1] - 10 * d[2] - 80 * d[3] + 25 * d[3] * d[3],
                               -30 * d[0] + 60 * d[1] - 5 * d[2], -45 * d[0] - 5 * d[1] + 80 * d[2]};
        surface.EncodeEntry(i, lab);
        std::vector<long long> key;
        for (double x : d)
            key.push_back(std::llround(x * 1e9));
        surface.PointIds().Row(i)[0] = firstAt.emplace(key, i).first->second;
    }
    cGamutObject3D solid(surface, 0);
    ASSERT_GT(solid.m_faces.m_count, 0);
    for (int i = 0; i < solid.m_vertices.m_count; ++i) {
        const GamutVertex* v = solid.m_vertices[i];
        ASSERT_EQ(v->m_valueCount, 4);
        EXPECT_LE(v->m_values[0] + v->m_values[1] + v->m_values[2] + v->m_values[3], 3.0 + 1e-9);
    }
    for (int i = 0; i < surface.GetPoints(); ++i) {
        double entry[3];
        surface.DecodeEntry(i, entry);
        const std::int32_t row = surface.VertexNumbers().Row(i)[0];
        ASSERT_LT(row, solid.m_vertices.m_count);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(solid.m_vertices[row]->m_pos[k], entry[k], 1e-9);
    }
}

TEST(GamutFromTable, RepeatedIdMapsToTheEarlierRow)
{
    PowerDevice device(3, 10.0);
    const std::vector<double> limits = OpenLimits();
    TableObjectSurface2 surface(2, 1, TableObject::kDouble, 3, 3, 2, device, limits.data(), AllChannelsRow(3));
    ColourAffine(surface);
    // Points 0 and 4 both sit at device (0, 0, 0) on different faces.
    double d0[3], d4[3];
    surface.GetSurfacePoint(0, d0);
    surface.GetSurfacePoint(4, d4);
    ASSERT_EQ(surface.PointIds().Row(4)[0], 0);
    ASSERT_EQ(d0[0], d4[0]);
    cGamutObject3D solid(surface, 100);
    EXPECT_EQ(surface.VertexNumbers().Row(4)[0], surface.VertexNumbers().Row(0)[0]);
    EXPECT_EQ(solid.m_vertices.m_count, 8);
    EXPECT_EQ(solid.m_faces.m_count, 12);
    EXPECT_EQ(solid.m_nextId, 100);
    ExpectClosedAndConsistent(solid);
}

// A coarse side split where finer neighbours put vertices on it.
TEST(GamutFromTable, SplitSideRunsThroughTheVerticesOnIt)
{
    cGamutObject3D solid;
    ASSERT_EQ(solid.m_extraValues.Resize(0, 3), 0);
    const double values[5][3] = {{0, 0, 0}, {1, 0, 0}, {0.25, 0, 0}, {0.75, 0, 0}, {0.5, 0.1, 0}};
    for (int i = 0; i < 5; ++i) {
        const double p[3] = {values[i][0] * 10, values[i][1] * 10, 0};
        solid.m_vertices.Append(new GamutVertex(p, values[i], 3, i + 1));
    }
    IndexList chain, edges;
    solid.SplitSide(0, 1, 0, chain, edges);
    ASSERT_EQ(chain.m_count, 4);
    EXPECT_EQ(chain.Row(0)[0], 0);
    EXPECT_EQ(chain.Row(1)[0], 2);
    EXPECT_EQ(chain.Row(2)[0], 3);
    EXPECT_EQ(chain.Row(3)[0], 1);
    EXPECT_EQ(edges.m_count, 3);
    EXPECT_EQ(solid.m_vertexSet.m_count, 2);
    // The reverse side finds the same edges.
    IndexList back, backEdges;
    solid.SplitSide(1, 0, 1, back, backEdges);
    ASSERT_EQ(backEdges.m_count, 3);
    EXPECT_EQ(backEdges.Row(0)[0], edges.Row(2)[0]);
    EXPECT_EQ(backEdges.Row(2)[0], edges.Row(0)[0]);
    EXPECT_EQ(solid.m_edges.m_count, 3);
}

struct ChromaTable
{
    std::unique_ptr<TableObject> table;
    std::vector<double> dark{10, 2, -3, 0.1};
    std::vector<double> light{90, -1, 4, 0.9};
    ChromaTableEnds Ends() const { return {dark.data(), light.data(), 50.0}; }
};

// Relative chroma c(l, h) and an extra value l + h / 100.
ChromaTable MakeChromaTable(int levels, int hues)
{
    ChromaTable t;
    const std::int32_t sizes[2] = {levels, hues};
    t.table = std::make_unique<TableObject>(2, 1, TableObject::kDouble, 2, 2, sizes);
    for (int l = 0; l < levels; ++l)
        for (int h = 0; h < hues; ++h) {
            const std::int32_t at[2] = {l, h};
            const double entry[2] = {0.2 + 0.6 * std::sin(M_PI * l / (levels - 1)) * (1 + 0.2 * std::cos(h)),
                                     l + h / 100.0};
            t.table->SetEntryAt(entry, at);
        }
    return t;
}

TEST(GamutFromTable, RevolutionSolidHasTheTablesChroma)
{
    struct Case {
        int rings, hueSteps;
        double lower;
    };
    const int levels = 11, hues = 24;
    const Case cases[] = {{5, 12, 0.0}, {11, 24, 5.0}, {3, 6, 0.0}, {6, 8, 30.0}};
    for (const Case& c : cases) {
        ChromaTable t = MakeChromaTable(levels, hues);
        cGamutObject3D solid(*t.table, t.Ends(), c.rings, c.hueSteps, c.lower);
        ASSERT_EQ(solid.m_vertices.m_count, 2 + (c.rings - 2) * c.hueSteps);
        ASSERT_EQ(solid.m_faces.m_count, 2 * c.hueSteps + 2 * c.hueSteps * (c.rings - 3));
        ExpectClosedAndConsistent(solid);
        EXPECT_GT(std::fabs(SignedVolume(solid)), 0.0);

        const GamutVertex* pole = solid.m_vertices[0];
        double offset = 0.0, range = levels - 1;
        if (c.lower > t.dark[0]) {
            EXPECT_EQ(pole->m_pos[0], c.lower);
            EXPECT_EQ(pole->m_pos[1], 0.0);
            EXPECT_EQ(pole->m_pos[2], 0.0);
            offset = (c.lower - t.dark[0]) / 80.0 * (levels - 1);
            range -= offset;
        } else {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(pole->m_pos[k], t.dark[std::size_t(k)]);
        }
        EXPECT_EQ(solid.m_extraValues.Row(pole->m_row)[0], 0.1);
        const GamutVertex* top = solid.m_vertices[solid.m_vertices.m_count - 1];
        EXPECT_EQ(top->m_pos[0], 90.0);
        EXPECT_EQ(solid.m_extraValues.Row(top->m_row)[0], 0.9);

        for (int o = 1; o <= c.rings - 2; ++o)
            for (int s = 0; s < c.hueSteps; ++s) {
                const GamutVertex* v = solid.m_vertices[1 + (o - 1) * c.hueSteps + s];
                const int li = int(o * range / (c.rings - 1) + offset);
                const int hi = int(s * double(hues) / c.hueSteps);
                const std::int32_t at[2] = {li, hi};
                double entry[2];
                t.table->GetEntryAt(entry, at);
                const double L = 10 + 80.0 * li / (levels - 1);
                const double w = (L - 10) / 80.0;
                const double centre[3] = {L, (1 - w) * 2 + w * -1, (1 - w) * -3 + w * 4};
                const double lab[3] = {v->m_pos[0], v->m_pos[1] - centre[1], v->m_pos[2] - centre[2]};
                double lch[3];
                LabToLCh(lab, lch);
                EXPECT_NEAR(lch[0], L, 1e-9);
                EXPECT_NEAR(lch[1], 50 * entry[0], 1e-9);
                EXPECT_NEAR(std::remainder(lch[2] - 360.0 * hi / hues, 360.0), 0.0, 1e-9);
                EXPECT_EQ(v->m_number, 1 + (o - 1) * c.hueSteps + s);
                EXPECT_EQ(solid.m_extraValues.Row(v->m_row)[0], entry[1]);
            }
    }
}

TEST(GamutFromTable, RevolutionOfUnusableTablesIsEmpty)
{
    ChromaTable t = MakeChromaTable(5, 8);
    cGamutObject3D fewRings(*t.table, t.Ends(), 2, 8, 0.0);
    EXPECT_EQ(fewRings.m_vertices.m_count, 0);
    cGamutObject3D fewHues(*t.table, t.Ends(), 4, 2, 0.0);
    EXPECT_EQ(fewHues.m_faces.m_count, 0);
    const std::int32_t sizes[3] = {3, 3, 3};
    TableObject cube(2, 1, TableObject::kDouble, 1, 3, sizes);
    cGamutObject3D threeAxes(cube, t.Ends(), 4, 8, 0.0);
    EXPECT_EQ(threeAxes.m_vertices.m_count, 0);
}

}  // namespace
