// The CRT black-level pages driven as a user would: Measure, Cancel and
// Skip clicked with the pointer, the low-range warning answered with its
// buttons, Next and Back through the view's arrows; readings scripted where
// a case needs exact values, and the virtual display's brightness turned by
// the test until the brightness page's marker sits in its band.
#include "tests/display/MeasuringPageTestSupport.h"
#include "tests/support/Ticker.h"

#include "controls/MButton.h"
#include "controls/RangeReadoutCtrl.h"
#include "core/wx/Preferences.h"
#include "display/ViewBlackLevelPages.h"
#include "display/ViewMeasureIds.h"
#include "instruments/sim/VirtualDisplay.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

using disptest::MeasuringPageTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

// Adds to the measuring-page fixture a way to press Next when a modal warning will come up, since
// the test body cannot go on until that warning is answered.
class BlackLevelPages : public MeasuringPageTest
{
protected:
    BlackLevelPages() : MeasuringPageTest("blacklevel", 1) {}
    // A wrapped text on one line.
    static wxString Flat(wxString text)
    {
        // Where a label wraps depends on the font, so the breaks are turned back into blanks
        // before comparing.
        text.Replace("\n", " ");
        return text;
    }
    // Next through the view's arrow, a modal warning answered by button.
    void ClickNextAnswering(wxWindowID answer, const std::string& shot = {})
    {
        bool answered = false;
        CTicker ticker([&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* d = dynamic_cast<CLowRangeMsg*>(w); d && d->IsModal()) {
                    if (!shot.empty())
                        SaveWindowPng(d, shot);
                    // Read before the click, while the dialog still exists.
                    m_lastWarning = d->GetTitle();
                    // A click that fails returns false, so the ticker tries again at its next
                    // tick.
                    answered = PointerClick(d->FindWindow(answer));
                    return answered;
                }
            return false;
        });
        ASSERT_TRUE(PointerClick(program.NextButton()));
        ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }, 8000ms));
        EXPECT_TRUE(answered);
        PumpEvents();
    }

    // Title of the warning answered last. It is not cleared between calls.
    wxString m_lastWarning;
};

} // namespace

TEST_F(BlackLevelPages, LightestBlackKeepsTheHighestOfThreeReadings)
{
    auto* page = GoTo<CViewLightestBlackDlg>(28);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ("Measure Lightest Black", program.TitleText());
    ASSERT_NE(page->GetPane(), nullptr);
    EXPECT_EQ(IDD_VIEW_LIGHTEST_BLACK_CRT, page->GetPane()->GetTemplateId());
    EXPECT_EQ("Adjust your contrast to its highest setting (100%).", Flat(Text(page, IDC_VIEW_STEP1)));
    EXPECT_EQ("Measure", Text(page, IDC_VIEW_MEASURE));
    EXPECT_TRUE(Shown(page, IDC_VIEW_SKIP_HINT));
    EXPECT_FALSE(Shown(page, IDC_VIEW_COMPLETE));
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    // The controls follow the pane directly.
    EXPECT_LT(Item(page, IDC_VIEW_SKIP)->GetPosition().y - page->GetPane()->GetSafeWindow()->GetRect().GetBottom(),
              page->GetSafeWindow()->ConvertDialogToPixels(wxSize(0, 12)).y);
    SaveWindowPng(frame, "crt-lightest-black-idle");

    Script({0.21, 0.19, 0.20});
    // Holding the third reading freezes the run at a known point, so that the look of a
    // measurement in progress can be checked without a race.
    m_script->holdFrom = 3; // the third reading waits
    ASSERT_TRUE(PointerClick(Item(page, IDC_VIEW_MEASURE)));
    // The count reaches 3 while the third reading is still held, so it tells of readings begun,
    // not of readings finished.
    ASSERT_TRUE(WaitFor([&] { return m_script->measures >= 3; }, 8000ms));
    m_ticks.Pass(2);
    EXPECT_EQ("Measuring sample 3 of 3...", Text(page, IDC_VIEW_SAMPLE));
    EXPECT_EQ(3, dynamic_cast<wxGauge*>(Item(page, IDC_VIEW_PROGRESS))->GetValue());
    EXPECT_EQ("Cancel", Text(page, IDC_VIEW_MEASURE));
    EXPECT_EQ(101, page->GetReadingMode());
    EXPECT_FALSE(Shown(page, IDC_VIEW_SKIP_HINT));
    EXPECT_TRUE(program.Shell().IsMeasuringLook());
    SaveWindowPng(frame, "crt-lightest-black-measuring");
    // Lets the held reading return; the run then ends by itself after its third sample.
    m_script->release.Set();
    ASSERT_TRUE(Stopped(page));
    // The highest value comes first in the script, so a page that kept the last reading would show
    // 0.20 here and one that averaged would show 0.20 too.
    EXPECT_DOUBLE_EQ(0.21, page->GetLightestY());
    EXPECT_TRUE(page->HasResult());
    EXPECT_EQ("Remeasure", Text(page, IDC_VIEW_MEASURE));
    EXPECT_TRUE(Shown(page, IDC_VIEW_COMPLETE));
    EXPECT_TRUE(Shown(page, IDC_VIEW_CHECK));
    EXPECT_FALSE(Shown(page, IDC_VIEW_SAMPLE));
    EXPECT_FALSE(Item(page, IDC_VIEW_STEP1)->IsEnabled());
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    EXPECT_FALSE(program.Shell().IsMeasuringLook());
    SaveWindowPng(frame, "crt-lightest-black-done");

    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 29; }));
    // The page hands its result to the document when it is left.
    EXPECT_DOUBLE_EQ(0.21, vd->m_lightestBlack);
}

