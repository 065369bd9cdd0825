// The Camvessa driver over its library (loaded at run time, reached by
// ordinal) and the simulated instrument on a pseudo-terminal: row scans
// and single patches of the FOGRA39L chart against lcms2, the row
// arithmetic, the held button, and the failures of each step.
#include "instruments/Camvessa.h"
#include "instruments/InstrumentIds.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/ScriptedPromptService.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace {

using quarel::test::kDeviceWorkBudget;
using quarel::test::PollForWork;

// Waits until the simulator received text count times.
bool Received(const CCamvessaSimulator& sim, const std::string& text, long count)
{
    // A wait of zero makes each call a mere look at the log, so the waiting and its limit are left
    // to PollForWork.
    return PollForWork([&] { return sim.WaitForReceived(text, count, std::chrono::milliseconds(0)); },
                                     kDeviceWorkBudget);
}

// Gives each test the FOGRA39L chart, its simulated printed sheet and an lcms2 transform made from
// the sheet's own reference profile. A patch index has to mean the same patch in chart, sheet and
// cmyk, because DeltaE looks up the expected colour by the index the driver was asked to read.
class CamvessaRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder is set by a static call and so outlasts the test; TearDown empties it again
        // so that later tests start without it.
        CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_HANDLER_LIBRARY_DIR));
        cmyk = LoadFogra39Cmyk();
        // The loader returns an empty list when the chart data cannot be opened. Stopping here
        // keeps the tests from indexing cmyk with patches that were not loaded.
        ASSERT_EQ(cmyk.size(), 1617u);
        chart = std::make_unique<CGridPatchChart>(TwoPageLayout(1617));
        std::string why;
        sheet = CChartSheet::Create(*chart, cmyk, ChartSheetOptions{}, &why);
        ASSERT_TRUE(sheet) << why;
        oracle = std::make_unique<CLcmsOracle>(sheet->ReferenceProfilePath());
    }
    void TearDown() override { CSharedLibrary::SetProgramLibraryFolder({}); }

    // A given layout replaces only the chart handed to the instrument; the sheet stays that of the
    // full chart. The layout remains the caller's and is passed on as a plain pointer.
    InstrumentServices Services(int id, const CamvessaSimOptions& options = {}, const IPatchChart* layout = nullptr)
    {
        InstrumentConfig config;
        config.simulate = true;
        config.camvessa = options;
        return MakeInstrumentServices(config, id, &prompts, sheet, layout ? layout : chart.get());
    }
    CCamvessaSimulator* Sim(const InstrumentServices& services, int port)
    {
        return SimulatedCamvessaPortsOf(services)->Simulator(port);
    }
    double DeltaE(long i, const double* lab) const { return DeltaE2000(oracle->Lab(cmyk[std::size_t(i)]), lab); }

    std::vector<std::array<double, 4>> cmyk;
    std::unique_ptr<CGridPatchChart> chart;
    std::shared_ptr<CChartSheet> sheet;
    std::unique_ptr<CLcmsOracle> oracle;
    CScriptedPromptService prompts;
};

