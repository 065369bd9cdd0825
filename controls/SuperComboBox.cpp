/*
 * Keeps a SuperComboItem as client object beside each text it adds, and draws, measures and
 * selects by what that object says. Lookups, setters and drawing reach it through GetItem, which
 * gives null for a bad index, so callers test the pointer rather than the range. SetCurSel and
 * OnSelect both maintain m_nLastValidSel, the choice that is restored when the user picks a
 * disabled item. Styled fonts are built on first use and kept in m_fonts.
 */
#include "controls/SuperComboBox.h"

#include "core/wx/ResourceModule.h"

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dc.h>
#include <wx/settings.h>

wxIMPLEMENT_DYNAMIC_CLASS(CSuperComboBox, wxOwnerDrawnComboBox);

wxBEGIN_EVENT_TABLE(CSuperComboBox, wxOwnerDrawnComboBox)
    EVT_COMBOBOX(wxID_ANY, CSuperComboBox::OnSelect)
wxEND_EVENT_TABLE()

namespace {
const char kHeightSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
}

CSuperComboBox::CSuperComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    Create(parent, id, pos, size);
}

bool CSuperComboBox::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
{
    if (!wxOwnerDrawnComboBox::Create(parent, id, wxString(), pos, size, 0, nullptr, wxCB_READONLY))
        return false;
    return true;
}

// Null for an index out of range, including the -1 of an empty selection, and for items without a
// SuperComboItem. HasClientObjectData is asked first because wx asserts when client objects are
// read from a box that holds none.
SuperComboItem* CSuperComboBox::GetItem(int index) const
{
    if (index < 0 || static_cast<unsigned>(index) >= GetCount() || !HasClientObjectData())
        return nullptr;
    return dynamic_cast<SuperComboItem*>(GetClientObject(index));
}

// A negative or too large index appends: with 3 items, index 3 or -1 goes to the end. The control
// takes ownership of the item object, so it must not be deleted here. Returns the position the
// text really got.
int CSuperComboBox::InsertStringItem(int index, const wxString& text, const wxString& name)
{
    auto* item = new SuperComboItem;
    item->name = name;
    int at;
    if (index < 0 || static_cast<unsigned>(index) >= GetCount())
        at = Append(text, item);
    else
        at = Insert(text, static_cast<unsigned>(index), item);
    return at;
}

int CSuperComboBox::AddStringItem(const wxString& text, const wxString& name)
{
    return InsertStringItem(-1, text, name);
}

int CSuperComboBox::AddValueItem(const wxString& text, std::int64_t value)
{
    // The item is found again through the returned position, so the value lands on the right
    // object and a failed insertion (-1) is simply ignored.
    const int at = InsertStringItem(-1, text, wxString());
    if (auto* item = GetItem(at))
        item->value = value;
    return at;
}

int CSuperComboBox::AddStringItem(unsigned textId, const wxString& name)
{
    return AddStringItem(LoadStringResource(textId), name);
}

int CSuperComboBox::AddValueItem(unsigned textId, std::int64_t value)
{
    return AddValueItem(LoadStringResource(textId), value);
}

// Returns the index, or -1 when there is no such item; repaints only if the flag really changes.
int CSuperComboBox::SetItemSeparator(int index, bool separator)
{
    auto* item = GetItem(index);
    if (!item)
        return -1;
    if (item->separator != separator)
    {
        item->separator = separator;
        Refresh();
    }
    return index;
}

int CSuperComboBox::SetItemStyle(int index, std::uint16_t style)
{
    auto* item = GetItem(index);
    if (!item)
        return -1;
    if (item->style != style)
    {
        item->style = style;
        Refresh();
    }
    return index;
}

// A disabled item stays in the list: OnDrawItem greys it and OnSelect refuses it. False means
// there is no such item.
bool CSuperComboBox::EnableItem(int index, bool enable)
{
    auto* item = GetItem(index);
    if (!item)
        return false;
    item->disabled = !enable;
    return true;
}

bool CSuperComboBox::SetItemValue(int index, std::int64_t value)
{
    auto* item = GetItem(index);
    if (!item)
        return false;
    item->value = value;
    return true;
}

wxString CSuperComboBox::GetSelectedName() const
{
    auto* item = GetItem(GetSelection());
    return item ? item->name : wxString();
}

// With nothing selected the answer is m_nDefaultValue, -1 unless SetDefaultValue changed it; an
// item whose own value is -1 looks the same to the caller.
std::int64_t CSuperComboBox::GetSelectedValue() const
{
    auto* item = GetItem(GetSelection());
    return item ? item->value : static_cast<std::int64_t>(m_nDefaultValue);
}

// Searches from the top, so the first of several equal names wins; items without a SuperComboItem
// are passed over. -1 when none matches.
int CSuperComboBox::FindItemByName(const wxString& name, bool caseSensitive) const
{
    for (unsigned i = 0; i < GetCount(); ++i)
        if (auto* item = GetItem(static_cast<int>(i)))
            if (caseSensitive ? item->name == name : item->name.CmpNoCase(name) == 0)
                return static_cast<int>(i);
    return -1;
}

int CSuperComboBox::FindItemByValue(std::int64_t value) const
{
    for (unsigned i = 0; i < GetCount(); ++i)
        if (auto* item = GetItem(static_cast<int>(i)))
            if (item->value == value)
                return static_cast<int>(i);
    return -1;
}

int CSuperComboBox::SelectItemByName(const wxString& name, bool caseSensitive)
{
    return SetCurSel(FindItemByName(name, caseSensitive));
}

