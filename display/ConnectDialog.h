#pragma once
// "Searching for device, please wait...": opens the display instrument
// through the document's sensor worker while the dialog stays responsive;
// Cancel tells the open at once through the cancel event. Ends with OK only
// when the instrument was opened and the user did not cancel.

#include "core/Outcome.h"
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
    // How the last search ended: open, stopped by Cancel, or failed with
    // the instrument's words.
    const COutcome& GetOutcome() const { return m_outcome; }

private:
    void RunOpen();
    void OnCancel();

    CProofViewDoc* m_pDoc;
    std::unique_ptr<CManualResetEvent> m_pCancel;
    bool m_busy = false;
    COutcome m_outcome = COutcome::Cancelled();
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
