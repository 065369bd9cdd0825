#pragma once
// "Searching for device, please wait...": opens the display instrument
// through the document's sensor worker while the dialog stays responsive;
// Cancel tells the open at once through the cancel event. Ends with OK only
// when the instrument was opened and the user did not cancel.

#include "platform/ManualResetEvent.h"

#include <wx/dialog.h>

#include <memory>

class CProofViewDoc;

class CConnectDialog : public wxDialog
{
public:
    CConnectDialog(CProofViewDoc* doc, wxWindow* parent);
    ~CConnectDialog() override;

    int ShowModal() override;
    bool IsBusy() const { return m_busy; }
    bool IsCancelSignalled() const { return m_pCancel && m_pCancel->IsSet(); }

private:
    void RunOpen();
    void OnCancel();

    CProofViewDoc* m_pDoc;
    std::unique_ptr<CManualResetEvent> m_pCancel;
    bool m_busy = false;
};

// "Set Dark Patch Color": the grey level (0..100 %) of the dark patch.
class CViewSetBlackPatch : public wxDialog
{
public:
    explicit CViewSetBlackPatch(wxWindow* parent);
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    unsigned m_value = 0;
};
