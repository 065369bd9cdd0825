// The THRUM status window as a user meets it, with the simulated THRUM
// behind the page's driver: the texts after the full read, strips arriving
// while it is open, Update, Details, Clear..., Calibrate... with its picture
// dialog, Transfer Data reaching the page, a pulled cable, Escape while the
// instrument is slow, and the edge cases of the texts. Pointer clicks and
// key presses go through the X server; screenshots go to the build folder.
#include "instruments/sim/ThrumSimulator.h"
#include "instruments/wx/InstrumentDialogIds.h"
#include "instruments/wx/ThrumInfMsg.h"
#include "instruments/wx/VansaPictDlg.h"
#include "platform/WaitClock.h"
#include "tests/instruments/ChartFixture.h"
#include "tests/instruments/wx/InstrumentGuiTest.h"
#include "tests/support/Ticker.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <functional>
#include <thread>
#include <vector>

using namespace instrumentgui;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

// The strip-reader page as the window sees it.
class CTestPage : public IThrumInfoOwner
{
public:
    CVansa* GetThrumDriver() override { return driver; }
    int CompareStoredTarget(const VansaTargetTable& stored) override
    {
        if (!stored.IsValid())
            return 2;
        return stored.totalPatches == pageTotal && stored.patchesPerStrip == pagePerStrip ? 0 : 1;
    }
    bool HasReading() const override { return false; }
    void ShowTargetIdPrompt(bool show) override { prompt = show; }
    long GetPageTotalPatches() const override { return pageTotal; }
    long GetFirstPartStrips() const override { return 0; }
    bool IsEventLogOpen() const override { return false; }
    void AppendEventLog(const std::string&) override {}
    void OnTransferRequested() override { ++transfers; }

    CVansa* driver = nullptr;
    long pageTotal = 100;
    long pagePerStrip = 29;
    bool prompt = false;
    int transfers = 0;
};

// Steps run in turn from the modal loop; each says when it is done.
class CSteps
{
public:
    explicit CSteps(std::vector<std::function<bool()>> steps)
        : m_steps(std::move(steps)), m_ticker([this] {
              while (m_next < m_steps.size() && m_steps[m_next]())
                  ++m_next;
              return m_next >= m_steps.size();
          })
    {
    }
    bool Done() const { return m_ticker.Done() && m_next >= m_steps.size(); }
    std::size_t Reached() const { return m_next; }

private:
    std::vector<std::function<bool()>> m_steps;
    std::size_t m_next = 0;
    CTicker m_ticker;
};

wxString Label(wxWindow* dialog, int id)
{
    return LabelOf(dialog, id);
}

void ClickOn(wxWindow* dialog, int id)
{
    wxWindow* item = FindInstrumentItem(dialog, id);
    ASSERT_TRUE(item) << id;
    instrumentgui::ClickOn(item);
}

bool Enabled(wxWindow* dialog, int id)
{
    wxWindow* item = FindInstrumentItem(dialog, id);
    return item && item->IsEnabled();
}

bool Shown(wxWindow* dialog, int id)
{
    wxWindow* item = FindInstrumentItem(dialog, id);
    return item && item->IsShown();
}

// A key pressed with the pointer over the window (it has the keyboard then).
void KeyOn(wxWindow* window, int code)
{
    wxUIActionSimulator sim;
    const wxRect r = window->GetScreenRect();
    sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + 8);
    PumpEvents(50ms);
    sim.Char(code);
}

constexpr long long kNow = 1'800'000'000;

class ThrumInfoWindow : public InstrumentGuiTest
{
protected:
    ThrumInfoWindow() : InstrumentGuiTest("thrum-info") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InstrumentGuiTest::SetUp());
        sim.PlugInto(transport);
        services.usb = transport;
    }
    // The printed 100-patch chart stored in the instrument, strips 1-3 measured.
    void StoreChart()
    {
        auto cmyk = LoadFogra39Cmyk();
        cmyk.resize(100);
        std::string why;
        sheet = CChartSheet::Create(chart, cmyk, ChartSheetOptions{}, &why);
        ASSERT_TRUE(sheet) << why;
        sim.SetTarget(sheet, &chart);
        for (int s = 1; s <= 3; ++s)
            ASSERT_TRUE(sim.UserMeasuresStrip(s));
    }
    void OpenDriver()
    {
        driver = std::make_unique<CVansa>(services);
        ASSERT_TRUE(driver->Open()) << driver->GetErrorText();
        page.driver = driver.get();
    }
    std::unique_ptr<CThrumInfMsg> MakeWindow()
    {
        auto window = std::make_unique<CThrumInfMsg>(&page, nullptr);
        window->SetClock([this] { return now; });
        window->SetPauseClock(&pauseClock);
        return window;
    }

    std::shared_ptr<CSimUsbTransport> transport = std::make_shared<CSimUsbTransport>();
    CThrumSimulator sim;
    InstrumentServices services;
    CGridPatchChart chart{TwoPageLayout(100)};
    std::shared_ptr<CChartSheet> sheet;
    std::unique_ptr<CVansa> driver;
    CTestPage page;
    long long now = kNow;
    // The pause after a calibration's success runs out when the test moves this.
    CSteppedWaitClock pauseClock;
};

} // namespace

