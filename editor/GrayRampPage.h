#pragma once
// The Fine Tune window's "Neutrals" page: the device values of the
// profile's neutral gray ramp, one grid row per step (the ramp's last point
// first), typed over and sent to the document with Apply.

#include "editor/FineTuneDlg.h"
#include "engine/CmsTypes.h"

#include <string>
#include <vector>

class CGridCtrl;
class CGridNotifyEvent;
class wxButton;
class wxStaticText;

class CGrayRampPage : public CFineTunePage
{
public:
    explicit CGrayRampPage(CTweakFrame* frame) : CFineTunePage(frame) {}
    bool Create(wxWindow* parent);

    void Reload() override;
    bool IsModified() const override { return m_bModified; }
    void Apply(bool rebuild) override;
    void ClearModified() { m_bModified = false; }
    bool WasEdited() const { return m_bEditedSinceShown; }
    void SetEdited(bool edited) { m_bEditedSinceShown = edited; }

    void PickColorAt(bool afterView, int x, int y);
    void ResizeTo(int width, int height);

    CGridCtrl* GetGrid() const { return m_pGrid; }
    int GetStepCount() const { return int(m_current.size()); }
    const std::vector<ColorValue>& GetCurrent() const { return m_current; }
    const std::vector<ColorValue>& GetUnedited() const { return m_unedited; }
    bool IsPercent() const { return m_bPercent; }
    // A channel as the page shows it: a whole percentage or a level.
    int Shown(const ColorValue& value, int channel) const;

private:
    void InitGrid();
    void BuildGrid();
    void FillGrid();
    void UpdateSwatch(int row);
    void UpdateMark(int row, bool updateReset = true);
    void UpdateResetButton();
    void SetModified(bool modified);
    bool Differs(const ColorValue& a, const ColorValue& b) const;
    void OnCellEdited(int row, int col, int value);
    void OnEditChange(CGridNotifyEvent& event);
    void OnEndEdit(CGridNotifyEvent& event);
    void OnReset(wxCommandEvent& event);

    wxStaticText* m_pText = nullptr;
    CGridCtrl* m_pGrid = nullptr;
    wxButton* m_pApply = nullptr;
    wxButton* m_pReset = nullptr;
    wxString m_strTemplate;
    bool m_bModified = false;
    bool m_bEditedSinceShown = false;
    bool m_bPercent = true;
    std::vector<ColorValue> m_current;
    std::vector<ColorValue> m_applied;
    std::vector<ColorValue> m_unedited;
    // The grid width the columns were last laid out for.
    int m_nLaidOutWidth = -1;
    ColorValue m_rampFirst{};
    ColorValue m_rampLast{};
};
