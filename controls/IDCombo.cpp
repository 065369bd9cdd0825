/*
 * Keeps an integer in the client data pointer of each item, so callers find, select and exchange
 * items by that integer and not by position. DDX_CBItemData builds on the same lookups to move the
 * value into or out of the control.
 */
#include "controls/IDCombo.h"

#include "core/wx/ResourceModule.h"

wxIMPLEMENT_DYNAMIC_CLASS(CIDCombo, wxComboBox);

int CIDCombo::AddItem(const wxString& text, std::intptr_t data)
{
    const int index = Append(text);
    if (index < 0)
        return -1;
    SetClientData(static_cast<unsigned>(index), reinterpret_cast<void*>(data));
    return index;
}

int CIDCombo::AddStringResource(unsigned stringId, std::intptr_t data)
{
    wxString text;
    if (!LoadStringResource(stringId, text))
        return -1;
    return AddItem(text, data);
}

int CIDCombo::FindItemData(std::intptr_t value) const
{
    // GetClientData asserts on a list without untyped data, as it is before the first AddItem.
    if (!HasClientUntypedData())
        return -1;
    for (unsigned i = 0; i < GetCount(); ++i)
        if (reinterpret_cast<std::intptr_t>(GetClientData(i)) == value)
            return static_cast<int>(i);
    return -1;
}

int CIDCombo::SelectItemData(std::intptr_t value)
{
    const int index = FindItemData(value);
    // An unknown value gives -1, which clears the selection.
    SetSelection(index);
    return index;
}

std::intptr_t CIDCombo::GetSelectedItemData() const
{
    const int sel = GetSelection();
    // 0 also stands for no selection, so an item stored with 0 cannot be told apart from it.
    if (sel < 0 || !HasClientUntypedData())
        return 0;
    return reinterpret_cast<std::intptr_t>(GetClientData(static_cast<unsigned>(sel)));
}

void DDX_CBItemData(bool saving, wxWindow* control, std::intptr_t& value)
{
    auto* combo = dynamic_cast<CIDCombo*>(control);
    if (!combo)
        return;
    if (saving)
        value = combo->GetSelectedItemData();
    else
        combo->SelectItemData(value);
}
