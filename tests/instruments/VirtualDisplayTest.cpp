// The virtual display: anchored on lcms2's sRGB, moved by a real profile's
// 'vcgt' loaded into the simulated video card, by the LCD and CRT controls,
// and settling in virtual time.

#include "instruments/sim/VirtualDisplay.h"
#include "tests/engine/EngineTestUtil.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

using namespace enginetest;

namespace {

using ms = std::chrono::milliseconds;

void ExpectRelative(const DisplayXYZ& got, const DisplayXYZ& want, double rel, const std::string& what)
{
    const double floor = 1e-9;
    EXPECT_NEAR(got.X, want.X, rel * std::max(std::fabs(want.X), floor)) << what;
    EXPECT_NEAR(got.Y, want.Y, rel * std::max(std::fabs(want.Y), floor)) << what;
    EXPECT_NEAR(got.Z, want.Z, rel * std::max(std::fabs(want.Z), floor)) << what;
}

// lcms2's sRGB to XYZ, taken back from its D50 connection space to the
// profile's own white, at white luminance Yw.
class LcmsSrgb
{
public:
    LcmsSrgb()
    {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHPROFILE xyz = cmsCreateXYZProfile();
        m_transform = cmsCreateTransform(srgb, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        cmsCloseProfile(srgb);
        cmsCloseProfile(xyz);
        cmsCIExyY d65;
        cmsWhitePointFromTemp(&d65, 6504);
        cmsxyY2XYZ(&m_white, &d65);
    }
    ~LcmsSrgb() { cmsDeleteTransform(m_transform); }
    DisplayXYZ operator()(double r, double g, double b, double Yw) const
    {
        const double in[3] = {r, g, b};
        cmsCIEXYZ d50{}, out{};
        cmsDoTransform(m_transform, in, &d50, 1);
        cmsAdaptToIlluminant(&out, cmsD50_XYZ(), &m_white, &d50);
        return {out.X * Yw, out.Y * Yw, out.Z * Yw};
    }

private:
    cmsHTRANSFORM m_transform = nullptr;
    cmsCIEXYZ m_white{};
};

double Cx(const DisplayXYZ& c) { return c.X / (c.X + c.Y + c.Z); }
double Cy(const DisplayXYZ& c) { return c.Y / (c.X + c.Y + c.Z); }

// A profile's 'vcgt' through the engine, as 3 x 256 16-bit entries.
bool LoadVcgt(const fs::path& path, std::uint16_t* ramp768)
{
    auto loader = NewLoader();
    auto profile = Open(loader.Get(), path);
    auto instance = NewInstance();
    auto pf = Query<ICmsProfileFile>(instance.Get(), IID_ICmsProfileFile);
    if (!profile || !pf)
        return false;
    CmsPtr<ICmsUnknown> view;
    if (FAILED(pf->GetDisplayView(profile.Get(), view.Out())))
        return false;
    auto table = Query<ICmsGammaTable>(view.Get(), IID_ICmsGammaTable);
    if (!table)
        return false;
    for (int c = 0; c < 3; ++c) {
        std::uint32_t count = 0, *values = nullptr;
        if (FAILED(table->GetChannel(c, &count, &values)))
            return false;
        TaskPtr<std::uint32_t> hold(values);
        if (count != 256)
            return false;
        for (int i = 0; i < 256; ++i)
            ramp768[c * 256 + i] = std::uint16_t(values[i] >> 16);
    }
    return true;
}

} // namespace

TEST(VirtualDisplay, SrgbModelMatchesLcms2WithinAThousandth)
{
    auto card = std::make_shared<CSimulatedRampBackend>();
    CManualWaitClock clock;
    const double Yw = 160.0;
    CVirtualDisplay display(VirtualDisplayModel::Srgb(Yw), clock, card);
    const LcmsSrgb lcms;
    const int table[][3] = {{255, 255, 255}, {0, 0, 0},       {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                            {128, 128, 128}, {10, 10, 10},    {1, 0, 0},     {64, 200, 17}, {250, 3, 128},
                            {33, 66, 99},    {200, 100, 250}, {5, 240, 240}, {191, 191, 0}, {12, 180, 77}};
    for (const auto& rgb : table) {
        const DisplayXYZ got = display.Steady(rgb[0], rgb[1], rgb[2]);
        const DisplayXYZ want = lcms(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, Yw);
        ExpectRelative(got, want, 1e-3,
                       "rgb " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]));
    }
    // What the patch shows is what a colorimeter sees, in cd/m².
    display.ShowPatch(255, 255, 255);
    EXPECT_NEAR(display.Emitted(clock.Now()).Y, Yw, 1e-9);
}

