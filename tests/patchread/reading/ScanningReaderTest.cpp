// The automatic scanning reader's run: each printed page uploaded, scanned
// by the simulated instrument, its values stored where they were printed;
// a failed scan uploaded again; page changes, stops and a pulled cable.
// Its listener against hostile value messages.
#include "instruments/InstrumentIds.h"
#include "instruments/Rovak.h"
#include "instruments/qarn/QarnIII.h"
#include "instruments/sim/RovakSimulator.h"
#include "tests/patchread/reading/ReadingRig.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace reading::test;

namespace {

struct ScanRun
{
    ChartRig rig{140, 4, 29, 0.15, true}; // two pages: 116 + 24 patches
    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    CRovakSimulator sim;
    InstrumentServices services;
    std::shared_ptr<CReadingState> state;
    CTestHost host;
    std::unique_ptr<CMeasuringThread> thread;

    ScanRun()
    {
        sim.PlugInto(transport);
        sim.SetSheet(rig.sheet);
        services.usb = transport;
        services.prompts = &host.prompts;
        state = MakeState(*rig.chart, kInstrumentRovak, kPortSelectionUsb);
        host.logFolder = quarel::test::MakeTempDir("rovak-thread").string();
        host.factory = [this](int id, int port) { return CreateSpectroPhotometer(id, port, services); };
        thread = std::make_unique<CMeasuringThread>(state, host);
    }
    int Stored() const
    {
        const auto c = sim.Commands();
        return static_cast<int>(std::count(c.begin(), c.end(), "ST"));
    }
    // The simulator logs a command before it answers it, so the n-th upload
    // is taken only once its layout is stored too.
    bool WaitStored(int n)
    {
        return WaitUntil(*state, [&] { return Stored() >= n && sim.Layout().stored; });
    }
    bool WaitPage(int n, int page)
    {
        return WaitUntil(*state, [&] { return host.Count("page " + std::to_string(page)) >= n; });
    }
};

// The event points into text, which must outlive it (no temporaries).
QarnEvent Message(int id, const std::string& text)
{
    QarnEvent e;
    e.type = kQarnEventStatus;
    e.id = id;
    e.text = text.data();
    e.length = static_cast<unsigned>(text.size());
    return e;
}
QarnEvent Message(int id, std::string&&) = delete;
QarnEvent Message(int id, const char* text)
{
    QarnEvent e;
    e.type = kQarnEventStatus;
    e.id = id;
    e.text = text;
    e.length = static_cast<unsigned>(std::strlen(text));
    return e;
}

} // namespace