TEST_F(ThrumInfoWindow, FullReadStripsUpdateDetailsAndTransfer)
{
    StoreChart();
    OpenDriver();
    auto window = MakeWindow();
    wxWindow* w = window.get();
    int detailsHeight = 0;
    CSteps steps({
        // Close waits for the worker; then the texts of the full read.
        [&] { return Enabled(w, wxID_CANCEL); },
        [&] {
            EXPECT_EQ(window->GetTitle(), "THRUM Info");
            EXPECT_EQ(Label(w, IDC_THRUM_STATUS1), "THRUM is connected.");
            EXPECT_EQ(Label(w, IDC_THRUM_STATUS2), "");
            EXPECT_EQ(Label(w, IDC_THRUM_TARGET), "CMYK 100");
            EXPECT_EQ(Label(w, IDC_THRUM_PART), "");
            EXPECT_EQ(Label(w, IDC_THRUM_STRIPS), "3/4 strips");
            EXPECT_EQ(Label(w, IDC_THRUM_MISSING), "(Missing: 4 )");
            // The opening reads only the flag: the level is not known yet.
            EXPECT_EQ(Label(w, IDC_THRUM_BATTERY), "Unknown");
            EXPECT_EQ(Label(w, IDC_THRUM_CAL_STATE), "Expired!");
            EXPECT_EQ(Label(w, IDC_THRUM_CAL_ADVICE), "You should calibrate now!");
            EXPECT_TRUE(Enabled(w, IDC_THRUM_TRANSFER));
            EXPECT_TRUE(Enabled(w, IDC_THRUM_CLEAR));
            EXPECT_TRUE(Enabled(w, IDC_THRUM_UPDATE));
            EXPECT_TRUE(Enabled(w, IDC_THRUM_CALIBRATE));
            EXPECT_FALSE(Shown(w, IDC_THRUM_SERIAL));
            EXPECT_FALSE(page.prompt);
            EXPECT_FALSE(SaveWindowPng(w, "thrum_info_747").empty());
            // The user measures the last strip while the window is open.
            EXPECT_TRUE(sim.UserMeasuresStrip(4));
            return true;
        },
        [&] { return Label(w, IDC_THRUM_STRIPS) == "4/4 strips"; },
        [&] {
            EXPECT_EQ(Label(w, IDC_THRUM_MISSING), "All strips measured.");
            sim.SetBattery(4, false);
            ClickOn(w, IDC_THRUM_UPDATE);
            return true;
        },
        [&] { return Label(w, IDC_THRUM_BATTERY) == "100%" && Enabled(w, IDC_THRUM_UPDATE); },
        [&] {
            detailsHeight = w->GetSize().GetHeight();
            ClickOn(w, IDC_THRUM_DETAILS);
            return true;
        },
        [&] { return Shown(w, IDC_THRUM_SERIAL); },
        [&] {
            EXPECT_EQ(Label(w, IDC_THRUM_SERIAL), "TH102345");
            EXPECT_EQ(Label(w, IDC_THRUM_SERIAL + 1), "2026-03-11");
            EXPECT_EQ(Label(w, IDC_THRUM_SERIAL + 2), "2.14");
            EXPECT_EQ(Label(w, IDC_THRUM_SERIAL + 3), "1.07");
            EXPECT_EQ(Label(w, IDC_THRUM_SERIAL_LABEL), "Serial Number:");
            EXPECT_GT(w->GetSize().GetHeight(), detailsHeight);
            // The buttons moved below the identity block.
            EXPECT_GE(FindInstrumentItem(w, wxID_CANCEL)->GetRect().GetTop(),
                      FindInstrumentItem(w, IDC_THRUM_SERIAL + 3)->GetRect().GetBottom());
            PumpEvents(100ms);
            EXPECT_FALSE(SaveWindowPng(w, "thrum_info_details").empty());
            // The battery on its charger shows a picture in place of the level.
            sim.SetBattery(2, true);
            ClickOn(w, IDC_THRUM_UPDATE);
            return true;
        },
        [&] { return Shown(w, IDC_THRUM_BATTERY_BITMAP) && !Shown(w, IDC_THRUM_BATTERY); },
        [&] {
            ClickOn(w, IDC_THRUM_DETAILS);
            return true;
        },
        [&] { return !Shown(w, IDC_THRUM_SERIAL) && w->GetSize().GetHeight() == detailsHeight; },
        [&] {
            ClickOn(w, IDC_THRUM_TRANSFER);
            return true;
        },
    });
    EXPECT_EQ(window->ShowModal(), CThrumInfMsg::kResultTransfer);
    EXPECT_TRUE(steps.Done()) << "stopped at step " << steps.Reached();
    EXPECT_EQ(page.transfers, 1);
    // Closed: no listener stays behind.
    EXPECT_EQ(driver->Device().Library().CountListeners(driver->Device().Handle()), 0);
    EXPECT_FALSE(window->IsWorkerBusy());
}

