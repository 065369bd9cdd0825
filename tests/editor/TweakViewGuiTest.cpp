// The editor's before and after views on a real display, in a small host
// frame holding them in a splitter, driven with the pointer and keys through
// the X server: zooming about a click, the zoom limits, grabbing, picking,
// the custom zoom dialog, fit to window and the titles.

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"
#include "editor/TweakDoc.h"
#include "editor/TweakEditor.h"
#include "editor/TweakImage.h"
#include "editor/TweakView.h"
#include "editor/ZoomDlg.h"
#include "tests/editor/WhenReady.h"
#include "tests/support/GuiTest.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// Xlib last: its macros would reach the headers after it.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

const ResourceModule& QuarelProfilerResources();

namespace {

using namespace quarel::test;
using namespace std::chrono_literals;
using editortest::CWhenReady;

struct Pick
{
    int x, y, click;
    bool operator==(const Pick& o) const { return x == o.x && y == o.y && click == o.click; }
};

// Colours of the two display pictures at image pixel (x, y): gradients
// with a dark line every 100 pixels, the after picture bluer.
wxColour BeforeColour(int x, int y)
{
    if (x % 100 == 0 || y % 100 == 0)
        return wxColour(30, 30, 30);
    return wxColour((unsigned char)(x * 7), (unsigned char)(y * 3), 160);
}

wxColour AfterColour(int x, int y)
{
    const wxColour c = BeforeColour(x, y);
    return wxColour(c.Red() / 2, c.Green(), 240);
}

wxColour MeanAfterColour(int x0, int y0, int n)
{
    unsigned sum[3] = {0, 0, 0};
    for (int y = y0; y < y0 + n; ++y)
        for (int x = x0; x < x0 + n; ++x) {
            const wxColour c = AfterColour(x, y);
            sum[0] += c.Red();
            sum[1] += c.Green();
            sum[2] += c.Blue();
        }
    const unsigned count = unsigned(n * n);
    auto mean = [&](unsigned v) { return (unsigned char)((v + count / 2) / count); };
    return wxColour(mean(sum[0]), mean(sum[1]), mean(sum[2]));
}

void FillSection(CDibSection& dib, int width, int height, wxColour (*colour)(int, int))
{
    std::uint32_t stride = 0;
    std::uint8_t* bits = nullptr;
    DibHandle h = CreateDib24(width, height, &stride, &bits);
    ASSERT_TRUE(h);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bits + std::size_t(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const wxColour c = colour(x, y);
            row[3 * x] = c.Blue();
            row[3 * x + 1] = c.Green();
            row[3 * x + 2] = c.Red();
        }
    }
    ASSERT_TRUE(dib.Attach(h, bits));
}

// An RGB image with its two display pictures already made.
CTweakImage* MakeImage(int width, int height)
{
    auto* image = new CTweakImage;
    EXPECT_EQ(1, image->Allocate(kTweakRgb8, width, height));
    FillSection(image->beforeBitmap, width, height, BeforeColour);
    FillSection(image->afterBitmap, width, height, AfterColour);
    return image;
}

