/*
 * Fits the strip reading page to the linearization target. Set-up prepares that target before the
 * base page initialises and starts the graph panel afterwards; from then on the Target ID prompt
 * and the preview or graph take turns on the page.
 */
#include "printer/reading/LinearReadPatchesThrumDlg.h"
#include "printer/PrinterWizard.h"

#include <wx/window.h>

bool CLinearReadPatchesThrumDlg::OnInitDialog()
{
    PrepareLinearTarget();
    ShowItem(IDC_VIEW_DATA, false);
    ShowItem(IDC_VIEW_GRAPH, false);
    const bool started = CReadPatchesThrumDlg::OnInitDialog();
    StartGraphPanel();
    // The graph made above stays under the prompt while it shows.
    if (wxWindow* prompt = GetDlgItem(IDC_TARGET_ID_PICTURE))
        ShowTargetIdControls(prompt->IsShown());
    return started;
}

void CLinearReadPatchesThrumDlg::ExchangeDocData(bool load)
{
    // What the listener stored since the last timer tick goes too.
    if (!load)
        PullProgressFromState();
    CLinearReadPage<CReadPatchesThrumDlg>::ExchangeDocData(load);
}

void CLinearReadPatchesThrumDlg::ShowTargetIdControls(bool show)
{
    if (!m_pWnd)
        return;
    ShowItem(IDC_VIEW_DATA, !show);
    ShowItem(IDC_VIEW_GRAPH, !show);
    // The base call comes first, so in graph view the preview it may bring back is hidden again
    // below.
    CReadPatchesThrumDlg::ShowTargetIdControls(show);
    if (m_viewMode != 1)
        return;
    if (!show)
        ShowDataControls(false);
    ShowGraphControls(!show);
}

int CLinearReadPatchesThrumDlg::GetNextPageId()
{
    const int moveOn = IsRelinearizing() ? kCreatePrintProfilePage : kPrintPageInOrder;
    // With no device, or stored target state 2, the user moves on unasked; otherwise a declined
    // warning keeps the page.
    if (!HasDevice() || GetStoredTargetState() == 2)
        return moveOn;
    return WarnBeforeLeaving(0, 0) ? moveOn : kPrintStayOnPage;
}
