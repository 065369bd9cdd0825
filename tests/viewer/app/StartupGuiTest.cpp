// Quarel Solidscope's start: the splash, "nologo", a session named on the
// command line, and an end while the splash still shows.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "tests/support/ExternalTools.h"
#include "viewer/app/DlgDefaultProfiles.h"
#include "viewer/app/ShellRegistration.h"
#include "viewer/app/SolidscopeSplashHandler.h"
#include "viewer/model/DisplayProfile.h"
#include "viewer/model/ViewerSession.h"

#include <fstream>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// Searches wxWidgets' own list of top-level windows by window name, so a splash is found whichever
// object made it. A hidden splash counts as absent and gives null, so the same helper serves the
// checks that a splash is up and that it has gone.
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
        // Each start has its own block, so the first viewer is torn down before the second one
        // begins with its own command line.
        ScopedViewer viewer;
        ASSERT_TRUE(viewer.Start(true));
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

TEST(ViewerStart, ADialogOpenedDuringTheSplashStaysInFrontWhenItEnds)
{
    FreshFolders("splash-dialog");
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    // A splash that stays until it is closed, as the start's does on a slow
    // machine while the user already works in the window.
    const wxArrayString args = wxSplit("QuarelSolidscope", ' ');
    // This list holds the program name alone, so unlike the command line the viewer was started
    // with it has no -nologo to suppress the splash. It is passed by address, and args lives until
    // the test ends.
    CSplash::SetCommandLineForTests(&args);
    CSplash* splash = nullptr;
    // The test reaches the new splash through the variable whose address is passed here. The wait
    // below needs it to become non-null, and the watch needs it to be null again after Close(),
    // because it clicks OK only then.
    new CSplash([] { return new CSolidscopeSplashHandler; }, 60000, kSplashCloseOnInput, &splash);
    ASSERT_TRUE(quarel::test::WaitFor([&] { return splash && splash->GetWindow() && splash->GetWindow()->IsShownOnScreen(); }));
    // Once the dialog is up the splash ends; then the pointer clicks OK.
    // Should the click never reach it, the dialog is ended so the test fails
    // instead of hanging.
    int clicks = 0;
    bool ended = false, forced = false;
    // A missing dialog means two things: not open yet while clicks is 0, and finished once at
    // least one click was made. Closing the splash and clicking happen on separate passes, so the
    // first click falls after the splash has cleared its pointer.
    CDialogWatch watch([&] {
        auto* dialog = ShownWindow<CDlgDefaultProfiles>();
        if (!dialog) {
            ended = clicks > 0;
            return ended;
        }
        if (splash) {
            splash->Close();
            return false;
        }
        // Passes 1 to 40 click OK with the pointer. On the next one the counter reaches 41, forced
        // is set and the dialog is cancelled in code, which the EXPECT_FALSE(forced) below
        // reports.
        if (++clicks > 40) {
            forced = true;
            dialog->EndModal(wxID_CANCEL);
            return false;
        }
        quarel::test::PointerClick(dialog->FindWindow(wxID_OK));
        return false;
    });
    ASSERT_TRUE(ChooseMenuItem(viewer.Frame(), 0, kMenuDefaultProfiles));
    ASSERT_TRUE(quarel::test::WaitFor([&] { return ended; }, 10000ms));
    EXPECT_FALSE(forced);
    EXPECT_EQ(nullptr, SplashWindow());
}

TEST(ViewerStart, EndingDuringTheSplashWaitsForIt)
{
    FreshFolders("splash-end");
    ScopedViewer viewer;
    ASSERT_TRUE(viewer.Start(true));
    ASSERT_NE(nullptr, viewer->m_pSplash);
    CTessmarApp* app = viewer.operator->();
    // The argument true means the close cannot be vetoed. wxWidgets destroys a closed frame later,
    // from the event loop, so the short pump gives that a chance to happen before ExitInstance()
    // is called by hand.
    viewer.Frame()->Close(true);
    quarel::test::PumpEvents(20ms);
    app->ExitInstance();
    // No events are pumped between ExitInstance() and this check, so the wait for the splash has
    // to happen inside ExitInstance() itself.
    EXPECT_EQ(nullptr, app->m_pSplash);
    quarel::test::PumpEvents(50ms);
    EXPECT_EQ(nullptr, SplashWindow());
}

TEST(ViewerStart, SessionOnTheCommandLineOpensAfterTheEmptyWindow)
{
    const fs::path root = FreshFolders("start-session");
    const fs::path session = root / "two.qvd";
    // A fatal assertion inside a helper returns from that helper alone; the wrapper stops this
    // test too, instead of starting the viewer with an unfinished session file.
    ASSERT_NO_FATAL_FAILURE(SaveTwoProfileSession(session));
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", wxString::FromUTF8(session.string()), "-nologo"};
    // InitInstance() is called directly, so the row count below is read before this test pumps any
    // events. The two rows may appear only during the wait that follows.
    ASSERT_TRUE(viewer->InitInstance());
    // Shown empty first; the session follows from the event loop.
    ASSERT_NE(nullptr, viewer.Frame());
    EXPECT_EQ(0u, viewer.List()->GetRowCount());
    ASSERT_TRUE(quarel::test::WaitFor([&] { return viewer.List()->GetRowCount() == 2; }));
    EXPECT_EQ("two.qvd - Quarel Solidscope", std::string(viewer.Frame()->GetTitle().utf8_str()));
}

