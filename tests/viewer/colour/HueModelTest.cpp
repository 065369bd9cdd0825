/*
 * Checks the hue model from its source table up to the finished conversions. The table rows are
 * counted and grouped first, then the pages built from them are converted from XYZ to Lab and LCh
 * and held against the filter. The mappings between Lab and linear-hue Lab are tested on greys, on
 * clamped and far inputs, on seeded round trips and by how tightly they gather the hues of a page.
 * The last two tests compare two separate builds bit by bit and run the colour converters against
 * direct calls to the model.
 */
#include "viewer/colour/ColorSpace.h"
#include "viewer/colour/HueModel.h"
#include "core/ColorMath.h"
#include "viewer/colour/LibraryHelpers.h"
#include "viewer/colour/MunsellRenotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

HueModel& Model()
{
    // The ASSERT macros leave a function without a value, so a helper that returns a reference has
    // to use EXPECT for the status.
    HueModel* model = nullptr;
    EXPECT_EQ(HueModel::GetShared(model), 0);
    return *model;
}

TEST(MunsellDataTest, RowsAndGroups)
{
    // The data file holds 4,995 rows, 76 of them on the 10Y page.
    ASSERT_EQ(kMunsellRenotationCount, 4995);
    // Fields are separated by tabs, in the order hue, value, chroma, x, y, Y that the sscanf call
    // further down relies on.
    EXPECT_STREQ(kMunsellRenotationRows[0], "10B\t0.2\t2\t0.133\t0.149\t0.237 ");
    EXPECT_STREQ(kMunsellRenotationRows[kMunsellRenotationCount - 1], "7.5YR\t10\t12\t0.455\t0.416\t102.57");
    bool middle = false;
    std::map<std::string, int> groups;
    std::vector<std::string> order;
    for (int r = 0; r < kMunsellRenotationCount; ++r) {
        const std::string row = kMunsellRenotationRows[r];
        middle = middle || row == "5R\t5\t10\t0.4747\t0.3227\t19.77 ";
        // Both sides are booleans: a row must end in a blank exactly when another row follows it.
        // For r = 4994 the right side is 4995 < 4995, so the last row must end without one.
        EXPECT_EQ(row.back() == ' ', r + 1 < kMunsellRenotationCount) << r;
        const std::string hue = row.substr(0, row.find('\t'));
        // A hue is appended only when it differs from the one before, so a notation that came back
        // later in the table would be listed twice and push the size past 40.
        if (order.empty() || order.back() != hue)
            order.push_back(hue);
        ++groups[hue];
    }
    EXPECT_TRUE(middle);
    ASSERT_EQ(order.size(), 40u);  // each notation one contiguous group, in text order
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(std::strcmp(order[i - 1].c_str(), order[i].c_str()), 0);
    // The order is that of text, not of hue numbers: "10B" comes ahead of "2.5R" because '1' sorts
    // before '2'.
    EXPECT_EQ(order.front(), "10B");
    EXPECT_EQ(order.back(), "7.5YR");
    EXPECT_EQ(groups["10Y"], 76);
    EXPECT_EQ(groups["7.5Y"], 77);
    EXPECT_EQ(groups["10PB"], 210);
    // The start values lie outside any possible count, so the first group replaces both.
    int smallest = 1 << 30, largest = 0;
    for (const auto& [hue, count] : groups) {
        smallest = std::min(smallest, count);
        largest = std::max(largest, count);
    }
    EXPECT_EQ(smallest, 76);
    EXPECT_EQ(largest, 210);
}

