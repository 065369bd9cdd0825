#pragma once
// "Profile White Point" (746): the media white ('wtpt') of the profile
// being edited, the unedited profile's white ("Before") beside the edited
// one ("After"), each in Lab or LCh with a colour patch; the After values
// are set with sliders, edits and spin buttons and OK writes them through
// the document. A white whose X, Y or Z would not be above zero is refused
// with a message and the dialog stays open.
//
// CWhitePointToolWindow is the frame's tool window of this kind: it keeps
// the dialog for the frame's life and runs it modally on each use.

#include "editor/TweakToolWindow.h"

#include <wx/dialog.h>

#include <cstdint>

class CSolidColorStatic;
class CTweakDoc;
class CTweakFrame;
class wxChoice;
class wxSlider;
class CUpDownButton;
class wxTextCtrl;

inline constexpr int IDD_PROFILE_WHITE_POINT = 746;
inline constexpr int IDC_WP_BEFORE_KIND = 5283;
inline constexpr int IDC_WP_AFTER_KIND = 5284;
inline constexpr int IDC_WP_AFTER_SLIDER = 5285; // .. 5287
inline constexpr int IDC_WP_AFTER_EDIT = 5288;   // .. 5290
inline constexpr int IDC_WP_AFTER_SPIN1 = 5291;
inline constexpr int IDC_WP_AFTER_SPIN2 = 5292;
inline constexpr int IDC_WP_AFTER_SPIN3 = 5294;
inline constexpr int IDC_WP_BEFORE_LABEL = 5296; // .. 5298
inline constexpr int IDC_WP_AFTER_LABEL = 5299;  // .. 5301
inline constexpr int IDC_WP_BEFORE_VALUE = 5302; // .. 5304
inline constexpr int IDC_WP_BEFORE_PATCH = 5305;
inline constexpr int IDC_WP_AFTER_PATCH = 5306;
inline constexpr int IDC_WP_RESET = 5019;

class CProfileWhitePointDlg : public wxDialog
{
public:
    // doc: the document to read and write; null takes the active editor's.
    explicit CProfileWhitePointDlg(wxWindow* parent, CTweakDoc* doc = nullptr);

    // Rebuilds the controls, loads both whites and runs modally: IDOK (1)
    // after a white was written, else IDCANCEL (2).
    int DoModal();

    int afterValues[3] = {};
    int beforeValues[3] = {};
    std::int32_t beforeKind = 256;
    std::int32_t afterKind = 256;
    double uneditedWhitePoint[3] = {};

private:
    CTweakDoc* Document() const;
    void OnInitDialog();
    void Load();
    void OnBeforeKindChanged();
    void OnAfterKindChanged();
    void OnEditChanged();
    void OnSliderMoved();
    void OnSpin(int channel, int step);
    void OnReset();
    void OnOK();
    void OnCancel();
    void SetRanges();
    void SetSliderPositions();
    void ComputeBeforeValues();
    void ComputePatchColors();
    void SetLabels();
    void FillControls();
    void AfterLab(double* lab) const;
    void EndWith(int answer);

    CTweakDoc* m_pDoc = nullptr;
    wxChoice* m_beforeKindList = nullptr;
    wxChoice* m_afterKindList = nullptr;
    CSolidColorStatic* m_beforePatch = nullptr;
    CSolidColorStatic* m_afterPatch = nullptr;
    wxSlider* m_sliders[3] = {};
    wxTextCtrl* m_edits[3] = {};
    CUpDownButton* m_spins[3] = {};
    bool m_bFilling = false;
};

class CWhitePointToolWindow : public CTweakToolWindow
{
public:
    CWhitePointToolWindow(CTweakFrame* frame, int which, const wxString& title, const wxString& placementName,
                          bool closeBox);
    int RunModal() override;
    CProfileWhitePointDlg* GetDialog() const { return m_dialog; }

private:
    CTweakFrame* m_pFrame = nullptr;
    CProfileWhitePointDlg* m_dialog = nullptr;
};
