/*
 * Lets the user pick an x/y pair by dragging a marker or pressing arrow keys inside a bounded
 * area. Mouse positions, key steps, offsets and values become a window point, which
 * ClampToMoveRegion pulls into the movement region before MovePoint stores it in m_point and
 * repaints. Offsets and values are not stored but worked out from m_point, m_origin and m_moveBox
 * on request. User moves are posted to the parent; SetOffset and SetValue by themselves post
 * nothing. Set the window shape first, then the movement region, then offsets or values, since
 * each step uses the one before.
 */
#include "controls/ArrowCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>

wxDEFINE_EVENT(EVT_ARROW_CTRL, CArrowCtrlEvent);

namespace {

// Lets XRC resources create the control by class name. The object is built empty and then created,
// so it goes through the same Create as controls made in code.
class CArrowCtrlXmlHandler : public wxXmlResourceHandler
{
public:
    wxObject* DoCreateResource() override
    {
        auto* w = new CArrowCtrl;
        w->Create(m_parentAsWindow, GetID(), GetPosition(), GetSize(), GetStyle(), GetName());
        SetupWindow(w);
        return w;
    }
    bool CanHandle(wxXmlNode* node) override { return IsOfClass(node, CArrowCtrl::kWindowClass); }
};

// Accepts the bounds in either order, so a reversed range such as 100 to 0 still passes the check
// in OffsetToValue.
bool Between(double v, double a, double b) { return (v >= a && v <= b) || (v >= b && v <= a); }

} // namespace

CArrowCtrl::CArrowCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

CArrowCtrl::~CArrowCtrl()
{
    // A window must not be destroyed while it still holds the mouse capture, which happens if it
    // goes away in the middle of a drag.
    if (HasCapture())
        ReleaseMouse();
}

bool CArrowCtrl::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                        const wxString& name)
{
    // wxWANTS_CHARS makes the arrow keys reach OnKeyDown instead of being used for moving between
    // the controls of a dialog.
    if (!wxWindow::Create(parent, id, pos, size, style | wxWANTS_CHARS | wxBORDER_NONE, name))
        return false;
    // wxAutoBufferedPaintDC in OnPaint requires this style; it also stops the background from
    // being erased before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CArrowCtrl::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CArrowCtrl::OnLeftDown, this);
    // The second press of a quick pair arrives as a double click, not as a press, so without this
    // binding it would not start a drag.
    Bind(wxEVT_LEFT_DCLICK, &CArrowCtrl::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CArrowCtrl::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CArrowCtrl::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CArrowCtrl::OnCaptureLost, this);
    Bind(wxEVT_LEAVE_WINDOW, &CArrowCtrl::OnLeave, this);
    Bind(wxEVT_KEY_DOWN, &CArrowCtrl::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &CArrowCtrl::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CArrowCtrl::OnFocus, this);
    return true;
}

bool CArrowCtrl::RegisterWindowClass()
{
    static bool registered = false;
    if (!registered) {
        // The resource system takes ownership of the handler. The static flag keeps repeated calls
        // from adding a second one.
        wxXmlResource::Get()->AddHandler(new CArrowCtrlXmlHandler);
        registered = true;
    }
    return true;
}

// ---- regions -------------------------------------------------------------

void CArrowCtrl::SetEllipticWindowRegion(const RegionRect& r) { SetWindowRegion(CControlRegion::Ellipse(r)); }

void CArrowCtrl::SetWindowRegion(const CControlRegion& region)
{
    m_shape = region;
    // Before the window exists there is no client area to clip against, so the region is then
    // stored as given.
    const wxSize size = GetHandle() ? GetClientSize() : wxSize(0, 0);
    const RegionRect client{0, 0, size.x, size.y};
    const RegionRect box = region.Box();
    if (GetHandle() && (box.left < 0 || box.top < 0 || box.right > client.right || box.bottom > client.bottom))
        m_shape = region.Intersect(CControlRegion::Rect(client));
}