TEST_F(ThrumInfoWindow, CalibrateShowsThePictureDialogAndStoresTheTime)
{
    StoreChart();
    OpenDriver();
    auto window = MakeWindow();
    wxWindow* w = window.get();
    sim.FailCommand("CR", 0x80 | 12); // the first calibration fails
    CSteps steps({
        [&] { return Enabled(w, wxID_CANCEL); },
        [&] {
            ClickOn(w, IDC_THRUM_CALIBRATE);
            return true;
        },
        [&] { return window->GetCalibrationDialog() && window->GetCalibrationDialog()->IsShownOnScreen(); },
        [&] {
            CVansaPictDlg* dlg = window->GetCalibrationDialog();
            EXPECT_EQ(dlg->GetTitle(), "THRUM Calibration");
            wxString instruction = dlg->GetInstruction();
            instruction.Replace("\n", " ");
            EXPECT_EQ(instruction, "Place the THRUM on the white calibration plaque, then click \"Calibrate\".");
            EXPECT_TRUE(dlg->HasPicture());
            PumpEvents(100ms);
            EXPECT_FALSE(SaveWindowPng(dlg, "thrum_calibration_749").empty());
            ClickOn(dlg, IDC_THRUM_CALIBRATE);
            return true;
        },
        [&] {
            CVansaPictDlg* dlg = window->GetCalibrationDialog();
            return dlg && dlg->GetInstruction() == "Error calibrating THRUM";
        },
        [&] {
            // The failure stays open for another try, and the time is cleared.
            CVansaPictDlg* dlg = window->GetCalibrationDialog();
            EXPECT_EQ(GetProfileString("Preferences", "CalibDayofYear"), "0");
            EXPECT_TRUE(Enabled(dlg, IDC_THRUM_CALIBRATE));
            ClickOn(dlg, IDC_THRUM_CALIBRATE);
            return true;
        },
        // The success shows while its pause runs; the dialog goes once it ran out. Seen here, in
        // the step that ends the pause: a timer watching the label could miss it between two looks.
        [&] {
            CVansaPictDlg* dlg = window->GetCalibrationDialog();
            return dlg && dlg->GetInstruction() == "Calibration Success!!!" && pauseClock.Waiting() == 1;
        },
        [&] {
            pauseClock.Advance(CThrumInfMsg::kCalibrationPause);
            return true;
        },
        [&] { return window->GetCalibrationDialog() == nullptr; },
        [&] {
            EXPECT_EQ(sim.Calibrations(), 1); // the refused one never reached the plaque
            EXPECT_EQ(GetProfileString("Preferences", "CalibDayofYear"), wxString::Format("%lld", kNow));
            EXPECT_EQ(Label(w, IDC_THRUM_CAL_STATE), "Current!");
            EXPECT_EQ(Label(w, IDC_THRUM_CAL_ADVICE), "THRUM is Calibrated");
            EXPECT_TRUE(window->IsCalibrationCurrent());
            ClickOn(w, wxID_CANCEL);
            return true;
        },
    });
    EXPECT_EQ(window->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(steps.Done()) << "stopped at step " << steps.Reached();
}

TEST_F(ThrumInfoWindow, ClearEmptiesTheInstrumentAndMismatchIsRed)
{
    StoreChart();
    OpenDriver();
    page.pageTotal = 812; // the page's target is another one
    auto window = MakeWindow();
    wxWindow* w = window.get();
    CSteps steps({
        [&] { return Enabled(w, wxID_CANCEL); },
        [&] {
            EXPECT_EQ(Label(w, IDC_THRUM_STATUS1), "Mismatched data.");
            EXPECT_EQ(Label(w, IDC_THRUM_STATUS2), "Clear THRUM and remeasure correct target.");
            EXPECT_TRUE(window->IsMismatched());
            EXPECT_EQ(FindInstrumentItem(w, IDC_THRUM_STATUS1)->GetForegroundColour(), *wxRED);
            EXPECT_FALSE(Enabled(w, IDC_THRUM_TRANSFER));
            EXPECT_TRUE(Enabled(w, IDC_THRUM_CLEAR));
            EXPECT_TRUE(page.prompt);
            EXPECT_FALSE(SaveWindowPng(w, "thrum_info_mismatch").empty());
            ClickOn(w, IDC_THRUM_CLEAR);
            return true;
        },
        // The question is answered OK; the instrument clears and says "CD".
        [&] { return Label(w, IDC_THRUM_TARGET) == "None"; },
        [&] {
            EXPECT_EQ(boxes.size(), 1u);
            if (!boxes.empty()) {
                EXPECT_EQ(boxes[0], "Would you like to clear the THRUM before continuing?");
            }
            EXPECT_EQ(sim.StoredStripCount(), 0);
            EXPECT_EQ(Label(w, IDC_THRUM_STATUS1), "THRUM is connected.");
            EXPECT_EQ(Label(w, IDC_THRUM_STRIPS), "None");
            EXPECT_EQ(Label(w, IDC_THRUM_MISSING), "");
            EXPECT_FALSE(Enabled(w, IDC_THRUM_CLEAR));
            EXPECT_FALSE(Enabled(w, IDC_THRUM_TRANSFER));
            ClickOn(w, wxID_CANCEL);
            return true;
        },
    });
    EXPECT_EQ(window->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(steps.Done()) << "stopped at step " << steps.Reached();
    const std::vector<std::string> commands = sim.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "99CD"), commands.end());
}

