// The spot/scan instrument on the reading page, on the test's own X server:
// Calibrate pressed in the middle of a reading, and Read Strips / Read
// Patches switched while the instrument reads. The simulated instrument
// measures the printed sheet wherever the user's hand puts it; the hand
// puts it on the patch (or strip) the page frames, and presses the
// instrument's button once the instrument waits for it.
#include "tests/patchread/ReadThreadTestSupport.h"

#include "controls/CancelDlg.h"
#include "instruments/sim/SimulatedInstruments.h"
#include "platform/SharedLibrary.h"
#include "tests/support/TestPaths.h"

#include <wx/radiobut.h>
#include <wx/timer.h>

#include <algorithm>
#include <climits>

using namespace quarel::test;
using namespace readtest;
using namespace std::chrono_literals;

namespace {

class SpotScanReading : public ReadPageThread
{
protected:
    SpotScanReading() : ReadPageThread("readpage-spotscan") {}
    void TearDown() override
    {
        hand.Stop();
        messages.Stop();
        program.ShowPage(nullptr);
        PumpEvents();
        spot.reset();
        services = {};
        CSharedLibrary::SetProgramLibraryFolder({});
        ReadPageThread::TearDown();
    }

    void OpenSpotScan()
    {
        CSharedLibrary::SetProgramLibraryFolder(quarel::test::InBuildFolder(QUAREL_HANDLER_LIBRARY_DIR));
        InstrumentConfig config;
        config.simulate = true;
        config.camvessa.simulatedUser = false; // the test's hand presses the button
        services = MakeInstrumentServices(config, kInstrumentCamvessaStrips, nullptr, rig.sheet, rig.chart.get());
        print->m_nSpectroDevice = kInstrumentCamvessaStrips;
        print->SetColorChart(std::make_unique<CDocPatchCount>(static_cast<int>(rig.cmyk.size())));
        // The user answers the page's messages (calibration, ready) with OK.
        messages.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            answered += AnswerShownMessagesWithOk([](wxDialog* d) { return dynamic_cast<CCancelDlg*>(d) != nullptr; });
        });
        messages.Start(200);
        hand.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { MoveHand(); });
        hand.Start(20);
        spot = std::make_unique<CHeldInstrumentPage>(print, rig.chart.get(), CmykRecords(rig.cmyk), services);
        spot->m_bPostShowMessage = true;
        program.ShowPage(spot.get());
        ASSERT_TRUE(WaitFor([&] { return spot->GetSafeWindow() && spot->GetSafeWindow()->IsShownOnScreen(); }));
    }

    CCamvessaSimulator* Sim() const
    {
        CCamvessaSimulator* found = nullptr;
        if (auto* ports = SimulatedCamvessaPortsOf(services))
            ports->ForEachRunning([&](CCamvessaSimulator& s) { found = found ? found : &s; });
        return found;
    }
    long Sent(const std::string& prefix) const
    {
        CCamvessaSimulator* sim = Sim();
        if (!sim)
            return 0;
        const auto lines = sim->Received();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    // The instrument waits for its button: it was armed and not disarmed since.
    bool Armed() const
    {
        CCamvessaSimulator* sim = Sim();
        if (!sim)
            return false;
        const auto lines = sim->Received();
        const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                       [](const std::string& l) { return l == "ARM" || l == "DISARM"; });
        return last != lines.rend() && *last == "ARM";
    }
    // Each time the instrument is armed anew, the hand puts it on the patch
    // the page reads next and presses the button, up to (not at) handStop.
    // An arm the page withdrew (a switch, a calibration) is not pressed.
    void MoveHand()
    {
        CCamvessaSimulator* sim = Sim();
        if (!sim || !spot)
            return;
        const long arms = Sent("ARM");
        if (arms <= pressedArms || !Armed())
            return;
        const int at = Current();
        if (at >= handStop)
            return;
        pressedArms = arms;
        sim->SetNextPatch(at);
        sim->PressButton();
        presses.push_back(at);
    }
    // The hand waits at patch stop, the instrument armed for it.
    bool WaitingAt(int stop) { return Current() == stop && Sent("ARM") > pressedArms && Armed(); }

    wxWindow* SpotItem(int id) const { return spot->GetSafeWindow()->FindWindow(id); }
    int Current() const { return spot->GetReadingState()->m_currentPatch.load(); }
    int Last() const { return spot->GetReadingState()->m_lastValidPatch.load(); }
    // The instrument's XYZ and the library's Lab arithmetic move a value by
    // a few hundredths; a reading stored at a wrong patch is off by units.
    void ExpectAllAsPrinted(int to) { ExpectPrinted(spot->GetReadingState()->CopyValues(), 0, to, 0.05); }

    InstrumentServices services;
    std::unique_ptr<CHeldInstrumentPage> spot;
    wxTimer hand, messages;
    long pressedArms = 0;
    int handStop = INT_MAX;
    std::vector<int> presses;
    int answered = 0;
};

} // namespace

