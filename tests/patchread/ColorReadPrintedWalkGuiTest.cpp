// The colour reading page in the program's own simulation, as a user walks
// through the printer wizard: a CMYK target printed on the virtual printer,
// which puts the picture where it chooses on its own paper, and read to the
// end with a simulated hand-held instrument whose user lays it on the
// printed patch the page frames, also after a click on another patch. Every
// reading is what was printed at its patch.
#include "tests/patchread/ReadThreadTestSupport.h"

#include "controls/CancelDlg.h"
#include "controls/IDCombo.h"
#include "core/wx/Preferences.h"
#include "instruments/sim/VirtualPrinter.h"
#include "instruments/wx/InstrumentSettings.h"
#include "patchread/ColorReadPatchesDlg.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/chart/PatchChart.h"

#include <wx/checkbox.h>
#include <wx/timer.h>

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;

namespace {

// Page 9 as the program makes it; the test only looks at its chart.
class CWalkPage : public CColorReadPatchesDlg
{
public:
    using CReadPatchesDlg::m_pChart;
};

class PrintedWalk : public printerwizard::PrinterPages
{
protected:
    PrintedWalk() : PrinterPages("printed-walk") {}
    void SetUp() override
    {
        PrinterPages::SetUp();
        if (HasFatalFailure())
            return;
        WriteProfileInt("Simulation", "Instruments", 1);
        // The user takes a moment per patch, time for a click in between.
        WriteProfileInt("Simulation", "InstrumentUserDelay", 40);
        auto& pages = *doc->GetWizardPages(kWizardPrinter);
        const int index = doc->GetPageIndex(9, kWizardPrinter);
        ASSERT_GE(index, 0);
        delete pages[static_cast<std::size_t>(index)];
        page = new CWalkPage;
        pages[static_cast<std::size_t>(index)] = page;
    }
    void TearDown() override
    {
        user.Stop();
        if (view)
            view->ShowPage(nullptr);
        PumpEvents();
        PrinterPages::TearDown();
    }
    wxWindow* PageItem(int id) const { return page->GetSafeWindow()->FindWindow(id); }
    void GoTo(int id)
    {
        ASSERT_TRUE(WaitFor([&] { return CurrentId() == id; }, 30s)) << "at " << CurrentId() << ", not " << id;
        PumpEvents(100ms);
    }

    CWalkPage* page = nullptr;
    wxTimer user;
};

} // namespace

TEST_F(PrintedWalk, HandHeldInstrumentReadsEveryPatchWhereItWasPrinted)
{
    print->m_nSpectroDevice = kInstrumentMarvolin;
    print->m_nSpectroPort = 1;
    EnterPrinterWizard();
    ASSERT_NO_FATAL_FAILURE(ChooseByPointer(Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO), 1));
    if (auto* linearize = Item<wxCheckBox>(IDC_LINEARIZE_CHECK); linearize && linearize->GetValue())
        ClickItem(IDC_LINEARIZE_CHECK);
    PressNext();
    GoTo(2);
    PressNext();
    GoTo(7);
    // The smallest patch set keeps the walk short.
    auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
    ASSERT_NE(sets, nullptr);
    ASSERT_GT(sets->GetCount(), 0u);
    shelltest::ChooseItem(sets, 0);
    PrintToVirtualPrinter(IDC_PRINT_PATCHES);
    ASSERT_TRUE(WaitFor([&] { return !printerwizard::ShownDialog<CCancelDlg>(); }, 30s));

    // The user answers the instrument's messages as they come.
    user.Bind(wxEVT_TIMER, [](wxTimerEvent&) { AnswerShownMessagesWithOk([](wxDialog*) { return false; }); });
    user.Start(300);
    PressNext();
    GoTo(9);
    ASSERT_EQ(Current(), page);
    ASSERT_TRUE(WaitFor([&] { return page->GetReadingState()->m_lastValidPatch.load() >= 3; }, 30s));
    PumpEvents(300ms);
    SaveWindowPng(frame, "printed-walk-reading");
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
    ASSERT_TRUE(WaitFor([&] { return page->GetReadingState()->IsPatchRead(jump + 1); }, 30s));
    EXPECT_TRUE(page->GetReadingState()->IsPatchRead(jump));
    EXPECT_FALSE(page->GetReadingState()->IsPatchRead(jump - 1));
    ASSERT_TRUE(WaitFor([&] { return NextButton()->IsEnabled(); }, 90s))
        << "last " << page->GetReadingState()->m_lastValidPatch.load() << " of " << count;
    PumpEvents(300ms);
    SaveWindowPng(frame, "printed-walk-all-read");

    // The printer put the picture elsewhere than the chart's own page has
    // it: the readings are where it put it.
    const auto* chart = dynamic_cast<const CPatchChart*>(page->m_pChart);
    ASSERT_NE(chart, nullptr);
    std::string why;
    const auto printed = CPrintedSheetFile::Open(ReadVirtualPrinterOptions().jobFolder, &why);
    ASSERT_TRUE(printed) << why;
    double paperW = 0, paperH = 0, imageW = 0, imageH = 0, left = 0, right = 0, top = 0, bottom = 0;
    chart->GetPaperSize(&paperW, &paperH);
    chart->GetSheetSize(&imageW, &imageH);
    chart->GetPaperMargins(&left, &right, &top, &bottom);
    const SheetPlacement& placed = printed->GetPage(0).placement;
    EXPECT_GT(std::abs(placed.left - (paperW - imageW) / 2) + std::abs(placed.top - top), 2.0)
        << "the picture lies where the chart has it: nothing to find";
    const std::vector<double> read = page->GetReadingState()->CopyValues();
    ASSERT_GE(read.size(), 3u * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        int on = -1;
        double x = 0, y = 0;
        ASSERT_TRUE(ChartPatchCentre(*chart, i, &on, &x, &y)) << i;
        const SheetPlacement& at = printed->GetPage(on).placement;
        double truth[3];
        ASSERT_TRUE(printed->MeasureLab(on, x + at.left - (paperW - imageW) / 2, y + at.top - top, 2.0, truth)) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(read[3u * static_cast<std::size_t>(i) + k], truth[k], 0.1) << "patch " << i << " channel " << k;
    }
}
