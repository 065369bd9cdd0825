// The Iriset drivers over the IrisetHandler library (loaded at run time)
// and the simulated instrument: strips and patches of the FOGRA39L chart
// against lcms2, the missing library, the unresolved instrument library,
// calibration in both modes and the nice value the library changes.
#include "instruments/HaldenIriset.h"
#include "instruments/InstrumentIds.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/ScriptedPromptService.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <thread>

namespace {

class IrisetRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_HANDLER_LIBRARY_DIR));
        cmyk = LoadFogra39Cmyk();
        ASSERT_EQ(cmyk.size(), 1617u);
        chart = std::make_unique<CGridPatchChart>(TwoPageLayout(1617));
        std::string why;
        sheet = CChartSheet::Create(*chart, cmyk, ChartSheetOptions{}, &why);
        ASSERT_TRUE(sheet) << why;
        oracle = std::make_unique<CLcmsOracle>(sheet->ReferenceProfilePath());
    }
    void TearDown() override { CSharedLibrary::SetProgramLibraryFolder({}); }

    InstrumentServices Services(int id, const IrisetSimOptions& options = {})
    {
        InstrumentConfig config;
        config.simulate = true;
        config.iriset = options;
        return MakeInstrumentServices(config, id, &prompts, sheet, chart.get());
    }
    CIrisetSimulator* Device(const InstrumentServices& services)
    {
        return dynamic_cast<CIrisetSimulator*>(services.irisetDevice.get());
    }
    double DeltaE(long i, const double* lab) const { return DeltaE2000(oracle->Lab(cmyk[std::size_t(i)]), lab); }

    std::vector<std::array<double, 4>> cmyk;
    std::unique_ptr<CGridPatchChart> chart;
    std::shared_ptr<CChartSheet> sheet;
    std::unique_ptr<CLcmsOracle> oracle;
    CScriptedPromptService prompts;
};

TEST_F(IrisetRun, StripModeReadsTheChartRowByRow)
{
    for (const int id : {kInstrumentIrisetStrips, kInstrumentIrisetUvStrips}) {
        SCOPED_TRACE(id);
        prompts.Clear();
        InstrumentServices services = Services(id);
        auto driver = CreateSpectroPhotometer(id, 1, services);
        ASSERT_TRUE(dynamic_cast<CHaldenIriset*>(driver.get()));
        EXPECT_EQ(driver->SetReadtype(1), 0); // no handler yet
        ASSERT_EQ(driver->Open(1, 9600, 'N', 8, 1), 1) << driver->GetErrorText();
        EXPECT_EQ(Device(services)->Model(), id == kInstrumentIrisetUvStrips ? kIrisetModelUv : kIrisetModelStandard);
        EXPECT_EQ(driver->Calibrate(), 1); // the simulated user pressed on the plate
        ASSERT_EQ(prompts.Requests().size(), 1u);
        EXPECT_EQ(prompts.Requests()[0].dialogId, 548);
        EXPECT_EQ(prompts.Requests()[0].pictureId, 136);
        EXPECT_EQ(Device(services)->Calibrations(), 1);
        driver->SetTarget(chart.get());
        double worst = 0;
        volatile int abandon = 0;
        for (long first = 0; first < 1617; first += 29) {
            ASSERT_EQ(driver->InitializeStrip(first, &abandon), 1) << first;
            for (long i = first; i < std::min(1617L, first + 29); ++i) {
                double lab[3] = {};
                ASSERT_EQ(driver->TakeReading(i, lab), 1) << i;
                worst = std::max(worst, DeltaE(i, lab));
            }
        }
        EXPECT_LE(worst, 1.0);
    }
}

TEST_F(IrisetRun, PatchModeSkipsCalibrationAndReadsPatches)
{
    InstrumentServices services = Services(kInstrumentIrisetUvPatches);
    auto driver = CreateSpectroPhotometer(kInstrumentIrisetUvPatches, 2, services);
    auto* iriset = dynamic_cast<CHaldenIrisetUV*>(driver.get());
    ASSERT_TRUE(iriset);
    iriset->SetReadtype(2); // before Open: the handler opens in patch mode
    EXPECT_EQ(iriset->ReadType(), 0);
    ASSERT_EQ(iriset->Open(2, 9600, 'N', 8, 1), 1);
    prompts.PushResult(kPromptCancel); // Skip
    EXPECT_EQ(iriset->Calibrate(), 1);
    EXPECT_EQ(prompts.Requests().back().dialogId, 591);
    EXPECT_EQ(Device(services)->Calibrations(), 0); // the handler's calibration was not called
    iriset->SetTarget(chart.get());
    for (long i = 800; i < 830; ++i) {
        double lab[3] = {};
        ASSERT_EQ(iriset->TakeReading(i, lab), 1);
        EXPECT_LE(DeltaE(i, lab), 1.0) << i;
    }
    // Strip mode calibrates whatever the dialog's ending.
    EXPECT_EQ(iriset->SetReadtype(1), 1);
    prompts.PushResult(kPromptCancel);
    EXPECT_EQ(iriset->Calibrate(), 1);
    EXPECT_EQ(Device(services)->Calibrations(), 1);
}

