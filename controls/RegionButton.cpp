/*
 * Draws a push button whose shape is a region and turns mouse and Enter input into wxEVT_BUTTON.
 * The setters store their values and set m_bRebuild; MakeLooks then renders a bitmap per look at
 * the next paint or LookImage call, and OnPaint copies the one CurrentLook picks. The mouse
 * handlers share m_bHeld, m_bPressedInside, m_bHover and m_bCaptured. The mouse is captured while
 * the pointer is over the shape, so that leaving it still arrives as a motion event.
 */
#include "controls/RegionButton.h"
#include "controls/ControlNotify.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <algorithm>

namespace {

// Red goes in the low byte: red 255, green 128, blue 0 packs to 0x0080FF, and FromRef unpacks in
// the same order.
std::uint32_t ToRef(const wxColour& c) { return c.Red() | (c.Green() << 8) | (c.Blue() << 16); }
wxColour FromRef(std::uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
wxColour Sys(wxSystemColour c) { return wxSystemSettings::GetColour(c); }

void Fill(wxImage& image, const CControlRegion& region, const wxColour& c)
{
    const RegionRect b = region.Box();
    // The box is cut to the image first because shifted bands may reach past its edges, where
    // SetRGB must not write.
    for (int y = std::max(b.top, 0); y < std::min(b.bottom, image.GetHeight()); ++y)
        for (int x = std::max(b.left, 0); x < std::min(b.right, image.GetWidth()); ++x)
            if (region.Contains(x, y))
                image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
}

} // namespace

CRegionButton::CRegionButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                             const wxSize& size)
{
    Create(parent, id, label, pos, size);
}

CRegionButton::~CRegionButton()
{
    // wxWidgets requires that a window gives up the mouse capture before it is destroyed.
    if (HasCapture())
        ReleaseMouse();
}

bool CRegionButton::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                           const wxSize& size, long style)
{
    const std::uint32_t face = ToRef(Sys(wxSYS_COLOUR_BTNFACE));
    // This replaces all four faces, so SetColors takes effect only when called after Create.
    m_faces = {face, face, face, face};
    // wxWANTS_CHARS lets Enter reach OnKeyDown instead of being used for dialog navigation.
    if (!wxControl::Create(parent, id, pos, size, style | wxBORDER_NONE | wxWANTS_CHARS))
        return false;
    SetLabel(label);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CRegionButton::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &CRegionButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CRegionButton::OnLeftDown, this); // a double click is two clicks
    Bind(wxEVT_LEFT_UP, &CRegionButton::OnLeftUp, this);
    Bind(wxEVT_MOTION, &CRegionButton::OnMotion, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CRegionButton::OnCaptureLost, this);
    Bind(wxEVT_KEY_DOWN, &CRegionButton::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, &CRegionButton::OnFocus, this);
    Bind(wxEVT_KILL_FOCUS, &CRegionButton::OnFocus, this);
    // A region set before the window existed was stored without resizing anything; setting it
    // again now applies its size. It already starts at the origin, so the shift is zero.
    if (!m_region.IsEmpty())
        SetRegion(m_region);
    return true;
}

wxSize CRegionButton::DoGetBestSize() const
{
    const RegionRect b = m_region.Box();
    return m_region.IsEmpty() ? wxSize(20, 20) : wxSize(b.Width(), b.Height());
}

void CRegionButton::SetRegion(const CControlRegion& region)
{
    const RegionRect b = region.Box();
    // Moves the region's box to the origin, so region and client coordinates are the same. A box
    // from (30, 10) to (90, 50) gives a 60 x 40 window with the caption centred on (30, 20).
    m_region = region.Offset(-b.left, -b.top);
    m_caption = {b.Width() / 2, b.Height() / 2};
    m_bRebuild = true;
    if (GetHandle()) {
        SetSize(wxSize(b.Width(), b.Height()));
        Redraw();
    }
}

void CRegionButton::SetColors(long normal, long pressed, long hover, long disabled)
{
    const long values[4] = {normal, pressed, hover, disabled};
    // The mask drops anything above the 24 colour bits. Nothing is repainted here; the new colours
    // appear with the next paint.
    for (int i = 0; i < 4; ++i)
        if (values[i] != -1)
            m_faces[i] = static_cast<std::uint32_t>(values[i]) & 0xFFFFFF;
    m_bRebuild = true;
}

void CRegionButton::SetEdgeStyle(int style)
{
    m_nEdgeStyle = style;
    m_bRebuild = true;
}

bool CRegionButton::HitTestRegion(int x, int y) const { return m_region.Contains(x, y); }