TEST(VirtualDisplay, Gamma5000KRampMovesTheWhiteAsTheModelPredicts)
{
    std::uint16_t ramp[768];
    ASSERT_TRUE(LoadVcgt(ColordDir() / "Gamma5000K.icc", ramp));
    auto card = std::make_shared<CSimulatedRampBackend>();
    CManualWaitClock clock;
    CVirtualDisplay display(VirtualDisplayModel::Srgb(100.0), clock, card);
    display.ShowPatch(255, 255, 255);
    const DisplayXYZ before = display.Emitted(clock.Now());
    ASSERT_TRUE(WriteRamp256(*card, RampArea{}, ramp));
    const DisplayXYZ after = display.Emitted(clock.Now());

    // The prediction: the card's outputs for 255 through lcms2's sRGB.
    const LcmsSrgb lcms;
    ExpectRelative(after, lcms(ramp[255] / 65535.0, ramp[511] / 65535.0, ramp[767] / 65535.0, 100.0), 1e-3, "white");
    // A warmer, dimmer white: blue cut most.
    EXPECT_LT(after.Y, before.Y);
    EXPECT_GT(Cx(after), Cx(before) + 0.01);
    EXPECT_GT(Cy(after), Cy(before));
    // McCamy's estimate of the correlated colour temperature: the ramp
    // scales encoded drive values, so on an sRGB screen the white ends
    // near 3900 K, well below the 6500 K it started at.
    const auto cct = [](const DisplayXYZ& c) {
        const double n = (Cx(c) - 0.3320) / (0.1858 - Cy(c));
        return 449.0 * n * n * n + 3525.0 * n * n + 6823.3 * n + 5520.33;
    };
    EXPECT_NEAR(cct(before), 6500.0, 50.0);
    EXPECT_NEAR(cct(after), 3930.0, 100.0);
    // A grey goes through the same ramp entries.
    const DisplayXYZ grey = display.Steady(100, 100, 100);
    ExpectRelative(grey, lcms(ramp[100] / 65535.0, ramp[356] / 65535.0, ramp[612] / 65535.0, 100.0), 1e-3, "grey");
}

namespace {

enum Move
{
    Down = -1,
    Same = 0,
    Up = 1
};

Move Compare(double after, double before, double tolerance)
{
    if (after > before + tolerance)
        return Up;
    if (after < before - tolerance)
        return Down;
    return Same;
}

struct ControlCase
{
    const char* name;
    VirtualDisplayKind kind;
    void (*turn)(VirtualDisplayControls&);
    Move black, white, whiteX, whiteY, midGrey;
};

} // namespace

// Xvfb reports an all-zero ramp until someone sets one; the screen it
// stands for shows the values unchanged, as with no readable ramp at all.
TEST(VirtualDisplay, AnAllZeroRampPassesTheValuesThrough)
{
    auto card = std::make_shared<CSimulatedRampBackend>();
    CManualWaitClock clock;
    CVirtualDisplay display(VirtualDisplayModel::Srgb(100.0), clock, card);
    const DisplayXYZ unset = display.Steady(255, 255, 255);
    const std::vector<std::uint16_t> zeros(768, 0);
    ASSERT_TRUE(WriteRamp256(*card, RampArea{}, zeros.data()));
    ExpectRelative(display.Steady(255, 255, 255), unset, 1e-9, "white");
    EXPECT_NEAR(unset.Y, 100.0, 0.5);
    // One channel set is a ramp like any other.
    std::vector<std::uint16_t> blueOnly(768, 0);
    for (int i = 0; i < 256; ++i)
        blueOnly[512 + i] = std::uint16_t(i * 257);
    ASSERT_TRUE(WriteRamp256(*card, RampArea{}, blueOnly.data()));
    EXPECT_LT(display.Steady(255, 255, 255).Y, unset.Y / 2);
}

