// Files dragged from another window and dropped on the object list, the
// drag made with the pointer through the X server.
#include "tests/viewer/app/ViewerShellSupport.h"

#include "viewer/app/InspectorPanes.h"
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
        const wxPoint target = d.onto->GetScreenRect().GetPosition() + wxPoint(100, 60);
        auto* source = new CDragSourceFrame(d.paths, target);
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
        ASSERT_TRUE(quarel::test::WaitFor([&] { return list->GetRowCount() == d.rows; }));
        source->Destroy();
        quarel::test::PumpEvents(100ms);
    }
    EXPECT_EQ(upper.string(), list->GetRowItem(0)->GetPath());
    EXPECT_EQ(tiff.string(), list->GetRowItem(1)->GetPath());
    EXPECT_EQ(other.string(), list->GetRowItem(2)->GetPath());
    ASSERT_EQ(1u, answers.texts.size());
    EXPECT_EQ("Please add color profile or tif image.", answers.texts[0]);
}
