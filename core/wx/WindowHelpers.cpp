/*
 * Helpers for dialog items, window placement, drawing and unit conversion. The item functions find
 * controls by id through one lookup that accepts a null dialog, so missing controls are skipped.
 * Reading and writing window text both distinguish text entries from windows that only have a
 * label. Apart from the system resources they use, the functions keep no state between calls.
 */
#include "core/wx/WindowHelpers.h"

#include <wx/ctrlsub.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/textentry.h>
#include <wx/window.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

wxWindow* Item(wxWindow* dialog, int id) { return dialog ? dialog->FindWindow(id) : nullptr; }

// What the window shows as its text: an entry's value, otherwise its label.
wxString WindowText(wxWindow* window)
{
    // wxTextEntry is not derived from wxWindow, so only a dynamic cast can get from one base to
    // the other.
    if (auto* entry = dynamic_cast<wxTextEntry*>(window))
        return entry->GetValue();
    return window->GetLabel();
}

} // namespace

// With firstId 100, n 2 and total 5, items 100 and 101 are shown and 102 to 104 hidden. Ids
// without a window are passed over.
void ShowDlgItemRange(wxWindow* dialog, int firstId, int n, int total)
{
    for (int i = 0; i < total; ++i)
        if (wxWindow* w = Item(dialog, firstId + i))
            w->Show(i < n);
}

void EnableDlgItemRange(wxWindow* dialog, int firstId, int n, int total)
{
    for (int i = 0; i < total; ++i)
        if (wxWindow* w = Item(dialog, firstId + i))
            w->Enable(i < n);
}

void ShowDlgItem(wxWindow* dialog, int id, bool show)
{
    if (wxWindow* w = Item(dialog, id))
        w->Show(show);
}

void EnableDlgItem(wxWindow* dialog, int id, bool enable)
{
    if (wxWindow* w = Item(dialog, id))
        w->Enable(enable);
}

// Reads leading digits as strtol does, so "12 mm" gives 12. Since 0 is also the result for a null
// window or text without a number, parsed tells the cases apart.
int GetWindowInt(wxWindow* window, bool* parsed, bool allowNegative)
{
    if (parsed)
        *parsed = false;
    if (!window)
        return 0;
    const std::string text = WindowText(window).utf8_string();
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p)
        return 0;
    // Out-of-range texts are kept inside int rather than wrapped.
    if (v > INT_MAX)
        v = INT_MAX;
    // The lower limit is -INT_MAX and not INT_MIN, so that the negation below still fits an int.
    if (v < -INT_MAX)
        v = -INT_MAX;
    if (parsed)
        *parsed = true;
    // Without allowNegative the sign is dropped: "-5" gives 5.
    if (v < 0 && !allowNegative)
        v = -v;
    return int(v);
}

bool SetWindowInt(wxWindow* window, int value)
{
    if (!window)
        return false;
    const wxString text = wxString::Format("%d", value);
    if (auto* entry = dynamic_cast<wxTextEntry*>(window))
        entry->SetValue(text);
    else
        window->SetLabel(text);
    return true;
}

// Returns the widest item plus both edges and, on request, a scroll bar: 120 + 2 * 2 + 16 = 140.
// The result is -1 for a null window or one that holds no items.
int GetComboDropWidth(wxWindow* combo, bool withScrollBar)
{
    auto* items = dynamic_cast<wxItemContainerImmutable*>(combo);
    if (!combo || !items)
        return -1;
    wxClientDC dc(combo);
    if (!dc.IsOk())
        return -1;
    dc.SetFont(combo->GetFont());
    int widest = 0;
    for (unsigned i = 0; i < items->GetCount(); ++i)
        widest = std::max(widest, dc.GetTextExtent(items->GetString(i)).x);
    // GetMetric gives -1 for a metric the platform lacks; the lower bound of zero keeps that from
    // narrowing the result.
    int width = widest + 2 * std::max(0, wxSystemSettings::GetMetric(wxSYS_EDGE_X, combo));
    if (withScrollBar)
        width += std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, combo));
    return width;
}

// Exchanges a radio group with the id of its checked button. Saving leaves 0 when none is checked;
// loading checks the button whose id equals value. If the first control is not found, value stays
// untouched.
void DDX_RadioById(wxWindow* dialog, bool save, int firstId, int& value)
{
    wxWindow* first = Item(dialog, firstId);
    if (!first || !first->GetParent())
        return;
    if (save)
        value = 0;
    const wxWindowList& siblings = first->GetParent()->GetChildren();
    bool inGroup = false;
    // The group is found by child order: it starts at the first control and ends before the next
    // one with wxRB_GROUP. Controls of other kinds in between are skipped.
    for (wxWindow* w : siblings) {
        if (w == first)
            inGroup = true;
        else if (inGroup && w->HasFlag(wxRB_GROUP))
            break; // the next group starts
        if (!inGroup)
            continue;
        auto* radio = dynamic_cast<wxRadioButton*>(w);
        if (!radio)
            continue;
        if (save) {
            if (radio->GetValue()) {
                value = radio->GetId();
                break;
            }
        } else {
            radio->SetValue(radio->GetId() == value);
        }
    }
}

bool MoveWindowBy(wxWindow* window, int dx, int dy, int flags)
{
    if (!window)
        return false;
    const wxPoint p = window->GetPosition(); // parent client or screen coordinates
    // A coordinate of -1 normally tells wx to keep the current one. The flag makes it a real
    // position, as when a window at 4 moves by -5.
    window->Move(p.x + dx, p.y + dy, flags | wxSIZE_ALLOW_MINUS_ONE);
    return true;
}