TEST_F(BlackLevelPages, CancelAfterTwoReadingsLeavesNoResult)
{
    // Set before the page is entered, so that it opens with a result and offers "Remeasure".
    vd->m_lightestBlack = 0.5; // an earlier result
    auto* page = GoTo<CViewLightestBlackDlg>(28);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->HasResult());
    EXPECT_EQ("Remeasure", Text(page, IDC_VIEW_MEASURE));
    Script({0.21, 0.19, 0.20});
    // Without the hold the run could finish before the pointer reaches Cancel, and there would be
    // a result after all.
    m_script->holdFrom = 3;
    ASSERT_TRUE(PointerClick(Item(page, IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return m_script->measures >= 3; }, 8000ms));
    ASSERT_TRUE(PointerClick(Item(page, IDC_VIEW_MEASURE))); // Cancel
    EXPECT_FALSE(page->IsMeasuring());
    // Starting a run gives up the earlier 0.5, and cancelling does not bring it back; the two
    // readings already taken count for nothing.
    EXPECT_FALSE(page->HasResult());
    EXPECT_FALSE(program.NextButton()->IsEnabled());
    EXPECT_TRUE(program.BackButton()->IsEnabled());
    EXPECT_EQ("Measure", Text(page, IDC_VIEW_MEASURE));
    EXPECT_EQ("", Text(page, IDC_VIEW_SAMPLE));
    // Leaving stores "no result".
    ASSERT_TRUE(PointerClick(program.BackButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 19; }));
    // -1 is the document's mark for "not measured". It replaces the earlier 0.5 on the way out,
    // even by Back.
    EXPECT_EQ(-1.0, vd->m_lightestBlack);
}

TEST_F(BlackLevelPages, SkipGoesToThePatchPage)
{
    vd->m_lightestBlack = 0.5;
    auto* page = GoTo<CViewLightestBlackDlg>(28);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PointerClick(Item(page, IDC_VIEW_SKIP)));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 33; }));
    // Skip discards an earlier result as well, and goes straight to page 33 without the
    // darkest-black and brightness pages.
    EXPECT_EQ(-1.0, vd->m_lightestBlack);
}