// The editor's frame as the views see it: the chosen tool, the cursor in
// force, where picking works, and a record of the picked points.
class HostFrame : public wxFrame, public ITweakViewHost
{
public:
    explicit HostFrame(CTweakDoc* doc)
        : wxFrame(nullptr, wxID_ANY, "Views", wxPoint(10, 10), wxSize(1000, 700))
    {
        splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE);
        before = new CTweakView(splitter, doc, 2);
        after = new CTweakViewMod(splitter, doc, 2);
        splitter->SetSashGravity(0.5);
        splitter->SplitVertically(before, after, 500);
        before->SetViewTitle("Before Editing");
        after->SetViewTitle("After Editing");
        // As the editor's frame does: a context menu of the zoom commands,
        // which go to the active view.
        Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& e) {
            menuAt = e.GetPosition();
            wxMenu menu;
            // The commands' ids are above what a menu item is made with.
            menu.Append(wxID_ANY, "Zoom Out")->SetId(ID_TWEAK_ZOOM_OUT);
            menu.Append(wxID_ANY, "Zoom In")->SetId(ID_TWEAK_ZOOM_IN);
            PopupMenu(&menu, ScreenToClient(menuAt));
        });
        Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
            menuOpen = true;
            e.Skip();
        });
        Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
            if (CTweakView* view = CTweakView::GetActiveView(this->before->GetDocument()))
                view->DoViewCommand(e.GetId());
        });
    }
    int GetSelectedTool() const override { return tool; }
    int GetCursorMode() const override { return cursorMode; }
    void SetCursorMode(int mode) override
    {
        cursorMode = mode;
        before->UpdateCursor();
        after->UpdateCursor();
    }
    bool IsPickAllowed(bool afterView) const override { return afterView ? pickAfter : pickBefore; }
    void OnImagePointPicked(CTweakDoc*, int x, int y, int click) override { picks.push_back({x, y, click}); }

    std::vector<Pick> Clicks() const
    {
        std::vector<Pick> out;
        for (const Pick& p : picks)
            if (p.click)
                out.push_back(p);
        return out;
    }

    wxSplitterWindow* splitter = nullptr;
    CTweakView* before = nullptr;
    CTweakView* after = nullptr;
    int tool = kToolNone;
    int cursorMode = kToolNone;
    bool pickBefore = true;
    bool pickAfter = true;
    std::vector<Pick> picks;
    wxPoint menuAt;
    bool menuOpen = false;
};

class TweakViewGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetResourceModule(&QuarelProfilerResources());
        SetMessageBoxHook([this](const wxString& text, const wxString&, unsigned, wxWindow*) {
            boxes.push_back(text);
            return int(IDOK);
        });
        editor = std::make_unique<CTweakEditor>();
        SetCurrentTweakEditor(editor.get());
        doc = std::make_unique<CTweakDoc>();
        frame = new HostFrame(doc.get());
        editor->m_pFrame = frame;
        frame->Show();
        frame->Raise();
        ASSERT_TRUE(WaitFor([&] { return frame->after->GetCanvas()->IsShownOnScreen(); }));
        PumpEvents(100ms);
    }
    void TearDown() override
    {
        wxUIActionSimulator sim;
        sim.MouseUp();
        editor->m_pFrame = nullptr;
        frame->before->DetachDocument();
        frame->after->DetachDocument();
        frame->Destroy();
        PumpEvents(50ms);
        doc.reset();
        SetCurrentTweakEditor(nullptr);
        editor.reset();
        SetMessageBoxHook(nullptr);
    }

    void SetImage(int width, int height, double zoom = 1.0)
    {
        doc->SetImage(MakeImage(width, height));
        doc->m_zoom = zoom;
        doc->UpdateViews(0);
        PumpEvents(30ms);
    }

    wxWindow* Canvas(CTweakView* view) const { return view->GetCanvas(); }

    // A click on the view's canvas, waited for by the focus the click
    // gives the canvas.
    void ClickOn(CTweakView* view, wxPoint at)
    {
        Canvas(view == frame->after ? frame->before : frame->after)->SetFocus();
        PumpEvents(20ms);
        ASSERT_TRUE(PointerClick(Canvas(view), at));
        ASSERT_TRUE(WaitFor([&] { return Canvas(view)->HasFocus(); }));
    }

    void MoveTo(wxWindow* window, wxPoint at)
    {
        wxUIActionSimulator sim;
        const wxPoint target = window->ClientToScreen(at);
        sim.MouseMove(target);
        ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == target; }));
        PumpEvents(20ms);
    }

    void Drag(wxWindow* canvas, wxPoint from, wxPoint to)
    {
        wxUIActionSimulator sim;
        MoveTo(canvas, from);
        sim.MouseDown();
        ASSERT_TRUE(WaitFor([&] { return canvas->HasCapture(); }));
        for (int step = 1; step <= 4; ++step)
            MoveTo(canvas, from + (to - from) * step / 4);
        sim.MouseUp();
        ASSERT_TRUE(WaitFor([&] { return !canvas->HasCapture(); }));
    }

    // What the canvas shows on screen.
    wxImage Shown(CTweakView* view, const std::string& stem)
    {
        PumpEvents(50ms);
        Canvas(view)->Update();
        const auto path = SaveWindowPng(Canvas(view), stem);
        wxImage image;
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        EXPECT_TRUE(!path.empty() && image.LoadFile(path.string(), wxBITMAP_TYPE_PNG)) << stem;
        return image;
    }

    std::unique_ptr<CTweakEditor> editor;
    std::unique_ptr<CTweakDoc> doc;
    HostFrame* frame = nullptr;
    std::vector<wxString> boxes;
};

