// The reading page with its measuring thread on the test's own X server: a
// simulated x-y table reads a printed CMYK target (FOGRA39L sets through the
// reference profile, with print noise) to the end, the user holds and
// releases it, chooses another patch, and leaves the page mid-reading.
#include "tests/patchread/ReadThreadTestSupport.h"

#include <atomic>
#include <thread>

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;

TEST_F(ReadPageThread, TableReadsTheTargetToTheEndAndNextEnables)
{
    // Held mid-reading until the test has seen the page reading.
    HoldTableAfter(5);
    Open();
    wxWindow* next = program.NextButton();
    // Nothing read yet: the page starts measuring by itself.
    ASSERT_TRUE(WaitForWork([&] { return LastRead() >= 5; }, 20s));
    EXPECT_TRUE(WaitFor([&] { return Item(CReadPatchesDlg::IDC_RESUME)->GetLabel() == "Pause"; }));
    EXPECT_FALSE(next->IsEnabled());
    EXPECT_LT(LastRead(), 139);
    SaveWindowPng(page->GetSafeWindow(), "readpage-thread-reading");
    ReleaseTable();
    ASSERT_TRUE(WaitForWork([&] { return next->IsEnabled(); }, 20s));
    EXPECT_EQ(LastRead(), 139);
    EXPECT_TRUE(Item(CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    // The button follows the thread's end on the page's next tick, which may
    // come after Next was enabled.
    EXPECT_TRUE(WaitForWork([&] { return Item(CReadPatchesDlg::IDC_RESUME)->GetLabel() == "Resume"; }, 5s));
    ExpectPrinted(page->GetReadingState()->CopyValues(), 0, 140);
    // The grid shows every reading.
    EXPECT_EQ(page->GetGrid()->GetItemText(page->PatchToGridRow(139), 2),
              wxString::Format("%.2f", rig.sheet->PrintedLab(139)[0]).ToStdString());
    SaveWindowPng(page->GetSafeWindow(), "readpage-thread-done");
    program.ShowPage(nullptr);
    PumpEvents();
    int count = 0;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    ASSERT_EQ(count, 140);
    ExpectPrinted(std::vector<double>(block, block + 420), 0, 140);
}

TEST_F(ReadPageThread, HoldAnotherPatchAndLeavingMidReading)
{
    Open(25ms);
    ASSERT_TRUE(WaitForWork([&] { return LastRead() >= 3; }, 20s));
    // Pause holds the reading: nothing more is stored while held.
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESUME)));
    ASSERT_TRUE(WaitFor([&] { return Item(CReadPatchesDlg::IDC_RESUME)->GetLabel() == "Resume"; }));
    PumpEvents(300ms);
    const int held = LastRead();
    PumpEvents(500ms);
    EXPECT_LE(LastRead(), held + 1);
    // A patch on the second printed page: the reading lands there and goes on.
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_NEXT_PAGE)));
    PumpEvents();
    const int chosen = 120;
    const wxRect cell = page->GetPatchCellRect(chosen);
    ASSERT_FALSE(cell.IsEmpty());
    ASSERT_TRUE(PointerClick(page->GetPreviewWindow(), wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2)));
    PumpEvents();
    ASSERT_TRUE(PointerClick(Item(CReadPatchesDlg::IDC_RESUME)));
    ASSERT_TRUE(WaitForWork([&] { return IsRead(chosen + 2); }, 20s));
    EXPECT_TRUE(IsRead(chosen));
    EXPECT_TRUE(IsRead(chosen + 1));
    EXPECT_FALSE(IsRead(100));
    PumpEvents(400ms); // the page shows what was stored on its next tick
    SaveWindowPng(page->GetSafeWindow(), "readpage-thread-chosen");
    // Leaving the page mid-reading: no thread stays, the values up to the
    // last one read reach the document.
    program.ShowPage(nullptr);
    PumpEvents();
    EXPECT_EQ(page->GetReadingState()->m_threadRunning.load(), 0);
    int count = 0;
    double* block = nullptr;
    print->GetAcquiredColorData(&count, &block);
    ASSERT_EQ(count, LastRead() + 1);
    ASSERT_GE(count, chosen + 3);
    std::vector<double> values(block, block + 3 * count);
    ExpectPrinted(values, 0, 3);
    ExpectPrinted(values, chosen, chosen + 2);
}

// What the page hands its drivers to ask through reaches the page's own
// service while the page is shown; once the page went, a driver still
// holding it (one left running) is answered Cancel and reaches nothing of
// the page.
TEST_F(ReadPageThread, WhatTheDriversAskThroughIsCutOffWhenThePageGoes)
{
    // The page's own service is apart from the rig's user, whom the table's
    // driver asks itself (alignment, pages) while it reads: what reaches
    // the page's service is only what is asked through the handed-out one.
    m_ownQuestions = true;
    Open(25ms);
    ASSERT_TRUE(WaitForWork([&] { return page->HandedOutPrompts() != nullptr; }, 20s));
    const std::shared_ptr<IPromptService> held = page->HandedOutPrompts();
    const PromptRequest question = PromptRequest::Message(2090, kPromptButtonsRetryCancel);
    pageUser.PushResult(kPromptRetry);
    EXPECT_EQ(held->Ask(question, {}, nullptr), kPromptRetry);
    const std::size_t asked = pageUser.Requests().size();
    EXPECT_GE(asked, 1u);
    program.ShowPage(nullptr);
    PumpEvents();
    EXPECT_EQ(page->GetReadingState()->m_threadRunning.load(), 0);
    page.reset();
    EXPECT_EQ(held->Ask(question, {}, nullptr), kPromptCancel);
    EXPECT_EQ(pageUser.Requests().size(), asked);
}

