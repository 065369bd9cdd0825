#pragma once
// Two tabs of the printer options page: how extra colourants come into the
// profile ("Spot Color") and the lookup-table settings ("Table Options").
// Both keep their values in the printer document; the host page drives the
// exchange when tabs change.

#include "wizard/SubPageDlg.h"
#include "controls/SliderBuddy.h"
#include "core/Curve.h"

class CCurveWindowEx;
class wxWindow;
class CIDCombo;
class wxPanel;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

enum : int
{
    IDD_TABLE_OPT = 584,
    IDD_SPOT_OPT = 586,
    IDC_SPOT_CURVE = 1074,
    IDC_L_LABEL = 1010,
    IDC_AXIS_NUMBER = 1152,
    IDC_SPOT_COMBO = 1308,
    IDC_TABLE_COMBO = 1309,
    IDC_VALUE_16 = 1328,
    IDC_VALUE_8 = 1329,
    IDC_INTENT_COMBO = 1330,
    IDC_INTENT_DESCRIPTION = 1331,
    IDC_AXIS_PATTERN = 1347,
    IDC_HUE_SLIDER = 1348,
    IDC_HUE_EDIT = 1350,
    IDC_SAT_SLIDER = 1351,
    IDC_SAT_EDIT = 1352,
    IDC_LIGHT_TEXT = 1374,
    IDC_LIGHT_TEXT2 = 1375,
    IDC_INK_LABEL = 1376,
    IDC_SPOT_LABEL = 1462,
    IDC_HUE_GROUP = 1463,
    IDC_HUE_TEXT = 1464,
    IDC_SAT_GROUP = 1465,
    IDC_SAT_TEXT = 1466,
    IDC_LIGHT_GROUP = 1467,
    IDC_INTENT_GROUP = 1470,
    IDC_INTENT_TEXT = 1471,
    IDC_TABLE_GROUP = 1472,
    IDC_TABLE_TEXT1 = 1473,
    IDC_TABLE_TEXT2 = 1474,
    IDC_VALUE_GROUP = 1475,
    IDC_VALUE_TEXT = 1476,
    WM_SPOT_CURVE = 0x400 + 172, // the curve window's notification message
};

class CSpotOptSubDlg : public CSubPageDlg
{
public:
    explicit CSpotOptSubDlg(CPageDialog* host);
    int GetTemplateId() override { return IDD_SPOT_OPT; }
    void ExchangeDocData(bool load) override;
    void ActivateSubPage(bool active) override;
    void DoDataExchange(bool save);
    void UpdateData(bool save) { DoDataExchange(save); }
    void LoadChannelCurve(int channel);
    void SaveChannelCurve(int channel);
    void CreateAxisLabels();
    // The channel the page works on: 4 and up, below the channel count.
    int ChannelInForce();
    CCurveWindowEx* GetCurveWindow() const { return m_pCurve; }

    wxStaticText* m_pInkLabel = nullptr;
    wxTextCtrl* m_pSaturationEdit = nullptr;
    wxSlider* m_pSaturationSlider = nullptr;
    CCurveWindowEx* m_pCurve = nullptr;
    wxStaticText* m_pLabelPattern = nullptr;
    CIDCombo* m_pSpotCombo = nullptr;
    wxTextCtrl* m_pHueEdit = nullptr;
    wxSlider* m_pHueSlider = nullptr;
    int m_nHueRange = 0;
    int m_nSaturationRange = 0;
    int m_nChannel = 0;
    CSliderBuddy m_saturationBuddy;
    CSliderBuddy m_hueBuddy;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;

private:
    void OnChannelChange();
    void OnCurveNotify(class CCurveNotifyEvent& event);
};

// Sampling callback of the option panes' curves: the document's
// interpolation, with the curve run out flat to both ends. userData is the
// pane as a CPageDialog*. 0 lets the window sample itself.
int DocumentCurveSampler(const CurvePoint* points, int count, int range, CurvePoint* samples, int sampleCount,
                         void* page);

// The twelve axis numbers of a 0..100 curve graph (L* 100..0 below, %K or
// %ink 0..100 left), sized and set in the font of the hidden pattern label.
void CreateCurveAxisLabels(wxWindow* curve, wxStaticText* pattern);

// Loads a template of the options panes with the ids these panes use.
bool LoadOptionPaneTemplate(wxWindow* parent, const char* name, wxPanel*& out);

class CTableOptSubDlg : public CSubPageDlg
{
public:
    explicit CTableOptSubDlg(CPageDialog* host);
    int GetTemplateId() override { return IDD_TABLE_OPT; }
    void ExchangeDocData(bool load) override;
    void ActivateSubPage(bool active) override;
    void DoDataExchange(bool save);
    void UpdateData(bool save) { DoDataExchange(save); }
    void UpdateIntentDescription();

    CIDCombo* m_pTableSizeBox = nullptr;
    int m_nBitDepth = -1;
    wxStaticText* m_pIntentText = nullptr;
    CIDCombo* m_pIntentBox = nullptr;
    int m_nTableSize = 0;
    int m_nRenderingIntent = 0;
    bool m_bIntentControls = true;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
};
