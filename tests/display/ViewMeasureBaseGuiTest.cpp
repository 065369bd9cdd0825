// The display measuring cycle on a page, as a user meets it: Measure clicked
// with the pointer, patches shown in the swatch (and on the virtual
// display), readings paced by a scripted instrument, a failed reading
// answered with Retry or Cancel, a reading left from an earlier run never
// handed on, Shift held for the full-screen patch, and the page's log
// rewritten by every run.
#include "tests/display/MeasuringPageTestSupport.h"
#include "tests/support/Ticker.h"

#include "controls/ColorControl.h"
#include "controls/MButton.h"
#include "controls/TextMButton.h"
#include "display/ViewBasePage.h"
#include "display/ViewMeasureModalBase.h"
#include "display/ViewMeasureIds.h"
#include "instruments/sim/VirtualDisplay.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <cmath>
#include <limits>
#include <memory>

using disptest::MeasuringPageTest;
using namespace quarel::test;
using namespace std::chrono_literals;

namespace {

// A page of the cycle with a Measure button; it keeps what it was handed
// and stops after the readings it wants.
class CProbePage : public CViewBasePage
{
public:
    explicit CProbePage(CProofViewDoc* doc) : CViewBasePage(doc) { m_logName = "QuarelProbe.log"; }
    int GetTemplateId() override { return 0; }
    int GetTitleStringId() override { return 0; }
    int OnReading(int index, const _viewReading& reading) override
    {
        indices.push_back(index);
        readings.push_back(reading);
        return index + 1 < wanted ? 1 : 0;
    }
    COLORREF GetPatchColor(int index) override
    {
        asked.push_back(index);
        return COLORREF(10 * index) | (20u << 8) | (30u << 16);
    }
    void SetAskRetry(int on) { m_askRetry = on; }

    std::vector<int> indices, asked;
    std::vector<_viewReading> readings;
    int wanted = 3;
    wxButton* measure = nullptr;

protected:
    bool CreatePageWindow(wxWindow* parent) override
    {
        m_pWnd = new wxPanel(parent, wxID_ANY, wxDefaultPosition, parent->ConvertDialogToPixels(wxSize(402, 256)));
        m_pWnd->Hide();
        // What the templates hold: the swatch's place and the picture over
        // the same area.
        auto* place = new wxPanel(m_pWnd, IDC_VIEW_PATCH, m_pWnd->ConvertDialogToPixels(wxPoint(250, 40)),
                                  m_pWnd->ConvertDialogToPixels(wxSize(120, 90)));
        place->Hide();
        auto* picture = new CTextMButton(m_pWnd, IDC_VIEW_DEVICE_PICTURE, "Image",
                                         m_pWnd->ConvertDialogToPixels(wxPoint(250, 40)),
                                         m_pWnd->ConvertDialogToPixels(wxSize(120, 90)));
        picture->Hide();
        picture->Disable();
        measure = new wxButton(m_pWnd, IDC_VIEW_MEASURE, "Measure", m_pWnd->ConvertDialogToPixels(wxPoint(20, 200)),
                               m_pWnd->ConvertDialogToPixels(wxSize(60, 14)));
        measure->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            if (IsMeasuring())
                EndMeasuring();
            else
                StartMeasuring(100);
        });
        return true;
    }
};

class ViewMeasureBase : public MeasuringPageTest
{
protected:
    ViewMeasureBase() : MeasuringPageTest("viewmeasure", 1) {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MeasuringPageTest::SetUp());
        UseVirtualDisplay(true);
        made = std::make_unique<CProbePage>(vd);
        program.ShowPage(made.get());
        ASSERT_TRUE(page().GetSafeWindow());
        PumpEvents();
    }
    bool Stopped() { return WaitFor([&] { return !page().IsMeasuring(); }, 5000ms); }
    wxString LogText() { return MeasuringPageTest::LogText(page().GetLogName()); }
    bool BackAndHomeEnabled() { return program.BackButton()->IsEnabled() && program.HomeButton()->IsEnabled(); }
    bool OnTop() { return frame->HasFlag(wxSTAY_ON_TOP); }

    std::unique_ptr<CProbePage> made;
    CProbePage& page() { return *made; }
};

} // namespace