// One notch of the pointer's wheel through the X server: button 5 down, 7
// right.
void WheelNotch(unsigned button)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
}

wxColour At(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// ---- zoom tools ----------------------------------------------------------------------------

// Zoom In then a click: the zoom grows by 1.25 and the clicked image point
// comes to the centre of the view; the other view follows to the same
// position. Zoom Out shrinks by 0.8 about the click the same way.
TEST_F(TweakViewGui, ZoomToolsZoomAboutTheClickedPoint)
{
    SetImage(1600, 1200);
    CTweakView* view = frame->after;
    view->ScrollToPosition(wxPoint(400, 300));
    frame->before->ScrollToPosition(wxPoint(400, 300));
    frame->tool = kToolZoomIn;
    const wxPoint click(100, 120); // image point (500, 420)

    ClickOn(view, click);
    EXPECT_DOUBLE_EQ(doc->m_zoom, 1.25);
    const wxSize client = view->GetCanvasClientSize();
    wxPoint centre(client.x / 2, client.y / 2);
    ASSERT_TRUE(view->ClientToImage(centre));
    EXPECT_NEAR(centre.x, 500, 2);
    EXPECT_NEAR(centre.y, 420, 2);
    EXPECT_EQ(view->GetTotalSize(), wxSize(2000, 1500));
    EXPECT_EQ(frame->before->GetScrollPosition(), view->GetScrollPosition());
    SaveWindowPng(frame, "tweakview-zoomed-in");

    frame->tool = kToolZoomOut;
    ClickOn(view, wxPoint(client.x / 2, client.y / 2));
    EXPECT_DOUBLE_EQ(doc->m_zoom, 1.25 * 0.8);
    wxPoint again(client.x / 2, client.y / 2);
    ASSERT_TRUE(view->ClientToImage(again));
    EXPECT_NEAR(again.x, 500, 2);
    EXPECT_NEAR(again.y, 420, 2);
    EXPECT_EQ(frame->before->GetScrollPosition(), view->GetScrollPosition());
    EXPECT_TRUE(frame->Clicks().empty());
}

// The limits: no side may reach 32767 view pixels, the zoom stops at 9.99
// and below 0.02 nothing changes.
TEST_F(TweakViewGui, ZoomLimits)
{
    const struct
    {
        int width;
        double from;
        int tool;
        double to;
    } cases[] = {
        {4000, 8.0, kToolZoomIn, 8.0},    // 10 would make 40000 pixels
        {4000, 6.56, kToolZoomIn, 6.56},  // 8.2 would make 32800
        {4000, 6.5, kToolZoomIn, 8.125},  // 32500 pixels is fine
        {200, 9.0, kToolZoomIn, 9.99},    // not 11.25
        {200, 0.021, kToolZoomOut, 0.021}, // 0.0168 is too small
        {200, 0.03, kToolZoomOut, 0.024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.from);
        SetImage(c.width, 100, c.from);
        frame->tool = c.tool;
        ClickOn(frame->after, wxPoint(30, 30));
        EXPECT_NEAR(doc->m_zoom, c.to, 1e-12);
    }
}

// Shift swaps zoom in and out, Ctrl makes any tool grab: held on the
// keyboard while clicking.
TEST_F(TweakViewGui, ModifierKeysChangeTheTool)
{
    SetImage(1600, 1200);
    frame->tool = kToolZoomIn;
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SHIFT);
    PumpEvents(20ms);
    EXPECT_EQ(kToolZoomOut, doc->GetToolMode());
    EXPECT_EQ(kToolZoomOut, frame->cursorMode);
    ClickOn(frame->after, wxPoint(200, 200));
    sim.KeyUp(WXK_SHIFT);
    PumpEvents(20ms);
    EXPECT_DOUBLE_EQ(doc->m_zoom, 0.8);

    sim.KeyDown(WXK_CONTROL);
    sim.KeyDown(WXK_SHIFT);
    PumpEvents(20ms);
    EXPECT_EQ(kToolGrab, doc->GetToolMode());
    EXPECT_EQ(kToolGrab, frame->after->GetToolMode());
    sim.KeyUp(WXK_SHIFT);
    sim.KeyUp(WXK_CONTROL);
    PumpEvents(20ms);
    EXPECT_EQ(kToolZoomIn, doc->GetToolMode());
    EXPECT_EQ(kToolZoomIn, frame->cursorMode);
}