TEST_F(CamvessaRun, RowScansReadTheChart)
{
    InstrumentServices services = Services(kInstrumentCamvessaStrips);
    auto driver = CreateSpectroPhotometer(kInstrumentCamvessaStrips, 1, services);
    auto* camvessa = dynamic_cast<CCamvessa*>(driver.get());
    ASSERT_TRUE(camvessa);
    camvessa->SetReadtype(1);
    ASSERT_EQ(camvessa->Open(3, 9600, 'N', 8, 1), 1) << camvessa->GetErrorText();
    // Calibration: the question, then the library's own dialog, then the instrument.
    EXPECT_EQ(camvessa->Calibrate(), 1);
    // Comparing the whole list fixes the order of the two questions and also shows that neither
    // Open nor Calibrate asked anything else.
    EXPECT_EQ(prompts.RequestIds(), (std::vector<long>{IDS_CAMVESSA_CALIBRATE, IDS_CAMVESSA_LIB_CALIBRATE}));
    EXPECT_EQ(Sim(services, 3)->Calibrations(), 1);
    // The two speeds differ so that an exchange of them would show, both in ScanBlock and in the
    // SCAN text checked at the end.
    camvessa->SetScanSpeed(7, 12);
    camvessa->SetTarget(chart.get());
    double worst = 0;
    volatile int abandon = 0;
    for (long first = 0; first < 1617; first += 29) {
        ASSERT_EQ(camvessa->InitializeStrip(first, &abandon), 1) << first << " " << camvessa->GetErrorText();
        EXPECT_EQ(camvessa->ScanBlock().firstSpeed, 7);
        EXPECT_EQ(camvessa->ScanBlock().secondSpeed, 12);
        // The last row starts at 1595, and the minimum ends it at 1617 instead of 1624, past the
        // chart.
        for (long i = first; i < std::min(1617L, first + 29); ++i) {
            double lab[3] = {};
            ASSERT_EQ(camvessa->TakeReading(i, lab), 1) << i << " " << camvessa->GetErrorText();
            worst = std::max(worst, DeltaE(i, lab));
        }
    }
    EXPECT_LE(worst, 1.0);
    ASSERT_TRUE(Sim(services, 3)->Settle());
    const auto sent = Sim(services, 3)->Received();
    // 1617 patches make 55 full rows of 29, which is 1595, and one row of 22. The number after
    // SCAN is therefore the row's own length, not the chart's patches per row.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "SCAN 29 7 12"), 55);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "SCAN 22 7 12"), 1);
}