// Calibrated 86400 s ago is current, 86401 s or in the future expired; the
// battery's 101 (no answer) is unknown; 13 missing strips show twelve; 1485
// patches of colour type 1 are CMYK.
TEST_F(ThrumInfoWindow, EdgeCasesOfTheTexts)
{
    sim.SetDescription("Strip Length 29 Total Patches 1485 Patch Width 750 Gap Width 0 User 1 0 User 2 0 User 3 1 "
                       "TID Checksum 5");
    OpenDriver();
    page.pageTotal = 1485;
    sim.FailCommand("06BA", 0);
    const struct
    {
        long long age;
        const char* state;
    } ages[] = {{86400, "Current!"}, {86401, "Expired!"}, {-5, "Expired!"}};
    for (const auto& a : ages) {
        ASSERT_TRUE(WriteProfileString("Preferences", "CalibDayofYear", wxString::Format("%lld", kNow - a.age)));
        auto window = MakeWindow();
        wxWindow* w = window.get();
        const bool first = a.age == 86400;
        CSteps steps({
            [&] { return Enabled(w, wxID_CANCEL); },
            [&] {
                EXPECT_EQ(Label(w, IDC_THRUM_CAL_STATE), a.state) << a.age;
                EXPECT_EQ(FindInstrumentItem(w, IDC_THRUM_CAL_STATE)->GetForegroundColour() == *wxRED,
                          std::string(a.state) == "Expired!");
                if (!first) {
                    ClickOn(w, wxID_CANCEL);
                    return true;
                }
                EXPECT_EQ(Label(w, IDC_THRUM_TARGET), "CMYK 1485");
                EXPECT_EQ(Label(w, IDC_THRUM_STRIPS), "0/52 strips");
                EXPECT_EQ(Label(w, IDC_THRUM_MISSING), "(Missing: 1,2,3,4,5,6,7,8,9,10,11,12... )");
                EXPECT_FALSE(Enabled(w, IDC_THRUM_TRANSFER)); // nothing received
                ClickOn(w, IDC_THRUM_UPDATE);
                return true;
            },
            [&] { return first ? Enabled(w, IDC_THRUM_UPDATE) && Label(w, IDC_THRUM_BATTERY) == "Unknown" : true; },
            [&] {
                if (first) {
                    EXPECT_FALSE(SaveWindowPng(w, "thrum_info_edge_cases").empty());
                    ClickOn(w, wxID_CANCEL);
                }
                return true;
            },
        });
        EXPECT_EQ(window->ShowModal(), wxID_CANCEL);
        EXPECT_TRUE(steps.Done()) << a.age << " stopped at step " << steps.Reached();
    }
}

