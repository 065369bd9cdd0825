/*
 * Drives a real curve window inside a frame and checks its points, notifications and drawing.
 * Synthetic mouse and key events go straight to the window's handler, and the notifications that
 * reach the frame are collected as "code:curve:value" strings, which the tests compare in order.
 * Curves are painted before they are pressed, because hit tests use what was drawn. Drawing is
 * checked by reading single pixels from a rendered bitmap or a saved PNG.
 */
#include "controls/CurveWindow.h"

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarel::test::PumpEvents;
using quarel::test::SaveWindowPng;

class CurveWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "curves", wxDefaultPosition, wxSize(360, 360));
        // MakeWindow is virtual and called here rather than in a constructor, so a derived fixture
        // can supply its own window class.
        win = MakeWindow();
        // At this size one pixel is at least about 33 logical units (10000 / 300), so positions
        // set with the mouse are compared with a tolerance.
        win->Create(frame, wxID_ANY, wxPoint(10, 10), wxSize(301, 301));
        // Bound to the parent frame, which proves that notifications leave the window itself.
        frame->Bind(EVT_CURVE_NOTIFY, [this](CCurveNotifyEvent& e) {
            log.push_back(std::to_string(e.GetCode()) + ":" + std::to_string(e.GetCurveIndex()) + ":" +
                          std::to_string(e.GetValue()));
            EXPECT_EQ(e.m_nMessage, win->m_nNotifyMessage);
        });
        frame->Show();
        PumpEvents(std::chrono::milliseconds(100));
    }
    void TearDown() override
    {
        // Destroying the frame also deletes win, its child. wxWidgets delays deleting a frame, so
        // events are pumped afterwards to let that happen before the next test.
        frame->Destroy();
        PumpEvents();
    }
    virtual CCurveWindow* MakeWindow() { return new CCurveWindow(4); }

    // Shows curve 0 with the given points (0..1) and paints it, so hit tests
    // use what is drawn.
    void ShowPoints(std::vector<double> xs, std::vector<double> ys, int curve = 0)
    {
        win->SetCurvePoints(curve, xs.data(), ys.data(), static_cast<int>(xs.size()), false);
        win->ShowCurve(curve, true);
        win->Refresh();
        win->Update();
        PumpEvents();
        // Drops whatever the setup reported, so a test sees just the notifications of its own
        // actions.
        log.clear();
    }

    void Mouse(wxEventType type, CurvePoint lp, bool down)
    {
        wxMouseEvent e(type);
        // The logical point is rounded to a client pixel here, so the window may get back a
        // slightly different logical position.
        e.SetPosition(win->LogicalToClient(lp));
        // A motion event counts as a drag by its button flag, so Drag passes true and Release
        // passes false.
        e.m_leftDown = down;
        e.SetEventObject(win);
        e.SetId(win->GetId());
        win->GetEventHandler()->ProcessEvent(e);
    }
    void Press(CurvePoint p) { Mouse(wxEVT_LEFT_DOWN, p, true); }
    void Drag(CurvePoint p) { Mouse(wxEVT_MOTION, p, true); }
    void Release(CurvePoint p) { Mouse(wxEVT_LEFT_UP, p, false); }
    void Key(int code)
    {
        wxKeyEvent e(wxEVT_KEY_DOWN);
        e.m_keyCode = code;
        e.SetEventObject(win);
        win->GetEventHandler()->ProcessEvent(e);
    }
    std::string Log() const
    {
        std::string s;
        for (const auto& l : log)
            s += (s.empty() ? "" : " ") + l;
        return s;
    }
    // Reads the stored integer coordinates, where 10000 stands for 1.0, without the conversion
    // done by GetCurvePoints.
    CurvePoint Pt(int curve, int i) const { return win->GetCurve(curve)->m_points[i]; }

    wxFrame* frame = nullptr;
    CCurveWindow* win = nullptr;
    std::vector<std::string> log;
};

