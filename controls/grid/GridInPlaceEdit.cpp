/*
 * Lays a text control over one grid cell, fills it according to the key or click that opened it,
 * and hands the result to the grid as an EVT_GRID_ENDLABELEDIT event. Keys that finish the edit
 * are caught at key-down, stored in m_nLastChar and turned into a focus move to the parent, while
 * losing the focus in another way leads to the same EndEdit. EndEdit does its work once per
 * control, as m_ended latches. Afterwards the control is hidden and destroyed by a deferred call,
 * so a pointer to it must not be kept past the edit.
 */
#include "controls/grid/GridInPlaceEdit.h"

#include "controls/grid/GridCtrl.h"

#include <wx/dcclient.h>
#include <wx/valtext.h>
#include <wx/weakref.h>

namespace {

// One end-of-edit runs at a time, across all grids.
bool g_endingEdit = false;

// Red sits in the lowest byte: 0x0000FF gives wxColour(255, 0, 0).
wxColour EditToWx(GridColor c)
{
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

CGridInPlaceEdit* CGridInPlaceEdit::Create(wxWindow* parent, const GridRect& rect, long style, int id, int row,
                                           int col, const std::string& text, unsigned firstChar,
                                           GridColor textColor, GridColor backColor, bool digitsOnly)
{
    if (!parent)
        return nullptr;
    auto* edit = new CGridInPlaceEdit;
    edit->m_sInitText = text;
    edit->m_nRow = row;
    edit->m_nColumn = col;
    edit->m_Rect = rect;
    edit->m_nLastChar = 0;
    // An edit opened with GVK_LBUTTON, which the model also passes for F2, keeps the arrow and
    // page keys for itself unless Ctrl is held. One opened by another key ends on them.
    edit->m_bExitOnArrows = firstChar != GVK_LBUTTON;
    edit->m_crForeClr = textColor;
    edit->m_crBackClr = backColor;
    // GridRect edges are inclusive, hence the + 1: left 10 and right 59 make a width of 50.
    const wxRect r(rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1);
    if (!edit->wxTextCtrl::Create(parent, id, wxString(), r.GetPosition(), r.GetSize(),
                                  style | wxBORDER_SIMPLE | wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB |
                                      wxWANTS_CHARS)) {
        delete edit;
        return nullptr;
    }
    edit->SetFont(parent->GetFont());
    if (textColor != kGridDefaultColor)
        edit->SetForegroundColour(EditToWx(textColor));
    if (backColor != kGridDefaultColor)
        edit->SetBackgroundColour(EditToWx(backColor));
    // ChangeValue sends no text event, unlike SetValue, so filling in the old text is not reported
    // as typing.
    edit->ChangeValue(wxString::FromUTF8(text));
    if (digitsOnly)
        edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
    edit->Bind(wxEVT_KEY_DOWN, &CGridInPlaceEdit::OnKeyDown, edit);
    edit->Bind(wxEVT_CHAR, &CGridInPlaceEdit::OnChar, edit);
    edit->Bind(wxEVT_KILL_FOCUS, &CGridInPlaceEdit::OnKillFocus, edit);
    edit->SetFocus();

    const long len = edit->GetLastPosition();
    switch (firstChar) {
    case GVK_LBUTTON:
    case GVK_RETURN:
        edit->SetInsertionPointEnd();
        edit->ShowPosition(len);
        break;
    case GVK_BACK:
        edit->SetInsertionPointEnd();
        edit->ShowPosition(len);
        // The opening Backspace takes effect at once: "abc" opens as "ab".
        if (len > 0)
            edit->Remove(len - 1, len);
        break;
    default:
        edit->SelectAll();
        edit->ShowPosition(len);
        // A validator filters typed keys but not the Replace below, so the digit rule is checked
        // by hand: 'x' leaves the old text selected, '7' replaces it.
        const bool refused = digitsOnly && !(firstChar >= '0' && firstChar <= '9');
        if (firstChar != GVK_TAB && !(firstChar >= 0x20 && firstChar <= 0x28) && firstChar != 0 && !refused) {
            // The first typed character replaces the text.
            edit->Replace(0, edit->GetLastPosition(), wxString(wxUniChar(firstChar)));
            edit->SetInsertionPointEnd();
            edit->GrowToText();
        }
        break;
    }
    return edit;
}

// SetFocus normally brings OnKillFocus and EndEdit first; the direct call is then stopped by
// m_ended.
void CGridInPlaceEdit::FocusToParent()
{
    if (GetParent())
        GetParent()->SetFocus();
    // The focus change may not be reported (no window manager): end here.
    EndEdit();
}

void CGridInPlaceEdit::OnKeyDown(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    unsigned vk = 0;
    switch (key) {
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: vk = GVK_PRIOR; break;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: vk = GVK_NEXT; break;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: vk = GVK_LEFT; break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: vk = GVK_RIGHT; break;
    case WXK_UP: case WXK_NUMPAD_UP: vk = GVK_UP; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: vk = GVK_DOWN; break;
    case WXK_TAB: m_nLastChar = GVK_TAB; FocusToParent(); return;
    case WXK_RETURN: case WXK_NUMPAD_ENTER: m_nLastChar = GVK_RETURN; FocusToParent(); return;
    case WXK_ESCAPE:
        // Restoring the text before ending makes OnEndEditCell find no difference, so Escape
        // changes nothing.
        ChangeValue(wxString::FromUTF8(m_sInitText));
        m_nLastChar = GVK_ESCAPE;
        FocusToParent();
        return;
    default: break;
    }
    if (vk && (m_bExitOnArrows || event.ControlDown())) {
        m_nLastChar = vk;
        FocusToParent();
        return;
    }
    event.Skip();
}

void CGridInPlaceEdit::OnChar(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key == WXK_TAB || key == WXK_RETURN || key == WXK_ESCAPE)
        return; // handled at key-down
    if (event.AltDown() && !event.ControlDown())
        return; // system characters are swallowed
    event.Skip();
    // The character goes in after this handler returns, so the text is measured later.
    CallAfter([this]() { GrowToText(); });
}

void CGridInPlaceEdit::GrowToText()
{
    if (m_ended || !GetParent())
        return;
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    const wxSize extent = dc.GetTextExtent(GetValue() + "  ");
    const wxSize size = GetSize();
    if (extent.x > size.x) {
        const int parentRight = GetParent()->GetClientSize().x;
        // The box only widens, up to the parent's right edge: at x 300 in a parent 400 wide, a 150
        // wide text gets 100.
        const int width = std::min(extent.x, parentRight - GetPosition().x);
        if (width > size.x) {
            SetSize(width, size.y);
            m_Rect.right = m_Rect.left + width - 1;
        }
    }
}

void CGridInPlaceEdit::OnKillFocus(wxFocusEvent& event)
{
    // The native control needs to see the focus loss too.
    event.Skip();
    EndEdit();
}

void CGridInPlaceEdit::EndEdit()
{
    // The handlers run below can move the focus and come back here through OnKillFocus.
    if (g_endingEdit || m_ended)
        return;
    g_endingEdit = true;
    m_ended = true;
    wxWindow* parent = GetParent();
    auto* grid = dynamic_cast<CGridCtrl*>(parent);
    if (parent && !(grid && grid->m_beingDeleted) && !parent->IsBeingDeleted()) {
        GridDispInfo info;
        info.hdr.hwndFrom = this;
        info.hdr.idFrom = GetId();
        info.hdr.code = GVN_ENDLABELEDIT;
        info.item.row = m_nRow;
        info.item.col = m_nColumn;
        info.item.mask = 5; // text and item data
        info.item.text = GetValue().utf8_string();
        info.item.lParam = static_cast<GridLParam>(m_nLastChar);
        CGridNotifyEvent event(EVT_GRID_ENDLABELEDIT, GetId());
        event.SetEventObject(this);
        event.m_code = GVN_ENDLABELEDIT;
        event.m_row = m_nRow;
        event.m_col = m_nColumn;
        event.m_dispInfo = &info;
        // Stays with the grid: the owner hears of it through the grid.
        event.StopPropagation();
        parent->GetEventHandler()->ProcessEvent(event);
        // The window goes once this event has unwound.
        Hide();
        // The weak reference turns null if the control is destroyed before the deferred call runs.
        wxWeakRef<wxWindow> self(this);
        parent->CallAfter([self]() {
            if (self)
                self->Destroy();
        });
    }
    g_endingEdit = false;
}
