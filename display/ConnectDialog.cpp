/*
 * Runs the sensor's opening from inside a modal dialog, and in a second dialog edits a whole
 * number from 0 to 100. ShowModal readies the cancel event and queues RunOpen, which closes the
 * sensor, opens it again and ends the dialog with the outcome. m_busy decides who may end it:
 * RunOpen while the open runs, OnCancel otherwise.
 */
#include "display/ConnectDialog.h"
#include "display/DisplayControlIds.h"

#include "wizard/ControlIds.h"
#include "core/wx/Messages.h"
#include "display/ProofViewDoc.h"

#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include <climits>

CConnectDialog::CConnectDialog(CProofViewDoc* doc, wxWindow* parent) : m_pDoc(doc)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_CONNECT_DEVICE");
    ApplyControlIds(this);
    SetTitle(GetProductName());
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER)
            OnCancel();
        else
            e.Skip();
    });
}

CConnectDialog::~CConnectDialog()
{
    // Never leave an open running that nobody waits for.
    if (m_busy && m_pCancel) {
        wxBusyCursor wait;
        m_pCancel->Set();
    }
}

int CConnectDialog::ShowModal()
{
    // An event left set by an earlier search would cancel this one before it began.
    if (m_pCancel)
        m_pCancel->Reset();
    else
        m_pCancel = std::make_unique<CManualResetEvent>(false);
    m_busy = true;
    m_outcome = COutcome::Cancelled();
    // The open starts once the dialog is up, from its own event loop.
    CallAfter([this] { RunOpen(); });
    return wxDialog::ShowModal();
}

void CConnectDialog::RunOpen()
{
    COutcome outcome = m_pDoc ? COutcome::Cancelled() : COutcome::Failed({});
    if (m_pDoc) {
        m_pDoc->CloseSensor(1);
        // Cancel may already have been pressed before the open begins; then it is skipped.
        if (!m_pCancel->IsSet()) {
            // Pumps events while it waits: Cancel stays usable.
            outcome = m_pDoc->OpenSensor(m_pCancel.get());
            // A cancel during the open wins even when the instrument was opened.
            if (m_pCancel->IsSet())
                outcome = COutcome::Cancelled();
        }
    }
    m_outcome = outcome;
    m_busy = false;
    SetCursor(wxNullCursor);
    EndModal(m_outcome.IsDone() ? wxID_OK : wxID_CANCEL);
}

void CConnectDialog::OnCancel()
{
    // Only signals while busy: RunOpen is still on the stack and ends the dialog itself once
    // OpenSensor returns.
    if (m_busy) {
        if (m_pCancel)
            m_pCancel->Set();
        SetCursor(*wxHOURGLASS_CURSOR);
        return;
    }
    if (IsModal())
        EndModal(wxID_CANCEL);
}

CViewSetBlackPatch::CViewSetBlackPatch(wxWindow* parent)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "IDD_VIEW_SET_BLACK_PATCH");
    ApplyControlIds(this);
}

bool CViewSetBlackPatch::TransferDataToWindow()
{
    // ChangeValue, unlike SetValue, sends no text event.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_VBP_VALUE)))
        edit->ChangeValue(wxString::Format("%u", m_value));
    return true;
}

bool CViewSetBlackPatch::TransferDataFromWindow()
{
    auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(IDC_VBP_VALUE));
    if (!edit)
        return true;
    long v = -1;
    // ToLong fails on empty text and on trailing characters such as "50x"; blanks at either end
    // are trimmed first. On a refusal m_value keeps its old number.
    if (!edit->GetValue().Trim().Trim(false).ToLong(&v) || v < 0 || v > 100) {
        AppWarningBoxText(this, "Please enter an integer between 0 and 100.");
        edit->SetFocus();
        edit->SelectAll();
        return false;
    }
    m_value = static_cast<unsigned>(v);
    return true;
}