TEST_F(CurveWindowTest, NewControlAndPointsRoundTrip)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(win->IsCurveVisible(i));
        EXPECT_FALSE(win->IsCurveSelected(i));
        double x[2], y[2];
        ASSERT_EQ(win->GetCurvePoints(i, x, y, 2), 2);
        EXPECT_EQ(x[1], 1.0);
        EXPECT_EQ(y[0], 0.0);
    }
    std::vector<double> xs, ys;
    for (int i = 0; i < 150; ++i) {
        xs.push_back(i / 150.0);
        ys.push_back((i * 37 % 150) / 150.0);
    }
    // A curve holds at most 100 points; the rest are dropped and the number stored is returned.
    EXPECT_EQ(win->SetCurvePoints(1, xs.data(), ys.data(), 150, false), 100);
    std::vector<double> bx(120), by(120);
    ASSERT_EQ(win->GetCurvePoints(1, bx.data(), by.data(), 120), 100);
    for (int i = 0; i < 100; ++i) {
        // x comes back rounded to three decimals, so 1/150 = 0.00667 reads as 0.007 and the error
        // is at most 0.0005.
        EXPECT_NEAR(bx[i], xs[i], 0.0005 + 1e-12);
        EXPECT_NEAR(bx[i] * 1000, std::round(bx[i] * 1000), 1e-6);
    }
    EXPECT_EQ(win->GetPointCount(7), 0);
    // With four curves the last valid index is 3, so index 4 stores nothing.
    EXPECT_EQ(win->SetCurvePoints(4, xs.data(), ys.data(), 3, false), 0);
    win->SetCurveCount(2);
    // The count does not shrink: asking for 2 leaves 4, and asking for 40 stops at 16.
    EXPECT_EQ(win->GetCurveCount(), 4);
    win->SetCurveCount(40);
    EXPECT_EQ(win->GetCurveCount(), 16);
}

TEST_F(CurveWindowTest, PressOnLineInsertsThenDragAndReleaseNotify)
{
    ShowPoints({0, 1}, {0, 1});
    ASSERT_TRUE(win->IsCurveSelected(0));
    Press({5000, 5000});
    EXPECT_TRUE(win->IsDragging());
    ASSERT_EQ(win->GetPointCount(0), 3);
    // Code 4 reports the inserted point by its index 1, then code 0 reports the new current point
    // by its x.
    EXPECT_EQ(Log(), "4:0:1 0:0:" + std::to_string(Pt(0, 1).x));
    log.clear();
    Drag({5000, 7000});
    Drag({5200, 7500});
    EXPECT_EQ(Log(), "1:0:3 1:0:3");
    EXPECT_NEAR(Pt(0, 1).y, 7500, 40);
    log.clear();
    Release({5200, 7600});
    // The release applies its own position first (code 1) and then ends the drag (code 2), so the
    // final y is 0.76 and not the 0.75 of the last drag.
    EXPECT_EQ(Log(), "1:0:3 2:0:3");
    EXPECT_FALSE(win->IsDragging());
    double x = 0, y = 0;
    ASSERT_TRUE(win->GetPoint(&x, &y, 0, 1));
    EXPECT_NEAR(x, 0.52, 0.005);
    EXPECT_NEAR(y, 0.76, 0.005);
    SaveWindowPng(win, "curve_window_inserted");
}

TEST_F(CurveWindowTest, DropNearNeighbourMergesAndDragStopsShort)
{
    ShowPoints({0, 0.3, 0.6, 1}, {0, 0.3, 0.6, 1});
    Press({6000, 6000});
    ASSERT_EQ(win->GetCurve(0)->m_nCurrent, 2);
    Drag({10000, 6000});
    EXPECT_EQ(Pt(0, 2).x, 9990); // 10 short of the end point
    // Back to 200 units right of the neighbour at 3000, close enough for the release to merge the
    // two points.
    Drag({3200, 3100});
    log.clear();
    Release({3200, 3100});
    EXPECT_EQ(win->GetPointCount(0), 3);
    EXPECT_EQ(win->GetCurve(0)->m_nCurrent, 1);
    // The merge sends no delete code of its own; the listener sees the same pair as for a plain
    // release.
    EXPECT_EQ(Log(), "1:0:3 2:0:3");
}

