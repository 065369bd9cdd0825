#pragma once
// "Monitor Profiling Options": the branch of the display workflow (create,
// evaluate, edit curves, match) and whether to calibrate before profiling.
// Next runs the branch's entry command, which moves on by itself.

#include "display/DisplayMessageIds.h"
#include "display/ViewHomePage.h"

class CViewOptions : public CViewHomePage
{
public:
    explicit CViewOptions(CProofViewDoc* doc) : CViewHomePage(doc) {}
    int GetTemplateId() override;
    int GetTitleStringId() override { return IDS_TITLE_PROFILING_OPTIONS; }
    int GetNextPageId() override;
    void ExchangeDocData(bool load) override;

    int m_calibrateFirst = 0;

protected:
    bool OnInitDialog() override;

private:
    // The branch whose radio button is checked: 1 create .. 4 match.
    int CheckedBranch() const;
    void OnBranchClicked(int id);
};
