/*
 * Passes the canvas's paint and mouse-move events to its owner, which does the drawing. Both
 * constructors go through Init, so the handlers are bound before the window itself is created.
 * Until an owner is set, the canvas paints itself white and ignores the pointer.
 */
#include "viewer/app/BtnImage.h"

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(CBtnImage, wxPanel);

CBtnImage::CBtnImage() { Init(); }

CBtnImage::CBtnImage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Init();
    Create(parent, id, pos, size);
}

void CBtnImage::Init()
{
    // The page paints every pixel: no erasing, so nothing flickers.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // Bound here: a resource template creates the canvas through wxPanel.
    Bind(wxEVT_PAINT, &CBtnImage::OnPaint, this);
    Bind(wxEVT_MOTION, &CBtnImage::OnMouseMove, this);
}

bool CBtnImage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                       const wxString& name)
{
    return wxPanel::Create(parent, id, pos, size, style, name);
}

void CBtnImage::OnPaint(wxPaintEvent&)
{
    // Needed on every paint, with or without an owner: creating it is what marks the damaged area
    // as handled.
    wxPaintDC dc(this);
    if (m_owner)
        m_owner->DrawCanvas(dc, GetUpdateRegion());
    else {
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    }
}

void CBtnImage::OnMouseMove(wxMouseEvent& event)
{
    if (m_owner)
        m_owner->OnCanvasMouseMove(event.GetPosition());
    // Lets other handlers see the movement too.
    event.Skip();
}
