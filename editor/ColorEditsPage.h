#pragma once
// The Fine Tune window's "Colors" page: named colour edits, each a source
// colour with a lightness and a colour range around it that is to print
// with the target's device values. Apply gives the whole list to the
// document; the check box shows the selected edit's range in the after view.

#include "editor/ColorEdit.h"
#include "editor/FineTuneDlg.h"

#include <list>
#include <string>

class CColorSwatchButton;
class wxButton;
class wxCheckBox;
class wxListBox;
class wxSlider;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;

// Makes a round channel swatch above a header text, centred on the text as
// the header's font draws it; null without a header or parent.
CColorSwatchButton* CreateSwatchAbove(wxWindow* header, wxWindow* parent);

// What the Choose a Color dialog is asked and answers.
struct ChooseColorRequest
{
    std::string name;
    bool percent = true;
    bool hasColor = false;
    ColorValue lab{};
    ColorValue display{};
    ColorValue device{};
};
// Runs the dialog modally; true on OK with the request holding its answer.
bool RunChooseColor(wxWindow* parent, ChooseColorRequest& request);

class CColorEditsPage : public CFineTunePage
{
public:
    explicit CColorEditsPage(CTweakFrame* frame);
    ~CColorEditsPage() override;
    bool Create(wxWindow* parent);

    void Reload() override;
    void FitLayout() override;
    bool IsModified() const override { return m_bModified; }
    void Apply(bool rebuild) override;
    bool WasApplied() const { return m_bAppliedSinceShown; }
    void SetApplied(bool applied) { m_bAppliedSinceShown = applied; }
    void ClearModified() { m_bModified = false; }

    void PickColorAt(bool afterView, int x, int y);
    void EndPreview();
    void SetRangeMaskPreview(bool on);
    // The default name a new edit gets.
    std::string DefaultName() const;

    const std::list<ColorEdit>& GetEdits() const { return m_edits; }
    ColorEdit* GetSelected();
    bool IsPercent() const { return m_bPercent; }
    bool IsPreviewDirty() const { return m_bPreviewDirty; }
    int GetMinWidth() const { return m_nMinWidth; }
    int SwatchCount() const;
    // The page came up: picking follows its state.
    void UpdateFrameToolsShown() { UpdateFrameTools(false); }

    // The Choose a Color dialog the page runs (a test may answer instead).
    using ChooseHook = bool (*)(wxWindow* parent, ChooseColorRequest& request);
    static ChooseHook s_chooseHook;

private:
    void FillList(int selection);
    void ShowSelection();
    void SetTarget(const ColorValue& color);
    void SetSource(const ColorEdit& edit);
    void SetLightnessRange(int value, bool writeEdit);
    void SetColorRange(int value, bool writeEdit);
    bool SetModified(bool modified);
    void UpdateResetButton();
    void UpdateFrameTools(bool giveBack);
    void ShowPreview();
    void FitWidth();
    bool PreviewOn() const;
    int ShownValue(const ColorValue& value, int channel) const;
    bool RunChooser(ChooseColorRequest& request);

    void OnNew(wxCommandEvent& event);
    void OnEdit(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnMask(wxCommandEvent& event);
    void OnListSelect(wxCommandEvent& event);
    void OnSlider(wxCommandEvent& event);
    void OnRangeEdit(wxCommandEvent& event);
    void OnTargetEdit(wxCommandEvent& event);

    wxStaticBox* m_pEditsGroup = nullptr;
    wxStaticBox* m_pEditGroup = nullptr;
    wxListBox* m_pList = nullptr;
    wxCheckBox* m_pMask = nullptr;
    wxSlider* m_pLightSlider = nullptr;
    wxSlider* m_pColorSlider = nullptr;
    wxTextCtrl* m_pLightEdit = nullptr;
    wxTextCtrl* m_pColorEdit = nullptr;
    wxTextCtrl* m_pTarget[8] = {};
    wxStaticText* m_pSource[8] = {};
    wxStaticText* m_pHeader[8] = {};
    CColorSwatchButton* m_pSrcSwatch = nullptr;
    CColorSwatchButton* m_pDstSwatch = nullptr;
    CColorSwatchButton* m_pSwatch[8] = {};
    int m_nChannels = 0;
    bool m_bModified = false;
    bool m_bAppliedSinceShown = false;
    bool m_bPreviewDirty = false;
    bool m_bUpdating = false;
    bool m_bPercent = true;
    std::list<ColorEdit> m_edits;
    // The target edit whose own change is being handled (-1 none).
    int m_nTypingChannel = -1;
    int m_nMinWidth = 100;
    int m_nInitialWidth = 0;
};
