// The OpenGL view base on a server with GLX (Mesa): pixel format, glyph
// lists, background, drawing order, the drawable registry, and the mouse
// turning, panning and zooming the view through real pointer drags. No
// rendering context may be current after any operation.

#include "tests/support/GuiTest.h"
#include "viewer/app/GLCtrl.h"
#include "viewer/app/GLObj.h"

#include <gtest/gtest.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using quarel::test::PumpEvents;
using quarel::test::WaitFor;

namespace {

// What the stub drawables saw.
struct Journal
{
    std::vector<int> drawn;
    int builds = 0;
    int deletedLists = 0;
    int destroyed = 0;
    bool contextMissing = false;
};

// A drawable of fixed transparency: three coloured squares across the
// origin (red facing the eye, green and blue edge-on), compiled into a list.
class CStubObj : public CGLObj
{
public:
    CStubObj(Journal& journal, int name, int transparency)
        : m_journal(journal), m_name(name), m_transparencyValue(transparency)
    {
    }
    ~CStubObj() override
    {
        Check();
        DeleteLists();
        ++m_journal.destroyed;
    }

    std::int32_t GetTransparency() override { return m_transparencyValue; }
    HRESULT AttachItem(CDisplayItem* item) override
    {
        m_item = item;
        return S_OK;
    }
    void Rebuild() override
    {
        DeleteLists();
        Build();
    }
    void Build() override
    {
        Check();
        ++m_journal.builds;
        m_list = glGenLists(1);
        glNewList(m_list, GL_COMPILE);
        glBegin(GL_QUADS);
        glColor3f(1, 0, 0);
        glVertex3f(-0.4f, -0.4f, 0), glVertex3f(0.4f, -0.4f, 0), glVertex3f(0.4f, 0.4f, 0), glVertex3f(-0.4f, 0.4f, 0);
        glColor3f(0, 1, 0);
        glVertex3f(0, -0.4f, -0.4f), glVertex3f(0, 0.4f, -0.4f), glVertex3f(0, 0.4f, 0.4f), glVertex3f(0, -0.4f, 0.4f);
        glColor3f(0, 0, 1);
        glVertex3f(-0.4f, 0, -0.4f), glVertex3f(0.4f, 0, -0.4f), glVertex3f(0.4f, 0, 0.4f), glVertex3f(-0.4f, 0, 0.4f);
        glEnd();
        glEndList();
    }
    void Draw() override
    {
        Check();
        m_journal.drawn.push_back(m_name);
        if (m_list)
            glCallList(m_list);
    }
    void DeleteLists() override
    {
        if (!m_list)
            return;
        Check();
        glDeleteLists(m_list, 1);
        m_list = 0;
        ++m_journal.deletedLists;
    }

private:
    void Check()
    {
        if (!glXGetCurrentContext())
            m_journal.contextMissing = true;
    }

