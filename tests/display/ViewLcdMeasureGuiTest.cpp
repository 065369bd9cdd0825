// The LCD measuring pages driven as a user would: Measure clicked with the
// pointer, the stabilisation test fed scripted readings for its exact cases
// and the virtual LCD's warm-up drift (in its own virtual time) for the
// whole run, six samples, the clipping decision and the next page.
#include "tests/display/MeasuringPageTestSupport.h"

#include "controls/MButton.h"
#include "core/wx/Preferences.h"
#include "display/ViewLcdMeasurePages.h"
#include "display/ViewMeasureIds.h"
#include "instruments/sim/VirtualDisplay.h"

#include <wx/gauge.h>

using disptest::MeasuringPageTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

class LcdMeasurePages : public MeasuringPageTest
{
protected:
    LcdMeasurePages() : MeasuringPageTest("lcdmeasure", 2) {}
    // Measures and waits for the end of the run.
    void Run(CViewLcdMeasurePage* page)
    {
        ASSERT_TRUE(ClickMeasure(page));
        ASSERT_TRUE(Stopped(page));
    }
};

} // namespace

TEST_F(LcdMeasurePages, StabilisationHoldsResetsAndCountsToTen)
{
    auto* page = GoTo<CViewLcdMeasureBright>(24);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ("Measure Maximum Brightness", program.TitleText());
    SaveWindowPng(frame, "lcd-measure-bright-idle");
    // 101 and 99.5 hold the base 100 at 1 %; 101.5 resets the base; then
    // the base and nine more within 1 % settle the display. Samples follow:
    // pure 120, almost 110, pure 118, almost 111, pure 121, almost 109.
    std::vector<double> ys = {100, 101, 99.5, 101.5};
    for (int i = 0; i < 9; ++i)
        ys.push_back(i % 2 ? 101.0 : 102.0);
    // Reading 13 settles (13 odd): reading 14 is almost white, ignored.
    ys.push_back(90.0);
    for (double y : {120.0, 110.0, 118.0, 111.0, 121.0, 109.0})
        ys.push_back(y);
    Script(ys);
    vd->m_lcdPureWhiteAdjMax = 5.0;
    vd->m_lcdAlmostWhiteAdjMax = 4.0;
    vd->m_lcdPureWhiteMin = 7.0;
    ASSERT_NO_FATAL_FAILURE(Run(page));
    EXPECT_EQ(-1.0, vd->m_lcdPureWhiteAdjMax);
    EXPECT_EQ(-1.0, vd->m_lcdAlmostWhiteAdjMax);
    EXPECT_EQ(7.0, vd->m_lcdPureWhiteMin); // the other page's results stay
    EXPECT_TRUE(page->HasResult());
    EXPECT_EQ(6, page->GetSampleCount());
    EXPECT_DOUBLE_EQ(121.0, page->GetPureWhite());
    EXPECT_DOUBLE_EQ(111.0, page->GetAlmostWhite());
    EXPECT_EQ(0, page->GetClipping()); // 111 / 121 = 0.917
    const wxString log = LogText("LcdMeasureBright.log", true);
    // Each reading: its line, what the test made of it, the next patch.
    for (const char* part :
         {"Y: 100.000000 x: 0.310000 y: 0.320000\nStabilizing Test 1 :100.000000\nReset Base Value:100.000000\n\n"
          "R: 255 G: 255 B: 255\n",
          "Stabilizing Test 2 :101.000000\nBase value holds good  2 :100.000000\n\n",
          "Stabilizing Test 3 :99.500000\nBase value holds good  3 :100.000000\n\n",
          "Stabilizing Test 4 :101.500000\nReset Base Value:101.500000\n\n",
          "Stabilizing Test 13 :102.000000\nBase value holds good  10 :101.500000\n\nR: 242 G: 242 B: 242\n"
          "Y: 90.000000 x: 0.310000 y: 0.320000\nIgnore above Measurement\nR: 255 G: 255 B: 255\n"
          "Y: 120.000000 x: 0.310000 y: 0.320000\nStarting Sample Measurements, Take Above measurement\n"
          "Sample PureWhite  1 :120.000000\n\n"})
        EXPECT_TRUE(log.Contains(part)) << part << "\n---\n" << log;
    EXPECT_TRUE(log.EndsWith("PureWhiteMax 121.000000\nAlmostWhiteMax 111.000000\nRatio 0.917355\n")) << log;
    EXPECT_EQ(13, CountLines(log, "Stabilizing Test"));
    // Patch colours: white through the test, then white and 95 % grey.
    EXPECT_EQ(13 + 3, CountLines(log, "R: 255 G: 255 B: 255"));
    EXPECT_EQ(4, CountLines(log, "R: 242 G: 242 B: 242"));
    EXPECT_EQ("Remeasure", page->GetDlgItem(IDC_VIEW_MEASURE)->GetLabel());
    EXPECT_TRUE(page->GetDlgItem(IDC_VIEW_COMPLETE)->IsShown());
    SaveWindowPng(frame, "lcd-measure-bright-done");
    // No clipping: on to the room-lighting page.
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 27; }));
    EXPECT_DOUBLE_EQ(121.0, vd->m_lcdPureWhiteMax);
    EXPECT_DOUBLE_EQ(111.0, vd->m_lcdAlmostWhiteMax);
    EXPECT_EQ(0, vd->m_lcdMaxClip);
}

