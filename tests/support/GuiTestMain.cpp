// main() for GUI test executables: lists tests without a display (so CTest
// discovery works anywhere), skips with 77 when there is no display, and
// otherwise gives the process its own folders and starts wx once for the
// whole executable. ctest runs a few cases of one suite to a process (and
// X server): each case gets fresh folders, and the windows a case left are
// closed before the next starts.
#include "tests/support/CaseFolders.h"
#include "tests/support/ExitGuard.h"
#include "tests/support/GuiTest.h"
#include "tests/support/ProcessFolders.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <typeinfo>

namespace {

class CTestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
    // An exception that leaves an event handler is a fault of the code under
    // test: it fails the test where it happens. wx would end the running
    // event loop instead, which is not running while a test pumps events
    // (an assertion then, and the exception lost).
    bool OnExceptionInMainLoop() override
    {
        try {
            throw;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception from an event handler: " << typeid(e).name() << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << "exception from an event handler";
        }
        return true;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func,
                  const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data()
        << " " << msg.utf8_str().data();
}

// GTK's transitions (a button fading to its hover look, a check mark drawn
// in) only redraw, many times a click: the X server and the test then draw
// far less. Through the machine-wide settings folder of the process's own
// folders (root), so the programs a test starts read it too and the user's
// settings stay the test's own; never when those folders could not be made,
// as the variable then still names the machine's folder.
void TurnOffGtkAnimations(const std::filesystem::path& root)
{
    if (root.empty())
        return;
    const std::filesystem::path folder = root / "etc/xdg/gtk-3.0";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream(folder / "settings.ini") << "[Settings]\ngtk-enable-animations=0\n";
}

// A window a case left open (a failed case's dialog) would take the next
// case's clicks. Only windows on screen: a hidden one may belong to
// something the process keeps for all its cases.
void CloseWindowsLeftOnScreen()
{
    bool closed = false;
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShown() && !w->IsBeingDeleted()) {
            w->Destroy();
            closed = true;
        }
    if (closed)
        quarel::test::PumpEvents();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    quarel::test::EnterBuildFolder();
    // Test discovery lists the tests without needing a display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "no display: GUI tests skipped\n");
        return 77;
    }
    // wx on this platform draws through GLX; keep GTK off Wayland.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    // Before wx and GTK read their settings and folders.
    quarel::test::CProcessFolders folders;
    TurnOffGtkAnimations(folders.Root());

    wxApp::SetInstance(new CTestApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv)) {
        std::fprintf(stderr, "cannot start wx: GUI tests skipped\n");
        return 77;
    }
    wxSetAssertHandler(FailOnAssert);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new quarel::test::CCaseFolders(folders, TurnOffGtkAnimations, CloseWindowsLeftOnScreen));

    int rc = quarel::test::RunResultCode(RUN_ALL_TESTS());
    quarel::test::GuardProcessEnd(rc);

    // Windows left behind by a test are closed before wx goes down.
    for (wxWindow* w : wxTopLevelWindows)
        w->Destroy();
    quarel::test::PumpEvents();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
