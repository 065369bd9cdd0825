#pragma once
// The perceptual-options pane of the print-options page: perceptual gamut
// compression of contrast and saturation (shown -50..50, kept 0..100 with
// 50 meaning no change) and the neutralization of the gray axis (0..100).

#include "wizard/SubPageDlg.h"
#include "controls/SliderBuddy.h"

#include <functional>

class wxCheckBox;
class wxSlider;
class wxTextCtrl;

enum : int
{
    IDD_ADVANCED_OPT = 583,
    IDC_CONTRAST_SLIDER = 1081,
    IDC_SATURATION_SLIDER = 1083,
    IDC_CONTRAST_EDIT = 1084,
    IDC_SATURATION_EDIT = 1086,
    IDC_GRAY_SLIDER = 1088,
    IDC_GRAY_EDIT = 1090,
    IDC_PERCEPTUAL_TEXT = 1367,
    IDC_NEUTRAL_PAPER = 1383,
    IDC_PAPER_TEXT = 1395,
    IDC_HINT_TEXT = 1396,
    IDC_PAPER_GROUP = 1477,
    IDC_GRAY_LABEL = 1478,
    IDC_PERCEPTUAL_GROUP = 1479,
    IDC_CONTRAST_LABEL = 1480,
    IDC_SATURATION_LABEL = 1482,
    IDC_HINT_LABEL = 1483,
};

class CAdvancedOptSubDlg : public CSubPageDlg
{
public:
    explicit CAdvancedOptSubDlg(CPageDialog* host);
    int GetTemplateId() override { return IDD_ADVANCED_OPT; }
    void ExchangeDocData(bool load) override;
    // Reloads the controls from the exchange values when reload is set.
    bool RefreshSubPage(bool reload) override;
    void DoDataExchange(bool save);

    wxTextCtrl* m_saturationEdit = nullptr;
    wxSlider* m_saturationSlider = nullptr;
    wxSlider* m_contrastSlider = nullptr;
    wxSlider* m_grayAxisSlider = nullptr;
    wxTextCtrl* m_contrastEdit = nullptr;
    wxTextCtrl* m_grayAxisEdit = nullptr;
    int m_bNeutralizePaper = 0;
    int m_nContrastPos = 0;
    int m_nSaturationPos = 0;
    int m_nGrayAxisPos = 0;
    CSliderBuddy m_saturationBuddy;
    CSliderBuddy m_contrastBuddy;
    CSliderBuddy m_grayAxisBuddy;
    bool m_bInExchange = false;
    // Told of every change the user makes (the print-options page passes it
    // on to its ink-control pane).
    std::function<void()> m_onChange;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;

private:
    void AnnounceChange();
    void OnEditChange(wxCommandEvent& event);
    void OnScroll(wxScrollEvent& event);
};
