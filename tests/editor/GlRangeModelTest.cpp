// The colour-range view's picture without a rendering context: the slice
// disc read from a synthetic gamut table, the range circle, the arrow and
// the tables the view refuses.

#include "core/ColorMath.h"
#include "editor/GlRangeModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kLow = 10, kHigh = 90;

// Entry of hue h, level k: L from the level, a and b that name the entry.
std::vector<float> SyntheticTable()
{
    std::vector<float> t(std::size_t(CGlRangeModel::kTableFloats));
    for (int h = 0; h < 360; ++h)
        for (int k = 0; k < 256; ++k) {
            float* e = &t[(std::size_t(h) * 256 + std::size_t(k)) * 3];
            e[0] = float(kLow + k * (kHigh - kLow) / 255);
            e[1] = float(20 + h * 0.25);
            e[2] = float(-40 + k * 0.3);
        }
    return t;
}

// The display colour the view gives a Lab colour.
void ExpectColour(const CGlRangeModel::Vertex& v, double l, double a, double b, const char* what)
{
    const double lab[3] = {l, a, b};
    std::uint8_t rgb[3];
    LabToRgbBytes(lab, rgb, 2.2);
    EXPECT_FLOAT_EQ(float(rgb[0]) / 256, v.r) << what;
    EXPECT_FLOAT_EQ(float(rgb[1]) / 256, v.g) << what;
    EXPECT_FLOAT_EQ(float(rgb[2]) / 256, v.b) << what;
}

SelectiveEdit Edit(double dl, double da, double db, double pa, double pb, int lightnessRange, int colorRange)
{
    SelectiveEdit e;
    e.desired = MakeLabValue(dl, da, db);
    e.printed = MakeLabValue(dl, pa, pb);
    e.lightnessRange = lightnessRange;
    e.colorRange = colorRange;
    return e;
}

// What the circle's radius should be, written out from its defining curve.
double ExpectedRadius(int lr, int cr, double d)
{
    auto alpha = [](double x) { return (100 - ((x * x * x + 1) * 100 - 37446.653425) / (x * x * x)) * 0.00008; };
    return std::sqrt((2.995732274 - alpha(lr) * d * d) / alpha(2.55 * cr)) / 128;
}

class GlRangeModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table = SyntheticTable();
        ASSERT_TRUE(model.SetSlice(table.data(), std::int32_t(table.size()), kLow, kHigh));
    }
    std::vector<float> table;
    CGlRangeModel model;
};

// A new table shows the slice at L 50: the centre neutral, ring 2 at 70 %
// and ring 3 at 105 % of the entries of hues 0, 351, ... 9 at level 128.
TEST_F(GlRangeModelTest, DiscReadsTheTableAtTheSliceLightness)
{
    EXPECT_FLOAT_EQ(50, model.GetLightness());
    EXPECT_TRUE(model.HasLists());
    EXPECT_EQ(128, model.GetLevel()); // (50 - 10) / 80 * 255 + 0.5 = 128
    const auto& disc = model.GetDisc();
    ASSERT_EQ(std::size_t(81), disc.size());
    EXPECT_FLOAT_EQ(0, disc[0].x);
    EXPECT_FLOAT_EQ(0, disc[0].y);
    EXPECT_FLOAT_EQ(0.2f, disc[0].z);
    ExpectColour(disc[0], 50, 0, 0, "centre");
    const struct
    {
        int vertex, hue;
        double scale;
    } cases[] = {{1, 0, 0.7}, {2, 351, 0.7}, {40, 9, 0.7}, {41, 0, 1.05}, {42, 351, 1.05}, {80, 9, 1.05}};
    for (const auto& c : cases) {
        const float* e = &table[(std::size_t(c.hue) * 256 + 128) * 3];
        const double a = c.scale * e[1], b = c.scale * e[2];
        const auto& v = disc[std::size_t(c.vertex)];
        EXPECT_NEAR(a / 128, v.x, 1e-6) << c.vertex;
        EXPECT_NEAR(b / 128, v.y, 1e-6) << c.vertex;
        EXPECT_FLOAT_EQ(0.2f, v.z) << c.vertex;
        ExpectColour(v, e[0], a, b, "ring vertex");
    }
}

// Outside the table's lightness every vertex sits at the centre in the
// neutral colour; the level index stays inside the table.
TEST_F(GlRangeModelTest, LightnessOutsideTheTableShowsNoDisc)
{
    const struct
    {
        float lightness;
        int level;
    } cases[] = {{95, 255}, {5, 0}, {100, 255}, {0, 0}};
    for (const auto& c : cases) {
        model.SetLightness(c.lightness);
        EXPECT_EQ(c.level, model.GetLevel()) << c.lightness;
        for (const auto& v : model.GetDisc()) {
            EXPECT_FLOAT_EQ(0, v.x) << c.lightness;
            EXPECT_FLOAT_EQ(0, v.y) << c.lightness;
            ExpectColour(v, c.lightness, 0, 0, "neutral");
        }
    }
}

