#pragma once
// Base of the display workflow's first page: the four entry commands that
// start a branch (create, evaluate, edit curves, match), and the one-time
// warning shown when more than one monitor is attached.

#include "display/ViewPage.h"

class CViewHomePage : public CViewPage
{
public:
    explicit CViewHomePage(CProofViewDoc* doc) : CViewPage(doc) {}

    void OnCreateCommand();
    void OnEvaluateCommand();
    void OnEditCommand();
    void OnMatchCommand();

    // 1 until the warning was shown (or found not needed).
    int m_warnMultiMon = 1;

protected:
    // Shown once the page has appeared: the multi-monitor warning.
    void OnPageShown(int direct) override;
    // Makes a page of the display wizard current, after the handler that
    // asks for it has returned.
    void GoToDisplayPage(int pageId);
};
