// Exporting the chart as the user does it: the save command on a small
// frame, the replace question answered with the pointer, progress and
// Cancel in the cancel dialog. Screenshots go to the build folder.
#include "tests/support/ShellEnv.h"

#include "controls/CancelDlg.h"
#include "controls/YesToAllDlg.h"
#include "controls/choosers/FileDialog.h"
#include "core/wx/Preferences.h"
#include "printer/ChartExportRun.h"
#include "printer/chart/PatchChart.h"
#include "tests/printer/chart/ExportTestChart.h"
#include "tests/support/GuiTest.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using exporttest::MakeChart;
using exporttest::Names;
using namespace quarel::test;

namespace {

// Calls f every 100 ms from whichever event loop runs (modal ones too).
class CEveryTick : public wxTimer
{
public:
    // Start repeats by default, so f is called until the timer is destroyed. A driver on a test's
    // stack therefore stops when the test leaves, even through a failed ASSERT.
    explicit CEveryTick(std::function<void()> f) : m_f(std::move(f)) { Start(100); }
    void Notify() override
    {
        // f may run an event loop itself, as the replace driver does with PumpEvents and WaitFor,
        // and the timer then fires inside it. Such nested ticks are dropped, so f is not entered a
        // second time before it has returned.
        if (m_busy)
            return;
        m_busy = true;
        m_f();
        m_busy = false;
    }

private:
    std::function<void()> m_f;
    bool m_busy = false;
};

// Walks the top-level windows and gives the first one on screen whose dynamic type is T. Hidden
// windows are passed over, so null means that none is shown, not that none exists.
template <class T>
T* FindExportTopLevel()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* t = dynamic_cast<T*>(w); t && t->IsShownOnScreen())
            return t;
    return nullptr;
}

// The options page's stand-in: one "Save Patches..." button.
class CExportFrame : public wxFrame
{
public:
    explicit CExportFrame(std::function<ChartExportResult(wxWindow*)> save)
        : wxFrame(nullptr, wxID_ANY, "Export", wxDefaultPosition, wxSize(320, 140)), m_save(std::move(save))
    {
        button = new wxButton(this, 1067, "Save Patches...", wxPoint(20, 20), wxSize(160, 32));
        // The handler runs the whole export before it returns. It stores result first and sets
        // done last, so a test that waits for done can read result straight away.
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
            result = m_save(this);
            done = true;
        });
        Show();
    }
    wxButton* button = nullptr;
    bool done = false;
    // Means something only once done is true; until then it is just the starting value.
    ChartExportResult result = ChartExportResult::kNothing;

private:
    std::function<ChartExportResult(wxWindow*)> m_save;
};

// Gives the first line without its line end, or an empty string when the file cannot be opened.
// That is enough to tell whether the "old" marker is still there.
std::string Text(const fs::path& p)
{
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

} // namespace

// Page 1 is free while pages 2 and 3 already exist, so the question first comes up at page 2 and
// its answer has to carry over to page 3. One question in total shows that; asking for each
// existing file would count 2.
TEST(ChartExportGui, ReplaceQuestionWithYesToAllCoversTheLaterPages)
{
    shelltest::ShellEnv env("chart-export-gui-replace");
    const fs::path dir = MakeTempDir("chart-export-gui-pages");
    CPatchChart chart;
    MakeChart(chart, 3, 7);
    std::ofstream(dir / "T (Page 2).tif") << "old";
    std::ofstream(dir / "T (Page 3).tif") << "old";
    ChartExportJob job;
    job.path = (dir / "T.tif").string();
    auto* frame = new CExportFrame([&](wxWindow* parent) { return RunChartExport(parent, chart, job); });
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    PumpEvents(std::chrono::milliseconds(200));
    SaveWindowPng(frame, "chart_export_frame");

    int questions = 0;
    wxString message, caption;
    bool sawProgress = false;
    // The export runs inside the button's handler, so the test body cannot answer the question
    // while it is open. This timer does, from the loop that is running then, and it has to exist
    // before the click.
    CEveryTick driver([&] {
        auto* question = FindExportTopLevel<CYesToAllDlg>();
        if (!question)
            return;
        ++questions;
        PumpEvents(std::chrono::milliseconds(200));
        // The progress window stays up behind the question.
        sawProgress = FindExportTopLevel<CCancelDlg>() != nullptr;
        message = question->FindWindow(CYesToAllDlg::kMessageId)->GetLabel();
        caption = question->GetTitle();
        SaveWindowPng(question, "chart_export_replace_question");
        PointerClick(question->FindWindow(CYesToAllDlg::kYesToAll));
        // Waits for the dialog to go, or the next tick would find the same question and count it
        // twice.
        WaitFor([&] { return !question->IsShown(); });
    });
    ASSERT_TRUE(PointerClick(frame->button));
    ASSERT_TRUE(WaitFor([&] { return frame->done; }, std::chrono::milliseconds(15000)));
    EXPECT_EQ(frame->result, ChartExportResult::kDone);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(caption, "Confirm File Replace");
    EXPECT_EQ(message, "The file already exists:\n     " + (dir / "T (Page 2).tif").string() +
                           "\n\nWould you like to replace the existing file?");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"T (Page 1).tif", "T (Page 2).tif", "T (Page 3).tif"}));
    // Page 3 was replaced although the question named page 2 only.
    EXPECT_NE(Text(dir / "T (Page 3).tif"), "old");
    EXPECT_EQ(FindExportTopLevel<CCancelDlg>(), nullptr);
    // Destroy on a top-level window queues the deletion for later, so events are pumped afterwards
    // to let it happen.
    frame->Destroy();
    PumpEvents();
}