bool Same(const wxCursor& a, const wxCursor& b) { return a.GetRefData() == b.GetRefData(); }

// The view shows the cursor of the tool in force, our own picture for each
// tool, and the grab cursor while dragging whatever the tool.
TEST_F(TweakViewGui, CursorsFollowTheTool)
{
    SetImage(1600, 1200);
    wxWindow* canvas = Canvas(frame->after);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(GetTweakToolCursor(i).IsOk());
        EXPECT_FALSE(Same(GetTweakToolCursor(i), *wxSTANDARD_CURSOR)) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(Same(GetTweakToolCursor(i), GetTweakToolCursor(j))) << i << " " << j;
    }
    for (int tool : {kToolZoomIn, kToolPick, kToolGrab, kToolZoomOut, kToolNone}) {
        frame->tool = tool;
        MoveTo(canvas, wxPoint(100 + 10 * tool, 100));
        EXPECT_TRUE(Same(canvas->GetCursor(), GetTweakToolCursor(tool))) << tool;
    }
    // Ctrl held: the grab tool's cursor, and a drag keeps it.
    frame->tool = kToolZoomIn;
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_CONTROL);
    MoveTo(canvas, wxPoint(150, 150));
    EXPECT_TRUE(Same(canvas->GetCursor(), GetTweakToolCursor(kToolGrab)));
    sim.MouseDown();
    ASSERT_TRUE(WaitFor([&] { return canvas->HasCapture(); }));
    sim.KeyUp(WXK_CONTROL);
    MoveTo(canvas, wxPoint(120, 140));
    EXPECT_TRUE(Same(canvas->GetCursor(), GetTweakToolCursor(kToolGrab)));
    sim.MouseUp();
    ASSERT_TRUE(WaitFor([&] { return !canvas->HasCapture(); }));
    MoveTo(canvas, wxPoint(125, 140));
    EXPECT_TRUE(Same(canvas->GetCursor(), GetTweakToolCursor(kToolZoomIn)));
    EXPECT_DOUBLE_EQ(doc->m_zoom, 1.0);
}

// ---- grabbing and picking ------------------------------------------------------------------

