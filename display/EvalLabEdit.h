#pragma once
// "Enter Lab Color": one Lab colour typed by the user. The caller fills
// m_labL, m_labA, m_labB, shows it modally and reads them back after OK. The
// values are shown rounded to two decimals; OK refuses an L outside 0..100
// and an a or b outside -128..127 with the toolkit's range message.

#include <wx/dialog.h>

class CEvalLabEdit : public wxDialog
{
public:
    explicit CEvalLabEdit(wxWindow* parent);

    bool Validate() override;
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    double m_labL = 0;
    double m_labA = 0;
    double m_labB = 0;

private:
    // a, then b, then L: the order the values are taken.
    wxWindow* Field(int k) const;
    double m_shown[3] = {0, 0, 0}; // L, a, b as the validators hold them
};
