// The advanced set-up page measured as a user runs it: the read-outs' ranges
// and bands, the luminance sections, the colour balance with its primaries
// and grey, the dark patch level, Escape, and moving on.
#include "tests/display/DisplayTestSupport.h"
#include "tests/support/FakeViewDevice.h"
#include "tests/support/Ticker.h"

#include "wizard/ControlIds.h"
#include "controls/ColorControl.h"
#include "controls/RangeReadoutCtrl.h"
#include "display/DisplayControlIds.h"
#include "display/ConnectDialog.h"
#include "display/ViewSetupAdvPage.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/imagpng.h>
#include <wx/uiaction.h>

#include <numbers>

using disptest::DisplayDocTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

// Factor from a reading's Y to the cd/m² the page prints. 10.76 / pi is about 3.425, so the
// scripted white of 30.0 is shown as 102.75. The document keeps the unconverted reading.
constexpr double kToCandela = 10.76 / std::numbers::pi;

// Opens the set-up page on a fake instrument. One script object is shared by the test and the
// devices the factory makes, so changing it changes what the page measures next.
class SetupAdv : public DisplayDocTest
{
protected:
    SetupAdv() : DisplayDocTest("setupadv") {}
    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns only from that function; the wrapper ends
        // this one too.
        ASSERT_NO_FATAL_FAILURE(DisplayDocTest::SetUp());
        // The factory captures its own shared_ptr instead of the fixture, so the script stays
        // alive for as long as the factory or the test needs it.
        auto s = script;
        CProofViewDoc::SetSensorDeviceFactory([s](int) -> std::unique_ptr<CViewDevice> {
            return std::make_unique<CFakeViewDevice>(s);
        });
        // The targets go in before the page is shown, because the read-outs' scales follow from
        // them: 100 gives 50 to 150, and 0.6 gives 0 to 1.2.
        vd->m_desiredWhiteLuminance = 100.0;
        vd->m_desiredBlackLuminance = 0.6;
        vd->m_targetWhite.Reset();
        vd->m_targetWhite.SetCustomXY(0.3127, 0.3290, TRUE);
        vd->m_sensorBeep = 0;
        ASSERT_TRUE(vd->OpenSensor().IsDone());
        program.Shell().GoToPage(kWizardDisplay, program.Shell().GetPageIndex(21, kWizardDisplay));
        // The cast is tried anew at each poll, so page stays null until the set-up page is the one
        // shown. A timeout leaves it null, which TearDown allows for.
        ASSERT_TRUE(WaitFor([&] { return (page = dynamic_cast<CViewSetupAdvPage*>(program.ShownPage())) != nullptr; }));
        PumpEvents(100ms);
    }
    void TearDown() override
    {
        // Released first, so that a fake reading still waiting on the event cannot hold up the
        // stop and the close that follow.
        script->release.Set();
        // GoogleTest runs TearDown even after SetUp has failed, so neither the page nor the
        // document can be taken for granted here.
        if (page && page->IsMeasuring())
            page->EndMeasuring();
        if (vd)
            vd->CloseSensor(1);
        // The factory is static and would outlast this fixture; left in place, it would hand the
        // fake device to later tests.
        CProofViewDoc::SetSensorDeviceFactory(nullptr);
        DisplayDocTest::TearDown();
    }
    wxWindow* Item(int id) { return page->GetDlgItem(id); }
    // Null both for a missing control and for one of another class, so callers assert on it before
    // reading the range.
    CRangeReadoutCtrl* Readout(int id) { return dynamic_cast<CRangeReadoutCtrl*>(Item(id)); }
    wxString Text(int id) { return Item(id) ? Item(id)->GetLabel() : wxString("<none>"); }
    void Queue(std::initializer_list<_viewReading> readings)
    {
        // Held over the whole list, so that code taking the same lock finds either none of the
        // sequence or all of it.
        std::lock_guard<std::mutex> lock(script->lock);
        for (const auto& r : readings)
            script->queue.push_back(r);
    }
    // Compares with >= because the count may pass n between two polls. False means that the
    // readings did not arrive within 5 seconds.
    bool WaitReadings(int n) { return WaitFor([&] { return page->GetReadingIndex() >= n; }, 5s); }

    std::shared_ptr<FakeViewScript> script = std::make_shared<FakeViewScript>();
    CViewSetupAdvPage* page = nullptr;
    disptest::TickedMeasuring m_ticks;
};

} // namespace

