#pragma once
// "Advanced Options": lowers the total-ink limit of the colour patch target
// with a slider. The caller sets the range and value before running it and
// reads the value only after OK.

#include <wx/dialog.h>

class wxSlider;

enum : int
{
    IDD_INK_LIMIT = 552,
    IDC_INK_LIMIT_SLIDER = 1317,
    IDC_INK_LIMIT_TICK0 = 1318, // five tick labels, 1318..1322
    IDC_INK_LIMIT_VALUE = 1332,
    IDC_INK_LIMIT_GROUP = 1522,
    IDC_INK_LIMIT_TEXT = 1523,
    IDC_INK_LIMIT_GUIDE = 1524,
};

class CInkLimitDlg : public wxDialog
{
public:
    explicit CInkLimitDlg(wxWindow* parent);

    int ShowModal() override;

    int m_nMinimum = 0;
    int m_nMaximum = 400;
    int m_nValue = 400;

private:
    void OnInitDialog();
    void OnSlider(wxCommandEvent& event);
    void ShowValue();
    // Centres the tick labels under their ticks; the track's ends lie half a
    // thumb inside the slider's edges.
    void PlaceTickLabels();

    wxSlider* m_slider = nullptr;
};
