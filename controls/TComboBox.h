#pragma once
// A combo box and a list box whose items carry a hidden tag string: the
// description is shown, the tag (a path, a key) is what the program keeps.
// Tags are owned by the control (client objects): freed with their item, on
// Clear and when the window goes.

#include <wx/combobox.h>
#include <wx/listbox.h>

namespace tagged_detail {

wxString ItemTag(const wxItemContainer& box, int index);
int FindTag(const wxItemContainer& box, const char* tag, bool caseSensitive);
void SetTag(wxItemContainer& box, int index, const char* tag);

} // namespace tagged_detail

class CTComboBox : public wxComboBox
{
    wxDECLARE_DYNAMIC_CLASS(CTComboBox);

public:
    CTComboBox() = default;
    CTComboBox(wxWindow* parent, wxWindowID id, long style = wxCB_READONLY, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize)
        : wxComboBox(parent, id, wxString(), pos, size, 0, nullptr, style)
    {
    }

    int AddTaggedString(const char* text, const char* tag);
    int InsertTaggedString(int position, const char* text, const char* tag);
    wxString GetSelectedTag() const { return GetItemTag(GetSelection()); }
    wxString GetItemTag(int index) const { return tagged_detail::ItemTag(*this, index); }
    int FindTag(const char* tag, bool caseSensitive) const { return tagged_detail::FindTag(*this, tag, caseSensitive); }
    int SelectTag(const char* tag, bool caseSensitive);
};

class CTListBox : public wxListBox
{
    wxDECLARE_DYNAMIC_CLASS(CTListBox);

public:
    CTListBox() = default;
    CTListBox(wxWindow* parent, wxWindowID id, long style = 0, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize)
        : wxListBox(parent, id, pos, size, 0, nullptr, style)
    {
    }

    int AddTaggedString(const char* text, const char* tag);
    int InsertTaggedString(int position, const char* text, const char* tag);
    wxString GetSelectedTag() const { return GetItemTag(GetSelection()); }
    wxString GetItemTag(int index) const { return tagged_detail::ItemTag(*this, index); }
    int FindTag(const char* tag, bool caseSensitive) const { return tagged_detail::FindTag(*this, tag, caseSensitive); }
    int SelectTag(const char* tag, bool caseSensitive);
};

// Exchanges a combo box's selection by tag: saving reads the selected tag,
// loading selects it (or clears the selection). Ignored for other controls.
void DDX_TagCombo(bool saving, wxWindow* control, wxString& tag, bool caseSensitive);