TEST_F(SetupAdv, ReadoutRangesBandsAndEmptyMeasuredTexts)
{
    CRangeReadoutCtrl* white = Readout(IDC_VSA_WHITE_READOUT);
    CRangeReadoutCtrl* black = Readout(IDC_VSA_BLACK_READOUT);
    ASSERT_TRUE(white && black);
    EXPECT_DOUBLE_EQ(50.0, white->m_dMin);
    EXPECT_DOUBLE_EQ(150.0, white->m_dMax);
    EXPECT_DOUBLE_EQ(0.0, black->m_dMin);
    EXPECT_DOUBLE_EQ(1.2, black->m_dMax);
    // The colour read-outs run from 0 to 1, so 0.5 is the middle, where the marker stands for a
    // balanced grey.
    for (int id : {IDC_VSA_RED_READOUT, IDC_VSA_GREEN_READOUT, IDC_VSA_BLUE_READOUT}) {
        ASSERT_NE(Readout(id), nullptr);
        EXPECT_DOUBLE_EQ(0.0, Readout(id)->m_dMin);
        EXPECT_DOUBLE_EQ(1.0, Readout(id)->m_dMax);
    }
    // Never measured: the measured texts are empty; the targets are shown.
    EXPECT_EQ("", Text(IDC_VSA_WHITE_MEASURED));
    EXPECT_EQ("", Text(IDC_VSA_BLACK_MEASURED));
    EXPECT_EQ("", Text(IDC_VSA_WP_MEASURED));
    EXPECT_EQ(wxString::FromUTF8("100.00   cd/m\u00b2"), Text(IDC_VSA_WHITE_TARGET));
    EXPECT_EQ(wxString::FromUTF8("  0.60   cd/m\u00b2"), Text(IDC_VSA_BLACK_TARGET));
    EXPECT_TRUE(Text(IDC_VSA_WP_TARGET).Contains("x= 0.313, y= 0.329")) << Text(IDC_VSA_WP_TARGET);
    EXPECT_EQ("100%", Text(IDC_VSA_PERCENT));
    EXPECT_EQ("Measure", Text(IDC_VSA_MEASURE_WHITE));
    EXPECT_FALSE(Item(IDC_VSA_SET_DARK)->IsEnabled());

    // The band: 48 % to 52 % of the width, i.e. 98 to 102 cd/m² of 50..150.
    const auto path = SaveWindowPng(white, "setup_adv_white_readout");
    // wxImage can load a PNG only with its handler registered; the check avoids adding a second
    // one.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    ASSERT_TRUE(image.LoadFile(path.string(), wxBITMAP_TYPE_PNG));
    const int w = image.GetWidth();
    // Both stay -1 if no green is found, and the edge checks below then fail.
    int first = -1, last = -1;
    for (int x = 0; x < w; ++x) {
        const int r = image.GetRed(x, 8), g = image.GetGreen(x, 8), b = image.GetBlue(x, 8);
        // A pixel counts as band when green exceeds both red and blue by more than 40, which
        // leaves out greys and blended edges. Only the outermost matches are kept, so something
        // drawn across the band does not split it.
        if (g - r > 40 && g - b > 40) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    // The tolerance grows with the width by integer division: 192 pixels allow 2, and 400 allow 3.
    const int slack = 1 + w / 192;
    EXPECT_NEAR(first, 0.48 * w, slack);
    // last is the final green pixel itself, so the band's right edge is one further. At a width of
    // 200 the band covers pixels 96 to 103 and ends at 104.
    EXPECT_NEAR(last + 1, 0.52 * w, slack);
    SaveWindowPng(frame, "setup_adv_page");
}

TEST_F(SetupAdv, WhiteAndBlackLuminanceRuns)
{
    script->reading = {30.0, 0.31, 0.33};
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_MEASURE_WHITE)));
    ASSERT_TRUE(page->IsMeasuring());
    EXPECT_EQ("Stop", Text(IDC_VSA_MEASURE_WHITE));
    EXPECT_FALSE(Item(IDC_VSA_MEASURE_BLACK)->IsEnabled());
    EXPECT_EQ(0xFFFFFFu, page->GetPatchColor(0));
    ASSERT_TRUE(WaitReadings(2));
    const wxString expected = wxString::Format(wxString::FromUTF8("%6.2f   cd/m\u00b2"), 30.0 * kToCandela);
    EXPECT_EQ(expected, Text(IDC_VSA_WHITE_MEASURED));
    // The read-out holds the converted value unrounded; only the text is cut to two decimals.
    EXPECT_NEAR(30.0 * kToCandela, Readout(IDC_VSA_WHITE_READOUT)->GetValue(), 1e-9);
    SaveWindowPng(frame, "setup_adv_white_running");
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_MEASURE_WHITE)));
    EXPECT_FALSE(page->IsMeasuring());
    EXPECT_EQ("Measure", Text(IDC_VSA_MEASURE_WHITE));
    EXPECT_TRUE(Item(IDC_VSA_MEASURE_BLACK)->IsEnabled());

    // The black level: black patches, a dark reading of the instrument.
    script->reading = {0.2, 0.30, 0.32};
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_MEASURE_BLACK)));
    EXPECT_EQ(101, page->GetReadingMode());
    EXPECT_EQ(0u, page->GetPatchColor(5));
    ASSERT_TRUE(WaitReadings(1));
    EXPECT_EQ(wxString::Format(wxString::FromUTF8("%6.2f   cd/m\u00b2"), 0.2 * kToCandela), Text(IDC_VSA_BLACK_MEASURED));
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_MEASURE_BLACK)));

    // Moving on stops and hands the measured values to the document.
    program.OnNext();
    ASSERT_TRUE(WaitFor([&] { return program.Shell().GetCurrentPageId() == 33; }));
    // The document receives the raw readings, 30.0 and 0.2, not the cd/m² figures shown on the
    // page.
    EXPECT_DOUBLE_EQ(30.0, vd->m_measuredWhiteLuminance);
    EXPECT_DOUBLE_EQ(0.2, vd->m_measuredBlackLuminance);
}

