#pragma once
// "Choose a Color" (739): the colour of a fine-tune colour edit, typed as
// Lab or picked from the editor's after-editing image with an eyedropper
// that takes the pointer once it leaves the dialog, and the edit's name.
// Shows the colour on screen and as the edited profile's device values.
//
// The caller sets m_strName, m_bPercent and, for an existing colour,
// m_lab, m_display, m_device and m_bHasColor = 1; ShowModal (or DoModal)
// answers IDOK (1) or IDCANCEL (2), and after IDOK the caller reads
// m_strName, m_lab, m_display and m_device. Without image data it says so
// and answers IDCANCEL without showing itself.

#include "engine/CmsTypes.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>

class CColorSwatchButton;
class CTweakDoc;
class CTweakView;
class wxActivateEvent;
class wxTextCtrl;

inline constexpr int IDD_CHOOSE_COLOR = 739;
inline constexpr int IDB_CHOOSE_COLOR_ICON = 738;
inline constexpr int IDC_CHOOSE_SWATCH = 5181;
inline constexpr int IDC_CHOOSE_ICON = 5183;
inline constexpr int IDC_CHOOSE_NAME = 5184;
inline constexpr int IDC_CHOOSE_L = 5244;
inline constexpr int IDC_CHOOSE_A = 5245;
inline constexpr int IDC_CHOOSE_B = 5246;
inline constexpr int IDC_CHOOSE_VALUE_FIRST = 5195; // 5195 .. 5202
inline constexpr int IDC_CHOOSE_LETTER_FIRST = 5205; // 5205 .. 5212
inline constexpr int IDC_CHOOSE_GROUP = 5268;
inline constexpr int IDC_CHOOSE_NAME_GROUP = 5269;
inline constexpr int IDC_CHOOSE_NAME_LABEL = 5270;
inline constexpr int IDS_CHOOSE_NO_IMAGE = 5605;
inline constexpr int IDS_CHOOSE_PERCENT_LETTER = 5606;
inline constexpr int kChooseColorTimer = 777;
inline constexpr int kChooseColorNameMax = 26;

class CChooseColorDlg : public wxDialog
{
public:
    // doc: the editor document whose image and profile are used; null
    // takes the active editor's document when the dialog opens.
    explicit CChooseColorDlg(wxWindow* parent, CTweakDoc* doc = nullptr);
    ~CChooseColorDlg() override;

    int ShowModal() override;
    int DoModal() { return ShowModal(); }

    wxString m_strName;
    std::int32_t m_bPercent = 1;
    std::int32_t m_bHasColor = 0;
    ColorValue m_lab{};     // kind 7
    ColorValue m_display{}; // for the monitor
    ColorValue m_device{};  // the edited profile's device values

    // What a test may look at: the eyedropper holds the pointer, and the
    // cursor it shows (a pointer tool of the views, -1 the dialog's own).
    bool IsPicking() const { return m_bPicking; }
    int GetShownCursorTool() const { return m_nCursorTool; }
    bool IsTimerRunning() const { return m_timer.IsRunning(); }

private:
    // False when the image cannot be read (the dialog must not show).
    bool OnInitDialog();
    void UpdateColorDisplay(bool convert);
    void OnLabEdit(int id);
    void OnOK();
    void EndWith(int answer);
    void StopPicking(bool restartTimer);
    void ShowCursor(int tool);
    // The view (of this dialog's document) and image pixel under a screen
    // point; null outside the image.
    CTweakView* FindViewPoint(const wxPoint& screen, wxPoint* pixel) const;
    bool IsOwnWindow(const wxWindow* window) const;

    void OnTimer(wxTimerEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnCaptureChanged(wxMouseCaptureChangedEvent& event);
    void OnActivateApp(wxActivateEvent& event);

    CTweakDoc* m_pDoc = nullptr;
    CColorSwatchButton* m_swatch = nullptr;
    CColorSwatchButton* m_channelSwatch[8] = {};
    wxTextCtrl* m_edits[3] = {};
    std::int32_t m_kind = 0;
    int m_channels = 0;
    bool m_bSettingEdits = false;
    bool m_bPicking = false;
    int m_nCursorTool = -1;
    wxTimer m_timer;
};