// A drag with the grabber scrolls the view by the pointer's way and the
// other view with it; the press picks the colour under it.
TEST_F(TweakViewGui, GrabberDragScrollsBothViews)
{
    SetImage(1600, 1200);
    frame->tool = kToolGrab;
    frame->before->ScrollToPosition(wxPoint(300, 200));
    frame->after->ScrollToPosition(wxPoint(300, 200));
    Drag(Canvas(frame->after), wxPoint(300, 300), wxPoint(180, 240));
    EXPECT_EQ(frame->after->GetScrollPosition(), wxPoint(420, 260));
    EXPECT_EQ(frame->before->GetScrollPosition(), wxPoint(420, 260));
    EXPECT_EQ(frame->Clicks(), (std::vector<Pick>{Pick{600, 500, 1}}));

    // Both views show the same part of their pictures, pixel for pixel.
    const wxImage left = Shown(frame->before, "tweakview-grabbed-before");
    const wxImage right = Shown(frame->after, "tweakview-grabbed-after");
    ASSERT_TRUE(left.IsOk() && right.IsOk());
    for (const wxPoint p : {wxPoint(5, 5), wxPoint(80, 41), wxPoint(200, 300)}) {
        EXPECT_EQ(At(left, p.x, p.y), BeforeColour(420 + p.x, 260 + p.y)) << p.x << "," << p.y;
        EXPECT_EQ(At(right, p.x, p.y), AfterColour(420 + p.x, 260 + p.y)) << p.x << "," << p.y;
    }
    SaveWindowPng(frame, "tweakview-grabbed");
}

// Scrolling one view with the wheel, down or sideways, scrolls the other
// view to the same place.
TEST_F(TweakViewGui, ScrollingOneViewScrollsTheOther)
{
    SetImage(1600, 1200);
    MoveTo(Canvas(frame->after), wxPoint(100, 100));
    WheelNotch(5);
    ASSERT_TRUE(WaitFor([&] { return frame->after->GetScrollPosition().y > 0; }));
    EXPECT_EQ(frame->after->GetScrollPosition().x, 0);
    EXPECT_EQ(frame->before->GetScrollPosition(), frame->after->GetScrollPosition());
    WheelNotch(7);
    ASSERT_TRUE(WaitFor([&] { return frame->after->GetScrollPosition().x > 0; }));
    EXPECT_EQ(frame->before->GetScrollPosition(), frame->after->GetScrollPosition());

    MoveTo(Canvas(frame->before), wxPoint(100, 100));
    const wxPoint was = frame->before->GetScrollPosition();
    WheelNotch(5);
    ASSERT_TRUE(WaitFor([&] { return frame->before->GetScrollPosition().y > was.y; }));
    EXPECT_EQ(frame->after->GetScrollPosition(), frame->before->GetScrollPosition());
}

// Picking reports the clicked image point; a click in the white border
// reports nothing, while moves are reported even there; a view that does
// not allow picking ignores the click.
TEST_F(TweakViewGui, PickingReportsImagePoints)
{
    SetImage(800, 600, 0.25); // 200 x 150 view pixels, white around
    frame->tool = kToolPick;
    ClickOn(frame->after, wxPoint(40, 60));
    EXPECT_EQ(frame->Clicks(), (std::vector<Pick>{Pick{160, 240, 1}}));

    frame->picks.clear();
    ClickOn(frame->after, wxPoint(300, 400));
    EXPECT_TRUE(frame->Clicks().empty());
    ASSERT_FALSE(frame->picks.empty());
    EXPECT_EQ(frame->picks.back(), (Pick{1200, 1600, 0}));

    const wxImage shown = Shown(frame->after, "tweakview-pick-border");
    ASSERT_TRUE(shown.IsOk());
    EXPECT_EQ(At(shown, 300, 400), *wxWHITE);
    // A reduced picture shows the rounded mean of the pixels each covers.
    EXPECT_EQ(At(shown, 130, 30), MeanAfterColour(520, 120, 4));

    frame->picks.clear();
    frame->pickBefore = false;
    EXPECT_EQ(kToolNone, frame->before->GetToolMode());
    EXPECT_EQ(kToolPick, doc->GetToolMode());
    ClickOn(frame->before, wxPoint(40, 60));
    EXPECT_TRUE(frame->Clicks().empty());
}

