/*
 * Draws a button from one picture per state and turns mouse and keyboard input into wxEVT_BUTTON
 * events. Pictures are kept unscaled in m_source; m_prepared holds fitted or premultiplied copies,
 * and m_pCurrent points at the one in use, null meaning the state has no picture. Input handlers
 * change the press, hover and check flags and ask for a repaint; GetDrawnState then picks a state
 * from them and DrawButton paints it. Mouse and keys meet in Clicked, which updates the check and
 * the radio group before it sends the event, because a handler may destroy the button.
 */
#include "controls/TextMButton.h"
#include "controls/ControlNotify.h"
#include "controls/PaintBehind.h"

#include "core/wx/ResourceModule.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <cmath>
#include <cstring>

wxDEFINE_EVENT(wxEVT_QUAREL_TMB_NOTIFY, wxCommandEvent);
wxIMPLEMENT_DYNAMIC_CLASS(CTextMButton, wxPanel);

namespace {

// A 24- or 32-bit section as an image; 32-bit pixels carry straight alpha.
wxImage ToImage(const CDibSection& dib)
{
    const int w = dib.GetWidth(), h = dib.GetHeight(), bpp = dib.GetBitsPerPixel();
    const auto* bits = static_cast<const std::uint8_t*>(dib.GetBits());
    if (!bits || w <= 0 || h <= 0 || (bpp != 24 && bpp != 32))
        return {};
    wxImage img(w, h, false);
    if (bpp == 32)
        img.InitAlpha();
    const int stride = dib.GetStride();
    for (int y = 0; y < h; ++y) {
        // Rows are read bottom-up: with h = 10, image row 0 comes from stored row 9. Pixels lie as
        // blue, green, red, hence the reversed indices below.
        const std::uint8_t* row = bits + static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = row + x * (bpp / 8);
            img.SetRGB(x, y, p[2], p[1], p[0]);
            if (bpp == 32)
                img.SetAlpha(x, y, p[3]);
        }
    }
    return img;
}

} // namespace

CTextMButton::CTextMButton() { Init(); }

CTextMButton::CTextMButton(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size)
    : m_strCaption(caption)
{
    // Runs before Create so that the background style and the handlers are in place for the
    // window's first events.
    Init();
    Create(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS);
}

CTextMButton::~CTextMButton() = default;

void CTextMButton::Init()
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CTextMButton::OnPaint, this);
    for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_MOTION, wxEVT_ENTER_WINDOW,
                      wxEVT_LEAVE_WINDOW})
        Bind(type, &CTextMButton::OnMouse, this);
    // wxWidgets expects a window that captures the mouse to handle losing it. No button release
    // follows, so the press has to end here.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
        m_bPressed = false;
        Refresh(false);
    });
    Bind(wxEVT_KEY_DOWN, &CTextMButton::OnKey, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh(false);
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh(false);
        e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        if (m_nStyle & TMB_FIT_PICTURES)
            FitPictures();
        e.Skip();
    });
    Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
        // Destroy events also travel up from child windows; only the button's own may free the
        // pictures.
        if (e.GetEventObject() == this && !(m_nStyle & TMB_KEEP_PICTURES))
            FreeStateBitmaps();
        e.Skip();
    });
}

void CTextMButton::SetLabel(const wxString& label)
{
    m_strCaption = label;
    Refresh(false);
}

// Stores a copy as the state's source and points m_pCurrent at it or, for 32-bit pictures, at a
// premultiplied copy. The source keeps its straight alpha, which scaling and DrawButton rely on.
// The caller must pass a state from 0 to kStates - 1.
void CTextMButton::Attach(int state, const CDibSection& picture)
{
    m_source[state].CopyFrom(picture);
    m_prepared[state].DeleteObject();
    m_pCurrent[state] = &m_source[state];
    if (m_source[state].GetBitsPerPixel() == 32) {
        m_prepared[state].CopyFrom(m_source[state]);
        m_prepared[state].PremultiplyAlpha();
        m_pCurrent[state] = &m_prepared[state];
    }
}