// The order of the tests is the priority: disabled beats pressed, then hover, then focus. While
// the button is held, OnMotion leaves m_bHover alone, so dragging off a hovered button shows the
// hover look, not the normal one.
CRegionButton::Look CRegionButton::CurrentLook() const
{
    if (!IsEnabled())
        return kLookDisabled;
    if (m_bHeld && m_bPressedInside)
        return kLookPressed;
    if (m_bHover)
        return kLookHover;
    if (m_bKeyboard && FindFocus() == this)
        return kLookFocused;
    return kLookNormal;
}

void CRegionButton::MakeLooks()
{
    const wxSize size = GetClientSize();
    const wxColour behind = GetParent() ? GetParent()->GetBackgroundColour() : Sys(wxSYS_COLOUR_BTNFACE);
    const CControlRegion& r = m_region;
    // Subtracting a copy shifted down and right leaves the top and left rim, d pixels wide; bandBR
    // shifts the other way and leaves the bottom and right rim. For a rectangle and d = 1 the
    // first is row 0 and column 0.
    auto band = [&](int d) { return r.Subtract(r.Offset(d, d)); };
    auto bandBR = [&](int d) { return r.Subtract(r.Offset(-d, -d)); };
    for (int look = 0; look < kLookCount; ++look) {
        m_looks[look] = wxBitmap();
        // Without keyboard use the focused look stays an invalid bitmap, which OnPaint replaces
        // with the normal one.
        if (look == kLookFocused && !m_bKeyboard)
            continue;
        if (size.x <= 0 || size.y <= 0)
            continue;
        const bool pressed = look == kLookPressed;
        const int faceIndex = look == kLookPressed ? 1 : look == kLookHover ? 2 : look == kLookDisabled ? 3 : 0;
        wxImage image(size.x, size.y);
        image.SetRGB(wxRect(0, 0, size.x, size.y), 0, 0, 0);
        Fill(image, r, FromRef(m_faces[faceIndex]));

        // The focused look has a dark one-pixel ring on the outside, so its 3-D edge starts one
        // pixel further in.
        const int d = look == kLookFocused ? 2 : 1;
        // Pressed swaps light and dark, which makes the face look sunken.
        const wxColour A = Sys(pressed ? wxSYS_COLOUR_3DDKSHADOW : wxSYS_COLOUR_BTNHIGHLIGHT);
        const wxColour B = Sys(pressed ? wxSYS_COLOUR_BTNHIGHLIGHT : wxSYS_COLOUR_3DDKSHADOW);
        const wxColour C = Sys(pressed ? wxSYS_COLOUR_3DLIGHT : wxSYS_COLOUR_BTNSHADOW);
        const wxColour D = Sys(pressed ? wxSYS_COLOUR_BTNSHADOW : wxSYS_COLOUR_3DLIGHT);
        // The wider bands go first, because the narrower ones must cover their outer pixels. With
        // d = 1, A and C remain visible one pixel inside D and B.
        if (m_nEdgeStyle == 2) {
            Fill(image, band(d + 1), A);
            Fill(image, bandBR(d + 1), C);
            Fill(image, band(d), D);
            Fill(image, bandBR(d), B);
        } else {
            Fill(image, band(d), A);
            Fill(image, bandBR(d), B);
        }
        if (look == kLookFocused) {
            // Painted last, as the ring overwrites the outermost pixel of the bands above.
            Fill(image, band(1), Sys(wxSYS_COLOUR_3DDKSHADOW));
            Fill(image, bandBR(1), Sys(wxSYS_COLOUR_3DDKSHADOW));
        }

        wxBitmap bitmap(image);
        {
            // The inner block ends the memory DC, which releases the bitmap before it is converted
            // to an image.
            wxMemoryDC dc(bitmap);
            wxFont font = GetParent() ? GetParent()->GetFont() : GetFont();
            dc.SetFont(font.IsOk() ? font : *wxNORMAL_FONT);
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            const wxString text = GetLabel();
            wxCoord tw = 0, th = 0;
            dc.GetTextExtent(text, &tw, &th);
            // Reference point: bottom centre of the text.
            int x = m_caption.x;
            // With the caption centre at 20 and text 16 high, y is 28 and the text is drawn from
            // 28 - 16 = 12, so it is centred.
            int y = m_caption.y + th / 2;
            if (pressed) {
                // The edge style doubles as the distance in pixels that the caption moves when
                // pressed.
                x += m_nEdgeStyle;
                y += m_nEdgeStyle;
            }
            if (look == kLookDisabled) {
                // A light copy one pixel down and right, then the shadow colour on top, gives the
                // engraved look of disabled text.
                dc.SetTextForeground(Sys(wxSYS_COLOUR_BTNHIGHLIGHT));
                dc.DrawText(text, x + 1 - tw / 2, y + 1 - th);
                dc.SetTextForeground(Sys(wxSYS_COLOUR_BTNSHADOW));
            } else {
                dc.SetTextForeground(Sys(wxSYS_COLOUR_BTNTEXT));
            }
            dc.DrawText(text, x - tw / 2, y - th);
        }
        // Copied through the region: elsewhere the parent shows.
        wxImage clipped = bitmap.ConvertToImage();
        // Edges and caption were drawn without clipping; pixels off the shape now take the
        // parent's background colour.
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                if (!r.Contains(x, y))
                    clipped.SetRGB(x, y, behind.Red(), behind.Green(), behind.Blue());
        m_looks[look] = wxBitmap(clipped);
    }
    m_bRebuild = false;
}

