// The measuring thread: whole runs with a simulated x-y table over a
// printed CMYK target (checked against lcms2), and with a scripted
// instrument for the order of readings, strips, patch requests, pauses,
// holds and stops.
#include "instruments/HaldenScan.h"
#include "instruments/InstrumentIds.h"
#include "instruments/sim/HaldenSimulator.h"
#include "tests/instruments/HaldenRig.h"
#include "tests/patchread/reading/ReadingRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

using namespace reading::test;

namespace {

// The values of a state compared with the sheet's printed colours.
void ExpectSheetValues(const CReadingState& state, const CChartSheet& sheet, const std::vector<std::array<double, 4>>& cmyk,
                       double tolerance)
{
    CLcmsOracle oracle(sheet.ReferenceProfilePath());
    ASSERT_TRUE(oracle.IsValid());
    const std::vector<double> values = state.CopyValues();
    ASSERT_EQ(values.size(), cmyk.size() * 3);
    double worst = 0;
    for (std::size_t i = 0; i < cmyk.size(); ++i) {
        const double* lab = &values[i * 3];
        const auto printed = sheet.PrintedLab(static_cast<long>(i));
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(lab[k], printed[static_cast<std::size_t>(k)], tolerance) << "patch " << i;
        worst = std::max(worst, DeltaE2000(oracle.Lab(cmyk[i]), lab));
    }
    EXPECT_LE(worst, 1.0);
}

std::unique_ptr<CSpectroPhotometer> Fake(const std::shared_ptr<FakeScript>& script)
{
    return std::make_unique<CFakeInstrument>(script);
}

struct FakeRun
{
    ChartRig rig;
    std::shared_ptr<FakeScript> script = std::make_shared<FakeScript>();
    std::shared_ptr<CReadingState> state;
    CTestHost host;
    CManualWaitClock clock;
    std::unique_ptr<CMeasuringThread> thread;

    FakeRun(int id, long patches = 48, int rows = 4, int perRow = 6, int patchWaitMs = 0)
        : rig(patches, rows, perRow)
    {
        script->sheet = rig.sheet;
        state = MakeState(*rig.chart, id, 1, patchWaitMs);
        host.factory = [this](int, int) { return Fake(script); };
        thread = std::make_unique<CMeasuringThread>(state, host, &clock);
    }
    bool Ended() { return WaitUntil(*state, [this] { return host.finished.load() != 0; }); }
    ReadingEnd End() const { return static_cast<ReadingEnd>(host.finished.load() - 1); }
    bool Read(int patch) const
    {
        double lab[3];
        return state->GetReading(patch, lab) && lab[0] != CReadingState::kUnread;
    }
};

// An instrument that ignores the stop: once reading is set, its reading
// waits for the gate alone.
struct CGatedInstrument : public CSpectroPhotometer
{
    CManualResetEvent* gate;
    CManualResetEvent* reading;
    CGatedInstrument(CManualResetEvent* g, CManualResetEvent* r) : gate(g), reading(r) {}
    CGatedInstrument(const InstrumentServices& services, CManualResetEvent* g, CManualResetEvent* r)
        : CSpectroPhotometer(services), gate(g), reading(r)
    {
    }
    int Open(int, unsigned long, char, int, int) override { return 1; }
    int Calibrate() override { return 1; }
    int TakeReading(long, double*) override
    {
        reading->Set();
        gate->Wait(milliseconds(-1));
        AfterGate();
        return 0;
    }
    virtual void AfterGate() {}
};

} // namespace

TEST(MeasuringThread, SimulatedTableReadsACmykTargetToTheEnd)
{
    ChartRig rig(140, 4, 29); // two pages: 116 + 24 patches
    HaldenSimOptions options;
    options.mode = HaldenSimMode::ReflectiveTable;
    HaldenRig halden(options);
    halden.sim.SetSheet(rig.sheet, rig.chart.get());
    auto state = MakeState(*rig.chart, kInstrumentMarvotab);
    CTestHost host;
    host.prompts.SetObserver([&](const PromptRequest& r) { halden.sim.OnPrompt(r); });
    InstrumentServices services = halden.services;
    services.prompts = &host.prompts;
    host.factory = [&](int id, int port) { return CreateSpectroPhotometer(id, port, services); };
    CMeasuringThread thread(state, host, &halden.clock);
    ASSERT_TRUE(thread.Start(kInstrumentMarvotab, 0));
    EXPECT_FALSE(thread.Start(kInstrumentMarvotab, 0)); // one at a time
    ASSERT_TRUE(WaitUntil(*state, [&] { return host.finished.load() != 0; }, milliseconds(60000)));
    EXPECT_TRUE(thread.Reap());
    EXPECT_EQ(thread.LastEnd(), ReadingEnd::AllRead);
    EXPECT_EQ(state->m_allPatchesRead.load(), 1);
    EXPECT_EQ(state->m_lastValidPatch.load(), 139);
    EXPECT_EQ(state->m_threadRunning.load(), 0);
    // The table sends two decimals of what it measured.
    ExpectSheetValues(*state, *rig.sheet, rig.cmyk, 0.006);
    const auto events = host.Events();
    const std::vector<std::string> opening(events.begin(), events.begin() + 5);
    EXPECT_EQ(opening, (std::vector<std::string>{"progress", "create 1 1", "status 2302", "status 2257", "close"}));
    EXPECT_EQ(events.back(), "finished");
}

