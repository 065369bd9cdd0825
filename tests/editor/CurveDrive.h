#pragma once
// Changes a curve window the way a user does: the pointer drags the middle
// of the selected curve up (or down near the top) by a tenth. The editor
// frame's tests use it to leave a change not yet applied.

#include "controls/CurveWindow.h"
#include "editor/CurvePages.h"
#include "editor/CurveWindows.h"
#include "editor/TweakDoc.h"
#include "editor/TweakFrame.h"
#include "tests/editor/FrameButtons.h"
#include "tests/support/GuiTest.h"

#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace editortest {

inline void MovePointerTo(wxWindow* window, wxPoint at)
{
    wxUIActionSimulator sim;
    const wxPoint target = window->ClientToScreen(at);
    sim.MouseMove(target);
    quarel::test::WaitFor([&] { return wxGetMousePosition() == target; });
    quarel::test::PumpEvents(std::chrono::milliseconds(20));
}

// Drags in a curve window from (x0, y0) to (x1, y1) of the unit square.
inline void DragInCurveWindow(CCurveWindow* window, double x0, double y0, double x1, double y1)
{
    auto at = [&](double x, double y) {
        return window->LogicalToClient({int(std::lround(x * 9999)), int(std::lround(y * 9999))});
    };
    wxUIActionSimulator sim;
    MovePointerTo(window, at(x0, y0));
    sim.MouseDown();
    quarel::test::WaitFor([&] { return window->HasCapture(); });
    for (int step = 1; step <= 4; ++step)
        MovePointerTo(window, at(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4));
    sim.MouseUp();
    quarel::test::WaitFor([&] { return !window->HasCapture(); });
    quarel::test::PumpEvents(std::chrono::milliseconds(20));
}

// Drags the selected curve's middle by a tenth; shows the window through
// its tool-bar command first when it is hidden (in the screen's lower right
// corner, clear of the frame's bars). True when the window then
// holds a change.
inline bool ChangeSelectedCurve(CTweakFrame* frame, int which, int command)
{
    auto* window = dynamic_cast<CCurveDlgBase*>(frame->GetToolWindow(which));
    if (!window || !window->GetPage())
        return false;
    if (!window->IsShown()) {
        if (!ClickFrameButton(frame, command))
            return false;
        if (!quarel::test::WaitFor([&] { return window->IsShownOnScreen(); }))
            return false;
        // Out of the way of the frame's bars and combo boxes.
        const wxSize screen = wxGetDisplaySize();
        window->Move(screen.x - window->GetSize().x, screen.y - window->GetSize().y);
        quarel::test::PumpEvents(std::chrono::milliseconds(100));
    }
    CCurveWindow* curves = window->GetPage()->GetCurveWindow();
    std::vector<double> xs(257), ys(257);
    if (!curves->SampleCurve(xs.data(), ys.data(), 257, -1))
        return false;
    const double y = ys[128];
    DragInCurveWindow(curves, 0.5, y, 0.5, y < 0.85 ? y + 0.1 : y - 0.1);
    return window->IsModified();
}

// A curve of the document as {x, y} pairs (empty when it has none).
inline std::vector<double> DocumentCurve(CTweakDoc* doc, bool output, int channel)
{
    int n = 0;
    double* points = nullptr;
    const BOOL ok = output ? doc->GetOutputCurve(channel, &n, &points) : doc->GetInputCurve(channel, &n, &points);
    if (!ok || !points)
        return {};
    std::vector<double> v(points, points + 2 * n);
    doc->FreeEngineMemory(points);
    return v;
}

} // namespace editortest
