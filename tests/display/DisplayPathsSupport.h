#pragma once
// The display wizard's set-up pages walked as a user walks them: the
// simulated colorimeter reads the virtual display (on the test's clock), the
// test turns the display's knobs as each page asks, clicks Measure (and Done
// on the continuous pages) and Next with the pointer.

#include "tests/display/MeasuringPageTestSupport.h"

#include "controls/MButton.h"
#include "controls/RangeReadoutCtrl.h"
#include "core/wx/Preferences.h"
#include "display/ViewBlackLevelPages.h"
#include "display/ViewLcdAdjustPages.h"
#include "display/ViewLcdMeasurePages.h"
#include "display/ViewMeasureIds.h"
#include "instruments/sim/VirtualDisplay.h"

#include <cmath>
#include <string>

namespace disptest {

using namespace quarel::test;
using namespace std::chrono_literals;

inline constexpr int kPatchMeasuringPage = 33;

class DisplayPathTest : public MeasuringPageTest
{
protected:
    explicit DisplayPathTest(int displayType, const std::string& tag = "displaypaths")
        : MeasuringPageTest(tag, displayType)
    {
    }

    // The simulated colorimeter on a virtual display of kind, knobs at its
    // neutral place.
    void UseSimulatedDisplay(VirtualDisplayKind kind)
    {
        CProofViewDoc::SetSensorDeviceFactory(nullptr);
        WriteProfileInt("Simulation", "Instruments", 1);
        UseVirtualDisplay(true, kind, m_clock);
        m_display = SimulatedVirtualDisplay();
        ASSERT_NE(m_display, nullptr);
        m_knobs = VirtualDisplayControls::Neutral(kind);
        m_display->SetControls(m_knobs);
    }
    void TearDown() override
    {
        if (vd)
            vd->CloseSensor(1);
        MeasuringPageTest::TearDown();
    }
    // Measures on the current page (a continuous page is ended with Done
    // after its first reading), saves a screenshot and clicks Next; returns
    // the page id reached.
    int MeasureAndGoOn(const std::string& shot)
    {
        auto* page = dynamic_cast<CViewReadingsPage*>(program.ShownPage());
        EXPECT_NE(page, nullptr);
        if (!page)
            return -1;
        const int from = program.Shell().GetCurrentPageId();
        const bool continuous = dynamic_cast<CViewReadoutPage*>(page) != nullptr;
        EXPECT_TRUE(ClickMeasure(page));
        if (continuous) {
            EXPECT_TRUE(WaitFor([&] { return page->HasResult() != 0; }, 20000ms));
            EXPECT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE))); // Done
        }
        EXPECT_TRUE(Stopped(page));
        EXPECT_TRUE(page->HasResult());
        EXPECT_TRUE(program.NextButton()->IsEnabled());
        SaveWindowPng(frame, shot);
        EXPECT_TRUE(PointerClick(program.NextButton()));
        EXPECT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() != from; }, 8000ms));
        return program.Shell().GetCurrentPageId();
    }
    void Turn(int brightness, int contrast)
    {
        m_knobs.brightness = brightness;
        m_knobs.contrast = contrast;
        m_display->SetControls(m_knobs);
    }

    CManualWaitClock m_clock;
    std::shared_ptr<CVirtualDisplay> m_display;
    VirtualDisplayControls m_knobs;
    TickedMeasuring m_ticks;
};

