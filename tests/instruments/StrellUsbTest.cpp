// The USB strip readers (Strell in reflection and transmission, Pimbar)
// against their simulators: every strip of the two-page FOGRA39L chart
// checked against lcms2, and the strip cases: definitions, error messages,
// short strips, a Pimbar off its base, a second Open, a pulled cable.

#include "instruments/InstrumentIds.h"
#include "instruments/ScriptedPromptService.h"
#include "instruments/StrellUsb.h"
#include "instruments/sim/SimulatedUsbInstruments.h"
#include "instruments/sim/StrellUsbSimulator.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/instruments/CountingClock.h"
#include "tests/support/TimeBounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using quarel::test::kDeviceWorkBudget;
using quarel::test::PollForWork;

bool Ready(std::future<int>& result)
{
    return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
}

struct StrellRig
{
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    CStrellUsbSimulator sim;
    CScriptedPromptService prompts;
    InstrumentServices services;
    CManualResetEvent stop;

    explicit StrellRig(StrellUsbModel model) : sim(model)
    {
        sim.PlugInto(transport);
        services.usb = transport;
        services.prompts = &prompts;
    }
    // The user feeds the strip once the driver waits for it; the strip result.
    int ReadStrip(CStrellUSB& driver, long first, const std::function<void()>& user = {})
    {
        volatile int abandon = 0;
        auto result = std::async(std::launch::async, [&] { return driver.InitializeStrip(first, &abandon); });
        PollForWork(
            [&] { return driver.Library().CountListeners(driver.Handle()) != 0 || Ready(result); }, kDeviceWorkBudget);
        if (user)
            user();
        else
            sim.UserReadsStrip(first);
        if (!PollForWork([&] { return Ready(result); }, kDeviceWorkBudget)) {
            stop.Set();
            result.wait();
            stop.Reset();
            return -1;
        }
        return result.get();
    }
};

class StrellUsbRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cmyk = LoadFogra39Cmyk();
        ASSERT_EQ(cmyk.size(), 1617u);
        chart = std::make_unique<CGridPatchChart>(TwoPageLayout(1617));
        std::string why;
        sheet = CChartSheet::Create(*chart, cmyk, ChartSheetOptions{}, &why);
        ASSERT_TRUE(sheet) << why;
    }
    std::vector<std::array<double, 4>> cmyk;
    std::unique_ptr<CGridPatchChart> chart;
    std::shared_ptr<CChartSheet> sheet;
};

TEST_F(StrellUsbRun, EveryModelReadsTheStripsOfTheTwoPageChart)
{
    struct Case
    {
        int id;
        StrellUsbModel model;
        const char* mode;
    };
    const Case cases[] = {{kInstrumentStrell, StrellUsbModel::Strell, "0019CF"},
                          {kInstrumentStrellTransmissive, StrellUsbModel::Strell, "0119CF"},
                          {kInstrumentPimbar, StrellUsbModel::Pimbar, "0019CF"}};
    CLcmsOracle oracle(sheet->ReferenceProfilePath());
    ASSERT_TRUE(oracle.IsValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        StrellRig rig(c.model);
        rig.sim.SetSheet(sheet, chart.get());
        auto made = CreateSpectroPhotometer(c.id, kPortSelectionUsb, rig.services);
        auto* driver = dynamic_cast<CStrellUSB*>(made.get());
        ASSERT_NE(driver, nullptr);
        EXPECT_EQ(driver->CanReadStrips(), 1);
        EXPECT_EQ(driver->CanReadSpots(), 0);
        driver->SetStopEvent(&rig.stop);
        ASSERT_EQ(driver->Open(1, 9600, 'N', 8, 1), 1) << driver->GetErrorText();
        EXPECT_EQ(rig.sim.Commands().front(), c.mode);
        // Calibration: the Pimbar must come off its base first.
        rig.prompts.PushResult(kPromptOk);
        rig.prompts.PushResult(kPromptOk);
        if (c.model == StrellUsbModel::Pimbar) {
            EXPECT_EQ(driver->Calibrate(), 0);
            rig.sim.SetOnBase(false);
            rig.prompts.PushResult(kPromptOk);
        }
        EXPECT_EQ(driver->Calibrate(), 1);
        rig.sim.SetOnBase(true);
        driver->SetTarget(chart.get());
        ASSERT_EQ(driver->PrepareTarget(3), 1);
        double worst = 0;
        long read = 0;
        for (long first = 0; first < 1617; first += 29) {
            ASSERT_EQ(rig.ReadStrip(*driver, first), 1) << first << ": " << driver->GetErrorText();
            const long count = std::min(29L, 1617 - first);
            EXPECT_EQ(rig.sim.DefinedPatches(), count + 1);
            for (long i = 0; i < count; ++i) {
                double lab[3];
                ASSERT_EQ(driver->TakeReading(first + i, lab), 1);
                worst = std::max(worst, DeltaE2000(oracle.Lab(cmyk[static_cast<std::size_t>(first + i)]), lab));
                ++read;
            }
            double after[3];
            ASSERT_EQ(driver->TakeReading(first + count, after), 1);
            EXPECT_EQ(after[0], 128);
        }
        EXPECT_EQ(read, 1617);
        EXPECT_LE(worst, 1.0);
        if (c.id == kInstrumentStrellTransmissive) {
            // The last strip of 22 patches: leader (0 + 10) x (29 - 23 + 1) + 30.
            EXPECT_EQ(rig.sim.Definition(), "02310000000" "080100DS");
        }
    }
}

