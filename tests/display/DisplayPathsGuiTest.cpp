// The CRT set-up path of the display wizard walked as a user walks it: the
// simulated colorimeter reads the virtual display, the test turns the
// display's knobs as each page asks, clicks Measure (and Done on the
// continuous pages) and Next with the pointer, and each page ends where its
// results say, up to the patch-measuring page.
#include "tests/display/MeasuringPageTestSupport.h"

#include "controls/MButton.h"
#include "core/wx/Preferences.h"
#include "display/ViewBlackLevelPages.h"
#include "display/ViewMeasureIds.h"
#include "instruments/sim/VirtualDisplay.h"

using disptest::MeasuringPageTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

constexpr int kPatchMeasuringPage = 33;

class DisplayPaths : public MeasuringPageTest
{
protected:
    explicit DisplayPaths(int displayType) : MeasuringPageTest("displaypaths", displayType) {}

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
        auto* page = dynamic_cast<CViewReadingsPage*>(view->GetCurrentPage());
        EXPECT_NE(page, nullptr);
        if (!page)
            return -1;
        const int from = doc->GetCurrentPageId();
        const bool continuous = dynamic_cast<CViewReadoutPage*>(page) != nullptr;
        EXPECT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE)));
        if (continuous) {
            EXPECT_TRUE(WaitFor([&] { return page->HasResult() != 0; }, 20000ms));
            EXPECT_TRUE(PointerClick(page->GetDlgItem(IDC_VIEW_MEASURE))); // Done
        }
        EXPECT_TRUE(Stopped(page));
        EXPECT_TRUE(page->HasResult());
        EXPECT_TRUE(view->m_pNextButton->IsEnabled());
        SaveWindowPng(frame, shot);
        EXPECT_TRUE(PointerClick(view->m_pNextButton));
        EXPECT_TRUE(WaitFor([&] { return doc->GetCurrentPageId() != from; }, 8000ms));
        return doc->GetCurrentPageId();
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
};

class CrtPath : public DisplayPaths
{
protected:
    CrtPath() : DisplayPaths(1) {}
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
    auto* bright = dynamic_cast<CViewBrightnessDlg*>(view->GetCurrentPage());
    ASSERT_NE(bright, nullptr);
    ASSERT_EQ(kPatchMeasuringPage, MeasureAndGoOn("crt-path-brightness"));
    EXPECT_GT(vd->m_lastBright, vd->m_darkestBlack);
    EXPECT_LE(vd->m_lastBright, vd->m_lightestBlack);
}
