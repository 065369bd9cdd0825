#pragma once
// The file list of the filtering choosers: one row per folder entry that
// survived the dialog's filter, folders first.

#include "controls/choosers/ChooserRules.h"

#include <wx/listctrl.h>

class CMyListCtrl : public wxListCtrl
{
public:
    CMyListCtrl(wxWindow* parent, wxWindowID id, long style);

    // Adds one entry at the end; returns its row.
    long OnInsertItem(const ChooserEntry& entry);
    // Replaces the rows by entries.
    void SetEntries(const std::vector<ChooserEntry>& entries);

    const ChooserEntry* EntryAt(long row) const;
    // Names of the rows, in order (folders carry a trailing '/').
    std::vector<std::string> RowNames() const;

private:
    // Whether insertions are passed on; decided at the first insertion.
    int m_passInsertions = -1;
    std::vector<ChooserEntry> m_entries;
};
