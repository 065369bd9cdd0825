// The LCD adjusting pages driven as a user would: Measure and Done clicked
// with the pointer, scripted readings for the ratio read-out of the twins,
// the room-lighting page's scale, bands and labels.
#include "tests/display/MeasuringPageTestSupport.h"

#include "controls/MButton.h"
#include "controls/RangeReadoutCtrl.h"
#include "display/ViewLcdAdjustPages.h"
#include "display/ViewMeasureIds.h"

using disptest::MeasuringPageTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

class LcdAdjustPages : public MeasuringPageTest
{
protected:
    LcdAdjustPages() : MeasuringPageTest("lcdadjust", 2) {}
};

} // namespace

TEST_F(LcdAdjustPages, TwinsShowTheRatioOfAlmostToPureWhite)
{
    auto* page = GoTo<CViewLcdAdjustCont>(23);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ("Set Contrast", program.TitleText());
    // Next is open before any reading: the user may skip the adjustment.
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    EXPECT_FALSE(Shown(page, IDC_VIEW_READOUT));
    EXPECT_TRUE(Shown(page, IDC_VIEW_HINT));
    EXPECT_FALSE(Shown(page, IDC_VIEW_WARNING));
    CRangeReadoutCtrl* readout = page->GetReadout();
    ASSERT_NE(readout, nullptr);
    // 0.95 ± 0.095 with the band (40 % to 60 %) at 0.931 to 0.969.
    EXPECT_NEAR(0.855, readout->m_dMin, 1e-12);
    EXPECT_NEAR(1.045, readout->m_dMax, 1e-12);
    EXPECT_NEAR(0.931, readout->m_dMin + 0.4 * (readout->m_dMax - readout->m_dMin), 1e-12);
    EXPECT_NEAR(0.969, readout->m_dMin + 0.6 * (readout->m_dMax - readout->m_dMin), 1e-12);
    SaveWindowPng(frame, "lcd-adjust-cont-idle");

    m_script->holdFrom = 5; // the fifth reading waits
    Script({120.0, 114.0, 100.0, 96.9});
    const int beeps = program.BeepCount();
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    EXPECT_EQ("Done", Text(page, IDC_VIEW_MEASURE));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    ASSERT_TRUE(WaitFor([&] { return m_script->measures >= 5; }, 8000ms));
    m_ticks.Pass(2);
    // Two ratios: 114 / 120 = 0.95 then 96.9 / 100 at the band's right edge.
    EXPECT_EQ("Measuring sample 2 ...", Text(page, IDC_VIEW_SAMPLE));
    EXPECT_NEAR(0.969, readout->GetValue(), 1e-12);
    EXPECT_EQ(beeps + 2, program.BeepCount()); // once per ratio
    EXPECT_TRUE(Shown(page, IDC_VIEW_READOUT));
    EXPECT_TRUE(Shown(page, IDC_VIEW_GOOD));
    SaveWindowPng(frame, "lcd-adjust-cont-measuring");
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE))); // Done
    EXPECT_FALSE(page->IsMeasuring());
    EXPECT_TRUE(Shown(page, IDC_VIEW_WARNING));
    EXPECT_FALSE(Shown(page, IDC_VIEW_HINT));
    EXPECT_EQ("Remeasure", Text(page, IDC_VIEW_MEASURE));
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    SaveWindowPng(frame, "lcd-adjust-cont-done");
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 24; }));
    EXPECT_DOUBLE_EQ(100.0, vd->m_lcdPureWhiteAdjMin);
    EXPECT_DOUBLE_EQ(96.9, vd->m_lcdAlmostWhiteAdjMin);

    // The brightness twin, left without a result, stores none.
    auto* bright = GoTo<CViewLcdAdjustBright>(25);
    ASSERT_NE(bright, nullptr);
    EXPECT_EQ("Set Brightness", program.TitleText());
    EXPECT_EQ(nullptr, bright->GetDlgItem(IDC_VIEW_WARNING));
    vd->m_lcdPureWhiteAdjMax = 50.0;
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 27; }));
    EXPECT_EQ(-1.0, vd->m_lcdPureWhiteAdjMax);
    EXPECT_EQ(-1.0, vd->m_lcdAlmostWhiteAdjMax);
}

TEST_F(LcdAdjustPages, RoomLightingScaleBandsAndLabels)
{
    // No adjusted values: the scale comes from the measured extremes.
    vd->m_lcdPureWhiteMin = 30.0;
    vd->m_lcdPureWhiteMax = 90.0;
    struct Case
    {
        int lighting, band;
        bool dim, moderate, bright;
    };
    const Case cases[] = {{100, 621, true, false, false},
                          {101, 622, false, true, false},
                          {102, 623, false, false, true},
                          {7, 623, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lighting);
        vd->m_roomLighting = c.lighting;
        // Leave through a page that keeps the document (the options page
        // starts a new one) so the room-lighting page is made afresh.
        program.Shell().GoToPage(kDisplayWizard, program.Shell().GetPageIndex(33, kDisplayWizard));
        PumpEvents();
        auto* page = GoTo<CViewLcdBrightness>(27);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(c.band, CViewLcdBrightness::BandPictureOf(c.lighting));
        EXPECT_EQ(c.dim, page->GetDlgItem(IDC_VIEW_ROOM_DIM)->IsEnabled());
        EXPECT_EQ(c.moderate, page->GetDlgItem(IDC_VIEW_ROOM_MODERATE)->IsEnabled());
        EXPECT_EQ(c.bright, page->GetDlgItem(IDC_VIEW_ROOM_BRIGHT)->IsEnabled());
        // x = (90 - 30) * 2 / 3 = 40: the span is 90 - 53.3 to 90 + 13.3,
        // and the marker starts at the maximum white.
        CRangeReadoutCtrl* readout = page->GetReadout();
        ASSERT_NE(readout, nullptr);
        EXPECT_NEAR(90.0 - 40.0 * 4 / 3, readout->m_dMin, 1e-9);
        EXPECT_NEAR(90.0 + 40.0 / 3, readout->m_dMax, 1e-9);
        EXPECT_DOUBLE_EQ(90.0, readout->GetValue());
        EXPECT_TRUE(program.NextButton()->IsEnabled());
        SaveWindowPng(frame, "lcd-room-lighting-" + std::to_string(c.lighting));
    }
    auto* page = dynamic_cast<CViewLcdBrightness*>(program.ShownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ("Optimize Brightness for Room Lighting", program.TitleText());
    m_script->reading = {70.0, 0.31, 0.32};
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return page->HasResult() != 0; }, 8000ms));
    EXPECT_DOUBLE_EQ(70.0, page->GetReadout()->GetValue());
    ASSERT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE))); // Done
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 33; }));
    EXPECT_DOUBLE_EQ(70.0, vd->m_lastBrightWhite);
}
