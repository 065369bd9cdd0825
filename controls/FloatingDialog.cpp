/*
 * Runs a modal dialog whose end is decided by a callback, with Ask as the one place that calls it
 * and turns a zero answer into the dialog's result. ShowModal creates the window if needed, starts
 * the timer, asks once and only then enters the modal loop, where timer and idle events lead back
 * to Ask. m_bEnded keeps the callback from being called again in the same run after it has
 * answered zero.
 */
#include "controls/FloatingDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CFloatingDialog::CFloatingDialog(int templateId, FloatingDialogProc callback, void* context, wxWindow* parent,
                                 int timerMs)
    : m_pParent(parent), m_nTemplateId(templateId), m_pCallback(callback), m_pContext(context),
      m_nTimerInterval(timerMs), m_timer(this, kTimerId)
{
    Bind(wxEVT_TIMER, &CFloatingDialog::OnTimer, this);
    Bind(wxEVT_IDLE, &CFloatingDialog::OnIdle, this);
    Bind(wxEVT_DESTROY, &CFloatingDialog::OnDestroy, this);
}

CFloatingDialog::~CFloatingDialog()
{
    // The base destructor sends the destroy event after our members are gone.
    Unbind(wxEVT_DESTROY, &CFloatingDialog::OnDestroy, this);
    m_timer.Stop();
}

bool CFloatingDialog::CreateWindow(wxWindow* parent)
{
    if (!Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU))
        return false;
    SetName("CFloatingDialog");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_STATIC, wxString()), 1, wxALL | wxEXPAND, 10);
    sizer->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 10);
    SetSizerAndFit(sizer);
    return true;
}

bool CFloatingDialog::StartTimer()
{
    return m_timer.Start(m_nTimerInterval);
}

bool CFloatingDialog::Ask(int code)
{
    if (!m_pCallback || m_bEnded)
        return true;
    int result = 0;
    if (m_pCallback(m_pContext, code, 0, &result) != 0)
        return true;
    // Set before EndModal, so timer or idle events that still arrive do not ask again.
    m_bEnded = true;
    if (IsModal())
        EndModal(result);
    else
        SetReturnCode(result);
    return false;
}

int CFloatingDialog::ShowModal()
{
    // Created here and not in the constructor, where a derived CreateWindow could not be reached
    // yet.
    if (!GetHandle() && !CreateWindow(m_pParent))
        return -1;
    if (!m_strCaption.empty())
        SetTitle(m_strCaption);
    m_bEnded = false;
    if (m_nTimerInterval > 0)
    {
        if (!StartTimer())
            return kTimerFailed;
        m_bTimerStarted = true;
    }
    // Asked before the loop runs, so a zero answer goes through SetReturnCode and the modal loop
    // is not entered.
    if (!Ask(kCodeInit))
    {
        m_timer.Stop();
        return GetReturnCode();
    }
    const int result = wxDialog::ShowModal();
    m_timer.Stop();
    return result;
}

void CFloatingDialog::OnTimer(wxTimerEvent& event)
{
    event.Skip();
    if (event.GetId() == kTimerId && IsModal())
        Ask(kCodeTimer);
}

void CFloatingDialog::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    // No RequestMore: the next call waits for the next idle period.
    if (IsModal())
        Ask(kCodeIdle);
}

void CFloatingDialog::OnDestroy(wxWindowDestroyEvent& event)
{
    // Destroy events of child controls travel up to the dialog too and must not stop its timer.
    if (m_bTimerStarted && event.GetEventObject() == this)
        m_timer.Stop();
    event.Skip();
}