TEST_F(LcdMeasurePages, ContrastPageKeepsTheLowestAndClipsAboveTheRatio)
{
    struct Case
    {
        double almost;
        int clipping, next;
    };
    // Pure white 100 throughout: 95 is exactly the ideal ratio (no
    // clipping), 95.5 above it.
    const Case cases[] = {{95.0, 0, 24}, {95.5, 1, 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.almost);
        auto* page = GoTo<CViewLcdMeasureCont>(22);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ("Measure Maximum Contrast", program.TitleText());
        EXPECT_FALSE(page->GetDlgItem(IDC_VIEW_SKIP)->IsShown());
        // The drift of the brightness case passes at 4 %: ten readings settle
        // (reading 10 even): the next reading is the first sample.
        std::vector<double> ys = {100, 103, 97, 103.5, 96.5, 100, 102, 98, 101, 99};
        for (double y : {100.0, c.almost + 1, 100.0, c.almost, 100.0, c.almost + 2})
            ys.push_back(y);
        Script(ys);
        ASSERT_NO_FATAL_FAILURE(Run(page));
        EXPECT_TRUE(page->HasResult());
        EXPECT_DOUBLE_EQ(100.0, page->GetPureWhite());
        EXPECT_DOUBLE_EQ(c.almost, page->GetAlmostWhite());
        EXPECT_EQ(c.clipping, page->GetClipping());
        const wxString log = LogText("LcdMeasureCont.log", true);
        EXPECT_EQ(0, CountLines(log, "Ignore above Measurement"));
        EXPECT_EQ(c.clipping, CountLines(log, "Clipping Occured"));
        EXPECT_TRUE(log.Contains("PureWhiteMin 100.000000\nAlmostWhiteMin ")) << log;
        ASSERT_TRUE(PointerClick(program.NextButton()));
        ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == c.next; }));
        EXPECT_EQ(c.clipping, vd->m_lcdMinClip);
        EXPECT_DOUBLE_EQ(c.almost, vd->m_lcdAlmostWhiteMin);
    }
    // Back from the brightness page follows the contrast page's clipping.
    auto* bright = GoTo<CViewLcdMeasureBright>(24);
    ASSERT_NE(bright, nullptr);
    EXPECT_EQ(-1, bright->GetBackPageId());
    vd->m_lcdMinClip = 0;
    EXPECT_EQ(22, bright->GetBackPageId());
}

