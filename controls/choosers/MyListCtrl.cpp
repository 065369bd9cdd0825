/*
 * Shows folder entries as two-column report rows and keeps copies in m_entries, with each row's
 * item data holding the index of its copy so that EntryAt can get back from row to entry.
 */
#include "controls/choosers/MyListCtrl.h"

CMyListCtrl::CMyListCtrl(wxWindow* parent, wxWindowID id, long style)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style | wxLC_REPORT)
{
    AppendColumn("Name", wxLIST_FORMAT_LEFT, FromDIP(300));
    AppendColumn("Type", wxLIST_FORMAT_LEFT, FromDIP(90));
}

long CMyListCtrl::OnInsertItem(const ChooserEntry& entry)
{
    if (m_passInsertions < 0)
        m_passInsertions = 1;
    const long row = InsertItem(GetItemCount(), wxString::FromUTF8(entry.name.c_str()));
    SetItem(row, 1, entry.isFolder ? "Folder" : "File");
    m_entries.push_back(entry);
    // The entry was just appended, so its index is the size minus one: the third entry stores 2.
    SetItemData(row, static_cast<long>(m_entries.size() - 1));
    return row;
}

void CMyListCtrl::SetEntries(const std::vector<ChooserEntry>& entries)
{
    Freeze();
    DeleteAllItems();
    m_entries.clear();
    m_entries.reserve(entries.size());
    for (const ChooserEntry& entry : entries)
        OnInsertItem(entry);
    Thaw();
}

// The pointer leads into m_entries, so a later insertion or SetEntries can invalidate it; a row
// out of range gives null.
const ChooserEntry* CMyListCtrl::EntryAt(long row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    const auto index = static_cast<std::size_t>(GetItemData(row));
    return index < m_entries.size() ? &m_entries[index] : nullptr;
}

std::vector<std::string> CMyListCtrl::RowNames() const
{
    std::vector<std::string> names;
    for (long row = 0; row < GetItemCount(); ++row)
        if (const ChooserEntry* entry = EntryAt(row))
            names.push_back(entry->isFolder ? entry->name + "/" : entry->name);
    return names;
}