// An id of 0 leaves its state without a picture, as do a missing resource, a failed load or a
// depth other than 24 or 32 bits. The result tells only whether there is a normal picture, the one
// GetDrawnState falls back to.
bool CTextMButton::LoadTiffBitmaps(int normal, int selected, int focused, int disabled, int hover, int pressedFocused)
{
    FreeStateBitmaps();
    const int ids[kStates] = {normal, selected, focused, disabled, hover, pressedFocused};
    for (int i = 0; i < kStates; ++i) {
        if (!ids[i])
            continue;
        const ResourceBlock* block = FindResourceBlock("TIFFDATA", ids[i]);
        CDibSection picture;
        if (block && LoadTiffResource(block->data, block->size, picture) &&
            (picture.GetBitsPerPixel() == 24 || picture.GetBitsPerPixel() == 32))
            Attach(i, picture);
    }
    if (m_nStyle & TMB_FIT_PICTURES)
        FitPictures();
    Refresh(false);
    return m_pCurrent[kNormal] != nullptr;
}

bool CTextMButton::SetStateBitmap(int state, const CDibSection& picture)
{
    if (state < 0 || state >= kStates)
        return false;
    // The old picture goes before the depth check, so a refused picture leaves the state empty. It
    // also means that picture must not be a section this button itself holds.
    m_source[state].DeleteObject();
    m_prepared[state].DeleteObject();
    m_pCurrent[state] = nullptr;
    if (picture.GetBitsPerPixel() != 24 && picture.GetBitsPerPixel() != 32)
        return false;
    Attach(state, picture);
    Refresh(false);
    return true;
}

void CTextMButton::FreeStateBitmaps()
{
    for (int i = 0; i < kStates; ++i) {
        m_source[i].DeleteObject();
        m_prepared[i].DeleteObject();
        m_pCurrent[i] = nullptr;
    }
}

wxRect CTextMButton::GetPictureRect() const
{
    const wxRect client(GetClientSize());
    if (!(m_nStyle & TMB_KEEP_PROPORTIONS) || m_source[kNormal].GetWidth() <= 0 || m_source[kNormal].GetHeight() <= 0)
        return client;
    const double pw = m_source[kNormal].GetWidth(), ph = m_source[kNormal].GetHeight();
    // Fits the width first, then the height if that is too tall. A 100x50 picture in a 200x40
    // window starts at scale 2, which gives a height of 100, so the scale becomes 0.8 and the
    // result 80x40, at the top left corner.
    double scale = client.width / pw;
    if (ph * scale > client.height)
        scale = client.height / ph;
    return wxRect(0, 0, static_cast<int>(std::lround(pw * scale)), static_cast<int>(std::lround(ph * scale)));
}

void CTextMButton::FitPictures()
{
    const wxRect r = GetPictureRect();
    if (r.width <= 0 || r.height <= 0 || !m_source[kNormal].GetSafeHandle())
        return;
    const bool sameSize = m_source[kNormal].GetWidth() == r.width && m_source[kNormal].GetHeight() == r.height;
    for (int i = 0; i < kStates; ++i) {
        if (!m_source[i].GetSafeHandle())
            continue;
        m_prepared[i].DeleteObject();
        if (sameSize) {
            // Goes through a temporary because Attach overwrites m_source[i], which therefore
            // can't be its input as well.
            Attach(i, CDibSection().CopyFrom(m_source[i]));
            continue;
        }
        // Scaling starts from m_source each time, so repeated resizing adds up no losses. If it
        // fails, the pointer stays null and the state counts as having no picture.
        m_pCurrent[i] = nullptr;
        if (m_prepared[i].CreateScaled(m_source[i].GetSafeHandle(), r.width, r.height)) {
            if (m_prepared[i].GetBitsPerPixel() == 32)
                m_prepared[i].PremultiplyAlpha();
            m_pCurrent[i] = &m_prepared[i];
        }
    }
}

void CTextMButton::SetTMBStyle(unsigned clear, unsigned set, bool redraw)
{
    // Clearing comes first, so a bit given in both masks ends up set.
    m_nStyle = (m_nStyle & ~clear) | set;
    if (redraw)
        Refresh(true);
}

