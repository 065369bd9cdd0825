#pragma once
// The printer workflow's first page: a new printer profile, a device link or
// an update of an existing printer profile. Each choice has its option pane
// inside the page; the pane in front decides where Next leads.

#include "printer/PrinterMessageIds.h"
#include "printer/PrintPage.h"
#include "wizard/SubPageDlg.h"
#include "printer/PrinterPageIds.h"
#include "printer/UpdateProfileSubDlg.h"

#include <string>

class CColorControl;
class CSuperComboBox;
class wxStaticText;

// Printer type, linearization and the ink colours of the chosen type.
class CNewProfileSubDlg : public CSubPageDlg
{
public:
    explicit CNewProfileSubDlg(CPageDialog* host);
    int GetTemplateId() override { return IDD_NEW_PROFILE_SUB; }
    void ExchangeDocData(bool load) override;
    void ActivateSubPage(bool active) override;
    int GetNextPageId() override;
    void RefreshChannelRows();

    CSuperComboBox* m_pTypeBox = nullptr;
    int m_bLinearize = 0;
    int m_nPrinterType = 101;
    CColorControl* m_swatches[kInkRows] = {};

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void UpdateData(bool save);
    void OnTypeChange();
    void OnEditInk(int channel);
};

// The two profiles of a device link: the device to match and the printer.
class CLinkProfileSubDlg : public CSubPageDlg
{
public:
    explicit CLinkProfileSubDlg(CPageDialog* host);
    int GetTemplateId() override { return IDD_LINK_PROFILE_SUB; }
    void ExchangeDocData(bool load) override;
    void ActivateSubPage(bool active) override;
    int GetNextPageId() override;
    // Asks for a CMYK printer profile; true when one replaced path.
    bool ChooseLinkProfile(std::string& path, unsigned titleId);

    wxString m_strSourceText;
    wxString m_strDestText;
    std::string m_sourcePath;
    std::string m_destPath;

protected:
    bool OnInitDialog() override;

private:
    void UpdateData(bool save);
    void UpdateNext();
    void OnChoose(bool source);
};

class CPrintSelectDataDlg : public CPrintPage
{
public:
    explicit CPrintSelectDataDlg(CProofPrintDoc* doc);
    int GetTemplateId() override { return IDD_PRINT_SELECT_DATA; }
    int GetTitleStringId() override { return IDS_TITLE_SELECT_PROFILE_DATA; }
    void ExchangeDocData(bool load) override;
    int GetNextPageId() override;

    CSubPageDlg* GetPaneInFront() const { return m_pCurrentPane; }
    CNewProfileSubDlg& GetNewProfilePane() { return m_newProfilePane; }
    CLinkProfileSubDlg& GetLinkPane() { return m_linkPane; }
    CUpdateProfileSubDlg& GetUpdatePane() { return m_updatePane; }

    wxStaticText* m_pFrame = nullptr;
    int m_nRadio = -1;

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void UpdateData(bool save);
    void SwitchPanes();
    void OnRadio(int action);
    CSubPageDlg* PaneFor(int radio);

    CUpdateProfileSubDlg m_updatePane;
    CNewProfileSubDlg m_newProfilePane;
    CLinkProfileSubDlg m_linkPane;
    CSubPageDlg* m_pCurrentPane = nullptr;
};
