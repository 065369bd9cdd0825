#pragma once
// The pane of the data-choice page that updates an existing printer
// profile of ours: the profile to update, and whether the printer is
// measured again (re-linearize) or the profile is rebuilt from the settings
// stored in it.

#include "wizard/SubPageDlg.h"
#include "engine/CmsTypes.h"
#include "printer/PrinterPageIds.h"

class wxRadioButton;
class wxStaticText;

class CUpdateProfileSubDlg : public CSubPageDlg
{
public:
    explicit CUpdateProfileSubDlg(CPageDialog* host);
    int GetTemplateId() override { return IDD_UPDATE_PROFILE_SUB; }
    void ExchangeDocData(bool load) override;
    void ActivateSubPage(bool active) override;
    int GetNextPageId() override;

    wxRadioButton* m_btnRelinearize = nullptr;
    wxStaticText* m_stcProfileName = nullptr;
    int m_nUpdateKind = -1; // 0 re-linearize, 1 rebuild
    IccProfileHeader m_profileHeader{};

protected:
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void UpdateData(bool save);
    void Refresh();
    void UpdateNext();
    void OnChoose();
};
