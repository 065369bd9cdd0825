#pragma once
// The default-profiles dialog: the default RGB, CMYK and Lab profiles
// chosen from the colour folder (or the current ones where they lie
// elsewhere). OK writes the chosen paths into the application object.

#include <wx/dialog.h>

class CTComboBox;

class CDlgDefaultProfiles : public wxDialog
{
public:
    explicit CDlgDefaultProfiles(wxWindow* parent);
    bool TransferDataFromWindow() override;

    CTComboBox* GetList(int n) const { return m_lists[n]; }

private:
    CTComboBox* m_lists[3] = {};
};