TEST(HueModelTest, PagesStartWithTheNeutralsAndKeepOnlyUsableRows)
{
    HueModel& model = Model();
    ASSERT_EQ(model.PageCount(), 40);
    ColorSpaceParams xyz, lab;
    xyz.kind = ColorKind::XYZ;
    lab.kind = ColorKind::Lab;
    cColorConverter toLab;
    toLab.SetSource(xyz);
    toLab.SetDestination(lab);
    for (int p = 0; p < 40; ++p) {
        PointList page;
        ASSERT_EQ(model.GetPage(p, page), 0);
        // Eleven neutrals open each page, so a count above 11 means that at least one coloured
        // point follows them.
        ASSERT_GT(page.m_count, 11);
        for (int k = 0; k < page.m_count; ++k) {
            double l[3], lch[3];
            toLab.Convert(page.Row(k), l);
            LabToLCh(l, lch);
            // The neutrals climb in steps of 10 from black to white: k = 3 has to be lightness 30
            // with no chroma.
            if (k < 11) {
                EXPECT_NEAR(l[0], 10.0 * k, 1e-9);
                EXPECT_NEAR(lch[1], 0.0, 1e-9);
                continue;
            }
            // Anchors sit at lightness j * 100 / 9; everything else is a row
            // that passed the filter.
            const double j = l[0] * 9.0 / 100.0;
            // Both conditions are needed to recognise an anchor. Lightness 55.556 gives j = 5, but
            // a table row may land there by chance, and as long as its chroma is 100 or less it
            // still has to pass the checks below.
            if (std::fabs(j - std::round(j)) < 1e-6 && lch[1] > 100.0)
                continue;
            EXPECT_GT(lch[1], 20.0);
            EXPECT_LT(lch[1], 200.0);
            // The signed differences enclose hues from 0 to 70 degrees. Hue 350 gives -10 against
            // 0 and fails the first test; hue 100 gives +30 against 70 and fails the second.
            const bool darkWarm = l[0] <= 30.0 && HueAngleDifference(lch[2], 0.0) >= 0.0 &&
                                  HueAngleDifference(lch[2], 70.0) <= 0.0;
            EXPECT_FALSE(darkWarm) << p << " " << k;
        }
    }
    PointList none;
    // Page indices run from 0 to 39, so 40 is the first one past the end and is answered with
    // status 20.
    EXPECT_EQ(model.GetPage(40, none), 20);
    // Pages run in hue order around the circle.
    for (int p = 1; p < 40; ++p)
        EXPECT_LT(model.PageHues().Row(p - 1)[0], model.PageHues().Row(p)[0] + 1e-9);
}

TEST(HueModelTest, NeutralsClampsAndFarChroma)
{
    HueModel& model = Model();
    // 12.5 is exact in binary, so the sum reaches 100.0 without rounding and white is tested as
    // well as black.
    for (double L = 0.0; L <= 100.0; L += 12.5) {
        const double grey[3] = {L, 0.0, 0.0};
        double a[3], b[3];
        ASSERT_EQ(model.LabToLinearHue(grey, a), 0);
        ASSERT_EQ(model.LinearHueToLab(grey, b), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(a[i], grey[i], 1e-9) << L;
            EXPECT_NEAR(b[i], grey[i], 1e-9) << L;
        }
    }
    struct Case
    {
        // The first member is given to the model, the second is the colour it has to be treated
        // as. Lightness is clamped to 0..100, and a and b are clamped to -181..181 one by one:
        // (60, 300, 10) becomes (60, 181, 10) with b untouched, which changes the hue.
        double in[3], same[3];
    };
    const Case cases[] = {{{120, 20, -30}, {100, 20, -30}}, {{-5, 10, 10}, {0, 10, 10}},
                          {{60, 300, 10}, {60, 181, 10}},   {{60, 10, -500}, {60, 10, -181}}};
    // Clamping happens before the mapping, so both calls work on the same numbers and their
    // results are compared exactly, without a tolerance.
    for (const Case& c : cases) {
        double a[3] = {}, b[3] = {};
        ASSERT_EQ(model.LabToLinearHue(c.in, a), 0);
        ASSERT_EQ(model.LabToLinearHue(c.same, b), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a[i], b[i]);
    }
    // Chroma of 200 and more has no candidate cell: full scan or extrapolation.
    const double far[3][3] = {{50, 181, 181}, {95, -181, 0}, {5, 0, -181}};
    for (const auto& p : far) {
        double a[3] = {}, b[3] = {};
        // Only success and finite numbers are asked for here, since these corners have no
        // reference values.
        EXPECT_EQ(model.LabToLinearHue(p, a), 0);
        EXPECT_EQ(model.LinearHueToLab(p, b), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(a[i]));
            EXPECT_TRUE(std::isfinite(b[i]));
        }
    }
}

