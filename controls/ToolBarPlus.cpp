/*
 * Keeps the tool bar at least one button in size and decides whether the help of the button under
 * the mouse may appear. OnToolEnter gathers the window states, HelpAllowed judges them, and the
 * event is then either passed on to the frame or stopped.
 */
#include "controls/ToolBarPlus.h"

#include <wx/frame.h>

#include <algorithm>

CToolBarPlus::CToolBarPlus(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxToolBar(parent, id, pos, size, style)
{
    Bind(wxEVT_TOOL_ENTER, &CToolBarPlus::OnToolEnter, this);
    // The base sized itself before this class's measure existed.
    InvalidateBestSize();
}

bool CToolBarPlus::Realize()
{
    const bool ok = wxToolBar::Realize();
    // The tools may have changed, so the cached size must be measured again through DoGetBestSize.
    InvalidateBestSize();
    return ok;
}

bool CToolBarPlus::HelpAllowed(bool topActive, bool topEnabled, bool helpWhenInactive, const wxWindow* foreground,
                               const wxWindow* top)
{
    if (topActive && topEnabled)
        return true;
    if (!helpWhenInactive || !foreground || !top)
        return false;
    // IsDescendant stops at top-level windows, so an owned dialog needs the parent test below.
    // Only direct ownership counts there: a dialog owned by another dialog fails.
    if (top->IsDescendant(const_cast<wxWindow*>(foreground)))
        return true;
    // A top-level window's parent is its owner.
    return foreground->GetParent() == top;
}

wxSize CToolBarPlus::DoGetBestSize() const
{
    wxSize best = wxToolBar::DoGetBestSize();
    const wxSize button = GetToolSize();
    best.x = std::max(best.x, button.x);
    best.y = std::max(best.y, button.y);
    return best;
}

void CToolBarPlus::OnToolEnter(wxCommandEvent& event)
{
    // Help is dropped while the left button is down.
    if (wxGetMouseState().LeftIsDown()) {
        return;
    }
    wxWindow* top = wxGetTopLevelParent(this);
    auto* tlw = wxDynamicCast(top, wxTopLevelWindow);
    const bool active = tlw && tlw->IsActive();
    const bool enabled = top && top->IsEnabled();
    if (HelpAllowed(active, enabled, m_bHelpWhenInactive, wxGetActiveWindow(), top)) {
        event.Skip(); // the frame shows the help
        return;
    }
    // The event isn't skipped here, and any help still in the status bar is taken back.
    if (auto* frame = wxDynamicCast(top, wxFrame))
        frame->DoGiveHelp(wxEmptyString, false);
}