TEST_F(StrellUsbRun, StripCases)
{
    StrellRig rig(StrellUsbModel::Strell);
    rig.sim.SetSheet(sheet, chart.get());
    CStrellUSB strell(rig.services);
    strell.SetStopEvent(&rig.stop);
    ASSERT_EQ(strell.Open(1, 9600, 'N', 8, 1), 1);
    // A second Open fails: a connection exists.
    EXPECT_EQ(strell.Open(1, 9600, 'N', 8, 1), 0);
    strell.SetTarget(chart.get());
    ASSERT_EQ(strell.PrepareTarget(3), 1);
    EXPECT_EQ(rig.sim.Definition(), "03010000000" "08DS");
    // An error message: 257, then "XE" and "CE".
    rig.sim.FailNextStrip(2);
    rig.sim.ClearCommands();
    EXPECT_EQ(rig.ReadStrip(strell, 0), 0);
    EXPECT_EQ(strell.GetErrorCode(), 257);
    EXPECT_EQ(rig.sim.Commands(), (std::vector<std::string>{"XE", "CE"}));
    // A short strip fails instead of handing out values never sent.
    rig.sim.TruncateNextStrip(40);
    EXPECT_EQ(rig.ReadStrip(strell, 0), 0);
    EXPECT_EQ(strell.GetErrorCode(), 257);
    double lab[3];
    EXPECT_EQ(strell.TakeReading(0, lab), 1);
    EXPECT_EQ(lab[0], 128);
    // The next strip reads again; a stop ends the wait with 260.
    EXPECT_EQ(rig.ReadStrip(strell, 29), 1);
    EXPECT_EQ(rig.ReadStrip(strell, 58, [&] { rig.stop.Set(); }), 0);
    EXPECT_EQ(strell.GetErrorCode(), 260);
    rig.stop.Reset();
    // The cable pulled while the reader waits: the library's code at once, naming the device.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(rig.ReadStrip(strell, 58, [&] { rig.sim.PullCable(); }), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(strell.GetErrorCode(), kQarnErrorRemoved);
    EXPECT_NE(strell.GetErrorText().find("Strell"), std::string::npos) << strell.GetErrorText();
    // Plugged in again, a new driver opens.
    rig.sim.PlugIn();
    CStrellUSB again(rig.services);
    EXPECT_EQ(again.Open(1, 9600, 'N', 8, 1), 1);

    // A strip whose numbers do not fit the definition is refused, not sent.
    CGridPatchChart::Layout wide = TwoPageLayout(1617);
    wide.patchY = 120.0;
    CGridPatchChart wideChart(wide);
    again.SetTarget(&wideChart);
    rig.sim.ClearCommands();
    EXPECT_EQ(again.PrepareTarget(3), 0);
    EXPECT_EQ(again.GetErrorCode(), kStrellUsbBadDefinition);
    EXPECT_TRUE(rig.sim.Commands().empty());
}

TEST_F(StrellUsbRun, SilentReaderEndsItsWaitAndSaysSo)
{
    // No strip ever comes: after the strip wait on the driver's clock the
    // wait ends with its own code and words instead of waiting unseen.
    StrellRig rig(StrellUsbModel::Strell);
    rig.sim.SetSheet(sheet, chart.get());
    CCountingClock clock;
    rig.services.clock = &clock;
    CStrellUSB strell(rig.services);
    strell.SetStopEvent(&rig.stop);
    ASSERT_EQ(strell.Open(1, 9600, 'N', 8, 1), 1);
    strell.SetTarget(chart.get());
    ASSERT_EQ(strell.PrepareTarget(3), 1);
    volatile int abandon = 0;
    bool waited = false;
    EXPECT_EQ(ResultAfterWait(clock, std::chrono::milliseconds(kStrellStripWaitMs),
                              [&] { return strell.InitializeStrip(0, &abandon); }, rig.stop, &waited),
              0);
    EXPECT_TRUE(waited); // still waiting within the time
    EXPECT_EQ(strell.GetErrorCode(), kStrellNoStrip);
    EXPECT_NE(strell.GetErrorText().find("no strip came"), std::string::npos) << strell.GetErrorText();
    // Retried, the reader reads again.
    EXPECT_EQ(rig.ReadStrip(strell, 0), 1) << strell.GetErrorText();
}

