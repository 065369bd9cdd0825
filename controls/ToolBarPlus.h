#pragma once
// The editor frame's tool bar: never sized below one button, and keeps the
// status-bar help of the button under the mouse while a window inside the
// frame or owned by it (a floating palette, a modeless dialog) is active.

#include <wx/toolbar.h>

class CToolBarPlus : public wxToolBar
{
public:
    CToolBarPlus(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize, long style = wxTB_HORIZONTAL);

    // Whether button help may show: always while the frame's top-level
    // window is active and enabled; otherwise, with help when inactive, while
    // the active window lies inside it or is owned by it.
    static bool HelpAllowed(bool topActive, bool topEnabled, bool helpWhenInactive, const wxWindow* foreground,
                            const wxWindow* top);

    bool Realize() override;

    bool m_bHelpWhenInactive = true;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnToolEnter(wxCommandEvent& event);
};
