/*
 * Keeps copies of colour entries and paints each as a row with a swatch, up to two Lab labels and
 * a difference. m_entries owns the copies, while m_items points at them in row order, so
 * SetEntries and DeleteItem change both together and then set the item count. InitLayout has to
 * succeed before rows show content, because OnDrawItem returns while the sizes are 0. The
 * background colour is asked for again at each paint through the dark source.
 */
#include "display/ColorsEvalListBox.h"

#include "core/wx/ResourceModule.h"

#include <algorithm>
#include <cmath>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/settings.h>

namespace {

constexpr unsigned kLabFormatId = 2483;
constexpr unsigned kOutOfGamutMarkId = 2484;
constexpr unsigned kDeltaFormatId = 2485;
const wxColour kDarkBackground(0x40, 0x40, 0x40);

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int RoundHalfAway(double v) { return int(std::lround(v)); }

// Red is the lowest byte: 0x336699 becomes red 0x99, green 0x66, blue 0x33.
wxColour FromColorRef(std::uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The format receives L, the gamut mark, a and b in that order. An in-gamut colour passes an empty
// mark, so the same format serves both cases.
wxString LabLabel(const double* lab, bool inGamut)
{
    return wxString::Format(LoadStringResource(kLabFormatId), lab[0],
                            inGamut ? wxString() : LoadStringResource(kOutOfGamutMarkId), lab[1], lab[2]);
}

} // namespace

CColorsEvalListBox::CColorsEvalListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                       const wxString& name)
    : wxVListBox(parent, id, pos, size, wxLB_MULTIPLE | wxBORDER_SUNKEN, name)
{
    // Below the last item too: the list's own background follows the look.
    Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
        // The colour is set only when it differs, so an unchanged look causes no needless change
        // inside a paint. Skip() then lets the list's own paint handler draw the rows.
        const wxColour want = IsDarkBackground() ? kDarkBackground : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
        if (GetBackgroundColour() != want)
            SetBackgroundColour(want);
        e.Skip();
    });
}

int CColorsEvalListBox::InitLayout()
{
    wxClientDC dc(this);
    if (!dc.IsOk())
        return 0;
    dc.SetFont(GetFont());
    // Formatted with the same string as the real labels and measured as multi-line text, so the
    // height covers every line the format produces.
    const wxString sample = wxString::Format(LoadStringResource(kLabFormatId), 1234567890.1, wxString(),
                                             1234567890.1, 1234567890.1);
    wxCoord w = 0, h = 0;
    dc.GetMultiLineTextExtent(sample, &w, &h);
    if (h <= 0)
        return 0;
    m_labelHeight = h;
    // Both products are truncated: a label 33 high gives a swatch of 26 and a row of 39, which
    // leaves 3 above and below the text.
    m_swatchSize = int(m_labelHeight * 0.8);
    m_itemHeight = int(m_labelHeight * 1.2);

    // A 6 x 3 pattern: grey with three red pixels.
    wxImage pattern(6, 3);
    pattern.SetRGB(wxRect(0, 0, 6, 3), 0x80, 0x80, 0x80);
    pattern.SetRGB(2, 0, 0xFF, 0, 0);
    pattern.SetRGB(0, 1, 0xFF, 0, 0);
    pattern.SetRGB(4, 2, 0xFF, 0, 0);
    m_outOfGamutBrush = wxBrush(wxBitmap(pattern));
    SetItemCount(m_items.size());
    RefreshAll();
    return 1;
}

int CColorsEvalListBox::SetEntries(const celbEntryList& entries)
{
    DeselectAll();
    m_items.clear();
    m_entries.clear();
    for (const celbEntry& e : entries)
        m_entries.push_back(e);
    // Addresses are taken in a second pass, once the list is complete. An index stays -1 until
    // GetItemEntry looks the row up.
    for (celbEntry& e : m_entries) {
        e.index = -1;
        m_items.push_back(&e);
    }
    SetItemCount(m_items.size());
    RefreshAll();
    return int(m_items.size());
}

// The pointer leads into m_entries and ends with the entry, through SetEntries or DeleteItem.
// Writing the index at each lookup keeps it right after rows have moved up.
celbEntry* CColorsEvalListBox::GetItemEntry(int item)
{
    if (item < 0 || std::size_t(item) >= m_items.size() || !m_items[std::size_t(item)])
        return nullptr;
    celbEntry* e = m_items[std::size_t(item)];
    e->index = item;
    return e;
}

int CColorsEvalListBox::UpdateEntry(const celbEntry& entry, int item)
{
    celbEntry* e = GetItemEntry(item);
    if (!e)
        return 0;
    // A caller may change the entry in place through GetItemEntry and pass it back; then only the
    // redraw is left. The result is 1 even when the row is out of view.
    if (e != &entry)
        *e = entry;
    RedrawItem(item);
    return 1;
}

int CColorsEvalListBox::RedrawItem(int item)
{
    if (item < 0 || std::size_t(item) >= GetItemCount() || !IsVisible(std::size_t(item)))
        return 0;
    RefreshRow(std::size_t(item));
    return 1;
}

