#pragma once
// The information page's two panels: the ICC header of a profile (captions
// 1086-1103 beside values 1002-1019), and the facts of a TIFF image
// (1020-1023) with the header of its embedded profile in group box 1085.

#include <wx/panel.h>

#include <cstdint>
#include <string>

class CDisplayItem;

class CSubHeaderDlg : public wxPanel
{
public:
    CSubHeaderDlg() : CSubHeaderDlg("IDD_SUB_HEADER") {}
    explicit CSubHeaderDlg(const char* templateName) : m_templateName(templateName) {}
    // Builds the panel from its template as a child of parent.
    bool Create(wxWindow* parent);

    virtual void ShowFields(bool show);
    virtual void ShowItem(CDisplayItem* item);

    // The text of value static id (1004-1018) for a header whose 32-bit
    // fields are in the machine's byte order.
    static std::string FormatHeaderField(const std::uint8_t header[128], int id);
    // The header's date and time in the user's locale.
    static std::string FormatCreationDate(const std::uint16_t dateTime[6]);

protected:
    void SetField(int id, const wxString& text);
    void SetField(int id, const std::string& text) { SetField(id, wxString::FromUTF8(text)); }
    wxWindow* Field(int id) const;
    virtual void SetCaptions();

private:
    const char* m_templateName;
};

class CSubImageDlg : public CSubHeaderDlg
{
public:
    CSubImageDlg() : CSubHeaderDlg("IDD_SUB_IMAGE") {}

    void ShowItem(CDisplayItem* item) override;
    void Clear();

protected:
    void SetCaptions() override;
};
