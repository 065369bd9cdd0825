// The colour reading page in the program's own simulation, as a user walks
// through the printer wizard: a CMYK target printed on the virtual printer,
// which puts the picture where it chooses on its own paper, and read to the
// end with a simulated hand-held instrument whose user lays it on the
// printed patch the page frames, also after a click on another patch. Every
// reading is what was printed at its patch.
#include "tests/patchread/PrintedWalkSupport.h"
#include "tests/patchread/ReadThreadTestSupport.h"

#include "core/wx/Preferences.h"
#include "instruments/wx/InstrumentSettings.h"
#include "printer/reading/ColorReadPatchesDlg.h"

#include <wx/timer.h>

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;

namespace {

// The user takes a moment per patch, time for a click in between. The
// instrument's polls and its user's pauses go on the test's clock, one poll
// pause each time a wait of the test looks: the reading stands while the
// test clicks, and a fast machine does not wait out real pauses.
class PrintedWalk : public printedwalk::SimulatedWalk
{
protected:
    PrintedWalk() : SimulatedWalk("printed-walk", 40) {}
    void SetUp() override
    {
        SimulatedWalk::SetUp();
        if (page)
            page->clock = &userClock;
    }

    CSteppedWaitClock userClock;
    CWaitStep step{[this] { userClock.Advance(50ms); }}; // the instrument's poll pause
};

} // namespace

TEST_F(PrintedWalk, HandHeldInstrumentReadsEveryPatchWhereItWasPrinted)
{
    print->m_nSpectroDevice = kInstrumentMarvolin;
    print->m_nSpectroPort = 1;
    // The smallest patch set keeps the walk short.
    ASSERT_NO_FATAL_FAILURE(PrintCmykTarget(-1));

    // The user answers the instrument's messages as they come.
    user.Bind(wxEVT_TIMER, [](wxTimerEvent&) { AnswerShownMessagesWithOk([](wxDialog*) { return false; }); });
    user.Start(300);
    PressNext();
    GoTo(9);
    ASSERT_EQ(Current(), page);
    ASSERT_TRUE(WaitForWork([&] { return page->GetReadingState()->m_lastValidPatch.load() >= 3; }, 20s));
    PumpEvents(300ms);
    SaveWindowPng(program.MainFrame(), "printed-walk-reading");
    const int count = page->GetMeasuredCount();
    ASSERT_GT(count, 40);
    // Pause, a click on a later patch, Resume: the user lays the instrument
    // there, and the reading goes on from it.
    ASSERT_TRUE(PointerClick(PageItem(CReadPatchesDlg::IDC_RESUME)));
    ASSERT_TRUE(WaitFor([&] { return PageItem(CReadPatchesDlg::IDC_RESUME)->GetLabel() == "Resume"; }));
    const int jump = count / 2;
    ASSERT_FALSE(page->GetReadingState()->IsPatchRead(jump));
    const wxRect cell = page->GetPatchCellRect(jump);
    ASSERT_FALSE(cell.IsEmpty());
    ASSERT_TRUE(PointerClick(page->GetPreviewWindow(), wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2)));
    PumpEvents();
    ASSERT_TRUE(PointerClick(PageItem(CReadPatchesDlg::IDC_RESUME)));
    ASSERT_TRUE(WaitForWork([&] { return page->GetReadingState()->IsPatchRead(jump + 1); }, 20s));
    EXPECT_TRUE(page->GetReadingState()->IsPatchRead(jump));
    EXPECT_FALSE(page->GetReadingState()->IsPatchRead(jump - 1));
    ASSERT_TRUE(WaitForWork([&] { return NextButton()->IsEnabled(); }, 20s))
        << "last " << page->GetReadingState()->m_lastValidPatch.load() << " of " << count;
    PumpEvents(300ms);
    SaveWindowPng(program.MainFrame(), "printed-walk-all-read");

    // The printer put the picture elsewhere than the chart's own page has
    // it: the readings are where it put it.
    std::string why;
    const auto printed = CPrintedSheetFile::Open(ReadVirtualPrinterOptions().jobFolder, &why);
    ASSERT_TRUE(printed) << why;
    ExpectReadAsPrinted(page->m_pChart, *printed, page->GetReadingState()->CopyValues(), count, 0.1);
}
