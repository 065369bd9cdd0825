/*
 * Runs a gamut boundary computation on a worker thread behind a modeless dialog. Start launches
 * the worker, which reports by queued events, so the widgets are touched in the dialog's own
 * handlers and not from the worker. Normal completion, cancelling and a failed thread start all
 * meet in Finish, which acts once, calls the owner's callback and schedules the dialog's
 * destruction. The result buffer passes from the worker to the dialog and then either to the
 * callback or to the destructor, which joins the worker before freeing it.
 */
#include "app/gamut/GamutProgress.h"

#include "core/wx/Messages.h"
#include "core/wx/ResourceModule.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <mutex>

wxDEFINE_EVENT(EVT_GAMUT_PROGRESS, wxThreadEvent);
wxDEFINE_EVENT(EVT_GAMUT_TEXT, wxThreadEvent);
wxDEFINE_EVENT(EVT_GAMUT_DONE, wxThreadEvent);

namespace {

constexpr unsigned IDS_PREPARING_GAMUT = 568;
constexpr unsigned IDS_FINDING_GAMUT_SURFACE = 2442;
constexpr unsigned IDS_CANCEL = 2417;
constexpr int kAnimationTimer = 776;
constexpr int kAnimationMs = 150;
// The eight animation frames (pictures 743 to 750).
constexpr int kFrameIds[8] = {743, 744, 745, 746, 747, 748, 749, 750};

// Counted up before a thread is created and down as its last step, so after a join the finished
// worker is no longer included.
std::atomic<int> g_liveWorkers{0};
std::mutex g_hookMutex;
CGamutProgressIndicator::WorkerHook g_workerHook;
std::atomic<std::uint32_t> g_nextCookie{0x528};

// Engine reports become events for the window; posted, never waited on.
class EventSink : public ICmsProgressSink
{
public:
    explicit EventSink(wxEvtHandler* target) : m_target(target) {}
    void OnProgress(int percent) override
    {
        // wxQueueEvent may be called from any thread and takes ownership of the event, so nothing
        // here deletes it.
        auto* e = new wxThreadEvent(EVT_GAMUT_PROGRESS);
        e->SetInt(percent);
        wxQueueEvent(m_target, e);
    }
    void OnText(const std::u16string&) override { wxQueueEvent(m_target, new wxThreadEvent(EVT_GAMUT_TEXT)); }

private:
    wxEvtHandler* m_target; // outlives the worker: the window joins it first
};

} // namespace

CGamutProgressIndicator::CGamutProgressIndicator(ICmsProfileModel* source, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, LoadStringResource(IDS_PREPARING_GAMUT), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX, "gamutProgress"),
      m_source(CmsPtr<ICmsProfileModel>::Share(source)), m_cookie(g_nextCookie++), m_timer(this, kAnimationTimer)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    m_icon = new wxStaticBitmap(this, 5250, LoadBitmapResource(kFrameIds[0]), wxDefaultPosition, wxSize(16, 16));
    m_icon->SetName("gamutIcon");
    row->Add(m_icon, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    auto* text = new wxStaticText(this, 5251, LoadStringResource(IDS_FINDING_GAMUT_SURFACE));
    text->SetName("gamutText");
    row->Add(text, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(row, 0, wxEXPAND | wxALL, 10);
    m_progress = new wxGauge(this, 5248, 100, wxDefaultPosition, wxSize(260, 16), wxGA_HORIZONTAL | wxGA_SMOOTH);
    m_progress->SetName("gamutProgressBar");
    top->Add(m_progress, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    m_value = new wxStaticText(this, 5249, "0");
    m_value->SetName("gamutValue");
    // Hidden before the sizer is fitted, so the label takes no room in the layout, yet its text is
    // still updated with the progress.
    m_value->Hide();
    top->Add(m_value, 0);
    auto* cancel = new wxButton(this, wxID_CANCEL, LoadStringResource(IDS_CANCEL));
    top->Add(cancel, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(top);
    CentreOnScreen();

    Bind(EVT_GAMUT_PROGRESS, &CGamutProgressIndicator::OnProgressEvent, this);
    Bind(EVT_GAMUT_TEXT, [](wxThreadEvent&) {});
    Bind(EVT_GAMUT_DONE, &CGamutProgressIndicator::OnDoneEvent, this);
    Bind(wxEVT_TIMER, &CGamutProgressIndicator::OnTimer, this, kAnimationTimer);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
    // Enter does nothing; Escape and the close box cancel.
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_ESCAPE)
            OnCancel();
        else if (e.GetKeyCode() != WXK_RETURN && e.GetKeyCode() != WXK_NUMPAD_ENTER)
            e.Skip();
    });
}

CGamutProgressIndicator::~CGamutProgressIndicator()
{
    // The join has to come first: the worker may still be storing into m_outData, and destroying a
    // joinable std::thread ends the program.
    StopWorker();
    CmsTaskFree(m_outData);
}

int CGamutProgressIndicator::LiveWorkers() { return g_liveWorkers.load(); }

// Returns the previous hook through the swap, so a caller can put it back afterwards.
CGamutProgressIndicator::WorkerHook CGamutProgressIndicator::SetWorkerHook(WorkerHook hook)
{
    std::lock_guard lock(g_hookMutex);
    std::swap(hook, g_workerHook);
    return hook;
}

