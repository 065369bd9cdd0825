#pragma once
// The profile editor's "Selective Color Edit" tool window: an ordered list
// of named selective colour edits, each a desired Lab colour that should
// print as another, with a lightness and a colour range around it. Both
// colours are set by sliders, by typing, by picking from the after image or
// from the colour-range view (CGlWnd), which shows a constant-lightness
// slice of the edited profile's gamut. Apply hands the list to the
// document. Closing only hides the window.

#include "editor/SelectiveEdit.h"
#include "editor/TweakToolWindow.h"

#include <wx/timer.h>

#include <list>
#include <vector>

class CColorSwatchButton;
class CGlMouseEvent;
class CGlWnd;
class CTweakDoc;
class CTweakFrame;
class wxChoice;
class wxMenu;
class wxPanel;
class wxSlider;
class wxStaticBox;
class wxTextCtrl;

inline constexpr int IDD_SELECTIVE_EDIT = 703;
inline constexpr int IDR_SELECTIVE_MODEL = 741;
inline constexpr int IDC_SEL_LIST = 5034;
inline constexpr int IDC_SEL_NEW = 5035;
inline constexpr int IDC_SEL_DELETE = 5036;
inline constexpr int IDC_SEL_APPLY = 5037;
inline constexpr int IDC_SEL_DESIRED_GROUP = 5125;
inline constexpr int IDC_SEL_PRINTED_GROUP = 5127;
inline constexpr int IDC_SEL_DESIRED_OUT = 5119;
inline constexpr int IDC_SEL_PRINTED_OUT = 5121;
inline constexpr int IDC_SEL_DESIRED_MODEL = 5230;
inline constexpr int IDC_SEL_PRINTED_MODEL = 5229;
inline constexpr int IDC_SEL_DESIRED_SWATCH = 5231;
inline constexpr int IDC_SEL_PRINTED_SWATCH = 5232;
inline constexpr int IDC_SEL_VIEW_FRAME = 5101;
inline constexpr int IDC_SEL_SLICE = 5110;
inline constexpr int IDC_SEL_SLICE_LABEL = 5102;
inline constexpr int IDC_SEL_RANGE_GROUP = 5261;
inline constexpr int IDC_SEL_LIGHTNESS_RANGE = 5111;
inline constexpr int IDC_SEL_COLOR_RANGE = 5112;
inline constexpr int IDC_SEL_LIGHTNESS_RANGE_EDIT = 5021;
inline constexpr int IDC_SEL_COLOR_RANGE_EDIT = 5022;
inline constexpr int IDC_SEL_STATUS = 5243;
inline constexpr int ID_SELECTIVE_LAB = 41567;
inline constexpr int ID_SELECTIVE_LCH = 41568;
// Channel sliders and edits, channel 0..2, per panel.
inline constexpr int kDesiredSliders[3] = {5104, 5103, 5030};
inline constexpr int kDesiredEdits[3] = {5025, 5024, 5023};
inline constexpr int kDesiredCaptions[3] = {5222, 5223, 5224};
inline constexpr int kPrintedSliders[3] = {5107, 5106, 5031};
inline constexpr int kPrintedEdits[3] = {5028, 5027, 5026};
inline constexpr int kPrintedCaptions[3] = {5227, 5226, 5225};
inline constexpr int kSelectiveStatusTimer = 1;
inline constexpr int kSelectiveStatusMs = 200;
inline constexpr int kMaxEditNumber = 400;

class CSelectiveEditDlg : public CTweakToolWindow
{
public:
    CSelectiveEditDlg(CTweakFrame* frame, const wxString& title, const wxString& placementName, bool closeBox);
    ~CSelectiveEditDlg() override;

    // The frame's calls.
    bool IsModified() const override { return m_bModified; }
    void ApplyChanges() override { ApplyEdits(false); }
    void Reload(bool reset) override;
    void PickAt(int x, int y) override { SetColorsFromImagePoint(x, y); }
    bool Show(bool show = true) override;