TEST(ScanningReader, ReadsPageByPageAndUploadsAFailedPageAgain)
{
    ScanRun run;
    ASSERT_TRUE(run.thread->Start(kInstrumentRovak, 0));
    ASSERT_TRUE(run.WaitStored(1));

    // A scan that ends with an error: aborted, the user asked; Retry
    // uploads the same page again.
    run.host.prompts.PushResult(kPromptRetry);
    run.sim.ChangeOptions([](RovakSimOptions& o) { o.failScan = true; });
    ASSERT_TRUE(run.sim.UserScansPage(0));
    ASSERT_TRUE(run.WaitStored(2));
    EXPECT_EQ(run.state->m_currentPage.load(), 1);
    const auto commands = run.sim.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AB"), commands.end());
    const auto asked = run.host.prompts.Requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].textId, 2090u); // "Error reading from device."
    EXPECT_EQ(asked[0].style & 0xF, kPromptButtonsRetryCancel);
    EXPECT_NE(asked[0].detail.find("E12 paper jam"), std::string::npos) << asked[0].detail;

    run.sim.ChangeOptions([](RovakSimOptions& o) { o.failScan = false; });
    ASSERT_TRUE(run.sim.UserScansPage(0));
    ASSERT_TRUE(run.WaitPage(1, 2));
    ASSERT_TRUE(run.WaitStored(3));
    ASSERT_TRUE(run.sim.UserScansPage(1));
    // Every patch read: the run ends by itself, the target is not uploaded
    // and scanned again.
    ASSERT_TRUE(WaitUntil(*run.state, [&] { return !run.thread->IsRunning(); }));
    EXPECT_EQ(run.state->m_allPatchesRead.load(), 1);
    EXPECT_EQ(run.state->FindNextUnreadPatch(), -1);
    EXPECT_EQ(run.thread->LastEnd(), ReadingEnd::AllRead);
    EXPECT_EQ(run.Stored(), 3);
    EXPECT_EQ(run.host.Count("page 1"), 2);
    EXPECT_EQ(run.host.Count("finished"), 1);
    EXPECT_TRUE(run.thread->Stop(milliseconds(1000)));
    // Every patch holds the colour printed where it lies, the short second page included.
    CLcmsOracle oracle(run.rig.sheet->ReferenceProfilePath());
    ASSERT_TRUE(oracle.IsValid());
    for (int i = 0; i < 140; ++i) {
        double lab[3];
        ASSERT_TRUE(run.state->GetReading(i, lab));
        const auto printed = run.rig.sheet->PrintedLab(i);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(lab[k], printed[static_cast<std::size_t>(k)], 0.006) << "patch " << i;
        EXPECT_LE(DeltaE2000(oracle.Lab(run.rig.cmyk[static_cast<std::size_t>(i)]), lab), 1.0) << i;
    }
    EXPECT_EQ(run.host.Count("scanning"), 3);
    EXPECT_EQ(run.host.Count("scanned"), 3);
    EXPECT_EQ(run.state->m_scanning.load(), 0);
    const std::string log = quarel::test::ReadWholeFile(std::filesystem::path(run.host.logFolder) / "Rovakdata.txt");
    for (const char* line : {"scan started\n", "error occured\n", "scan completed\n", "current patchIdx:\t"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(ScanningReader, FailedScanAnsweredCancelEndsTheReadingAndKeepsWhatWasRead)
{
    ScanRun run;
    ASSERT_TRUE(run.thread->Start(kInstrumentRovak, 0));
    ASSERT_TRUE(run.WaitStored(1));
    ASSERT_TRUE(run.sim.UserScansPage(0));
    ASSERT_TRUE(run.WaitStored(2));
    // The second page's scan ends with an error; the user answers Cancel.
    run.host.prompts.PushResult(kPromptCancel);
    run.sim.ChangeOptions([](RovakSimOptions& o) { o.failScan = true; });
    ASSERT_TRUE(run.sim.UserScansPage(1));
    ASSERT_TRUE(WaitUntil(*run.state, [&] { return !run.thread->IsRunning(); }));
    EXPECT_EQ(run.thread->LastEnd(), ReadingEnd::Cancelled);
    EXPECT_EQ(run.Stored(), 2);
    ASSERT_EQ(run.host.prompts.RequestIds(), (std::vector<long>{2090}));
    for (int i = 0; i < 116; ++i)
        ASSERT_NEAR(run.state->CopyValues()[3u * i], run.rig.sheet->PrintedLab(i)[0], 0.006) << i;
    EXPECT_EQ(run.state->m_scanning.load(), 0);
}

TEST(ScanningReader, PageChangeUploadsTheOtherPage)
{
    ScanRun run;
    ASSERT_TRUE(run.thread->Start(kInstrumentRovak, 0));
    ASSERT_TRUE(run.WaitStored(1));
    run.state->m_currentPage = 2; // ">>"
    run.state->m_hPageChange.Set();
    ASSERT_TRUE(run.WaitPage(1, 2));
    ASSERT_TRUE(run.WaitStored(2));
    ASSERT_TRUE(run.sim.UserScansPage(1));
    ASSERT_TRUE(run.WaitPage(2, 1));
    for (int i = 116; i < 140; ++i)
        EXPECT_TRUE(run.state->IsPatchRead(i)) << i;
    EXPECT_FALSE(run.state->IsPatchRead(0));
    EXPECT_EQ(run.state->m_lastValidPatch.load(), 139);
    // A pause ends this instrument's run (it cannot pause a scan).
    EXPECT_TRUE(run.thread->Pause(milliseconds(2000)));
    EXPECT_TRUE(WaitUntil(*run.state, [&] { return !run.thread->IsRunning(); }));
    EXPECT_EQ(run.thread->LastEnd(), ReadingEnd::Stopped);
}

// A column the run refuses ends its wait for that scan at once, while the
// instrument goes on sending the scan until the abort reaches it: what
// comes of it after the page was uploaded again (values, the scan's end)
// counts for nothing, and the next scan is read as usual.
TEST(ScanningReader, LateMessagesOfARefusedScanNeverCountForTheNextOne)
{
    ScanRun run;
    ASSERT_TRUE(run.thread->Start(kInstrumentRovak, 0));
    ASSERT_TRUE(run.WaitStored(1));
    run.host.prompts.PushResult(kPromptRetry);
    const std::string column = "11 1 1\n11 1 1\n11 1 1\n11 1 1\n";
    const std::string cut = "11 1 1\n11 1 1\n11 1 1\n";
    run.sim.SendMessage(kQarnEventStatus, 34, 0, "");
    run.sim.SendMessage(kQarnEventStatus, 36, 0, "");
    run.sim.SendMessage(kQarnEventStatus, 33, 0, column);
    run.sim.SendMessage(kQarnEventStatus, 33, 0, cut);
    // Refused, the user asked; Retry uploads the page again.
    ASSERT_TRUE(run.WaitStored(2));
    ASSERT_TRUE(run.WaitPage(2, 1));
    // The rest of the refused scan arrives now.
    run.sim.SendMessage(kQarnEventStatus, 33, 0, column);
    run.sim.SendMessage(kQarnEventStatus, 37, 0, "");
    run.sim.SendMessage(kQarnEventStatus, 35, 0, "");
    // The user lays the page on the instrument: it is read where it was printed.
    ASSERT_TRUE(run.sim.UserScansPage(0));
    ASSERT_TRUE(run.WaitPage(1, 2));
    ASSERT_TRUE(run.WaitStored(3));
    EXPECT_EQ(run.host.Count("page 1"), 2);
    EXPECT_EQ(run.host.Count("scanning"), 2);
    EXPECT_EQ(run.host.prompts.RequestIds(), (std::vector<long>{2090}));
    for (int i = 0; i < 116; ++i) {
        double lab[3];
        ASSERT_TRUE(run.state->GetReading(i, lab));
        ASSERT_NEAR(lab[0], run.rig.sheet->PrintedLab(i)[0], 0.006) << "patch " << i;
    }
    for (int i = 116; i < 140; ++i)
        EXPECT_FALSE(run.state->IsPatchRead(i)) << i;
    EXPECT_TRUE(run.thread->Stop(milliseconds(5000)));
    EXPECT_EQ(run.thread->LastEnd(), ReadingEnd::Stopped);
}

TEST(ScanningReader, StopEndsAScanThatNeverEnds)
{
    ScanRun run;
    ASSERT_TRUE(run.thread->Start(kInstrumentRovak, 0));
    ASSERT_TRUE(run.WaitStored(1));
    // The instrument announces a scan and then says nothing more.
    run.thread->OnRovakMessage(Message(34, ""));
    ASSERT_TRUE(WaitUntil(*run.state, [&] { return run.state->m_scanning.load() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(run.thread->Stop(milliseconds(1000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    EXPECT_EQ(run.thread->LastEnd(), ReadingEnd::Stopped);
    EXPECT_EQ(run.host.Count("scanned"), 1); // the buttons come back
    const auto commands = run.sim.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AB"), commands.end());
}

TEST(ScanningReader, PulledCableEndsTheRunWithItsReason)
{
    ScanRun run;
    ASSERT_TRUE(run.thread->Start(kInstrumentRovak, 0));
    ASSERT_TRUE(run.WaitStored(1));
    run.sim.ChangeOptions([](RovakSimOptions& o) { o.pullCableAfterColumns = 3; });
    ASSERT_TRUE(run.sim.UserScansPage(0));
    ASSERT_TRUE(WaitUntil(*run.state, [&] { return run.host.finished.load() != 0; }));
    EXPECT_EQ(run.thread->LastEnd(), ReadingEnd::Failed);
    const auto requests = run.host.prompts.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].textId, 2047u); // "Device Error ", the driver's reason under it
    EXPECT_FALSE(requests[0].detail.empty());
    // Whatever arrived before the cable went is the printed colour; the
    // columns after it were never read.
    for (int column = 0; column < 29; ++column) {
        for (int row = 0; row < 4; ++row) {
            const int patch = static_cast<int>(run.rig.chart->GetChartPatch(0, column, row));
            double lab[3];
            ASSERT_TRUE(run.state->GetReading(patch, lab));
            if (column >= 3) {
                EXPECT_FALSE(run.state->IsPatchRead(patch)) << patch;
            } else if (run.state->IsPatchRead(patch)) {
                EXPECT_NEAR(lab[0], run.rig.sheet->PrintedLab(patch)[0], 0.006) << patch;
            }
        }
    }
}

TEST(ScanningReader, ValueMessagesAreCheckedLineByLine)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool ok;
    };
    const std::string good = "50.12 -3.5 7\n60 0 0\n70.5 1e1 -2.25\n 80 +1.5 -0.5 \n";
    const Case cases[] = {
        {"four lines", good, true},
        {"three lines", "50 0 0\n60 0 0\n70 0 0\n", false},
        {"five lines", good + "90 0 0\n", false},
        {"no last line feed", good.substr(0, good.size() - 1), false},
        {"two numbers", "50 0\n60 0 0\n70 0 0\n80 0 0\n", false},
        {"four numbers", "50 0 0 1\n60 0 0\n70 0 0\n80 0 0\n", false},
        {"blank line", "50 0 0\n\n70 0 0\n80 0 0\n", false},
        {"not a number", "50 0 0\n60 abc 0\n70 0 0\n80 0 0\n", false},
        {"nan", "nan 0 0\n60 0 0\n70 0 0\n80 0 0\n", false},
        {"inf", "inf 0 0\n60 0 0\n70 0 0\n80 0 0\n", false},
        {"overflow", "1e999 0 0\n60 0 0\n70 0 0\n80 0 0\n", false},
        {"hex", "0x10 0 0\n60 0 0\n70 0 0\n80 0 0\n", false},
        {"trailing letters", "50x 0 0\n60 0 0\n70 0 0\n80 0 0\n", false},
        {"a number of 100000 digits", std::string(100000, '9') + " 0 0\n60 0 0\n70 0 0\n80 0 0\n", false},
        {"an embedded zero byte", std::string("50 0 0\n60 0\0 0\n70 0 0\n80 0 0\n", 30), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::array<double, 3>> values;
        EXPECT_EQ(CMeasuringThread::ParseRovakValues(c.text.data(), c.text.size(), 4, &values), c.ok);
        EXPECT_EQ(values.size(), c.ok ? 4u : 0u);
    }
    std::vector<std::array<double, 3>> values;
    ASSERT_TRUE(CMeasuringThread::ParseRovakValues(good.data(), good.size(), 4, &values));
    EXPECT_EQ(values[0], (std::array<double, 3>{50.12, -3.5, 7}));
    EXPECT_EQ(values[2], (std::array<double, 3>{70.5, 10, -2.25}));
    EXPECT_EQ(values[3], (std::array<double, 3>{80, 1.5, -0.5}));
    EXPECT_FALSE(CMeasuringThread::ParseRovakValues(nullptr, 10, 4, &values));
    EXPECT_FALSE(CMeasuringThread::ParseRovakValues(good.data(), good.size(), 0, &values));
}

TEST(ScanningReader, HostileMessagesFailTheScanAndStoreNothing)
{
    ChartRig rig(140, 4, 29, 0.0, true);
    auto state = MakeState(*rig.chart, kInstrumentRovak, kPortSelectionUsb);
    CTestHost host;
    CMeasuringThread thread(state, host);
    const std::vector<double> before = state->CopyValues();

    struct Case
    {
        const char* what;
        QarnEvent event;
        unsigned char result;
    };
    const std::string threeLines = "50 0 0\n60 0 0\n70 0 0\n";
    const std::string huge(2u << 20, '\n');
    QarnEvent noText = Message(33, "");
    noText.text = nullptr;
    noText.length = 1000; // a length without text
    const Case cases[] = {
        {"too few lines", Message(33, threeLines), 0},
        {"two megabytes of line feeds", Message(33, huge), 0},
        {"a length without text", noText, 0},
        {"scan aborted", Message(35, "<01>"), 0},
        {"scan error", Message(35, "E12 paper jam"), 0},
        {"cable unplugged", Message(39, ""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(thread.OnRovakMessage(Message(34, "")), 0); // each in a scan of its own
        state->m_scanFailed = 0;
        state->m_hScanDone.Reset();
        EXPECT_EQ(thread.OnRovakMessage(c.event), c.result);
        EXPECT_EQ(state->m_scanFailed.load(), 1);
        EXPECT_TRUE(state->m_hScanDone.IsSet());
        EXPECT_EQ(state->CopyValues(), before);
    }
    // The library's own removal event ends a scan as well.
    QarnEvent removed;
    removed.type = kQarnEventRemoved;
    removed.id = kQarnRemovedId;
    state->m_scanFailed = 0;
    state->m_hScanDone.Reset();
    thread.OnRovakMessage(removed);
    EXPECT_EQ(state->m_scanFailed.load(), 1);

    // Good columns beyond the page's 29 (or a page the chart does not have)
    // store nothing and keep the position inside the target.
    const std::string four = "50 0 0\n60 0 0\n70 0 0\n80 0 0\n";
    for (int column = 0; column < 40; ++column)
        EXPECT_EQ(thread.OnRovakMessage(Message(33, four)), 1);
    EXPECT_GE(state->m_currentPatch.load(), 0);
    EXPECT_LT(state->m_currentPatch.load(), 140);
    for (int i = 0; i < 116; ++i)
        EXPECT_TRUE(state->IsPatchRead(i)) << i;
    for (int i = 116; i < 140; ++i)
        EXPECT_FALSE(state->IsPatchRead(i)) << i;
    double lab[3];
    ASSERT_TRUE(state->GetReading(static_cast<int>(rig.chart->GetChartPatch(0, 5, 2)), lab));
    EXPECT_EQ(lab[0], 70.0);
    // Scan started and a completed scan.
    EXPECT_EQ(thread.OnRovakMessage(Message(34, "")), 0);
    EXPECT_TRUE(state->m_hScanStarted.IsSet());
    state->m_scanFailed = 1;
    EXPECT_EQ(thread.OnRovakMessage(Message(35, "")), 0);
    EXPECT_EQ(state->m_scanFailed.load(), 0);
    // Other ids and kinds only mark the values changed.
    state->SetValuesChanged(0);
    EXPECT_EQ(thread.OnRovakMessage(Message(38, "&")), 1);
    EXPECT_EQ(state->SetValuesChanged(0), 1);
}