// Without an image the views are white, have nothing to scroll and report
// no picks.
TEST_F(TweakViewGui, WithoutAnImageTheViewsAreWhite)
{
    doc->UpdateViews(0);
    frame->tool = kToolPick;
    ClickOn(frame->before, wxPoint(50, 50));
    EXPECT_TRUE(frame->Clicks().empty());
    EXPECT_EQ(frame->before->GetTotalSize(), wxSize(0, 0));
    const wxImage shown = Shown(frame->before, "tweakview-empty");
    ASSERT_TRUE(shown.IsOk());
    for (const wxPoint p : {wxPoint(0, 0), wxPoint(100, 100), wxPoint(shown.GetWidth() - 1, shown.GetHeight() - 1)})
        EXPECT_EQ(At(shown, p.x, p.y), *wxWHITE);
}

// ---- commands ------------------------------------------------------------------------------

// The zoom dialog once the screen shows it with its field focused, or
// null: keys typed before that would go elsewhere.
CZoomDlg* ZoomDialogReady()
{
    CZoomDlg* dialog = editortest::ModalOnScreen<CZoomDlg>();
    wxWindow* edit = dialog ? FindById(dialog, IDC_ZOOM_EDIT) : nullptr;
    return edit && wxWindow::FindFocus() == edit ? dialog : nullptr;
}

// The custom zoom dialog, driven with keys: it shows the zoom in percent
// rounded to two decimals, refuses 1.5 and 1000 with the range message and
// stays open, and takes 250 as 2.5.
TEST_F(TweakViewGui, CustomZoomDialog)
{
    SetImage(1600, 1200, 0.33333);
    wxString shown;
    bool stayed = false;
    CWhenReady act([&] {
        CZoomDlg* dialog = ZoomDialogReady();
        if (!dialog)
            return false;
        auto* edit = dynamic_cast<wxTextCtrl*>(FindById(dialog, IDC_ZOOM_EDIT));
        shown = edit->GetValue();
        SaveWindowPng(dialog, "tweakview-zoom-dialog");
        // Each value typed over the selected text, then OK clicked.
        wxUIActionSimulator sim;
        auto enter = [&](const char* text) {
            sim.Char('a', wxMOD_CONTROL);
            PumpEvents(20ms);
            TypeKeys(text);
            PointerClick(FindById(dialog, wxID_OK));
        };
        enter("1.5");
        enter("1000");
        stayed = dialog->IsShown();
        enter("250");
        return true;
    });
    wxCommandEvent command(wxEVT_MENU, ID_TWEAK_ZOOM_CUSTOM);
    frame->after->GetEventHandler()->ProcessEvent(command);
    EXPECT_EQ(shown, "33.33");
    EXPECT_TRUE(stayed);
    EXPECT_DOUBLE_EQ(doc->m_zoom, 2.5);
    EXPECT_EQ(boxes, (std::vector<wxString>{"Please enter a number between 2 and 999.",
                                            "Please enter a number between 2 and 999."}));
    boxes.clear();

    // Enter takes the value typed; Escape cancels and changes nothing.
    CWhenReady typed([&] {
        if (!ZoomDialogReady())
            return false;
        wxUIActionSimulator sim;
        sim.Char('a', wxMOD_CONTROL);
        PumpEvents(20ms);
        TypeKeys("300\n");
        return true;
    });
    frame->before->GetEventHandler()->ProcessEvent(command);
    EXPECT_DOUBLE_EQ(doc->m_zoom, 3.0);
    CWhenReady cancel([&] {
        if (!ZoomDialogReady())
            return false;
        wxUIActionSimulator().Char(WXK_ESCAPE);
        return true;
    });
    frame->before->GetEventHandler()->ProcessEvent(command);
    EXPECT_DOUBLE_EQ(doc->m_zoom, 3.0);
}

