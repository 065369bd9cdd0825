// Files dragged from another window and dropped on the object list, the
// drag made with the pointer through the X server.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "viewer/app/InfoView.h"
#include "tests/support/TiffPixels.h"
#include "viewer/model/DisplayItem.h"

#include <wx/dnd.h>
#include <wx/timer.h>

#include <fstream>
#include <functional>

using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// A window whose files are dragged away when the button goes down on it;
// while the drag runs, the pointer is carried to target and released.
class CDragSourceFrame : public wxFrame
{
public:
    CDragSourceFrame(const std::vector<std::string>& paths, wxPoint target)
        : wxFrame(nullptr, wxID_ANY, "Drag source", wxPoint(800, 100), wxSize(200, 120)), m_target(target)
    {
        for (const auto& p : paths)
            m_files.AddFile(wxString::FromUTF8(p));
        m_panel = new wxPanel(this);
        m_panel->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { StartDrag(); });
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
    }
    wxPanel* Panel() const { return m_panel; }
    bool dragEnded = false;

private:
    void StartDrag()
    {
        m_start = wxGetMousePosition();
        m_step = 0;
        m_timer.Start(40);
        wxFileDataObject data;
        for (const wxString& f : m_files.GetFilenames())
            data.AddFile(f);
        wxDropSource source(data, m_panel);
        source.DoDragDrop(wxDrag_CopyOnly);
        m_timer.Stop();
        dragEnded = true;
    }
    void Step()
    {
        wxUIActionSimulator sim;
        constexpr int kSteps = 12;
        if (m_step < kSteps) {
            ++m_step;
            sim.MouseMove(m_start + (m_target - m_start) * m_step / kSteps);
        } else if (m_step == kSteps) {
            ++m_step;
            sim.MouseUp();
        }
    }

    wxFileDataObject m_files;
    wxPanel* m_panel = nullptr;
    wxTimer m_timer;
    wxPoint m_start, m_target;
    int m_step = 0;
};

// Drags paths from a second window onto a point of onto with the pointer
// and waits until done answers true.
void DragOnto(wxWindow* onto, const std::vector<std::string>& paths, const std::function<bool()>& done)
{
    const wxPoint target = onto->GetScreenRect().GetPosition() + wxPoint(100, 60);
    auto* source = new CDragSourceFrame(paths, target);
    source->Show();
    ASSERT_TRUE(quarel::test::WaitFor([&] { return source->IsShownOnScreen(); }));
    quarel::test::PumpEvents(200ms);
    wxUIActionSimulator sim;
    const wxPoint at = source->Panel()->GetScreenRect().GetPosition() + wxPoint(50, 50);
    sim.MouseMove(at);
    quarel::test::WaitFor([&] { return wxGetMousePosition() == at; }, 500ms);
    quarel::test::PumpEvents(50ms);
    sim.MouseDown();
    ASSERT_TRUE(quarel::test::WaitFor([&] { return source->dragEnded; }, 10000ms));
    ASSERT_TRUE(quarel::test::WaitFor(done));
    source->Destroy();
    quarel::test::PumpEvents(100ms);
}

} // namespace

TEST(ObjectListDrop, DroppedFilesAreJudgedByNameAndAddedUnderTheirOwn)
{
    const fs::path root = FreshFolders("drop");
    const fs::path upper = root / "PROFILE.ICM", tiff = root / "a.tiff", notes = root / "notes.txt";
    fs::copy_file(Icc("sRGB.icc"), upper);
    ASSERT_TRUE(WriteTiff(tiff, 3, PHOTOMETRIC_RGB));
    std::ofstream(notes) << "notes";
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    MessageAnswers answers;
    // One drag onto the list, one onto the information pane (the frame).
    const fs::path other = root / "other.icc";
    fs::copy_file(Icc("compatibleWithAdobeRGB1998.icc"), other);
    const struct
    {
        wxWindow* onto;
        std::vector<std::string> paths;
        std::size_t rows;
    } drags[] = {
        {list, {upper.string(), tiff.string(), notes.string()}, 2},
        {viewer.Frame()->GetInfoPane(), {other.string()}, 3},
    };
    for (const auto& d : drags) {
        DragOnto(d.onto, d.paths, [&] { return list->GetRowCount() == d.rows; });
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(upper.string(), list->GetRowItem(0)->GetPath());
    EXPECT_EQ(tiff.string(), list->GetRowItem(1)->GetPath());
    EXPECT_EQ(other.string(), list->GetRowItem(2)->GetPath());
    ASSERT_EQ(1u, answers.texts.size());
    EXPECT_EQ("Please add color profile or tif image.", answers.texts[0]);
}

// Images whose headers claim absurd sizes, dropped beside a good profile:
// each refused with its message, the profile added.
TEST(ObjectListDrop, AbsurdImagesDroppedAreRefused)
{
    const fs::path root = FreshFolders("drop-absurd");
    const fs::path huge = root / "huge.tif", strips = root / "strips.tif", empty = root / "empty.tiff";
    ASSERT_TRUE(quarel::test::WriteClaimedTiff(huge, {100000, 100000, 100000, 1}));
    ASSERT_TRUE(quarel::test::WriteClaimedTiff(strips, {4, 3, 1, 50000000}));
    ASSERT_TRUE(quarel::test::WriteClaimedTiff(empty, {0, 3, 1, 3}));
    ScopedViewer viewer;
    viewer->commandLine = {"QuarelSolidscope", "-nologo"};
    ASSERT_TRUE(viewer.Start());
    CObjectListView* list = viewer.List();
    MessageAnswers answers;
    const std::string srgb = Icc("sRGB.icc").string();
    DragOnto(list, {huge.string(), strips.string(), srgb, empty.string()},
             [&] { return list->GetRowCount() == 1 && answers.texts.size() == 3; });
    EXPECT_EQ(srgb, list->GetRowItem(0)->GetPath());
    EXPECT_EQ((std::vector<std::string>{"Can not add the embedded file.", "Quarel Solidscope does not support this file.",
                                        "Quarel Solidscope does not support this file."}),
              answers.texts);
}