bool CArrowCtrl::GetWindowRegion(CControlRegion* region) const
{
    if (m_shape.IsEmpty() || !region)
        return false;
    *region = m_shape;
    return true;
}

void CArrowCtrl::GetWindowRegionBox(RegionRect* box) const
{
    if (box)
        *box = m_shape.Box();
}

void CArrowCtrl::SetEllipticMoveRegion(const RegionRect& r)
{
    // Right and bottom are taken as inclusive here: a rectangle of 0 to 100 is passed on as 0 to
    // 101.
    SetMoveRegion(CControlRegion::Ellipse({r.left, r.top, r.right + 1, r.bottom + 1}));
}

void CArrowCtrl::SetMoveRegion(const CControlRegion& region)
{
    // The marker must stay within the visible shape, so the region is cut to it here. A later
    // SetWindowRegion does not repeat this cut.
    m_move = m_shape.IsEmpty() ? region : region.Intersect(m_shape);
    m_moveBox = m_move.Box();
    // The centre of the box is the zero point of all offsets. m_point is left alone, so its offset
    // changes with the centre until the point is set again.
    m_origin = {m_moveBox.left + (m_moveBox.right - m_moveBox.left) / 2,
                m_moveBox.top + (m_moveBox.bottom - m_moveBox.top) / 2};
}

bool CArrowCtrl::GetMoveRegion(CControlRegion* region) const
{
    if (m_move.IsEmpty() || !region)
        return false;
    *region = m_move;
    return true;
}

RegionRect* CArrowCtrl::GetMoveRect(RegionRect* r) const
{
    if (r)
        *r = m_moveBox;
    return r;
}

wxBitmap CArrowCtrl::SetBitmap(const wxBitmap& bitmap)
{
    wxBitmap previous = m_bitmap;
    m_bitmap = bitmap;
    m_nBitmapWidth = bitmap.IsOk() ? bitmap.GetWidth() : 0;
    m_nBitmapHeight = bitmap.IsOk() ? bitmap.GetHeight() : 0;
    // Update paints at once instead of waiting for the next paint event.
    if (GetHandle() && IsShown()) {
        Refresh();
        Update();
    }
    return previous;
}

// ---- point and values ----------------------------------------------------

void CArrowCtrl::ClampToMoveRegion(RegionPoint* p) const
{
    // Without a movement region points are not limited at all.
    if (m_move.IsEmpty() || m_move.Contains(p->x, p->y))
        return;
    // Bisects the line from the origin (t = 0) to the point (t = 1): lo is the farthest fraction
    // known to be inside, hi the nearest known to be outside. With origin x 50 and target x 150
    // the first candidate is 100, and the next is 125 if that was inside or 75 if it was not.
    double lo = 0.0, hi = 1.0, t = 0.5;
    RegionPoint previous{};
    RegionPoint candidate{};
    RegionPoint inside{};
    bool found = false;
    // Rounding makes the candidates repeat within a few dozen halvings; the
    // bound only guards against a degenerate region.
    for (int step = 0; step < 64; ++step) {
        candidate = {static_cast<int>(std::round(m_origin.x + t * (p->x - m_origin.x))),
                     static_cast<int>(std::round(m_origin.y + t * (p->y - m_origin.y)))};
        // Once two candidates round to the same pixel, further halving gains nothing.
        if (step > 0 && candidate.x == previous.x && candidate.y == previous.y)
            break;
        previous = candidate;
        if (m_move.Contains(candidate.x, candidate.y)) {
            lo = t;
            inside = candidate;
            found = true;
        } else
            hi = t;
        t = lo + (hi - lo) * 0.5;
    }
    // The repeated candidate may be the outside one of the last pair; the
    // point must end inside the region.
    *p = found ? inside : candidate;
}

void CArrowCtrl::MovePoint(const RegionPoint& p)
{
    m_point = p;
    if (GetHandle() && IsShown()) {
        Refresh(true);
        Update();
    }
}

