/*
 * Shows a small window with a status text and a Cancel button while other code, possibly on a
 * worker thread, does long work. The manager and the dialog meet in a CancelDlgShared: requests
 * such as stop and status text are left there, and the creation, ticks and closing it asks for run
 * on the main thread, queued with CallAfter when the caller is elsewhere. The dialog's timer also
 * picks requests up. Cancel only sets the caller's event; the window stays until a stop leads to
 * OnOK, which marks the session ended and wakes waiting threads.
 */
#include "controls/CancelDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/thread.h>
#include <wx/utils.h>

// ---- CCancelEvent ----

void CCancelEvent::Set()
{
    {
        // The flag changes under the mutex so that a waiter cannot miss the notification between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_set = true;
    }
    m_cv.notify_all();
}

void CCancelEvent::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_set = false;
}

// Returns at once if the event is already set, and false on timeout. Waiting does not clear the
// event; only Reset does.
bool CCancelEvent::Wait(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_cv.wait_for(guard, timeout, [this] { return m_set.load(); });
}

// ---- shared state ----

void CancelDlgShared::MarkCreated()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        created = true;
    }
    changed.notify_all();
}

// May run twice for one session, for example from OnOK and again from the destructor; the second
// call only sets the same flag again.
void CancelDlgShared::MarkEnded()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
    }
    changed.notify_all();
}

namespace {

// Makes the window on the main thread unless a stop came first.
void CreateCancelDialog(const std::shared_ptr<CancelDlgShared>& shared, unsigned templateId,
                        const std::shared_ptr<CCancelEvent>& cancelEvent, wxWindow* parent,
                        const CCancelDlgManager::DialogFactory& factory)
{
    // StopDialog was called while this start was still queued, so the session ends without a
    // window.
    if (shared->stop.load() == 1)
    {
        shared->stop = 0;
        shared->MarkEnded();
        return;
    }
    CCancelDlg* dlg = factory ? factory() : new CCancelDlg;
    if (!dlg)
    {
        shared->MarkEnded();
        return;
    }
    // Init must come first: creation already shows the window and starts the timer, whose ticks
    // read the shared state.
    dlg->Init(templateId, cancelEvent, shared, parent);
    if (!dlg->CreateFromTemplate(templateId, parent))
    {
        // Init did not tie the object to a window yet; dropping it is enough.
        shared->dialog = nullptr;
        delete dlg;
        shared->MarkEnded();
        return;
    }
    shared->MarkCreated();
}

// The predicate runs with shared.lock held, so it can read the guarded fields directly but must
// not lock the mutex again. Returns the predicate's last result, so false means the limit passed.
template <class Pred>
bool WaitBounded(CancelDlgShared& shared, std::chrono::milliseconds limit, Pred pred)
{
    std::unique_lock<std::mutex> guard(shared.lock);
    return shared.changed.wait_for(guard, limit, pred);
}

} // namespace

// ---- CCancelDlgManager ----

CCancelDlgManager::CCancelDlgManager() = default;

CCancelDlgManager::~CCancelDlgManager()
{
    // A window left open would poll a state nobody stops: close it.
    if (IsThreadRunning())
        StopDialog();
}

void CCancelDlgManager::StartDialog(bool wait, unsigned templateId, std::shared_ptr<CCancelEvent> cancelEvent,
                                    wxWindow* parent)
{
    if (m_pShared)
        StopDialog();
    // Each session gets its own state. Calls still queued for an earlier session keep the old
    // object and cannot touch the new one.
    auto shared = std::make_shared<CancelDlgShared>();
    shared->stop = 0;
    m_pShared = shared;
    auto factory = m_dialogClass;
    // The main thread creates the window directly, so the wait flag has no effect here.
    if (wxIsMainThread())
    {
        CreateCancelDialog(shared, templateId, cancelEvent, parent, factory);
        return;
    }
    if (!wxTheApp)
    {
        shared->MarkEnded();
        return;
    }
    // The captures are copies, which keeps the shared state and the event alive until the call
    // runs. The parent is a plain pointer and must still exist by then.
    wxTheApp->CallAfter([shared, templateId, cancelEvent, parent, factory] {
        CreateCancelDialog(shared, templateId, cancelEvent, parent, factory);
    });
    // A failed creation sets ended instead of created, so both must end the wait.
    if (wait)
        WaitBounded(*shared, kMaxWait, [&] { return shared->created || shared->ended; });
}

void CCancelDlgManager::StopDialog()
{
    auto shared = m_pShared;
    if (!shared)
        return;
    // Set before anything else, so a start that is still queued or the next timer tick also sees
    // the request.
    shared->stop = 1;
    if (wxIsMainThread())
    {
        if (shared->dialog)
            shared->dialog->OnOK();
        else
        {
            // Not made yet: its queued start sees the stop and ends there.
            std::lock_guard<std::mutex> guard(shared->lock);
            if (!shared->created)
                shared->ended = true;
        }
    }
    else if (wxTheApp)
    {
        // Close at once rather than on the next tick.
        wxTheApp->CallAfter([shared] {
            if (shared->dialog)
                shared->dialog->OnOK();
        });
        // Waits for the window to be closed, but at most kMaxWait, so a blocked main thread cannot
        // hold the worker forever.
        WaitBounded(*shared, kMaxWait, [&] { return shared->ended; });
    }
    m_pShared.reset();
}