TEST(HueModelTest, PointsFoundInsideComeBackBothWays)
{
    HueModel& model = Model();
    // The fixed seed repeats the same colours from run to run. The standard fixes the output of
    // the engine but not that of the distributions, so another standard library may draw different
    // colours.
    std::mt19937 rng(121);
    std::uniform_real_distribution<double> L(1, 99), C(0, 140), h(0, 360);
    int inside = 0, total = 0;
    for (int n = 0; n < 4000; ++n) {
        // A braced list is evaluated from left to right, so lightness, chroma and hue take their
        // random numbers in a fixed order.
        const double lch[3] = {L(rng), C(rng), h(rng)};
        double lab[3];
        LChToLab(lch, lab);
        // The same triple is read once as Lab and once as linear-hue Lab, so each mapping is used
        // both as the first leg and as the way back. This makes 8000 mappings for 4000 colours.
        for (int direction = 0; direction < 2; ++direction) {
            double mapped[3], back[3];
            bool in1 = false, in2 = false;
            ++total;
            if (direction == 0) {
                ASSERT_EQ(model.LabToLinearHue(lab, mapped, &in1), 0);
                ASSERT_EQ(model.LinearHueToLab(mapped, back, &in2), 0);
            } else {
                ASSERT_EQ(model.LinearHueToLab(lab, mapped, &in1), 0);
                ASSERT_EQ(model.LabToLinearHue(mapped, back, &in2), 0);
            }
            // The round trip is required only where both legs report the point as inside. The
            // other pairs still count in the total, so they lower the share checked at the end.
            if (!in1 || !in2)
                continue;
            ++inside;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back[i], lab[i], 1e-6) << direction << ": " << lch[0] << " " << lch[1] << " " << lch[2];
        }
    }
    std::printf("hue model: %d of %d mappings found inside both ways (%.1f %%)\n", inside, total,
                100.0 * inside / total);
    // Integer arithmetic: 8000 * 9 / 10 is 7200, so at least 7201 round trips must have been
    // inside.
    EXPECT_GT(inside, total * 9 / 10);
}

// Mean absolute deviation of the hues from their circular mean.
double HueSpread(const std::vector<double>& hues)
{
    // Without this the division by the size at the end would be 0 / 0.
    if (hues.empty())
        return 0.0;
    // Hues are averaged as unit vectors because they wrap. For 350 and 10 degrees the vectors give
    // a mean of 0 and a spread of 10, where the plain average would be 180.
    double sx = 0, sy = 0;
    for (double h : hues) {
        sx += std::cos(h * M_PI / 180.0);
        sy += std::sin(h * M_PI / 180.0);
    }
    const double mean = std::atan2(sy, sx) * 180.0 / M_PI;
    double sum = 0.0;
    for (double h : hues) {
        sum += std::fabs(HueAngleDifference(h, mean));
    }
    return sum / double(hues.size());
}

TEST(HueModelTest, LinearHueHalvesThePageSpread)
{
    HueModel& model = Model();
    ColorSpaceParams yxy, lab;
    yxy.kind = ColorKind::Yxy;
    // The white is given as XYZ with Y at 100, the scale of the Y column in the rows.
    yxy.white[0] = 98.041;
    yxy.white[1] = 100.0;
    yxy.white[2] = 118.103;
    lab.kind = ColorKind::Lab;
    cColorConverter toLab;
    toLab.SetAdaptation(2);
    toLab.SetSource(yxy);
    toLab.SetDestination(lab);
    // For each notation, the CIE hues come first and the linear hues second. Both lists grow
    // together, so equal indices belong to the same row.
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> pages;
    for (int r = 0; r < kMunsellRenotationCount; ++r) {
        char hue[32];
        double v, c, x, y, Y;
        // The width 31 leaves room for the terminator in the 32 characters of the buffer, and a
        // result of 6 proves that all fields were read.
        ASSERT_EQ(std::sscanf(kMunsellRenotationRows[r], "%31s %lf %lf %lf %lf %lf", hue, &v, &c, &x, &y, &Y), 6);
        // The luminance stands last in a row but is the first component of Yxy.
        const double in[3] = {Y, x, y};
        double l[3], lch[3], linear[3], linearLch[3];
        toLab.Convert(in, l);
        LabToLCh(l, lch);
        const bool darkWarm = lch[0] <= 30.0 && HueAngleDifference(lch[2], 0.0) >= 0.0 &&
                              HueAngleDifference(lch[2], 70.0) <= 0.0;
        // The same limits as in the page test, so the spread is measured on rows the filter lets
        // through. Written as a negation, the condition also drops a chroma that is not a number.
        if (!(lch[1] > 20.0 && lch[1] < 200.0) || darkWarm)
            continue;
        ASSERT_EQ(model.LabToLinearHue(l, linear), 0);
        LabToLCh(linear, linearLch);
        pages[hue].first.push_back(lch[2]);
        pages[hue].second.push_back(linearLch[2]);
    }
    // Each notation must keep at least one row, which also justifies the fixed divisor 40 in the
    // printed means.
    ASSERT_EQ(pages.size(), 40u);
    // The pages the three dark red-purple hue rotations act on (source hue
    // 348.7 degrees, 20 degrees wide, dark colours of every chroma).
    const std::set<std::string> rotated = {"7.5P", "10P", "2.5RP", "5RP", "7.5RP", "10RP", "2.5R"};
    // Each page adds one mean to the sums, so a page with many rows weighs no more than a short
    // one.
    double cieSum = 0.0, linearSum = 0.0, cieOutside = 0.0, linearOutside = 0.0;
    std::printf("page   rows  CIE hue spread  linear hue spread (mean absolute deviation, degrees)\n");
    for (const auto& [hue, values] : pages) {
        const double cie = HueSpread(values.first), linear = HueSpread(values.second);
        std::printf("%-6s %4zu  %6.2f  %6.2f\n", hue.c_str(), values.first.size(), cie, linear);
        cieSum += cie;
        linearSum += linear;
        if (!rotated.count(hue)) {
            cieOutside += cie;
            linearOutside += linear;
        }
    }
    std::printf("mean          %6.2f  %6.2f (%.3f; %.3f outside the rotated pages)\n", cieSum / 40.0,
                linearSum / 40.0, linearSum / cieSum, linearOutside / cieOutside);
    // The model does not only straighten the pages: its eight hue rotations
    // move parts of the grid off the fitted pages on purpose, above all the
    // three dark red-purple ones, which turn every dark colour near 349
    // degrees by up to 19 degrees. On the pages they reach the linear hue
    // spreads more than the CIE hue; over all 40 pages the ratio comes to
    // 0.553 (0.31 without the rotations, 0.34 without the three), elsewhere
    // to 0.34.
    EXPECT_LE(linearSum, 0.56 * cieSum);
    EXPECT_LE(linearOutside, 0.5 * cieOutside);
}