TEST_F(BlackLevelPages, LightestBlackInstructionsPerDisplay)
{
    // The pane depends on the display type and, for type 2 alone, on whether a brightest white is
    // already known: -1 gives the first LCD text and 80 the "still in position" one. Type 0 keeps
    // the CRT text even with a white of 80.
    struct Case
    {
        int type;
        double white;
        int pane;
        const char* first;
    };
    const Case cases[] = {
        {1, -1.0, IDD_VIEW_LIGHTEST_BLACK_CRT, "Adjust your contrast to its highest setting (100%)."},
        {0, 80.0, IDD_VIEW_LIGHTEST_BLACK_CRT, "Adjust your contrast to its highest setting (100%)."},
        {2, -1.0, IDD_VIEW_LIGHTEST_BLACK_LCD, "Adjust the brightness to its highest setting (100%)."},
        {2, 80.0, IDD_VIEW_LIGHTEST_BLACK_LCD_AGAIN,
         "Confirm that the device is still in position and in good contact with the screen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        // Each case starts from another page, so that page 28 is entered afresh after the
        // document's type and white have changed.
        program.Shell().GoToPage(0, 0);
        PumpEvents();
        vd->m_viewDisplayType = c.type;
        vd->m_brightestWhite = c.white;
        auto* page = GoTo<CViewLightestBlackDlg>(28);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->GetPane(), nullptr);
        EXPECT_EQ(c.pane, page->GetPane()->GetTemplateId());
        EXPECT_EQ(c.first, Flat(Text(page, IDC_VIEW_STEP1)));
        if (c.pane == IDD_VIEW_LIGHTEST_BLACK_LCD_AGAIN)
            SaveWindowPng(frame, "crt-lightest-black-lcd-again");
    }
}

TEST_F(BlackLevelPages, DarkestBlackAndTheLowRangeWarning)
{
    // One row for each pair of display type and answer. Continue leads to page 30 for type 1 and
    // to 33 for type 2, while Try Again returns to page 28 for both.
    struct Case
    {
        int type;
        wxWindowID answer;
        int next;
        const char* caption;
    };
    const Case cases[] = {
        {1, wxID_OK, 30, "Low Range Warning!"},
        {1, wxID_CANCEL, 28, "Low Range Warning!"},
        {2, wxID_OK, 33, "LCD Low Range Warning!"},
        {2, wxID_CANCEL, 28, "LCD Low Range Warning!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        vd->m_viewDisplayType = c.type;
        auto* page = GoTo<CViewDarkestBlackDlg>(29);
        ASSERT_NE(page, nullptr);
        // (Leaving the lightest-black page without a result stored -1.)
        vd->m_lightestBlack = 0.21;
        EXPECT_EQ("Measure Darkest Black", program.TitleText());
        Script({0.21, 0.19, 0.20});
        ASSERT_TRUE(PointerClick(Item(page, IDC_VIEW_MEASURE)));
        ASSERT_TRUE(Stopped(page));
        // This page keeps the lowest reading, 0.19, and as its range the spread of the three: 0.21
        // - 0.19 = 0.02. With a lightest black of 0.21 the distance between the two blacks is also
        // just 0.02, which brings up the warning.
        EXPECT_DOUBLE_EQ(0.19, page->GetBlackMin());
        EXPECT_NEAR(0.02, page->GetBlackRange(), 1e-12);
        ASSERT_NO_FATAL_FAILURE(
            ClickNextAnswering(c.answer, c.answer == wxID_OK ? "crt-low-range-" + std::to_string(c.type) : ""));
        EXPECT_EQ(c.caption, m_lastWarning);
        ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == c.next; }));
        // The result is stored whichever button answered the warning.
        EXPECT_DOUBLE_EQ(0.19, vd->m_darkestBlack);
        EXPECT_NEAR(0.02, vd->m_darkestBlackRange, 1e-12);
    }
    // A wide range goes on to the brightness page without a warning.
    vd->m_viewDisplayType = 1;
    auto* page = GoTo<CViewDarkestBlackDlg>(29);
    ASSERT_NE(page, nullptr);
    // Against the darkest black of 0.19 left by the last case this gives a distance of 1.81, so
    // Next raises no warning and a plain click is enough.
    vd->m_lightestBlack = 2.0;
    // Nothing is measured on this visit; the result comes from the value the document already
    // holds.
    EXPECT_TRUE(page->HasResult());
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 32; }));
}