// The range circle: present up to d = lightness range, absent one unit
// beyond, largest at d = 0, centred on the desired colour; none without an
// edit or with a zero range.
TEST_F(GlRangeModelTest, RangeCircleFollowsTheLightnessDistance)
{
    const struct
    {
        double desiredL;
        int lr, cr;
        bool present;
    } cases[] = {{60, 10, 10, true}, {61, 10, 10, false}, {50, 10, 10, true},  {40, 10, 4, true},
                 {39, 10, 4, false}, {50, 0, 10, false},  {50, 10, 0, false}, {55, 5, 30, true}};
    for (const auto& c : cases) {
        SelectiveEdit e = Edit(c.desiredL, 30, -20, 10, 5, c.lr, c.cr);
        model.SetEdit(&e);
        const auto& circle = model.GetCircle();
        if (!c.present) {
            EXPECT_TRUE(circle.empty()) << c.desiredL << " " << c.lr << " " << c.cr;
            EXPECT_EQ(0, model.GetCircleRadius());
            continue;
        }
        const double r = ExpectedRadius(c.lr, c.cr, std::fabs(c.desiredL - 50));
        EXPECT_NEAR(r, model.GetCircleRadius(), 1e-12) << c.desiredL;
        ASSERT_EQ(std::size_t(41), circle.size());
        for (int i = 0; i < 41; ++i) {
            const double angle = 9.0 * i * M_PI / 180;
            EXPECT_NEAR(30.0 / 128 + r * std::cos(angle), circle[std::size_t(i)].x, 1e-6) << i;
            EXPECT_NEAR(-20.0 / 128 + r * std::sin(angle), circle[std::size_t(i)].y, 1e-6) << i;
            EXPECT_FLOAT_EQ(0.3f, circle[std::size_t(i)].z);
        }
    }
    // Moving the slice towards the desired L grows the circle.
    SelectiveEdit e = Edit(60, 0, 0, 0, 0, 10, 10);
    model.SetEdit(&e);
    double last = model.GetCircleRadius();
    for (float l : {52.f, 55.f, 58.f, 60.f}) {
        model.SetLightness(l);
        EXPECT_GT(model.GetCircleRadius(), last) << l;
        last = model.GetCircleRadius();
    }
    model.SetEdit(nullptr);
    EXPECT_TRUE(model.GetCircle().empty());
    EXPECT_TRUE(model.GetArrow().empty());
}

// The arrow runs from desired to printed and ends in two barbs a quarter
// of its length long, 11.25 degrees off its line, closed at the tip.
TEST_F(GlRangeModelTest, ArrowPointsFromDesiredToPrinted)
{
    SelectiveEdit e = Edit(50, 64, 0, 0, 0, 10, 10);
    model.SetEdit(&e);
    const auto& arrow = model.GetArrow();
    ASSERT_EQ(std::size_t(5), arrow.size());
    EXPECT_FLOAT_EQ(0.5f, arrow[0].x);
    EXPECT_FLOAT_EQ(0, arrow[1].x);
    EXPECT_FLOAT_EQ(0, arrow[4].x);
    // Length 0.5 along +x from the tip: barbs at 0.125 (cos, +/- sin) of 11.25 degrees.
    const double barb = 0.196349375;
    EXPECT_NEAR(0.125 * std::cos(barb), arrow[2].x, 1e-6);
    EXPECT_NEAR(0.125 * std::sin(barb), arrow[2].y, 1e-6);
    EXPECT_NEAR(0.125 * std::cos(barb), arrow[3].x, 1e-6);
    EXPECT_NEAR(-0.125 * std::sin(barb), arrow[3].y, 1e-6);
    for (const auto& v : arrow) {
        EXPECT_FLOAT_EQ(0.5f, v.z);
        EXPECT_TRUE(v.r == 1 && v.g == 1 && v.b == 1); // white
    }
}

// A table of another size, with equal or reversed limits, or none clears
// the picture; a good table afterwards brings it back.
TEST_F(GlRangeModelTest, RefusedTablesClearTheView)
{
    std::vector<float> longer(table);
    longer.push_back(0);
    const struct
    {
        const float* data;
        std::int32_t count;
        double low, high;
    } cases[] = {{table.data(), CGlRangeModel::kTableFloats - 1, kLow, kHigh},
                 {longer.data(), CGlRangeModel::kTableFloats + 1, kLow, kHigh},
                 {table.data(), CGlRangeModel::kTableFloats, 50, 50},
                 {table.data(), CGlRangeModel::kTableFloats, 90, 10},
                 {nullptr, CGlRangeModel::kTableFloats, kLow, kHigh}};
    for (const auto& c : cases) {
        ASSERT_TRUE(model.SetSlice(table.data(), CGlRangeModel::kTableFloats, kLow, kHigh));
        SelectiveEdit e = Edit(50, 10, 10, 0, 0, 10, 10);
        model.SetEdit(&e);
        EXPECT_FALSE(model.SetSlice(c.data, c.count, c.low, c.high)) << c.count << " " << c.low << " " << c.high;
        EXPECT_FALSE(model.HasTable());
        EXPECT_FALSE(model.HasLists());
        EXPECT_TRUE(model.GetDisc().empty());
        EXPECT_TRUE(model.GetCircle().empty());
        EXPECT_TRUE(model.GetArrow().empty());
        // Without a table nothing is compiled.
        model.SetEdit(&e);
        EXPECT_FALSE(model.HasLists());
    }
}

} // namespace