void CArrowCtrl::GetOffset(RegionPoint* offset) const
{
    if (offset)
        *offset = PackOffset(m_point);
}

void CArrowCtrl::SetOffset(const RegionPoint* offset)
{
    if (!offset)
        return;
    // Offsets count y upwards while window coordinates count it downwards, hence the minus sign.
    RegionPoint p{m_origin.x + offset->x, m_origin.y - offset->y};
    ClampToMoveRegion(&p);
    MovePoint(p);
}

bool CArrowCtrl::OffsetToValue(const RegionPoint* offset, double* x, double* y) const
{
    if (!offset || !x || !y)
        return false;
    const RegionPoint p{m_origin.x + offset->x, m_origin.y - offset->y};
    const int w = m_moveBox.right - m_moveBox.left;
    const int h = m_moveBox.bottom - m_moveBox.top;
    // An odd width has a middle pixel, and the half pixel places the value at its centre. For a
    // box from 0 to 101 the centre pixel is 50, and (50 + 0.5) / 101 gives exactly half the range;
    // an even width of 100 gets there with 50 / 100.
    const double cx = (w % 2) ? 0.5 : 0.0;
    const double cy = (h % 2) ? 0.5 : 0.0;
    *x = w != 0 ? m_xMin + (m_xMax - m_xMin) * (p.x - m_moveBox.left + cx) / w : m_xMin;
    *y = h != 0 ? m_yMin + (m_yMax - m_yMin) * (h - (p.y - m_moveBox.top + cy)) / h : m_yMin;
    // The outputs are filled even when the result is false for lying outside the ranges; only a
    // null argument leaves them untouched.
    return Between(*x, m_xMin, m_xMax) && Between(*y, m_yMin, m_yMax);
}

bool CArrowCtrl::GetValue(double* x, double* y) const
{
    const RegionPoint offset = PackOffset(m_point);
    return OffsetToValue(&offset, x, y);
}

void CArrowCtrl::SetValue(double x, double y)
{
    const int w = m_moveBox.right - m_moveBox.left;
    const int h = m_moveBox.bottom - m_moveBox.top;
    RegionPoint p = m_origin;
    // A range with equal ends cannot be divided by, so that coordinate stays at the centre.
    // Otherwise, with left 10, width 100 and range 0 to 100, the value 25 gives x = 35; y is
    // measured up from the bottom edge.
    if (m_xMax != m_xMin)
        p.x = static_cast<int>(std::trunc(m_moveBox.left + w * (x - m_xMin) / (m_xMax - m_xMin)));
    if (m_yMax != m_yMin)
        p.y = static_cast<int>(std::trunc(m_moveBox.top + h - h * (y - m_yMin) / (m_yMax - m_yMin)));
    ClampToMoveRegion(&p);
    MovePoint(p);
}

// Changes only the mapping. The marker stays where it is, so GetValue returns a different value
// for the same point afterwards.
void CArrowCtrl::SetValueRanges(double xMin, double xMax, double yMin, double yMax)
{
    m_xMin = xMin;
    m_xMax = xMax;
    m_yMin = yMin;
    m_yMax = yMax;
}

void CArrowCtrl::ArrowHead(RegionPoint origin, RegionPoint point, int size, double f, RegionPoint* e1,
                           RegionPoint* e2)
{
    // An arrow of zero length has no direction and would divide by zero below, so it is made to
    // point one pixel up.
    if (point.x == origin.x && point.y == origin.y)
        point.y -= 1;
    const double dx = point.x - origin.x;
    const double dy = point.y - origin.y;
    // Scales the direction so that each end lies size pixels back along the shaft and size * f to
    // one side. From (0,0) to (0,-20) with size 8 and f 0.5, k is 0.4 and the ends are (-4,-12)
    // and (4,-12).
    const double k = size / std::sqrt(dx * dx + dy * dy);
    *e1 = {origin.x + static_cast<int>(dx + std::trunc(k * (f * dy - dx))),
           origin.y + static_cast<int>(dy + std::trunc(k * (-dy - f * dx)))};
    *e2 = {origin.x + static_cast<int>(dx + std::trunc(k * (-dx - f * dy))),
           origin.y + static_cast<int>(dy + std::trunc(k * (f * dx - dy)))};
}

