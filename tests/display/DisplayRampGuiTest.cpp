// Video-card ramps on the X server (Xvfb's XRandR gamma) and on the
// simulated card, through CMonitorGamma and the display document.
#include "tests/display/DisplayTestSupport.h"
#include "tests/display/ProfileOracles.h"

#include "platform/MonitorGamma.h"

#include <array>

#include <wx/display.h>

using disptest::DisplayDocTest;

namespace {

using disptest::FirstMonitor;

using Ramp = std::array<std::uint16_t, 768>;

// Builds three curves laid end to end, entry i of channel c at index 256 * c + i. The channels
// differ from entry 0 on (0, 1, 2), so swapped or shifted channels fail an exact comparison.
Ramp KnownRamp()
{
    Ramp r{};
    // The cap keeps the cast from wrapping. For c = 0, entry 176 is 64944, while entry 177 would
    // be 65667 and wrap to 131; it is held at 65535 instead.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            r[std::size_t(256 * c + i)] = std::uint16_t(std::min(65535, (i * i * (c + 2)) + 17 * i + c));
    return r;
}

class DisplayRamps : public DisplayDocTest
{
};

} // namespace

TEST_F(DisplayRamps, XServerRampLoadsAndReadsBackExactly)
{
    auto x = MakeXRandrRampBackend();
    const RampArea area = FirstMonitor();
    // The check comes before the backend is installed or the card written, so a skipped test
    // leaves both as they were.
    if (x->RampSize(area) <= 0)
        GTEST_SKIP() << "no XRandR gamma on this X server";
    SetGammaRampBackend(x);
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert ? "inverted" : "plain");
        CMonitorGamma gamma;
        gamma.SetInvert(invert);
        ASSERT_EQ(1, gamma.AttachMonitor(&area));
        const Ramp known = KnownRamp();
        ASSERT_EQ(1, gamma.WriteRamp(known.data()));
        Ramp back{};
        ASSERT_EQ(1, gamma.ReadRamp(back.data()));
        // With invert on, this equality holds whether both directions swap bytes or neither does,
        // so it cannot prove the swap. The raw card read below does that.
        EXPECT_EQ(known, back);
        if (invert) {
            // The card holds the swapped bytes: entry 1 of 256 is 0x0001.
            ASSERT_EQ(1, gamma.SetLinearRamp());
            Ramp card{};
            ASSERT_TRUE(ReadRamp256(*x, area, card.data()));
            // Read past CMonitorGamma, straight from the backend: a linear entry 1 of 0x0100
            // becomes 0x0001 with its bytes swapped, and entry 2, 0x0200, becomes 0x0002.
            EXPECT_EQ(0x0001, card[1]);
            EXPECT_EQ(0x0002, card[2]);
        }
    }
}

TEST_F(DisplayRamps, RestorePutsBackTheRampFound)
{
    auto x = MakeXRandrRampBackend();
    const RampArea area = FirstMonitor();
    if (x->RampSize(area) <= 0)
        GTEST_SKIP() << "no XRandR gamma on this X server";
    Ramp zero{};
    Ramp known = KnownRamp();
    // An all-zero ramp is a state to restore like any other. Code that took zeros to mean "nothing
    // saved" would pass with the second ramp and fail with the first.
    for (const Ramp* found : {&zero, &known}) {
        // The found ramp has to be on the card before AttachMonitor and SetLinearRamp run. The
        // linear ramp differs from both found ramps, so a restore that did nothing would show.
        ASSERT_TRUE(WriteRamp256(*x, area, found->data()));
        SetGammaRampBackend(x);
        CMonitorGamma gamma;
        ASSERT_EQ(1, gamma.AttachMonitor(&area));
        ASSERT_EQ(1, gamma.SetLinearRamp());
        ASSERT_EQ(1, gamma.RestoreRamp());
        Ramp card{};
        ASSERT_TRUE(ReadRamp256(*x, area, card.data()));
        EXPECT_EQ(*found, card);
    }
}

TEST_F(DisplayRamps, DocumentRampOnTheXServer)
{
    auto x = MakeXRandrRampBackend();
    const RampArea area = FirstMonitor();
    if (x->RampSize(area) <= 0)
        GTEST_SKIP() << "no XRandR gamma on this X server";
    SetGammaRampBackend(x);
    Ramp zero{};
    ASSERT_TRUE(WriteRamp256(*x, area, zero.data()));
    // The document needs a current monitor before InitMonitorGamma can work on its ramp; the zeros
    // written just above are what RestoreGammaRamp must bring back.
    vd->UpdateCurrentMonitor();
    ASSERT_EQ(1, vd->InitMonitorGamma());
    EXPECT_EQ(1, vd->CanSetGammaRamp());
    const Ramp known = KnownRamp();
    ASSERT_EQ(1, vd->SetGammaRamp(known.data()));
    Ramp card{};
    ASSERT_TRUE(ReadRamp256(*x, area, card.data()));
    EXPECT_EQ(known, card);
    vd->RestoreGammaRamp();
    ASSERT_TRUE(ReadRamp256(*x, area, card.data()));
    EXPECT_EQ(zero, card);

    WriteProfileInt("Preferences", "InvertMonitorRamp", 1);
    // The preference is written first and gamma is initialised again, so that the document works
    // with the new setting. The swapped entry 1 shows that it took effect.
    ASSERT_EQ(1, vd->InitMonitorGamma());
    ASSERT_EQ(1, vd->LoadLinearGammaRamp());
    ASSERT_TRUE(ReadRamp256(*x, area, card.data()));
    EXPECT_EQ(0x0001, card[1]);
    vd->RestoreGammaRamp();
}

