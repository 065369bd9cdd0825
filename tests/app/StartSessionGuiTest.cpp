// A session named on the command line: read as a file whatever its path,
// opened at its page, and a damaged one explained over the visible main
// window (a real message box, found and answered through GTK).
#include "tests/app/AppTestSupport.h"

#include "app/ProofDoc.h"
#include "app/ProofView.h"
#include "app/SubDocuments.h"

#include "controls/CommandLineInfoEx.h"
#include "controls/Splash.h"

#include <gtk/gtk.h>

#include <fstream>

using namespace quarel::test;
using shelltest::ScopedApp;
namespace fs = std::filesystem;

TEST(CommandLine, PathsAreFilesAndDashesAreSwitches)
{
    const fs::path dir = MakeTempDir("cmdline");
    const fs::path session = dir / "my session.psn";
    std::ofstream(session) << "x";
    std::ofstream(dir / "-nologo") << "x"; // a file of that name in the current folder
    // The current folder belongs to the whole process, so it is saved here and put back after the
    // loop. The change is needed because "-nologo" is looked up as a relative name.
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    struct Row
    {
        wxString argument;
        bool isSwitch;
    };
    // A leading slash does not decide by itself: "/x.psn" is a file while "/nologo" and "/Size"
    // are switches. An existing file wins over the dash, and a lone "/" or "-" is no switch.
    const Row rows[] = {
        {wxString::FromUTF8(session.string()), false}, // existing, absolute
        {"/no/such/folder/x.psn", false},                // missing, but clearly a path
        {"/x.psn", false},
        {"/nologo", true},                               // the other spelling of -nologo
        {"/Size", true},
        {"-Embedding", true},
        {"-nologo", false},                              // names the file made above
        {"-Size", true},
        {"relative.psn", false},
        {"/", false},
        {"-", false},
    };
    // EXPECT and not ASSERT, so a wrong row cannot leave the function before the current folder is
    // restored.
    for (const Row& row : rows)
        EXPECT_EQ(CCommandLineInfoEx::IsSwitch(row.argument), row.isSwitch) << row.argument;
    fs::current_path(here);

    // The current folder is back, so "-nologo" no longer finds the file made above and is a switch
    // again. Another switch follows it, so it gets the value "TRUE", while "-Size" takes the "12"
    // after it.
    CCommandLineInfoEx info;
    // (A parameter right after a switch is that switch's value.)
    const wxString args[] = {"prog", wxString::FromUTF8(session.string()), "-nologo", "-Size", "12"};
    info.ParseCommandLine(5, args);
    EXPECT_EQ(info.m_strFileName, wxString::FromUTF8(session.string()));
    wxString v;
    EXPECT_TRUE(info.Lookup("nologo", v));
    EXPECT_EQ(v, "TRUE");
    EXPECT_TRUE(info.Lookup("Size", v));
    EXPECT_EQ(v, "12");
    CCommandLineInfoEx none;
    // A count of 3 without an argument array must be survived and leave the file name empty.
    none.ParseCommandLine(3, nullptr);
    EXPECT_TRUE(none.m_strFileName.empty());
}

namespace {

// Only the surroundings are prepared here. Each test makes its own application, because the
// command line has to be set before InitInstance.
class StartSession : public ::testing::Test
{
protected:
    void SetUp() override { env.SeedPreferenceFolder(); }
    shelltest::ShellEnv env{"start-session"};
    fs::path dir = MakeTempDir("start-session-files");
};

// What a message box looked like while it was up.
struct SeenBox
{
    std::string text;
    GdkRectangle box{};
    bool ownedByFrame = false;
    bool frameMapped = false;
    bool splashShown = false;
};

// Handed to the timer callback as a plain pointer, so it has to outlive the timer source.
struct BoxWatch
{
    GtkWidget* frame = nullptr;
    shelltest::CTestProofApp* app = nullptr;
    std::vector<SeenBox> seen;
    int response = GTK_RESPONSE_CANCEL;
};

// Polls for message dialogs from inside their modal loop; records each one
// once it is on screen and answers it.
gboolean WatchBoxes(gpointer data)
{
    auto* watch = static_cast<BoxWatch*>(data);
    // The list belongs to the caller and is freed after the loop, but the widgets in it do not.
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        // A dialog that is not on screen yet is passed over and met again at the next tick. Its
        // position and size would mean little before then.
        if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_mapped(w))
            continue;
        GdkWindow* gw = gtk_widget_get_window(w);
        if (!gw || !gdk_window_is_viewable(gw))
            continue;
        SeenBox box;
        gchar* text = nullptr;
        // g_object_get returns a copy of the string, which has to be freed once it is in the
        // record.
        g_object_get(w, "text", &text, nullptr);
        box.text = text ? text : "";
        g_free(text);
        gdk_window_get_origin(gw, &box.box.x, &box.box.y);
        box.box.width = gdk_window_get_width(gw);
        box.box.height = gdk_window_get_height(gw);
        box.ownedByFrame = watch->frame && gtk_window_get_transient_for(GTK_WINDOW(w)) == GTK_WINDOW(watch->frame);
        box.frameMapped = watch->frame && gtk_widget_get_mapped(watch->frame);
        CSplash* splash = watch->app ? watch->app->GetSplash() : nullptr;
        box.splashShown = splash && splash->GetWindow() && splash->GetWindow()->IsShown();
        // Stored before the answer is sent, since the response ends the dialog's modal loop.
        watch->seen.push_back(box);
        gtk_dialog_response(GTK_DIALOG(w), watch->response);
    }
    g_list_free(tops);
    // Keeps the timer running for a further box, until the test removes the source.
    return G_SOURCE_CONTINUE;
}

} // namespace