TEST_F(SetupAdv, BalanceMarkersOnlyFromTheGreyReadings)
{
    // Red, green and blue patches, then greys off the target, then (once the
    // test turns the script) greys at the target.
    const _viewReading red{20.0, 0.64, 0.33}, grey1{90.0, 0.3227, 0.3290};
    // Queued readings are used up before the script's standing reading applies: readings 1 to 3
    // are the primaries, and from the fourth on the page gets grey1.
    Queue({red, {60.0, 0.30, 0.60}, {8.0, 0.15, 0.06}});
    {
        std::lock_guard<std::mutex> lock(script->lock);
        script->reading = grey1;
    }
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_MEASURE_BALANCE)));
    // Colours are laid out as 0x00BBGGRR, so red is the low byte and blue the high one.
    EXPECT_EQ(0x0000FFu, page->GetPatchColor(0));
    EXPECT_EQ(0x00FF00u, page->GetPatchColor(1));
    EXPECT_EQ(0xFF0000u, page->GetPatchColor(2));
    EXPECT_EQ(0xFFFFFFu, page->GetPatchColor(3));
    EXPECT_FALSE(Item(IDC_VSA_WHITE_RADIO)->IsEnabled());
    EXPECT_FALSE(Item(IDC_VSA_MEASURE_WHITE)->IsEnabled());
    EXPECT_EQ("Stop", Text(IDC_VSA_MEASURE_BALANCE));
    // What the page shows after the readings the test sees; a loaded machine
    // may take two readings between two looks, so every check is on what
    // was seen.
    struct Seen
    {
        wxString text;
        double red;
        bool labelShown;
    };
    std::map<int, Seen> seen;
    auto look = [&] {
        const int n = page->GetReadingIndex();
        // Only the first look at each index is stored, and nothing before the first reading. An
        // index that passed between two looks is simply absent from the map.
        if (n >= 1 && !seen.count(n))
            seen[n] = {Text(IDC_VSA_WP_MEASURED), Readout(IDC_VSA_RED_READOUT)->GetValue(),
                       Item(IDC_VSA_WP_LABEL)->IsShown()};
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return look() >= 4; }, 8s));
    for (const auto& [n, shown] : seen) {
        // The map is ordered by index, so everything after this point is a grey reading too.
        if (n > 3)
            break;
        EXPECT_EQ("Measuring...", shown.text) << n;
        EXPECT_FALSE(shown.labelShown) << n;
        EXPECT_DOUBLE_EQ(0.5, shown.red) << n; // untouched
    }
    // The first grey seen: off the target.
    const Seen grey = seen.lower_bound(4)->second;
    const double dt = std::hypot(red.x - 0.3127, red.y - 0.3290);
    const double dw = std::hypot(red.x - grey1.x, red.y - grey1.y);
    // The marker follows how much nearer to red the grey lies than the target does. Here dt is
    // about 0.3273 and dw about 0.3173, so the difference of -0.01 moves the marker from 50 to 60,
    // that is 0.60.
    EXPECT_NEAR((50.0 - (dw - dt) * 100.0 * 10.0) / 100.0, grey.red, 1e-12);
    EXPECT_TRUE(grey.text.Contains("x= 0.323, y= 0.329")) << grey.text;
    EXPECT_TRUE(grey.labelShown);
    // A grey exactly at the target puts every marker in the middle; the
    // reading after next is surely one of those.
    int turned = 0;
    {
        std::lock_guard<std::mutex> lock(script->lock);
        script->reading = {90.0, 0.3127, 0.3290};
        // Taken under the same lock as the change. The reading under way may still carry the old
        // grey, so turned + 1 proves nothing, while turned + 2 was begun after the change.
        turned = page->GetReadingIndex();
    }
    ASSERT_TRUE(WaitFor([&] { return look() >= turned + 2; }, 8s));
    SaveWindowPng(frame, "setup_adv_balance");
    // Stopped before the exact checks, so that no further reading can change the values between
    // them.
    page->EndMeasuring();
    EXPECT_DOUBLE_EQ(0.5, Readout(IDC_VSA_RED_READOUT)->GetValue());
    EXPECT_DOUBLE_EQ(0.5, Readout(IDC_VSA_BLUE_READOUT)->GetValue());
    EXPECT_NEAR(0.3127, page->m_measuredBalanceWhite.GetCIEx(), 1e-12);
    // Idle again: the controls come back.
    EXPECT_TRUE(Item(IDC_VSA_WHITE_RADIO)->IsEnabled());
    EXPECT_EQ("Measure", Text(IDC_VSA_MEASURE_BALANCE));
}

