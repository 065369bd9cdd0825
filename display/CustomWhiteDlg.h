#pragma once
// "Custom White Point": a white given as a colour temperature (1000 to
// 15000 K) or as CIE x, y. The radio choice enables its fields; OK checks
// the enabled ones, and an x, y that is no chromaticity (x and y above 0,
// x + y below 1) is refused, since a display cannot aim at it. The caller
// fills the values and the by-temperature flag and reads them after OK.

#include <wx/dialog.h>

class wxRadioButton;
class wxTextCtrl;

class CCustomWhiteDlg : public wxDialog
{
public:
    CCustomWhiteDlg(wxWindow* parent, int byTemperature);

    bool TransferDataToWindow() override;
    bool Validate() override;
    bool TransferDataFromWindow() override;

    unsigned m_temperature = 6500;
    double m_x = 0.3127;
    double m_y = 0.3290;
    int m_byTemperature = 1;

private:
    void EnableFields();
    wxRadioButton* Radio(bool temperature) const;
    wxTextCtrl* Edit(const char* name) const;

    double m_fields[3] = {6500, 0.3127, 0.3290}; // temperature, x, y as the validators hold them
};