TEST(HueModelTest, TwoBuildsGiveIdenticalGrids)
{
    // Create is called twice so that the two models come from separate runs of the build.
    std::unique_ptr<HueModel> a(HueModel::Create()), b(HueModel::Create());
    ASSERT_TRUE(a && b);
    // The pairs hold addresses, so the grids are compared in place and not copied.
    for (const auto& [ga, gb] : {std::make_pair(&a->LinearGrid(), &b->LinearGrid()),
                                 std::make_pair(&a->MunsellGrid(), &b->MunsellGrid())}) {
        // That is 5610 points of three doubles. The counts must agree before the memory is
        // compared, as the length is taken from the first grid alone. Comparing bytes is stricter
        // than ==: it tells 0.0 from -0.0.
        ASSERT_EQ(ga->m_count, 10 + 10 * 14 * 40);
        ASSERT_EQ(ga->m_count, gb->m_count);
        EXPECT_EQ(std::memcmp(ga->m_data, gb->m_data, sizeof(double) * std::size_t(ga->m_count) * 3), 0);
    }
}

TEST(LinearHueSpaceTest, ConvertersThroughTheModel)
{
    ColorSpaceParams lab, lhLab, lhLch, xyz;
    lab.kind = ColorKind::Lab;
    lhLab.kind = ColorKind::LinearHueLab;
    lhLch.kind = ColorKind::LinearHueLch;
    xyz.kind = ColorKind::XYZ;
    cColorConverter forward, back, polar, viaXyz;
    forward.SetSource(lab);
    ASSERT_EQ(forward.SetDestination(lhLab), 0);
    back.SetSource(lhLab);
    ASSERT_EQ(back.SetDestination(lab), 0);
    polar.SetSource(lhLab);
    ASSERT_EQ(polar.SetDestination(lhLch), 0);
    viaXyz.SetSource(lhLab);
    ASSERT_EQ(viaXyz.SetDestination(xyz), 0);
    const double colour[3] = {55, 30, -20};
    double linear[3], again[3], lch[3];
    forward.Convert(colour, linear);
    double direct[3];
    // The direct call to the model is the reference for what the converter returned.
    Model().LabToLinearHue(colour, direct);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(linear[i], direct[i], 1e-9);
    back.Convert(linear, again);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(again[i], colour[i], 1e-6);
    polar.Convert(linear, lch);
    double expected[3];
    LabToLCh(linear, expected);
    // Between the two linear-hue spaces only the polar form changes, so the result must equal
    // LabToLCh exactly.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lch[i], expected[i]);
    // Negative relative XYZ pass through the linear-hue Lab space.
    const double dark[3] = {2, 0, 60};
    double out[3];
    viaXyz.Convert(dark, out);
    EXPECT_LT(out[2], 0.0);
}

} // namespace
