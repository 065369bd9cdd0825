#pragma once
// The "Ink Control" pane of the print-options page: automatic or manual
// black generation (UCR or GCR with a level or a custom curve), Intelligent
// Black, the maximum black and total ink, and named sets of these settings
// kept as black-generation files (*.bgd) in the preference folder. The pane
// works on its own copy; the host moves it to and from the document.

#include "wizard/SubPageDlg.h"
#include "controls/SliderBuddy.h"
#include "core/Curve.h"
#include "core/Outcome.h"
#include "printer/model/BlackCurveShape.h"

#include <functional>

class CCurveNotifyEvent;
class CCurveWindowEx;
class CSuperComboBox;
class wxCheckBox;
class wxRadioButton;
class wxSlider;
class wxSpinEvent;
class wxStaticText;
class wxTextCtrl;

enum : int
{
    IDD_INK_CONTROL_OPT = 585,
    IDC_INKSET_LABEL = 1010,
    IDC_BLACK_CURVE = 1074,
    IDC_INK_L_LABEL = 1123,
    IDC_INK_LEVEL_LABEL = 1124,
    IDC_INK_TEXT1 = 1125,
    IDC_INK_TEXT2 = 1126,
    IDC_INK_TYPE_LABEL = 1127,
    IDC_GCR_PERCENT = 1128,
    IDC_GCR_MIN = 1129,
    IDC_GCR_MAX = 1130,
    IDC_GCR_LABEL = 1131,
    IDC_INK_K_LABEL = 1132,
    IDC_INK_CURVE_LABEL = 1133,
    IDC_INK_AXIS_NUMBER = 1152,
    IDC_BLACK_LEVEL = 1307,
    IDC_MAX_INK_EDIT = 1315,
    IDC_AUTO_BLACK = 1334,
    IDC_UCR = 1338,
    IDC_GCR = 1339,
    IDC_GCR_SLIDER = 1340,
    IDC_GCR_EDIT = 1341,
    IDC_MAX_BLACK_EDIT = 1342,
    IDC_BLACK_START_EDIT = 1343,
    IDC_MAX_BLACK_SPIN = 1344,
    IDC_MAX_INK_SPIN = 1345,
    IDC_AUTO_CURVE_LABEL = 1346,
    IDC_INK_AXIS_PATTERN = 1347,
    IDC_BLACK_START_SPIN = 1349,
    IDC_INKSET_COMBO = 1356,
    IDC_MAX_BLACK_SLIDER = 1357,
    IDC_BLACK_START_SLIDER = 1358,
    IDC_PRESERVE_GAMUT = 1384,
    WM_BLACK_CURVE = 0x400 + 171, // the curve window's notification message
};

// Black types of the level list.
enum : int
{
    kBlackNone = 1,
    kBlackLight = 3,
    kBlackMedium = 4,
    kBlackHeavy = 5,
    kBlackCustom = 7,
    kBlackUCR = 8,
};

// Name keys of the fixed ink-set entries.
inline constexpr const char* kInkSetDefault = "xxxxxDefaultInk";
inline constexpr const char* kInkSetCustom = "xxxxxCustomInk";
inline constexpr const char* kInkSetImport = "xxxxxImportInk";
inline constexpr const char* kInkSetExport = "xxxxxExportInk";

class CInkControlOptSubDlg : public CSubPageDlg
{
public:
    explicit CInkControlOptSubDlg(CPageDialog* host);
    ~CInkControlOptSubDlg() override;
    int GetTemplateId() override { return IDD_INK_CONTROL_OPT; }
    void ExchangeDocData(bool load) override;
    void ActivateSubPage(bool active) override;
    void OnPerceptualChange() override;
    void DoDataExchange(bool save);
    void UpdateData(bool save) { DoDataExchange(save); }

    virtual void EnableInkControls(bool enableAll);
    // Failures carry the reason that the message (unless quiet) shows under
    // its text.
    virtual COutcome SaveBlackGeneration(const wxString& path, bool quiet);
    virtual COutcome LoadBlackGeneration(const wxString& path, bool quiet);
    virtual void ReloadPerceptualOptions();

    // The host's reload of its perceptual pane (after Default or a loaded
    // file changed contrast or saturation).
    std::function<void()> m_reloadPerceptual;

    // State, public for the host and tests.
    int m_bAutoBlack = 0;
    int m_bPreserveGamut = 0;
    int m_nSeparation = 1; // 0 UCR, 1 GCR
    int m_nGCRPercent = 0;
    int m_nBlackType = kBlackLight;
    int m_nGCRBlackType = kBlackLight;
    int m_nMaxBlack = 0;
    int m_nMaxInk = 100;
    int m_nMaxInkBeforeEdit = 100; // what a refused entry goes back to
    BlackCurvePoints m_customPoints;
    bool m_bCurveDirty = false;
    bool m_bUpdating = false;
    bool m_bBlackStartUpdating = false;
    wxString m_strInkSetName;
    wxString m_strStashPath;

    CSuperComboBox* GetInkSetCombo() const { return m_pInkSets; }
    CSuperComboBox* GetLevelCombo() const { return m_pLevel; }
    CCurveWindowEx* GetCurveWindow() const { return m_pCurve; }
    // Selects the entry of a .bgd file, adding it in title order when missing.
    void SelectFileEntry(const wxString& path);
    // The maximum total ink typed is a whole number from 100 to the ink
    // ceiling; otherwise the user is told the range, the value in use is
    // shown again and the edit is focused (false).
    bool ValidateMaxInk();
    // Whether the edit holds such a number (value receives it); true without
    // the edit.
    bool MaxInkTextValid(int* value = nullptr);

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void FillLevelCombo();
    void FillInkSetCombo();
    void SwitchToCustom();
    void ReadCurveBack(bool forced);
    void RefreshBlackCurve(bool keepPoint, bool applyBlackStart);
    void SyncBlackStart();
    int CeilingInk();
    void OnLevelChange(int oldType);
    void OnSeparation(bool ucr);
    void OnAutoBlack();
    void OnMaxBlackText();
    void OnBlackStartText();
    void OnMaxInkText();
    void OnMaxInkFocusLost();
    void RefuseMaxInk();
    void OnInkSetChange();
    void OnCurveNotify(CCurveNotifyEvent& event);
    void OnSpin(wxSpinEvent& event, int delta);
    bool RunExport();
    bool RunImport();
    void RemoveStash();
    void SetEditInt(wxTextCtrl* edit, int value);

    wxCheckBox* m_pAuto = nullptr;
    wxCheckBox* m_pPreserve = nullptr;
    wxRadioButton* m_pUCR = nullptr;
    wxRadioButton* m_pGCR = nullptr;
    wxSlider* m_pGCRSlider = nullptr;
    wxTextCtrl* m_pGCREdit = nullptr;
    CSuperComboBox* m_pLevel = nullptr;
    CSuperComboBox* m_pInkSets = nullptr;
    wxTextCtrl* m_pMaxBlackEdit = nullptr;
    wxSlider* m_pMaxBlackSlider = nullptr;
    wxTextCtrl* m_pMaxInkEdit = nullptr;
    wxTextCtrl* m_pBlackStartEdit = nullptr;
    wxSlider* m_pBlackStartSlider = nullptr;
    CCurveWindowEx* m_pCurve = nullptr;
    wxStaticText* m_pAutoLabel = nullptr;
    CSliderBuddy m_gcrBuddy;
    CSliderBuddy m_maxBlackBuddy;
    CSliderBuddy m_blackStartBuddy;
};
