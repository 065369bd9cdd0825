// The gamut inspector page in the running viewer on a server with GLX
// (Mesa), with sRGB, a CMYK printer profile and an RGB image: the mode
// buttons and drags in the solid view, Reset, lighting, the background
// colour through the colour button, the lightness through the field and the
// slider, and the page's activations. Screenshots go to the test output.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "tests/support/TestPaths.h"
#include "viewer/app/ColorButton.h"
#include "viewer/app/GL2DGamutCtrl.h"
#include "viewer/app/GL3DGamutCtrl.h"
#include "viewer/app/PageGamutInspector.h"
#include "viewer/app/ReverseSliderCtrl.h"
#include "viewer/app/TessmarDoc.h"

#include <GL/gl.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/colourdata.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <array>

using namespace viewertest;
using namespace std::chrono_literals;
using quarel::test::PumpEvents;
using quarel::test::WaitFor;

namespace {

// The colour the view's back buffer holds at a client point (the last
// paint's frame).
std::array<int, 3> PixelAt(CGLCtrl* view, int x, int y)
{
    CGLCtrl::CGLScope gl(*view);
    if (!gl)
        return {-1, -1, -1};
    unsigned char p[3] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, view->GetClientSize().y - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

class GamutPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = FreshFolders("gamut-page");
        ASSERT_TRUE(viewer.Start());
        viewer.Frame()->SetSize(1200, 900);
        PumpEvents(100ms);
        // Most of the height for the inspector pages.
        viewer.Frame()->GetOuterSplitter()->SetSashPosition(220);
        PumpEvents(200ms);
        host = viewer.Frame()->GetInspectorHost();
        page = host->GetGamutPage();
        ASSERT_TRUE(page->HasPageWindow());
        ASSERT_TRUE(page->GetView3D()->HasGLWindow());
        ASSERT_TRUE(page->GetView2D()->HasGLWindow());
    }
    void TearDown() override { viewer.Finish(); }

    void AddFiles(const std::vector<std::string>& paths)
    {
        ChooserAnswers chooser(paths);
        ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
        ASSERT_TRUE(WaitFor([&] { return chooser.runs == 1; }));
        PumpEvents(200ms);
    }

    void AddThree()
    {
        image = root / "picture.tif";
        // A hue sweep with a grey ramp, as an image's colours would spread.
        ASSERT_TRUE(WritePixels(image, 64, 48, 3, PHOTOMETRIC_RGB, [](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
            p[0] = std::uint8_t(x * 4);
            p[1] = std::uint8_t(y * 5);
            p[2] = std::uint8_t(255 - x * 2);
        }));
        AddFiles({Icc("sRGB.icc").string(), Icc("ghostscript/default_cmyk.icc").string(), image.string()});
        ASSERT_EQ(3u, viewer.List()->GetRowCount());
    }

    // A real left-button drag through the X server in the view.
    void Drag(CGLCtrl* view, wxPoint from, wxPoint to, int steps = 4)
    {
        ASSERT_TRUE(quarel::test::PointerDrag(view, from, to, steps));
        PumpEvents(50ms);
    }

    void Shot(const std::string& name) { EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), name).empty()); }

    fs::path root;
    fs::path image;
    ScopedViewer viewer;
    CTessmarView* host = nullptr;
    CPageGamutInspector* page = nullptr;
};

