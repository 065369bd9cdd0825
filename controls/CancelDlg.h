#pragma once
// A small modeless dialog with a status line and Cancel for long operations.
// GTK has one user-interface thread, so the window lives on the main thread:
// the manager is driven from the worker (or the main thread) and reaches the
// window only through queued calls; the window polls the shared state on its
// 100 ms timer. Cancel never closes the dialog: only StopDialog does.

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The caller's cancel signal (a manual-reset event). Set wakes waiters at once.
class CCancelEvent
{
public:
    void Set();
    void Reset();
    bool IsSet() const { return m_set.load(); }
    // True when set within the time.
    bool Wait(std::chrono::milliseconds timeout) const;

private:
    std::atomic<bool> m_set{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
};

class CCancelDlg;

// State shared by the manager, the window and the calls queued for the main
// thread; it outlives whichever of them goes first.
struct CancelDlgShared
{
    std::atomic<int> stop{0};
    std::mutex lock;
    std::condition_variable changed;
    wxString statusText;
    bool statusPending = false;
    int statusControlId = 0;
    bool created = false; // guarded by lock
    bool ended = false;   // guarded by lock
    CCancelDlg* dialog = nullptr; // main thread only

    void MarkCreated();
    void MarkEnded();
};

class CCancelDlgManager
{
public:
    using DialogFactory = std::function<CCancelDlg*()>;
    // Templates of the system: 534 instrument check, 535 printing.
    enum { kCheckingTemplate = 534, kPrintingTemplate = 535, kCheckingStatusId = 1196, kPrintingStatusId = 1161 };
    // No wait of the caller lasts longer than this.
    static constexpr std::chrono::milliseconds kMaxWait{10000};

    CCancelDlgManager();
    ~CCancelDlgManager();
    CCancelDlgManager(const CCancelDlgManager&) = delete;
    CCancelDlgManager& operator=(const CCancelDlgManager&) = delete;

    // With wait, returns once the window exists or its start has ended.
    void StartDialog(bool wait, unsigned templateId, std::shared_ptr<CCancelEvent> cancelEvent, wxWindow* parent);
    // Closes the window and waits (bounded) until it has gone.
    void StopDialog();
    void SetStatus(const char* text, int controlId);
    bool IsThreadRunning() const;
    // Asks the window to take a pending text now; waits for it (time-out in
    // ms; 0 or less waits up to kMaxWait).
    bool FlushStatus(int timeoutMs);
    // Runs the event through the window's handlers on the main thread.
    bool PostToDialog(const wxEvent& event);
    // The window (main thread only), null when none.
    CCancelDlg* GetDialogWindow() const;
    bool FetchStatus(wxString& text, int& controlId);
    // The dialog class to create instead of CCancelDlg.
    void SetDialogClass(DialogFactory factory) { m_dialogClass = std::move(factory); }

private:
    std::shared_ptr<CancelDlgShared> m_pShared; // "the dialog thread": null when none runs
    DialogFactory m_dialogClass;
};

class CCancelDlg : public wxDialog
{
public:
    CCancelDlg();
    ~CCancelDlg() override;

    virtual void Init(unsigned templateId, std::shared_ptr<CCancelEvent> cancelEvent,
                      std::shared_ptr<CancelDlgShared> shared, wxWindow* parent);
    // Builds the window from one of the known templates; false for others.
    virtual bool CreateFromTemplate(unsigned templateId, wxWindow* parent);

    bool IsCancelRequested() const { return m_bCancelRequested; }
    // One timer tick as the dialog's own timer would run it.
    void RunTimerTick(int timerId);
    // Closes as the manager's stop asks: parent enabled and in front.
    void OnOK();

    static constexpr int kStatusTimerId = 101;

protected:
    virtual void OnInitDialog();
    virtual void OnCancel();

private:
    void OnTimer(wxTimerEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void RestoreParent();

    std::shared_ptr<CCancelEvent> m_hCancelEvent;
    bool m_bCancelRequested = false;
    std::shared_ptr<CancelDlgShared> m_pShared;
    bool m_bParentRestored = false;
    wxWeakRef<wxWindow> m_parent;
    wxTimer m_timer;
    bool m_bClosing = false;
};
