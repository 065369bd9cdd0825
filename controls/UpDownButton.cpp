#include "controls/UpDownButton.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/event.h>
#include <wx/spinbutt.h>

CUpDownButton::CUpDownButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

bool CUpDownButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CUpDownButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CUpDownButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CUpDownButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CUpDownButton::OnLeftUp, this);
    return true;
}

void CUpDownButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    const int half = size.y / 2;
    const wxRect halves[2] = {wxRect(0, 0, size.x, half), wxRect(0, half, size.x, size.y - half)};
    const wxColour ink = IsEnabled() ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)
                                     : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    for (int i = 0; i < 2; ++i) {
        const wxRect& r = halves[i];
        int flags = IsEnabled() ? 0 : static_cast<int>(wxCONTROL_DISABLED);
        if ((i == 0 && m_nPressed == 1) || (i == 1 && m_nPressed == -1))
            flags |= wxCONTROL_PRESSED;
        wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
        const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        const int s = std::max(2, std::min(r.width, r.height) / 4);
        const wxPoint up[3] = {{cx - s, cy + s / 2}, {cx + s, cy + s / 2}, {cx, cy - s / 2 - 1}};
        const wxPoint down[3] = {{cx - s, cy - s / 2}, {cx + s, cy - s / 2}, {cx, cy + s / 2 + 1}};
        dc.SetPen(wxPen(ink));
        dc.SetBrush(wxBrush(ink));
        dc.DrawPolygon(3, i == 0 ? up : down);
    }
}

void CUpDownButton::OnLeftDown(wxMouseEvent& event)
{
    if (!IsEnabled())
        return;
    m_nPressed = event.GetY() < GetClientSize().y / 2 ? 1 : -1;
    Refresh();
    wxSpinEvent spin(m_nPressed > 0 ? wxEVT_SPIN_UP : wxEVT_SPIN_DOWN, GetId());
    spin.SetEventObject(this);
    ProcessWindowEvent(spin);
}

void CUpDownButton::OnLeftUp(wxMouseEvent&)
{
    m_nPressed = 0;
    Refresh();
}
