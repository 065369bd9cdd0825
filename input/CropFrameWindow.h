#pragma once
// The small square the user drags over the overview of the target image on
// the crop page, one per corner. It paints only its three-pixel frame (the
// picture stays visible inside), stays within the overview's picture, and
// tells the page after every move.

#include <wx/cursor.h>
#include <wx/event.h>
#include <wx/window.h>

class CTiffView;

// Sent (it travels up to the page) after every drag step; the id is the
// square's.
wxDECLARE_EVENT(wxEVT_CROP_FRAME_MOVED, wxCommandEvent);

class CCropFrameWindow : public wxWindow
{
public:
    explicit CCropFrameWindow(int corner);
    bool Create(CTiffView* parent, wxWindowID id, const wxRect& rect);

    virtual void SetFrameColor(const wxColour& colour) { m_colour = colour; }
    virtual wxColour GetFrameColor() const { return m_colour; }
    virtual int GetCornerIndex() const { return m_corner; }
    // Returns the previous cursor.
    wxCursor SetCursorHandle(const wxCursor& cursor);
    bool IsDragging() const { return m_bDragging; }

private:
    void OnPaint(wxPaintEvent&);
    void OnLeftDown(wxMouseEvent&);
    void OnMotion(wxMouseEvent&);
    void OnLeftUp(wxMouseEvent&);
    void EndDrag();

    wxColour m_colour = *wxGREEN;
    const int m_corner;
    wxPoint m_anchor;
    bool m_bDragging = false;
    wxCursor m_cursor;
    CTiffView* m_pView = nullptr;
};