namespace {

// A spot instrument whose reading cannot be cut short: it ends only at its
// time-out, on the clock the test moves.
class CReadWithoutCancel final : public CSpectroPhotometer
{
public:
    CReadWithoutCancel(IWaitClock& clock, std::atomic<int>& readsEnded) : m_clock(clock), m_readsEnded(readsEnded) {}
    int Open(int, unsigned long, char, int, int) override { return 1; }
    int Calibrate() override { return 1; }
    int TakeReading(long, double*) override
    {
        m_clock.WaitFor(10s, nullptr);
        ++m_readsEnded;
        return 0;
    }

private:
    IWaitClock& m_clock;
    std::atomic<int>& m_readsEnded;
};

class CReadWithoutCancelPage final : public CTestReadPage
{
public:
    CReadWithoutCancelPage(CProofPrintDoc* print, const IPatchChart* chart, std::vector<ColorValue> patches,
                           IWaitClock& clock, std::atomic<int>& readsEnded)
        : CTestReadPage(print, chart, std::move(patches)), m_clock(clock), m_readsEnded(readsEnded)
    {
        m_measures = true;
    }
    std::unique_ptr<CSpectroPhotometer> CreateInstrument(int, int) override
    {
        return std::make_unique<CReadWithoutCancel>(m_clock, m_readsEnded);
    }

private:
    IWaitClock& m_clock;
    std::atomic<int>& m_readsEnded;
};

// The instrument's time-out comes once the page has told the run to stop.
std::thread TimeOutAfterTheStop(CReadingState& state, CSteppedWaitClock& clock)
{
    return std::thread([&state, &clock] {
        state.m_hStopEvent.Wait(std::chrono::milliseconds(-1));
        clock.Advance(10s);
    });
}

} // namespace

// Calibrate and leaving the page stop the reading run however long its
// instrument takes to give up (here a read without a cancel that ends at
// its time-out): the page waits for the run and joins it, so no run goes on
// reading behind the page, and the next run starts on a free instrument.
TEST_F(ReadPageThread, StopsWaitForAReadThatEndsOnlyAtItsTimeOut)
{
    CSteppedWaitClock clock;
    std::atomic<int> readsEnded{0};
    print->m_nSpectroDevice = kInstrumentMarvolin;
    print->SetColorChart(std::make_unique<CDocPatchCount>(static_cast<int>(rig.cmyk.size())));
    auto slow = std::make_unique<CReadWithoutCancelPage>(print, rig.chart.get(), CmykRecords(rig.cmyk), clock,
                                                         readsEnded);
    program.ShowPage(slow.get());
    ASSERT_TRUE(WaitFor([&] { return slow->GetSafeWindow() && slow->GetSafeWindow()->IsShownOnScreen(); }));
    CReadingState& state = *slow->GetReadingState();
    ASSERT_TRUE(clock.WaitForWaiting(1, 20s));

    // Calibrate: the run in its read is stopped and joined before the
    // new one starts.
    wxWindow* calibrate = slow->GetSafeWindow()->FindWindow(CReadPatchesDlg::IDC_CALIBRATE);
    ASSERT_NE(calibrate, nullptr);
    std::thread timeOut = TimeOutAfterTheStop(state, clock);
    const bool clicked = PointerClick(calibrate);
    if (!clicked)
        state.m_hStopEvent.Set(); // the helper ends either way
    timeOut.join();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(readsEnded.load(), 1);
    ASSERT_TRUE(clock.WaitForWaiting(1, 20s));
    EXPECT_TRUE(slow->IsMeasuring());

    // Leaving the page: nothing is pumped; the run still ends and is joined.
    timeOut = TimeOutAfterTheStop(state, clock);
    program.ShowPage(nullptr);
    timeOut.join();
    EXPECT_EQ(readsEnded.load(), 2);
    EXPECT_EQ(state.m_threadRunning.load(), 0);
    EXPECT_FALSE(slow->IsMeasuring());
    EXPECT_EQ(state.m_lastValidPatch.load(), -1);
    PumpEvents();
}

// A small target: the table reads all of it in a moment.
class ReadPageFirstShow : public ReadPageThread
{
protected:
    ReadPageFirstShow() : ReadPageThread("readpage-first-show", 24) {}
};

