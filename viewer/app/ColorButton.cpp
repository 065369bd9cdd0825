/*
 * Draws the swatch button by hand and turns mouse and keyboard input into button events. Input
 * handlers change m_pressed through SetPressed, which asks for a repaint, and OnPaint hands the
 * current state to DrawItem. m_tracking marks a mouse press in progress, from button down until
 * release or loss of the capture. Completed presses end in Click. ChooseColor is separate from
 * this state: it runs the colour dialog, or the hook set in its place, and reports the choice.
 */
#include "viewer/app/ColorButton.h"

#include "core/wx/Messages.h"

#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

namespace {

// A local static is built on first use, so a hook can be set at any time, even during static
// initialisation.
CColorButton::DialogHook& DialogHookSlot()
{
    static CColorButton::DialogHook hook;
    return hook;
}

// Lines as the button's frame uses them: one pixel wide, end point left out.
void Fill(wxDC& dc, int x, int y, int w, int h, const wxColour& colour)
{
    if (w <= 0 || h <= 0)
        return;
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(x, y, w, h);
}

void HLine(wxDC& dc, int y, int x0, int x1, const wxColour& colour)
{
    // From x0 towards x1, x1 itself not drawn.
    if (x1 >= x0)
        Fill(dc, x0, y, x1 - x0, 1, colour);
    else
        Fill(dc, x1 + 1, y, x0 - x1, 1, colour);
}

// As HLine, but downwards or upwards: from 9 to 2 it fills rows 3 to 9, leaving out 2.
void VLine(wxDC& dc, int x, int y0, int y1, const wxColour& colour)
{
    if (y1 >= y0)
        Fill(dc, x, y0, 1, y1 - y0, colour);
    else
        Fill(dc, x, y1 + 1, 1, y0 - y1, colour);
}

} // namespace

CColorButton::CColorButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                           const wxString& name)
{
    Create(parent, id, pos, size, name);
}

bool CColorButton::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                          const wxString& name)
{
    if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS, wxDefaultValidator, name))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CColorButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CColorButton::OnLeftDown, this);
    // The second press of a quick double click arrives as a double-click event; without this line
    // it would be lost.
    Bind(wxEVT_LEFT_DCLICK, &CColorButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &CColorButton::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CColorButton::OnMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CColorButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CColorButton::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &CColorButton::OnKeyUp, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(false); e.Skip(); });
    // A Space released after the focus has gone is not reported here, so the button would stay
    // pressed.
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        SetPressed(false);
        Refresh(false);
        e.Skip();
    });
    return true;
}

bool CColorButton::Enable(bool enable)
{
    // False here means the state did not change, so no repaint is needed.
    if (!wxControl::Enable(enable))
        return false;
    Refresh(false);
    return true;
}

// Given in dialog units, so the size follows the font.
wxSize CColorButton::DoGetBestSize() const { return ConvertDialogToPixels(wxSize(45, 14)); }

const wxBrush& CColorButton::CtlColor()
{
    // m_brushColor starts at 0, which is also black, so m_hasBrush is needed to get a brush made
    // for a first colour of black.
    if (!m_hasBrush || m_brushColor != m_color) {
        m_brush = wxBrush(ToColour(m_color));
        m_brushColor = m_color;
        m_hasBrush = true;
    }
    return m_brush;
}