// The 256 entries per channel are resampled to 1024 and back, so rounding may move a value by one
// and an exact comparison would be too strict.
TEST_F(DisplayRamps, SimulatedCardOfAnotherSizeRoundTripsWithinOneStep)
{
    auto card = std::make_shared<CSimulatedRampBackend>(1024);
    SetGammaRampBackend(card);
    CMonitorGamma gamma;
    const RampArea area{0, 0, 640, 480};
    ASSERT_EQ(1, gamma.AttachMonitor(&area));
    const Ramp known = KnownRamp();
    ASSERT_EQ(1, gamma.WriteRamp(known.data()));
    Ramp back{};
    ASSERT_EQ(1, gamma.ReadRamp(back.data()));
    // The index printed on failure runs over all three channels: 300 is channel 1, entry 44.
    for (std::size_t i = 0; i < 768; ++i)
        EXPECT_NEAR(known[i], back[i], 1) << i;
    EXPECT_EQ(1, card->RampSize(area) == 1024);
}

TEST_F(DisplayRamps, RefusingCardLeavesTheRampUnsettableAndWritesNothing)
{
    auto card = std::make_shared<CSimulatedRampBackend>();
    // Refusal is switched on before InitMonitorGamma, which must itself report that the ramp
    // cannot be set.
    card->SetRefuseWrites(true);
    SetGammaRampBackend(card);
    vd->UpdateCurrentMonitor();
    EXPECT_EQ(0, vd->InitMonitorGamma());
    EXPECT_EQ(0, vd->CanSetGammaRamp());
    const Ramp known = KnownRamp();
    EXPECT_EQ(0, vd->SetGammaRamp(known.data()));
    EXPECT_EQ(0, vd->SetAndKeepGammaRamp(known.data()));
    // Restoring after a failed initialisation must not write either; the count below covers this
    // call too.
    vd->RestoreGammaRamp();
    EXPECT_EQ(0, card->WriteCount());
}

TEST_F(DisplayRamps, CurrentMonitorFollowsTheMainWindow)
{
    CProofViewDoc::SetMonitorSource([] {
        return std::vector<wxRect>{wxRect(0, 0, 640, 480), wxRect(640, 0, 640, 480)};
    });
    vd->LoadPreferences();
    CProofViewDoc fresh(&program.Shell());
    // The window lies wholly inside the first of two side-by-side monitors, so index 0 is the one
    // right answer.
    frame->SetSize(10, 10, 300, 200);
    quarel::test::PumpEvents();
    EXPECT_EQ(1, fresh.UpdateCurrentMonitor());
    // The return value tells whether the monitor changed: 1 when the fresh document first finds
    // one, 0 when nothing has moved since.
    EXPECT_EQ(0, fresh.UpdateCurrentMonitor());
    EXPECT_EQ(0, fresh.GetCurrentMonitorInfo().monitor);
    EXPECT_EQ(640, fresh.GetCurrentMonitorInfo().right);

    // Twenty monitors at most.
    CProofViewDoc::SetMonitorSource([] { return std::vector<wxRect>(25, wxRect(0, 0, 10, 10)); });
    EXPECT_EQ(20u, CProofViewDoc::GetMonitorRects().size());
}

TEST_F(DisplayRamps, FillCoversTheCurrentMonitorUntilWindowsRepaint)
{
    vd->UpdateCurrentMonitor();
    const pvdMonitorInfo m = vd->GetCurrentMonitorInfo();
    ASSERT_GE(m.monitor, 0);
    // The lowest byte of the colour is red, so 0x0000FF is red and not blue.
    ASSERT_EQ(1, vd->FillMonitor(0x0000FF)); // red
    wxWindow* fill = vd->GetFillWindow();
    ASSERT_NE(fill, nullptr);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return fill->IsShownOnScreen(); }));
    // The right and bottom edges are exclusive, so their difference from left and top is the full
    // size: a monitor from 0 to 640 is 640 wide.
    EXPECT_EQ(wxRect(m.left, m.top, m.right - m.left, m.bottom - m.top), fill->GetScreenRect());
    EXPECT_EQ(*wxRED, fill->GetBackgroundColour());
    ASSERT_EQ(1, vd->FillMonitor(0x808080)); // the same window, another colour
    EXPECT_EQ(fill, vd->GetFillWindow());
    EXPECT_EQ(wxColour(0x80, 0x80, 0x80), fill->GetBackgroundColour());
    // Repainting ends the fill. The document gives out no fill window afterwards, so the pointer
    // held in fill is not used past here.
    vd->RepaintAllWindows();
    EXPECT_EQ(nullptr, vd->GetFillWindow());
}