bool CGamutProgressIndicator::Start(EndProc onEnd)
{
    m_onEnd = std::move(onEnd);
    m_cancel = MakeCmsCancelToken();
    Show();
    // The flag and the count are set before the thread exists. Set afterwards, they could
    // overwrite what a very quick worker had already reported.
    m_workerRunning = true;
    ++g_liveWorkers;
    try {
        m_worker = std::thread([this] {
            ComputeGamut();
            // Cleared before the end event is queued, because Finish hands the data over only when
            // the worker no longer counts as running.
            m_workerRunning = false;
            auto* e = new wxThreadEvent(EVT_GAMUT_DONE);
            e->SetExtraLong(long(m_cookie));
            wxQueueEvent(this, e);
            --g_liveWorkers;
        });
    } catch (...) {
        // No thread was created, so both marks are taken back, and Finish reports the end with
        // null data.
        m_workerRunning = false;
        --g_liveWorkers;
        Finish(wxID_OK);
        return false;
    }
    m_frame = 0;
    m_timer.Start(kAnimationMs);
    return true;
}

// Runs on the worker thread. It leaves its result in m_outData and m_outCount, which the dialog
// reads after the worker has finished. If the builder cannot be created or the computation fails,
// they stay empty, and the dialog still ends with IDOK unless it was cancelled.
void CGamutProgressIndicator::ComputeGamut()
{
    WorkerHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        // Copied under the lock but called outside it, so a hook that blocks does not hold up
        // SetWorkerHook.
        hook = g_workerHook;
    }
    if (hook)
        hook(m_cancel);
    CmsPtr<IProfileBuilder> builder;
    if (FAILED(CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder)))
        return;
    builder->Attach(m_source.Get(), std::make_shared<EventSink>(this), m_cancel);
    double minL = 0, maxL = 0;
    float* data = nullptr;
    std::int32_t count = 0;
    if (SUCCEEDED(m_source->ComputeGamutBoundary(0, &minL, &maxL, &count, &data, 0))) {
        m_outData = data;
        m_outCount = count;
    } else {
        // A failed call may still have set the pointer, so the buffer is released here and not
        // published.
        CmsTaskFree(data);
    }
    // Balances the Attach on both the success and the failure path.
    builder->Detach(m_source.Get());
}

void CGamutProgressIndicator::OnProgressEvent(wxThreadEvent& e)
{
    m_value->SetLabel(wxString::Format("%d", e.GetInt()));
    // The label shows the number as reported, the gauge only its own range: a report of 120 reads
    // "120" and fills the bar at 100.
    m_progress->SetValue(std::clamp(e.GetInt(), 0, 100));
}

void CGamutProgressIndicator::OnDoneEvent(wxThreadEvent& e)
{
    // An event with another cookie is not for this window. After a cancel the window has already
    // ended, so the late end event is ignored and the destructor does the join.
    if (std::uint32_t(e.GetExtraLong()) != m_cookie || m_ended)
        return;
    m_timer.Stop();
    // The worker posted this as its last act: joining returns at once.
    if (m_worker.joinable())
        m_worker.join();
    // A cancel request decides the result even if the computation managed to complete.
    Finish(m_cancel->load() ? wxID_CANCEL : wxID_OK);
}

void CGamutProgressIndicator::OnTimer(wxTimerEvent&)
{
    if (!m_workerRunning)
        return;
    // Wraps from 7 to 0; at 150 ms a frame, one round takes 1.2 seconds.
    m_frame = (m_frame + 1) % 8;
    m_icon->SetBitmap(LoadBitmapResource(kFrameIds[m_frame]));
}

void CGamutProgressIndicator::OnCancel()
{
    if (m_ended)
        return;
    if (m_workerRunning && m_cancel)
        m_cancel->store(true);
    // Ends at once; the worker is joined when the window goes (the engine
    // stops within a fraction of a second once cancelled).
    Finish(wxID_CANCEL);
}

// The first call wins and later ones return at once, so the owner hears of the end once. On a
// cancel the data is not handed over; whatever the worker stores stays in m_outData until the
// destructor frees it.
void CGamutProgressIndicator::Finish(int result)
{
    if (m_ended)
        return;
    m_ended = true;
    m_timer.Stop();
    Hide();
    float* data = nullptr;
    std::int32_t count = 0;
    if (result == wxID_OK && !m_workerRunning) {
        data = std::exchange(m_outData, nullptr);
        count = m_outCount;
    }
    // Callback and data are moved to locals, so the call below needs no member of a window that is
    // already due for deletion. Destroy defers the deletion of a top-level window.
    EndProc onEnd = std::move(m_onEnd);
    Destroy();
    if (onEnd)
        onEnd(result == wxID_OK ? IDOK : IDCANCEL, data, count);
    else
        CmsTaskFree(data);
}

void CGamutProgressIndicator::StopWorker()
{
    // The request must precede the join, which blocks the caller until the worker returns; without
    // it the wait could last for the whole computation.
    if (m_cancel && m_workerRunning)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
}
