#include "printer/chart/ChartPatchSet.h"
#include "printer/chart/PatchChart.h"
#include "tests/printer/chart/TwoTileChart.h"

#include "instruments/sim/ChartSheet.h"

#include "tests/support/DeviceToLabTransform.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// lcms2 called directly: Lab of 8-bit device values.
std::vector<cmsCIELab> LcmsLab(const std::string& profile, cmsUInt32Number format, const std::vector<std::uint8_t>& device,
                               int count)
{
    cmsHPROFILE in = cmsOpenProfileFromFile(profile.c_str(), "r"), lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, format, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<cmsCIELab> out(static_cast<std::size_t>(count));
    cmsDoTransform(t, device.data(), out.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(lab);
    return out;
}

TEST(ChartPatchSetEngine, LabOfEverySlotMatchesLcms)
{
    const struct
    {
        std::string profile;
        int channels, bytes;
        cmsUInt32Number format;
    } cases[] = {
        {"/usr/share/color/icc/ghostscript/default_cmyk.icc", 4, 1, TYPE_CMYK_8},
        {(quarel::test::IccProfilesFreeDir() / "sRGB.icc").string(), 3, 2, TYPE_RGB_8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        CmsPtr<ICmsTranslator> engine = DeviceToLabTransform(c.profile);
        ASSERT_TRUE(engine);
        const int count = 60;
        std::vector<double> values(static_cast<std::size_t>(count * c.channels));
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<double>((i * 29) % 17) / 16.0;
        auto set = CChartPatchSet::Make(c.bytes, false, false, 12, 5, c.channels, values.data(), count);
        ASSERT_TRUE(set);
        ASSERT_TRUE(set->BuildDeviceValues(false));
        double white[3];
        const auto lab = set->MeasureLab(engine.Get(), white);
        ASSERT_TRUE(lab);
        // The engine sees the high byte of each channel.
        std::vector<std::uint8_t> device(static_cast<std::size_t>(count * c.channels));
        for (int s = 0; s < count; ++s)
            for (int ch = 0; ch < c.channels; ++ch)
                device[static_cast<std::size_t>(s * c.channels + ch)] =
                    set->SlotDeviceValue(s)[ch * c.bytes + c.bytes - 1];
        const auto want = LcmsLab(c.profile, c.format, device, count);
        for (int s = 0; s < count; ++s) {
            // 8-bit Lab: L in steps of 100/255, a and b in whole units.
            EXPECT_NEAR(lab[3 * s], want[s].L, 1.0) << s;
            EXPECT_NEAR(lab[3 * s + 1], want[s].a, 1.5) << s;
            EXPECT_NEAR(lab[3 * s + 2], want[s].b, 1.5) << s;
            // All slots at once give what each gives alone.
            double one[3];
            ASSERT_TRUE(set->DeviceToLab(c.bytes, c.channels, set->SlotDeviceValue(s), engine.Get(), one));
            EXPECT_EQ(one[0], lab[3 * s]);
            EXPECT_EQ(one[1], lab[3 * s + 1]);
            EXPECT_EQ(one[2], lab[3 * s + 2]);
        }
        EXPECT_GT(white[0], 90);
        EXPECT_LT(set->GetReferenceLab(1)[0], 30); // black
        EXPECT_GT(set->GetReferenceLab(2)[1], 30); // red has a large +a
        // Separators are built from these: every slot gets one of the
        // chart's colours.
        ASSERT_TRUE(set->BuildSeparators(engine.Get(), 2));
        EXPECT_EQ(set->GetSeparatorCount(), count);
        ASSERT_TRUE(set->BuildSeparators(engine.Get(), 1));
    }
}

// CMYK values of a repeating pattern: as the chart takes them (0..1) and
// in percent for the printed sheet.
void PatternCmyk(int count, std::vector<double>& values, std::vector<std::array<double, 4>>& percent)
{
    values.assign(static_cast<std::size_t>(count * 4), 0.0);
    percent.assign(static_cast<std::size_t>(count), {});
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < 4; ++ch) {
            const double v = static_cast<double>((i * (ch + 3) * 7) % 11) / 10.0;
            values[static_cast<std::size_t>(i * 4 + ch)] = v;
            percent[static_cast<std::size_t>(i)][static_cast<std::size_t>(ch)] = v * 100;
        }
}

// The simulated instruments find every patch where the chart says it is:
// read at each patch centre, a printed sheet gives that patch's colour, for
// charts with and without column-start markers, gaps and several pages.
TEST(ChartPatchSetEngine, SimulatedSheetReadsEveryPatchAtItsCentre)
{
    const struct
    {
        bool markers, balance;
        double rowGap, columnGap;
        int count;
    } cases[] = {{false, false, 0, 0, 300}, {true, false, 2.0, 0.25, 300}, {false, true, 0.5, 0.5, 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "markers " << c.markers << " balance " << c.balance);
        CPatchChart chart;
        chart.SetMinTileSize(38, 76);
        chart.SetPaperById(4);
        chart.SetPatchSize(8, 8);
        chart.SetPatchSpacing(c.rowGap, c.columnGap);
        chart.SetFitPatches(false);
        chart.SetRequestedRows(12);
        chart.SetRequestedColumns(10);
        chart.SetColumnStartMarkers(c.markers);
        chart.SetBalanceLastPage(c.balance);
        std::vector<double> values;
        std::vector<std::array<double, 4>> percent;
        PatternCmyk(c.count, values, percent);
        ASSERT_TRUE(chart.Layout(values.data(), c.count));
        ASSERT_GT(chart.GetPageCount(), 2);
        ChartSheetOptions options;
        options.noise = 0;
        std::string why;
        auto sheet = CChartSheet::Create(chart, percent, options, &why);
        ASSERT_TRUE(sheet) << why;
        for (long i = 0; i < c.count; ++i) {
            int page = -1;
            double x = 0, y = 0, lab[3];
            ASSERT_TRUE(sheet->PatchCentre(i, &page, &x, &y)) << i;
            EXPECT_EQ(page, chart.GetPageOfPatch(i));
            ASSERT_TRUE(sheet->MeasureLab(page, x, y, 2.0, lab)) << i;
            const auto want = sheet->PrintedLab(i);
            EXPECT_NEAR(lab[0], want[0], 1e-9) << i;
            EXPECT_NEAR(lab[1], want[1], 1e-9) << i;
            EXPECT_NEAR(lab[2], want[2], 1e-9) << i;
        }
    }
}

// A sheet made from a chart with two tiles to a sheet, the second turned:
// each patch is measured at the point the drivers' view gives for it, on
// the sheet that carries it, and nothing is found on a sheet not printed.
TEST(ChartPatchSetEngine, SimulatedSheetFindsPatchesOfTurnedTiles)
{
    CPatchChart chart;
    SetUpTwoTileChart(chart);
    const int count = 300;
    std::vector<double> values;
    std::vector<std::array<double, 4>> percent;
    PatternCmyk(count, values, percent);
    ASSERT_TRUE(chart.Layout(values.data(), count));
    ASSERT_EQ(chart.GetPageCount(), 3);
    ASSERT_EQ(chart.GetSheetCount(), 2);
    ChartSheetOptions options;
    options.noise = 0.2;
    std::string why;
    auto sheet = CChartSheet::Create(chart, percent, options, &why);
    ASSERT_TRUE(sheet) << why;
    EXPECT_EQ(sheet->GetPageCount(), 2);
    for (long i = 0; i < count; ++i) {
        int on = -1;
        double x = 0, y = 0, lab[3];
        ASSERT_TRUE(sheet->PatchCentre(i, &on, &x, &y)) << i;
        EXPECT_EQ(on, ChartSheetOfPage(chart, chart.GetPageOfPatch(i)));
        ASSERT_TRUE(sheet->MeasureLab(on, x, y, 3.0, lab)) << i;
        const auto want = sheet->PrintedLab(i);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lab[k], want[static_cast<std::size_t>(k)], 1e-9) << i;
    }
    double lab[3];
    EXPECT_FALSE(sheet->MeasureLab(2, 50, 50, 3.0, lab));
}

} // namespace
