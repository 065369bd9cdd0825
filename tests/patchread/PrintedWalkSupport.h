#pragma once
// The printer wizard walked as a user walks it to a printed target on the
// virtual printer, and the oracle for readings of it: what the printer put
// on its paper at each patch.
#include "tests/printer/PrinterWizardTest.h"
#include "tests/support/GuiTest.h"

#include "controls/CancelDlg.h"
#include "controls/IDCombo.h"
#include "instruments/PatchChart.h"
#include "core/wx/Preferences.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "instruments/sim/VirtualPrinter.h"
#include "platform/WaitClock.h"
#include "printer/reading/ColorReadPatchesDlg.h"
#include "printer/PatchOptionsDlg.h"
#include "printer/PrintOptionsDlg.h"
#include "printer/chart/PatchChart.h"

#include <wx/checkbox.h>
#include <wx/timer.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace printedwalk {

using namespace std::chrono_literals;

class PrintedTargetWalk : public printerwizard::PrinterPages
{
protected:
    explicit PrintedTargetWalk(const char* tag) : PrinterPages(tag) {}

    // The wizard's reading page (id 9) becomes the test's own page.
    template <class Page>
    Page* ReplaceReadingPage()
    {
        auto& pages = program.WizardPages(kWizardPrinter);
        const int index = program.Shell().GetPageIndex(9, kWizardPrinter);
        EXPECT_GE(index, 0);
        if (index < 0)
            return nullptr;
        delete pages[static_cast<std::size_t>(index)];
        auto* page = new Page(program.Shell().GetPrintDoc());
        pages[static_cast<std::size_t>(index)] = page;
        return page;
    }
    void GoTo(int id)
    {
        using namespace quarel::test;
        ASSERT_TRUE(WaitForWork([&] { return CurrentId() == id; }, 20s)) << "at " << CurrentId() << ", not " << id;
        PumpEvents(100ms);
    }
    // Home, a new CMYK profile without linearisation, on to the instrument
    // page.
    void StartCmykProfile()
    {
        using namespace quarel::test;
        EnterPrinterWizard();
        ASSERT_NO_FATAL_FAILURE(ChooseByPointer(Item<CSuperComboBox>(IDC_PRINTER_TYPE_COMBO), 1));
        if (auto* linearize = Item<wxCheckBox>(IDC_LINEARIZE_CHECK); linearize && linearize->GetValue())
            ClickItem(IDC_LINEARIZE_CHECK);
        PressNext();
        GoTo(2);
    }
    // Home, a new CMYK profile without linearisation, the instrument page,
    // the target page; the patch set of the level is chosen (-1: the first
    // listed, the smallest) and the target printed on the virtual printer.
    void PrintCmykTarget(std::intptr_t level)
    {
        using namespace quarel::test;
        ASSERT_NO_FATAL_FAILURE(StartCmykProfile());
        PressNext();
        GoTo(7);
        auto* sets = Item<CIDCombo>(IDC_PATCH_SET_COMBO);
        ASSERT_NE(sets, nullptr);
        const int index = level < 0 ? 0 : sets->FindItemData(level);
        ASSERT_GE(index, 0) << level;
        ASSERT_LT(static_cast<unsigned>(index), sets->GetCount());
        shelltest::ChooseItem(sets, index);
        PrintToVirtualPrinter(IDC_PRINT_PATCHES);
        ASSERT_TRUE(WaitForWork([&] { return !printerwizard::ShownDialog<CCancelDlg>(); }, 20s));
    }
public:
    // Each of the first count readings (L a b in chart order) against the
    // printed paper at its patch, within tolerance: the chart's positions
    // moved to where the printer put the picture on its paper. Where the
    // walk prints on other paper than the chart's, the picture must lie
    // elsewhere than the chart has it (else nothing was found).
    static void ExpectReadAsPrinted(const IPatchChart* chart, const CPrintedSheetFile& printed,
                                    const std::vector<double>& read, int count, double tolerance,
                                    bool pictureMoved = true)
    {
        const auto* layout = dynamic_cast<const CPatchChart*>(chart);
        ASSERT_NE(layout, nullptr);
        ASSERT_GE(read.size(), 3u * static_cast<std::size_t>(count));
        double paperW = 0, paperH = 0, imageW = 0, imageH = 0, left = 0, right = 0, top = 0, bottom = 0;
        layout->GetPaperSize(&paperW, &paperH);
        layout->GetSheetSize(&imageW, &imageH);
        layout->GetPaperMargins(&left, &right, &top, &bottom);
        const double across = (paperW - imageW) / 2;
        const SheetPlacement& placed = printed.GetPage(0).placement;
        if (pictureMoved) {
            EXPECT_GT(std::abs(placed.left - across) + std::abs(placed.top - top), 2.0)
                << "the picture lies where the chart has it: nothing to find";
        }
        for (int i = 0; i < count; ++i) {
            int on = -1;
            double x = 0, y = 0;
            ASSERT_TRUE(ChartPatchCentre(*chart, i, &on, &x, &y)) << i;
            ASSERT_LT(on, printed.GetPageCount()) << i;
            const SheetPlacement& at = printed.GetPage(on).placement;
            double truth[3];
            ASSERT_TRUE(printed.MeasureLab(on, x + at.left - across, y + at.top - top, 2.0, truth)) << i;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(read[3u * static_cast<std::size_t>(i) + k], truth[k], tolerance)
                    << "patch " << i << " channel " << k;
        }
    }
};

// Page 9 as the program makes it; the tests look at its chart and patches.
class CWalkPage : public CColorReadPatchesDlg
{
public:
    using CColorReadPatchesDlg::CColorReadPatchesDlg;
    using CReadPatchesDlg::m_pChart;
    using CReadPatchesDlg::m_patches;
    // Set before the reading starts: the drivers' waits and the simulated
    // user's pauses run on it instead of real time.
    IWaitClock* clock = nullptr;

protected:
    InstrumentConfig InstrumentSettings() const override
    {
        InstrumentConfig config = CColorReadPatchesDlg::InstrumentSettings();
        config.clock = clock;
        return config;
    }
};

// The walk with the program's simulated instruments, whose users take
// userDelayMs per patch, read on the wizard's own reading page; a timer for
// the test's user, stopped before the page goes.
class SimulatedWalk : public PrintedTargetWalk
{
protected:
    SimulatedWalk(const char* tag, int userDelayMs) : PrintedTargetWalk(tag), m_userDelayMs(userDelayMs) {}
    void SetUp() override
    {
        PrintedTargetWalk::SetUp();
        if (HasFatalFailure())
            return;
        WriteProfileInt("Simulation", "Instruments", 1);
        WriteProfileInt("Simulation", "InstrumentUserDelay", m_userDelayMs);
        page = ReplaceReadingPage<CWalkPage>();
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        user.Stop();
        program.ShowPage(nullptr);
        quarel::test::PumpEvents();
        PrintedTargetWalk::TearDown();
    }
    wxWindow* PageItem(int id) const { return page->GetSafeWindow()->FindWindow(id); }

    CWalkPage* page = nullptr;
    wxTimer user;

private:
    int m_userDelayMs;
};

} // namespace printedwalk
