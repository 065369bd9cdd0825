/*
 * Draws a push button by hand and turns mouse input into clicks. Create binds the paint and mouse
 * handlers; OnPaint stretches m_bitmap over the client area, while OnMouse keeps m_bPressed, which
 * OnPaint reads to draw the frame pressed. Changes of state call Refresh and leave the drawing to
 * OnPaint.
 */
#include "controls/StretchButton.h"
#include "controls/ControlNotify.h"

#include "core/wx/ResourceModule.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>

wxIMPLEMENT_DYNAMIC_CLASS(CStretchButton, wxControl);

CStretchButton::CStretchButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

bool CStretchButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    // No native border, since OnPaint draws the frame; a resize must repaint the whole button
    // because the picture's scale depends on its size.
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CStretchButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CStretchButton::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CStretchButton::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &CStretchButton::OnMouse, this);
    return true;
}

bool CStretchButton::LoadCompressedBitmap(int resourceId)
{
    m_bitmap = LoadGzipBitmap(resourceId);
    Refresh();
    return m_bitmap.IsOk();
}

void CStretchButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    wxRect r = GetClientRect();
    if (!m_bNoFrame)
    {
        wxRendererNative::Get().DrawPushButton(this, dc, r, m_bPressed ? static_cast<int>(wxCONTROL_PRESSED) : 0);
        // Keeps the picture inside the frame: a 100 by 60 button leaves 96 by 56 for it.
        r.Deflate(2);
    }
    if (m_bitmap.IsOk() && r.width > 0 && r.height > 0)
    {
        wxMemoryDC mem;
        mem.SelectObjectAsSource(m_bitmap);
        dc.StretchBlit(r.GetPosition(), r.GetSize(), &mem, wxPoint(0, 0), m_bitmap.GetSize());
    }
    else
    {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(r);
    }
}

// A click needs press and release both inside: leaving the button while pressed clears m_bPressed,
// so a later release sends nothing.
void CStretchButton::OnMouse(wxMouseEvent& event)
{
    if (event.LeftDown())
    {
        m_bPressed = true;
        Refresh();
    }
    else if (event.LeftUp() && m_bPressed)
    {
        m_bPressed = false;
        Refresh();
        if (GetClientRect().Contains(event.GetPosition()))
        {
            wxCommandEvent click(wxEVT_BUTTON, GetId());
            click.SetEventObject(this);
            if (!SendFromControl(this, click))
                return; // destroyed by its handler
        }
    }
    else if (event.Leaving() && m_bPressed)
    {
        m_bPressed = false;
        Refresh();
    }
    event.Skip();
}
