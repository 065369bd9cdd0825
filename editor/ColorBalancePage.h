#pragma once
// The colour-balance page: shifts the output's colour in the a*/b* plane
// for one of four tonal zones at a time. A round adjuster over a picture of
// the plane holds a cross the user drags or nudges with eight arrow-shaped
// buttons; Apply gives the zone's offsets to the document.

#include "controls/ControlRegion.h"
#include "editor/PalettePage.h"

class CArrowCtrl;
class CArrowCtrlEvent;
class CRegionButton;
class wxNotebook;
class wxRadioButton;
class wxStaticText;

class CColorBalancePage : public CPalettePage
{
public:
    // Control ids.
    enum : int
    {
        IDC_BAL_UP = 5002,
        IDC_BAL_DOWN = 5004,
        IDC_BAL_RIGHT = 5006,
        IDC_BAL_LEFT = 5008,
        IDC_BAL_UP_LEFT = 5010,
        IDC_BAL_UP_RIGHT = 5012,
        IDC_BAL_DOWN_LEFT = 5014,
        IDC_BAL_DOWN_RIGHT = 5016,
        IDC_BAL_RESET = 5019,
        IDC_BAL_APPLY = 5037,
        IDC_BAL_ADJUSTER = 5135,
        IDC_BAL_OVERALL = 5136,
        IDC_BAL_HIGHLIGHT = 5137,
        IDC_BAL_MIDTONE = 5138,
        IDC_BAL_SHADOW = 5139,
        IDC_BAL_A = 5145,
        IDC_BAL_B = 5147,
        IDC_BAL_ZONE_TAB = 5148,
        IDC_BAL_HOVER_A = 5155,
        IDC_BAL_HOVER_B = 5158,
    };
    // Templates: zones as radio buttons, on tabs, and the Editing Tools' form.
    enum : int
    {
        IDD_COLOR_BALANCE = 5122,
        IDD_COLOR_BALANCE_TABS = 5126,
        IDD_COLOR_BALANCE_COMBO = 5130,
    };
    // The adjuster's reports.
    enum : unsigned
    {
        kChangeMessage = 0x400 + 180,
        kHoverMessage = 0x400 + 181,
    };

    explicit CColorBalancePage(CTweakFrame* frame);
    ~CColorBalancePage() override;
    bool Create(wxWindow* parent, int templateId);

    void LoadFromDocument() override;
    void ApplyToDocument(bool updateView) override;

    // The engine's code of a zone (by its radio button's id), -1 if none.
    static int ZoneCode(int zone);

    CRegionButton* m_btnDown = nullptr;
    CRegionButton* m_btnDownLeft = nullptr;
    CRegionButton* m_btnDownRight = nullptr;
    CRegionButton* m_btnUp = nullptr;
    CRegionButton* m_btnUpLeft = nullptr;
    CRegionButton* m_btnUpRight = nullptr;
    CRegionButton* m_btnLeft = nullptr;
    CRegionButton* m_btnRight = nullptr;
    wxNotebook* m_tabZone = nullptr;
    wxRadioButton* m_radioZone[4] = {};
    CArrowCtrl* m_adjuster = nullptr;
    int m_zone = IDC_BAL_OVERALL;
    bool m_backgroundReady = false;
    int m_tabZoneIds[4] = {};
    unsigned m_zoneBitmapIds[4] = {723, 725, 724, 722};
    int m_pictureSize = 139;
    int m_pictureInnerSize = 123;

private:
    void OnInitDialog();
    void ShapeNudgeButtons();
    void BuildZoneBackground(int zone);
    void SetUpZoneSelector();
    void ChangeZone(int newZone);
    void ShowValues(double a, double b);
    void UpdateButtons(bool enableApply);
    void OnAdjuster(CArrowCtrlEvent& event);
    void OnNudge(int dx, int dy);
    void OnReset();
    void OnTabChanged(int page);

    wxStaticText* Text(int id) const;
    // The a and b of a cross offset, and of the cross.
    bool ValueAt(const RegionPoint& offset, double* a, double* b) const;
    bool ReadCross(double* a, double* b) const;

    wxWindow* m_zoneContent = nullptr; // on tabs: the controls' panel, under the selected tab
};