TEST_F(StartSession, AnAbsolutePathOpensTheSessionAtItsPage)
{
    const fs::path file = dir / "Printer Run.psn";
    {
        // The first application is finished and gone before the second starts, so the page and the
        // table size of 17 can only come from the file.
        ScopedApp app;
        ASSERT_TRUE(app->InitInstance());
        CProofView* view = app->GetMainFrame()->GetView();
        view->GoToPage(kWizardPrinter, 4);
        app->GetDocument()->m_pPrintDoc->m_nTableSize = 17;
        ASSERT_TRUE(app->GetDocument()->SaveSession(wxString::FromUTF8(file.string())));
        app.Finish();
    }
    // Makes sure that the case under test is a path with a leading slash, which could be taken for
    // a switch.
    ASSERT_TRUE(file.is_absolute());
    ScopedApp app;
    app->commandLine = {"QuarelProfiler", wxString::FromUTF8(file.string())};
    ASSERT_TRUE(app->InitInstance());
    CProofDoc* doc = app->GetDocument();
    // The session may be opened only once events run after InitInstance, hence the wait and not a
    // direct check.
    ASSERT_TRUE(WaitFor([&] { return doc->GetCurrentWizard() == kWizardPrinter; }));
    EXPECT_EQ(doc->GetCurrentIndex(), 4);
    EXPECT_EQ(doc->m_pPrintDoc->m_nTableSize, 17);
    EXPECT_EQ(app->GetMainFrame()->GetTitle(), "QuarelPROFILER: Printer Run.psn");
    EXPECT_TRUE(env.boxes.empty());
    PumpEvents(std::chrono::milliseconds(100));
    SaveWindowPng(app->GetMainFrame(), "start_session_printer");
    app.Finish();
}

TEST_F(StartSession, AMissingAbsolutePathIsReportedNotIgnored)
{
    ScopedApp app;
    const fs::path missing = dir / "gone" / "old.psn";
    app->commandLine = {"QuarelProfiler", wxString::FromUTF8(missing.string())};
    ASSERT_TRUE(app->InitInstance());
    ASSERT_TRUE(WaitFor([&] { return !env.boxes.empty(); }));
    // The message has to name the whole path, so the user can see which file was not found.
    EXPECT_NE(env.boxes[0].text.Find(wxString::FromUTF8(missing.string())), wxNOT_FOUND) << env.boxes[0].text;
    EXPECT_EQ(app->GetDocument()->GetCurrentWizard(), 0);
    app.Finish();
}

TEST_F(StartSession, ADamagedSessionIsExplainedOverTheShownMainWindow)
{
    const fs::path file = dir / "damaged.psn";
    // Binary mode keeps the CRLF line ends as written. The text breaks off inside the second key,
    // so the wizard is known but its page index is missing.
    std::ofstream(file, std::ios::binary) << "QuarelProofSessionV1.4\r\nCurrentWizard\r\n 1\r\nCurrentWiz";
    // The real message box this time.
    SetMessageBoxHook(nullptr);
    ScopedApp app;
    app->commandLine = {"QuarelProfiler", wxString::FromUTF8(file.string())};
    ASSERT_TRUE(app->InitInstance());
    BoxWatch watch;
    watch.frame = static_cast<GtkWidget*>(app->GetMainFrame()->GetHandle());
    watch.app = app.get();
    // The box runs its own modal loop while WaitFor pumps events, so the test cannot act until it
    // closes. A GTK timer still fires in that loop and can answer it.
    const guint source = g_timeout_add(20, &WatchBoxes, &watch);
    const bool seen = WaitFor([&] { return !watch.seen.empty(); }, std::chrono::milliseconds(5000));
    PumpEvents(std::chrono::milliseconds(100));
    // The extra pumping before this gives a second box the time to appear, which the count of 1
    // would then catch. The source is removed ahead of the asserts, because a failing one leaves
    // the function and would leave the timer with a pointer to a dead local.
    g_source_remove(source);
    ASSERT_TRUE(seen);
    ASSERT_EQ(watch.seen.size(), 1u);
    const SeenBox& box = watch.seen[0];
    EXPECT_NE(box.text.find("incomplete or corrupted"), std::string::npos) << box.text;
    EXPECT_TRUE(box.ownedByFrame);
    EXPECT_TRUE(box.frameMapped);
    EXPECT_FALSE(box.splashShown);
    // Centred on the main window, not at the screen's corner.
    const wxRect frame = app->GetMainFrame()->GetScreenRect();
    // Centres are compared, since box and frame differ in size. A box 400 wide at x = 200 has its
    // centre at 400, the same as a frame 800 wide at x = 0; up to 16 pixels of difference pass on
    // each axis.
    const wxPoint boxCentre(box.box.x + box.box.width / 2, box.box.y + box.box.height / 2);
    const wxPoint frameCentre(frame.x + frame.width / 2, frame.y + frame.height / 2);
    EXPECT_LE(std::abs(boxCentre.x - frameCentre.x), 16) << boxCentre.x << " vs " << frameCentre.x;
    EXPECT_LE(std::abs(boxCentre.y - frameCentre.y), 16) << boxCentre.y << " vs " << frameCentre.y;
    EXPECT_TRUE(frame.Contains(wxRect(box.box.x, box.box.y, box.box.width, box.box.height)));
    // Cancelled: the program stays at home, running.
    ASSERT_TRUE(WaitFor([&] { return app->GetDocument()->GetCurrentWizard() == 0; }));
    EXPECT_TRUE(app->GetMainFrame()->IsShown());
    app.Finish();
}
