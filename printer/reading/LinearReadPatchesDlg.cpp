#include "printer/reading/LinearReadPatchesDlg.h"

#include "instruments/InstrumentIds.h"

int CLinearReadPatchesDlg::GetBackPageId()
{
    CProofPrintDoc* doc = GetPrintDoc();
    // The x-y table located the patches on the page before.
    return doc && doc->GetSpectroDevice() == kInstrumentMarvotab ? -1 : 3;
}

bool CLinearReadPatchesDlg::OnInitDialog()
{
    PrepareLinearTarget();
    const bool started = CReadPatchesDlg::OnInitDialog();
    StartGraphPanel();
    return started;
}