TEST_F(SpotScanReading, CalibrateDuringAReadingCalibratesAndGoesOnAtTheSamePatch)
{
    handStop = 29; // the first strip, then the hand rests
    OpenSpotScan();
    ASSERT_TRUE(SpotItem(CReadPatchesDlg::IDC_CALIBRATE)->IsShown());
    ASSERT_TRUE(WaitForWork([&] { return Last() == 28 && WaitingAt(29); }, 20s))
        << "last " << Last() << " current " << Current();
    CCamvessaSimulator* sim = Sim();
    ASSERT_TRUE(sim);
    EXPECT_EQ(sim->Calibrations(), 1); // opening calibrates
    const std::vector<double> before = spot->GetReadingState()->CopyValues();
    ExpectAllAsPrinted(29);

    ASSERT_TRUE(PointerClick(SpotItem(CReadPatchesDlg::IDC_CALIBRATE)));
    ASSERT_TRUE(WaitForWork([&] { return sim->Calibrations() == 2; }, 20s)) << "answered " << answered;
    // Nothing was read meanwhile and nothing taken was lost.
    EXPECT_EQ(Last(), 28);
    EXPECT_EQ(spot->GetReadingState()->CopyValues(), before);
    // The reading goes on at the patch it was waiting for.
    ASSERT_TRUE(WaitForWork([&] { return WaitingAt(29) && spot->IsMeasuring(); }, 20s)) << "current " << Current();
    PumpEvents(300ms);
    SaveWindowPng(spot->GetSafeWindow(), "readpage-spotscan-calibrated");
    handStop = INT_MAX;
    ASSERT_TRUE(WaitForWork([&] { return Last() >= static_cast<int>(rig.cmyk.size()) - 1; }, 20s)) << "last " << Last();
    ASSERT_GE(presses.size(), 3u);
    EXPECT_EQ(presses[1], 29) << ::testing::PrintToString(presses);
    ExpectAllAsPrinted(static_cast<int>(rig.cmyk.size()));
    EXPECT_TRUE(env.boxes.empty());
}

TEST_F(SpotScanReading, SwitchingStripsAndPatchesWhileReadingKeepsEveryValueAtItsPatch)
{
    handStop = 29;
    OpenSpotScan();
    auto* strips = dynamic_cast<wxRadioButton*>(SpotItem(CReadPatchesDlg::IDC_READ_STRIPS));
    auto* patches = dynamic_cast<wxRadioButton*>(SpotItem(CReadPatchesDlg::IDC_READ_PATCHES));
    ASSERT_TRUE(strips && patches);
    ASSERT_TRUE(strips->IsShown() && patches->IsShown());
    EXPECT_TRUE(strips->GetValue());
    ASSERT_TRUE(WaitForWork([&] { return Last() == 28 && WaitingAt(29); }, 20s)) << "last " << Last();
    EXPECT_EQ(Sent("SCAN 29 "), 1);

    // Patch by patch from where the strips stopped. The strip's arm, never
    // pressed, is withdrawn first; the hand presses only the new one.
    const long disarms = Sent("DISARM");
    ASSERT_TRUE(PointerClick(patches));
    ASSERT_TRUE(WaitForWork([&] { return spot->GetReadingState()->m_readStrips.load() == 0; }, 10s));
    ASSERT_TRUE(WaitForWork([&] { return Sent("DISARM") > disarms; }, 10s));
    EXPECT_TRUE(patches->GetValue());
    const std::size_t firstSingle = presses.size();
    handStop = 33;
    ASSERT_TRUE(WaitForWork([&] { return Last() == 32 && WaitingAt(33); }, 20s)) << "last " << Last();
    EXPECT_EQ(std::vector<int>(presses.begin() + static_cast<long>(firstSingle), presses.end()),
              (std::vector<int>{29, 30, 31, 32}));
    EXPECT_EQ(Sent("MEAS"), 4);
    EXPECT_EQ(Sent("SCAN "), 1);
    ExpectAllAsPrinted(33);
    PumpEvents(300ms);
    SaveWindowPng(spot->GetSafeWindow(), "readpage-spotscan-patches");

    // Strips again in the middle of a row: reading moves to the row's start.
    handStop = 29;
    ASSERT_TRUE(PointerClick(strips));
    ASSERT_TRUE(WaitForWork([&] { return spot->GetReadingState()->m_readStrips.load() == 1; }, 10s));
    ASSERT_TRUE(WaitForWork([&] { return WaitingAt(29); }, 10s)) << "current " << Current();
    EXPECT_TRUE(strips->GetValue());
    // The page shows the strip's start at once, before anything is read
    // there: the grid selects its first patch, the labels name its column only.
    ASSERT_TRUE(WaitFor([&] { return spot->GetGrid()->GetFocusCell().row == spot->PatchToGridRow(29); }, 2s))
        << "grid at row " << spot->GetGrid()->GetFocusCell().row;
    ASSERT_TRUE(WaitFor([&] { return !SpotItem(CReadPatchesDlg::IDC_ROW_VALUE)->IsShown(); }, 2s));
    EXPECT_EQ(SpotItem(CReadPatchesDlg::IDC_COLUMN_VALUE)->GetLabel(), "2");
    PumpEvents(300ms);
    SaveWindowPng(spot->GetSafeWindow(), "readpage-spotscan-strip-again");
    handStop = 58;
    ASSERT_TRUE(WaitForWork([&] { return Last() == 57 && WaitingAt(58); }, 20s)) << "last " << Last();
    EXPECT_EQ(presses.back(), 29);
    EXPECT_EQ(Sent("SCAN 29 "), 2);
    ExpectAllAsPrinted(58);

    // To the end in strips; the last page's short row is one strip of its own.
    handStop = INT_MAX;
    ASSERT_TRUE(WaitForWork([&] { return Last() >= static_cast<int>(rig.cmyk.size()) - 1; }, 20s)) << "last " << Last();
    ExpectAllAsPrinted(static_cast<int>(rig.cmyk.size()));
    EXPECT_EQ(Sent("SCAN 24 "), 1);
    EXPECT_TRUE(env.boxes.empty());
}