TEST_F(ThrumInfoWindow, WithoutADriverOnlyCloseIsOffered)
{
    auto window = MakeWindow(); // the page has no driver
    wxWindow* w = window.get();
    CSteps steps({
        [&] { return Enabled(w, wxID_CANCEL); },
        [&] {
            EXPECT_EQ(Label(w, IDC_THRUM_STATUS1), "Error communicating with device.");
            EXPECT_EQ(Label(w, IDC_THRUM_STATUS2), "Try unplugging and then replugging the device.");
            for (int id : {IDC_THRUM_TRANSFER, IDC_THRUM_CLEAR, IDC_THRUM_UPDATE, IDC_THRUM_CALIBRATE})
                EXPECT_FALSE(Enabled(w, id)) << id;
            EXPECT_FALSE(SaveWindowPng(w, "thrum_info_no_driver").empty());
            ClickOn(w, wxID_CANCEL);
            return true;
        },
    });
    EXPECT_EQ(window->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(steps.Done()) << "stopped at step " << steps.Reached();
}

TEST_F(ThrumInfoWindow, PulledCableDuringTheReadIsShownAndClosesCleanly)
{
    StoreChart();
    OpenDriver();
    sim.PullCableOn("GI");
    auto window = MakeWindow();
    wxWindow* w = window.get();
    const auto start = std::chrono::steady_clock::now();
    CSteps steps({
        [&] { return Enabled(w, wxID_CANCEL); },
        [&] {
            // Ended at once, not after the queries' time limits.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
            EXPECT_EQ(Label(w, IDC_THRUM_STATUS1), "Error communicating with device.");
            EXPECT_NE(Label(w, IDC_THRUM_STATUS2).Find("Vansa"), wxNOT_FOUND) << Label(w, IDC_THRUM_STATUS2);
            for (int id : {IDC_THRUM_TRANSFER, IDC_THRUM_CLEAR, IDC_THRUM_UPDATE, IDC_THRUM_CALIBRATE})
                EXPECT_FALSE(Enabled(w, id)) << id;
            EXPECT_FALSE(SaveWindowPng(w, "thrum_info_unplugged").empty());
            ClickOn(w, wxID_CANCEL);
            return true;
        },
    });
    EXPECT_EQ(window->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(steps.Done()) << "stopped at step " << steps.Reached();
    EXPECT_FALSE(window->IsWorkerBusy());
    // Plugged in again, a new connection works.
    sim.PlugIn();
    EXPECT_TRUE(driver->Open()) << driver->GetErrorText();
}

TEST_F(ThrumInfoWindow, EscapeWhileTheInstrumentIsSlowStopsTheWorker)
{
    StoreChart();
    OpenDriver();
    sim.HoldCommands("GI");
    sim.ClearCommands();
    auto window = MakeWindow();
    wxWindow* w = window.get();
    CSteps steps({
        [&] { return sim.HeldCount() == 1; },
        [&] {
            EXPECT_FALSE(Enabled(w, wxID_CANCEL)); // the worker still reads
            EXPECT_TRUE(window->IsWorkerBusy());
            KeyOn(w, WXK_ESCAPE);
            return true;
        },
        [&] {
            // The window waits for the running query only; the rest is dropped.
            if (!window->IsClosePending())
                return false;
            EXPECT_TRUE(w->IsShown());
            sim.ReleaseHeld();
            return true;
        },
    });
    EXPECT_EQ(window->ShowModal(), wxID_CANCEL);
    EXPECT_TRUE(steps.Done()) << "stopped at step " << steps.Reached();
    EXPECT_FALSE(window->IsWorkerBusy());
    const std::vector<std::string> commands = sim.Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "GI");
    EXPECT_EQ(driver->Device().Library().CountListeners(driver->Device().Handle()), 0);
}

// Destroyed while its worker waits for the instrument: the worker is
// stopped and joined and the listener removed before the window goes.
TEST_F(ThrumInfoWindow, DestroyedWhileTheWorkerRuns)
{
    StoreChart();
    OpenDriver();
    sim.HoldCommands("GI");
    auto window = MakeWindow();
    CSteps steps({
        [&] { return sim.HeldCount() == 1; },
        [&] {
            window->EndModal(wxID_ABORT); // the page ends it its own way
            return true;
        },
    });
    EXPECT_EQ(window->ShowModal(), wxID_ABORT);
    EXPECT_TRUE(window->IsWorkerBusy());
    std::thread release([this] {
        sim.WaitForHeld(1, 5s);
        sim.ReleaseHeld();
    });
    window.reset();
    release.join();
    EXPECT_EQ(driver->Device().Library().CountListeners(driver->Device().Handle()), 0);
    // A message arriving now reaches no window.
    EXPECT_TRUE(sim.UserMeasuresStrip(4));
    PumpEvents(100ms);
}