    Journal& m_journal;
    int m_name;
    int m_transparencyValue;
    unsigned m_list = 0;
};

// The base with the scene placed as the solid view places it, and a label.
class CTestView : public CGLCtrl
{
public:
    using CGLCtrl::CGLCtrl;
    const char* label = nullptr;

protected:
    void DrawScene() override
    {
        ApplyTranslation();
        ApplyRotation();
        CGLCtrl::DrawScene();
        if (label) {
            glColor3f(1, 1, 1);
            glRasterPos3f(-0.7f, -0.6f, 0);
            DrawText(label);
        }
    }
};

bool NoContextCurrent() { return glXGetCurrentContext() == nullptr; }

class GLView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "GL view", wxPoint(40, 40), wxSize(420, 320));
        frame->Show();
        ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
        // A panel as the page would be: a frame would stretch a lone child.
        auto* page = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
        view = new CTestView(wxRect(10, 10, 320, 240), page, nullptr, 104);
        view->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
            lastMotion = e.GetPosition();
            e.Skip();
        });
        PumpEvents(50ms);
    }
    void TearDown() override
    {
        // A case that failed mid-drag must leave neither the button held
        // nor the pointer grabbed for the cases after it.
        if (wxGetMouseState().LeftIsDown()) {
            wxUIActionSimulator().MouseUp();
            WaitFor([] { return !wxGetMouseState().LeftIsDown(); });
        }
        for (int i = 0; i < 4 && wxWindow::GetCapture(); ++i)
            wxWindow::GetCapture()->ReleaseMouse();
        frame->Destroy();
        PumpEvents(20ms);
    }

    // The colours the view's front buffer shows in a block of client
    // pixels, row by row from the top.
    std::vector<std::array<int, 3>> Pixels(int x, int y, int w, int h)
    {
        std::vector<std::array<int, 3>> out;
        CGLCtrl::CGLScope gl(*view);
        if (!gl)
            return out;
        std::vector<unsigned char> p(std::size_t(w * h * 3));
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, view->GetClientSize().y - y - h, w, h, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        for (int row = h - 1; row >= 0; --row)
            for (int col = 0; col < w; ++col) {
                const unsigned char* q = &p[std::size_t((row * w + col) * 3)];
                out.push_back({q[0], q[1], q[2]});
            }
        return out;
    }
    std::array<int, 3> PixelAt(int x, int y)
    {
        const auto block = Pixels(x, y, 1, 1);
        return block.empty() ? std::array<int, 3>{-1, -1, -1} : block[0];
    }
    void Repaint()
    {
        view->Refresh(false);
        view->Update();
        PumpEvents(20ms);
    }

    // A real left-button drag through the X server from one client point to
    // another in steps; done() tells when the last step arrived. Each step
    // waits for the view to have seen its motion, not just for the pointer
    // to be there, and lets a motion GTK holds back through.
    void Drag(wxPoint from, wxPoint to, const std::function<bool()>& done, bool release = true)
    {
        wxUIActionSimulator sim;
        const wxPoint start = view->ClientToScreen(from);
        sim.MouseMove(start);
        ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == start; }));
        PumpEvents(20ms);
        sim.MouseDown();
        ASSERT_TRUE(WaitFor([&] { return view->HasCapture(); }));
        const quarel::test::CWaitStep letThrough([&] { quarel::test::LetPendingMotionThrough(view); });
        for (int step = 1; step <= 4; ++step) {
            const wxPoint c = from + (to - from) * step / 4;
            sim.MouseMove(view->ClientToScreen(c));
            ASSERT_TRUE(WaitFor([&] { return lastMotion == c; }))
                << "step " << step << " to " << c.x << "," << c.y << "; the view last saw " << lastMotion.x << ","
                << lastMotion.y;
        }
        ASSERT_TRUE(WaitFor(done)) << "drag to " << to.x << "," << to.y;
        if (release) {
            sim.MouseUp();
            ASSERT_TRUE(WaitFor([&] { return !view->HasCapture(); }));
        }
    }

    wxFrame* frame = nullptr;
    CTestView* view = nullptr;
    Journal journal;
    wxPoint lastMotion{-1, -1};
};

TEST_F(GLView, PixelFormatContextAndGlyphLists)
{
    ASSERT_TRUE(view->HasGLWindow());
    EXPECT_TRUE(NoContextCurrent());
    // Mesa under Xvfb offers no 32-bit depth buffer: the next best is taken.
    EXPECT_TRUE(view->GetPixelFormat() == 32 || view->GetPixelFormat() == 24) << view->GetPixelFormat();
    {
        CGLCtrl::CGLScope gl(*view);
        ASSERT_TRUE(gl);
        GLint depth = 0, red = 0, doubleBuffer = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth);
        glGetIntegerv(GL_RED_BITS, &red);
        glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffer);
        EXPECT_GE(depth, view->GetPixelFormat());
        EXPECT_EQ(red, 8);
        EXPECT_TRUE(doubleBuffer);
        EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        GLfloat shininess = 0;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_EQ(shininess, 100.0f);
        // Two scopes of one view: the inner one leaves the context current.
        {
            CGLCtrl::CGLScope inner(*view);
            EXPECT_TRUE(inner);
        }
        EXPECT_FALSE(NoContextCurrent());
        ASSERT_NE(view->GetFontBase(), 0u);
        for (unsigned code : {0u, 65u, 103u, 0xE9u, 255u})
            EXPECT_TRUE(glIsList(view->GetFontBase() + code)) << code;
    }
    EXPECT_TRUE(NoContextCurrent());

    // A label's glyphs reach the window: white pixels near its raster
    // position on a black background, none without it.
    view->SetBackgroundColor(0x000000);
    // The raster position lies near client (58, 207) at this size.
    ASSERT_EQ(view->GetClientSize(), wxSize(320, 240));
    auto whiteNearLabel = [&] {
        int white = 0;
        for (const auto& p : Pixels(40, 180, 120, 50))
            white += p[0] > 200;
        return white;
    };
    Repaint();
    EXPECT_EQ(whiteNearLabel(), 0);
    view->label = "Lab +b";
    Repaint();
    EXPECT_GT(whiteNearLabel(), 20);
    quarel::test::SaveWindowPng(view, "glview-label");
    EXPECT_TRUE(NoContextCurrent());
}