wxImage CRegionButton::LookImage(Look look)
{
    if (m_bRebuild)
        MakeLooks();
    return m_looks[look].IsOk() ? m_looks[look].ConvertToImage() : wxImage();
}

void CRegionButton::Redraw()
{
    if (GetHandle() && IsShown()) {
        Refresh(true);
        Update();
    }
}

void CRegionButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // The looks are as large as the client area, so a resize also makes them stale.
    if (m_bRebuild || m_looks[kLookNormal].GetSize() != GetClientSize())
        MakeLooks();
    const Look look = CurrentLook();
    const wxBitmap& bitmap = m_looks[look].IsOk() ? m_looks[look] : m_looks[kLookNormal];
    if (bitmap.IsOk())
        dc.DrawBitmap(bitmap, 0, 0);
}

// Takes the capture on entering the shape and gives it back on leaving. m_bCaptured records that
// this button took it, which keeps capture and release paired.
void CRegionButton::HoverCheck(int x, int y)
{
    if (HitTestRegion(x, y)) {
        if (!m_bCaptured && !HasCapture()) {
            CaptureMouse();
            m_bCaptured = true;
        }
        if (!m_bHover) {
            m_bHover = true;
            Redraw();
        }
    } else {
        if (m_bCaptured) {
            m_bCaptured = false;
            if (HasCapture())
                ReleaseMouse();
        }
        m_bHover = false;
        Redraw();
    }
}

void CRegionButton::OnLeftDown(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    // Only the shape is the button.
    if (!HitTestRegion(p.x, p.y))
        return;
    m_bHeld = true;
    m_bPressedInside = true;
    if (!m_bCaptured && !HasCapture()) {
        CaptureMouse();
        m_bCaptured = true;
    }
    // Taking the focus here lets Enter work after a click.
    if (m_bKeyboard && FindFocus() != this)
        SetFocus();
    Redraw();
}

void CRegionButton::OnLeftUp(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    // A click needs a press that began on the shape, a release on it and an enabled button; it is
    // worked out before the flags are cleared.
    const bool click = m_bHeld && HitTestRegion(p.x, p.y) && IsEnabled();
    m_bHeld = false;
    m_bPressedInside = false;
    // The capture goes back before the event is sent, so a handler that opens a dialog does not
    // run with the mouse still captured.
    if (m_bCaptured) {
        m_bCaptured = false;
        if (HasCapture())
            ReleaseMouse();
    }
    if (click) {
        wxCommandEvent clicked(wxEVT_BUTTON, GetId());
        clicked.SetEventObject(this);
        if (!SendFromControl(this, clicked))
            return; // destroyed by its handler
    }
    // The pointer may still be on the shape; this takes the capture again and restores the hover
    // state.
    HoverCheck(p.x, p.y);
}

void CRegionButton::OnMotion(wxMouseEvent& event)
{
    const wxPoint p = event.GetPosition();
    if (!m_bHeld) {
        HoverCheck(p.x, p.y);
    } else {
        const bool inside = HitTestRegion(p.x, p.y);
        // Redraws only when the pointer crosses the outline, not on every move.
        if (inside != m_bPressedInside) {
            m_bPressedInside = inside;
            Redraw();
        }
    }
    event.Skip();
}

// The capture is already gone, so only the flags are reset and ReleaseMouse is not called. A press
// in progress is dropped without a click.
void CRegionButton::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    m_bCaptured = false;
    m_bHeld = false;
    m_bHover = false;
    Redraw();
}

void CRegionButton::OnKeyDown(wxKeyEvent& event)
{
    if (m_bKeyboard && (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)) {
        // QueueEvent takes ownership of the event and delivers it later, so the click handler does
        // not run inside this key handler.
        auto* clicked = new wxCommandEvent(wxEVT_BUTTON, GetId());
        clicked->SetEventObject(this);
        GetEventHandler()->QueueEvent(clicked);
        return;
    }
    event.Skip();
}

void CRegionButton::OnFocus(wxFocusEvent& event)
{
    // Gaining and losing focus both end up here, since either can change what CurrentLook returns.
    Refresh();
    event.Skip();
}