// The folder "missing" is never created, so page 1 cannot be written and the error box comes up.
// The hook answers that box with OK, so the cancelled result has to come from the button in the
// progress window. A single box for a chart of several pages shows that the export stopped there.
TEST(ChartExportGui, ErrorBoxThenCancelInTheProgressWindowEndsTheExport)
{
    shelltest::ShellEnv env("chart-export-gui-cancel");
    const fs::path dir = MakeTempDir("chart-export-gui-missing");
    CPatchChart chart;
    MakeChart(chart, 3, 7);
    ChartExportJob job;
    job.path = (dir / "missing" / "T.tif").string();
    std::vector<wxString> boxes;
    // The error box of page 1: the user presses Cancel in the progress
    // window behind it, then OK in the box.
    SetMessageBoxHook([&](const wxString& text, const wxString&, unsigned style, wxWindow*) {
        boxes.push_back(text);
        // The low four bits of a message box style hold the button set; the icon and
        // default-button flags lie above them and are masked off.
        EXPECT_EQ(style & 0xF, MB_OKCANCEL);
        auto* progress = FindExportTopLevel<CCancelDlg>();
        EXPECT_NE(progress, nullptr);
        if (progress) {
            SaveWindowPng(progress, "chart_export_progress_cancel");
            PointerClick(progress->FindWindow(wxID_CANCEL));
            // The box is answered only after the cancel request has registered. Returning earlier
            // could let the export go on before the click was handled.
            WaitFor([&] { return progress->IsCancelRequested(); });
        }
        return int(IDOK);
    });
    auto* frame = new CExportFrame([&](wxWindow* parent) { return RunChartExport(parent, chart, job); });
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    ASSERT_TRUE(PointerClick(frame->button));
    ASSERT_TRUE(WaitFor([&] { return frame->done; }, std::chrono::milliseconds(15000)));
    EXPECT_EQ(frame->result, ChartExportResult::kCancelled);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error writing tiff file: " + (dir / "missing" / "T (Page 1).tif").string() +
                            "\n\nNo such file or directory");
    EXPECT_TRUE(Names(dir).empty());
    frame->Destroy();
    PumpEvents();
}

TEST(ChartExportGui, SaveDialogOffersDcsForInkPrintersAndRemembersTheFolder)
{
    shelltest::ShellEnv env("chart-export-gui-dialog");
    // The first export starts in the documents folder of the test's home.
    const char* home = std::getenv("HOME");
    // The destructor puts HOME back, so an ASSERT that returns early does not leave the changed
    // value to later tests.
    struct HomeBack
    {
        std::string old;
        ~HomeBack() { setenv("HOME", old.c_str(), 1); }
    } back{home ? home : ""};
    setenv("HOME", (env.root / "home").c_str(), 1);
    const fs::path documents = env.root / "home" / "Papers";
    fs::create_directories(documents);
    fs::create_directories(env.root / "config");
    // In this format a leading $HOME stands for the home folder, so the entry points at the Papers
    // folder created above.
    std::ofstream(env.root / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    ASSERT_TRUE(OpenAppProfile("QuarelProfiler"));
    const fs::path dir = MakeTempDir("chart-export-gui-dcs");
    CPatchChart chart;
    MakeChart(chart, 1, 7);
    std::vector<wxString> wildcards, folders, names;
    // The hook captures this string by reference. Assigning a new path later redirects the next
    // dialog without installing another hook.
    std::string answer = (dir / "Patch Layout.eps").string();
    // The hook stands in for running the dialog: it records what would have been offered and
    // returns the chosen path at once. SetRunHook gives back the previous hook, which is restored
    // at the end.
    CFileDialog::RunHook old = CFileDialog::SetRunHook(
        [&](wxFileDialog& dialog, std::vector<std::string>& paths, int&) {
            wildcards.push_back(dialog.GetWildcard());
            folders.push_back(dialog.GetDirectory());
            names.push_back(dialog.GetFilename());
            paths = {answer};
            return int(IDOK);
        });
    auto* frame = new CExportFrame([&](wxWindow* parent) {
        return ExportChartWithDialog(parent, chart, ChartExportJob{}, true, "Patch Layout.tif");
    });
    ASSERT_TRUE(WaitFor([&] { return frame->IsShownOnScreen(); }));
    ASSERT_TRUE(PointerClick(frame->button));
    ASSERT_TRUE(WaitFor([&] { return frame->done; }, std::chrono::milliseconds(15000)));
    EXPECT_EQ(frame->result, ChartExportResult::kDone);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"Patch Layout.eps"}));
    ASSERT_EQ(wildcards.size(), 1u);
    EXPECT_NE(wildcards[0].Find("*.eps"), wxNOT_FOUND);
    EXPECT_NE(wildcards[0].Find("*.tif"), wxNOT_FOUND);
    EXPECT_EQ(names[0], "Patch Layout.tif");
    EXPECT_EQ(fs::path(folders[0].utf8_string()), documents);

    // The next export starts in that folder; an RGB printer gets no DCS.
    CPatchChart rgb;
    MakeChart(rgb, 1, 2);
    answer = (dir / "Patch Layout.tif").string();
    // Called directly rather than through the button: the hook answers the dialog, so nothing has
    // to be clicked.
    EXPECT_EQ(ExportChartWithDialog(frame, rgb, ChartExportJob{}, false, "Patch Layout.tif"), ChartExportResult::kDone);
    ASSERT_EQ(wildcards.size(), 2u);
    EXPECT_EQ(folders[1], wxString(dir.string()));
    EXPECT_EQ(wildcards[1].Find("*.eps"), wxNOT_FOUND);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"Patch Layout.eps", "Patch Layout.tif"}));
    CFileDialog::SetRunHook(old);
    CloseAppProfile();
    frame->Destroy();
    PumpEvents();
}