    // (Re)loads the list and the gamut slice from the active document;
    // false only when the slice could not be had.
    bool LoadFromDocument(bool force);
    // The swatches show colours through the document's Lab-to-monitor transform.
    void SetDisplayProfile();
    // Hands the list to the document; rebuild also rebuilds the edited
    // profile and the preview.
    void ApplyEdits(bool rebuild);
    // Takes the colour of image pixel (x, y) into the selected edit.
    void SetColorsFromImagePoint(int x, int y);

    // What a test reads.
    const std::list<SelectiveEdit>& GetEdits() const { return m_edits; }
    SelectiveEdit* GetSelectedEdit();
    CGlWnd* GetView() const { return m_pView; }
    wxPanel* GetPanel() const { return m_panel; }
    bool IsDesiredActive() const { return m_bDesiredActive; }
    bool IsDesiredLab() const { return m_bDesiredLab; }
    bool IsPrintedLab() const { return m_bPrintedLab; }
    bool IsReloadPending() const { return m_bReloadPending; }
    int GetBeeps() const { return m_nBeeps; }
    // The colour-model menu while it is up; null otherwise.
    wxMenu* GetShownMenu() const { return m_pShownMenu; }

private:
    CTweakDoc* Doc() const;
    wxWindow* Item(int id) const;
    wxSlider* Slider(int id) const;
    wxTextCtrl* Edit(int id) const;

    void BuildControls();
    void ClearList();
    void FillListBox(int select);
    void ShowSelectedEdit();
    void EnableEditControls(bool enable);
    bool UpdateModifiedState(bool modified);

    void OnNew();
    void OnDelete();
    void OnApply();
    void OnListSelect();
    void OnSlider(wxCommandEvent& event);
    void OnEditChange(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnModelButton(bool desired);
    void OnViewDown(CGlMouseEvent& event);
    void OnViewMove(CGlMouseEvent& event);
    void OnViewUp(CGlMouseEvent& event);
    void OnPanelLeftDown(wxMouseEvent& event);
    void OnChildLeftDown(wxMouseEvent& event);
    void OnStatusTimer(wxTimerEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnViewSetCursor(wxSetCursorEvent& event);

    void SetDesiredChannel(int channel, int value, bool writeEdit);
    void SetPrintedChannel(int channel, int value, bool writeEdit);
    void ShowDesired(const ColorValue* color, bool writeEdits);
    void ShowPrinted(const ColorValue* color, bool writeEdits);
    void ShowPanel(bool desired, const ColorValue* color, bool writeEdits);
    void SetLightnessRange(int value, bool writeEdit);
    void SetColorRange(int value, bool writeEdit);
    void SetSliceLightness(int lightness);
    void UpdateView();
    void SetActiveColor(bool desiredActive);
    void SetDesiredModel(bool lab);
    void SetPrintedModel(bool lab);
    void SetPanelModel(bool desired, bool lab);
    void SetColorsFromLab(const ColorValue& first, const ColorValue* second);
    void MoveSliceToActive();
    void Beep();
    int ControlIdAtPoint(const wxPoint& screen) const;
    void ShowStatusFor(int id);
    wxString ChannelLetter(bool lab, int channel) const;

    CTweakFrame* m_pFrame;
    wxPanel* m_panel = nullptr;
    CColorSwatchButton* m_desiredSwatch = nullptr;
    CColorSwatchButton* m_printedSwatch = nullptr;
    CGlWnd* m_pView = nullptr;
    std::list<SelectiveEdit> m_edits;
    bool m_bShowingSelection = false;
    bool m_bDesiredLab = true;
    bool m_bPrintedLab = true;
    bool m_bDesiredActive = true;
    bool m_bMenuForDesired = true;
    bool m_bSettingEdits = false;
    int m_lastStatusId = 0;
    bool m_bReloadPending = false;
    bool m_bDragging = false;
    wxTimer m_statusTimer;
    int m_nBeeps = 0;
    wxMenu* m_pShownMenu = nullptr;
};