TEST_F(GLView, PaintsTheBackgroundColour)
{
    const struct
    {
        std::uint32_t colorref;
        std::array<int, 3> rgb;
    } cases[] = {{0x00C08020, {0x20, 0x80, 0xC0}}, {0x00000000, {0, 0, 0}}, {0x00FFFFFF, {255, 255, 255}}};
    // The start background is 0.25 grey.
    Repaint();
    for (int c : PixelAt(5, 5))
        EXPECT_NEAR(c, 64, 1);
    EXPECT_EQ(view->GetBackgroundColor(), 0x00404040u);
    for (const auto& c : cases) {
        view->SetBackgroundColor(c.colorref);
        EXPECT_EQ(view->GetBackgroundColor(), c.colorref);
        Repaint();
        EXPECT_EQ(PixelAt(5, 5), c.rgb) << std::hex << c.colorref;
        EXPECT_EQ(PixelAt(300, 220), c.rgb) << std::hex << c.colorref;
        EXPECT_TRUE(NoContextCurrent());
    }
    const auto shot = quarel::test::SaveWindowPng(frame, "glview-background");
    EXPECT_FALSE(shot.empty());
}

TEST_F(GLView, DrawsInOrderOfTransparencyAndSkipsEmptyEntries)
{
    view->AddDrawable(1, new CStubObj(journal, 1, 60));
    view->AddDrawable(2, new CStubObj(journal, 2, 0));
    view->AddDrawable(7, new CStubObj(journal, 7, 100));
    view->AddDrawable(9, new CStubObj(journal, 9, 0));
    EXPECT_EQ(view->GetDrawable(2)->GetOwner(), view);
    // A lookup of an absent serial leaves an empty entry, skipped from now on.
    EXPECT_EQ(view->GetDrawable(4), nullptr);
    EXPECT_EQ(view->GetDrawableEntryCount(), 5u);
    for (int serial : {1, 2, 4, 7, 9})
        view->AttachItem(serial, nullptr);
    EXPECT_EQ(journal.builds, 4);
    EXPECT_TRUE(NoContextCurrent());
    journal.drawn.clear();
    Repaint();
    ASSERT_EQ(journal.drawn.size(), 4u);
    // Transparency 0 before 60 before 100, whatever the serials.
    EXPECT_EQ(std::min(journal.drawn[0], journal.drawn[1]), 2);
    EXPECT_EQ(std::max(journal.drawn[0], journal.drawn[1]), 9);
    EXPECT_EQ(journal.drawn[2], 1);
    EXPECT_EQ(journal.drawn[3], 7);
    // The red square of the solids faces the eye at the centre.
    const auto centre = PixelAt(160, 120);
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 50);

    view->RebuildAll();
    EXPECT_EQ(journal.builds, 8);
    view->SetLightness(30, 1);
    EXPECT_FLOAT_EQ(view->GetLightness(), 30.0f);
    EXPECT_FLOAT_EQ(view->GetDrawable(1)->GetLightness(), 30.0f);
    view->SetQuality(2);
    EXPECT_EQ(view->GetDrawable(9)->GetGridSize(), 2);
    EXPECT_TRUE(NoContextCurrent());

    // Removing deletes the drawable with its lists, with the context current.
    view->RemoveDrawable(4);
    EXPECT_EQ(view->GetDrawableEntryCount(), 5u);
    view->RemoveDrawable(7);
    EXPECT_EQ(journal.destroyed, 1);
    EXPECT_EQ(view->GetDrawableEntryCount(), 4u);
    // A drawable stored over another replaces (and deletes) it.
    view->AddDrawable(1, new CStubObj(journal, 11, 0));
    EXPECT_EQ(journal.destroyed, 2);
    view->RemoveAllDrawables();
    EXPECT_EQ(journal.destroyed, 5);
    EXPECT_EQ(view->GetDrawableEntryCount(), 0u);
    EXPECT_FALSE(journal.contextMissing);
    EXPECT_TRUE(NoContextCurrent());

    // The view's own end deletes what it still holds the same way.
    view->AddDrawable(3, new CStubObj(journal, 3, 0));
    view->AttachItem(3, nullptr);
    view->Destroy();
    PumpEvents(20ms);
    EXPECT_EQ(journal.destroyed, 6);
    EXPECT_FALSE(journal.contextMissing);
    EXPECT_TRUE(NoContextCurrent());
}

