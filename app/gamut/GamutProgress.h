#pragma once
// The progress window of a gamut computation: the engine computes on a
// worker thread and reports through events; the window animates its icon,
// shows the progress and ends when the worker posts its end. GTK windows stay
// on the main thread, so the window is shown modeless and tells its owner how
// it ended (IDOK: the computation ran to its end; IDCANCEL: the user
// cancelled). Closing it cancels the worker and joins it.

#include "engine/CmsInterfaces.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <thread>

class wxGauge;
class wxStaticBitmap;
class wxStaticText;

// Engine progress (WM_USER+294), its second message (WM_USER+295) and the
// end of the computation (WM_USER+296).
wxDECLARE_EVENT(EVT_GAMUT_PROGRESS, wxThreadEvent);
wxDECLARE_EVENT(EVT_GAMUT_TEXT, wxThreadEvent);
wxDECLARE_EVENT(EVT_GAMUT_DONE, wxThreadEvent);

class CGamutProgressIndicator : public wxDialog
{
public:
    // result: IDOK or IDCANCEL; data and count: what the engine returned
    // (task memory, now the receiver's; null when none).
    using EndProc = std::function<void(int result, float* data, std::int32_t count)>;

    CGamutProgressIndicator(ICmsProfileModel* source, wxWindow* parent);
    ~CGamutProgressIndicator() override;

    // Shows the window and starts the worker; false when the worker cannot
    // start (the window then ends at once with IDOK and no data).
    bool Start(EndProc onEnd);

    bool WorkerRunning() const { return m_workerRunning.load(); }
    int GetAnimationFrame() const { return m_frame; }
    std::uint32_t GetCookie() const { return m_cookie; }

    // Workers alive in the process (tests check that none leaks).
    static int LiveWorkers();
    // Tests: runs on the worker before the engine call (with its cancel token).
    using WorkerHook = std::function<void(const CmsCancelToken&)>;
    static WorkerHook SetWorkerHook(WorkerHook hook);

    void OnCancel();

private:
    void ComputeGamut();
    void OnProgressEvent(wxThreadEvent& e);
    void OnDoneEvent(wxThreadEvent& e);
    void OnTimer(wxTimerEvent& e);
    void Finish(int result);
    void StopWorker();

    wxStaticBitmap* m_icon = nullptr;
    float* m_outData = nullptr;
    std::int32_t m_outCount = 0;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_value = nullptr;
    CmsPtr<ICmsProfileModel> m_source;
    std::uint32_t m_cookie;
    std::thread m_worker;
    std::atomic<bool> m_workerRunning{false};
    CmsCancelToken m_cancel;
    wxTimer m_timer;
    int m_frame = 0;
    EndProc m_onEnd;
    bool m_ended = false;
};