int CColorsEvalListBox::GetEntries(celbEntryList& out, int referenceOnly)
{
    out.clear();
    std::vector<int> taken;
    unsigned long cookie = 0;
    for (int i = GetFirstSelected(cookie); i != wxNOT_FOUND; i = GetNextSelected(cookie))
        taken.push_back(i);
    // Counted before the fallback and the filter: with nothing selected, out can hold every entry
    // while the result is 0. With 5 selected, 2 of them lacking a reference, referenceOnly gives 3
    // entries and the result 5.
    const int selected = int(taken.size());
    // Every selected item is taken, however many there are.
    if (taken.empty())
        for (std::size_t i = 0; i < m_items.size(); ++i)
            taken.push_back(int(i));
    for (int i : taken)
        if (celbEntry* e = GetItemEntry(i))
            if (!referenceOnly || e->hasReference)
                out.push_back(*e);
    return selected;
}

void CColorsEvalListBox::DeleteItem(int item)
{
    if (item < 0 || std::size_t(item) >= m_items.size())
        return;
    celbEntry* e = m_items[std::size_t(item)];
    m_items.erase(m_items.begin() + item);
    // Matched by address, not by content, since two entries may hold equal values.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (&*it == e) {
            m_entries.erase(it);
            break;
        }
    // Selection goes by row number, and the rows after the deleted one have moved up, so it would
    // now mark other entries.
    DeselectAll();
    SetItemCount(m_items.size());
    RefreshAll();
}

bool CColorsEvalListBox::IsDarkBackground() const
{
    // Tested first because calling an empty std::function throws.
    return m_darkSource && m_darkSource();
}

// The height is still 0 before InitLayout, so at least 1 is reported.
wxCoord CColorsEvalListBox::OnMeasureItem(size_t) const { return std::max(1, m_itemHeight); }

void CColorsEvalListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const
{
    wxColour fill = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    if (IsDarkBackground())
        fill = kDarkBackground;
    // Tested last, so the highlight wins over the dark background.
    if (IsSelected(n))
        fill = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fill));
    dc.DrawRectangle(rect);
}

void CColorsEvalListBox::OnDrawItem(wxDC& dc, const wxRect& r, size_t n) const
{
    if (m_swatchSize <= 0 || m_labelHeight <= 0 || n >= m_items.size() || !m_items[n])
        return;
    const celbEntry& e = *m_items[n];
    const int s = m_swatchSize;
    const wxRect swatch(r.x + s / 4, r.y + (r.height - s) / 2, s, s);
    const int textTop = r.y + (r.height - m_labelHeight) / 2;
    // W is the width right of the swatch; a tenth of it is the gap before the text. In a row 250
    // wide starting at 0, a swatch of 40 spans 10 to 49, W is 200 and W2 180, and the columns
    // start at 70, 131 and 191.
    const int W = r.GetRight() + 1 - swatch.GetRight() - 1;
    const int x0 = swatch.GetRight() + 1 + RoundHalfAway(0.1 * W);
    const int W2 = W - RoundHalfAway(0.1 * W);
    const int col2 = x0 + RoundHalfAway(0.34 * W2);
    const int col3 = x0 + RoundHalfAway(0.67 * W2);

    // The frame of a push button around the swatch, then its inside.
    wxRendererNative::Get().DrawPushButton(const_cast<CColorsEvalListBox*>(this), dc, swatch, 0);
    const wxRect inside = wxRect(swatch).Deflate(2);
    dc.SetPen(*wxTRANSPARENT_PEN);
    if (e.hasReference) {
        dc.SetBrush(wxBrush(FromColorRef(e.ReferenceColor())));
        dc.DrawRectangle(inside);
        // Deflate takes the inset off each side: a swatch of 40 has an inside of 36, an inset of 4
        // and a round of 28.
        const int inset = inside.width / 8;
        const wxRect dot = wxRect(inside).Deflate(inset);
        if (e.hasMeasured) {
            dc.SetBrush(wxBrush(FromColorRef(e.MeasuredColor())));
            dc.SetPen(*wxTRANSPARENT_PEN);
        } else {
            // Without a measurement the round is an outlined hole in the window colour.
            dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
            dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW)));
        }
        dc.DrawEllipse(dot);
    } else {
        dc.SetBrush(m_outOfGamutBrush.IsOk() ? m_outOfGamutBrush : *wxGREY_BRUSH);
        dc.DrawRectangle(inside);
        return;
    }

    wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    if (IsSelected(n))
        text = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    else if (IsDarkBackground())
        text = wxColour(0xE0, 0xE0, 0xE0); // readable on the dark background
    dc.SetTextForeground(text);
    dc.SetFont(GetFont());
    // Each label is cut off where the next column starts. The region is destroyed before the next
    // one is set, because wx intersects a new clipping region with the current one.
    dc.SetClippingRegion(wxRect(x0, textTop, col2 - x0, r.GetBottom() + 1 - textTop));
    dc.DrawText(LabLabel(e.referenceLab, e.referenceInGamut != 0), x0, textTop);
    dc.DestroyClippingRegion();
    if (e.hasMeasured) {
        dc.SetClippingRegion(wxRect(col2, textTop, col3 - col2, r.GetBottom() + 1 - textTop));
        dc.DrawText(LabLabel(e.measuredLab, e.measuredInGamut != 0), col2, textTop);
        dc.DestroyClippingRegion();
        dc.SetClippingRegion(wxRect(col3, textTop, r.GetRight() - col3, r.GetBottom() + 1 - textTop));
        dc.DrawText(wxString::Format(LoadStringResource(kDeltaFormatId), e.deltaE), col3, textTop);
        dc.DestroyClippingRegion();
    }
}