TEST_F(ReadPageFirstShow, ReadingDoneBeforeThePageFirstShowsEnablesNext)
{
    // The page's first paint is slow (a loaded machine): the table reads the
    // whole target before the page's deferred show step runs, and no tick of
    // the page's timer comes in between.
    bool readBeforeShown = false;
    ASSERT_NO_FATAL_FAILURE(Open(0ms, false, CommTimeouts{}, {}, [&] {
        CReadingState& state = *page->GetReadingState();
        readBeforeShown = state.WaitSignal([&] { return state.m_threadRunning.load() == 0; }, 20s) &&
                          page->GetShownCallCount() == 1;
    }));
    ASSERT_TRUE(WaitFor([&] { return page->GetShownCallCount() > 0; }));
    ASSERT_TRUE(readBeforeShown);
    ASSERT_EQ(page->GetReadingState()->m_allPatchesRead.load(), 1);

    // The page shows what was read, and Next goes on.
    EXPECT_TRUE(WaitForWork([&] { return program.NextButton()->IsEnabled(); }, 5s));
    EXPECT_TRUE(Item(CReadPatchesDlg::IDC_EXPORT)->IsEnabled());
    for (int patch : {0, 23})
        EXPECT_EQ(page->GetGrid()->GetItemText(page->PatchToGridRow(patch), 2),
                  wxString::Format("%.2f", rig.sheet->PrintedLab(patch)[0]).ToStdString())
            << patch;
    SaveWindowPng(page->GetSafeWindow(), "readpage-first-show");
    ExpectPrinted(page->GetReadingState()->CopyValues(), 0, 24);
}

// The instrument stops answering in the middle of the target.
class ReadingStalls : public ReadPageThread
{
protected:
    ReadingStalls() : ReadPageThread("readpage-stalls", 40) {}
    // Once the patch is read the instrument says nothing more, from its
    // next command on.
    void SilenceAfter(int patch)
    {
        auto silent = std::make_shared<std::atomic<bool>>(false);
        halden->sim.SetCommandHook([this, patch, silent](const std::string&) {
            if (!silent->load() && LastRead() >= patch) {
                *silent = true;
                halden->sim.AddFault({"", HaldenFaultKind::NoReply, -1, 0});
            }
        });
    }
    // It answers again.
    void Answering()
    {
        halden->sim.SetCommandHook({});
        halden->sim.ClearFaults();
    }
};

TEST_F(ReadingStalls, TheUserIsAskedAndRetryOrCancelKeepsWhatWasRead)
{
    const struct
    {
        const char* what;
        bool spot;
    } cases[] = {{"x-y table", false}, {"hand-held spot instrument", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_spot = c.spot;
        m_askUser = true;
        print->SetAcquiredColorData(0, nullptr);
        ASSERT_NO_FATAL_FAILURE(Open(0ms, false, FastTimeouts(), [&] { SilenceAfter(9); }));
        wxWindow* resume = Item(CReadPatchesDlg::IDC_RESUME);
        wxWindow* next = program.NextButton();

        // Silent after patch 9: the reading stops with a question; the
        // instrument answers again and Retry goes on where it stopped.
        int readWhenAsked = -1;
        {
            // The next silence is set before Retry is pressed: the reading
            // may pass patch 24 before the test's next step.
            readtest::CPromptAnswer retry(wxID_RETRY, std::string("readpage-stall-") + (c.spot ? "spot" : "table"),
                                          [&] {
                                              readWhenAsked = LastRead();
                                              Answering();
                                              SilenceAfter(24);
                                          });
            ASSERT_TRUE(WaitForWork([&] { return retry.Done(); }, 20s));
            EXPECT_EQ(retry.Text().rfind("Error reading from device.\n\n", 0), 0u) << retry.Text();
            EXPECT_NE(retry.Text().find(halden->Port()), std::string::npos) << retry.Text();
        }
        EXPECT_EQ(readWhenAsked, 9);
        // Silent again after patch 24: Cancel ends the reading, what was
        // read stays and the page waits for Resume.
        {
            readtest::CPromptAnswer cancel(wxID_CANCEL, {}, [&] { Answering(); });
            ASSERT_TRUE(WaitForWork([&] { return cancel.Done(); }, 20s));
        }
        ASSERT_TRUE(WaitForWork([&] { return !page->IsMeasuring() && resume->GetLabel() == "Resume"; }, 10s));
        EXPECT_EQ(LastRead(), 24);
        ExpectPrinted(page->GetReadingState()->CopyValues(), 0, 25);
        EXPECT_FALSE(IsRead(25));
        EXPECT_FALSE(next->IsEnabled());
        SaveWindowPng(page->GetSafeWindow(), std::string("readpage-stall-cancelled-") + (c.spot ? "spot" : "table"));

        // Resume reads the rest; every reading is what was printed.
        ASSERT_TRUE(PointerClick(resume));
        ASSERT_TRUE(WaitForWork([&] { return next->IsEnabled(); }, 20s));
        ExpectPrinted(page->GetReadingState()->CopyValues(), 0, 40);

        program.ShowPage(nullptr);
        PumpEvents();
        page.reset();
        halden.reset();
    }
}
