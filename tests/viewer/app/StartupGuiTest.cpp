// Quarel Solidscope's start: the splash, "nologo", a session named on the
// command line, and an end while the splash still shows.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerSession.h"

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

wxWindow* SplashWindow()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetName() == "SplashWindow" && w->IsShown())
            return w;
    return nullptr;
}

} // namespace

TEST(ViewerStart, SplashShowsForAboutASecondUnlessNologo)
{
    FreshFolders("splash");
    {
        ScopedViewer viewer;
        ASSERT_TRUE(viewer.Start());
        wxWindow* splash = SplashWindow();
        ASSERT_NE(nullptr, splash);
        EXPECT_NE(nullptr, viewer->m_pSplash);
        EXPECT_FALSE(quarel::test::SaveWindowPng(splash, "viewer-splash").empty());
        // It closes by itself, on its one-second timer.
        EXPECT_TRUE(quarel::test::WaitFor([&] { return viewer->m_pSplash == nullptr; }, 5000ms));
        EXPECT_EQ(nullptr, SplashWindow());
    }
    {
        ScopedViewer viewer;
        viewer->commandLine = {"QuarelSolidscope", "-nologo"};
        ASSERT_TRUE(viewer.Start());
        EXPECT_EQ(nullptr, SplashWindow());
        EXPECT_EQ(nullptr, viewer->m_pSplash);
    }
}

TEST(ViewerStart, EndingDuringTheSplashWaitsForIt)
{
    FreshFolders("splash-end");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start());
    ASSERT_NE(nullptr, viewer->m_pSplash);
    CTessmarApp* app = viewer.operator->();
    viewer.Frame()->Close(true);
    quarel::test::PumpEvents(20ms);
    app->ExitInstance();
    EXPECT_EQ(nullptr, app->m_pSplash);
    quarel::test::PumpEvents(50ms);
    EXPECT_EQ(nullptr, SplashWindow());
}

TEST(ViewerStart, SessionOnTheCommandLineOpensAfterTheEmptyWindow)
{
    const fs::path root = FreshFolders("start-session");
    const fs::path session = root / "two.qvd";
    {
        CViewerEngine engine;
        ASSERT_EQ(S_OK, engine.Start());
        CViewerEngine* before = GetViewerEngine();
        SetViewerEngine(&engine);
        CDisplayProfile a(Icc("sRGB.icc").string()), b(Icc("compatibleWithAdobeRGB1998.icc").string());
        ASSERT_EQ(S_OK, a.Load());
        ASSERT_EQ(S_OK, b.Load());
        ASSERT_EQ(0, SaveSessionFile(session, {&a, &b}));
        SetViewerEngine(before);
        engine.Stop();
    }
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", wxString::FromUTF8(session.string()), "-nologo"};
    ASSERT_TRUE(viewer->InitInstance());
    // Shown empty first; the session follows from the event loop.
    ASSERT_NE(nullptr, viewer.Frame());
    EXPECT_EQ(0u, viewer.List()->GetRowCount());
    ASSERT_TRUE(quarel::test::WaitFor([&] { return viewer.List()->GetRowCount() == 2; }));
    EXPECT_EQ("two.qvd - Quarel Solidscope", std::string(viewer.Frame()->GetTitle().utf8_str()));
}