// Only stores the text; the next tick shows it. Two calls between ticks leave just the second
// text. Null counts as empty.
void CCancelDlgManager::SetStatus(const char* text, int controlId)
{
    auto shared = m_pShared;
    if (!shared)
        return;
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->statusText = wxString::FromUTF8(text ? text : "");
    shared->statusControlId = controlId;
    shared->statusPending = true;
}

// True from StartDialog on, even before the window exists, until the session is marked ended.
bool CCancelDlgManager::IsThreadRunning() const
{
    auto shared = m_pShared;
    if (!shared)
        return false;
    std::lock_guard<std::mutex> guard(shared->lock);
    return !shared->ended;
}

bool CCancelDlgManager::FlushStatus(int timeoutMs)
{
    auto shared = m_pShared;
    if (!shared || !IsThreadRunning())
        return true;
    {
        // This lock is released at the end of the block because RunTimerTick below takes the same
        // mutex.
        std::lock_guard<std::mutex> guard(shared->lock);
        if (!shared->statusPending)
            return true;
    }
    if (wxIsMainThread())
    {
        // The main thread cannot wait for a window that it would have to create itself.
        if (!shared->dialog)
            return false;
        shared->dialog->RunTimerTick(CCancelDlg::kStatusTimerId);
    }
    else
    {
        if (!wxTheApp)
            return false;
        wxTheApp->CallAfter([shared] {
            if (shared->dialog)
                shared->dialog->RunTimerTick(CCancelDlg::kStatusTimerId);
        });
        // A timeout of zero or less means kMaxWait.
        const auto limit = timeoutMs > 0 ? std::chrono::milliseconds(timeoutMs) : kMaxWait;
        WaitBounded(*shared, limit, [&] { return !shared->statusPending || shared->ended; });
    }
    std::lock_guard<std::mutex> guard(shared->lock);
    // False here means the text is still unshown, because the time ran out or the dialog ended
    // first.
    return !shared->statusPending;
}

bool CCancelDlgManager::PostToDialog(const wxEvent& event)
{
    auto shared = m_pShared;
    if (!shared || !IsThreadRunning() || !wxTheApp)
        return false;
    // The event is handled later, when the caller's object may be gone, so a copy is queued. True
    // means queued, not handled: if the dialog has closed by then, the event is dropped.
    std::shared_ptr<wxEvent> copy(event.Clone());
    wxTheApp->CallAfter([shared, copy] {
        if (shared->dialog)
            shared->dialog->GetEventHandler()->ProcessEvent(*copy);
    });
    return true;
}

CCancelDlg* CCancelDlgManager::GetDialogWindow() const
{
    return m_pShared && IsThreadRunning() ? m_pShared->dialog : nullptr;
}

// Takes the waiting text away from the dialog: once fetched here, the next tick no longer shows
// it. The outputs are unchanged when the result is false.
bool CCancelDlgManager::FetchStatus(wxString& text, int& controlId)
{
    auto shared = m_pShared;
    if (!shared)
        return false;
    std::lock_guard<std::mutex> guard(shared->lock);
    if (!shared->statusPending)
        return false;
    text = shared->statusText;
    controlId = shared->statusControlId;
    shared->statusPending = false;
    return true;
}

// ---- CCancelDlg ----

CCancelDlg::CCancelDlg() : m_timer(this, kStatusTimerId)
{
    Bind(wxEVT_TIMER, &CCancelDlg::OnTimer, this);
    Bind(wxEVT_BUTTON, &CCancelDlg::OnButton, this);
    Bind(wxEVT_CLOSE_WINDOW, &CCancelDlg::OnClose, this);
}

// Covers ends that do not pass through OnOK, such as a failed creation, so the parent is enabled
// again and waiting threads are released.
CCancelDlg::~CCancelDlg()
{
    m_timer.Stop();
    RestoreParent();
    if (m_pShared)
    {
        if (m_pShared->dialog == this)
            m_pShared->dialog = nullptr;
        m_pShared->MarkEnded();
    }
}

// Ties the dialog to its session and makes it reachable through the shared state.
// CreateFromTemplate must follow to make the actual window.
void CCancelDlg::Init(unsigned, std::shared_ptr<CCancelEvent> cancelEvent, std::shared_ptr<CancelDlgShared> shared,
                      wxWindow*)
{
    m_hCancelEvent = std::move(cancelEvent);
    m_pShared = std::move(shared);
    m_bCancelRequested = false;
    m_bParentRestored = false;
    if (m_pShared)
        m_pShared->dialog = this;
}