class LcdPathTest : public DisplayPathTest
{
protected:
    explicit LcdPathTest(const std::string& tag = "displaypaths") : DisplayPathTest(2, tag) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(DisplayPathTest::SetUp());
        vd->m_roomLighting = 101; // as the white-point page leaves it
        // Three steady readings settle the screen (the count itself is
        // checked with the measuring pages): keeps the walk short.
        WriteProfileInt("Preferences", "LCDMinStableMeasureCount", 3);
        ASSERT_NO_FATAL_FAILURE(UseSimulatedDisplay(VirtualDisplayKind::Lcd));
    }
    // Ratios the adjusting page has shown so far ("Measuring sample n ...").
    static long RatiosShown(CViewLcdAdjustPage* page)
    {
        const wxString text = page->GetDlgItem(IDC_VIEW_SAMPLE)->GetLabel();
        long n = 0;
        const size_t at = text.find_first_of("0123456789");
        if (at != wxString::npos)
            text.Mid(at).BeforeFirst(' ').ToLong(&n);
        return n;
    }
    // Where the marker sits in the page's band: 0 at its left edge, 1 at its right.
    static double PlaceInBand(CViewLcdAdjustPage* page, double ratio)
    {
        double low = 0, high = 0;
        page->GetSpan(&low, &high);
        return (ratio - (low + 0.4 * (high - low))) / (0.2 * (high - low));
    }
    // On a twin: Measure, then the contrast turned a step at a time, looking
    // at the marker, until it sits in the middle of the band (readings are
    // noisy: a marker at the band's edge may leave it at the next one); Done.
    // Returns the ratio kept.
    double TurnContrastIntoTheBand(CViewLcdAdjustPage* page, const std::string& shot)
    {
        EXPECT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
        EXPECT_TRUE(WaitFor([&] { return RatiosShown(page) >= 1; }, 20000ms));
        int turns = 0;
        for (;;) {
            const double value = page->GetReadout()->GetValue();
            const double place = PlaceInBand(page, value);
            if ((place >= 0.25 && place <= 0.75) || turns++ >= 60)
                break;
            // Quick turns while almost white still shows as white.
            const int step = value >= 0.99 ? 5 : 1;
            Turn(m_knobs.brightness, m_knobs.contrast + (place > 0.75 ? -step : step));
            // Two more ratios, so that one measured wholly at the new setting is in.
            const long seen = RatiosShown(page);
            if (!WaitFor([&] { return RatiosShown(page) >= seen + 2; }, 20000ms)) {
                ADD_FAILURE() << "no readings at contrast " << m_knobs.contrast;
                break;
            }
        }
        EXPECT_TRUE(Shown(page, IDC_VIEW_GOOD));
        SaveWindowPng(frame, shot + "-in-band");
        EXPECT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE))); // Done
        EXPECT_TRUE(Stopped(page));
        EXPECT_TRUE(page->HasResult());
        const double kept = page->GetAlmostY() / page->GetPureY();
        const double place = PlaceInBand(page, kept);
        EXPECT_TRUE(place >= 0.0 && place <= 1.0) << kept << " at contrast " << m_knobs.contrast;
        SaveWindowPng(frame, shot + "-done");
        return kept;
    }
    // On the room-lighting page: Measure, then the brightness turned, looking
    // at the marker, until it sits in the middle of the moderate third of the
    // band (20 % to 80 % of the scale); Done.
    void TurnBrightnessForTheRoom(CViewLcdBrightness* page, const std::string& shot)
    {
        CRangeReadoutCtrl* readout = page->GetReadout();
        const auto percent = [&] {
            return (page->GetMeasuredY() - readout->m_dMin) * 100.0 / (readout->m_dMax - readout->m_dMin);
        };
        const double before = page->GetMeasuredY();
        EXPECT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
        EXPECT_TRUE(WaitFor([&] { return page->GetMeasuredY() != before; }, 20000ms));
        int turns = 0;
        while (std::fabs(percent() - 50.0) > 4.0 && turns++ < 60) {
            const int step = std::fabs(percent() - 50.0) > 10.0 ? 5 : 1;
            Turn(m_knobs.brightness + (percent() > 50.0 ? -step : step), m_knobs.contrast);
            // Two readings, so that one taken wholly at the new setting is in.
            for (int i = 0; i < 2; ++i) {
                const double last = page->GetMeasuredY();
                if (!WaitFor([&] { return page->GetMeasuredY() != last; }, 20000ms)) {
                    ADD_FAILURE() << "no readings at brightness " << m_knobs.brightness;
                    return;
                }
            }
        }
        SaveWindowPng(frame, shot + "-centred");
        EXPECT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE))); // Done
        EXPECT_TRUE(Stopped(page));
        EXPECT_TRUE(page->HasResult());
        EXPECT_GE(percent(), 40.0) << "brightness " << m_knobs.brightness;
        EXPECT_LE(percent(), 60.0) << "brightness " << m_knobs.brightness;
        SaveWindowPng(frame, shot + "-done");
    }
    int ClickNext()
    {
        const int from = program.Shell().GetCurrentPageId();
        EXPECT_TRUE(program.NextButton()->IsEnabled());
        EXPECT_TRUE(PointerClick(program.NextButton()));
        EXPECT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() != from; }, 8000ms));
        return program.Shell().GetCurrentPageId();
    }
};

} // namespace disptest