void CTextMButton::SetCheck(bool checked, bool redraw)
{
    m_bChecked = checked;
    if (redraw) {
        Refresh(false);
        // Paints at once, so a click shows before its handler runs.
        Update();
    }
}

int CTextMButton::GetDrawnState() const
{
    bool pressed = m_bPressed;
    // Toggle and radio buttons show their check, not the mouse button: holding the mouse down on
    // an unchecked one doesn't draw it pressed.
    if (m_nStyle & (TMB_TOGGLE | TMB_RADIO))
        pressed = m_bChecked;
    const bool focused = HasFocus() && m_pCurrent[kFocused];
    const bool disabled = !IsEnabled() || (m_nStyle & TMB_DRAW_DISABLED);
    const bool hover = m_bHovering && !pressed && m_pCurrent[kHover];
    const bool pressedFocused = m_pCurrent[kPressedFocused] && pressed && HasFocus();
    // The first match wins: a button with both focus and hover, and pictures for each, shows
    // kHover. Focus and hover states count only if they have a picture; a missing disabled or
    // selected picture is replaced by the normal one on return.
    int state = disabled ? kDisabled
                : pressedFocused ? kPressedFocused
                : pressed       ? kSelected
                : hover         ? kHover
                : focused       ? kFocused
                                : kNormal;
    return m_pCurrent[state] ? state : kNormal;
}

void CTextMButton::NotifyHover()
{
    const bool hover = m_bHovering;
    // Both OnMouse and OnPaint call this; comparing with the last reported value keeps it to one
    // event per change. The event is posted, so the parent's handler doesn't run in the middle of
    // a paint.
    if (hover == m_bHoverNotified)
        return;
    m_bHoverNotified = hover;
    wxCommandEvent ev(wxEVT_QUAREL_TMB_NOTIFY, GetId());
    ev.SetEventObject(this);
    ev.SetInt(hover ? kNotifyEnter : kNotifyLeave);
    if (GetParent())
        wxPostEvent(GetParent(), ev);
}

void CTextMButton::DrawButton(wxDC& dc, int state)
{
    const wxRect item(GetClientSize());
    // Without a normal picture the button is a plain grey box, and the caption is left out too.
    if (!m_pCurrent[kNormal]) {
        dc.SetBrush(wxBrush(wxColour(0x80, 0x80, 0x80)));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(item);
        return;
    }
    // What lies behind shows through transparent pixels and around the text.
    if (!(m_nStyle & (TMB_ERASE_BACKGROUND | TMB_NO_PARENT_REDRAW)))
        PaintParentBehind(this, dc, item);
    else {
        dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : *wxWHITE));
        dc.Clear();
    }
    const wxRect pic = GetPictureRect();
    // Drawn from the straight-alpha source fitted to the picture rectangle.
    const CDibSection& src = m_source[m_pCurrent[state] ? state : kNormal];
    wxImage img = ToImage(src);
    if (img.IsOk()) {
        // Also covers pictures that FitPictures never scaled. Rescale needs positive sizes, hence
        // the minimum of 1 for an empty rectangle.
        if (img.GetWidth() != pic.width || img.GetHeight() != pic.height)
            img.Rescale(std::max(1, pic.width), std::max(1, pic.height), wxIMAGE_QUALITY_BILINEAR);
        dc.DrawBitmap(wxBitmap(img), pic.x, pic.y, true);
    }
    if (!(m_nStyle & TMB_NO_TEXT) && !m_strCaption.empty()) {
        wxRect text = m_textRect;
        // A rectangle from SetTextRect wins over the style. For text after a 32 pixel wide
        // picture, GetRight() is 31, so in a 100 pixel window the text starts at 33 and is 67
        // wide.
        if (text.IsEmpty())
            text = (m_nStyle & TMB_TEXT_AFTER_PICTURE) ? wxRect(pic.GetRight() + 2, 0, item.width - pic.GetRight() - 2,
                                                                item.height)
                                                       : item;
        const bool hot = state == kHover || state == kSelected || state == kPressedFocused;
        dc.SetFont(hot && m_hotFont.IsOk() ? m_hotFont : GetFont());
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        dc.SetTextForeground(wxSystemSettings::GetColour(state == kDisabled ? wxSYS_COLOUR_GRAYTEXT
                                                                             : wxSYS_COLOUR_BTNTEXT));
        dc.DrawLabel(m_strCaption, text,
                     wxALIGN_CENTRE_VERTICAL | ((m_nStyle & TMB_TEXT_LEFT) ? wxALIGN_LEFT : wxALIGN_CENTRE_HORIZONTAL));
    }
}