TEST_F(BlackLevelPages, LcdLowRangeTextsComeFromTheStringTable)
{
    // The dialogs are built but not shown, which is enough to read their titles and labels. Being
    // local objects, they are destroyed when the test returns.
    CLowRangeMsg lcd(IDD_VIEW_LOW_RANGE_LCD, frame);
    EXPECT_EQ("LCD Low Range Warning!", lcd.GetTitle());
    // The ampersand marks the keyboard mnemonic and is part of what GetLabel returns. The LCD
    // buttons have one and the CRT buttons do not.
    EXPECT_EQ("&Continue", lcd.FindWindow(wxID_OK)->GetLabel());
    EXPECT_EQ("&Try Again", lcd.FindWindow(wxID_CANCEL)->GetLabel());
    wxString first = lcd.FindWindow(IDC_VIEW_LOW_TEXT1)->GetLabel();
    first.Replace("\n", " ");
    EXPECT_EQ("The measured black range of your monitor is very low.", first);
    CLowRangeMsg crt(IDD_VIEW_LOW_RANGE_CRT, frame);
    EXPECT_EQ("Low Range Warning!", crt.GetTitle());
    EXPECT_EQ("Continue", crt.FindWindow(wxID_OK)->GetLabel());
    EXPECT_EQ("Try Again", crt.FindWindow(wxID_CANCEL)->GetLabel());
}

TEST_F(BlackLevelPages, BrightnessTurnedUntilTheMarkerSitsInTheBand)
{
    // The simulated colorimeter reads the virtual CRT on a clock that moves
    // only when the instrument waits.
    CProofViewDoc::SetSensorDeviceFactory(nullptr);
    WriteProfileInt("Simulation", "Instruments", 1);
    // Declared before the virtual display is switched on, since that display uses it until the
    // switch back at the end.
    CManualWaitClock clock;
    UseVirtualDisplay(true, VirtualDisplayKind::Crt, clock);
    auto display = SimulatedVirtualDisplay();
    ASSERT_NE(display, nullptr);
    VirtualDisplayControls knobs = VirtualDisplayControls::Neutral(VirtualDisplayKind::Crt);
    // The darkest black belongs to the lowest brightness, so the knob starts at 0 and is turned up
    // only after that reading.
    knobs.brightness = 0;
    display->SetControls(knobs);
    // The darkest black, as the earlier page measured it.
    ASSERT_TRUE(vd->OpenSensor().IsDone());
    display->ShowPatch(0, 0, 0);
    // Uses mode 100, the same mode the brightness page is checked for below, so the two sets of
    // readings can be compared.
    ASSERT_EQ(1, vd->RequestReading(100));
    // The request only starts the reading; the value can be fetched once the sensor is idle again.
    vd->WaitWhileSensorBusy();
    _viewReading dark{};
    ASSERT_TRUE(vd->GetReading(&dark).IsTaken());
    vd->m_darkestBlack = dark.Y;
    vd->m_darkestBlackRange = 0.02;
    vd->m_lightestBlack = dark.Y + 1.0;

    auto* page = GoTo<CViewBrightnessDlg>(32);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ("Set Brightness", program.TitleText());
    // The band: darkest + 0.04 ± 0.01 over the span darkest .. darkest + 0.08.
    EXPECT_EQ(37, page->GetBandLowPercent());
    EXPECT_EQ(62, page->GetBandHighPercent());
    ASSERT_NE(page->GetReadout(), nullptr);
    EXPECT_FALSE(Shown(page, IDC_VIEW_READOUT));
    EXPECT_TRUE(Shown(page, IDC_VIEW_HINT));
    SaveWindowPng(frame, "crt-brightness-idle");

    // Turned up before Measure is clicked, so that the very first reading lies above the band.
    knobs.brightness = 100;
    display->SetControls(knobs);
    ASSERT_TRUE(PointerClick(Item(page, IDC_VIEW_MEASURE)));
    EXPECT_EQ("Done", Text(page, IDC_VIEW_MEASURE));
    EXPECT_EQ(100, page->GetReadingMode());
    ASSERT_TRUE(WaitFor([&] { return page->HasResult() != 0; }, 8000ms));
    // The percentage is not clamped to the scale, so a reading beyond the span gives more than
    // 100.
    EXPECT_GT(page->PercentOf(page->GetMeasuredY()), 100); // far too bright
    // The user turns the knob down a step at a time, looking at the marker.
    auto inBand = [&] {
        const int p = page->PercentOf(page->GetMeasuredY());
        // Both ends of the band belong to it.
        return p >= page->GetBandLowPercent() && p <= page->GetBandHighPercent();
    };
    int turns = 0;
    // Ends at the band, at brightness 0 or after 100 turns, whichever comes first, so a marker
    // that never arrives fails the assertion below instead of looping forever.
    while (!inBand() && knobs.brightness > 0 && turns < 100) {
        ++turns;
        knobs.brightness -= 1;
        display->SetControls(knobs);
        // Two readings, so that one taken wholly under the new setting is in.
        const double before = page->GetMeasuredY();
        // A new reading is recognised by its value differing from the previous one. The first to
        // arrive may have begun before the knob was turned, hence the second wait.
        ASSERT_TRUE(WaitFor([&] { return page->GetMeasuredY() != before; }, 8000ms));
        const double next = page->GetMeasuredY();
        ASSERT_TRUE(WaitFor([&] { return page->GetMeasuredY() != next; }, 8000ms));
    }
    ASSERT_TRUE(inBand()) << knobs.brightness;
    EXPECT_TRUE(Shown(page, IDC_VIEW_READOUT));
    EXPECT_TRUE(Shown(page, IDC_VIEW_GOOD));
    // The read-out is given the whole percentage from PercentOf, not the exact ratio.
    EXPECT_DOUBLE_EQ(double(page->PercentOf(page->GetMeasuredY())), page->GetReadout()->GetValue());
    SaveWindowPng(frame, "crt-brightness-in-band");
    ASSERT_TRUE(PointerClick(Item(page, IDC_VIEW_MEASURE))); // Done
    // Read after Done, when no further reading can replace it, to compare with what Next stores.
    const double kept = page->GetMeasuredY();
    EXPECT_FALSE(page->IsMeasuring());
    EXPECT_TRUE(page->HasResult());
    EXPECT_TRUE(program.NextButton()->IsEnabled());
    SaveWindowPng(frame, "crt-brightness-done");
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 33; }));
    EXPECT_DOUBLE_EQ(kept, vd->m_lastBright);
    // The sensor is closed before the virtual display it reads is switched off.
    vd->CloseSensor(1);
    UseVirtualDisplay(false);
}