TEST_F(IrisetRun, MissingLibraryAndUnresolvedInstrument)
{
    // The library is not in the program's folder: 1000 and 2255, safely destroyed.
    const auto empty = quarel::test::MakeTempDir("iriset-nolib");
    CSharedLibrary::SetProgramLibraryFolder(empty);
    {
        CHaldenIriset driver(Services(kInstrumentIrisetStrips));
        EXPECT_EQ(driver.Open(1, 9600, 'N', 8, 1), 0);
        EXPECT_EQ(driver.GetErrorCode(), CHaldenIriset::kLibraryMissing);
        EXPECT_NE(driver.GetErrorText().find(kIrisetHandlerFile), std::string::npos);
        EXPECT_FALSE(driver.HasHandler());
    }
    EXPECT_EQ(prompts.RequestIds(), std::vector<long>{IDS_IRISET_NO_LIBRARY});
    CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_HANDLER_LIBRARY_DIR));

    // No simulation: the handler loads but cannot resolve the instrument's library.
    prompts.Clear();
    InstrumentConfig real;
    CHaldenIriset unresolved(MakeInstrumentServices(real, kInstrumentIrisetPatches, &prompts));
    EXPECT_EQ(unresolved.Open(1, 9600, 'N', 8, 1), 0);
    EXPECT_LT(unresolved.GetErrorCode(), 0);
    EXPECT_FALSE(unresolved.HasHandler());
    EXPECT_EQ(prompts.RequestIds(), std::vector<long>{IDS_IRISET_NOT_RESOLVED});

    // Nothing answers on the port: no message here (the page asks 2238), and the next Open tries again.
    IrisetSimOptions silent;
    silent.answers = false;
    prompts.Clear();
    CHaldenIriset quiet(Services(kInstrumentIrisetStrips, silent));
    EXPECT_EQ(quiet.Open(1, 9600, 'N', 8, 1), 0);
    EXPECT_FALSE(quiet.HasHandler());
    EXPECT_TRUE(prompts.Requests().empty());

    // Without a handler every call answers without touching the library.
    CHaldenIriset none(Services(kInstrumentIrisetStrips));
    int answer = 7;
    EXPECT_EQ(none.UserResponded(&answer), 1);
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(none.Calibrate(), 0);
    double lab[3];
    EXPECT_EQ(none.TakeReading(0, lab), 0);
    volatile int abandon = 0;
    EXPECT_EQ(none.InitializeStrip(0, &abandon), 0);
}

TEST_F(IrisetRun, StopOrAbandonEndTheWaitForTheUser)
{
    IrisetSimOptions options;
    options.simulatedUser = false;
    InstrumentServices services = Services(kInstrumentIrisetStrips, options);
    CHaldenIriset driver(services);
    CManualResetEvent stop;
    driver.SetStopEvent(&stop);
    ASSERT_EQ(driver.Open(1, 9600, 'N', 8, 1), 1);
    driver.SetTarget(chart.get());
    volatile int abandon = 0;
    // The user presses: the strip is read.
    Device(services)->PressButton();
    EXPECT_EQ(driver.InitializeStrip(29, &abandon), 1);
    // A stop set while the driver waits ends it at once.
    int result = -1;
    std::thread reading([&] { result = driver.InitializeStrip(58, &abandon); });
    stop.Set();
    reading.join();
    EXPECT_EQ(result, 0);
    stop.Reset();
    abandon = 1;
    EXPECT_EQ(driver.InitializeStrip(58, &abandon), 0);
    // The button's press answers UserResponded once.
    Device(services)->PressButton();
    int answer = 0;
    EXPECT_EQ(driver.UserResponded(&answer), 1);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(driver.UserResponded(nullptr), 0);
}

// The library raises the priority while opening; the page puts the saved
// nice value back when the setting "IrisetPriority" is 0 and keeps it at 1.
TEST_F(IrisetRun, PriorityPutBackOrKeptAsTheSettingSays)
{
    for (const int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        int result = 0;
        std::thread page([&] { // nice values are per thread here: one reading thread
            errno = 0;
            const int before = getpriority(PRIO_PROCESS, 0);
            IrisetSimOptions options;
            options.niceChange = -2;
            CHaldenIriset driver(Services(kInstrumentIrisetStrips, options));
            if (driver.Open(1, 9600, 'N', 8, 1) != 1)
                return;
            const int opened = getpriority(PRIO_PROCESS, 0);
            if (setting == 0)
                driver.RestorePriorityClass();
            const int after = getpriority(PRIO_PROCESS, 0);
            if (opened == before) {
                // Without the right to raise it the library changed nothing; a restore is harmless.
                result = after == before ? 1 : -1;
                return;
            }
            EXPECT_EQ(opened, before - 2);
            EXPECT_EQ(after, setting == 0 ? before : before - 2);
            EXPECT_TRUE(driver.PriorityRestoreNote().empty());
            result = 1;
        });
        page.join();
        EXPECT_EQ(result, 1);
    }
}

} // namespace