TEST(VirtualDisplay, ControlsMoveBlackWhiteAndWhitePointAsThePagesExpect)
{
    using K = VirtualDisplayKind;
    // A gain moves the white away from its primary: along x for red, along
    // y for green (their other coordinate is close to the white's).
    const ControlCase cases[] = {
        // LCD: the backlight scales white and black alike.
        {"lcd brightness down", K::Lcd, [](VirtualDisplayControls& c) { c.brightness = 40; }, Down, Down, Same, Same, Down},
        // Contrast is a drive gain that clips: more leaves white, lifts greys.
        {"lcd contrast up", K::Lcd, [](VirtualDisplayControls& c) { c.contrast = 80; }, Same, Same, Same, Same, Up},
        {"lcd contrast down", K::Lcd, [](VirtualDisplayControls& c) { c.contrast = 20; }, Same, Down, Same, Same, Down},
        {"lcd red gain down", K::Lcd, [](VirtualDisplayControls& c) { c.gain[0] = 80; }, Same, Down, Down, Same, Down},
        {"lcd blue gain down", K::Lcd, [](VirtualDisplayControls& c) { c.gain[2] = 80; }, Same, Down, Up, Up, Down},
        {"lcd green gain down", K::Lcd, [](VirtualDisplayControls& c) { c.gain[1] = 80; }, Same, Down, Same, Down, Down},
        // CRT: brightness is the black offset, contrast the white.
        {"crt brightness up", K::Crt, [](VirtualDisplayControls& c) { c.brightness = 70; }, Up, Up, Same, Same, Up},
        {"crt brightness down", K::Crt, [](VirtualDisplayControls& c) { c.brightness = 30; }, Same, Down, Same, Same, Down},
        {"crt contrast up", K::Crt, [](VirtualDisplayControls& c) { c.contrast = 70; }, Same, Up, Same, Same, Up},
        {"crt contrast down", K::Crt, [](VirtualDisplayControls& c) { c.contrast = 30; }, Same, Down, Same, Same, Down},
        {"crt red drive up", K::Crt, [](VirtualDisplayControls& c) { c.gain[0] = 70; }, Same, Up, Up, Up, Up},
        {"crt blue drive down", K::Crt, [](VirtualDisplayControls& c) { c.gain[2] = 30; }, Same, Down, Up, Up, Down},
    };
    auto card = std::make_shared<CSimulatedRampBackend>();
    CManualWaitClock clock;
    for (const ControlCase& c : cases) {
        CVirtualDisplay display(c.kind == K::Crt ? VirtualDisplayModel::Crt() : VirtualDisplayModel::Lcd(), clock, card);
        const VirtualDisplayModel model = display.Model();
        const DisplayXYZ black0 = display.Steady(0, 0, 0), white0 = display.Steady(255, 255, 255);
        const DisplayXYZ grey0 = display.Steady(128, 128, 128);
        // Neutral controls show the model's own white and black.
        EXPECT_NEAR(white0.Y, model.whiteLuminance, 1e-9) << c.name;
        EXPECT_NEAR(Cx(white0), model.white[0], 1e-9) << c.name;
        EXPECT_NEAR(Cy(white0), model.white[1], 1e-9) << c.name;
        EXPECT_NEAR(black0.Y, model.blackLuminance, 1e-9) << c.name;
        VirtualDisplayControls k = display.Controls();
        c.turn(k);
        display.SetControls(k);
        const DisplayXYZ black1 = display.Steady(0, 0, 0), white1 = display.Steady(255, 255, 255);
        const DisplayXYZ grey1 = display.Steady(128, 128, 128);
        EXPECT_EQ(Compare(black1.Y, black0.Y, 1e-3 * black0.Y), c.black) << c.name;
        EXPECT_EQ(Compare(white1.Y, white0.Y, 1e-3 * white0.Y), c.white) << c.name;
        // Unequal channel gammas and the black's own colour shift the white
        // a little under brightness and contrast; a gain moves it clearly.
        EXPECT_EQ(Compare(Cx(white1), Cx(white0), 3e-3), c.whiteX) << c.name;
        EXPECT_EQ(Compare(Cy(white1), Cy(white0), 3e-3), c.whiteY) << c.name;
        EXPECT_EQ(Compare(grey1.Y, grey0.Y, 1e-3 * grey0.Y), c.midGrey) << c.name;
    }
}

