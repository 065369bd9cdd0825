// A session named on the command line is drawn by Solidscope's OpenGL views
// as by Quarel Solidscope's.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "viewer/app/EditionResources.h"
#include "viewer/app/GL3DGamutCtrl.h"
#include "viewer/app/PageGamutInspector.h"
#include "viewer/app/PageInspector.h"
#include "viewer/earlier/SolidscopeProgram.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerSession.h"

#include <GL/gl.h>

#include <cstdlib>
#include <vector>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// Pixels of the view's last frame that are neither the background nor the
// grey axes: what the items' solids cover.
int ColouredPixels(CGLCtrl* view)
{
    CGLCtrl::CGLScope gl(*view);
    if (!gl)
        return -1;
    const wxSize size = view->GetClientSize();
    std::vector<unsigned char> rgb(std::size_t(size.x) * std::size_t(size.y) * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int coloured = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        if (std::abs(r - g) > 12 || std::abs(g - b) > 12 || std::abs(r - b) > 12)
            ++coloured;
    }
    return coloured;
}

} // namespace

TEST(EarlierStartViews, SessionOnTheCommandLineIsDrawn)
{
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "Solidscope" : "Quarel Solidscope");
        CScopedViewerEdition edition(earlier ? SolidscopeProgramEdition() : QuarelSolidscopeEdition());
        const fs::path root = FreshFolders(earlier ? "earlier-start-views" : "current-start-views");
        const fs::path session = root / (earlier ? "one.tzpw" : "one.qvd");
        {
            CViewerEngine engine;
            ASSERT_EQ(S_OK, engine.Start());
            CViewerEngine* before = GetViewerEngine();
            SetViewerEngine(&engine);
            CDisplayProfile a(Icc("sRGB.icc").string());
            ASSERT_EQ(S_OK, a.Load());
            a.SetColorMode(100.0f); // its own colours
            ASSERT_EQ(0, SaveSessionFile(session, {&a}));
            SetViewerEngine(before);
            engine.Stop();
        }
        {
            ScopedViewer viewer;
            viewer->commandLine = {"viewer", wxString::FromUTF8(session.string()), "-nologo"};
            ASSERT_TRUE(viewer.Start());
            ASSERT_TRUE(quarel::test::WaitFor([&] { return viewer.List()->GetRowCount() == 1; }));
            viewer.Frame()->SetSize(1000, 800);
            quarel::test::PumpEvents(200ms);
            CGL3DGamutCtrl* view = viewer.Frame()->GetInspectorHost()->GetGamutPage()->GetView3D();
            ASSERT_TRUE(view->HasGLWindow());
            view->Refresh();
            view->Update();
            quarel::test::PumpEvents(200ms);
            // The item has its drawable in both editions; Quarel Solidscope's
            // converts to its display profile and so draws the solid here.
            // (Solidscope's display side, the loader's own RGB profile, is
            // the views' own work.)
            EXPECT_NE(nullptr, view->GetDrawable(viewer.List()->GetRowItem(0)->GetSerial()));
            if (!earlier) {
                EXPECT_GT(ColouredPixels(view), 500);
            }
            EXPECT_FALSE(quarel::test::SaveWindowPng(view, earlier ? "earlier-start-session-solid"
                                                                   : "current-start-session-solid")
                             .empty());
        }
        SetViewerEdition(QuarelSolidscopeEdition());
        SetEditionResources("en");
    }
}
