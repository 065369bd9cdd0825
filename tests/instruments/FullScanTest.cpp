// Whole measuring runs through the simulated instruments on pseudo-terminals:
// the reflective table over the two-page FOGRA39L chart (alignment by the
// simulated user, page change, calibration before every hundredth reading),
// the spot instrument and the transmissive table. Readings are checked
// against lcms2's transform of each patch through the reference profile.
#include "instruments/HaldenHand.h"
#include "instruments/HaldenScan.h"
#include "instruments/HaldenScanT.h"
#include "instruments/InstrumentIds.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/instruments/HaldenRig.h"

#include <gtest/gtest.h>

namespace {

// Readings lie in the order they were taken, so index 0 is the first patch read and not always
// patch 0 of the chart. Compare fills the two differences; until it has run both are 0 and would
// pass any upper limit.
struct ScanResult
{
    std::vector<std::array<double, 3>> readings;
    double maxDeltaE = 0;
    double meanDeltaE = 0;
};

// The patches and the chart are made anew for each test. A test may replace them, but only before
// it calls Sheet, which builds the sheet from both.
class FullScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cmyk = LoadFogra39Cmyk();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can
        // count on 1617 patches on two pages.
        ASSERT_EQ(cmyk.size(), 1617u);
        chart = std::make_unique<CGridPatchChart>(TwoPageLayout(1617));
        ASSERT_EQ(chart->GetPageCount(), 2);
    }

    std::shared_ptr<CChartSheet> Sheet(double noise)
    {
        ChartSheetOptions options;
        options.noise = noise;
        options.seed = 11;
        std::string why;
        std::shared_ptr<CChartSheet> sheet = CChartSheet::Create(*chart, cmyk, options, &why);
        // ASSERT needs a function returning void, so only EXPECT is possible here. The pointer may
        // therefore come back null, and callers check it before use.
        EXPECT_TRUE(sheet) << why;
        return sheet;
    }

    // Holds each reading against lcms2's colour for the same patch. Reading i belongs to patch
    // first + i: with first 800, reading 5 is compared with patch 805. The count must be above
    // zero, as the mean divides by it, and no larger than the number of readings.
    void Compare(const CChartSheet& sheet, ScanResult& result, long first, long count)
    {
        CLcmsOracle oracle(sheet.ReferenceProfilePath());
        ASSERT_TRUE(oracle.IsValid()) << sheet.ReferenceProfilePath();
        double sum = 0;
        for (long i = 0; i < count; ++i) {
            const double e = DeltaE2000(oracle.Lab(cmyk[static_cast<std::size_t>(first + i)]),
                                        result.readings[static_cast<std::size_t>(i)].data());
            result.maxDeltaE = std::max(result.maxDeltaE, e);
            sum += e;
        }
        result.meanDeltaE = sum / double(count);
    }

    std::vector<std::array<double, 4>> cmyk;
    std::unique_ptr<CGridPatchChart> chart;
};

// The reading thread's calling order for the table, page by page.
ScanResult ScanWithTable(HaldenRig& rig, const IPatchChart& chart, long perPage = 28 * 29)
{
    ScanResult result;
    auto table = rig.Make<CHaldenScan>();
    EXPECT_EQ(table->Open(1, 9600, 'N', 8, 1), 1) << table->GetErrorText();
    EXPECT_EQ(table->Initialize(), 1) << table->GetErrorText();
    EXPECT_EQ(table->Calibrate(), 1) << table->GetErrorText();
    table->SetTarget(&chart);
    // Pages count from 1 for SetPage but from 0 for GetPatchesOfPage, hence the page - 1 below.
    for (int page = 1; page <= chart.GetPageCount(); ++page) {
        table->SetPage(page);
        // The stages run in ascending order, because the later ones start from the anchor that
        // stage 0 leaves behind.
        for (int stage = 0; stage < 4; ++stage) {
            EXPECT_EQ(table->PrepareTarget(stage), 1) << table->GetErrorText();
        }
        // Patch numbers run on across the pages, so perPage must match the chart's layout. The
        // default of 28 * 29 = 812 makes page 2 start at patch 812; with 60 it starts at patch 60.
        const long first = static_cast<long>(page - 1) * perPage;
        for (long i = 0; i < chart.GetPatchesOfPage(page - 1, 0); ++i) {
            std::array<double, 3> lab{};
            // The first failed reading ends the scan, which spares a dead line up to 1617 repeated
            // failures. The short result is then caught by the callers' check of its size.
            if (table->TakeReading(first + i, lab.data()) != 1) {
                ADD_FAILURE() << "patch " << first + i << ": " << table->GetErrorText();
                return result;
            }
            result.readings.push_back(lab);
        }
    }
    return result;
}

} // namespace