bool CCancelDlg::CreateFromTemplate(unsigned templateId, wxWindow* parent)
{
    struct Template
    {
        unsigned id;
        int w, h;
        const char* caption;
        int statusId;
        long statusStyle;
        int sx, sy, sw, sh;
        const char* status;
        int bx;
    };
    // Positions and sizes are in dialog units, which scale with the font: with an average
    // character width of 8 pixels, 219 units become 219 * 8 / 4 = 438 pixels.
    static const Template kTemplates[] = {
        {534, 219, 58, "QuarelPROFILER", 1196, wxALIGN_CENTRE_HORIZONTAL, 5, 14, 207, 15,
         "Checking for a connected spectrophotometer, please wait...", 84},
        {535, 195, 58, "Printing....", 1161, wxALIGN_LEFT, 7, 14, 188, 15, "Printing, please wait...", 71},
    };
    const Template* t = nullptr;
    for (const auto& candidate : kTemplates)
        if (candidate.id == templateId)
            t = &candidate;
    if (!t)
        return false;
    if (!wxDialog::Create(parent, wxID_ANY, wxString::FromUTF8(t->caption), wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX))
        return false;
    m_parent = parent;
    SetName(wxString::Format("CCancelDlg%u", templateId));
    // The conversion needs the font of an existing window, so it comes after Create.
    auto du = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto ds = [this](int x, int y) { return ConvertDialogToPixels(wxSize(x, y)); };
    SetClientSize(ds(t->w, t->h));
    // The template's control id is what SetStatus must name to replace this text. Without
    // automatic resizing the field keeps its size when the text changes.
    new wxStaticText(this, t->statusId, wxString::FromUTF8(t->status), du(t->sx, t->sy), ds(t->sw, t->sh),
                     t->statusStyle | wxST_NO_AUTORESIZE);
    new wxButton(this, wxID_CANCEL, "Cancel", du(t->bx, 37), ds(50, 14));
    OnInitDialog();
    return true;
}

void CCancelDlg::OnInitDialog()
{
    // Show does not block as a modal dialog would, so the parent is disabled to keep the user out
    // of it.
    if (m_parent)
        m_parent->Disable();
    m_timer.Start(100);
    CentreOnParent();
    Show();
    Raise();
    Update();
}

void CCancelDlg::RunTimerTick(int timerId)
{
    if (m_bClosing)
        return;
    if (m_pShared && m_pShared->stop.load() == 1)
    {
        // Cleared so that the following ticks do not queue further closes. The close itself is
        // queued because the rest of this tick still uses the dialog.
        m_pShared->stop = 0;
        CallAfter([this] { OnOK(); });
    }
    if (timerId == kStatusTimerId && m_pShared)
    {
        wxString text;
        int controlId = 0;
        bool have = false;
        {
            // Text and id are copied together under the lock, and the label is changed after it is
            // released, so SetStatus on another thread is not held up by drawing.
            std::lock_guard<std::mutex> guard(m_pShared->lock);
            if (m_pShared->statusPending)
            {
                text = m_pShared->statusText;
                controlId = m_pShared->statusControlId;
                m_pShared->statusPending = false;
                have = true;
            }
        }
        // Wakes FlushStatus, which waits for statusPending to become false.
        m_pShared->changed.notify_all();
        if (have)
            if (auto* control = FindWindow(controlId))
                control->SetLabel(text);
    }
}

void CCancelDlg::OnTimer(wxTimerEvent& event)
{
    RunTimerTick(event.GetId());
}

void CCancelDlg::OnButton(wxCommandEvent& event)
{
    if (event.GetId() == wxID_CANCEL)
        OnCancel();
    else
        event.Skip();
}

void CCancelDlg::OnClose(wxCloseEvent& event)
{
    // The close box asks to cancel; only the manager closes the dialog.
    if (event.CanVeto() && !m_bClosing)
    {
        event.Veto();
        OnCancel();
        return;
    }
    event.Skip();
}

// Does not close the window. The code doing the work has to notice the event and then stop the
// dialog; until then the wait cursor shows that the request was taken.
void CCancelDlg::OnCancel()
{
    if (m_hCancelEvent)
        m_hCancelEvent->Set();
    m_bCancelRequested = true;
    SetCursor(wxCursor(wxCURSOR_WAIT));
}

// Called from both OnOK and the destructor; the flag makes sure the parent is enabled and raised
// only once.
void CCancelDlg::RestoreParent()
{
    if (m_bParentRestored)
        return;
    m_bParentRestored = true;
    if (m_parent)
    {
        m_parent->Enable();
        m_parent->Raise();
    }
}

void CCancelDlg::OnOK()
{
    // A stop can arrive both from a tick and from a queued StopDialog call; the second one must
    // not close again.
    if (m_bClosing)
        return;
    m_bClosing = true;
    m_timer.Stop();
    // The parent is enabled before the dialog hides, since a disabled window could not be
    // activated and another application might come to the front.
    RestoreParent();
    m_bCancelRequested = false;
    Hide();
    if (m_pShared)
    {
        // The pointer is cleared before MarkEnded, so a thread woken by it no longer finds the
        // closing dialog.
        if (m_pShared->dialog == this)
            m_pShared->dialog = nullptr;
        m_pShared->MarkEnded();
    }
    // Destroy delays the deletion of a top-level window until pending events are handled, so OnOK
    // can be called from the dialog's own handlers.
    Destroy();
}