// Returns true only when it had to move the window, which is measured against the first display's
// size with its origin at (0, 0).
bool KeepWindowOnScreen(wxWindow* window)
{
    if (!window || !window->IsShown())
        return false;
    const wxRect screen(wxPoint(0, 0), wxDisplay(0u).GetGeometry().GetSize());
    wxRect r = window->GetScreenRect();
    if (screen.Contains(r))
        return false;
    // Right is corrected before left, and bottom before top, so a window larger than the screen
    // keeps its top-left corner visible. On a 1920-pixel screen, a window at 1800 that is 300 wide
    // has its right edge at 2099 and moves by 180 to 1620.
    if (r.GetRight() > screen.GetRight())
        r.x -= r.GetRight() - screen.GetRight();
    if (r.x < screen.x)
        r.x = screen.x;
    if (r.GetBottom() > screen.GetBottom())
        r.y -= r.GetBottom() - screen.GetBottom();
    if (r.y < screen.y)
        r.y = screen.y;
    const wxPoint now = window->GetScreenPosition();
    MoveWindowBy(window, r.x - now.x, r.y - now.y);
    return true;
}

int CreateInheritableEvent(bool manualReset, bool initiallySet, const char* name)
{
    (void)manualReset; // a waiter polls a manual-reset event and reads an automatic one
    // An eventfd has no name to open it by, so a named event is refused with the same -1 that a
    // failed creation gives.
    if (name && *name)
        return -1;
    // The caller owns the descriptor and has to close it. An initial count of 1 makes it readable
    // at once.
    return ::eventfd(initiallySet ? 1u : 0u, 0); // no EFD_CLOEXEC: children inherit it
}

void DrawItemBitmap(wxDC& dc, const wxBitmap& bitmap, const wxRect& rect, unsigned edge, unsigned flags)
{
    if (bitmap.IsOk() && rect.width > 0 && rect.height > 0) {
        wxMemoryDC src;
        src.SelectObjectAsSource(bitmap);
        dc.StretchBlit(rect.x, rect.y, rect.width, rect.height, &src, 0, 0, bitmap.GetWidth(),
                       bitmap.GetHeight());
        // Releases the bitmap from the memory context before that context is destroyed.
        src.SelectObject(wxNullBitmap);
    }
    if (!edge)
        return;
    const unsigned sides = BF_RECT | flags;
    const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT);
    const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_3DHIGHLIGHT);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_3DSHADOW);
    const wxColour dark = wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW);
    // One ring per border: its top-left and bottom-right colours.
    auto ring = [&](int inset, const wxColour& topLeft, const wxColour& bottomRight) {
        const int l = rect.x + inset, t = rect.y + inset;
        const int r = rect.GetRight() - inset, b = rect.GetBottom() - inset;
        if (r < l || b < t)
            return;
        // DrawLine leaves out its end point, hence the + 1 on each line. The bottom-right colour
        // is drawn second and so takes the corners that both colours share.
        dc.SetPen(wxPen(topLeft));
        if (sides & BF_LEFT)
            dc.DrawLine(l, t, l, b + 1);
        if (sides & BF_TOP)
            dc.DrawLine(l, t, r + 1, t);
        dc.SetPen(wxPen(bottomRight));
        if (sides & BF_RIGHT)
            dc.DrawLine(r, t, r, b + 1);
        if (sides & BF_BOTTOM)
            dc.DrawLine(l, b, r + 1, b);
    };
    if (edge & BDR_SUNKENOUTER)
        ring(0, shadow, highlight);
    else if (edge & BDR_RAISEDOUTER)
        ring(0, light, dark);
    // The inner border lies one pixel further in, so it does not cover the outer one.
    if (edge & BDR_SUNKENINNER)
        ring(1, dark, light);
    else if (edge & BDR_RAISEDINNER)
        ring(1, highlight, shadow);
    dc.SetPen(wxNullPen);
}

void DrawTransparentBitmap(wxDC& dc, const wxBitmap& bitmap, int x, int y, const wxColour& transparent)
{
    if (!bitmap.IsOk())
        return;
    // The mask goes on a copy, so the caller's bitmap keeps no mask.
    wxBitmap copy = bitmap.ConvertToImage();
    // The bitmap takes ownership of the mask.
    copy.SetMask(new wxMask(copy, transparent));
    dc.DrawBitmap(copy, x, y, true);
}

// A twip is 1/1440 inch: 10 pixels at 96 ppi give 10 * 1440 / 96 = 150. The product is formed in
// 64 bits so large values do not overflow, and without a usable resolution the pixels come back
// unchanged.
int PixelsToTwips(int pixels)
{
    wxScreenDC dc;
    if (!dc.IsOk())
        return pixels;
    const int ppi = dc.GetPPI().x;
    if (ppi <= 0)
        return pixels;
    return int(static_cast<long long>(pixels) * 20 * 72 / ppi);
}

// Both notifications do nothing, so their order and number have no effect.
void NotifyMeasuringStarted() {}
void NotifyMeasuringStopped() {}

int CompareWindowsVersion(int release)
{
    // As a current NT-family system (version 10): every 9x release is the
    // other family, every NT release older.
    switch (release) {
    case 1:
    case 2:
    case 3:
        return -2;
    case 4:
    case 5:
    case 6:
        return 1;
    // Releases outside 1 to 6 get the same answer as 1 to 3.
    default:
        return -2;
    }
}