TEST_F(BlackLevelPages, EscapeStopsTheBrightnessRunKeepingTheLastReading)
{
    // The span starts at the darkest black and is 0.08 wide, here 0.10 to 0.18. A reading of 0.15
    // lies 0.05 / 0.08 = 62.5 % along it, truncated to 62.
    vd->m_darkestBlack = 0.10;
    vd->m_darkestBlackRange = 0.0;
    auto* page = GoTo<CViewBrightnessDlg>(32);
    ASSERT_NE(page, nullptr);
    m_script->reading = {0.15, 0.31, 0.32};
    ASSERT_TRUE(PointerClick(Item(page, IDC_VIEW_MEASURE)));
    ASSERT_TRUE(WaitFor([&] { return page->HasResult() != 0; }, 8000ms));
    EXPECT_EQ(62, page->PercentOf(0.15));
    m_script->reading = {0.05, 0.31, 0.32}; // below the span: a negative percent
    wxUIActionSimulator keys;
    // Held down until the run has stopped and released only then, so the page finds it pressed
    // whenever it looks.
    keys.KeyDown(WXK_ESCAPE);
    ASSERT_TRUE(Stopped(page));
    keys.KeyUp(WXK_ESCAPE);
    EXPECT_TRUE(page->HasResult());
    const double last = page->GetMeasuredY();
    // The script changed while the run was going, so either value may have been the last one
    // taken. The test accepts both and checks that this same value reaches the document.
    EXPECT_TRUE(last == 0.15 || last == 0.05);
    // -0.05 / 0.08 is -62.5 %, and truncation goes towards zero, giving -62 where rounding down
    // would give -63. Above the span, 0.13 / 0.08 gives 162 in the same way.
    EXPECT_EQ(-62, page->PercentOf(0.05));
    EXPECT_EQ(162, page->PercentOf(0.23));
    ASSERT_TRUE(PointerClick(program.NextButton()));
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 33; }));
    EXPECT_DOUBLE_EQ(last, vd->m_lastBright);
}