void CColorButton::DrawItem(wxDC& dc, const wxRect& rect, bool pressed, bool focused, bool disabled)
{
    const wxColour black(0, 0, 0), white(255, 255, 255), grey(128, 128, 128);
    // r and b lie one past the last column and row, because GetRight and GetBottom are inclusive.
    const int l = rect.GetLeft(), t = rect.GetTop(), r = rect.GetRight() + 1, b = rect.GetBottom() + 1;
    const wxPen previousPen = dc.GetPen();
    const wxBrush previousBrush = dc.GetBrush();
    // Without a pen DrawRectangle fills exactly the given size, on which the one-pixel lines of
    // Fill depend.
    dc.SetPen(*wxTRANSPARENT_PEN);
    Fill(dc, l, t, r - l, b - t, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    wxColour outline;
    int shift = 0;
    // The lines meet and partly overlap at the corners, so their order decides which colour a
    // corner pixel gets.
    if (pressed) {
        VLine(dc, l, b - 1, t, grey);
        HLine(dc, t, l, r - 1, grey);
        VLine(dc, r - 1, t - 1, b - 1, white);
        HLine(dc, b - 1, r - 1, l + 1, white);
        VLine(dc, l + 1, b - 2, t + 1, black);
        HLine(dc, t + 1, l + 1, r - 2, black);
        outline = black;
        shift = 1;
    } else {
        HLine(dc, b - 1, l, r - 1, black);
        VLine(dc, r - 1, b - 1, t, black);
        HLine(dc, b - 2, l + 1, r - 2, grey);
        VLine(dc, r - 2, b - 2, t + 1, grey);
        HLine(dc, t + 1, r - 2, l + 1, white);
        VLine(dc, l + 1, t + 1, b - 2, white);
        outline = white;
    }
    if (!disabled) {
        // The swatch, outlined with the frame's last colour.
        const int x0 = l + 5 + shift, y0 = t + 4 + shift, x1 = r - 5 + shift, y1 = b - 4 + shift;
        // In a raised 60 x 20 button at 0,0 the outline covers 50 x 12 pixels from 5,4 and the
        // colour 48 x 10 from 6,5. Pressed, both move one pixel right and down. A button too small
        // for this gets no swatch.
        if (x1 > x0 && y1 > y0) {
            Fill(dc, x0, y0, x1 - x0, y1 - y0, outline);
            // Set after Fill, which leaves its own brush in the dc.
            dc.SetBrush(CtlColor());
            if (x1 - x0 > 2 && y1 - y0 > 2)
                dc.DrawRectangle(x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2);
        }
    }
    if (focused) {
        // Every second pixel of the rectangle 3 pixels inside the frame.
        const int fx0 = l + 3, fy0 = t + 3, fx1 = r - 4, fy1 = b - 4;
        // In the same 60 x 20 button the dots run over x = 3, 5 to 55 in rows 3 and 16, then over
        // y = 3, 5 to 15 in columns 3 and 56.
        for (int x = fx0; x <= fx1; x += 2) {
            Fill(dc, x, fy0, 1, 1, black);
            Fill(dc, x, fy1, 1, 1, black);
        }
        for (int y = fy0; y <= fy1; y += 2) {
            Fill(dc, fx0, y, 1, 1, black);
            Fill(dc, fx1, y, 1, 1, black);
        }
    }
    // The caller's dc gets back the pen and brush it came with.
    dc.SetPen(previousPen);
    dc.SetBrush(previousBrush);
}

void CColorButton::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    DrawItem(dc, GetClientRect(), m_pressed, HasFocus(), !IsEnabled());
}

void CColorButton::SetPressed(bool pressed)
{
    // Mouse moves call this constantly during a press; only a real change repaints.
    if (pressed != m_pressed) {
        m_pressed = pressed;
        Refresh(false);
    }
}

void CColorButton::Click()
{
    wxCommandEvent clicked(wxEVT_BUTTON, GetId());
    clicked.SetEventObject(this);
    // The owner's handler runs before this returns and may open a modal dialog, so callers reset
    // the pressed state first and do nothing afterwards.
    ProcessWindowEvent(clicked);
}

void CColorButton::OnLeftDown(wxMouseEvent&)
{
    if (!IsEnabled())
        return;
    SetFocus();
    // With the capture, moves and the release still arrive when the pointer has left the button.
    if (!HasCapture())
        CaptureMouse();
    m_tracking = true;
    SetPressed(true);
}

void CColorButton::OnMotion(wxMouseEvent& event)
{
    // Dragging off the button raises it and dragging back presses it again, while the press goes
    // on.
    if (m_tracking)
        SetPressed(GetClientRect().Contains(event.GetPosition()));
}

void CColorButton::OnLeftUp(wxMouseEvent& event)
{
    if (!m_tracking)
        return;
    m_tracking = false;
    // Given back before Click, so a dialog opened by the handler can get the mouse.
    if (HasCapture())
        ReleaseMouse();
    const bool inside = GetClientRect().Contains(event.GetPosition());
    SetPressed(false);
    // A release outside the button cancels the press.
    if (inside && IsEnabled())
        Click();
}

void CColorButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The capture is already gone, so it is not released here; a later button-up is ignored
    // because m_tracking is false.
    m_tracking = false;
    SetPressed(false);
}

void CColorButton::OnKeyDown(wxKeyEvent& event)
{
    // Space only presses here and clicks on release, while Enter clicks at once.
    if (event.GetKeyCode() == WXK_SPACE)
        SetPressed(true);
    else if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)
        Click();
    else
        event.Skip();
}

void CColorButton::OnKeyUp(wxKeyEvent& event)
{
    // Without m_pressed, a Space pressed in another window or cancelled by a loss of focus would
    // still click.
    if (event.GetKeyCode() == WXK_SPACE && m_pressed) {
        SetPressed(false);
        Click();
    } else {
        event.Skip();
    }
}

CColorButton::DialogHook CColorButton::SetDialogHook(DialogHook hook)
{
    // The former hook is handed back so that the caller can restore it later.
    DialogHook previous = std::move(DialogHookSlot());
    DialogHookSlot() = std::move(hook);
    return previous;
}

int CColorButton::ChooseColor(wxWindow* parent, COLORREF initial, COLORREF& chosen)
{
    wxColourData data;
    data.SetColour(ToColour(initial));
    int answer;
    if (DialogHookSlot()) {
        // The hook changes data in place, as the dialog's result does below.
        answer = DialogHookSlot()(data);
    } else {
        wxColourDialog dialog(parent, &data);
        answer = dialog.ShowModal() == wxID_OK ? IDOK : IDCANCEL;
        if (answer == IDOK)
            data = dialog.GetColourData();
    }
    // After any other answer chosen keeps the caller's value.
    if (answer == IDOK)
        chosen = FromColour(data.GetColour());
    return answer;
}