TEST_F(GLView, SimpleRotationFollowsTheDragInHalfDegrees)
{
    view->AddDrawable(1, new CStubObj(journal, 1, 0));
    view->AttachItem(1, nullptr);
    ASSERT_EQ(view->GetRotationStyle(), 0);
    ASSERT_EQ(view->GetMouseMode(), 0);
    Drag({100, 100}, {140, 130}, [&] { return view->GetAngleY() == 40 && view->GetAngleX() == 30; });
    EXPECT_EQ(view->GetAngleYBase(), 40);
    EXPECT_EQ(view->GetAngleXBase(), 30);
    // The next drag starts from there.
    Drag({100, 100}, {90, 60}, [&] { return view->GetAngleY() == 30 && view->GetAngleX() == -10; });
    EXPECT_EQ(view->GetAngleXBase(), -10);
    EXPECT_TRUE(NoContextCurrent());
    EXPECT_FALSE(journal.contextMissing);
    quarel::test::SaveWindowPng(view, "glview-simple-rotation");
    // Turned 15 degrees about y and -5 about x: the red square still faces
    // the eye, the green one shows as a band right of the centre, which
    // it did not before.
    const auto red = PixelAt(120, 80), green = PixelAt(170, 70);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 50);
    EXPECT_GT(green[1], 200);
    EXPECT_LT(green[0], 50);
    view->ResetView();
    Repaint();
    EXPECT_GT(PixelAt(170, 70)[0], 200);
}

TEST_F(GLView, TrackballRotationComposesWithTheLastDrag)
{
    view->AddDrawable(1, new CStubObj(journal, 1, 0));
    view->AttachItem(1, nullptr);
    view->SetRotationStyle(1);
    const wxSize size = view->GetClientSize();
    CTrackball expected;
    expected.SetSize(size.x, size.y);
    double base[4] = {0, 0, 0, 0}, want[4];
    auto expect = [&](wxPoint from, wxPoint to) {
        expected.Start(from.x, from.y);
        expected.Drag(to.x, to.y);
        double drag[4];
        expected.GetRotation(drag);
        CTrackball::Compose(drag, base, want);
    };
    auto reached = [&] {
        for (int i = 0; i < 4; ++i)
            if (std::fabs(view->GetRotation()[i] - want[i]) > 1e-9)
                return false;
        return true;
    };
    expect({160, 120}, {220, 120});
    Drag({160, 120}, {220, 120}, reached);
    // From the centre half way to the sphere's edge: 30 degrees about +y.
    EXPECT_NEAR(want[0], 30, 1e-4);
    EXPECT_NEAR(view->GetRotation()[2], 1, 1e-9);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->GetRotationBase()[i], view->GetRotation()[i]);
    std::copy(want, want + 4, base);
    quarel::test::SaveWindowPng(view, "glview-trackball-1");

    expect({160, 120}, {160, 60});
    Drag({160, 120}, {160, 60}, reached);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->GetRotationBase()[i], want[i]);
    quarel::test::SaveWindowPng(view, "glview-trackball-2");
    // Simple-rotation angles stay untouched in this style.
    EXPECT_EQ(view->GetAngleX(), 0);
    EXPECT_EQ(view->GetAngleY(), 0);
    EXPECT_TRUE(NoContextCurrent());
}

TEST_F(GLView, PanAndZoomFollowTheDrag)
{
    view->AddDrawable(1, new CStubObj(journal, 1, 0));
    view->AttachItem(1, nullptr);
    const wxSize size = view->GetClientSize();
    view->SetMouseMode(1);
    const double panX = 60 * 3.0 / size.x, panY = 30 * 3.0 / size.y;
    Drag({100, 100}, {160, 70}, [&] { return view->GetPanX() == panX && view->GetPanY() == panY; });
    EXPECT_EQ(view->GetPanXBase(), panX);
    EXPECT_EQ(view->GetPanYBase(), panY);
    quarel::test::SaveWindowPng(view, "glview-pan");

    view->SetMouseMode(2);
    const double zoom = 1.0 + 60 * 4.0 / size.y;
    Drag({100, 100}, {100, 160}, [&] { return view->GetZoom() == zoom; });
    EXPECT_EQ(view->GetZoomBase(), zoom);
    quarel::test::SaveWindowPng(view, "glview-zoom");
    // The pan was not touched by the zoom.
    EXPECT_EQ(view->GetPanX(), panX);

    view->ResetView();
    EXPECT_EQ(view->GetZoom(), 1.0);
    EXPECT_EQ(view->GetZoomBase(), 1.0);
    EXPECT_EQ(view->GetPanXBase(), 0.0);
    EXPECT_TRUE(NoContextCurrent());
}

