#pragma once
// An owner-drawn combo box whose items carry a name key and a 64-bit value,
// may be disabled (grey, never left selected), may end in a separator line
// and may be drawn bold (1), italic (2) or underlined (4). The list fits its
// items when they are few. Item texts may be string-table ids (< 0x10000).

#include <wx/clntdata.h>
#include <wx/odcombo.h>

#include <cstdint>
#include <map>

struct SuperComboItem : public wxClientData
{
    wxString name;
    std::int64_t value = 0;
    bool separator = false;
    bool disabled = false;
    std::uint16_t style = 0;
};

class CSuperComboBox : public wxOwnerDrawnComboBox
{
    wxDECLARE_DYNAMIC_CLASS(CSuperComboBox);
    // Templates create the box without our Create: the selection check is
    // in the class's table.
    wxDECLARE_EVENT_TABLE();

public:
    enum { kBold = 1, kItalic = 2, kUnderline = 4 };

    CSuperComboBox() = default;
    CSuperComboBox(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

    int AddStringItem(const wxString& text, const wxString& name);
    int InsertStringItem(int index, const wxString& text, const wxString& name);
    int AddValueItem(const wxString& text, std::int64_t value);
    // String-table forms.
    int AddStringItem(unsigned textId, const wxString& name);
    int AddValueItem(unsigned textId, std::int64_t value);

    int SetItemSeparator(int index, bool separator);
    int SetItemStyle(int index, std::uint16_t style);
    bool EnableItem(int index, bool enable);
    bool SetItemValue(int index, std::int64_t value);
    wxString GetSelectedName() const;
    std::int64_t GetSelectedValue() const;
    int FindItemByName(const wxString& name, bool caseSensitive) const;
    int FindItemByValue(std::int64_t value) const;
    int SelectItemByName(const wxString& name, bool caseSensitive);
    int SelectItemByValue(std::int64_t value);
    int SetCurSel(int index);
    int GetLastValidSelection() const { return m_nLastValidSel; }
    void SetDefaultValue(int value) { m_nDefaultValue = value; }

    SuperComboItem* GetItem(int index) const;
    int MeasureItemHeight(int index) const;
    wxFont GetStyleFont(std::uint16_t style) const;
    std::size_t GetCachedFontCount() const { return m_fonts.size(); }

protected:
    void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
    wxCoord OnMeasureItem(size_t item) const override;
    wxCoord OnMeasureItemWidth(size_t) const override { return 100; }
    void OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const override;

private:
    void OnSelect(wxCommandEvent& event);

    int m_nDefaultValue = -1;
    mutable std::map<std::uint16_t, wxFont> m_fonts;
    int m_nLastValidSel = -1;
};

// Exchanges a value through a CSuperComboBox, or the selection index through
// any other item control.
void DDX_SuperComboValue(bool saving, wxWindow* control, std::int64_t& value);