TEST_F(ViewMeasureBase, RunShowsPatchesHandsOnReadingsAndRewritesItsLog)
{
    CColorControl* swatch = page().GetPatchSwatch();
    CTextMButton* picture = page().GetDevicePicture();
    ASSERT_NE(swatch, nullptr);
    ASSERT_NE(picture, nullptr);
    // Before a run the instrument's picture (the Quarel sensor's) shows.
    EXPECT_TRUE(picture->IsShown());
    EXPECT_FALSE(swatch->IsShown());
    EXPECT_EQ("", picture->GetLabel());
    EXPECT_TRUE(picture->GetTMBStyle() & TMB_KEEP_PROPORTIONS);
    SaveWindowPng(frame, "view-measure-base-idle");

    m_script->queue = {{1.0, 0.30, 0.31}, {2.0, 0.31, 0.32}, {3.0, 0.32, 0.33}};
    m_script->holdMeasure = true; // the first reading waits, so the run can be looked at
    ASSERT_TRUE(PointerClick(page().measure));
    ASSERT_TRUE(page().IsMeasuring());
    EXPECT_FALSE(BackAndHomeEnabled());
    EXPECT_TRUE(OnTop());
    EXPECT_TRUE(swatch->IsShown());
    EXPECT_FALSE(picture->IsShown());
    EXPECT_EQ(0x1E1400u, swatch->GetColor());
    EXPECT_EQ((std::array<int, 3>{0, 20, 30}), SimulatedVirtualDisplay()->Patch());
    // A second start while one runs changes nothing.
    EXPECT_EQ(0, page().StartMeasuring(101));
    EXPECT_EQ(100, page().GetReadingMode());
    m_ticks.Pass(3);
    EXPECT_TRUE(page().indices.empty()); // a busy instrument: ticks change nothing
    EXPECT_EQ(0, page().GetReadingIndex());
    SaveWindowPng(frame, "view-measure-base-measuring");

    m_script->release.Set();
    ASSERT_TRUE(Stopped());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), page().indices);
    ASSERT_EQ(3u, page().readings.size());
    EXPECT_DOUBLE_EQ(3.0, page().readings[2].Y);
    EXPECT_DOUBLE_EQ(0.33, page().readings[2].y);
    // OnReading said stop at index 2: the index stays there.
    EXPECT_EQ(2, page().GetReadingIndex());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), page().asked);
    EXPECT_EQ((std::array<int, 3>{20, 20, 30}), SimulatedVirtualDisplay()->Patch());
    EXPECT_EQ(3, program.BeepCount());
    EXPECT_TRUE(BackAndHomeEnabled());
    EXPECT_FALSE(OnTop());
    EXPECT_FALSE(swatch->IsShown());
    EXPECT_TRUE(picture->IsShown());

    const wxString log = LogText();
    EXPECT_TRUE(log.StartsWith("Time: ")) << log;
    EXPECT_TRUE(log.Contains("\r\n\r\nR: 0 G: 20 B: 30\r\nY: 1.000000 x: 0.300000 y: 0.310000\r\nR: 10 G: 20 B: 30\r\n"))
        << log;
    EXPECT_EQ(3, CountLines(log, "R: "));
    EXPECT_EQ(3, CountLines(log, "Y: "));
    EXPECT_EQ(1, CountLines(log, "Time: "));

    // The next run (beeps off) rewrites the log.
    vd->m_sensorBeep = 0;
    page().wanted = 1;
    page().indices.clear();
    m_script->reading = {5.0, 0.3127, 0.3290};
    ASSERT_TRUE(PointerClick(page().measure));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ((std::vector<int>{0}), page().indices);
    EXPECT_EQ(3, program.BeepCount());
    const wxString again = LogText();
    EXPECT_EQ(1, CountLines(again, "Time: "));
    EXPECT_EQ(1, CountLines(again, "R: "));
    EXPECT_EQ(1, CountLines(again, "Y: "));
    EXPECT_TRUE(again.Contains("Y: 5.000000 x: 0.312700 y: 0.329000\r\n")) << again;
}

