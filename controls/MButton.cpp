/*
 * Draws a button from one picture per state and sends wxEVT_BUTTON when it is clicked by mouse or
 * keyboard. The input handlers change the pressed and hover flags and ask for a repaint; OnPaint
 * then has GetDrawnState choose a picture from those flags, the focus and the enabled state, and
 * DrawButton puts it on the DC. The normal picture gives the button its size and replaces state
 * pictures that were not loaded. Mouse and keys both end in Click, whose handler may destroy the
 * button.
 */
#include "controls/MButton.h"
#include "controls/ControlNotify.h"
#include "controls/PaintBehind.h"
#include "core/wx/ResourceModule.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(CMButton, wxPanel);

CMButton::CMButton() { Init(); }

CMButton::CMButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Init();
    Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS);
}

CMButton::~CMButton() = default;

void CMButton::Init()
{
    // wxAutoBufferedPaintDC requires this style; it also stops a separate erase that would
    // flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CMButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CMButton::OnMouse, this);
    Bind(wxEVT_LEFT_DCLICK, &CMButton::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &CMButton::OnMouse, this);
    Bind(wxEVT_MOTION, &CMButton::OnMouse, this);
    Bind(wxEVT_ENTER_WINDOW, &CMButton::OnMouse, this);
    Bind(wxEVT_LEAVE_WINDOW, &CMButton::OnMouse, this);
    // When the system takes the capture away no button-up follows, so the press is dropped here
    // without a click.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_bPressed = false;
        Refresh(false);
    });
    Bind(wxEVT_KEY_DOWN, &CMButton::OnKey, this);
    Bind(wxEVT_SET_FOCUS, &CMButton::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CMButton::OnFocus, this);
}

bool CMButton::LoadBitmaps(int normal, int selected, int focused, int disabled, int hover, int pressedFocused)
{
    // The order must match the state constants, because the loop index is also the index into
    // m_bitmaps. An id of 0 empties that state's picture.
    const int ids[kStates] = {normal, selected, focused, disabled, hover, pressedFocused};
    for (int i = 0; i < kStates; ++i)
        m_bitmaps[i] = ids[i] ? LoadBitmapResource(ids[i]) : wxBitmap();
    SizeToContent();
    Refresh(false);
    return m_bitmaps[kNormal].IsOk();
}

bool CMButton::LoadGzipBitmaps(int normal, int selected, int focused, int disabled, int hover, int pressedFocused)
{
    const int ids[kStates] = {normal, selected, focused, disabled, hover, pressedFocused};
    for (int i = 0; i < kStates; ++i)
        m_bitmaps[i] = ids[i] ? LoadGzipBitmap(ids[i]) : wxBitmap();
    SizeToContent();
    Refresh(false);
    return m_bitmaps[kNormal].IsOk();
}

void CMButton::SetStateBitmap(int state, const wxBitmap& bitmap)
{
    if (state >= 0 && state < kStates) {
        m_bitmaps[state] = bitmap;
        Refresh(false);
    }
}

const wxBitmap& CMButton::GetStateBitmap(int state) const
{
    static const wxBitmap none;
    // A static empty bitmap lets an out-of-range state still return a valid reference.
    return state >= 0 && state < kStates ? m_bitmaps[state] : none;
}

void CMButton::FreeBitmaps()
{
    for (auto& b : m_bitmaps)
        b = wxBitmap();
    m_bHovering = false;
}

void CMButton::SizeToContent()
{
    if (m_bitmaps[kNormal].IsOk()) {
        const wxSize s = m_bitmaps[kNormal].GetSize();
        SetSize(s);
        SetMinSize(s);
    }
}

void CMButton::UpdateTipText(const wxString& text)
{
    m_tipText = text;
    SetToolTip(text);
}

void CMButton::SetButtonCursor(const wxCursor& cursor)
{
    m_cursor = cursor;
    SetCursor(cursor);
}

bool CMButton::Enable(bool enable)
{
    const bool changed = wxPanel::Enable(enable);
    if (changed) {
        // A disabled button must not come back looking pressed or hovered when it is enabled
        // again.
        if (!enable) {
            m_bHovering = false;
            m_bPressed = false;
        }
        Refresh(false);
    }
    return changed;
}