TEST(MeasuringThread, ReadingOrderOfTheTransmissiveTableWaitsOnTheClock)
{
    // Four patches a row, two rows a page: 0 1 2 3 7 6 5 4, then the next page.
    FakeRun run(kInstrumentMarvotabTransmissive, 12, 2, 4, 2000);
    run.script->isTable = true;
    ASSERT_TRUE(run.thread->Start(kInstrumentMarvotabTransmissive, 0));
    ASSERT_TRUE(run.Ended());
    EXPECT_EQ(run.End(), ReadingEnd::AllRead);
    EXPECT_EQ(run.script->Reads(), (std::vector<long>{0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11}));
    // Each reading waited 2 s of the injected clock, none of real time.
    const auto waits = run.clock.Waits();
    EXPECT_EQ(waits.size(), 12u);
    for (auto w : waits)
        EXPECT_EQ(w, milliseconds(2000));
    EXPECT_EQ(run.script->prepares.load(), 8); // four stages on each of two pages
}

TEST(MeasuringThread, StripModeReadsWholeRowsFromTheirStart)
{
    FakeRun run(kInstrumentStrell, 48, 4, 6);
    ASSERT_EQ(run.state->m_readStrips.load(), 1);
    run.state->m_currentPatch = 8; // a patch in the middle of the second row
    ASSERT_TRUE(run.thread->Start(kInstrumentStrell, 0));
    ASSERT_TRUE(run.Ended());
    EXPECT_EQ(run.End(), ReadingEnd::AllRead);
    // From the start of the second row, round to the first row at the end.
    const auto strips = run.script->Strips();
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(strips.front(), 6);
    for (long s : strips)
        EXPECT_EQ(s % 6, 0) << s;
    EXPECT_EQ(strips.size(), 8u);
    EXPECT_EQ(run.script->Reads().size(), 48u);
    // The ready message of the Strell after opening.
    EXPECT_EQ(run.host.prompts.RequestIds().front(), 2091);
}

TEST(MeasuringThread, SwitchingToStripsMovesBackToTheRowStart)
{
    FakeRun run(kInstrumentCamvessaStrips, 24, 2, 6);
    run.thread->SetReadMode(2); // no thread yet: taken at once
    ASSERT_EQ(run.state->m_readStrips.load(), 0);
    run.script->gated = true;
    ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaStrips, 0));
    // Let patches 0..3 through, then switch while 4 is being read.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(run.script->Step());
    EXPECT_EQ(run.script->readTypes.load(), 2); // opened for single patches
    ASSERT_TRUE(run.script->WaitRead());
    run.thread->SetReadMode(1);
    run.script->Release();
    ASSERT_TRUE(run.Ended());
    EXPECT_EQ(run.script->readTypes.load(), 1);
    EXPECT_EQ(run.state->m_readStrips.load(), 1);
    const auto reads = run.script->Reads();
    // The dropped reading of 4, then the row again from 0.
    ASSERT_GE(reads.size(), 6u);
    EXPECT_EQ(reads[4], 4);
    EXPECT_EQ(reads[5], 0);
    EXPECT_EQ(run.End(), ReadingEnd::AllRead);
}

