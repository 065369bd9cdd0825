// The CRT and LCD set-up paths of the display wizard walked as a user walks
// them: the simulated colorimeter reads the virtual display, the test turns
// the display's knobs as each page asks, clicks Measure (and Done on the
// continuous pages) and Next with the pointer, and each page ends where its
// results say, up to the patch-measuring page.
#include "tests/display/DisplayPathsSupport.h"

using disptest::kPatchMeasuringPage;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

class CrtPath : public disptest::DisplayPathTest
{
protected:
    CrtPath() : DisplayPathTest(1) {}
};

class LcdPath : public disptest::LcdPathTest
{
};

} // namespace

TEST_F(CrtPath, LightestDarkestAndBrightnessOnTheVirtualCrt)
{
    ASSERT_NO_FATAL_FAILURE(UseSimulatedDisplay(VirtualDisplayKind::Crt));
    ASSERT_NE(GoTo<CViewLightestBlackDlg>(28), nullptr);
    // Brightness and contrast all the way up, as the page asks.
    Turn(100, 100);
    ASSERT_EQ(29, MeasureAndGoOn("crt-path-lightest-black"));
    // Brightness all the way down.
    Turn(0, 100);
    ASSERT_EQ(32, MeasureAndGoOn("crt-path-darkest-black"));
    EXPECT_GT(vd->m_lightestBlack, vd->m_darkestBlack);
    EXPECT_GE(vd->m_darkestBlack, 0.0);
    EXPECT_FALSE(vd->IsLowRange());
    // The brightness page reads the black the knob now gives.
    Turn(50, 100);
    auto* bright = dynamic_cast<CViewBrightnessDlg*>(program.ShownPage());
    ASSERT_NE(bright, nullptr);
    ASSERT_EQ(kPatchMeasuringPage, MeasureAndGoOn("crt-path-brightness"));
    EXPECT_GT(vd->m_lastBright, vd->m_darkestBlack);
    EXPECT_LE(vd->m_lastBright, vd->m_lightestBlack);
}

TEST_F(LcdPath, ClippedContrastIsTurnedIntoTheBandOnBothTwins)
{
    // A brightness page tuned to a lower ideal ratio than the contrast page,
    // so the contrast the first twin settles on clips there.
    WriteProfileDouble("Preferences", "LCDIdealLumRatioBright", 0.93);
    // As the page asks: contrast highest, brightness lowest. 95 % grey drives
    // past full scale and shows as white: clipping, on to the contrast twin.
    ASSERT_NE(GoTo<CViewLcdMeasureCont>(22), nullptr);
    Turn(0, 100);
    ASSERT_EQ(23, MeasureAndGoOn("lcd-path-measure-contrast"));
    EXPECT_EQ(1, vd->m_lcdMinClip);
    EXPECT_NEAR(1.0, vd->m_lcdAlmostWhiteMin / vd->m_lcdPureWhiteMin, 0.01);
    auto* contrast = dynamic_cast<CViewLcdAdjustCont*>(program.ShownPage());
    ASSERT_NE(contrast, nullptr);
    const double ratio = TurnContrastIntoTheBand(contrast, "lcd-path-set-contrast");
    EXPECT_LT(m_knobs.contrast, 100);
    ASSERT_EQ(24, ClickNext());
    EXPECT_DOUBLE_EQ(ratio, vd->m_lcdAlmostWhiteAdjMin / vd->m_lcdPureWhiteAdjMin);
    // Brightness highest. The contrast band's lowest edge (0.931) lies above
    // this page's ideal ratio: clipping, on to the brightness twin.
    Turn(100, m_knobs.contrast);
    ASSERT_GT(ratio, 0.93);
    ASSERT_EQ(25, MeasureAndGoOn("lcd-path-measure-brightness"));
    EXPECT_EQ(1, vd->m_lcdMaxClip);
    EXPECT_GT(vd->m_lcdAlmostWhiteMax / vd->m_lcdPureWhiteMax, 0.93);
    EXPECT_GT(vd->m_lcdPureWhiteMax, 5 * vd->m_lcdPureWhiteAdjMin); // full backlight against the lowest
    auto* bright = dynamic_cast<CViewLcdAdjustBright*>(program.ShownPage());
    ASSERT_NE(bright, nullptr);
    // Its band lies round 0.93 (0.911 to 0.949). This display's backlight
    // scales white and grey alike, so the user reaches the band with the
    // contrast, turned down further.
    const int contrastBefore = m_knobs.contrast;
    const double brightRatio = TurnContrastIntoTheBand(bright, "lcd-path-set-brightness");
    EXPECT_LT(m_knobs.contrast, contrastBefore);
    EXPECT_LT(brightRatio, ratio);
    ASSERT_EQ(27, ClickNext());
    EXPECT_DOUBLE_EQ(brightRatio, vd->m_lcdAlmostWhiteAdjMax / vd->m_lcdPureWhiteAdjMax);
    // The room-lighting scale runs from the twins' whites (lowest and full
    // backlight): the user dims the backlight until the marker sits in the
    // middle of the moderate third.
    auto* room = dynamic_cast<CViewLcdBrightness*>(program.ShownPage());
    ASSERT_NE(room, nullptr);
    TurnBrightnessForTheRoom(room, "lcd-path-room-lighting");
    EXPECT_LT(m_knobs.brightness, 100);
    EXPECT_GT(m_knobs.brightness, 0);
    ASSERT_EQ(kPatchMeasuringPage, ClickNext());
    // The page kept the white the screen shows at the knobs' last place.
    const double white = m_display->Steady(255, 255, 255).Y / 3.42596;
    EXPECT_NEAR(white, vd->m_lastBrightWhite, 0.02 * white);
}

TEST_F(LcdPath, NeutralContrastGoesStraightToTheRoomLighting)
{
    // At neutral contrast 95 % grey stays well under white: no clipping on
    // either measuring page, so neither twin is shown.
    ASSERT_NE(GoTo<CViewLcdMeasureCont>(22), nullptr);
    Turn(0, 50);
    ASSERT_EQ(24, MeasureAndGoOn("lcd-path-neutral-contrast"));
    EXPECT_EQ(0, vd->m_lcdMinClip);
    EXPECT_LT(vd->m_lcdAlmostWhiteMin / vd->m_lcdPureWhiteMin, 0.95);
    Turn(100, 50);
    ASSERT_EQ(27, MeasureAndGoOn("lcd-path-neutral-brightness"));
    EXPECT_EQ(0, vd->m_lcdMaxClip);
    // Full backlight: the brightest white is the model's own.
    EXPECT_NEAR(220.0 / 3.42596, vd->m_lcdPureWhiteMax, 0.02 * 220.0 / 3.42596);
    auto* room = dynamic_cast<CViewLcdBrightness*>(program.ShownPage());
    ASSERT_NE(room, nullptr);
    TurnBrightnessForTheRoom(room, "lcd-path-neutral-room-lighting");
    ASSERT_EQ(kPatchMeasuringPage, ClickNext());
    EXPECT_LT(vd->m_lastBrightWhite, vd->m_lcdPureWhiteMax);
    EXPECT_GT(vd->m_lastBrightWhite, vd->m_lcdPureWhiteMin);
}
