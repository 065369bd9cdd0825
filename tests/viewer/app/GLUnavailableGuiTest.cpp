// An OpenGL view on a server without GLX (this program's server has none):
// the view has no window, its place shows one line saying so, every
// operation is harmless and the rest of the window works on.

#include "core/wx/ResourceModule.h"
#include "tests/support/GuiTest.h"
#include "viewer/app/GLCtrl.h"
#include "viewer/app/GLObj.h"
#include "viewer/app/ViewerIds.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include <chrono>

const ResourceModule& QuarelSolidscopeResources();

namespace {

using namespace std::chrono_literals;
using quarel::test::PumpEvents;
using quarel::test::WaitFor;

// A drawable that must never be built or drawn here.
class CIdleObj : public CGLObj
{
public:
    explicit CIdleObj(int& deleted) : m_deleted(deleted) {}
    ~CIdleObj() override { ++m_deleted; }
    void Draw() override { ADD_FAILURE() << "drawn without OpenGL"; }
    void DeleteLists() override {}
    void Build() override { ADD_FAILURE() << "built without OpenGL"; }
    void Rebuild() override { ADD_FAILURE() << "rebuilt without OpenGL"; }
    HRESULT AttachItem(CDisplayItem*) override { return S_OK; }

private:
    int& m_deleted;
};

TEST(GLViewWithoutOpenGL, ShowsOneLineAndTheWindowWorksOn)
{
    SetResourceModule(&QuarelSolidscopeResources(), "en");
    ASSERT_FALSE(IsOpenGLAvailable());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "No GL", wxPoint(40, 40), wxSize(420, 320));
    // A panel as the page would be: a frame would stretch a lone child.
    auto* page = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), frame->GetClientSize());
    auto* button = new wxButton(page, wxID_ANY, "Other", wxPoint(340, 10), wxSize(70, 30));
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    frame->Show();
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));

    auto* view = new CGLCtrl(wxRect(10, 10, 320, 240), page, nullptr, 104);
    EXPECT_FALSE(view->HasGLWindow());
    EXPECT_EQ(view->GetPixelFormat(), 0);
    auto* line = dynamic_cast<wxStaticText*>(quarel::test::FindByName(frame, "GlUnavailable"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLabel(), "OpenGL is not available.");
    EXPECT_EQ(line->GetLabel(), LoadStringResource(IDS_OPENGL_UNAVAILABLE));
    PumpEvents(50ms);
    EXPECT_TRUE(line->IsShownOnScreen());
    // One line across the middle of the view's place.
    const wxRect at = line->GetRect();
    EXPECT_EQ(at.x, 10);
    EXPECT_EQ(at.width, 320);
    EXPECT_LT(at.height, 40);
    EXPECT_NEAR(at.y + at.height / 2, 10 + 120, 2);
    quarel::test::SaveWindowPng(frame, "glview-unavailable");

    // Everything the page would do with the view goes through harmlessly.
    int deleted = 0;
    view->AddDrawable(1, new CIdleObj(deleted));
    view->AttachItem(1, nullptr);
    view->RebuildAll();
    view->SetLightness(70, 1);
    view->SetQuality(0);
    view->SetBackgroundColor(0x00112233);
    view->ResetView();
    double scene[3];
    EXPECT_FALSE(view->WindowToScene(5, 5, scene));
    view->RemoveDrawable(1);
    EXPECT_EQ(deleted, 1);
    view->AddDrawable(2, new CIdleObj(deleted));

    // Moving the view moves its line.
    view->SetSize(20, 40, 200, 100);
    EXPECT_EQ(line->GetRect().x, 20);
    EXPECT_EQ(line->GetRect().width, 200);
    EXPECT_NEAR(line->GetRect().y + line->GetRect().height / 2, 40 + 50, 2);

    EXPECT_TRUE(quarel::test::PointerClick(button));
    EXPECT_TRUE(WaitFor([&] { return clicks == 1; }));

    // The test window cannot make a context either.
    auto* test = new CGLTestCtrl(wxRect(0, 0, 50, 50), page, 1);
    EXPECT_FALSE(test->HasGLWindow());
    delete test;

    // Deleting the view takes its drawables and its line along.
    delete view;
    EXPECT_EQ(deleted, 2);
    PumpEvents(20ms);
    EXPECT_EQ(quarel::test::FindByName(frame, "GlUnavailable"), nullptr);
    frame->Destroy();
    PumpEvents(20ms);
}

} // namespace
