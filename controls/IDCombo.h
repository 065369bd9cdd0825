#pragma once
// A combo box used through item data: each item carries an id, and
// selection and data exchange go by that id.

#include <wx/combobox.h>

#include <cstdint>

class CIDCombo : public wxComboBox
{
    wxDECLARE_DYNAMIC_CLASS(CIDCombo);

public:
    CIDCombo() = default;
    CIDCombo(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize)
        : wxComboBox(parent, id, wxString(), pos, size, 0, nullptr, wxCB_READONLY)
    {
    }

    int AddItem(const wxString& text, std::intptr_t data);
    // -1 also when the string table has no such entry.
    int AddStringResource(unsigned stringId, std::intptr_t data);
    int FindItemData(std::intptr_t value) const;
    int SelectItemData(std::intptr_t value);
    std::intptr_t GetSelectedItemData() const;
};

void DDX_CBItemData(bool saving, wxWindow* control, std::intptr_t& value);
