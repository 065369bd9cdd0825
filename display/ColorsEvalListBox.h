#pragma once
// The evaluation page's colour list: one owner-drawn item per swatch, with a
// square in the reference colour holding a round inset in the measured
// colour, the reference and measured Lab labels and their difference.
// Several items can be selected (click, Ctrl+click, Shift+click). Entries
// without a reference draw a patterned square and no text.

#include "display/format/CelbEntry.h"

#include <functional>
#include <vector>

#include <wx/brush.h>
#include <wx/vlbox.h>

class CColorsEvalListBox : public wxVListBox
{
public:
    CColorsEvalListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, const wxString& name = "ColorsEvalList");

    // Sizes from the label font and the out-of-gamut pattern; 1, or 0 when
    // nothing can be measured (then nothing is drawn).
    int InitLayout();
    // Replaces the items with copies of entries; the number added.
    int SetEntries(const celbEntryList& entries);
    // Copies entry into the item's entry and redraws it; 0 without one.
    int UpdateEntry(const celbEntry& entry, int item);
    // Redraws the item when it is in view; whether it did.
    int RedrawItem(int item);
    // The item's entry (its index set to item), or none.
    celbEntry* GetItemEntry(int item);
    // The selected items' entries (every item's when none is selected),
    // only those with a reference when asked; the selection count.
    int GetEntries(celbEntryList& out, int referenceOnly);
    const celbEntryList& GetEntryList() const { return m_entries; }
    // Removes an item and its entry.
    void DeleteItem(int item);

    int GetSwatchSize() const { return m_swatchSize; }
    int GetLabelHeight() const { return m_labelHeight; }
    // True while the hosting view shows its dark measuring background (the
    // page that shows the list tells); without a source, never.
    void SetDarkBackgroundSource(std::function<bool()> source) { m_darkSource = std::move(source); }
    bool IsDarkBackground() const;

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

private:
    celbEntryList m_entries;
    std::vector<celbEntry*> m_items; // item data: the entry's node
    wxBrush m_outOfGamutBrush;
    int m_swatchSize = 0;
    int m_labelHeight = 0;
    int m_itemHeight = 0;
    std::function<bool()> m_darkSource;
};