// A row runs from the index asked for to the end of its chart row or to the last patch, whichever
// comes first. The small chart has 23 patches in rows of 10, so its rows hold 10, 10 and 3.
TEST_F(CamvessaRun, RowLengthsAndReadingsPastTheRow)
{
    CGridPatchChart::Layout layout;
    layout.patches = 23;
    layout.patchesPerRow = 10;
    layout.rowsPerPage = 3;
    CGridPatchChart small(layout);
    InstrumentServices services = Services(kInstrumentCamvessaStrips, {}, &small);
    CCamvessa camvessa(services);
    ASSERT_EQ(camvessa.Open(1, 9600, 'N', 8, 1), 1);
    camvessa.SetTarget(&small);
    struct Case
    {
        long index;
        int patches;
    };
    // Index 12 lies in the row 10 to 19 and leaves 8 patches; 9 is the last of its row and leaves
    // 1. Index 20 leaves 3 because the chart ends at 22.
    for (const Case c : {Case{20, 3}, Case{12, 8}, Case{0, 10}, Case{22, 1}, Case{9, 1}}) {
        ASSERT_EQ(camvessa.PrepareRow(c.index), 1) << c.index;
        EXPECT_EQ(camvessa.RowPatches(), c.patches) << c.index;
    }
    // 23 is the patch count and so the first index past the chart.
    EXPECT_EQ(camvessa.PrepareRow(23), 0);
    EXPECT_EQ(camvessa.PrepareRow(-1), 0);

    // Index 20: 3 patches scanned; asking for a fourth gives a reading of three 1.0 values.
    volatile int abandon = 0;
    Sim(services, 1)->SetNextPatch(20);
    ASSERT_EQ(camvessa.InitializeStrip(20, &abandon), 1);
    double lab[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(camvessa.TakeReading(20 + i, lab), 1);
    ASSERT_EQ(camvessa.TakeReading(23, lab), 1);
    // The three 1.0 values are taken as XYZ against the D50 white with Y at 100. The smallest
    // ratio, 1/100, is above the 0.008856 where Lab turns linear, so the plain cube root holds for
    // all three; L comes to about 8.99.
    const double white[3] = {96.422, 100.0, 82.521};
    const double fy = std::cbrt(1.0 / white[1]);
    EXPECT_NEAR(lab[0], 116 * fy - 16, 1e-9);
    EXPECT_NEAR(lab[1], 500 * (std::cbrt(1.0 / white[0]) - fy), 1e-9);
    EXPECT_NEAR(lab[2], 200 * (fy - std::cbrt(1.0 / white[2])), 1e-9);
}

TEST_F(CamvessaRun, PatchModeAndAHeldButton)
{
    CamvessaSimOptions options;
    // With no simulated user nobody presses the button by itself, so the test decides when each
    // press comes.
    options.simulatedUser = false;
    InstrumentServices services = Services(kInstrumentCamvessaPatches, options);
    CCamvessa camvessa(services);
    CManualResetEvent stop, hold;
    camvessa.SetStopEvent(&stop);
    camvessa.SetHoldEvent(&hold);
    camvessa.SetReadtype(2);
    ASSERT_EQ(camvessa.Open(2, 9600, 'N', 8, 1), 1);
    camvessa.SetTarget(chart.get());
    CCamvessaSimulator* sim = Sim(services, 2);
    sim->SetNextPatch(900);
    for (long i = 900; i < 905; ++i) {
        double lab[3] = {};
        int result = -1;
        // TakeReading blocks until the button is pressed, so it needs a thread of its own while
        // this one plays the user. The join comes before result and lab are read.
        std::thread reading([&] { result = camvessa.TakeReading(i, lab); });
        // The count covers all ARM lines since the port was opened: 1 for patch 900, 5 for patch
        // 904. Waiting for it makes sure the instrument is armed before the press.
        ASSERT_TRUE(Received(*sim, "ARM", i - 899));
        sim->PressButton();
        reading.join();
        ASSERT_EQ(result, 1) << camvessa.GetErrorText();
        EXPECT_LE(DeltaE(i, lab), 1.0);
    }
    // Message 21261 while the page holds does not end the wait.
    hold.Set();
    volatile int abandon = 0;
    bool pressed = true;
    std::thread waiting([&] { pressed = camvessa.WaitForButton(&abandon); });
    // The five readings above sent five ARM lines, so the sixth belongs to this wait.
    ASSERT_TRUE(Received(*sim, "ARM", 6));
    camvessa.Window().Post(kCamvessaMessage, kCamvessaButton, 0);
    // Once the driver took it from the queue, stop: the wait ends without a press.
    PollForWork([&] { return !camvessa.Window().Pending().IsSet(); }, kDeviceWorkBudget);
    EXPECT_FALSE(camvessa.Window().Pending().IsSet());
    // The stop must come after the message has left the queue. Set earlier, it could end the wait
    // before the driver looked at the message, and the false result would prove nothing about the
    // hold.
    stop.Set();
    waiting.join();
    EXPECT_FALSE(pressed);
    EXPECT_FALSE(camvessa.ButtonSeen());
    // Released, the same message ends it.
    stop.Reset();
    // Both events have to be cleared: a stop still set would end the wait without a press, and a
    // hold still set would keep the message from counting.
    hold.Reset();
    std::thread again([&] { pressed = camvessa.WaitForButton(&abandon); });
    camvessa.Window().Post(kCamvessaMessage, kCamvessaButton, 0);
    again.join();
    EXPECT_TRUE(pressed);
}

TEST_F(CamvessaRun, TheSimulatedUserLaysItWhereThePageFrames)
{
    // Rows and patches asked for out of order: the user looks at the page's
    // frame, not at where it last read.
    std::atomic<long> framed{0};
    InstrumentConfig config;
    config.simulate = true;
    // The callback reads framed anew at each call, so the test moves the page's frame just by
    // assigning to it. It is atomic because the caller may be on another thread.
    config.framedPatch = [&framed] { return framed.load(); };
    const struct
    {
        int id, readType;
        std::vector<long> firsts;
        long length;
    } cases[] = {{kInstrumentCamvessaStrips, 1, {29 * 7, 0, 29 * 30}, 29}, {kInstrumentCamvessaPatches, 2, {900, 5, 1616}, 1}};
    // Rows start at 203, 0 and 870, and the single patches are 900, 5 and 1616. The first page
    // holds 28 x 29 = 812 patches, so both lists change pages and go backwards; 1616 is the
    // chart's last patch.
    for (const auto& c : cases) {
        InstrumentServices services = MakeInstrumentServices(config, c.id, &prompts, sheet, chart.get());
        CCamvessa camvessa(services);
        camvessa.SetReadtype(c.readType);
        ASSERT_EQ(camvessa.Open(1, 9600, 'N', 8, 1), 1) << camvessa.GetErrorText();
        camvessa.SetTarget(chart.get());
        volatile int abandon = 0;
        for (long first : c.firsts) {
            // The frame moves before the driver is asked for anything, since the simulated user
            // looks at it to place the instrument.
            framed = first;
            if (c.readType == 1) {
                ASSERT_EQ(camvessa.InitializeStrip(first, &abandon), 1) << first << " " << camvessa.GetErrorText();
            }
            for (long i = first; i < first + c.length; ++i) {
                double lab[3] = {};
                ASSERT_EQ(camvessa.TakeReading(i, lab), 1) << i << " " << camvessa.GetErrorText();
                EXPECT_LE(DeltaE(i, lab), 1.0) << i;
            }
        }
    }
}

TEST_F(CamvessaRun, FailuresOfEachStep)
{
    // The library is not there.
    const auto empty = quarel::test::MakeTempDir("camvessa-nolib");
    CSharedLibrary::SetProgramLibraryFolder(empty);
    {
        CCamvessa missing(Services(kInstrumentCamvessaStrips));
        EXPECT_EQ(missing.Open(1, 9600, 'N', 8, 1), 0);
        EXPECT_EQ(missing.GetErrorCode(), CCamvessa::kLibraryMissing);
    }
    // The remaining steps need the library again; with the empty folder they would all end in
    // kLibraryMissing.
    CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_HANDLER_LIBRARY_DIR));

    // The port cannot be opened: -258.
    InstrumentConfig real;
    // Port 1 takes the first path. Simulation is left off here, so the driver goes for this
    // device, which does not exist.
    real.portPaths[0] = "/dev/ttyUSB-absent";
    CCamvessa absent(MakeInstrumentServices(real, kInstrumentCamvessaStrips, &prompts));
    EXPECT_EQ(absent.Open(1, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(absent.GetErrorCode(), CCamvessa::kPortNotOpened);

    // Nothing answers: the attach status is the code.
    InstrumentServices silentServices = Services(kInstrumentCamvessaStrips);
    // The fault is in place before Open because attaching to the instrument is already part of
    // Open.
    Sim(silentServices, 1)->AddFault({CamvessaFaultKind::Silent, 0});
    CCamvessa silent(silentServices);
    EXPECT_EQ(silent.Open(1, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(silent.GetErrorCode(), kCamvessaStatusNoInstrument);
    EXPECT_NE(silent.GetErrorText().find("simulated COM1"), std::string::npos);

    // A fault status mid-scan ends the reading with the status; noise lines are ignored.
    struct Case
    {
        CamvessaFaultKind kind;
        int code;
    };
    for (const Case c : {Case{CamvessaFaultKind::StatusFault, kCamvessaStatusFault},
                         Case{CamvessaFaultKind::PullCable, kCamvessaStatusLineLost}}) {
        InstrumentServices services = Services(kInstrumentCamvessaStrips);
        CCamvessa camvessa(services);
        ASSERT_EQ(camvessa.Open(2, 9600, 'N', 8, 1), 1);
        camvessa.SetTarget(chart.get());
        Sim(services, 2)->AddFault({CamvessaFaultKind::Noise, 0});
        Sim(services, 2)->AddFault({c.kind, 5});
        volatile int abandon = 0;
        // Starting the scan still succeeds. The fault comes during the scan and shows first in
        // TakeReading.
        ASSERT_EQ(camvessa.InitializeStrip(0, &abandon), 1);
        double lab[3];
        const auto started = std::chrono::steady_clock::now();
        int read = 0;
        while (read < 29 && camvessa.TakeReading(read, lab) == 1)
            ++read;
        EXPECT_LE(read, 5); // a fault status ends the wait even with patches delivered
        // The same index is asked for again after the failure: the fault lasts, and the driver
        // must not hand out a patch afterwards.
        EXPECT_EQ(camvessa.TakeReading(read, lab), 0);
        // The limit tells a fault that is reported at once from a reader that waits for patches
        // that will not come.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        EXPECT_EQ(camvessa.GetErrorCode(), c.code);
        EXPECT_NE(camvessa.GetErrorText().find("simulated COM2"), std::string::npos) << camvessa.GetErrorText();
    }
}

} // namespace
