#pragma once
// The editor's Fine Tune window: a notebook with the colour-edits page and
// the neutral gray-ramp page. The finest edits, made after the coarse ones;
// the frame keeps the other tool windows closed while it shows. Closing
// only hides it; it lives as long as the frame.

#include "editor/TweakToolWindow.h"

#include <wx/panel.h>

#include <string>

class CColorEditsPage;
class CGrayRampPage;
class CTweakDoc;
class CTweakFrame;
class wxBookCtrlEvent;
class wxShowEvent;
class wxNotebook;

// Ids the fine-tune windows give their controls.
enum : int {
    IDD_FT_COLORS = 730,
    IDD_FINE_TUNE = 732,
    IDD_FT_NEUTRALS = 5134,
    IDC_FT_GRID = 5000,
    IDC_FT_RESET = 5019,
    IDC_FT_APPLY = 5037,
    IDC_FT_TABS = 5169,
    IDC_FT_NEW = 5171,
    IDC_FT_EDIT = 5172,
    IDC_FT_REMOVE = 5173,
    IDC_FT_EDIT_LIST = 5174,
    IDC_FT_EDIT_GROUP = 5175,
    IDC_FT_LIGHT_SLIDER = 5176,
    IDC_FT_COLOR_SLIDER = 5177,
    IDC_FT_LIGHT_EDIT = 5178,
    IDC_FT_COLOR_EDIT = 5179,
    IDC_FT_MASK = 5180,
    IDC_FT_SRC_SWATCH = 5181,
    IDC_FT_DST_SWATCH = 5182,
    IDC_FT_ICON = 5183,
    IDC_FT_DST1 = 5185, // .. 5192, the target's channels
    IDC_FT_SRC1 = 5195, // .. 5202, the source's channels
    IDC_FT_HEAD1 = 5205, // .. 5212, channel headers
    IDC_FT_CHANNEL_SWATCH = 5233,
    IDC_FT_EDITS_GROUP = 5245,
    IDC_FT_MIN_SIZE = 5246,
    IDC_FT_RAMP_TEXT = 5247,
};

// "%" and the channel's letter, as percent columns are headed.
wxString FormatChannelHeader(const std::string& letter);

// What both pages share: their Apply button, and the question asked before
// their changes are dropped. Enter and Escape change nothing on a page.
class CFineTunePage : public wxPanel
{
public:
    CFineTunePage(CTweakFrame* frame) : m_pFrame(frame) {}

    virtual void Reload() = 0;
    virtual void FitLayout() {}
    virtual bool IsModified() const = 0;
    virtual void Apply(bool rebuild) = 0;
    // Unmodified: 1. Otherwise the question (string id, box style); Yes or OK
    // apply with a rebuild. The answer.
    int AskToApply(unsigned messageId, unsigned style);

    CTweakDoc* GetDoc() const;
    // A document of the page's own, for a page working without a frame.
    void SetDocument(CTweakDoc* doc) { m_pDoc = doc; }
    CTweakFrame* GetFrame() const { return m_pFrame; }
    // The page is its window's current tab and the window shows.
    bool IsPageVisible() const;

    // Beeps given for refused picks (wxBell each).
    int m_nBeeps = 0;

protected:
    // Loads the page's template under the notebook and numbers its controls.
    bool LoadPage(wxWindow* parent, const char* name);
    void OnApplyButton(wxCommandEvent& event);
    void Beep();

    CTweakFrame* m_pFrame;
    CTweakDoc* m_pDoc = nullptr;
};

class CFineTuneDlg : public CTweakToolWindow
{
public:
    CFineTuneDlg(CTweakFrame* frame, const wxString& title, const wxString& placementName, bool closeBox);
    ~CFineTuneDlg() override;

    // The frame's calls.
    bool IsModified() const override { return HasUnappliedChanges(); }
    void ApplyChanges() override { ApplyAll(false); }
    // reset: the profile changed, so the pages are laid out for it again.
    void Reload(bool reset) override;
    void PickAt(int x, int y) override;

    void Refresh(bool force);
    void FitToPages();
    bool HasUnappliedChanges() const;
    void ApplyAll(bool rebuild);
    // x, y in the image; view: the view picked in (the after view or not).
    void PickColorAt(bool afterView, int x, int y);
    void SelectTab(int tab);

    CColorEditsPage* GetColorsPage() const { return m_pColors; }
    CGrayRampPage* GetNeutralsPage() const { return m_pNeutrals; }
    wxNotebook* GetTabs() const { return m_pTabs; }
    int GetCurrentTab() const { return m_nCurrentTab; }
    bool IsNeutralsStale() const { return m_bNeutralsStale; }

private:
    void OnInitDialog();
    void OnClose(wxCloseEvent& event);
    void OnShowWindow(wxShowEvent& event);
    void OnTabChanging(wxBookCtrlEvent& event);
    void OnTabChanged(wxBookCtrlEvent& event);

    CTweakFrame* m_pFrame;
    wxPanel* m_pPanel = nullptr;
    wxNotebook* m_pTabs = nullptr;
    CColorEditsPage* m_pColors = nullptr;
    CGrayRampPage* m_pNeutrals = nullptr;
    int m_nCurrentTab = -1;
    bool m_bNeutralsStale = false;
    bool m_bSelecting = false;
};