TEST(MeasuringThread, APatchChosenDuringAReadingTakesIt)
{
    struct Case
    {
        const char* what;
        int id;
        bool table;
        std::vector<long> firstReads; // the patches asked for, from the start
        long storedOn;                // where the gated reading of 2 lands
    };
    const Case cases[] = {
        // Hand-held: the reading in progress belongs to the chosen patch, then on from there.
        {"hand-held", kInstrumentCamvessaPatches, false, {0, 1, 2, 11, 12}, 10},
        // A table measured patch 2 itself; it moves on to the chosen one afterwards.
        {"table", kInstrumentMarvotab, true, {0, 1, 2, 10, 11}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRun run(c.id, 24, 2, 12);
        run.script->isTable = c.table;
        run.script->gated = true;
        ASSERT_TRUE(run.thread->Start(c.id, 0));
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(run.script->Step());
        ASSERT_TRUE(run.script->WaitRead());
        EXPECT_EQ(run.state->RequestPatch(10), 1);
        run.script->Release();
        ASSERT_TRUE(run.Ended());
        const auto reads = run.script->Reads();
        ASSERT_GE(reads.size(), c.firstReads.size());
        EXPECT_EQ(std::vector<long>(reads.begin(), reads.begin() + static_cast<long>(c.firstReads.size())),
                  c.firstReads);
        // The value of the gated reading is the sheet's colour of patch 2, stored where it belongs.
        double lab[3];
        ASSERT_TRUE(run.state->GetReading(static_cast<int>(c.storedOn), lab));
        const auto printed2 = run.rig.sheet->PrintedLab(2);
        EXPECT_NEAR(lab[0], printed2[0], 0.01);
        EXPECT_EQ(run.End(), ReadingEnd::AllRead); // unread patches before the choice are read at the end
        EXPECT_EQ(run.state->m_requestPending, 0);
    }
}

TEST(MeasuringThread, PauseDropsTheReadingAndResumeReadsItAgain)
{
    FakeRun run(kInstrumentCamvessaPatches, 12, 2, 6);
    run.script->gated = true;
    ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
    ASSERT_TRUE(run.script->WaitRead());
    ASSERT_TRUE(run.thread->Pause());
    EXPECT_EQ(run.state->m_pauseAcknowledged.load(), 1);
    EXPECT_FALSE(run.Read(0)); // the interrupted reading is not stored
    EXPECT_TRUE(run.thread->IsRunning());
    EXPECT_EQ(run.script->Reads().size(), 1u);
    run.script->Release();
    run.thread->Resume();
    ASSERT_TRUE(run.Ended());
    EXPECT_EQ(run.End(), ReadingEnd::AllRead);
    const auto reads = run.script->Reads();
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[0], 0);
    EXPECT_EQ(reads[1], 0);
    EXPECT_TRUE(run.Read(0));
}

TEST(MeasuringThread, FailedReadingsAskRetryOrCancel)
{
    {
        FakeRun run(kInstrumentCamvessaPatches, 6, 1, 6);
        run.script->readFailures = 2;
        run.host.prompts.PushResult(kPromptOk);    // the ready message
        run.host.prompts.PushResult(kPromptRetry); // first failure
        run.host.prompts.PushResult(kPromptRetry); // second
        ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
        ASSERT_TRUE(run.Ended());
        EXPECT_EQ(run.End(), ReadingEnd::AllRead);
        EXPECT_EQ(run.host.prompts.RequestIds(), (std::vector<long>{2116, 2090, 2090}));
        const auto requests = run.host.prompts.Requests();
        EXPECT_EQ(requests[1].detail, "no reply"); // the driver's reason under the message
        EXPECT_EQ(requests[1].style, unsigned(kPromptButtonsRetryCancel | kPromptIconExclamation));
    }
    {
        FakeRun run(kInstrumentCamvessaPatches, 6, 1, 6);
        run.script->readFailures = 1;
        run.host.prompts.PushResult(kPromptOk);
        run.host.prompts.PushResult(kPromptCancel);
        ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
        ASSERT_TRUE(run.Ended());
        EXPECT_EQ(run.End(), ReadingEnd::Cancelled);
        EXPECT_EQ(run.state->m_lastValidPatch.load(), -1);
    }
}

