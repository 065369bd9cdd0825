#pragma once
// The colour target's reading page for the strip reader (page 10: the whole
// target or part 1 of a two-part target; page 11: part 2). It builds the
// colour chart, exchanges the patch list and the measured values of the
// whole target with the printer document, and warns before moving to the
// other part while the instrument still holds strips.

#include "printer/reading/ReadPatchesThrumDlg.h"

class CColorReadPatchesThrumDlg : public CReadPatchesThrumDlg
{
public:
    explicit CColorReadPatchesThrumDlg(CProofPrintDoc* doc, const char* className = "CColorReadPatchesThrumDlg")
        : CReadPatchesThrumDlg(doc, className)
    {
    }

    int IsLinear() override { return 0; }
    int GetNextPageId() override;
    int GetBackPageId() override;
    void ExchangeDocData(bool load) override;

    // The document's values into the page, and the page's back.
    void GetPreExistingAcquiredData();
    void SetAcquiredData();

protected:
    bool OnInitDialog() override;
    // The chart of the whole target (the document's colour chart).
    virtual IPatchChart* BuildTargetChart();
    // The document's colour data to the engine.
    virtual void PushColorDataToEngine();
};
