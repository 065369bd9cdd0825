// The "Virtual display" window as a person uses it: pointer clicks on its
// sliders and its LCD/CRT choice move the model the colorimeters read.
#include "instruments/sim/VirtualDisplay.h"
#include "instruments/wx/VirtualDisplayWindow.h"
#include "platform/GammaRamp.h"
#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/uiaction.h>

using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

class VirtualDisplayWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGammaRampBackend(std::make_shared<CSimulatedRampBackend>());
        UseVirtualDisplay(false);
        UseVirtualDisplay(true, VirtualDisplayKind::Lcd, m_clock);
        m_display = SimulatedVirtualDisplay();
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override
    {
        if (CVirtualDisplayWindow* w = FindVirtualDisplayWindow())
            w->Destroy();
        PumpEvents();
        UseVirtualDisplay(false);
        SetGammaRampBackend(nullptr);
    }
    // The settled light of the white patch.
    DisplayXYZ White()
    {
        m_display->ShowPatch(255, 255, 255);
        m_clock.Advance(10s);
        return m_display->Emitted(m_clock.Now());
    }

    CManualWaitClock m_clock;
    std::shared_ptr<CVirtualDisplay> m_display;
};

} // namespace

TEST_F(VirtualDisplayWindowTest, SlidersAndKindMoveTheModel)
{
    CVirtualDisplayWindow* window = ShowVirtualDisplayWindow(nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ShowVirtualDisplayWindow(nullptr), window); // one window
    ASSERT_TRUE(WaitFor([&] { return window->IsShownOnScreen(); }));
    PumpEvents(200ms);
    auto* brightness = FindTyped<wxSlider>(window, "brightness");
    auto* red = FindTyped<wxSlider>(window, "red");
    auto* lcd = FindTyped<wxRadioButton>(window, "lcd");
    auto* crt = FindTyped<wxRadioButton>(window, "crt");
    ASSERT_TRUE(brightness && red && lcd && crt);
    EXPECT_EQ(brightness->GetValue(), 100);
    EXPECT_TRUE(lcd->GetValue());
    SaveWindowPng(window, "virtual-display-lcd");
    const DisplayXYZ white0 = White();

    // A click on the left quarter of the brightness track dims the backlight.
    const wxSize bs = brightness->GetClientSize();
    ASSERT_TRUE(PointerClick(brightness, wxPoint(bs.x / 4, bs.y / 2)));
    ASSERT_TRUE(WaitFor([&] { return m_display->Controls().brightness < 60; }));
    EXPECT_EQ(m_display->Controls().brightness, brightness->GetValue());
    const DisplayXYZ white1 = White();
    EXPECT_LT(white1.Y, 0.7 * white0.Y);

    // The keyboard works too: End puts the red gain at full, Home at zero.
    ASSERT_TRUE(PointerClick(red, wxPoint(red->GetClientSize().x / 2, red->GetClientSize().y / 2)));
    wxUIActionSimulator sim;
    sim.Char(WXK_HOME);
    ASSERT_TRUE(WaitFor([&] { return m_display->Controls().gain[0] == 0; }));
    const DisplayXYZ noRed = White();
    EXPECT_LT(noRed.X / (noRed.X + noRed.Y + noRed.Z), 0.25); // cyan: the red is gone
    SaveWindowPng(window, "virtual-display-lcd-dimmed-no-red");

    // CRT: the knobs start over at its neutral places.
    ASSERT_TRUE(PointerClick(crt));
    ASSERT_TRUE(WaitFor([&] { return m_display->Model().kind == VirtualDisplayKind::Crt; }));
    EXPECT_EQ(m_display->Controls(), VirtualDisplayControls::Neutral(VirtualDisplayKind::Crt));
    EXPECT_EQ(brightness->GetValue(), 50);
    EXPECT_EQ(red->GetValue(), 50);
    EXPECT_NEAR(White().Y, VirtualDisplayModel::Crt().whiteLuminance, 1e-9);

    // A patch shown by the pages appears in the window's swatch.
    m_display->ShowPatch(200, 30, 40);
    ASSERT_TRUE(WaitFor([&] { return window->FindWindow("patch")->GetBackgroundColour() == wxColour(200, 30, 40); }));
    PumpEvents(100ms);
    SaveWindowPng(window, "virtual-display-crt");
}

TEST_F(VirtualDisplayWindowTest, NoWindowWithoutTheSimulation)
{
    UseVirtualDisplay(false);
    EXPECT_EQ(ShowVirtualDisplayWindow(nullptr), nullptr);
}

// Where the knobs go beside a window: right, else left, else below, else
// above, each held on the screen; on a screen the window fills, its top
// right.
TEST(VirtualDisplayPlace, BesideTheWindowWhereThereIsRoom)
{
    const wxRect screen(0, 0, 1280, 1024);
    const wxSize knobs(300, 260);
    const struct
    {
        const char* name;
        wxRect main;
        wxPoint expected;
    } cases[] = {
        {"room on the right", wxRect(0, 0, 800, 600), wxPoint(808, 0)},
        {"room on the left only", wxRect(400, 100, 880, 600), wxPoint(92, 100)},
        {"room below only", wxRect(100, 0, 1100, 700), wxPoint(100, 708)},
        {"room above only", wxRect(100, 400, 1100, 624), wxPoint(100, 132)},
        {"right, held on the screen", wxRect(0, 900, 800, 124), wxPoint(808, 764)},
        {"no room", wxRect(0, 0, 1280, 1024), wxPoint(980, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxPoint at = PlaceBeside(c.main, knobs, screen);
        EXPECT_EQ(c.expected, at) << at.x << "," << at.y;
        EXPECT_TRUE(screen.Contains(wxRect(at, knobs)));
    }
}