TEST(MeasuringThread, OpeningFailuresAndRetries)
{
    struct Case
    {
        const char* what;
        int id;
        int portSelection;
        bool driver;
        int openResult;
        int calibrateFailures;
        std::vector<int> answers;
        std::vector<long> prompts;
        ReadingEnd end;
        int creates;
    };
    const Case cases[] = {
        {"table: no retry", kInstrumentMarvotab, 1, true, 0, 0, {}, {2089}, ReadingEnd::Failed, 1},
        {"spot instrument", kInstrumentMarvolin, 1, true, 0, 0, {}, {2115}, ReadingEnd::Failed, 1},
        {"Strell: retry then cancel", kInstrumentStrell, 1, true, 0, 0, {kPromptRetry, kPromptCancel},
         {2088, 2088}, ReadingEnd::Cancelled, 2},
        {"Strell calibration: retry, then cancel goes on", kInstrumentStrell, 1, true, 1, 5,
         {kPromptRetry, kPromptCancel}, {2304, 2304, 2091}, ReadingEnd::AllRead, 1},
        {"Pimbar calibration", kInstrumentPimbar, 5, true, 1, 1, {kPromptRetry}, {3068, 2091}, ReadingEnd::AllRead, 1},
        {"Iriset calibration", kInstrumentIrisetPatches, 1, true, 1, 1, {kPromptRetry}, {2303, 2258},
         ReadingEnd::AllRead, 1},
        {"Strell without a driver for the port", kInstrumentStrell, 7, false, 1, 0, {}, {2088}, ReadingEnd::Failed, 1},
        {"Strell T without a driver", kInstrumentStrellTransmissive, 0, false, 1, 0, {}, {2088}, ReadingEnd::Failed,
         1},
        {"scanning reader on a serial port", kInstrumentRovak, 1, false, 1, 0, {}, {2205}, ReadingEnd::Failed, 1},
        // The id's driver must scan pages by itself; one that does not ends the run unused.
        {"scanning reader's id with a driver that scans no pages", kInstrumentRovak, 5, true, 1, 0, {}, {},
         ReadingEnd::Failed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRun run(c.id, 6, 1, 6);
        run.state->m_portSelection = c.portSelection;
        run.script->openResult = c.openResult;
        run.script->calibrateFailures = c.calibrateFailures;
        if (!c.driver)
            run.host.factory = [](int, int) { return nullptr; };
        for (int a : c.answers)
            run.host.prompts.PushResult(a);
        ASSERT_TRUE(run.thread->Start(c.id, 0));
        ASSERT_TRUE(run.Ended());
        EXPECT_EQ(run.End(), c.end);
        EXPECT_EQ(run.host.prompts.RequestIds(), c.prompts);
        EXPECT_EQ(run.host.Count("create " + std::to_string(c.id) + " " + std::to_string(c.portSelection)),
                  c.creates);
        // The progress window is closed on every path.
        EXPECT_EQ(run.host.Count("progress"), run.host.Count("close"));
    }
    // The Pimbar's question has its own caption and the error icon.
    FakeRun pimbar(kInstrumentPimbar, 6, 1, 6);
    pimbar.script->calibrateFailures = 1;
    pimbar.host.prompts.PushResult(kPromptCancel);
    ASSERT_TRUE(pimbar.thread->Start(kInstrumentPimbar, 0));
    ASSERT_TRUE(pimbar.Ended());
    const auto requests = pimbar.host.prompts.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].captionId, 2155u);
    EXPECT_EQ(requests[0].style, unsigned(kPromptButtonsRetryCancel | kPromptIconError));
}

TEST(MeasuringThread, IdsThatReadFromAFileStartNoThread)
{
    FakeRun run(kInstrumentDataFile, 6, 1, 6);
    for (int id : {8, 20, 23, 26, 27})
        EXPECT_FALSE(run.thread->Start(id, 0)) << id;
    EXPECT_FALSE(run.thread->IsRunning());
    EXPECT_EQ(run.host.Events().size(), 0u);
}