// ---- reports -------------------------------------------------------------

void CArrowCtrl::Post(unsigned message, std::int32_t lParam)
{
    // A message id of 0 turns that kind of report off.
    if (message == 0 || !GetParent())
        return;
    auto* event = new CArrowCtrlEvent(EVT_ARROW_CTRL, GetId());
    event->SetEventObject(this);
    event->m_nMessage = message;
    event->m_wParam = GetId();
    event->m_lParam = lParam;
    // The queue takes ownership of the event and delivers it later, so the handler sees the offset
    // as it was at posting, not necessarily the current one.
    GetParent()->GetEventHandler()->QueueEvent(event);
}

// Sends the closing -1 once per hover; the flag keeps leaving the shape and then the window from
// reporting twice.
void CArrowCtrl::EndHover()
{
    if (!m_bHoverTracking)
        return;
    m_bHoverTracking = false;
    Post(m_nHoverMessage, -1);
}

// ---- mouse and keys ------------------------------------------------------

void CArrowCtrl::OnLeftDown(wxMouseEvent& event)
{
    const wxPoint pos = event.GetPosition();
    // The window is rectangular; only its shape takes presses.
    if (!m_shape.IsEmpty() && !m_shape.Contains(pos.x, pos.y) && !m_bDragging)
        return;
    if (FindFocus() != this)
        SetFocus();
    if (!m_bDragging) {
        // Hovering ends before dragging starts, so the parent never gets hover reports during a
        // drag.
        EndHover();
        m_bDragging = true;
        // The capture keeps motion and release events coming when the mouse is dragged outside the
        // window.
        if (!HasCapture())
            CaptureMouse();
    }
    RegionPoint p{pos.x, pos.y};
    ClampToMoveRegion(&p);
    MovePoint(p);
    // Reports the point after clamping, which may differ from the mouse position.
    Post(m_nChangeMessage, Pack(PackOffset(m_point)));
}

void CArrowCtrl::OnMotion(wxMouseEvent& event)
{
    const wxPoint pos = event.GetPosition();
    if (m_bDragging) {
        RegionPoint p{pos.x, pos.y};
        ClampToMoveRegion(&p);
        MovePoint(p);
        Post(m_nChangeMessage, Pack(PackOffset(m_point)));
        return;
    }
    if (m_cursor.IsOk())
        SetCursor(m_cursor);
    if (!m_shape.IsEmpty() && !m_shape.Contains(pos.x, pos.y)) {
        // Outside the shape counts as having left the control.
        EndHover();
        return;
    }
    // Hovering reports the offset a press here would give, without moving the marker.
    RegionPoint p{pos.x, pos.y};
    ClampToMoveRegion(&p);
    Post(m_nHoverMessage, Pack(PackOffset(p)));
    // Without a hover message nothing was reported, so there is nothing to end later.
    m_bHoverTracking = m_nHoverMessage != 0;
}

void CArrowCtrl::OnLeftUp(wxMouseEvent&)
{
    m_bDragging = false;
    if (HasCapture())
        ReleaseMouse();
}

// wxWidgets expects every window that captures the mouse to handle this event. The capture is
// already gone, so it must not be released here.
void CArrowCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) { m_bDragging = false; }

void CArrowCtrl::OnLeave(wxMouseEvent& event)
{
    if (!m_bDragging)
        EndHover();
    event.Skip();
}