TEST_F(CurveWindowTest, PressesOffTheLinesAndSelectionFlags)
{
    ShowPoints({0, 1}, {0, 1}, 0);
    // Curve 1: a flat line at 0.8, shown unselected.
    std::vector<double> xs{0, 1}, ys{0.8, 0.8};
    win->SetCurvePoints(1, xs.data(), ys.data(), 2, false);
    win->ShowCurve(1, true);  // showing selects it alone
    win->SelectCurve(1, false);
    // The selection has to go back to curve 0, so that the presses below hit a curve that is shown
    // but not selected.
    win->SelectCurve(0, true);
    win->Refresh();
    win->Update();
    PumpEvents();
    log.clear();

    // Press on the unselected curve: 0 for the deselected one, 0 for the new one.
    win->ModifyCurveFlags(0, kCurveWndIgnoreMisses);
    Press({2000, 8000});
    EXPECT_TRUE(log.empty()) << Log();
    EXPECT_TRUE(win->IsCurveSelected(0));
    win->ModifyCurveFlags(kCurveWndIgnoreMisses, 0);

    Press({2000, 8000});
    Release({2000, 8000});
    EXPECT_TRUE(win->IsCurveSelected(1));
    EXPECT_FALSE(win->IsCurveSelected(0));
    ASSERT_GE(log.size(), 2u);
    // Just the code and the curve index are compared; the value is left out.
    EXPECT_EQ(log[0].substr(0, 4), "0:0:");
    EXPECT_EQ(log[1].substr(0, 4), "0:1:");

    // Empty space keeps the selection with 0x8000, else clears it.
    win->ModifyCurveFlags(0, kCurveWndKeepSelection);
    log.clear();
    // This point is far from both the diagonal and the flat line at 8000, so it hits no curve.
    Press({8000, 2000});
    EXPECT_TRUE(win->IsCurveSelected(1));
    EXPECT_TRUE(log.empty());
    win->ModifyCurveFlags(kCurveWndKeepSelection, 0);
    Press({8000, 2000});
    EXPECT_FALSE(win->IsCurveSelected(1));
    EXPECT_FALSE(win->IsDragging());
}

TEST_F(CurveWindowTest, KeyboardMovesAndDeletes)
{
    win->ModifyCurveFlags(0, kCurveFirstEditable | kCurveLastEditable | kCurveWndEndsKeyX);
    // The first y is 9990, less than one key step of 100 below the top, so Up has to be clamped.
    ShowPoints({0, 0.5, 1}, {0.999, 0.5, 1});
    win->SetCurrentPoint(0, 0);
    log.clear();
    Key(WXK_RIGHT);
    Key(WXK_UP);
    EXPECT_EQ(Pt(0, 0), (CurvePoint{0, 10000})); // x kept, y clamped
    // Each key press reports a change and its end, even Right, which leaves x where it was.
    EXPECT_EQ(Log(), "1:0:3 2:0:3 1:0:3 2:0:3");

    // Middle point: Left moves it by 100.
    win->SetCurrentPoint(0, 1);
    Key(WXK_LEFT);
    EXPECT_EQ(Pt(0, 1).x, 4900);

    // Delete on the middle point: 3 (its index), 0, 1.
    log.clear();
    Key(WXK_DELETE);
    EXPECT_EQ(win->GetPointCount(0), 2);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "3:0:1");
    EXPECT_EQ(log[1].substr(0, 4), "0:0:");
    // After a delete the change carries the value 2, where moving a point carries 3.
    EXPECT_EQ(log[2], "1:0:2");
}

TEST_F(CurveWindowTest, ProtectedEndPointAndNoSelection)
{
    win->ModifyCurveFlags(0, kCurveFirstEditable | kCurveLastEditable | kCurveEndsKeepX);
    ShowPoints({0, 1}, {0, 1});
    win->SetCurrentPoint(0, 0);
    log.clear();
    Key(WXK_DELETE);
    EXPECT_EQ(win->GetPointCount(0), 2);
    // The end point is kept, yet the key still sends the current point and a change, so a listener
    // cannot take these codes as proof of a deletion.
    EXPECT_EQ(Log(), "0:0:0 1:0:2");
    win->SelectCurve(0, false);
    log.clear();
    Key(WXK_DELETE);
    Key(WXK_UP);
    EXPECT_TRUE(log.empty());
}

TEST_F(CurveWindowTest, FocusLossEndsADrag)
{
    ShowPoints({0, 0.5, 1}, {0, 0.5, 1});
    Press({5000, 5000});
    ASSERT_TRUE(win->IsDragging());
    log.clear();
    wxFocusEvent lost(wxEVT_KILL_FOCUS, win->GetId());
    lost.SetEventObject(win);
    win->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(win->IsDragging());
    // Losing the focus ends the drag with code 2 but without the code 1 of a mouse release, as
    // there is no new position to apply.
    EXPECT_EQ(Log(), "2:0:3");
    EXPECT_FALSE(win->HasCapture());
}

