/*
 * Asks a window's parent, through an event handled on the spot, to draw its background into the
 * child's DC, and fills with a plain colour when no handler marks the event painted.
 */
#include "controls/PaintBehind.h"

wxDEFINE_EVENT(wxEVT_QUAREL_PAINT_BEHIND, CPaintBehindEvent);

CPaintBehindEvent::CPaintBehindEvent(wxDC* dc, const wxRect& rectInParent, wxWindow* child)
    : wxEvent(child ? child->GetId() : wxID_ANY, wxEVT_QUAREL_PAINT_BEHIND), m_dc(dc), m_rect(rectInParent),
      m_child(child)
{
}

bool PaintParentBehind(wxWindow* window, wxDC& dc, const wxRect& rect)
{
    wxWindow* parent = window ? window->GetParent() : nullptr;
    if (parent) {
        wxRect inParent = rect;
        inParent.Offset(window->GetPosition());
        CPaintBehindEvent ev(&dc, inParent, window);
        parent->GetEventHandler()->ProcessEvent(ev);
        // Handling the event is not enough: unless the handler called SetPainted, the fill below
        // covers what it drew.
        if (ev.IsPainted())
            return true;
    }
    // A parent without a picture shows its background colour.
    dc.SetBrush(wxBrush(parent ? parent->GetBackgroundColour() : *wxWHITE));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(rect);
    return false;
}