TEST_F(GamutPage, ItemsTurnPanZoomResetLightingAndBackground)
{
    WorkerGate gate;
    AddThree();
    CGL3DGamutCtrl* solid = page->GetView3D();
    CGL2DGamutCtrl* section = page->GetView2D();
    CObjectListView* list = viewer.List();
    // Every item has its drawables, built as it arrived: the printer's
    // before its volume worker could run (the worker still waits).
    for (std::size_t row = 0; row < 3; ++row) {
        CDisplayItem* item = list->GetRowItem(row);
        ASSERT_NE(nullptr, solid->GetDrawable(item->GetSerial())) << row;
        ASSERT_NE(nullptr, section->GetDrawable(item->GetSerial())) << row;
    }
    CDisplayItem* printer = list->GetRowItem(1);
    ASSERT_TRUE(printer->IsWorkerRunning());
    auto* printerSolid = dynamic_cast<CGL3DGamutObj*>(solid->GetDrawable(printer->GetSerial()));
    ASSERT_NE(nullptr, printerSolid);
    EXPECT_NE(0u, printerSolid->GetSolidList());
    auto* srgbSection = dynamic_cast<CGL2DGamutObj*>(section->GetDrawable(list->GetRowItem(0)->GetSerial()));
    ASSERT_NE(nullptr, srgbSection);
    EXPECT_GT(srgbSection->GetOutline().m_count, 10);
    gate.Open();
    PumpEvents(100ms);
    Shot("gamut-page-first");

    // The rotate button is pressed at first; the simple style turns by
    // half a degree per pixel.
    EXPECT_TRUE(page->IsShownPressed(CPageGamutInspector::RotateButton));
    EXPECT_FALSE(page->IsShownPressed(CPageGamutInspector::PanButton));
    const wxSize size = solid->GetClientSize();
    const wxPoint centre(size.x / 2, size.y / 2);
    Drag(solid, centre, centre + wxPoint(60, 40));
    EXPECT_DOUBLE_EQ(60, solid->GetAngleYBase());
    EXPECT_DOUBLE_EQ(40, solid->GetAngleXBase());
    Shot("gamut-page-rotate-simple");

    // The trackball style from the preferences.
    viewer->m_rotationMethod = 1;
    host->ApplyRotationMethod();
    EXPECT_EQ(1, solid->GetRotationStyle());
    Drag(solid, centre, centre + wxPoint(-50, 30));
    EXPECT_NE(0, solid->GetRotationBase()[0]);
    Shot("gamut-page-rotate-trackball");

    ASSERT_TRUE(quarel::test::PointerClick(page->GetButton(CPageGamutInspector::PanButton)));
    ASSERT_TRUE(WaitFor([&] { return solid->GetMouseMode() == 1; }));
    EXPECT_TRUE(page->IsShownPressed(CPageGamutInspector::PanButton));
    EXPECT_FALSE(page->IsShownPressed(CPageGamutInspector::RotateButton));
    Drag(solid, centre, centre + wxPoint(40, 0));
    EXPECT_NEAR(40 * 3.0 / size.x, solid->GetPanXBase(), 1e-9);
    Shot("gamut-page-pan");

    ASSERT_TRUE(quarel::test::PointerClick(page->GetButton(CPageGamutInspector::ZoomButton)));
    ASSERT_TRUE(WaitFor([&] { return solid->GetMouseMode() == 2; }));
    EXPECT_TRUE(page->IsShownPressed(CPageGamutInspector::ZoomButton));
    Drag(solid, centre, centre + wxPoint(0, 50));
    EXPECT_NEAR(1.0 + 50 * 4.0 / size.y, solid->GetZoomBase(), 1e-9);
    Shot("gamut-page-zoom");

    ASSERT_TRUE(quarel::test::PointerClick(page->GetButton(CPageGamutInspector::ResetButton)));
    ASSERT_TRUE(WaitFor([&] { return solid->GetZoom() == 1.0; }));
    EXPECT_EQ(0, solid->GetPanX());
    EXPECT_EQ(0, solid->GetAngleX());
    EXPECT_EQ(0, solid->GetRotation()[0]);
    // The mouse keeps its mode.
    EXPECT_EQ(2, solid->GetMouseMode());
    Shot("gamut-page-reset");

    ASSERT_TRUE(page->GetLightingBox()->GetValue());
    ASSERT_TRUE(quarel::test::PointerClick(page->GetLightingBox()));
    ASSERT_TRUE(WaitFor([&] { return solid->GetLighting() == 0; }));
    EXPECT_EQ(0, page->GetLighting());
    Shot("gamut-page-no-lighting");

    // The colour dialog opens at black; its answer becomes the background.
    std::vector<COLORREF> initial;
    const COLORREF navy = 0x00800000; // RGB(0, 0, 128)
    CColorButton::DialogHook previous = CColorButton::SetDialogHook([&](wxColourData& data) {
        initial.push_back(CColorButton::FromColour(data.GetColour()));
        data.SetColour(CColorButton::ToColour(navy));
        return IDOK;
    });
    EXPECT_EQ(0x404040u, page->GetColorButton()->m_color);
    ASSERT_TRUE(quarel::test::PointerClick(page->GetColorButton()));
    ASSERT_TRUE(WaitFor([&] { return solid->GetBackgroundColor() == navy; }));
    CColorButton::SetDialogHook(previous);
    EXPECT_EQ(std::vector<COLORREF>{0}, initial);
    EXPECT_EQ(navy, page->GetColorButton()->m_color);
    EXPECT_EQ(navy, page->GetBackgroundColor());
    PumpEvents(50ms);
    EXPECT_EQ((std::array<int, 3>{0, 0, 128}), PixelAt(solid, 3, 3));
    Shot("gamut-page-background");

    // Cancelling the dialog changes nothing.
    previous = CColorButton::SetDialogHook([](wxColourData&) { return IDCANCEL; });
    ASSERT_TRUE(quarel::test::PointerClick(page->GetColorButton()));
    PumpEvents(100ms);
    CColorButton::SetDialogHook(previous);
    EXPECT_EQ(navy, solid->GetBackgroundColor());
}