TEST_F(ViewMeasureBase, ReadingOfAnEarlierRunIsNeverHandedOn)
{
    // Run 1's reading is still at the instrument when the user stops.
    m_script->holdMeasure = true;
    m_script->queue = {{9.0, 0.1, 0.1}, {4.0, 0.3, 0.3}};
    ASSERT_EQ(1, page().StartMeasuring(100));
    ASSERT_TRUE(m_script->entered.Wait(5000ms));
    ASSERT_TRUE(PointerClick(page().measure)); // stop
    EXPECT_FALSE(page().IsMeasuring());
    EXPECT_TRUE(BackAndHomeEnabled());

    // Run 2's first tick waits the old reading out, keeping events flowing.
    page().wanted = 1;
    int ticks = 0;
    CTicker release([&] {
        if (++ticks < 3)
            return false;
        m_script->release.Set();
        return true;
    });
    ASSERT_EQ(1, page().StartMeasuring(101));
    EXPECT_TRUE(release.Done());
    EXPECT_EQ(101, page().GetReadingMode());
    ASSERT_TRUE(Stopped());
    ASSERT_EQ(1u, page().readings.size());
    EXPECT_DOUBLE_EQ(4.0, page().readings[0].Y);
}

TEST_F(ViewMeasureBase, FailedReadingsAskRetryOrCancel)
{
    const wxString message = "An error occurred during the measuring phase.  Check and make sure the colorimeter is "
                             "properly attached to the screen and click Retry to try again.";
    // Retry measures the same patch again, with the same index.
    m_script->failNext = 1;
    env.answers = {IDRETRY};
    ASSERT_EQ(1, page().StartMeasuring(100));
    ASSERT_TRUE(Stopped());
    ASSERT_EQ(1, env.Count(message));
    EXPECT_TRUE(env.boxes.back().text.EndsWith("\n\nthe instrument on /dev/ttyUSB0 was disconnected"));
    EXPECT_EQ(unsigned(MB_RETRYCANCEL), env.boxes.back().style & 0xF);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), page().indices);
    EXPECT_EQ((std::vector<int>{0, 0, 1, 2}), page().asked);

    // Cancel stops the run: nothing handed on, Back and Home back.
    page().indices.clear();
    m_script->failNext = 1;
    env.answers = {IDCANCEL};
    ASSERT_EQ(1, page().StartMeasuring(100));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(2, env.Count(message));
    EXPECT_TRUE(page().indices.empty());
    EXPECT_TRUE(BackAndHomeEnabled());
    EXPECT_FALSE(OnTop());

    // A reading that is not a number counts as failed.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_script->queue = {{nan, 0.3, 0.3}};
    env.answers = {IDCANCEL};
    ASSERT_EQ(1, page().StartMeasuring(100));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(3, env.Count(message));
    EXPECT_TRUE(page().indices.empty());

    // Without the question, failures are measured again silently.
    page().SetAskRetry(0);
    m_script->failNext = 3;
    ASSERT_EQ(1, page().StartMeasuring(100));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(3, env.Count(message));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), page().indices);
}

TEST_F(ViewMeasureBase, InstrumentNotFound)
{
    m_script->openOk = false;
    EXPECT_EQ(0, page().StartMeasuring(100));
    ASSERT_EQ(1, env.Count("The selected device could not be found. Please check the connection and try again."));
    EXPECT_TRUE(env.boxes.back().text.EndsWith("\n\nthe instrument on /dev/ttyUSB0 was disconnected"));
    // The page stays in the measuring state its controls were switched to;
    // its button's next press ends it.
    EXPECT_TRUE(page().IsMeasuring());
    EXPECT_TRUE(BackAndHomeEnabled());
    ASSERT_TRUE(PointerClick(page().measure));
    EXPECT_FALSE(page().IsMeasuring());
    m_script->openOk = true;
    page().wanted = 1;
    ASSERT_TRUE(PointerClick(page().measure));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(1u, page().indices.size());
}