TEST_F(CurveWindowTest, ProgrammaticOperations)
{
    ShowPoints({0, 0.25, 1}, {0, 0.6, 1});
    // -1 stands for the selected curve. Its current point is the middle one, which ShowPoints
    // leaves current for three points.
    EXPECT_TRUE(win->MoveCurrentPoint(0.3, 0.7, -1));
    EXPECT_EQ(Log(), "1:0:3 2:0:3");
    double x = 0, y = 0;
    int c = -1, p = -1;
    ASSERT_TRUE(win->GetCurrentPoint(&x, &y, &c, &p));
    EXPECT_EQ(c, 0);
    EXPECT_EQ(p, 1);
    EXPECT_DOUBLE_EQ(x, 0.3);
    std::vector<double> sx(257), sy(257);
    // 257 samples make 256 equal steps, so the last one falls exactly on x = 1.
    ASSERT_TRUE(win->SampleCurve(sx.data(), sy.data(), 257, 0));
    EXPECT_DOUBLE_EQ(sx[256], 1.0);
    EXPECT_NEAR(sy[0], 0.0, 1e-12);
    for (int i = 1; i < 257; ++i)
        EXPECT_GE(sy[i], sy[i - 1]); // monotone data, monotone curve
    log.clear();
    win->ResetCurves();
    EXPECT_EQ(Log(), "1:0:2 2:0:2");
    EXPECT_EQ(win->GetPointCount(0), 2);
    EXPECT_FALSE(win->MoveCurrentPoint(0.5, 0.5, 3)); // hidden curve
}

// Renders the window through DrawTo into a bitmap of its client size.
wxImage Render(CCurveWindow* w)
{
    const wxSize size = w->GetClientSize();
    wxBitmap bitmap(size.x, size.y, 24);
    {
        // The DC must be gone before the bitmap is converted, since a bitmap should not be used
        // elsewhere while it is selected into a DC.
        wxMemoryDC dc(bitmap);
        w->DrawTo(&dc);
    }
    return bitmap.ConvertToImage();
}

TEST_F(CurveWindowTest, DisabledAndReadOnlyDrawing)
{
    win->SetBackgroundColor(0xFFFFFF);
    win->SetCurveColor(0, 0x0000FF);
    ShowPoints({0, 0.45, 1}, {0, 0.75, 0}); // a peak: flat at the marker
    const wxPoint marker = win->LogicalToClient({4500, 7500});
    const wxPoint empty = win->LogicalToClient({9000, 1500});
    wxImage img = Render(win);
    // Colours are 0x00BBGGRR, so 0x0000FF is red. Red is 255 on the white background too; it is
    // the green channel that tells curve from background.
    EXPECT_EQ(img.GetRed(marker.x, marker.y), 255);
    EXPECT_EQ(img.GetGreen(marker.x, marker.y), 0);
    EXPECT_EQ(img.GetGreen(empty.x, empty.y), 255);

    // Markers hidden while not editable (0x2000 is on by default); the
    // curve's line still passes through the point.
    win->SetEditable(false);
    // A few pixels off the point: inside the square marker, but clear of the line, which is flat
    // here.
    const wxPoint beside = win->LogicalToClient({4500 + 110, 7500 + 120});
    img = Render(win);
    EXPECT_EQ(img.GetGreen(beside.x, beside.y), 255);
    win->SetEditable(true);
    img = Render(win);
    EXPECT_EQ(img.GetGreen(beside.x, beside.y), 0);

    // Disabled with 0x4000: no curves at all.
    win->ModifyCurveFlags(0, kCurveWndHideDisabled);
    win->Enable(false);
    img = Render(win);
    EXPECT_EQ(img.GetGreen(marker.x, marker.y), 255);
    win->Enable(true);
}

