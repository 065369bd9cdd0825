#include "printer/reading/LinearReadPatchesDlg.h"
#include "printer/PrinterWizard.h"

#include "instruments/InstrumentIds.h"

int CLinearReadPatchesDlg::GetBackPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    // The x-y table located the patches on the page before.
    return doc && doc->GetSpectroDevice() == kInstrumentMarvotab ? kPrintPageInOrder : kLinearOptionsPage;
}

bool CLinearReadPatchesDlg::OnInitDialog()
{
    PrepareLinearTarget();
    const bool started = CReadPatchesDlg::OnInitDialog();
    StartGraphPanel();
    return started;
}
