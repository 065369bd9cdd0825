#pragma once
// The linearization reading page of the strip reader (page 6). Its values
// go through the strip page's whole-target values; the linearization
// target is never read in two parts. Leaving while the instrument still
// holds strips offers to clear them first.

#include "printer/reading/LinearReadPatchesDlg.h"
#include "printer/PrinterWizard.h"
#include "printer/reading/ReadPatchesThrumDlg.h"

class CLinearReadPatchesThrumDlg : public CLinearReadPage<CReadPatchesThrumDlg>
{
public:
    explicit CLinearReadPatchesThrumDlg(CProofPrintDoc* doc, const char* className = "CLinearReadPatchesThrumDlg")
        : CLinearReadPage<CReadPatchesThrumDlg>(doc, className)
    {
    }

    int GetNextPageId() override;
    int GetBackPageId() override { return kLinearOptionsPage; }
    void ExchangeDocData(bool load) override;
    // The view buttons go with the preview while the Target ID prompt shows;
    // the graph, when chosen, comes back instead of the preview.
    void ShowTargetIdControls(bool show) override;

protected:
    bool OnInitDialog() override;
    void TakeDocumentReadings(const double* values, int count) override { TakeDocumentValues(values, count); }
    int ReadingsCountForDocument() override { return DocumentCount(); }
};