TEST_F(CurveWindowTest, KeepCurrentOnlyForTheSelectedCurve)
{
    ShowPoints({0, 0.2, 0.4, 0.6, 0.8, 1}, {0, 0.2, 0.4, 0.6, 0.8, 1});
    win->SetCurrentPoint(0, 4);
    std::vector<double> xs{0, 0.1, 0.3, 0.5, 0.7, 0.9, 1}, ys = xs;
    win->SetCurvePoints(0, xs.data(), ys.data(), 7, true);
    // Keeping is requested and the curve is selected, so index 4 survives. Without it the middle
    // point 7 / 2 = 3 becomes current, and the same happens for an unselected curve even when
    // keeping is requested.
    EXPECT_EQ(win->GetCurve(0)->m_nCurrent, 4);
    win->SetCurvePoints(0, xs.data(), ys.data(), 7, false);
    EXPECT_EQ(win->GetCurve(0)->m_nCurrent, 3);
    win->SetCurrentPoint(0, 5);
    win->SelectCurve(0, false);
    win->SetCurvePoints(0, xs.data(), ys.data(), 7, true);
    EXPECT_EQ(win->GetCurve(0)->m_nCurrent, 3);
}

// Runs the same fixture with the window class whose curves must rise in y as well as in x.
class CurveWindowDoubleTest : public CurveWindowTest
{
protected:
    CCurveWindow* MakeWindow() override { return new CCurveWindowDouble(2); }
};

TEST_F(CurveWindowDoubleTest, PointsRiseInBothAxesAndCallbackSamples)
{
    auto* dbl = dynamic_cast<CCurveWindowDouble*>(win);
    ASSERT_NE(dbl, nullptr);
    ASSERT_NE(dynamic_cast<CCurveDouble*>(win->GetCurve(1)), nullptr);
    ShowPoints({0, 0.3, 0.6, 1}, {0, 0.3, 0.6, 1});
    Press({3000, 3000});
    Drag({3000, 9000});
    Release({3000, 9000});
    // The drag to 9000 stops 10 units below the next point's y of 6000.
    EXPECT_EQ(Pt(0, 1).y, 5990);

    // The callback replaces the curve's own shape with a flat line at half the range. A lambda
    // without captures is used, and the pointer for user data is not needed.
    dbl->SetCurveCallback(
        [](const CurvePoint*, int, int range, CurvePoint* s, int n, void*) {
            for (int i = 0; i < n; ++i)
                s[i] = {i * range / (n - 1), range / 2};
            return 1;
        },
        nullptr);
    std::vector<double> sx(5), sy(5);
    ASSERT_TRUE(win->SampleCurve(sx.data(), sy.data(), 5, 0));
    EXPECT_EQ(sy[3], 0.5);
}

TEST_F(CurveWindowTest, ScreenshotShowsGridCurvesAndMarkers)
{
    win->SetBackgroundColor(0xFFFFFF);
    win->m_crGrid = 0x808080;
    win->SetCurveColor(0, 0x0000FF);
    win->SetCurveColor(1, 0xFF0000);
    win->SetCurvePenWidths(2, 1, -1);
    std::vector<double> xs{0, 1}, ys{0.1, 0.9};
    win->SetCurvePoints(1, xs.data(), ys.data(), 2, false);
    win->ShowCurve(1, true);
    // Comes after curve 1 on purpose: showing a curve selects it alone, so curve 0 ends up
    // selected and SetCurrentPoint applies to the selected curve.
    ShowPoints({0, 0.25, 0.5, 1}, {0, 0.6, 0.4, 1});
    win->SetCurrentPoint(0, 2);
    win->Refresh();
    win->Update();
    PumpEvents();
    const auto path = SaveWindowPng(win, "curve_window");
    ASSERT_FALSE(path.empty());
    // wxWidgets can load a PNG only once its handler is registered, and the lookup avoids adding a
    // second one.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage img(path.string(), wxBITMAP_TYPE_PNG);
    ASSERT_TRUE(img.IsOk());
    // Current point marker (red, square) at logical (5000, 4000).
    const wxPoint m = win->LogicalToClient({5000, 4000});
    // Loose limits are enough to tell the red marker from the white background, the grey grid and
    // the blue curve.
    EXPECT_GT(img.GetRed(m.x, m.y), 200);
    EXPECT_LT(img.GetBlue(m.x, m.y), 60);
    // A free cell is the white background.
    const wxPoint free = win->LogicalToClient({8500, 1500});
    EXPECT_EQ(img.GetRed(free.x, free.y), 255);
}

} // namespace