TEST(VirtualDisplay, ControlsAreClampedAndKindSwitchResetsThem)
{
    CManualWaitClock clock;
    CVirtualDisplay display(VirtualDisplayModel::Lcd(), clock, std::make_shared<CSimulatedRampBackend>());
    display.SetControls({-5, 300, {100, 101, -1}});
    EXPECT_EQ(display.Controls(), (VirtualDisplayControls{0, 100, {100, 100, 0}}));
    display.SetKind(VirtualDisplayKind::Crt);
    EXPECT_EQ(display.Controls(), VirtualDisplayControls::Neutral(VirtualDisplayKind::Crt));
    EXPECT_EQ(display.Model().kind, VirtualDisplayKind::Crt);
}

TEST(VirtualDisplay, SettlesInVirtualTime)
{
    auto card = std::make_shared<CSimulatedRampBackend>();
    CManualWaitClock clock;
    CVirtualDisplay display(VirtualDisplayModel::Lcd(), clock, card);
    const ms settle = display.Model().settle;
    ASSERT_GT(settle.count(), 0);
    display.ShowPatch(255, 255, 255);
    clock.Advance(settle);
    const DisplayXYZ white = display.Steady(255, 255, 255), red = display.Steady(200, 20, 10);
    ExpectRelative(display.Emitted(clock.Now()), white, 1e-12, "settled white");

    // A patch change: between the two colours before the settle time, the
    // new colour from it on.
    display.ShowPatch(200, 20, 10);
    for (const ms at : {ms(1), settle / 4, settle / 2, settle - ms(1)}) {
        const DisplayXYZ mid = display.Emitted(clock.Now() + at);
        for (auto [m, a, b] : {std::tuple{mid.X, white.X, red.X}, {mid.Y, white.Y, red.Y}, {mid.Z, white.Z, red.Z}}) {
            EXPECT_LT(m, std::max(a, b)) << at.count();
            EXPECT_GT(m, std::min(a, b)) << at.count();
        }
    }
    EXPECT_LT(display.Emitted(clock.Now() + settle / 4).Y, display.Emitted(clock.Now() + ms(1)).Y);
    ExpectRelative(display.Emitted(clock.Now() + settle), red, 1e-12, "settled red");

    // A control change settles the same way.
    clock.Advance(settle);
    VirtualDisplayControls k = display.Controls();
    k.brightness = 30;
    display.SetControls(k);
    const DisplayXYZ dim = display.Steady(200, 20, 10);
    const double early = display.Emitted(clock.Now() + settle / 2).Y;
    EXPECT_GT(early, dim.Y);
    EXPECT_LT(early, red.Y);
    ExpectRelative(display.Emitted(clock.Now() + settle), dim, 1e-12, "settled dim");

    // A warming LCD starts dimmer and comes up to its steady light.
    clock.Advance(settle);
    display.SetDrift(0.1, ms(60000));
    EXPECT_NEAR(display.Emitted(clock.Now()).Y, 0.9 * dim.Y, 1e-9 * dim.Y);
    EXPECT_NEAR(display.Emitted(clock.Now() + ms(600000)).Y, dim.Y, 1e-4 * dim.Y);
}

TEST(VirtualDisplay, SimulationSwitchSetsTheLightColorimetersRead)
{
    CManualWaitClock clock;
    UseVirtualDisplay(false);
    EXPECT_EQ(SimulatedVirtualDisplay(), nullptr);
    ShowSimulatedPatch(1, 2, 3); // nothing to show it on
    UseVirtualDisplay(true, VirtualDisplayKind::Crt, clock);
    const auto display = SimulatedVirtualDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(SimulatedDisplayLight().get(), display.get());
    EXPECT_EQ(&display->Clock(), &clock);
    EXPECT_EQ(display->Model().kind, VirtualDisplayKind::Crt);
    ShowSimulatedPatch(10, 300, -4);
    EXPECT_EQ(display->Patch(), (std::array<int, 3>{10, 255, 0}));
    // Turning it on again keeps the same display and its controls.
    UseVirtualDisplay(true, VirtualDisplayKind::Lcd, clock);
    EXPECT_EQ(SimulatedVirtualDisplay(), display);
    UseVirtualDisplay(false);
    EXPECT_EQ(SimulatedDisplayLight(), nullptr);
}