TEST_F(StrellUsbRun, SimulatedUserFeedsTheStripsThePageFrames)
{
    // As on the serial port: the user feeds the strip the page frames, in
    // any order, and feeds it again when the host was not yet listening.
    std::atomic<long> framed{29 * 7};
    auto transport = MakeUsbTransport(true, kInstrumentStrell, sheet, chart.get(), [&framed] { return framed.load(); });
    CScriptedPromptService prompts;
    InstrumentServices services;
    services.usb = transport;
    services.prompts = &prompts;
    auto made = CreateSpectroPhotometer(kInstrumentStrell, kPortSelectionUsb, services);
    auto* strell = dynamic_cast<CStrellUSB*>(made.get());
    ASSERT_NE(strell, nullptr);
    CManualResetEvent stop;
    strell->SetStopEvent(&stop);
    ASSERT_EQ(strell->Open(1, 9600, 'N', 8, 1), 1) << strell->GetErrorText();
    strell->SetTarget(chart.get());
    // The strip is fed once defined, before the driver listens: fed again.
    ASSERT_EQ(strell->PrepareTarget(3), 1);
    CLcmsOracle oracle(sheet->ReferenceProfilePath());
    ASSERT_TRUE(oracle.IsValid());
    volatile int abandon = 0;
    for (long first : {29L * 7, 0L, 29L * 20, 1617L - 22}) {
        framed = first;
        auto result = std::async(std::launch::async, [&] { return strell->InitializeStrip(first, &abandon); });
        if (!PollForWork([&] { return Ready(result); }, 4 * kDeviceWorkBudget))
            stop.Set();
        ASSERT_EQ(result.get(), 1) << first << ": " << strell->GetErrorText();
        for (long i = first; i < std::min(first + 29, 1617L); ++i) {
            double lab[3] = {};
            ASSERT_EQ(strell->TakeReading(i, lab), 1);
            EXPECT_LE(DeltaE2000(oracle.Lab(cmyk[static_cast<std::size_t>(i)]), lab), 1.0) << i;
        }
    }
    auto* sim = dynamic_cast<CStrellUsbSimulator*>(SimulatedUsbInstrumentOf(transport));
    ASSERT_NE(sim, nullptr);
    EXPECT_GE(sim->StripsFed(), 4);
}

TEST_F(StrellUsbRun, StripThatWasNotPrintedIsAnErrorNotAReading)
{
    // Page 2 of the chart is not on the paper: the reader reports an error
    // for its strips; nothing is handed out for them.
    StrellRig rig(StrellUsbModel::Strell);
    rig.sim.SetSheet(std::make_shared<CFirstSheetsOnly>(sheet, 1), chart.get());
    CStrellUSB strell(rig.services);
    strell.SetStopEvent(&rig.stop);
    ASSERT_EQ(strell.Open(1, 9600, 'N', 8, 1), 1);
    strell.SetTarget(chart.get());
    ASSERT_EQ(strell.PrepareTarget(3), 1);
    EXPECT_EQ(rig.ReadStrip(strell, 0), 1) << strell.GetErrorText();
    const long second = chart->GetPatchesOfPage(0, 0);
    EXPECT_EQ(rig.ReadStrip(strell, second), 0);
    EXPECT_EQ(strell.GetErrorCode(), 257);
    double lab[3];
    EXPECT_EQ(strell.TakeReading(second, lab), 1);
    EXPECT_EQ(lab[0], 128);
}

TEST_F(StrellUsbRun, PimbarDropsAStripReadOffItsBase)
{
    StrellRig rig(StrellUsbModel::Pimbar);
    rig.sim.SetSheet(sheet, chart.get());
    CPimbar pimbar(rig.services);
    pimbar.SetStopEvent(&rig.stop);
    ASSERT_EQ(pimbar.Open(1, 9600, 'N', 8, 1), 1);
    const std::vector<std::string> startup = {"0019CF", "0105CF", "0058CF", "0418CF", "0007CF",
                                              "000FCF", "0317CF", "01PB",   "XE",     "CE"};
    EXPECT_EQ(rig.sim.Commands(), startup);
    pimbar.SetTarget(chart.get());
    ASSERT_EQ(pimbar.PrepareTarget(3), 1);
    int result = rig.ReadStrip(pimbar, 0, [&] {
        rig.sim.SetOnBase(false);
        rig.sim.UserReadsStrip(0); // dropped: still off its base
        // Back on its base, the user reads the strip again.
        PollForWork([&] { return rig.sim.Commands().back() == "OB"; }, kDeviceWorkBudget);
        PollForWork([&] { return pimbar.Library().CountListeners(pimbar.Handle()) != 0; }, kDeviceWorkBudget);
        rig.sim.SetOnBase(true);
        rig.sim.UserReadsStrip(0);
    });
    EXPECT_EQ(result, 1) << pimbar.GetErrorText();
    bool onBase = false;
    EXPECT_TRUE(pimbar.IsOnBase(&onBase));
    EXPECT_TRUE(onBase);
    // Cancelled calibration: skipped, 1.
    rig.prompts.PushResult(kPromptCancel);
    EXPECT_EQ(pimbar.Calibrate(), 1);
    EXPECT_TRUE(pimbar.CalibrationSkipped());
}

} // namespace