void CTextMButton::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    DrawButton(dc, GetDrawnState());
    NotifyHover();
}

void CTextMButton::OnMouse(wxMouseEvent& e)
{
    const bool inside = wxRect(GetClientSize()).Contains(e.GetPosition());
    const wxEventType t = e.GetEventType();
    // The second press of a double click arrives as its own event type; treating it as a press
    // makes fast clicking count every click.
    if (t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_DCLICK) {
        if (IsEnabled()) {
            m_bPressed = true;
            if (!HasCapture())
                CaptureMouse();
            SetFocus();
            Refresh(false);
        }
    } else if (t == wxEVT_LEFT_UP) {
        const bool was = m_bPressed;
        m_bPressed = false;
        // The capture must be given back before Clicked, whose handler may destroy the button.
        if (HasCapture())
            ReleaseMouse();
        Refresh(false);
        // A click needs both the press and the release inside the button; dragging out before
        // letting go cancels it.
        if (was && inside && IsEnabled() && !Clicked())
            return; // destroyed by its handler
    } else {
        // A leave event may still carry a position inside the window, so its type decides as well.
        const bool hover = inside && t != wxEVT_LEAVE_WINDOW;
        if (hover != m_bHovering) {
            m_bHovering = hover;
            Refresh(false);
            NotifyHover();
        }
    }
    e.Skip();
}

void CTextMButton::OnKey(wxKeyEvent& e)
{
    // Enter clicks only a button that has a focused picture; otherwise the key is passed on.
    // Nothing may use the button after Clicked, as it can be gone by then.
    if ((e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) && m_pCurrent[kFocused]) {
        Clicked();
        return;
    }
    if (e.GetKeyCode() == WXK_SPACE) {
        Clicked();
        return;
    }
    e.Skip();
}

bool CTextMButton::Clicked()
{
    if (m_nStyle & TMB_RADIO) {
        // Clicking a checked radio button changes nothing and tells nobody.
        if (m_bChecked)
            return true;
        // The check is set before the event is sent, so the handler already reads the new value
        // from GetCheck.
        SetCheck(true, true);
        if (m_nStyle & TMB_AUTO_RADIO)
            AutoRadioDeselect();
    } else {
        // Plain buttons flip the check too, but GetDrawnState looks at it only with TMB_TOGGLE or
        // TMB_RADIO.
        SetCheck(!m_bChecked, true);
    }
    wxCommandEvent ev(wxEVT_BUTTON, GetId());
    ev.SetEventObject(this);
    return SendFromControl(this, ev);
}

// Unchecks the rest of the group, which is found by sibling order: back to and including the
// nearest group start, then forward up to the next one. With A (start), B, C (start), D, clicking
// B unchecks A and stops at C. Other kinds of control are stepped over, but each CTextMButton in
// the range is unchecked whatever its style, and none of them sends an event.
void CTextMButton::AutoRadioDeselect()
{
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    const wxWindowList& siblings = parent->GetChildren();
    auto self = siblings.Find(this);
    if (!self)
        return;
    if (!m_bGroupStart) {
        for (auto node = self->GetPrevious(); node; node = node->GetPrevious()) {
            auto* b = dynamic_cast<CTextMButton*>(node->GetData());
            if (!b)
                continue;
            b->SetCheck(false, true);
            if (b->IsGroupStart())
                break;
        }
    }
    for (auto node = self->GetNext(); node; node = node->GetNext()) {
        auto* b = dynamic_cast<CTextMButton*>(node->GetData());
        if (b && b->IsGroupStart())
            break;
        if (b)
            b->SetCheck(false, true);
    }
}
