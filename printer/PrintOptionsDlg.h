#pragma once
// The printer workflow's profile options page: a row of tab buttons over
// one option pane per tab. Which panes exist depends on what is being made
// (new profile, update, device link) and on the colour space.

#include "printer/PrinterMessageIds.h"
#include "printer/PrintPage.h"
#include "printer/PrinterOptionPages.h"
#include "printer/PrinterPageIds.h"

#include <memory>

class CSubPageDlg;
class CPrintOptionsDlg;
class wxStaticText;
class wxToggleButton;

// The device link's table settings and its two proofing choices.
class CLinkOptSubDlg : public CTableOptSubDlg
{
public:
    explicit CLinkOptSubDlg(CPageDialog* host);
    int GetTemplateId() override { return IDD_LINK_OPT; }
    void ExchangeDocData(bool load) override;

    int m_bPreservePaper = 0;
    int m_bPreserveBlack = 0;

protected:
    bool CreatePageWindow(wxWindow* parent) override;
    bool OnInitDialog() override;
};

// Makes the pane of the "Ink Control" tab (printer/PrintOptionsInkPane.cpp).
CSubPageDlg* CreateInkControlPane(CPrintOptionsDlg* host);

class CPrintOptionsDlg : public CPrintPage
{
public:
    static constexpr int kSlots = 4;

    explicit CPrintOptionsDlg(CProofPrintDoc* doc);
    ~CPrintOptionsDlg() override;
    int GetTemplateId() override { return IDD_PRINT_OPTIONS; }
    int GetTitleStringId() override { return IDS_TITLE_PROFILE_OPTIONS; }
    void ExchangeDocData(bool load) override;
    int GetNextPageId() override;
    int GetBackPageId() override;

    // The perceptual tab loads again (the ink-control pane changed contrast
    // or saturation).
    void ReloadPerceptualPane();
    // The ink-control pane hears of a change on the perceptual tab.
    void NotifyInkControlPane();

    CSubPageDlg* GetPane(int slot) const;
    wxToggleButton* GetTabButton(int slot) const;
    int GetPaneInFront() const { return m_nCurrentPane; }
    int GetInkControlSlot() const { return m_nInkPane; }
    int GetPerceptualSlot() const { return m_nPerceptualPane; }
    // Shows the tab of slot as a click on its button would.
    void SelectTab(int slot);

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void BuildPanes();
    void SwitchTabs();
    void UpdateData(bool save);
    void DestroyPanes();

    wxStaticText* m_pFrame = nullptr;
    int m_nTab = -1;
    wxToggleButton* m_tabs[kSlots] = {};
    std::unique_ptr<CSubPageDlg> m_panes[kSlots];
    int m_nCurrentPane = -1;
    wxRect m_firstTabRect;
    int m_nTabGap = 0;
    int m_nPerceptualPane = -1;
    int m_nInkPane = -1;
};