TEST_F(ViewMeasureBase, ShiftShowsThePatchOverTheWholeMonitor)
{
    vd->UpdateCurrentMonitor();
    page().wanted = 1000;
    ASSERT_EQ(1, page().StartMeasuring(100));
    wxUIActionSimulator keys;
    keys.KeyDown(WXK_SHIFT);
    ASSERT_TRUE(WaitFor([&] { return page().IsFullScreen() == 1; }, 5000ms));
    ASSERT_TRUE(WaitFor([&] { return vd->GetFillWindow() != nullptr; }, 5000ms));
    EXPECT_FALSE(frame->IsShown());
    const int seen = int(page().indices.size());
    ASSERT_TRUE(WaitFor([&] { return int(page().indices.size()) > seen + 1; }, 5000ms));
    const COLORREF shown = page().GetPatchSwatch()->GetColor();
    EXPECT_EQ(wxColour(shown & 0xFF, (shown >> 8) & 0xFF, (shown >> 16) & 0xFF),
              vd->GetFillWindow()->GetBackgroundColour());
    SaveWindowPng(vd->GetFillWindow(), "view-measure-base-fullscreen");
    keys.KeyUp(WXK_SHIFT);
    ASSERT_TRUE(WaitFor([&] { return page().IsFullScreen() == 0; }, 5000ms));
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(nullptr, vd->GetFillWindow());

    // Stopping always leaves the full-screen patch.
    keys.KeyDown(WXK_SHIFT);
    ASSERT_TRUE(WaitFor([&] { return page().IsFullScreen() == 1; }, 5000ms));
    page().EndMeasuring();
    keys.KeyUp(WXK_SHIFT);
    EXPECT_EQ(0, page().IsFullScreen());
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(nullptr, vd->GetFillWindow());
}

TEST_F(ViewMeasureBase, PictureOfEachInstrument)
{
    const std::pair<int, int> cases[] = {{0, 608}, {1, 608}, {2, 607}, {3, 607}, {4, 610}, {5, 608},
                                         {6, 611}, {7, 611}, {8, 609}, {9, 628}};
    for (const auto& [id, picture] : cases)
        EXPECT_EQ(picture, CViewMeasureCycle::DevicePictureId(id)) << id;
    // Each picture is among the resources and decodes.
    for (int picture : {607, 608, 609, 610, 611, 628}) {
        auto* button = new CTextMButton(page().GetSafeWindow(), wxID_ANY);
        EXPECT_TRUE(button->LoadTiffBitmaps(picture)) << picture;
        button->Destroy();
    }
}

namespace {

// The same cycle in a dialog without a swatch or picture of its own.
class CProbeDialog : public CViewMeasureModalBase
{
public:
    explicit CProbeDialog(CProofViewDoc* doc, wxWindow* parent) : CViewMeasureModalBase(0, doc, parent)
    {
        auto* ok = new wxButton(this, wxID_OK, "OK", wxPoint(10, 10));
        (void)ok;
        SetClientSize(200, 80);
    }
    int OnReading(int index, const _viewReading& reading) override
    {
        indices.push_back(index);
        ys.push_back(reading.Y);
        return 1;
    }
    std::vector<int> indices;
    std::vector<double> ys;
};

} // namespace

TEST_F(ViewMeasureBase, DialogRunsTheCycleUntilOk)
{
    auto* dialog = new CProbeDialog(vd, frame);
    EXPECT_EQ(nullptr, dialog->GetPatchSwatch());
    EXPECT_EQ(nullptr, dialog->GetDevicePicture());
    dialog->Show();
    m_script->queue = {{1.0, 0.3, 0.3}, {2.0, 0.3, 0.3}};
    m_script->reading = {7.0, 0.3, 0.3};
    ASSERT_EQ(1, dialog->StartMeasuring(100));
    EXPECT_TRUE(OnTop());
    ASSERT_TRUE(WaitFor([&] { return dialog->indices.size() >= 4; }, 5000ms));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), std::vector<int>(dialog->indices.begin(), dialog->indices.begin() + 4));
    EXPECT_DOUBLE_EQ(2.0, dialog->ys[1]);
    // Back and Home are the pages' business, not the dialog's.
    EXPECT_TRUE(BackAndHomeEnabled());
    // A failed reading asks with the warning icon.
    m_script->failNext = 1;
    env.answers = {IDRETRY};
    ASSERT_TRUE(WaitFor([&] { return env.Count("An error occurred during the measuring phase.") == 1; }, 5000ms));
    EXPECT_EQ(unsigned(MB_ICONWARNING), env.boxes.back().style & 0xF0);
    // OK ends the run first.
    ASSERT_TRUE(PointerClick(dialog->FindWindow(wxID_OK)));
    EXPECT_FALSE(dialog->IsMeasuring());
    EXPECT_FALSE(OnTop());
    const size_t taken = dialog->indices.size();
    m_ticks.Pass(3);
    EXPECT_EQ(taken, dialog->indices.size());
    dialog->Destroy();
    PumpEvents();
}