TEST_F(SetupAdv, DarkPatchLevelAndSetDialog)
{
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_DARK_RADIO)));
    EXPECT_EQ("20%", Text(IDC_VSA_PERCENT));
    EXPECT_TRUE(Item(IDC_VSA_SET_DARK)->IsEnabled());
    // 20 % of 255, truncated: 51.
    EXPECT_EQ(51u, page->GetPatchColor(0));
    EXPECT_EQ(51u << 8, page->GetPatchColor(1));
    // The factor repeats the level in all three bytes: 51 is 0x33, so the grey patch is 0x333333.
    EXPECT_EQ(51u * 0x010101u, page->GetPatchColor(7));
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_MEASURE_BALANCE)));
    ASSERT_TRUE(WaitReadings(1));
    ASSERT_NE(page->GetPatchSwatch(), nullptr);
    page->EndMeasuring();

    // "Set..." takes a new level.
    CTicker ticker([&] {
        auto* d = dynamic_cast<CViewSetBlackPatch*>(wxGetActiveWindow());
        if (!d) {
            // The active window may be none or another one when no window manager gives out the
            // focus, so the modal dialog is also looked for among the top-level windows.
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* b = dynamic_cast<CViewSetBlackPatch*>(w); b && b->IsModal())
                    d = b;
        }
        if (!d)
            return false;
        auto* edit = dynamic_cast<wxTextCtrl*>(d->FindWindow(IDC_VBP_VALUE));
        EXPECT_EQ("20", edit->GetValue());
        SaveWindowPng(d, "display_dark_patch");
        edit->SetFocus();
        // With the old text selected, typing replaces it; otherwise "40" would be added to the
        // "20".
        edit->SelectAll();
        wxUIActionSimulator sim;
        sim.Text("40");
        // Lets the typed keys reach the edit before OK reads it.
        PumpEvents(50ms);
        PointerClick(d->FindWindow(wxID_OK));
        return true;
    });
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_SET_DARK)));
    ASSERT_TRUE(WaitFor([&] { return ticker.Done(); }, 5s));
    EXPECT_EQ("40%", Text(IDC_VSA_PERCENT));
    // 40 % of 255 is 102.
    EXPECT_EQ(102u, page->GetPatchColor(0));
    // White again: full level, "Set..." off.
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_WHITE_RADIO)));
    EXPECT_EQ("100%", Text(IDC_VSA_PERCENT));
    EXPECT_FALSE(Item(IDC_VSA_SET_DARK)->IsEnabled());
    EXPECT_EQ(255u, page->GetPatchColor(0));
}

TEST_F(SetupAdv, EscapeStopsAtTheNextReading)
{
    ASSERT_TRUE(PointerClick(Item(IDC_VSA_MEASURE_WHITE)));
    ASSERT_TRUE(WaitReadings(1));
    wxUIActionSimulator sim;
    // The key stays down until the page has stopped, so a reading that ends at any moment finds it
    // pressed.
    sim.KeyDown(WXK_ESCAPE);
    // Kept in a variable instead of asserted at once: a fatal failure here would return with
    // Escape still pressed on the X server.
    const bool stopped = WaitFor([&] { return !page->IsMeasuring(); }, 5s);
    sim.KeyUp(WXK_ESCAPE);
    PumpEvents();
    EXPECT_TRUE(stopped);
    EXPECT_EQ("Measure", Text(IDC_VSA_MEASURE_WHITE));
    EXPECT_TRUE(Item(IDC_VSA_MEASURE_BLACK)->IsEnabled());
}