// The preset zooms and Zoom In/Out go about the centre of the view; fit
// gives the zoom at which the whole image fits the view.
TEST_F(TweakViewGui, ZoomCommandsAndFit)
{
    SetImage(1600, 1200);
    const struct
    {
        int id;
        double zoom;
    } cases[] = {{ID_TWEAK_ZOOM_400, 4.0}, {ID_TWEAK_ZOOM_OUT, 3.2}, {ID_TWEAK_ZOOM_IN, 4.0},
                 {ID_TWEAK_ZOOM_200, 2.0}, {ID_TWEAK_ZOOM_100, 1.0}, {ID_TWEAK_ZOOM_50, 0.5},
                 {ID_TWEAK_ZOOM_25, 0.25}};
    for (const auto& c : cases) {
        wxCommandEvent command(wxEVT_MENU, c.id);
        frame->after->GetEventHandler()->ProcessEvent(command);
        EXPECT_DOUBLE_EQ(doc->m_zoom, c.zoom) << c.id;
    }
    wxCommandEvent fit(wxEVT_MENU, ID_TWEAK_ZOOM_FIT);
    frame->before->GetEventHandler()->ProcessEvent(fit);
    // The document measures its views (the first unless another is wider
    // by more than a pixel).
    wxSize client = frame->before->GetCanvasClientSize();
    const wxSize other = frame->after->GetCanvasClientSize();
    if (other.x > client.x + 1 || other.x == client.x - 1)
        client = other;
    EXPECT_DOUBLE_EQ(doc->m_zoom, std::min(client.x / 1600.0, client.y / 1200.0));
    PumpEvents(50ms);
    EXPECT_EQ(frame->after->GetTotalSize(), wxSize(int(1600 * doc->m_zoom), int(1200 * doc->m_zoom)));
    SaveWindowPng(frame, "tweakview-fit");
}

// A right click on a view brings the frame's context menu up where it was
// clicked and makes that view the one the menu's commands go to.
TEST_F(TweakViewGui, ContextMenuCommandsGoToTheClickedView)
{
    SetImage(1600, 1200);
    frame->before->ScrollToPosition(wxPoint(200, 100));
    frame->after->ScrollToPosition(wxPoint(200, 100));
    ClickOn(frame->after, wxPoint(50, 50)); // the after view is active
    wxWindow* canvas = Canvas(frame->before);
    const wxPoint at(120, 90);
    MoveTo(canvas, at);
    // Once the menu is up (keys sent before it holds the keyboard would go
    // to the view): its second item chosen with the keys.
    CWhenReady choose([&] {
        if (!frame->menuOpen)
            return false;
        wxUIActionSimulator sim;
        sim.Char(WXK_DOWN);
        PumpEvents(20ms);
        sim.Char(WXK_DOWN);
        PumpEvents(20ms);
        sim.Char(WXK_RETURN);
        return true;
    });
    wxUIActionSimulator sim;
    sim.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(WaitFor([&] { return doc->m_zoom != 1.0; }));
    EXPECT_EQ(frame->menuAt, canvas->ClientToScreen(at));
    EXPECT_EQ(CTweakView::GetActiveView(doc.get()), frame->before);
    EXPECT_DOUBLE_EQ(doc->m_zoom, 1.25);
    EXPECT_EQ(frame->after->GetScrollPosition(), frame->before->GetScrollPosition());
}

// Titles come from the editor's format strings and the title record.
TEST_F(TweakViewGui, TitlesFromTheTitleRecord)
{
    const std::string table = "64010\tBefore %1 (%2)\n64011\tAfter: %3\n";
    SetStringTableText(table.data(), table.size());
    editor->m_nBeforeTitleId = 64010;
    editor->m_nAfterTitleId = 64011;
    CtwTitleStrings titles;
    titles.m_strImageName = "Image.tif";
    titles.m_strColorSpace = "RGB";
    titles.m_strProfileDescription = "Press";
    doc->UpdateViewsWith(&titles);
    EXPECT_EQ(frame->before->GetViewTitle(), "Before Image.tif (RGB)");
    EXPECT_EQ(frame->after->GetViewTitle(), "After: Press");
    editor->m_nAfterTitleId = 0;
    titles.m_strProfileDescription = "Other";
    doc->UpdateViewsWith(&titles);
    EXPECT_EQ(frame->after->GetViewTitle(), "After: Press");
    SetResourceModule(&QuarelProfilerResources());
}

} // namespace