TEST_F(LcdMeasurePages, SettlesAtTheReadingLimitAndSamplesSixTimes)
{
    // Defaults first.
    EXPECT_EQ(500, vd->GetLcdMaxStableMeasureTimeout());
    EXPECT_EQ(10, vd->GetLcdMinStableMeasureCount());
    // A display that never holds settles at the limit; a minimum count of 1
    // is never reached by counting.
    WriteProfileInt("Preferences", "LCDMaxStableMeasureTimeout", 7);
    WriteProfileInt("Preferences", "LCDMinStableMeasureCount", 1);
    auto* page = GoTo<CViewLcdMeasureBright>(24);
    ASSERT_NE(page, nullptr);
    std::vector<double> ys = {100, 110, 100, 110, 100, 110, 100};
    for (double y : {999.0, 120.0, 100.0, 121.0, 101.0, 119.0, 102.0})
        ys.push_back(y);
    Script(ys);
    ASSERT_NO_FATAL_FAILURE(Run(page));
    EXPECT_TRUE(page->HasResult());
    EXPECT_DOUBLE_EQ(121.0, page->GetPureWhite());
    EXPECT_DOUBLE_EQ(102.0, page->GetAlmostWhite());
    const wxString log = LogText("LcdMeasureBright.log", true);
    EXPECT_TRUE(log.Contains("Too many measurements ,Accepting stability:100.000000\n\n")) << log;
    EXPECT_EQ(7, CountLines(log, "Stabilizing Test"));
    EXPECT_EQ(3, CountLines(log, "Sample PureWhite"));
    EXPECT_EQ(3, CountLines(log, "Sample AlmostWhite"));
    // Reading 7 settled (7 odd): the next reading (almost white) was ignored.
    EXPECT_EQ(1, CountLines(log, "Ignore above Measurement"));
}

TEST_F(LcdMeasurePages, CancelLeavesNoResult)
{
    vd->m_lcdPureWhiteMin = 80.0;
    vd->m_lcdAlmostWhiteMin = 70.0;
    auto* page = GoTo<CViewLcdMeasureCont>(22);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HasResult());
    m_script->holdFrom = 3;
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return m_script->measures >= 3; }, 8000ms));
    EXPECT_EQ("Waiting  for display to stabilize...", page->GetDlgItem(IDC_VIEW_SAMPLE)->GetLabel());
    EXPECT_EQ(0, dynamic_cast<wxGauge*>(page->GetDlgItem(IDC_VIEW_PROGRESS))->GetValue());
    SaveWindowPng(frame, "lcd-measure-cont-stabilising");
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE))); // Cancel
    EXPECT_FALSE(page->HasResult());
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_EQ(-1.0, vd->m_lcdPureWhiteMin);
    ASSERT_TRUE(PointerClick(program.BackButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 19; }));
    EXPECT_EQ(-1.0, vd->m_lcdPureWhiteMin);
    EXPECT_EQ(-1.0, vd->m_lcdAlmostWhiteMin);
}

TEST_F(LcdMeasurePages, WarmingVirtualLcdSettlesBeforeSampling)
{
    // The simulated colorimeter reads the virtual LCD on a clock that moves
    // only while the instrument measures: its warm-up drift is what the
    // stabilisation test waits out.
    CProofViewDoc::SetSensorDeviceFactory(nullptr);
    WriteProfileInt("Simulation", "Instruments", 1);
    CManualWaitClock clock;
    UseVirtualDisplay(true, VirtualDisplayKind::Lcd, clock);
    auto display = SimulatedVirtualDisplay();
    ASSERT_NE(display, nullptr);
    display->SetDrift(0.10, std::chrono::seconds(3));
    auto* page = GoTo<CViewLcdMeasureBright>(24);
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(Run(page));
    ASSERT_TRUE(page->HasResult());
    const wxString log = LogText("LcdMeasureBright.log", true);
    // The drift reset the base more than once before ten readings held.
    EXPECT_GT(CountLines(log, "Reset Base Value"), 2) << log;
    EXPECT_EQ(0, CountLines(log, "Too many measurements"));
    // The kept samples are the settled screen's white and 95 % grey.
    const double white = display->Steady(255, 255, 255).Y / 3.42596;
    const double grey = display->Steady(242, 242, 242).Y / 3.42596;
    EXPECT_NEAR(white, page->GetPureWhite(), 0.02 * white);
    EXPECT_NEAR(grey, page->GetAlmostWhite(), 0.02 * grey);
    EXPECT_EQ(page->IsClipping(page->GetPureWhite(), page->GetAlmostWhite()), page->GetClipping());
    SaveWindowPng(frame, "lcd-measure-bright-virtual");
    vd->CloseSensor(1);
    UseVirtualDisplay(false);
}