TEST_F(GamutPage, LightnessFromTheFieldAndTheSlider)
{
    AddThree();
    CGL2DGamutCtrl* section = page->GetView2D();
    CReverseSliderCtrl* slider = page->GetSlider();
    wxTextCtrl* field = page->GetLightnessField();
    EXPECT_EQ(50, slider->GetPos());
    EXPECT_EQ("50", field->GetValue());
    CDisplayItem* srgb = viewer.List()->GetRowItem(0);
    auto* outline = dynamic_cast<CGL2DGamutObj*>(section->GetDrawable(srgb->GetSerial()));
    ASSERT_NE(nullptr, outline);

    // Typing 150 shows 100, puts the slider at the top and cuts at 100.
    ASSERT_TRUE(quarel::test::PointerClick(field));
    ASSERT_TRUE(WaitFor([&] { return field->HasFocus(); }));
    field->SelectAll();
    ASSERT_TRUE(quarel::test::TypeKeys("150"));
    ASSERT_TRUE(WaitFor([&] { return field->GetValue() == "100"; })) << field->GetValue();
    EXPECT_EQ(100, slider->GetPos());
    // The top of the track is the value's top.
    EXPECT_EQ(0, slider->GetValue());
    EXPECT_EQ(100, page->GetLightness());
    EXPECT_FLOAT_EQ(100, section->GetLightness());
    EXPECT_FLOAT_EQ(100, page->GetView3D()->GetLightness());
    EXPECT_FLOAT_EQ(100, outline->GetLightness());
    for (std::int32_t i = 0; i < outline->GetOutline().m_count; ++i)
        EXPECT_NEAR(100, outline->GetOutline().Row(i)[0], 1e-6) << i;
    Shot("gamut-page-l100");

    // Back to the middle, then a drag of the thumb downwards.
    field->SelectAll();
    ASSERT_TRUE(quarel::test::TypeKeys("50"));
    ASSERT_TRUE(WaitFor([&] { return slider->GetPos() == 50; }));
    PumpEvents(100ms);
    const wxRect track = slider->GetClientRect();
    const wxPoint thumb(track.width / 2, track.height / 2);
    wxUIActionSimulator sim;
    sim.MouseMove(slider->ClientToScreen(thumb));
    ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == slider->ClientToScreen(thumb); }));
    PumpEvents(30ms);
    sim.MouseDown();
    PumpEvents(50ms);
    int applied = page->GetLightnessApplied();
    int builds = section->GetBackgroundBuilds();
    int moves = 0;
    for (int step = 1; step <= 5; ++step) {
        const wxPoint p = slider->ClientToScreen(thumb + wxPoint(0, step * 12));
        sim.MouseMove(p);
        WaitFor([&] { return wxGetMousePosition() == p; });
        PumpEvents(40ms);
        // Each move applies the value at once.
        if (page->GetLightnessApplied() > applied)
            ++moves;
        applied = page->GetLightnessApplied();
        EXPECT_EQ(slider->GetPos(), page->GetLightness());
        EXPECT_FLOAT_EQ(float(slider->GetPos()), section->GetLightness());
        EXPECT_EQ(wxString::Format("%d", slider->GetPos()), field->GetValue());
    }
    EXPECT_GE(moves, 4);
    EXPECT_LT(slider->GetPos(), 50);
    builds = section->GetBackgroundBuilds() - builds;
    EXPECT_GE(builds, 4);
    const int appliedBeforeRelease = page->GetLightnessApplied();
    const int buildsBeforeRelease = section->GetBackgroundBuilds();
    sim.MouseUp();
    PumpEvents(200ms);
    EXPECT_EQ(appliedBeforeRelease, page->GetLightnessApplied());
    EXPECT_EQ(buildsBeforeRelease, section->GetBackgroundBuilds());
    Shot("gamut-page-slider");

    // The model detail from the preferences sets the solids' grids.
    CGLObj* printerSolid = page->GetView3D()->GetDrawable(viewer.List()->GetRowItem(1)->GetSerial());
    ASSERT_NE(nullptr, printerSolid);
    for (const auto& [detail, grid] : {std::pair{0, 8}, std::pair{2, 17}, std::pair{1, 11}}) {
        viewer->m_modelDetail = detail;
        host->ApplyModelDetail();
        EXPECT_EQ(grid, printerSolid->GetGridSize()) << detail;
    }
}

TEST_F(GamutPage, LaterActivationsUpdateTheOtherViews)
{
    CTessmarDoc* doc = viewer.Frame()->GetDocument();
    wxNotebook* sheet = host->GetSheet();
    ClickTab(sheet, CTessmarView::InfoPage);
    doc->m_updateFlags = 0x4000;
    ClickTab(sheet, CTessmarView::GamutPage);
    EXPECT_EQ(1, doc->m_updateFlags);

    // A page of its own: its first activation leaves the document alone.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "page", wxPoint(30, 30), wxSize(700, 450));
    auto* slot = new wxPanel(frame);
    frame->Show();
    auto* second = new CPageGamutInspector;
    ASSERT_TRUE(second->CreatePage(slot, host));
    PumpEvents(50ms);
    doc->m_updateFlags = 0x4000;
    second->OnSetActive();
    EXPECT_EQ(0x4000, doc->m_updateFlags);
    second->OnSetActive();
    EXPECT_EQ(1, doc->m_updateFlags);
    frame->Destroy();
    PumpEvents(50ms);
}

} // namespace
