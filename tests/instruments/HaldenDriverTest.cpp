/*
 * Runs the three Halden drivers against a simulated instrument on a serial line and checks what
 * each call returns, which commands the simulator received and what the user was asked. A
 * HaldenRig holds the simulator, the scripted prompts, the stop and hold events and a manual
 * clock; Opened builds a driver on it and opens the port. A fault strikes the next command it
 * matches, so it is added only after the calls that must succeed. Tests about ending a wait early
 * use the full time-outs or the real clock and measure the time that passes.
 */
#include "instruments/HaldenHand.h"
#include "instruments/HaldenScan.h"
#include "instruments/HaldenScanT.h"
#include "instruments/InstrumentStrings.h"
#include "instruments/sim/GridPatchChart.h"
#include "tests/instruments/HaldenRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace std::chrono_literals;

// "At once" for a wait on the real line whose own time-out is 5 s (the
// instrument's 4 s and 15 s waits on the real clock): far below it, with
// room for a loaded machine.
constexpr auto kHaldenWellBeforeTheTimeOut = 2s;

namespace {

// Three rows of 12 put 36 patches on a page. The usual 40 therefore fill page 1 and leave four for
// page 2, page 3 is empty, and a count of 0 gives a chart without any patches.
CGridPatchChart SmallChart(long patches = 40)
{
    CGridPatchChart::Layout layout;
    layout.patches = patches;
    layout.rowsPerPage = 3;
    layout.patchesPerRow = 12;
    return CGridPatchChart(layout);
}

// Makes a driver of the wanted type on the rig and opens port 1. A failed Open is recorded but
// does not stop the test, because ASSERT cannot be used in a function that returns a value; the
// driver is handed back either way.
template <class Driver>
std::unique_ptr<Driver> Opened(HaldenRig& rig)
{
    auto driver = rig.Make<Driver>();
    EXPECT_EQ(driver->Open(1, 9600, 'N', 8, 1), 1) << driver->GetErrorText();
    return driver;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// The rate handed to Open is 9600 in every case, yet the driver ends at the simulator's rate, so
// the scan decides and not the argument.
TEST(HaldenBaudScan, FindsTheInstrumentAtItsRateInTheScanOrder)
{
    struct Case
    {
        unsigned baud;
        // How many rates of the scan go unanswered first, which is also the position of the right
        // rate in kBaudScan counted from 0.
        int failedRates;
        bool custom;
    };
    // For 28800 two probes fail and the third is answered, at a rate set as a custom one. The last
    // case, 110, comes after ten failures and so takes the eleventh and final rate of the scan.
    const Case cases[] = {{9600, 0, false}, {57600, 1, false}, {28800, 2, true}, {300, 8, false}, {110, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        HaldenSimOptions options;
        options.baud = c.baud;
        // The simulator learns the rate of a command when it reads it from the
        // terminal, so a reader late by more than the reply time-out sees the
        // next rate: give this scan twice the usual time-out.
        CommTimeouts timeouts = FastTimeouts();
        timeouts.readTotalConstant *= 2;
        HaldenRig rig(options, timeouts);
        auto hand = rig.Make<CHaldenHand>();
        ASSERT_EQ(hand->Open(1, 9600, 'N', 8, 1), 1) << hand->GetErrorText();
        const auto received = rig.sim.Received();
        // One command for each failed rate and one that was answered: the scan has to stop at the
        // first answer and send nothing more.
        ASSERT_EQ(static_cast<int>(received.size()), c.failedRates + 1);
        for (int i = 0; i < c.failedRates; ++i) {
            EXPECT_EQ(received[static_cast<std::size_t>(i)].text, "; 0");
            EXPECT_EQ(received[static_cast<std::size_t>(i)].baud, static_cast<unsigned>(halden::kBaudScan[i]));
            EXPECT_FALSE(received[static_cast<std::size_t>(i)].answered);
        }
        // The rate the driver set, as the instrument reads it through the master side.
        EXPECT_EQ(received.back().baud, c.baud);
        EXPECT_EQ(received.back().customRate, c.custom);
        EXPECT_TRUE(received.back().answered);
        EXPECT_EQ(hand->GetErrorCode(), 0);
    }
}

TEST(HaldenBaudScan, NoRateAnswersOrThePortIsMissing)
{
    HaldenSimOptions options;
    options.baud = 38400; // not a rate of the scan
    HaldenRig rig(options);
    auto scan = rig.Make<CHaldenScan>();
    EXPECT_EQ(scan->Open(1, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(scan->GetErrorCode(), kHaldenNoInstrument);
    EXPECT_FALSE(scan->HasChannel());
    // Each rate of the scan is tried once and none twice, which makes eleven probes before Open
    // gives up.
    EXPECT_EQ(rig.Count("; 0"), 11);
    EXPECT_TRUE(Contains(scan->GetErrorText(), "did not answer \"; 0\" on " + rig.Port())) << scan->GetErrorText();

    // Only the ports are filled in here; Open fails on the missing device before anything else is
    // needed. The third path belongs to COM3, the port number passed to Open.
    InstrumentServices services;
    services.ports = std::make_shared<CSystemSerialPorts>(std::array<std::string, 4>{"", "", "/dev/ttyS3-absent"});
    CHaldenHand hand(services);
    EXPECT_EQ(hand.Open(3, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(hand.GetErrorCode(), kHaldenNoInstrument);
    EXPECT_EQ(hand.GetErrorText(), "there is no serial port /dev/ttyS3-absent; set COM3 in the Ports settings");
}

// Three moments for a stop: before the first command, while the scan waits for an answer, and
// while an opened instrument owes a reply. Each must make the call return 0, and the last two must
// do so long before their time-out.
TEST(HaldenBaudScan, StopBeforeOpenWritesNothingAndStopsEndWaitsAtOnce)
{
    HaldenRig rig;
    auto hand = rig.Make<CHaldenHand>();
    rig.stop.Set();
    EXPECT_EQ(hand->Open(1, 9600, 'N', 8, 1), 0);
    EXPECT_EQ(hand->GetErrorCode(), kHaldenNoInstrument);
    EXPECT_TRUE(rig.sim.Received().empty());

    // The full 5 s time-outs: a stop during the scan ends it at once.
    HaldenSimOptions slow;
    // The rate 300 is ninth in the scan. Without the stop, eight unanswered probes of 5 s each
    // would take 40 s, far more than the limit checked below.
    slow.baud = 300;
    HaldenRig scanRig(slow, CommTimeouts{});
    // The stop is set by the simulator when it receives the probe, so it falls after the driver
    // has written the command and is waiting for the answer.
    scanRig.sim.SetCommandHook([&](const std::string& command) {
        if (command == "; 0")
            scanRig.stop.Set();
    });
    auto scan = scanRig.Make<CHaldenScan>();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(scan->Open(1, 9600, 'N', 8, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHaldenWellBeforeTheTimeOut);
    EXPECT_TRUE(Contains(scan->GetErrorText(), "stopped")) << scan->GetErrorText();

    // And during a reply that does not come.
    HaldenRig silentRig({}, CommTimeouts{});
    auto table = Opened<CHaldenScan>(silentRig);
    // The fault is needed as well as the stop: if the simulator answered "; 43", the reply could
    // arrive before the stop was noticed and the call might succeed.
    silentRig.sim.AddFault({"; 43", HaldenFaultKind::NoReply, 1, 0});
    silentRig.sim.SetCommandHook([&](const std::string& command) {
        if (command == "; 43")
            silentRig.stop.Set();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(table->Initialize(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHaldenWellBeforeTheTimeOut);
    EXPECT_EQ(table->GetErrorCode(), kHaldenNoInstrument);
    silentRig.stop.Reset(); // the destructor releases the table without waiting long
    silentRig.sim.SetCommandHook(nullptr);
}

namespace {

// The driver call in which a fault is to strike. Key stands for UserResponded, and Prepare0 for
// stage 0 of PrepareTarget.
enum class Step { Initialize, Calibrate, Prepare0, Key, Reading };

struct ErrorCase
{
    int driver; // 1 table, 2 transmissive, 3 spot
    Step step;
    const char* command;
    HaldenFaultKind kind;
    // How many matching commands are let through before the fault strikes. The table's calibration
    // sends "; 32" five times, so a skip of 2 hits the third and a skip of 4 the last.
    int skip;
    int code;
};

// Makes the one call that a row names. The values of a reading are thrown away, since the rows
// look only at failures.
int RunStep(CSpectroPhotometer& driver, Step step)
{
    double lab[3] = {0, 0, 0};
    switch (step) {
    case Step::Initialize: return driver.Initialize();
    case Step::Calibrate: return driver.Calibrate();
    case Step::Prepare0: return driver.PrepareTarget(0);
    case Step::Key: return driver.UserResponded(nullptr);
    case Step::Reading: return driver.TakeReading(0, lab);
    }
    // No row expects this value, so a step added to the enumeration without a case above fails the
    // comparison with 0.
    return -99;
}

using K = HaldenFaultKind;

// An error answer or a wrong code mostly gives -35 whatever the command, while silence gives a
// code for the command that went unanswered, such as -22 for "; 90 1 4 5" and -23 for "; 77 155".
// The same command can differ by step: silence after "; 32" is -27 in a calibration and -33 in a
// reading. Exceptions are "; 43" and the spot readings, where each fault gives -20, and "; 186 9
// 1" on the tables, which gives -36.
const ErrorCase kErrorCases[] = {
    {3, Step::Initialize, "; 43", K::ErrorAnswer, 0, -20},
    {3, Step::Initialize, "; 43", K::NoReply, 0, -20},
    {3, Step::Initialize, "; 90 1 4 5", K::ErrorAnswer, 0, -35},
    {3, Step::Initialize, "; 90 1 4 5", K::WrongCode, 0, -35},
    {3, Step::Initialize, "; 90 1 4 5", K::NoReply, 0, -22},
    {3, Step::Initialize, "; 77 155", K::ErrorAnswer, 0, -35},
    {3, Step::Initialize, "; 77 155", K::NoReply, 0, -23},
    {3, Step::Initialize, "; 22 1 1 3 0", K::ErrorAnswer, 0, -35},
    {3, Step::Initialize, "; 22 1 1 3 0", K::Truncated, 0, -24},
    {3, Step::Reading, "; 186 9 1", K::ErrorAnswer, 1, -20},
    {3, Step::Reading, "; 186 9 1", K::WrongCode, 1, -20},
    {3, Step::Reading, "; 186 9 1", K::NoReply, 1, -20},
    {3, Step::Reading, "; 186 9 1", K::Truncated, 1, -20},
    {3, Step::Reading, "; 7", K::NoReply, 1, -20},
    {1, Step::Initialize, "; 77 155", K::WrongCode, 0, -35},
    {1, Step::Calibrate, "; 208 16", K::ErrorAnswer, 0, -35},
    {1, Step::Calibrate, "; 208 16", K::NoReply, 0, -30},
    {1, Step::Calibrate, "; 208 6 0", K::ErrorAnswer, 0, -35},
    {1, Step::Calibrate, "; 208 6 0", K::NoReply, 0, -25},
    {1, Step::Calibrate, "; 208 4", K::WrongCode, 0, -35},
    {1, Step::Calibrate, "; 208 4", K::NoReply, 0, -26},
    {1, Step::Calibrate, "; 32", K::ErrorAnswer, 2, -35},
    {1, Step::Calibrate, "; 32", K::NoReply, 4, -27},
    {1, Step::Calibrate, "; 34 9 7", K::ErrorAnswer, 0, -35},
    {1, Step::Calibrate, "; 34 9 7", K::NoReply, 0, -28},
    {1, Step::Calibrate, "; 208 3", K::ErrorAnswer, 0, -35},
    {1, Step::Calibrate, "; 208 3", K::NoReply, 0, -29},
    {1, Step::Prepare0, "; 208 0 1 3160 430", K::ErrorAnswer, 0, -35},
    {1, Step::Prepare0, "; 208 0 1 3160 430", K::NoReply, 0, -32},
    {1, Step::Prepare0, "; 208 17", K::WrongCode, 0, -35},
    {1, Step::Prepare0, "; 208 17", K::NoReply, 0, -31},
    {1, Step::Key, "; 208 34", K::NoReply, 0, -37},
    {1, Step::Reading, "; 208 3", K::NoReply, 0, -29},
    {1, Step::Reading, "; 32", K::ErrorAnswer, 0, -35},
    {1, Step::Reading, "; 32", K::NoReply, 0, -33},
    {1, Step::Reading, "; 186 9 1", K::ErrorAnswer, 0, -36},
    {1, Step::Reading, "; 186 9 1", K::WrongCode, 0, -36},
    {1, Step::Reading, "; 186 9 1", K::Truncated, 0, -36},
    {2, Step::Initialize, "; 77 157", K::ErrorAnswer, 0, -35},
    {2, Step::Initialize, "; 77 157", K::NoReply, 0, -23},
    {2, Step::Initialize, "; 208 13 1", K::ErrorAnswer, 0, -35},
    {2, Step::Initialize, "; 208 13 1", K::NoReply, 0, -25},
    {2, Step::Calibrate, "; 34 9 7", K::ErrorAnswer, 0, -35},
    {2, Step::Calibrate, "; 34 9 7", K::NoReply, 0, -28},
    {2, Step::Key, "; 208 34", K::NoReply, 0, -37},
    {2, Step::Reading, "; 32", K::ErrorAnswer, 0, -35},
    {2, Step::Reading, "; 32", K::NoReply, 0, -33},
    {2, Step::Reading, "; 186 9 1", K::ErrorAnswer, 0, -36},
};

// Runs the cases of one instrument: each fault once, on a fresh simulator.
void RunErrorCases(int driverKind)
{
    // One chart serves all rows. It is declared outside the loop, so it outlives each driver that
    // is given a pointer to it.
    const CGridPatchChart chart = SmallChart();
    for (const ErrorCase& c : kErrorCases) {
        if (c.driver != driverKind)
            continue;
        SCOPED_TRACE(std::string(c.command) + " step " + std::to_string(int(c.step)) + " driver " +
                     std::to_string(c.driver) + " kind " + std::to_string(int(c.kind)));
        HaldenSimOptions options;
        options.mode = c.driver == 3 ? HaldenSimMode::Spot
                                     : c.driver == 2 ? HaldenSimMode::TransmissiveTable : HaldenSimMode::ReflectiveTable;
        HaldenRig rig(options);
        // Declared after the rig, so the driver is destroyed first, while the simulator it may
        // still send commands to is there.
        std::unique_ptr<CHaldenDriver> driver;
        if (c.driver == 1)
            driver = Opened<CHaldenScan>(rig);
        else if (c.driver == 2)
            driver = Opened<CHaldenScanT>(rig);
        else
            driver = Opened<CHaldenHand>(rig);
        driver->SetTarget(&chart);
        // Rows for later steps need an initialized instrument, but no calibration is run for them.
        // If Initialize fails, ASSERT leaves this function and the remaining rows are not run.
        if (c.step != Step::Initialize) {
            ASSERT_EQ(driver->Initialize(), 1) << driver->GetErrorText();
        }
        // Added after Open and Initialize so that neither uses it up. The 1 lets it strike once,
        // and the row's skip decides which matching command it hits.
        rig.sim.AddFault({c.command, c.kind, 1, c.skip});
        EXPECT_EQ(RunStep(*driver, c.step), 0);
        EXPECT_EQ(driver->GetErrorCode(), c.code);
        const std::string text = driver->GetErrorText();
        EXPECT_TRUE(Contains(text, c.command)) << text;
        EXPECT_TRUE(Contains(text, rig.Port())) << text;
        // The text has to tell silence from a bad answer, because the user's remedy differs: "no
        // reply to" for a line that stayed quiet, "answered" for an error, a wrong code or a reply
        // cut short.
        if (c.kind == HaldenFaultKind::NoReply) {
            EXPECT_TRUE(Contains(text, "no reply to")) << text;
        }
        else
            EXPECT_TRUE(Contains(text, "answered")) << text;
    }
}

} // namespace

// Every error reply of the command table, and silence, per instrument.
TEST(HaldenErrors, EveryErrorReplyOfTheSpotInstrumentGivesTheCodeAndATextNamingCommandAndPort)
{
    RunErrorCases(3);
}

TEST(HaldenErrors, EveryErrorReplyOfTheReflectiveTableGivesTheCodeAndATextNamingCommandAndPort)
{
    RunErrorCases(1);
}

TEST(HaldenErrors, EveryErrorReplyOfTheTransmissiveTableGivesTheCodeAndATextNamingCommandAndPort)
{
    RunErrorCases(2);
}

TEST(HaldenErrors, SilentInstrumentAndPulledCable)
{
    HaldenRig rig;
    auto hand = Opened<CHaldenHand>(rig);
    // The fault comes after Open, so the instrument has been found at its rate and falls silent
    // only afterwards.
    rig.sim.AddFault({"", HaldenFaultKind::NoReply, -1, 0});
    EXPECT_EQ(hand->Initialize(), 0);
    EXPECT_EQ(hand->GetErrorCode(), kHaldenNoInstrument);
    EXPECT_EQ(hand->GetErrorText(), "no reply to \"; 43\" from " + rig.Port() +
                                        " within 0.3 s; check that the instrument is switched on and connected to "
                                        "this port");

    // The cable pulled in the middle of a reading's reply: "disconnected" at once.
    HaldenRig tableRig({}, CommTimeouts{});
    const CGridPatchChart chart = SmallChart();
    auto table = Opened<CHaldenScan>(tableRig);
    table->SetTarget(&chart);
    ASSERT_EQ(table->Initialize(), 1);
    // The cable goes at the reading command itself. The driver has already moved the head and
    // measured, and now waits for values under the full time-out.
    tableRig.sim.AddFault({"; 186 9 1", HaldenFaultKind::PullCable, 1, 0});
    double lab[3];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(table->TakeReading(0, lab), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHaldenWellBeforeTheTimeOut);
    // A lost line during a reading has its own code, different from the kHaldenNotAReading that a
    // damaged or refused reading gives on the table.
    EXPECT_EQ(table->GetErrorCode(), kHaldenReadingFailed);
    EXPECT_EQ(table->GetErrorText(), tableRig.Port() + " was disconnected; check the cable and that the instrument "
                                                       "is switched on");
    // The start time is not taken again, so the limit below covers both readings together. A
    // driver that waited out even one 5 s time-out would miss it.
    EXPECT_EQ(table->TakeReading(1, lab), 0); // still gone, still at once
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHaldenWellBeforeTheTimeOut);
}

TEST(HaldenErrors, DamagedRepliesNeverCrashAndSlowOnesStillWork)
{
    using K = HaldenFaultKind;
    // The kinds fall into two groups. Dribble and NoLineFeed still deliver the whole content, so
    // both calls must succeed; the other four spoil it, so Initialize must fail with a negative
    // code and a text.
    const K kinds[] = {K::Garbage, K::Truncated, K::NoLineFeed, K::LongLine, K::Dribble, K::WrongCode};
    // A line without its line feed ends at the time-out and still reads; a slow one arrives whole.
    for (const K kind : kinds) {
        SCOPED_TRACE(int(kind));
        HaldenRig rig;
        const CGridPatchChart chart = SmallChart();
        auto table = Opened<CHaldenScan>(rig);
        table->SetTarget(&chart);
        rig.sim.AddFault({"", kind, 4, 0});
        double lab[3] = {1, 2, 3};
        const int initialized = table->Initialize();
        // The reading is tried even when Initialize has failed, since a driver in that state must
        // also return without crashing. Its result is checked only for the two harmless kinds.
        const int read = table->TakeReading(0, lab);
        if (kind == K::Dribble || kind == K::NoLineFeed) {
            EXPECT_EQ(initialized, 1) << table->GetErrorText();
            EXPECT_EQ(read, 1) << table->GetErrorText();
        } else {
            EXPECT_EQ(initialized, 0);
            EXPECT_LT(table->GetErrorCode(), 0);
            EXPECT_FALSE(table->GetErrorText().empty());
        }
    }
}

// Follows the calibration dialog through its outcomes in turn: success, failure with Retry,
// failure with Cancel, and refusal at the first picture. Calibrate returns 1 in all of them, so
// its result does not tell whether the instrument was really calibrated.
TEST(HaldenHandDriver, CalibrationPromptsAndRetry)
{
    HaldenSimOptions options;
    options.mode = HaldenSimMode::Spot;
    HaldenRig rig(options);
    auto hand = Opened<CHaldenHand>(rig);
    ASSERT_EQ(hand->Initialize(), 1);

    // First calibration: picture 575/135 with text 2141, then 2144.
    EXPECT_EQ(hand->Calibrate(), 1);
    auto requests = rig.prompts.Requests();
    // The size is asserted first because the next lines index into the list.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].kind, PromptRequest::Kind::Picture);
    EXPECT_EQ(requests[0].dialogId, 575);
    EXPECT_EQ(requests[0].pictureId, 135);
    EXPECT_TRUE(requests[0].useText);
    EXPECT_EQ(requests[0].textId, IDS_MARVOLIN_CALIBRATE_FIRST);
    EXPECT_EQ(requests[1].textId, IDS_MARVOLIN_CALIBRATED);
    EXPECT_EQ(rig.Count("; 34 9 7"), 1);

    // A failure followed by Retry sends "; 34 9 7" again; Cancel gives 1.
    rig.prompts.Clear();
    rig.sim.AddFault({"; 34 9 7", HaldenFaultKind::ErrorAnswer, 1, 0});
    // The queued answers are used in the order of the questions: the first goes to the picture,
    // the second to the message about the failure.
    rig.prompts.PushResult(kPromptOk);
    rig.prompts.PushResult(kPromptRetry);
    EXPECT_EQ(hand->Calibrate(), 1);
    // One command from the first calibration, one that failed and one sent again after Retry make
    // 3.
    EXPECT_EQ(rig.Count("; 34 9 7"), 3);
    // The list mixes both kinds of request: a picture appears as its negative dialog number, here
    // -575, and a message as its positive text id.
    EXPECT_EQ(rig.prompts.RequestIds(), (std::vector<long>{-575, IDS_MARVOLIN_CALIBRATE_FAILED,
                                                           IDS_MARVOLIN_CALIBRATED}));
    EXPECT_EQ(rig.prompts.Requests()[1].style, kPromptButtonsRetryCancel | kPromptIconExclamation);
    rig.sim.AddFault({"; 34 9 7", HaldenFaultKind::ErrorAnswer, 1, 0});
    rig.prompts.PushResult(kPromptOk);
    rig.prompts.PushResult(kPromptCancel);
    EXPECT_EQ(hand->Calibrate(), 1);
    // Skipped: no calibration command at all, and a note that the readings
    // go on uncalibrated.
    rig.prompts.Clear();
    rig.prompts.PushResult(kPromptCancel);
    // The count is taken just before the refused calibration, so equality afterwards shows that no
    // calibration command went out.
    const int before = rig.Count("; 34 9 7");
    EXPECT_EQ(hand->Calibrate(), 1);
    EXPECT_EQ(rig.Count("; 34 9 7"), before);
    EXPECT_EQ(rig.prompts.RequestIds(), (std::vector<long>{-575, IDS_MARVOLIN_NOT_CALIBRATED}));
    EXPECT_EQ(rig.prompts.Requests()[1].style, kPromptButtonsOk | kPromptIconExclamation);

    // 100 readings after a calibration ask nothing (a 200-patch target is not
    // interrupted before its last patch); the 101st is preceded by 2142.
    rig.prompts.Clear();
    double lab[3];
    for (int i = 1; i <= 100; ++i) {
        ASSERT_EQ(hand->TakeReading(i, lab), 1) << i << ": " << hand->GetErrorText();
    }
    EXPECT_TRUE(rig.prompts.Requests().empty());
    // The count stands at 100 here, and the next reading finds the limit reached before it
    // measures. It calibrates, which sets the count back, and then counts itself, so 1 is left
    // afterwards.
    EXPECT_EQ(hand->GetReadingCount(), 100);
    ASSERT_EQ(hand->TakeReading(101, lab), 1) << hand->GetErrorText();
    EXPECT_EQ(rig.prompts.RequestIds(), (std::vector<long>{-575, IDS_MARVOLIN_CALIBRATED}));
    EXPECT_EQ(rig.prompts.Requests()[0].textId, IDS_MARVOLIN_CALIBRATE_AGAIN);
    EXPECT_EQ(hand->GetReadingCount(), 1);
}

// TakeReading blocks while the reading is held, so one thread reads while the other watches the
// manual clock. The number of waits on that clock shows that the driver is pausing again and again
// without sending commands.
TEST(HaldenHandDriver, HeldMeansWaitingWithoutAskingTheInstrument)
{
    HaldenSimOptions options;
    options.mode = HaldenSimMode::Spot;
    HaldenRig rig(options);
    auto hand = Opened<CHaldenHand>(rig);
    ASSERT_EQ(hand->Initialize(), 1);
    rig.hold.Set();
    // Waits left over from Initialize are removed, so the twenty counted below all belong to the
    // reading.
    rig.clock.ClearWaits();
    int result = -1;
    double lab[3] = {0, 0, 0};
    std::thread reader([&] { result = hand->TakeReading(0, lab); });
    // Twenty pauses while held (on the manual clock: no real time passes).
    EXPECT_TRUE(rig.WaitUntil([&] { return rig.clock.WaitCount() >= 20; }));
    EXPECT_EQ(rig.Count("; 7"), 1); // only the one that clears old measurements
    rig.hold.Reset();
    // The result and the values are written by the reader thread, so they may be looked at only
    // after the join.
    reader.join();
    EXPECT_EQ(result, 1) << hand->GetErrorText();
    EXPECT_GE(rig.Count("; 7"), 2);
    EXPECT_EQ(lab[0], 100.0); // no sheet: the instrument sees white

    // A stop while waiting for the button ends the reading.
    rig.sim.ClearReceived();
    rig.hold.Set();
    // The roles are swapped: the reading runs in the test's own thread and the helper sets the
    // stop. The wait count was not cleared and goes on from the first half, so 40 is a total over
    // both.
    std::thread stopper([&] {
        rig.WaitUntil([&] { return rig.clock.WaitCount() >= 40; });
        rig.stop.Set();
    });
    EXPECT_EQ(hand->TakeReading(1, lab), 0);
    stopper.join();
    EXPECT_EQ(hand->GetErrorCode(), kHaldenNoInstrument);
}

// Walks through the stages on page 1, then through a cancelled stage, a page without patches and
// an empty chart. PrepareTarget has three results: 1 for done, -1 for cancelled by the user and 0
// for an error.
TEST(HaldenScanDriver, AlignmentStagesStartPositionsAndCancel)
{
    HaldenRig rig;
    const CGridPatchChart chart = SmallChart(40); // 40 patches, 3 rows of 12: k 12, m 3
    rig.sim.SetSheet(nullptr, &chart);
    auto table = Opened<CHaldenScan>(rig);
    table->SetTarget(&chart);
    ASSERT_EQ(table->Initialize(), 1);
    table->SetPage(1);
    // Forgets the commands of Open and Initialize, so the counts below cover the alignment stages
    // alone.
    rig.sim.ClearReceived();
    ASSERT_EQ(table->PrepareTarget(0), 1) << table->GetErrorText();
    EXPECT_EQ(rig.Count("; 208 0 1 3160 430"), 1);
    // Read after stage 0, because the simulated user may have moved the anchor from the start
    // position 3160, 430. The next two stages are expected to start from where it really lies.
    const TablePoint first = table->GetFirstAnchor();
    ASSERT_EQ(table->PrepareTarget(1), 1);
    // Stage 1 starts 13 patch widths (10 mm) from the first anchor, clamped to the travel.
    const long expectX = std::max(186L, static_cast<long>(first.x - 13 * 10.0 * 10));
    EXPECT_EQ(rig.Count("; 208 0 1 " + std::to_string(expectX) + " " + std::to_string(long(first.y))), 1);
    ASSERT_EQ(table->PrepareTarget(2), 1);
    // Stage 2 goes 4 patch heights from the first anchor, the 3 rows and one more: 4 * 7.5 mm * 10
    // = 300 table units of a tenth of a millimetre. From y 430 that would be 730, and 2617 is the
    // upper end.
    const long expectY = std::min(2617L, static_cast<long>(first.y + 4 * 7.5 * 10));
    EXPECT_EQ(rig.Count("; 208 0 1 " + std::to_string(long(first.x)) + " " + std::to_string(expectY)), 1);
    EXPECT_EQ(table->PrepareTarget(3), 1);
    // Four stages were run, but "; 208 17" was sent only three times, which matches the three
    // alignment dialogs in the list below.
    EXPECT_EQ(rig.Count("; 208 17"), 3);
    EXPECT_EQ(rig.prompts.RequestIds(), (std::vector<long>{IDS_PLACE_PAGE, -522, -529, -530}));
    EXPECT_EQ(rig.prompts.Requests()[0].numbers, std::vector<long>{1});
    // The simulated user put the anchors where the patches are.
    EXPECT_EQ(table->GetTable().GetRows(), 3);
    EXPECT_EQ(table->GetTable().GetColumns(), 12);

    // Cancel in a stage gives -1 and keeps the anchors set so far.
    const TablePoint kept = table->GetTable().GetAnchor(0);
    rig.prompts.Push([](const PromptRequest&, const PromptPoll&) { return kPromptCancel; });
    EXPECT_EQ(table->PrepareTarget(0), -1);
    EXPECT_EQ(table->GetTable().GetAnchor(0).x, kept.x);
    EXPECT_EQ(table->GetTable().GetAnchor(0).y, kept.y);

    // A page without patches fails instead of dividing by zero.
    table->SetPage(3);
    // The 40 patches end on page 2, so page 3 has no rows or columns to work out a position from.
    EXPECT_EQ(table->PrepareTarget(0), 0);
    EXPECT_TRUE(Contains(table->GetErrorText(), "has no patches"));
    const CGridPatchChart empty = SmallChart(0);
    table->SetTarget(&empty);
    table->SetPage(1);
    EXPECT_EQ(table->PrepareTarget(1), 0);
    double lab[3];
    // With no patches there is no position to move to, so a reading must fail as well and not only
    // the alignment.
    EXPECT_EQ(table->TakeReading(0, lab), 0);
}

TEST(HaldenScanDriver, StageStartPositionsAreClampedToTheTravel)
{
    struct Case
    {
        double w; // patch size along a row (mm)
        long firstX;
        long expectX;
    };
    // k = 12 patches: x = first - 13 * w * 10.
    const Case cases[] = {{30.0, 3160, 186}, {1.0, 3160, 3030}, {-30.0, 3160, 3360}};
    // A width of 30 mm gives 3160 - 3900 = -740, raised to the lower end 186. A width of 1 mm
    // gives 3160 - 130 = 3030, which is within the travel and stays. The negative width gives 3160
    // + 3900 = 7060, lowered to the upper end 3360.
    for (const Case& c : cases) {
        HaldenRig rig;
        CGridPatchChart::Layout layout;
        layout.patches = 36;
        layout.rowsPerPage = 3;
        layout.patchesPerRow = 12;
        layout.patchY = c.w;
        CGridPatchChart chart(layout);
        auto table = Opened<CHaldenScan>(rig);
        table->SetTarget(&chart);
        // No user at the table: the anchor stays where the table moved.
        rig.prompts.Push([](const PromptRequest&, const PromptPoll&) { return kPromptOk; });
        rig.prompts.Push([](const PromptRequest&, const PromptPoll&) { return kPromptOk; });
        rig.prompts.SetObserver(nullptr);
        ASSERT_EQ(table->PrepareTarget(0), 1);
        ASSERT_EQ(table->PrepareTarget(1), 1);
        // Stage 1 moves along the row only, so y keeps the 430 of the first start position.
        EXPECT_EQ(rig.Count("; 208 0 1 " + std::to_string(c.expectX) + " 430"), 1) << c.w;
    }
}

TEST(HaldenScanDriver, CalibrationBeforeTheHundredthReadingAndReadingRules)
{
    HaldenRig rig;
    const CGridPatchChart chart = SmallChart(200);
    auto table = Opened<CHaldenScan>(rig);
    table->SetTarget(&chart);
    // Places the patches on the page directly instead of through the alignment stages. Those would
    // ask the user, and the test later requires that nothing was asked.
    table->GetTable().SetupPage(&chart, 1);
    ASSERT_EQ(table->Initialize(), 1);
    ASSERT_EQ(table->Calibrate(), 1);
    // One calibration of the table measures five times, which is why faults on "; 32" elsewhere
    // can be aimed at one of them by a skip.
    EXPECT_EQ(rig.Count("; 32"), 5);
    double lab[3];
    // Only 99 readings, one fewer than would bring the next calibration. The remainder by 36 keeps
    // the patch number on page 1, which is the only page set up.
    for (int i = 1; i < 100; ++i) {
        ASSERT_EQ(table->TakeReading(i % 36, lab), 1) << table->GetErrorText();
    }
    EXPECT_EQ(rig.sim.CalibrationCount(), 1);
    // This is the 100th reading and calibrates before it measures. The spot instrument differs by
    // one: it takes 100 readings and calibrates before the 101st.
    EXPECT_EQ(table->TakeReading(0, lab), 1);
    EXPECT_EQ(rig.sim.CalibrationCount(), 2); // no dialog for the table's calibration
    EXPECT_TRUE(rig.prompts.Requests().empty());

    // A failed head-down before the reading does not stop it.
    rig.sim.AddFault({"; 208 4", HaldenFaultKind::ErrorAnswer, 1, 0});
    EXPECT_EQ(table->TakeReading(1, lab), 1);
    // A reading reply with code 189 fails with -36.
    rig.sim.AddFault({"; 186 9 1", HaldenFaultKind::ErrorAnswer, 1, 0});
    EXPECT_EQ(table->TakeReading(2, lab), 0);
    EXPECT_EQ(table->GetErrorCode(), kHaldenNotAReading);
    // The key: 1 only once the user pressed it.
    int answer = 9;
    EXPECT_EQ(table->UserResponded(&answer), 0);
    // Starting from 9 shows that the call writes 0 itself and does not leave the variable
    // untouched.
    EXPECT_EQ(answer, 0);
}

TEST(HaldenScanTDriver, RecalibrationEveryIntervalWithLampAndCalibrationWaitsOnTheClock)
{
    struct Case
    {
        int interval;
        std::vector<int> recalibratedBefore; // 1-based readings
    };
    // Recalibrations lie interval + 1 readings apart: an interval of 10 gives 11 and 22, with 33
    // beyond the 24 readings taken, and an interval of 1 gives every second reading.
    const Case cases[] = {{10, {11, 22}}, {1, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        HaldenSimOptions options;
        options.mode = HaldenSimMode::TransmissiveTable;
        HaldenRig rig(options);
        auto film = Opened<CHaldenScanT>(rig);
        film->SetCalibrationInterval(c.interval);
        ASSERT_EQ(film->Initialize(), 1) << film->GetErrorText();
        EXPECT_TRUE(rig.sim.LampOn());
        ASSERT_EQ(film->Calibrate(), 1);
        // The manual clock only records the waits, so their lengths can be checked without
        // spending them: 15 s after the lamp is switched on by Initialize, then 4 s for the
        // calibration.
        EXPECT_EQ(rig.clock.Waits(), (std::vector<IWaitClock::Duration>{15000ms, 4000ms}));
        rig.clock.ClearWaits();
        std::vector<int> recalibrated;
        double lab[3];
        for (int reading = 1; reading <= 24; ++reading) {
            // Cleared before each reading, so that a prompt found afterwards belongs to this
            // reading number.
            rig.prompts.Clear();
            ASSERT_EQ(film->TakeReading(reading, lab), 1) << film->GetErrorText();
            const auto ids = rig.prompts.RequestIds();
            if (!ids.empty()) {
                EXPECT_EQ(ids, (std::vector<long>{IDS_TRANSMISSIVE_RECALIBRATE, IDS_TRANSMISSIVE_NEXT_PATCH}));
                recalibrated.push_back(reading);
            }
        }
        EXPECT_EQ(recalibrated, c.recalibratedBefore);
        // Each recalibration waits its 4 s once. The 15 s lamp wait must not come back, because
        // the lamp stays on between readings.
        EXPECT_EQ(rig.clock.Waits(), std::vector<IWaitClock::Duration>(c.recalibratedBefore.size(), 4000ms));
        // The driver is destroyed by hand while the rig still exists, so the lamp can be looked at
        // afterwards.
        film.reset();
        EXPECT_FALSE(rig.sim.LampOn()); // "; 208 13 0" when the driver goes
    }
}

TEST(HaldenScanTDriver, PageMessageAndStopsDuringTheWaits)
{
    HaldenSimOptions options;
    options.mode = HaldenSimMode::TransmissiveTable;
    HaldenRig rig(options, CommTimeouts{});
    // Must come before Opened, since the driver is made from these services and would otherwise be
    // given the manual clock.
    rig.services.clock = nullptr; // the real clock: 15 s and 4 s unless stopped
    auto film = Opened<CHaldenScanT>(rig);
    film->SetPage(2);
    EXPECT_EQ(rig.prompts.Requests().back().textId, IDS_TRANSMISSIVE_PAGE);
    EXPECT_EQ(rig.prompts.Requests().back().numbers, std::vector<long>{2});

    // The stop is set as soon as the lamp or calibration command arrives, so it meets the driver
    // at the long wait belonging to that command.
    rig.sim.SetCommandHook([&](const std::string& command) {
        if (command == "; 208 13 1" || command == "; 34 9 7")
            rig.stop.Set();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(film->Initialize(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHaldenWellBeforeTheTimeOut);
    EXPECT_TRUE(Contains(film->GetErrorText(), "stopped")) << film->GetErrorText();

    // Without the reset, Calibrate would see the old stop at once and never reach the wait that is
    // to be tested.
    rig.stop.Reset();
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(film->Calibrate(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kHaldenWellBeforeTheTimeOut);

    // A stop ends a reading with its values marked unread, not stale ones.
    double lab[3] = {1, 2, 3};
    rig.stop.Set();
    // A stopped reading returns 1 on this driver, whereas the other two return 0. A caller has to
    // compare the values with kUnreadValue to know that nothing was read.
    EXPECT_EQ(film->TakeReading(0, lab), 1);
    EXPECT_EQ(lab[0], kUnreadValue);
    EXPECT_EQ(lab[2], kUnreadValue);
    rig.stop.Reset();
    rig.sim.SetCommandHook(nullptr);
}

// Measures the same patch with different settings and compares each result with a single reading
// taken first. Measurements are repeated without lifting the head, so the landing command must be
// counted once whatever the setting.
TEST(HaldenScanDriver, ReadingsPerPatchAreTakenWithTheHeadDownAndAveraged)
{
    HaldenRig rig;
    const CGridPatchChart chart = SmallChart(40);
    auto table = Opened<CHaldenScan>(rig);
    table->SetTarget(&chart);
    table->GetTable().SetupPage(&chart, 1);
    ASSERT_EQ(table->Initialize(), 1);
    ASSERT_EQ(table->Calibrate(), 1);
    EXPECT_EQ(table->GetReadingsPerPatch(), 1);
    double single[3];
    ASSERT_EQ(table->TakeReading(3, single), 1) << table->GetErrorText();
    struct Case
    {
        int set, used;
    };
    // Settings are held between 1 and 5: 0 becomes 1 and 9 becomes 5, while 1, 3 and 5 stay as
    // they are.
    for (const Case c : {Case{3, 3}, Case{5, 5}, Case{0, 1}, Case{9, 5}, Case{1, 1}}) {
        SCOPED_TRACE(c.set);
        table->SetReadingsPerPatch(c.set);
        EXPECT_EQ(table->GetReadingsPerPatch(), c.used);
        rig.sim.ClearReceived();
        double lab[3];
        ASSERT_EQ(table->TakeReading(3, lab), 1) << table->GetErrorText();
        EXPECT_EQ(rig.Count("; 32"), c.used);
        EXPECT_EQ(rig.Count("; 186 9 1"), c.used);
        EXPECT_EQ(rig.Count("; 208 4"), 1); // one landing of the head
        // The values must be the mean and not the sum: with three measurements a sum would be
        // about three times the single reading.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lab[k], single[k], 0.011);
    }
    // A failed second measurement fails the reading.
    table->SetReadingsPerPatch(3);
    // A skip of 1 lets the first of the three measurements succeed and spoils the second. The good
    // one must not be returned as the result.
    rig.sim.AddFault({"; 186 9 1", HaldenFaultKind::ErrorAnswer, 1, 1});
    double lab[3];
    EXPECT_EQ(table->TakeReading(3, lab), 0);
    EXPECT_EQ(table->GetErrorCode(), kHaldenNotAReading);
}

// A stopped exchange leaves a reply on its way. If the driver took it as the answer to its next
// command, all later answers would be one step behind, so the readings after the stop are compared
// with one taken before it.
TEST(HaldenScanDriver, AReplyOwedByAStoppedExchangeIsNotTakenForTheNextOne)
{
    HaldenSimOptions options;
    // The delay leaves a gap between command and answer, so the stop set by the hook is noticed
    // while the reply is still owed.
    options.replyDelay = 40ms;
    // The owed reply is dropped only if it comes before the next command's
    // wait gives up: a margin a busy machine cannot eat (no read here ends
    // by a time-out).
    CommTimeouts patient = FastTimeouts();
    patient.readTotalConstant = 3000;
    HaldenRig rig(options, patient);
    const CGridPatchChart chart = SmallChart(40);
    auto table = Opened<CHaldenScan>(rig);
    table->SetTarget(&chart);
    table->GetTable().SetupPage(&chart, 1);
    ASSERT_EQ(table->Initialize(), 1);
    ASSERT_EQ(table->Calibrate(), 1);
    double single[3];
    ASSERT_EQ(table->TakeReading(5, single), 1) << table->GetErrorText();
    // A pause sets the stop while the instrument measures; its answer comes later.
    std::atomic<bool> once{true};
    // The exchange returns true only the first time, so just one "; 32" sets the stop even if the
    // command comes again before the hook is removed.
    rig.sim.SetCommandHook([&](const std::string& command) {
        if (command == "; 32" && once.exchange(false))
            rig.stop.Set();
    });
    double lab[3];
    EXPECT_EQ(table->TakeReading(5, lab), 0);
    rig.sim.SetCommandHook(nullptr);
    // The hook goes first and the stop is cleared after it, so nothing can set the stop again for
    // the readings below.
    rig.stop.Reset();
    // Two readings, because the first has to get past the owed reply and the second shows that
    // commands and answers stay in step afterwards.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(table->TakeReading(5, lab), 1) << table->GetErrorText();
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lab[k], single[k], 0.011);
    }
}