// A value that no item has becomes index -1, which makes SetCurSel clear the selection.
int CSuperComboBox::SelectItemByValue(std::int64_t value)
{
    return SetCurSel(FindItemByValue(value));
}

// SetSelection sends no event, so OnSelect does not run for a choice made in code; m_nLastValidSel
// has to be set here or a refused choice would later fall back to an outdated item.
int CSuperComboBox::SetCurSel(int index)
{
    if (index < 0 || static_cast<unsigned>(index) >= GetCount())
    {
        SetSelection(wxNOT_FOUND);
        m_nLastValidSel = -1;
        return -1;
    }
    SetSelection(index);
    m_nLastValidSel = index;
    return index;
}

// Masks the style to its three known bits, so the cache holds at most seven fonts, keys 1 to 7;
// bold with underline, for example, is key 5. Style 0 is the control's own font and is never
// cached. The map is mutable because const drawing and measuring code fills it.
wxFont CSuperComboBox::GetStyleFont(std::uint16_t style) const
{
    style &= 7;
    if (style == 0)
        return GetFont();
    auto found = m_fonts.find(style);
    if (found != m_fonts.end())
        return found->second;
    wxFont font = GetFont();
    if (style & kBold)
        font.SetWeight(wxFONTWEIGHT_BOLD);
    if (style & kItalic)
        font.SetStyle(wxFONTSTYLE_ITALIC);
    if (style & kUnderline)
        font.SetUnderlined(true);
    if (!font.IsOk())
        return GetFont();
    return m_fonts.emplace(style, font).first->second;
}

// Measures a fixed sample instead of the item's text, so items of one style are equally high. A
// sample 16 high gives 20, or 23 with the 3 rows kept for a separator. -1 when the index has no
// item.
int CSuperComboBox::MeasureItemHeight(int index) const
{
    auto* item = GetItem(index);
    if (!item)
        return -1;
    int w = 0, h = 0;
    const wxFont font = GetStyleFont(item->style);
    GetTextExtent(kHeightSample, &w, &h, nullptr, nullptr, &font);
    return h + (item->separator ? 3 : 0) + 4;
}

wxCoord CSuperComboBox::OnMeasureItem(size_t item) const
{
    const int h = MeasureItemHeight(static_cast<int>(item));
    // Entries without a SuperComboItem still need a usable row height.
    return h > 0 ? h : GetCharHeight() + 4;
}

// The highlight is left to the base class, except that a disabled item under the cursor gets the
// plain list background, to match its grey text.
void CSuperComboBox::OnDrawBackground(wxDC& dc, const wxRect& rect, int index, int flags) const
{
    auto* item = GetItem(index);
    const bool disabled = item && item->disabled;
    if ((flags & wxODCB_PAINTING_SELECTED) && !disabled)
    {
        wxOwnerDrawnComboBox::OnDrawBackground(dc, rect, index, flags);
        return;
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
    dc.DrawRectangle(rect);
}

void CSuperComboBox::OnDrawItem(wxDC& dc, const wxRect& rect, int index, int flags) const
{
    if (index < 0)
        return;
    auto* item = GetItem(index);
    const bool inField = (flags & wxODCB_PAINTING_CONTROL) != 0;
    const bool disabled = !IsEnabled() || (item && item->disabled);
    // The separator belongs to the open list: the closed field neither reserves its 3 rows nor
    // draws it.
    wxRect r = rect;
    if (item && item->separator && !inField)
        r.height -= 3;
    wxDCTextColourChanger textColour(dc);
    if (disabled)
        textColour.Set(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    else if (flags & wxODCB_PAINTING_SELECTED)
        textColour.Set(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    else
        textColour.Set(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    wxDCFontChanger font(dc, GetStyleFont(item ? item->style : 0));
    const wxString text = GetString(static_cast<unsigned>(index));
    const int th = dc.GetTextExtent(text).GetHeight();
    // Centres the text in what the separator leaves: in a row 23 high with a separator, text 16
    // high starts (20 - 16) / 2 = 2 below the top.
    dc.DrawText(text, r.x + 2, r.y + (r.height - th) / 2);
    if (item && item->separator && !inField)
    {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
        // The first of the 3 reserved rows: a row from 0 to 22 gets its line at 20. DrawLine
        // leaves out its end point, hence the + 1 on the right.
        const int y = rect.GetBottom() - 2;
        dc.DrawLine(rect.GetLeft(), y, rect.GetRight() + 1, y);
    }
}

// Runs after the box has already taken the new choice, so a disabled one must be undone by
// selecting m_nLastValidSel again; -1 there leaves nothing selected. Skip lets an accepted choice
// travel on to the owner's handlers.
void CSuperComboBox::OnSelect(wxCommandEvent& event)
{
    const int sel = GetSelection();
    auto* item = GetItem(sel);
    if (item && item->disabled)
    {
        // The owner never hears of a disabled choice.
        SetSelection(m_nLastValidSel);
        return;
    }
    m_nLastValidSel = sel;
    event.Skip();
}

// When saving, control to value; otherwise value to control. CSuperComboBox must be tested first,
// because it is an item container too and would otherwise exchange its index. For other containers
// no selection is -1. A control of neither kind leaves the value untouched.
void DDX_SuperComboValue(bool saving, wxWindow* control, std::int64_t& value)
{
    if (auto* combo = dynamic_cast<CSuperComboBox*>(control))
    {
        if (saving)
            value = combo->GetSelectedValue();
        else
            combo->SelectItemByValue(value);
        return;
    }
    if (auto* items = dynamic_cast<wxItemContainerImmutable*>(control))
    {
        if (saving)
            value = items->GetSelection();
        else
            items->SetSelection(static_cast<int>(value));
    }
}