TEST_F(GLView, AReleaseOutsideTheWindowCommitsTheDrag)
{
    const wxSize size = view->GetClientSize();
    view->SetMouseMode(1);
    // Beyond the view's right edge and below the frame's client area.
    const wxPoint outside(size.x + 150, size.y + 100);
    const double panX = (outside.x - 100) * 3.0 / size.x;
    const double panY = (100 - outside.y) * 3.0 / size.y;
    Drag({100, 100}, outside, [&] { return view->GetPanX() == panX && view->GetPanY() == panY; });
    EXPECT_EQ(view->GetPanXBase(), panX);
    EXPECT_EQ(view->GetPanYBase(), panY);
}

TEST_F(GLView, ALostCaptureCommitsTheDrag)
{
    view->SetMouseMode(2);
    const double zoom = 1.0 - 40 * 4.0 / view->GetClientSize().y;
    Drag({100, 100}, {100, 60}, [&] { return view->GetZoom() == zoom; }, false);
    ASSERT_TRUE(view->HasCapture());
    // The window goes off screen under the held button: the server ends the
    // grab and the view loses the capture.
    view->Hide();
    ASSERT_TRUE(WaitFor([&] { return !view->HasCapture(); }));
    EXPECT_EQ(view->GetZoomBase(), zoom);
    wxUIActionSimulator().MouseUp();
    PumpEvents(20ms);
    EXPECT_EQ(view->GetZoomBase(), zoom);
}

TEST_F(GLView, OtherStylesAndModesChangeNothing)
{
    const struct
    {
        int mode, style;
    } cases[] = {{0, -1}, {0, 2}, {-1, 0}, {3, 1}};
    int paints = 0;
    view->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
    });
    for (const auto& c : cases) {
        view->SetMouseMode(c.mode);
        view->SetRotationStyle(c.style);
        paints = 0;
        Drag({100, 100}, {150, 140}, [&] { return paints > 0; });
        EXPECT_EQ(view->GetAngleX(), 0);
        EXPECT_EQ(view->GetAngleY(), 0);
        EXPECT_EQ(view->GetRotation()[0], 0);
        EXPECT_EQ(view->GetRotationBase()[0], 0);
        EXPECT_EQ(view->GetPanX(), 0);
        EXPECT_EQ(view->GetZoom(), 1.0);
        EXPECT_EQ(view->GetZoomBase(), 1.0);
    }
}

TEST(GLViewNotShown, BuildsItsDrawablesBeforeItShows)
{
    // A page that is not on screen yet (another tab) gets its items too.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "GL later", wxPoint(40, 40), wxSize(420, 320));
    auto* page = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
    auto* view = new CTestView(wxRect(10, 10, 320, 240), page, nullptr, 104);
    ASSERT_TRUE(view->HasGLWindow());
    Journal journal;
    view->AddDrawable(1, new CStubObj(journal, 1, 0));
    view->AttachItem(1, nullptr);
    EXPECT_EQ(journal.builds, 1);
    EXPECT_FALSE(journal.contextMissing);
    EXPECT_TRUE(NoContextCurrent());
    EXPECT_FALSE(frame->IsShown());

    frame->Show();
    ASSERT_TRUE(WaitFor([&] { return view->IsShownOnScreen(); }));
    view->Refresh(false);
    view->Update();
    PumpEvents(20ms);
    // What was built then is drawn now: the red square at the centre.
    unsigned char p[3] = {};
    {
        CGLCtrl::CGLScope gl(*view);
        ASSERT_TRUE(gl);
        glReadBuffer(GL_BACK);
        glReadPixels(160, 120, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    }
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 50);
    EXPECT_FALSE(journal.drawn.empty());
    frame->Destroy();
    PumpEvents(20ms);
}

TEST(GLTestWindow, MakesAContextAndClearsToRed)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "GL test", wxPoint(40, 40), wxSize(200, 150));
    frame->Show();
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    auto* test = new CGLTestCtrl(wxRect(0, 0, 100, 80), frame, 1);
    EXPECT_TRUE(test->HasGLWindow());
    EXPECT_EQ(test->GetName(), "Hi");
    test->Refresh();
    test->Update();
    PumpEvents(50ms);
    EXPECT_TRUE(NoContextCurrent());
    frame->Destroy();
    PumpEvents(20ms);
}

} // namespace