// Reads the whole chart once. The calibrations expected at the end are 1 + 1617 / 100 = 17: one at
// the start, then one before readings 100, 200 and so on up to 1600.
TEST_F(FullScan, ReflectiveTableReadsBothPagesWithinDeltaE)
{
    auto sheet = Sheet(0.15);
    ASSERT_TRUE(sheet);
    HaldenRig rig;
    rig.sim.SetSheet(sheet, chart.get());
    ScanResult result = ScanWithTable(rig, *chart);
    ASSERT_EQ(result.readings.size(), 1617u);
    Compare(*sheet, result, 0, 1617);
    EXPECT_LE(result.maxDeltaE, 1.0);
    EXPECT_LE(result.meanDeltaE, 0.4);
    std::printf("table scan: mean dE2000 %.3f, max %.3f\n", result.meanDeltaE, result.maxDeltaE);
    // Every reading is the printed colour of its own patch, as sent.
    for (long i = 0; i < 1617; ++i) {
        // This comparison is exact, so a reading taken from a neighbouring patch of nearly the
        // same colour shows here even if it stays within the colour limits above.
        const auto printed = sheet->PrintedLab(i);
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(result.readings[static_cast<std::size_t>(i)][k], AsSent(printed[k])) << "patch " << i;
        }
    }

    // Calibrated at the start and before every hundredth reading; both pages announced.
    EXPECT_EQ(rig.sim.CalibrationCount(), 1 + 1617 / 100);
    const auto requests = rig.prompts.Requests();
    std::vector<long> pages;
    for (const auto& r : requests) {
        // The alignment dialogs are in the same list and are passed over. If the page message
        // carried no number, at(0) would throw and fail the test.
        if (r.kind == PromptRequest::Kind::Message && r.textId == IDS_PLACE_PAGE)
            pages.push_back(r.numbers.at(0));
    }
    EXPECT_EQ(pages, (std::vector<long>{1, 2}));
}

TEST_F(FullScan, WithoutNoiseTheTableReadsExactlyTheProfileValues)
{
    // The first 120 patches on two pages of 60: the same layout rules, a shorter run.
    cmyk.resize(120);
    // Four rows of 15 patches make 60 to a page, so 120 patches fill two. The chart is replaced
    // before Sheet is called, and the scan below is given the same 60 as its page size.
    CGridPatchChart::Layout layout = TwoPageLayout(120);
    layout.rowsPerPage = 4;
    layout.patchesPerRow = 15;
    chart = std::make_unique<CGridPatchChart>(layout);
    auto sheet = Sheet(0.0);
    ASSERT_TRUE(sheet);
    HaldenRig rig;
    rig.sim.SetSheet(sheet, chart.get());
    ScanResult result = ScanWithTable(rig, *chart, 60);
    ASSERT_EQ(result.readings.size(), 120u);
    for (long i = 0; i < 120; ++i) {
        const auto profile = sheet->ProfileLab(i);
        for (std::size_t k = 0; k < 3; ++k) {
            ASSERT_EQ(result.readings[static_cast<std::size_t>(i)][k], AsSent(profile[k])) << "patch " << i;
        }
    }
    // The loop above compared with the sheet's own profile values. Here lcms2 computes the colours
    // again from the profile, so a small difference is allowed.
    Compare(*sheet, result, 0, 120);
    EXPECT_LE(result.maxDeltaE, 0.5);
}

TEST_F(FullScan, SpotInstrumentReadsEachPatchItIsPutOn)
{
    // Each noise level gets its own sheet, simulator and driver, so the reading and calibration
    // counts start again from zero.
    for (const double noise : {0.15, 0.0}) {
        SCOPED_TRACE(noise);
        auto sheet = Sheet(noise);
        ASSERT_TRUE(sheet);
        HaldenSimOptions options;
        options.mode = HaldenSimMode::Spot;
        HaldenRig rig(options);
        rig.sim.SetSheet(sheet, chart.get());
        auto hand = rig.Make<CHaldenHand>();
        ASSERT_EQ(hand->Open(1, 9600, 'N', 8, 1), 1);
        ASSERT_EQ(hand->Initialize(), 1);
        ASSERT_EQ(hand->Calibrate(), 1);
        // The second page from patch 800 on: the user puts it where the page asks.
        rig.sim.SetRequestedPatch(800);
        ScanResult result;
        for (long i = 800; i < 920; ++i) {
            std::array<double, 3> lab{};
            ASSERT_EQ(hand->TakeReading(i, lab.data()), 1) << hand->GetErrorText();
            result.readings.push_back(lab);
        }
        Compare(*sheet, result, 800, 120);
        EXPECT_LE(result.maxDeltaE, 1.0);
        EXPECT_LE(result.meanDeltaE, 0.4);
        if (noise == 0.0) {
            for (long i = 0; i < 120; ++i)
                EXPECT_EQ(result.readings[static_cast<std::size_t>(i)][0], AsSent(sheet->PrintedLab(800 + i)[0]));
        }
        // Two calibrations: before use and after a hundred readings (2141, then 2142).
        std::vector<unsigned> texts;
        // Only the pictures are kept; the plain messages that come with a calibration are left
        // out. The 120 readings lead to a single repeat, before the 101st.
        for (const auto& r : rig.prompts.Requests())
            if (r.kind == PromptRequest::Kind::Picture)
                texts.push_back(r.textId);
        EXPECT_EQ(texts, (std::vector<unsigned>{IDS_MARVOLIN_CALIBRATE_FIRST, IDS_MARVOLIN_CALIBRATE_AGAIN}));
    }
}