TEST(MeasuringThread, StopEndsTheThreadInEveryState)
{
    // During opening: the instrument never answers Open.
    {
        FakeRun run(kInstrumentStrell, 12, 2, 6);
        run.script->openNeverAnswers = true;
        ASSERT_TRUE(run.thread->Start(kInstrumentStrell, 0));
        ASSERT_TRUE(WaitUntil(*run.state, [&] { return run.host.ProgressCancel() != nullptr; }));
        EXPECT_TRUE(run.thread->Stop(milliseconds(1000)));
        EXPECT_EQ(run.End(), ReadingEnd::Stopped);
        EXPECT_EQ(run.host.prompts.RequestIds(), std::vector<long>{}); // no message after a stop
        EXPECT_EQ(run.host.Count("close"), 1);
    }
    // The progress window's Cancel sets the stop event it was given.
    {
        FakeRun run(kInstrumentStrell, 12, 2, 6);
        run.script->openNeverAnswers = true;
        ASSERT_TRUE(run.thread->Start(kInstrumentStrell, 0));
        ASSERT_TRUE(WaitUntil(*run.state, [&] { return run.host.ProgressCancel() != nullptr; }));
        run.host.ProgressCancel()->Set();
        ASSERT_TRUE(run.Ended());
        EXPECT_EQ(run.End(), ReadingEnd::Stopped) << ::testing::PrintToString(run.host.Events());
        EXPECT_EQ(run.host.prompts.RequestIds(), std::vector<long>{});
    }
    // During a reading: the reading is dropped.
    {
        FakeRun run(kInstrumentCamvessaPatches, 12, 2, 6);
        run.script->gated = true;
        ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
        ASSERT_TRUE(run.script->WaitRead());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(run.thread->Stop(milliseconds(1000)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
        EXPECT_EQ(run.End(), ReadingEnd::Stopped) << ::testing::PrintToString(run.host.Events())
                                                  << ::testing::PrintToString(run.script->Reads());
        EXPECT_FALSE(run.Read(0));
        EXPECT_FALSE(run.thread->IsRunning());
        EXPECT_EQ(run.state->m_threadRunning.load(), 0);
    }
}

TEST(MeasuringThread, HeldThreadIdlesAndStops)
{
    FakeRun run(kInstrumentCamvessaPatches, 12, 2, 6);
    run.script->gated = true;
    ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
    ASSERT_TRUE(run.script->Step());     // patch 0 read and stored
    ASSERT_TRUE(run.script->WaitRead()); // patch 1 under way
    run.state->SetHold(true);
    ASSERT_TRUE(run.script->Step());
    // Held with the reading of patch 1 taken: nothing more is read, nothing
    // stored until the hold ends, and the thread does not spin.
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    CManualResetEvent never;
    never.Wait(milliseconds(400)); // the measuring window
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double cpu = double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) * 1e-9;
    EXPECT_LT(cpu / 0.4, 0.05) << "CPU while held: " << cpu << " s";
    EXPECT_EQ(run.script->Reads().size(), 2u);
    EXPECT_TRUE(run.Read(0));
    EXPECT_FALSE(run.Read(1));
    EXPECT_EQ(run.state->IsHeld(), 1);

    // A pause while held is acknowledged (the held reading is dropped); a
    // stop while held ends the thread.
    ASSERT_TRUE(run.thread->Pause(milliseconds(5000)));
    run.thread->Resume();
    EXPECT_TRUE(run.thread->Stop(milliseconds(1000)));
    EXPECT_EQ(run.End(), ReadingEnd::Stopped);
    EXPECT_EQ(run.script->Reads().size(), 2u);
    EXPECT_FALSE(run.Read(1));
}

TEST(MeasuringThread, ReleasingTheHoldStoresTheReadingAndGoesOn)
{
    FakeRun run(kInstrumentCamvessaPatches, 6, 1, 6);
    run.script->gated = true;
    ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
    ASSERT_TRUE(run.script->WaitRead());
    run.state->SetHold(true);
    run.script->Release();
    run.state->SetHold(false);
    ASSERT_TRUE(run.Ended());
    EXPECT_EQ(run.End(), ReadingEnd::AllRead);
    EXPECT_EQ(run.script->Reads(), (std::vector<long>{0, 1, 2, 3, 4, 5}));
}

TEST(MeasuringThread, AReadingThatCameWhileHeldKeepsItsPatchWhenTheUserChoosesAnother)
{
    FakeRun run(kInstrumentCamvessaPatches, 12, 2, 6);
    run.script->gated = true;
    ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
    ASSERT_TRUE(run.script->Step());     // patch 0
    ASSERT_TRUE(run.script->WaitRead()); // patch 1 under way
    run.state->SetHold(true);
    ASSERT_TRUE(run.script->Step()); // its reply comes while held
    ASSERT_TRUE(WaitUntil(*run.state, [&] { return run.state->m_heldReadingPatch.load() == 1; }));
    // Held, the user clicks a later patch: it is framed at once, and the
    // reading that came before the click stays with patch 1.
    EXPECT_EQ(run.state->RequestPatch(7), 1);
    EXPECT_EQ(run.state->FramedPatch(), 7);
    EXPECT_FALSE(run.Read(1));
    run.script->Release();
    run.state->SetHold(false);
    ASSERT_TRUE(run.Ended());
    EXPECT_EQ(run.End(), ReadingEnd::AllRead);
    EXPECT_EQ(run.script->Reads(), (std::vector<long>{0, 1, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6}));
    for (int patch : {1, 7}) {
        double lab[3];
        ASSERT_TRUE(run.state->GetReading(patch, lab));
        const auto printed = run.rig.sheet->PrintedLab(patch);
        EXPECT_NEAR(lab[0], printed[0], 0.01) << "patch " << patch;
        EXPECT_NEAR(lab[2], printed[2], 0.01) << "patch " << patch;
    }
    EXPECT_EQ(run.state->m_heldReadingPatch.load(), -1);
}

TEST(MeasuringThread, SilentInstrumentStopsWithinASecond)
{
    ChartRig rig(24, 2, 12);
    HaldenSimOptions options;
    options.mode = HaldenSimMode::Spot;
    HaldenRig halden(options, CommTimeouts{}); // the instrument's own long time-outs
    halden.sim.SetSheet(rig.sheet, rig.chart.get());
    // Reads wait for the line as on a real one from the start: switched
    // later, a read begun before the switch could end on the silence and
    // raise an error the test host cancels.
    halden.sim.SetSilenceEndsReads(false);
    auto state = MakeState(*rig.chart, kInstrumentMarvolin);
    CTestHost host;
    host.prompts.SetObserver([&](const PromptRequest& r) { halden.sim.OnPrompt(r); });
    InstrumentServices services = halden.services;
    services.prompts = &host.prompts;
    host.factory = [&](int id, int port) { return CreateSpectroPhotometer(id, port, services); };
    halden.sim.SetRequestedPatch(0);
    // After two patches the instrument falls silent: the fetch after the
    // start's own and the two patches' (two each) goes unanswered and the
    // driver's read waits. Set before the run, so a run quicker than
    // the test cannot read every patch first.
    halden.sim.AddFault(HaldenFault{"; 186 9 1", HaldenFaultKind::NoReply, -1, 5});
    CMeasuringThread thread(state, host, &halden.clock);
    ASSERT_TRUE(thread.Start(kInstrumentMarvolin, 0));
    ASSERT_TRUE(WaitUntil(*state, [&] { return state->m_lastValidPatch.load() >= 1; }));
    ASSERT_TRUE(WaitUntil(*state, [&] {
        const auto received = halden.sim.Received();
        return !received.empty() && !received.back().answered;
    }));
    EXPECT_EQ("; 186 9 1", halden.sim.Received().back().text);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(thread.Stop(milliseconds(1000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    EXPECT_EQ(thread.LastEnd(), ReadingEnd::Stopped);
    // What was read before is kept, and is the sheet's colour.
    double lab[3];
    ASSERT_TRUE(state->GetReading(0, lab));
    EXPECT_NEAR(lab[0], rig.sheet->PrintedLab(0)[0], 0.006);
}

// The page's loop runs while Stop waits, and its timer joins a thread that
// has ended: Stop then has nothing left to join or leave, whether or not its
// time ran out meanwhile (it used to throw from the page's click handler).
TEST(MeasuringThread, ThreadJoinedByThePagesLoopWhileStoppingEndsTheStopCleanly)
{
    for (const milliseconds timeout : {milliseconds(10000), milliseconds(1)}) {
        SCOPED_TRACE(timeout.count());
        FakeRun run(kInstrumentCamvessaPatches, 6, 1, 6);
        CManualResetEvent gate, reading;
        run.host.factory = [&](int, int) { return std::make_unique<CGatedInstrument>(&gate, &reading); };
        ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
        ASSERT_TRUE(reading.Wait(milliseconds(10000)));
        int pumped = 0;
        bool stopped = false;
        EXPECT_NO_THROW(stopped = run.thread->Stop(timeout, [&] {
            if (pumped++ > 0)
                return;
            // The thread ends and the page's timer reaps it, as on a busy
            // machine between two of Stop's waits.
            gate.Set();
            ASSERT_TRUE(WaitUntil(*run.state, [&] { return !run.thread->IsRunning(); }));
            EXPECT_TRUE(run.thread->Reap());
        }));
        EXPECT_TRUE(stopped);
        EXPECT_GT(pumped, 0);
        EXPECT_FALSE(run.thread->IsRunning());
        // Nothing is left holding the instrument: reading starts again.
        EXPECT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
        EXPECT_TRUE(run.thread->Stop(milliseconds(10000)));
    }
}

namespace {

// An instrument whose read cannot be cut short: it ends only at its
// time-out, on the clock the test moves.
struct CReadWithoutCancel final : public CSpectroPhotometer
{
    IWaitClock* clock;
    CManualResetEvent* reading;
    std::atomic<int>* readsEnded;
    CReadWithoutCancel(IWaitClock* c, CManualResetEvent* r, std::atomic<int>* e) : clock(c), reading(r), readsEnded(e) {}
    int Open(int, unsigned long, char, int, int) override { return 1; }
    int Calibrate() override { return 1; }
    int TakeReading(long, double*) override
    {
        reading->Set();
        clock->WaitFor(milliseconds(10000), nullptr);
        ++*readsEnded;
        return 0;
    }
};

} // namespace

// However long the run takes to end after the stop (here a read without a
// cancel that ends at its instrument's time-out), the stop waits for it and
// joins it: no run is left reading behind the page, whether the page's loop
// runs meanwhile or not.
TEST(MeasuringThread, StopWaitsForTheRunToEndAtItsInstrumentsTimeOutAndJoinsIt)
{
    for (const bool pumped : {true, false}) {
        SCOPED_TRACE(pumped);
        FakeRun run(kInstrumentCamvessaPatches, 6, 1, 6);
        CSteppedWaitClock deviceClock;
        CManualResetEvent reading;
        std::atomic<int> readsEnded{0};
        run.host.factory = [&](int, int) {
            return std::make_unique<CReadWithoutCancel>(&deviceClock, &reading, &readsEnded);
        };
        ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
        ASSERT_TRUE(reading.Wait(milliseconds(10000)));
        ASSERT_TRUE(deviceClock.WaitForWaiting(1, milliseconds(10000)));
        int pumps = 0;
        if (pumped) {
            // The page's loop runs between the waits; the instrument's time
            // passes one second a turn.
            run.thread->StopAndJoin([&] {
                ++pumps;
                deviceClock.Advance(milliseconds(1000));
            });
            EXPECT_GE(pumps, 1);
        } else {
            // Nothing is pumped (the page is being destroyed): the time-out
            // comes from elsewhere once the stop is set.
            std::thread timeOut([&] {
                run.state->m_hStopEvent.Wait(milliseconds(-1));
                deviceClock.Advance(milliseconds(10000));
            });
            run.thread->StopAndJoin();
            timeOut.join();
        }
        EXPECT_EQ(readsEnded.load(), 1);
        EXPECT_FALSE(run.thread->IsRunning());
        EXPECT_EQ(run.state->m_threadRunning.load(), 0);
        EXPECT_EQ(run.thread->LastEnd(), ReadingEnd::Stopped);
        EXPECT_FALSE(run.Read(0));
        // The instrument is free again: reading starts anew.
        reading.Reset();
        ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
        ASSERT_TRUE(reading.Wait(milliseconds(10000)));
        ASSERT_TRUE(deviceClock.WaitForWaiting(1, milliseconds(10000)));
        run.thread->StopAndJoin([&] { deviceClock.Advance(milliseconds(1000)); });
        EXPECT_EQ(readsEnded.load(), 2);
        EXPECT_FALSE(run.thread->IsRunning());
    }
}

// A pause too waits for the instrument to give up, however long that
// takes: the run has left its read (nothing of it is stored) when Pause
// returns, and goes on reading after Resume.
TEST(MeasuringThread, PauseWaitsForTheReadToEndAtItsInstrumentsTimeOut)
{
    FakeRun run(kInstrumentCamvessaPatches, 6, 1, 6);
    CSteppedWaitClock deviceClock;
    CManualResetEvent reading;
    std::atomic<int> readsEnded{0};
    run.host.factory = [&](int, int) {
        return std::make_unique<CReadWithoutCancel>(&deviceClock, &reading, &readsEnded);
    };
    ASSERT_TRUE(run.thread->Start(kInstrumentCamvessaPatches, 0));
    ASSERT_TRUE(reading.Wait(milliseconds(10000)));
    ASSERT_TRUE(deviceClock.WaitForWaiting(1, milliseconds(10000)));
    int pumps = 0;
    EXPECT_TRUE(run.thread->Pause(milliseconds(-1), [&] {
        ++pumps;
        deviceClock.Advance(milliseconds(1000));
    }));
    EXPECT_GE(pumps, 1);
    EXPECT_EQ(readsEnded.load(), 1);
    EXPECT_EQ(run.state->m_pauseAcknowledged.load(), 1);
    EXPECT_FALSE(run.Read(0));
    EXPECT_TRUE(run.thread->IsRunning());
    reading.Reset();
    run.thread->Resume();
    ASSERT_TRUE(reading.Wait(milliseconds(10000)));
    ASSERT_TRUE(deviceClock.WaitForWaiting(1, milliseconds(10000)));
    run.thread->StopAndJoin([&] { deviceClock.Advance(milliseconds(1000)); });
    EXPECT_EQ(readsEnded.load(), 2);
    EXPECT_EQ(run.thread->LastEnd(), ReadingEnd::Stopped);
}

TEST(MeasuringThread, ThreadThatDoesNotEndIsReportedNotWaitedFor)
{
    auto run = std::make_unique<FakeRun>(kInstrumentCamvessaPatches, 6, 1, 6);
    // An instrument that ignores the stop.
    auto gate = std::make_shared<CManualResetEvent>();
    auto reading = std::make_shared<CManualResetEvent>();
    run->host.factory = [gate, reading](int, int) {
        return std::make_unique<CGatedInstrument>(gate.get(), reading.get());
    };
    ASSERT_TRUE(run->thread->Start(kInstrumentCamvessaPatches, 0));
    // Stopped only once it sits in the reading that ignores the stop.
    ASSERT_TRUE(reading->Wait(milliseconds(10000)));
    int pumped = 0;
    EXPECT_FALSE(run->thread->Stop(milliseconds(200), [&] { ++pumped; }));
    EXPECT_GT(pumped, 0); // the page's loop kept running
    EXPECT_FALSE(run->thread->Start(kInstrumentCamvessaPatches, 0)); // the old one still holds the instrument
    auto state = run->state;
    run.reset(); // the page goes; the thread reaches nothing of it
    gate->Set();
    EXPECT_TRUE(WaitUntil(*state, [&] { return state->m_threadRunning.load() == 0; }));
}

// A page that gives up on its thread while the thread asks a question (here
// one that ignores the stop until the page's loop runs) may go only once
// the question has returned: the prompt service is the page's.
TEST(MeasuringThread, QuestionBeingAskedHasReturnedWhenAnAbandoningStopReturns)
{
    auto run = std::make_unique<FakeRun>(kInstrumentCamvessaPatches, 6, 1, 6);
    CManualResetEvent asking, release;
    std::atomic<bool> answered{false};
    run->host.prompts.Push([&](const PromptRequest&, const PromptPoll&) {
        asking.Set();
        release.Wait(milliseconds(10000));
        answered = true;
        return kPromptOk;
    });
    ASSERT_TRUE(run->thread->Start(kInstrumentCamvessaPatches, 0));
    ASSERT_TRUE(asking.Wait(milliseconds(10000)));
    EXPECT_FALSE(run->thread->Stop(milliseconds(1), [&] { release.Set(); }));
    EXPECT_TRUE(answered.load());
    auto state = run->state;
    run.reset();
    EXPECT_TRUE(WaitUntil(*state, [&] { return state->m_threadRunning.load() == 0; }));
}

namespace {

// A driver that ignores the stop while it reads and then asks its user a
// question through the prompt service it was made with.
struct CAskingAfterReadingInstrument final : public CGatedInstrument
{
    std::atomic<int>* answer;
    CAskingAfterReadingInstrument(const InstrumentServices& services, CManualResetEvent* g, CManualResetEvent* r,
                                  std::atomic<int>* a)
        : CGatedInstrument(services, g, r), answer(a)
    {
    }
    void AfterGate() override
    {
        *answer = Prompts().Ask(PromptRequest::Message(IDS_ERROR_READING, kPromptButtonsRetryCancel), {}, nullptr);
    }
};

// The page's own service: a question waits until its stop is set.
struct CWaitingPrompts final : public IPromptService
{
    CManualResetEvent asked;
    std::atomic<bool> stopGiven{false};
    std::atomic<bool> left{false};
    int Ask(const PromptRequest&, const PromptPoll&, const CManualResetEvent* stop) override
    {
        stopGiven = stop != nullptr;
        asked.Set();
        if (stop)
            stop->Wait(milliseconds(10000));
        left = true;
        return kPromptCancel;
    }
};

} // namespace

// A page that gives up on its thread and goes detaches what it handed its
// drivers: a driver of that thread that asks later is answered Cancel and
// reaches nothing of the page.
TEST(MeasuringThread, DriverLeftRunningAsksNothingOfAPageThatWent)
{
    auto run = std::make_unique<FakeRun>(kInstrumentCamvessaPatches, 6, 1, 6);
    auto pagePrompts = std::make_unique<CScriptedPromptService>();
    auto driverPrompts = std::make_shared<CDetachablePromptService>(pagePrompts.get());
    auto gate = std::make_shared<CManualResetEvent>();
    auto reading = std::make_shared<CManualResetEvent>();
    auto answer = std::make_shared<std::atomic<int>>(-1);
    run->host.factory = [=](int, int) {
        InstrumentServices services;
        services.prompts = driverPrompts.get();
        services.keepAlive = driverPrompts; // as the page's drivers hold it
        return std::make_unique<CAskingAfterReadingInstrument>(services, gate.get(), reading.get(), answer.get());
    };
    ASSERT_TRUE(run->thread->Start(kInstrumentCamvessaPatches, 0));
    ASSERT_TRUE(reading->Wait(milliseconds(10000)));
    EXPECT_FALSE(run->thread->Stop(milliseconds(1)));
    // The page goes.
    driverPrompts->Detach();
    pagePrompts.reset();
    auto state = run->state;
    run.reset();
    gate->Set();
    EXPECT_TRUE(WaitUntil(*state, [&] { return state->m_threadRunning.load() == 0; }));
    EXPECT_EQ(answer->load(), kPromptCancel);
}

// Detach ends a question in flight (even one asked without a stop) and
// returns only once it has left the page's service.
TEST(MeasuringThread, DetachingTheDriversPromptsEndsAQuestionInFlight)
{
    CWaitingPrompts page;
    CDetachablePromptService forwarder(&page);
    std::atomic<int> answer{-1};
    std::thread driver([&] { answer = forwarder.Ask(PromptRequest::Message(IDS_ERROR_READING), {}, nullptr); });
    ASSERT_TRUE(page.asked.Wait(milliseconds(10000)));
    forwarder.Detach();
    EXPECT_TRUE(page.left.load()); // out of the page's service before Detach returned
    EXPECT_TRUE(page.stopGiven.load());
    driver.join();
    EXPECT_EQ(answer.load(), kPromptCancel);
    page.asked.Reset();
    EXPECT_EQ(forwarder.Ask(PromptRequest::Message(IDS_ERROR_READING), {}, nullptr), kPromptCancel);
    EXPECT_FALSE(page.asked.IsSet()); // not asked at all

    // A question the driver's own stop ends goes on doing so.
    CWaitingPrompts other;
    CDetachablePromptService attached(&other);
    CManualResetEvent stop;
    std::thread asking([&] { answer = attached.Ask(PromptRequest::Message(IDS_ERROR_READING), {}, &stop); });
    ASSERT_TRUE(other.asked.Wait(milliseconds(10000)));
    stop.Set();
    asking.join();
    EXPECT_EQ(answer.load(), kPromptCancel);
}
