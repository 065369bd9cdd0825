// The gamut inspector page on a server without GLX: the page opens, each
// view's frame shows one line saying OpenGL is not available, the page's
// own controls work and the rest of the viewer works on.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "core/wx/ResourceModule.h"
#include "viewer/app/GL2DGamutCtrl.h"
#include "viewer/app/GL3DGamutCtrl.h"
#include "viewer/app/PageGamutInspector.h"
#include "viewer/app/PageImageInspector.h"
#include "viewer/app/ReverseSliderCtrl.h"
#include "viewer/app/ViewerIds.h"

#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

void CollectLines(wxWindow* root, std::vector<wxStaticText*>& out)
{
    for (wxWindow* child : root->GetChildren()) {
        if (child->GetName() == "GlUnavailable")
            if (auto* text = dynamic_cast<wxStaticText*>(child))
                out.push_back(text);
        CollectLines(child, out);
    }
}

TEST(GamutPageWithoutOpenGL, OpensShowsItsMessageAndTheProgramWorksOn)
{
    ASSERT_FALSE(IsOpenGLAvailable());
    FreshFolders("gamut-page-nogl");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CTessmarView* host = viewer.Frame()->GetInspectorHost();
    CPageGamutInspector* page = host->GetGamutPage();
    ASSERT_TRUE(page->HasPageWindow());
    EXPECT_EQ(CTessmarView::GamutPage, host->GetActivePageIndex());
    ASSERT_NE(nullptr, page->GetView3D());
    EXPECT_FALSE(page->GetView3D()->HasGLWindow());
    EXPECT_FALSE(page->GetView2D()->HasGLWindow());
    std::vector<wxStaticText*> lines;
    CollectLines(page, lines);
    ASSERT_EQ(2u, lines.size());
    for (wxStaticText* line : lines) {
        EXPECT_EQ(LoadStringResource(IDS_OPENGL_UNAVAILABLE), line->GetLabel());
        EXPECT_TRUE(line->IsShownOnScreen());
    }

    // Items reach the page; nothing is drawn, nothing fails.
    ChooserAnswers chooser({Icc("sRGB.icc").string(), Icc("ghostscript/default_cmyk.icc").string()});
    ASSERT_TRUE(ClickTool(viewer.Frame()->GetToolBarWindow(), kToolAdd));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return viewer.List()->GetRowCount() == 2; }));
    quarel::test::PumpEvents(100ms);
    EXPECT_NE(nullptr, page->GetView3D()->GetDrawable(viewer.List()->GetRowItem(0)->GetSerial()));

    // The lightness field still corrects and moves the slider.
    wxTextCtrl* field = page->GetLightnessField();
    ASSERT_TRUE(quarel::test::PointerClick(field));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return field->HasFocus(); }));
    field->SelectAll();
    ASSERT_TRUE(quarel::test::TypeKeys("150"));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return field->GetValue() == "100"; })) << field->GetValue();
    EXPECT_EQ(100, page->GetSlider()->GetPos());
    EXPECT_FLOAT_EQ(100, page->GetView2D()->GetLightness());
    EXPECT_FALSE(quarel::test::SaveWindowPng(viewer.Frame(), "gamut-page-without-opengl").empty());

    // A profile change for no item, or for an item the views do not hold,
    // is reported and changes nothing.
    {
        MessageAnswers answers;
        page->ImageProfileChanged(nullptr);
        ASSERT_EQ(1u, answers.texts.size());
        EXPECT_EQ("Display item is not avialable.", answers.texts[0]);
    }

    // The other pages work on.
    ClickTab(host->GetSheet(), CTessmarView::ImagePage);
    EXPECT_TRUE(host->GetImagePage()->HasPageWindow());
    ClickTab(host->GetSheet(), CTessmarView::GamutPage);
    viewer.Finish();
}

} // namespace