TEST_F(FullScan, TransmissiveTableReadsFilmPatchesWithRecalibration)
{
    for (const double noise : {0.15, 0.0}) {
        SCOPED_TRACE(noise);
        auto sheet = Sheet(noise);
        ASSERT_TRUE(sheet);
        HaldenSimOptions options;
        options.mode = HaldenSimMode::TransmissiveTable;
        HaldenRig rig(options);
        rig.sim.SetSheet(sheet, chart.get());
        auto film = rig.Make<CHaldenScanT>();
        ASSERT_EQ(film->Open(1, 9600, 'N', 8, 1), 1);
        ASSERT_EQ(film->Initialize(), 1);
        ASSERT_EQ(film->Calibrate(), 1);
        // Unlike the reflective table, this one is given neither a target nor alignment stages:
        // choosing the page is enough before reading.
        film->SetPage(1);
        ScanResult result;
        for (long i = 0; i < 25; ++i) {
            std::array<double, 3> lab{};
            ASSERT_EQ(film->TakeReading(i, lab.data()), 1) << film->GetErrorText();
            result.readings.push_back(lab);
        }
        Compare(*sheet, result, 0, 25);
        EXPECT_LE(result.maxDeltaE, 1.0);
        EXPECT_LE(result.meanDeltaE, 0.4);
        if (noise == 0.0) {
            for (long i = 0; i < 25; ++i)
                EXPECT_EQ(result.readings[static_cast<std::size_t>(i)][2], AsSent(sheet->PrintedLab(i)[2]));
        }
        EXPECT_EQ(rig.sim.CalibrationCount(), 3); // at the start, before the 11th and the 22nd
    }
}

TEST_F(FullScan, SimulationIsChosenAtRunTimeByTheConfiguration)
{
    auto sheet = Sheet(0.15);
    ASSERT_TRUE(sheet);
    CScriptedPromptService prompts;
    InstrumentConfig config;
    config.simulate = true;
    InstrumentServices services = MakeInstrumentServices(config, kInstrumentMarvolin, &prompts, sheet, chart.get());
    ASSERT_NE(SimulatedPortsOf(services), nullptr);
    auto driver = CreateSpectroPhotometer(kInstrumentMarvolin, 2, services);
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->Open(2, 9600, 'N', 8, 1), 1) << driver->GetErrorText();
    ASSERT_EQ(driver->Initialize(), 1);
    EXPECT_EQ(driver->Calibrate(), 1);
    std::array<double, 3> lab{};
    ASSERT_EQ(driver->TakeReading(0, lab.data()), 1) << driver->GetErrorText();
    CLcmsOracle oracle(sheet->ReferenceProfilePath());
    EXPECT_LE(DeltaE2000(oracle.Lab(cmyk[0]), lab.data()), 1.0);
    // The simulator is looked up under the port number that was opened. Its Spot mode follows from
    // the instrument id, as the configuration here names no mode.
    CHaldenSimulator* simulator = SimulatedPortsOf(services)->Running(2);
    ASSERT_NE(simulator, nullptr);
    EXPECT_EQ(simulator->Options().mode, HaldenSimMode::Spot);

    // Off: the configured device paths, no simulator.
    config.simulate = false;
    // The paths count from 0, so index 1 is COM2, the port opened below and named in the error
    // text.
    config.portPaths[1] = "/dev/ttyUSB-absent";
    InstrumentServices real = MakeInstrumentServices(config, kInstrumentMarvolin, &prompts);
    EXPECT_EQ(SimulatedPortsOf(real), nullptr);
    auto absent = CreateSpectroPhotometer(kInstrumentMarvolin, 2, real);
    EXPECT_EQ(absent->Open(2, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(absent->GetErrorText(), "there is no serial port /dev/ttyUSB-absent; set COM2 in the Ports settings");
}