TEST(ViewerStart, RegistersSessionFilesWithTheDesktopOnce)
{
    const fs::path root = FreshFolders("shell");
    {
        ScopedViewer viewer;
        viewer->commandLine = {"QuarelSolidscope", "-nologo"};
        ASSERT_TRUE(viewer.Start());
    }
    const fs::path package = root / "data" / "mime" / "packages" / "quarel-solidscope.xml";
    const fs::path entry = root / "data" / "applications" / "quarel-solidscope.desktop";
    ASSERT_TRUE(fs::exists(package));
    ASSERT_TRUE(fs::exists(entry));
    if (quarel::test::HaveTool("desktop-file-validate")) {
        std::string output;
        EXPECT_EQ(0, quarel::test::RunTool({"desktop-file-validate", entry.string()}, &output)) << output;
    }
    // The desktop's type lookup (xdg-mime asks gio under GNOME) knows a
    // session by its name and by its first bytes.
    if (quarel::test::HaveTool("xdg-mime") && quarel::test::HaveTool("gio")) {
        const fs::path named = root / "x.qvd", unnamed = root / "session-without-suffix";
        // Both streams are temporaries that close at the end of their statement, so the four bytes
        // are in the files before the tool reads them. The second name has no suffix, which leaves
        // the content as the sole clue to its type.
        std::ofstream(named, std::ios::binary) << "SDVQ";
        std::ofstream(unnamed, std::ios::binary) << "SDVQ";
        // The child tool inherits this variable. It belongs to the whole process, so it is removed
        // again after the loop.
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        for (const fs::path& file : {named, unnamed}) {
            std::string type;
            EXPECT_EQ(0, quarel::test::RunTool({"xdg-mime", "query", "filetype", file.string()}, &type));
            EXPECT_EQ(std::string(kSessionMimeType) + "\n", type) << file;
        }
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    // A second start rewrites nothing.
    const auto packageTime = fs::last_write_time(package), entryTime = fs::last_write_time(entry);
    {
        ScopedViewer viewer;
        viewer->commandLine = {"QuarelSolidscope", "-nologo"};
        ASSERT_TRUE(viewer.Start());
    }
    EXPECT_EQ(packageTime, fs::last_write_time(package));
    EXPECT_EQ(entryTime, fs::last_write_time(entry));
}

TEST(ViewerStart, DesktopExecLineQuotesThePath)
{
    // The second path holds a dollar sign, a backquote and a double quote, and each gains two
    // backslashes: one from the quoting of Exec arguments, doubled because backslash is itself an
    // escape in desktop entry strings. In the third, 100% becomes 100%% because a single percent
    // sign starts a field code such as %f.
    const struct
    {
        const char* program;
        const char* exec;
    } cases[] = {
        {"/usr/bin/QuarelSolidscope", "\"/usr/bin/QuarelSolidscope\" %f"},
        {"/opt/my apps/Q$x`\"", "\"/opt/my apps/Q\\\\$x\\\\`\\\\\"\" %f"},
        {"/opt/100%/Q", "\"/opt/100%%/Q\" %f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.exec, DesktopExecLine(c.program)) << c.program;
}

// The engine offers no default profile and the settings hold none that
// opens: the user is told, then asked to choose; Cancel ends the start.
TEST(ViewerStart, UnusableDefaultsWithoutEngineAnswerAskThenCancelEnds)
{
    const struct
    {
        const char* name;
        std::string settings;
    } cases[] = {
        {"no-setting", ""},
        {"not-a-profile",
         "[Preferences]\nDefRGBProfile=/nowhere/rgb.icc\nDefCMYKProfile=" + Icc("ghostscript/default_cmyk.icc").string() +
             "\nDefLABProfile=" + Icc("ITULab.icc").string() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FreshFolders(std::string("no-defaults-") + c.name);
        fs::create_directories(SettingsFile(root).parent_path());
        std::ofstream(SettingsFile(root)) << c.settings;
        MessageAnswers answers;
        std::size_t messagesBeforeDialog = 0;
        bool shown = false;
        // The dialog opens inside Start(), which does not return until it ends, so the watch must
        // exist before the viewer starts. A missing dialog ends the watch only after it was seen
        // once.
        CDialogWatch watch([&] {
            CDlgDefaultProfiles* dialog = ShownWindow<CDlgDefaultProfiles>();
            if (!dialog)
                return shown;
            if (!shown) {
                shown = true;
                // The count is taken when the dialog first appears. Finding 1 here and still 1
                // after the start shows that the message came before the dialog and that Cancel
                // brought no second one.
                messagesBeforeDialog = answers.texts.size();
                EXPECT_FALSE(quarel::test::SaveWindowPng(dialog, std::string("viewer-no-defaults-") + c.name).empty());
            }
            quarel::test::PointerClick(dialog->FindWindow(wxID_CANCEL));
            return false;
        });
        ScopedViewer viewer;
        viewer->engineOffersDefaults = false;
        viewer->commandLine = {"QuarelSolidscope", "-nologo"};
        EXPECT_FALSE(viewer.Start());
        EXPECT_TRUE(shown);
        EXPECT_EQ(nullptr, ShownWindow<CDlgDefaultProfiles>());
        EXPECT_EQ(1u, messagesBeforeDialog);
        ASSERT_EQ(1u, answers.texts.size());
        EXPECT_EQ("One or more default ICC profiles are invalid. This may cause Quarel Solidscope to run incorrectly. "
                  "Please choose valid default ICC profiles.",
                  answers.texts[0]);
        EXPECT_EQ(nullptr, viewer.Frame());
    }
}
