#pragma once
// A narrow up/down arrow pair beside an edit box. GTK's own spin button
// needs far more room than such a place has, so this one draws itself. A
// click on the upper half sends wxEVT_SPIN_UP, on the lower wxEVT_SPIN_DOWN,
// to the parent with the control's id; it keeps no position of its own.

#include <wx/control.h>

class CUpDownButton : public wxControl
{
public:
    CUpDownButton() = default;
    CUpDownButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

protected:
    wxSize DoGetBestSize() const override { return wxSize(16, 24); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    int m_nPressed = 0; // 1 upper, -1 lower
};
