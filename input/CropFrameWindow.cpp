/*
 * Shows a draggable square as a child window over a picture view and moves it with the mouse. A
 * press stores the grab point and captures the mouse, motion shifts the window, and a release or a
 * lost capture ends the drag. Each step clamps the square to the view's display rectangle,
 * repaints its old and new places, and raises the moved event last, so a handler sees the final
 * position. Create must run first, since it sets the view pointer and binds the handlers.
 */
#include "input/CropFrameWindow.h"

#include "input/TiffView.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

wxDEFINE_EVENT(wxEVT_CROP_FRAME_MOVED, wxCommandEvent);

CCropFrameWindow::CCropFrameWindow(int corner) : m_corner(corner) {}

bool CCropFrameWindow::Create(CTiffView* parent, wxWindowID id, const wxRect& rect)
{
    // wxAutoBufferedPaintDC in OnPaint requires this style, and without it the background would be
    // erased before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE))
        return false;
    m_pView = parent;
    Bind(wxEVT_PAINT, &CCropFrameWindow::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CCropFrameWindow::OnLeftDown, this);
    // Pressing again soon after a drag arrives as a double click.
    Bind(wxEVT_LEFT_DCLICK, &CCropFrameWindow::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CCropFrameWindow::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CCropFrameWindow::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_bDragging = false; });
    if (m_cursor.IsOk())
        SetCursor(m_cursor);
    return true;
}

wxCursor CCropFrameWindow::SetCursorHandle(const wxCursor& cursor)
{
    wxCursor old = m_cursor;
    m_cursor = cursor;
    // Before Create there is no native window, so the cursor is only stored and Create applies it
    // later.
    if (GetHandle())
        SetCursor(m_cursor.IsOk() ? m_cursor : wxNullCursor);
    return old;
}

void CCropFrameWindow::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    // A child window cannot be see-through here: the inside shows what the
    // overview shows under the square.
    const wxBitmap& backing = m_pView ? m_pView->GetBacking() : wxNullBitmap;
    if (backing.IsOk()) {
        wxMemoryDC source;
        source.SelectObjectAsSource(backing);
        const wxPoint at = GetPosition();
        // The square's position in its parent is also the offset into the backing bitmap, so the
        // piece copied is the one it covers.
        dc.Blit(0, 0, size.x, size.y, &source, at.x, at.y);
    } else {
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
    }
    dc.SetPen(wxPen(m_colour, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    for (int i = 0; i < 3; ++i)
        dc.DrawRectangle(i, i, size.x - 2 * i, size.y - 2 * i);
}

void CCropFrameWindow::OnLeftDown(wxMouseEvent& e)
{
    m_bDragging = true;
    m_anchor = e.GetPosition();
    if (!HasCapture())
        CaptureMouse();
}

void CCropFrameWindow::OnMotion(wxMouseEvent& e)
{
    if (!m_bDragging || !m_pView)
        return;
    // Positions are relative to this window, which follows the pointer, so the anchor needs no
    // update. Grabbed at (5,5) with the pointer now at (9,5), the square shifts by 4 and the
    // pointer is at (5,5) in it again.
    const wxPoint delta = e.GetPosition() - m_anchor;
    const wxRect old = GetRect();
    wxRect r = old;
    r.Offset(delta);
    // Keep the square on the picture: left, top, right, bottom in turn (a
    // square larger than the picture ends right and bottom aligned).
    const ViewRect d = m_pView->GetDisplayRect();
    if (r.x < d.left)
        r.x = d.left;
    if (r.y < d.top)
        r.y = d.top;
    if (r.x + r.width > d.right)
        r.x = d.right - r.width;
    if (r.y + r.height > d.bottom)
        r.y = d.bottom - r.height;
    Move(r.GetPosition());
    m_pView->RefreshRect(r, false);
    m_pView->RefreshRect(old, false);
    m_pView->Update();
    Refresh(true);
    Update();
    wxCommandEvent moved(wxEVT_CROP_FRAME_MOVED, GetId());
    moved.SetEventObject(this);
    moved.SetInt(1);
    ProcessWindowEvent(moved);
}

void CCropFrameWindow::OnLeftUp(wxMouseEvent&)
{
    if (m_bDragging)
        EndDrag();
}

void CCropFrameWindow::EndDrag()
{
    m_bDragging = false;
    if (HasCapture())
        ReleaseMouse();
}