// The tests run from strongest to weakest: disabled, pressed, hover, focus. A pressed, focused
// button without a kPressedFocused picture shows kSelected, and if that is not loaded either,
// kNormal.
int CMButton::GetDrawnState() const
{
    const bool focused = HasFocus();
    int state = kNormal;
    if (!IsEnabled())
        state = kDisabled;
    else if (m_bPressed && focused && m_bitmaps[kPressedFocused].IsOk())
        state = kPressedFocused;
    else if (m_bPressed)
        state = kSelected;
    else if (m_bHovering && m_bitmaps[kHover].IsOk())
        state = kHover;
    else if (focused && m_bitmaps[kFocused].IsOk())
        state = kFocused;
    return m_bitmaps[state].IsOk() ? state : kNormal;
}

void CMButton::DrawButton(wxDC& dc, int state)
{
    const wxBitmap& bmp = m_bitmaps[state].IsOk() ? m_bitmaps[state] : m_bitmaps[kNormal];
    if (!bmp.IsOk())
        return;
    const wxSize client = GetClientSize();
    if (bmp.GetSize() == client) {
        dc.DrawBitmap(bmp, 0, 0, true);
    } else if (client.x > 0 && client.y > 0) {
        // Reached when the window was given a size other than the picture's; the check above keeps
        // empty sizes away from Scale.
        const wxImage img = bmp.ConvertToImage().Scale(client.x, client.y, wxIMAGE_QUALITY_BILINEAR);
        dc.DrawBitmap(wxBitmap(img), 0, 0, true);
    }
}

void CMButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    PaintParentBehind(this, dc, wxRect(GetClientSize()));
    // Without a normal picture nothing is drawn.
    if (m_bitmaps[kNormal].IsOk())
        DrawButton(dc, GetDrawnState());
}

void CMButton::OnMouse(wxMouseEvent& e)
{
    const bool inside = wxRect(GetClientSize()).Contains(e.GetPosition());
    // The second press of a fast pair arrives as a double click instead of a button-down, so both
    // count as a press.
    if (e.GetEventType() == wxEVT_LEFT_DOWN || e.GetEventType() == wxEVT_LEFT_DCLICK) {
        if (IsEnabled()) {
            m_bPressed = true;
            // With the capture held, the release is reported here even when the pointer has left
            // the button, so the press ends properly.
            if (!HasCapture())
                CaptureMouse();
            SetFocus();
            Refresh(false);
        }
    } else if (e.GetEventType() == wxEVT_LEFT_UP) {
        // Remembered before the flag is cleared. State, capture and repaint are all settled before
        // Click, since the button may be gone afterwards; a release outside ends the press without
        // a click.
        const bool wasPressed = m_bPressed;
        m_bPressed = false;
        if (HasCapture())
            ReleaseMouse();
        Refresh(false);
        // The handler may have destroyed this button (a page change): leave
        // it and the event alone then.
        if (wasPressed && inside && IsEnabled() && !Click())
            return;
    } else {
        // Hovering is tracked only when there is a hover picture to show.
        const bool hover = inside && e.GetEventType() != wxEVT_LEAVE_WINDOW && m_bitmaps[kHover].IsOk();
        // Motion events come in quick succession, so a repaint is asked for only when the hover
        // state changes.
        if (hover != m_bHovering) {
            m_bHovering = hover;
            Refresh(false);
        }
    }
    e.Skip();
}

void CMButton::OnKey(wxKeyEvent& e)
{
    const int key = e.GetKeyCode();
    // Enter clicks only when a focus picture is loaded; otherwise it is skipped on to other
    // handlers, while space clicks in either case.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && m_bitmaps[kFocused].IsOk()) {
        Click();
        // Returns at once, without Skip: the key is used up, and the click handler may have
        // destroyed the button.
        return;
    }
    if (key == WXK_SPACE) {
        Click();
        return;
    }
    e.Skip();
}

void CMButton::OnFocus(wxFocusEvent& e)
{
    Refresh(false);
    e.Skip();
}

bool CMButton::Click()
{
    wxCommandEvent ev(wxEVT_BUTTON, GetId());
    ev.SetEventObject(this);
    // OnMouse reads false as a sign that the button may no longer exist, so this result must be
    // passed on unchanged.
    return SendFromControl(this, ev);
}
