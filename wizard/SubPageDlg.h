#pragma once
// Base of the option panes a page embeds. A sub-page is a child of its host
// page, never a page of a wizard: the host creates, shows, hides and feeds it
// (ExchangeDocData and ActivateSubPage), and its data reach the document
// only when the host asks.

#include "wizard/PageDialog.h"

class CSubPageDlg : public CPageDialog
{
public:
    explicit CSubPageDlg(CPageDialog* host);
    bool CreatePage(CShell* view) override { (void)view; return false; }
    int GetNextPageId() override { return -1; }
    int GetBackPageId() override { return -1; }
    void ExchangeDocData(bool load) override { (void)load; }
    void OnPageShown(int direct) override { (void)direct; }
    int GetTitleStringId() override { return 0; }

    virtual bool CreateSubPage(CPageDialog* host);
    virtual void ActivateSubPage(bool active) { (void)active; }
    // Asks the pane to bring its controls up to date (reload: from the
    // values it keeps); true when it did.
    virtual bool RefreshSubPage(bool reload) { (void)reload; return false; }
    // Contrast or saturation changed on the perceptual pane beside this one.
    virtual void OnPerceptualChange() {}

    CPageDialog* m_pParentPage = nullptr;

private:
    CPageDialog* m_pConstructedHost;
};