void CArrowCtrl::OnKeyDown(wxKeyEvent& event)
{
    if (!m_bKeyboard) {
        event.Skip();
        return;
    }
    RegionPoint d{};
    switch (event.GetKeyCode()) {
    case WXK_LEFT: d = {-1, 0}; break;
    // Up is +1 because offsets count y upwards.
    case WXK_UP: d = {0, 1}; break;
    case WXK_RIGHT: d = {1, 0}; break;
    case WXK_DOWN: d = {0, -1}; break;
    default: event.Skip(); return;
    }
    RegionPoint offset = PackOffset(m_point);
    offset.x += d.x;
    offset.y += d.y;
    // SetOffset clamps, so a step against the edge may move the point less than asked, or shift it
    // along the edge. The report follows in either case.
    SetOffset(&offset);
    Post(m_nChangeMessage, Pack(PackOffset(m_point)));
}

void CArrowCtrl::OnFocus(wxFocusEvent& event)
{
    // OnPaint draws the outline according to the focus, so a change of focus needs a repaint.
    if (m_bFocusDrawing)
        Refresh();
    event.Skip();
}

// ---- painting ------------------------------------------------------------

void CArrowCtrl::OnPaint(wxPaintEvent&)
{
    // The paint DC is made before the size check because a paint handler must create one even if
    // it draws nothing.
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0)
        return;
    // Outside the shape the parent shows through.
    wxColour behind = GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour();
    wxImage image(size.x, size.y);
    image.SetRGB(wxRect(0, 0, size.x, size.y), behind.Red(), behind.Green(), behind.Blue());
    const RegionRect box = m_shape.Box();
    // The picture starts at the top left of the shape's box, not of the window.
    const int ox = m_shape.IsEmpty() ? 0 : box.left;
    const int oy = m_shape.IsEmpty() ? 0 : box.top;
    if (m_bitmap.IsOk()) {
        const wxImage picture = m_bitmap.ConvertToImage();
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x) {
                const int wx = ox + x, wy = oy + y;
                // Pixels beyond the window are dropped, since SetRGB must not write outside the
                // image.
                if (wx < 0 || wy < 0 || wx >= size.x || wy >= size.y)
                    continue;
                if (!m_shape.IsEmpty() && !m_shape.Contains(wx, wy))
                    continue;
                image.SetRGB(wx, wy, picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y));
            }
        if (m_bFocusDrawing && !m_shape.IsEmpty() && FindFocus() == this) {
            const CControlRegion frame = m_shape.Outline();
            const RegionRect fb = frame.Box();
            for (int y = std::max(fb.top, 0); y < std::min(fb.bottom, size.y); ++y)
                for (int x = std::max(fb.left, 0); x < std::min(fb.right, size.x); ++x)
                    if (frame.Contains(x, y))
                        image.SetRGB(x, y, 0, 0, 0);
        }
    }
    dc.DrawBitmap(wxBitmap(image), 0, 0);
    if (!m_bMarkerShown)
        return;
    // The colour has red in its lowest byte, so 0x0000FF is pure red.
    dc.SetPen(wxPen(wxColour(m_crPen & 0xFF, (m_crPen >> 8) & 0xFF, (m_crPen >> 16) & 0xFF), std::max(m_nPenWidth, 1)));
    const RegionPoint p = m_point;
    if (m_nMarkerShape == 1) {
        RegionPoint tip = p;
        // The same one-pixel shift as in ArrowHead, so the shaft ends where the head is drawn.
        // ArrowHead gets the unshifted point and shifts it itself.
        if (tip.x == m_origin.x && tip.y == m_origin.y)
            tip.y -= 1;
        RegionPoint e1, e2;
        ArrowHead(m_origin, p, m_nMarkerSize, m_dHeadSpread, &e1, &e2);
        dc.DrawLine(m_origin.x, m_origin.y, tip.x, tip.y);
        dc.DrawLine(tip.x, tip.y, e1.x, e1.y);
        dc.DrawLine(tip.x, tip.y, e2.x, e2.y);
    } else if (m_nMarkerShape == 2) {
        const int s = m_nMarkerSize;
        dc.DrawLine(p.x - s, p.y, p.x + s, p.y);
        dc.DrawLine(p.x, p.y - s, p.x, p.y + s);
    }
}
