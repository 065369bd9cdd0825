// Files dragged from a second window onto a viewer window with the pointer
// through the X server; shared by the object-list drop tests.
#pragma once

#include "tests/support/GuiTest.h"

#include <gtest/gtest.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace viewertest {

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
        // One simulator for the whole drag: making one sleeps 50 ms.
        m_sim = std::make_unique<wxUIActionSimulator>();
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
        constexpr int kSteps = 12;
        if (m_step < kSteps) {
            ++m_step;
            m_sim->MouseMove(m_start + (m_target - m_start) * m_step / kSteps);
        } else if (m_step == kSteps) {
            ++m_step;
            m_sim->MouseUp();
        }
    }

    wxFileDataObject m_files;
    wxPanel* m_panel = nullptr;
    wxTimer m_timer;
    std::unique_ptr<wxUIActionSimulator> m_sim;
    wxPoint m_start, m_target;
    int m_step = 0;
};

// Drags paths from a second window onto a point of onto with the pointer;
// once the drag source has been answered, settled must say the drop was
// handled before the source window goes.
inline void DragFilesOnto(wxWindow* onto, const std::vector<std::string>& paths,
                          const std::function<bool()>& settled)
{
    using namespace std::chrono_literals;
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
    ASSERT_TRUE(settled());
    source->Destroy();
    quarel::test::PumpEvents(100ms);
}

} // namespace viewertest
