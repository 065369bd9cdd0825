#pragma once
// Controls that look transparent ask their parent to paint what lies behind
// them: the parent answers wxEVT_QUAREL_PAINT_BEHIND by drawing its
// background for the rectangle (in the parent's coordinates) into the DC,
// whose origin is the control's top-left corner.

#include <wx/dc.h>
#include <wx/event.h>
#include <wx/window.h>

class CPaintBehindEvent : public wxEvent
{
public:
    CPaintBehindEvent(wxDC* dc, const wxRect& rectInParent, wxWindow* child);
    wxEvent* Clone() const override { return new CPaintBehindEvent(*this); }
    wxDC* GetDC() const { return m_dc; }
    wxRect GetRectInParent() const { return m_rect; }
    wxWindow* GetChild() const { return m_child; }
    void SetPainted() { m_painted = true; }
    bool IsPainted() const { return m_painted; }

private:
    wxDC* m_dc;
    wxRect m_rect;
    wxWindow* m_child;
    bool m_painted = false;
};

wxDECLARE_EVENT(wxEVT_QUAREL_PAINT_BEHIND, CPaintBehindEvent);

// Fills rect of window's DC with what its parent shows behind it; the
// parent's background colour when it does not answer.
bool PaintParentBehind(wxWindow* window, wxDC& dc, const wxRect& rect);
