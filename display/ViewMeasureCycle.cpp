/*
 * Drives a measuring run as a small state machine that is polled by ticks: show a patch, request
 * its reading, collect it on a later tick and go on to the next index. BeginRun prepares the
 * sensor and starts the ticks but leaves m_busy set, and FinishStart makes the first step and
 * releases them. Ticks come from a wxTimer, or from idle events when a tick clock is set. Derived
 * pages supply the colours through GetPatchColor and judge the results in OnReading.
 */
#include "display/ViewMeasureCycle.h"
#include "instruments/ViewDevice.h"
#include "display/DisplayMessageIds.h"
#include "wizard/Shell.h"

#include "controls/ColorControl.h"
#include "controls/TextMButton.h"
#include "core/wx/Messages.h"
#include "display/ConnectDialog.h"
#include "display/ProofViewDoc.h"
#include "display/ViewMeasureIds.h"
#include "instruments/sim/VirtualDisplay.h"

#include <cmath>
#include <cstdarg>
#include <utility>

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

namespace {

// One clock for all cycles; null means real timers. BeginRun and StartPause copy it, so a change
// takes effect with the next run or pause.
IWaitClock* g_tickClock = nullptr;

bool IsFinite(const _viewReading& r) { return std::isfinite(r.Y) && std::isfinite(r.x) && std::isfinite(r.y); }

// Opens the document's sensor in the search dialog, whose Cancel reaches
// the open at once.
COutcome ConnectSensor(CProofViewDoc* vd, wxWindow* parent)
{
    CConnectDialog dialog(vd, parent);
    dialog.ShowModal();
    return dialog.GetOutcome();
}

} // namespace

CViewMeasureCycle::~CViewMeasureCycle()
{
    StopTicks();
    StopPause();
    // The application object can outlive this cycle, so its idle handler must not keep pointing
    // here.
    if (m_idleSource)
        m_idleSource->Unbind(wxEVT_IDLE, &CViewMeasureCycle::OnIdleTick, this);
    if (m_log.IsOpen())
        m_log.Close();
}

int CViewMeasureCycle::DevicePictureId(int deviceId)
{
    switch (deviceId) {
    case kViewDelmo:
    case kViewDelmoUsb: return 607;
    case kViewMarvolin: return 610;
    case kViewIriset:
    case kViewIrisetUV: return 611;
    case kViewQuarelSensorL: return 609;
    case kViewFenik: return 628;
    // Unknown devices, and the 0 passed when there is no document, get the general picture.
    default: return 608;
    }
}

wxWindow* CViewMeasureCycle::MainWindow()
{
    if (CProofViewDoc* vd = CycleDoc(); vd && vd->m_pDoc)
        if (wxWindow* frame = vd->m_pDoc->GetMainWindow())
            return frame;
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// Returns 1 once ticks are running. m_busy is then still 1, so those ticks do nothing until
// FinishStart clears it.
int CViewMeasureCycle::BeginRun(int mode)
{
    if (IsMeasuring())
        return 0;
    m_readingMode = mode;
    m_measuring = 1;
    m_requestDelayed = false;
    CProofViewDoc* vd = CycleDoc();
    if (!vd)
        return 0;
    if (!vd->IsSensorOpen()) {
        // Ticks stay out of the dialogs' loops.
        m_busy = 1;
        const COutcome connected = ConnectSensor(vd, CycleWindow());
        m_busy = 0;
        if (!connected || !vd->IsSensorOpen()) {
            AppWarningBoxWithReason(CycleWindow(), connected.Reason(), IDS_DEVICE_NOT_FOUND);
            return 0;
        }
        m_busy = 1;
        // A cancelled prompt goes on measuring; only a calibration that
        // failed stops here.
        const COutcome calibrated = vd->CalibrateSensor();
        m_busy = 0;
        if (calibrated.IsFailed())
            return 0;
    }
    m_busy = 1;
    m_tickClock = g_tickClock;
    // The flag keeps the handler from being bound again on a later run, which would call OnTimer
    // twice for one tick.
    if (!m_tickClock && !m_timerBound) {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); });
        m_timerBound = true;
    }
    if (!m_tickClock && !m_timer.Start(kTimerInterval)) {
        m_busy = 0;
        AppWarningBox(CycleWindow(), IDS_MEMORY_ERROR);
        return 0;
    }
    m_timerId = kTimerId;
    StartTicks();
    return 1;
}

void CViewMeasureCycle::SetTickClock(IWaitClock* clock)
{
    g_tickClock = clock;
}

IWaitClock& CViewMeasureCycle::CycleClock()
{
    // A clock set for this cycle goes before the tick clock, and the system clock comes last.
    if (m_pClock)
        return *m_pClock;
    return m_tickClock ? *m_tickClock : SystemWaitClock();
}

void CViewMeasureCycle::StartTicks()
{
    if (!m_tickClock)
        return;
    m_nextTick = m_tickClock->Now() + IWaitClock::Duration(kTimerInterval);
    m_idleTicks = true;
    BindIdle();
}

void CViewMeasureCycle::BindIdle()
{
    // Bound once for the cycle's life: a tick may end the run from inside
    // the handler, which then must not be unbound.
    if (!m_idleSource && wxTheApp) {
        m_idleSource = wxTheApp;
        m_idleSource->Bind(wxEVT_IDLE, &CViewMeasureCycle::OnIdleTick, this);
    }
}

void CViewMeasureCycle::StopTicks()
{
    m_timer.Stop();
    // The idle handler stays bound and merely finds this flag off.
    m_idleTicks = false;
}

void CViewMeasureCycle::OnIdleTick(wxIdleEvent& event)
{
    // Lets the other idle handlers of the application run as well.
    event.Skip();
    if (!m_tickClock)
        return;
    // A pause that is due takes the whole idle event; its callback may change the run, so a tick
    // waits for the next one.
    if (m_pausing && m_pauseOnClock && m_tickClock->Now() >= m_pauseEnd) {
        EndPause();
        return;
    }
    if (!m_idleTicks || m_tickClock->Now() < m_nextTick)
        return;
    // Counted from now and set before OnTimer, so a late tick is not followed by a burst of missed
    // ones.
    m_nextTick = m_tickClock->Now() + IWaitClock::Duration(kTimerInterval);
    OnTimer();
}

void CViewMeasureCycle::StartPause(IWaitClock::Duration length, std::function<void()> done)
{
    // A new pause replaces a running one, whose callback is then never called.
    StopPause();
    m_pausing = true;
    m_pauseDone = std::move(done);
    m_tickClock = g_tickClock;
    m_pauseOnClock = m_tickClock != nullptr;
    if (m_pauseOnClock) {
        m_pauseEnd = m_tickClock->Now() + length;
        BindIdle();
        return;
    }
    if (!m_pauseBound) {
        m_pauseTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { EndPause(); });
        m_pauseBound = true;
    }
    // If the timer cannot start, the callback runs at once, since otherwise the caller would wait
    // forever.
    if (!m_pauseTimer.StartOnce(int(length.count())))
        EndPause();
}

void CViewMeasureCycle::StopPause()
{
    m_pauseTimer.Stop();
    m_pausing = false;
    m_pauseDone = nullptr;
}

void CViewMeasureCycle::EndPause()
{
    if (!m_pausing)
        return;
    m_pausing = false;
    // The state is cleared and the callback moved to a local before the call, so the callback can
    // start another pause without its function being wiped.
    const std::function<void()> done = std::exchange(m_pauseDone, nullptr);
    if (done)
        done();
}

void CViewMeasureCycle::FinishStart()
{
    // The -1 tells MeasureTick that no reading of this run is outstanding, so it begins with patch
    // 0.
    m_readingIndex = -1;
    MeasureTick();
    // The first tick can already end the run, and then the window must not be put on top.
    if (IsMeasuring())
        SetTopmost(true);
    m_busy = 0;
}

void CViewMeasureCycle::KillTimer()
{
    if (m_timerId != 0)
        StopTicks();
    m_timerId = 0;
    m_requestDelayed = false;
}

// When called while a patch is being put up, this makes MeasureTick hold back the request; a later
// tick sends it once the time is reached.
void CViewMeasureCycle::DelayNextRequest(IWaitClock::Duration delay)
{
    m_requestDue = CycleClock().Now() + delay;
    m_requestDelayed = true;
}

void CViewMeasureCycle::OnTimer()
{
    // A timer event already queued when the timer was killed is dropped here, as are ticks that
    // arrive while a dialog or the start of a run is in progress.
    if (m_timerId != 0 && m_busy == 0 && m_measuring == 1)
        MeasureTick();
}

void CViewMeasureCycle::Beep()
{
    CProofViewDoc* vd = CycleDoc();
    if (vd && vd->m_pDoc && vd->m_pDoc->GetViewWindow())
        vd->m_pDoc->WarningBeep();
    else
        wxBell();
}

// Handles one step and returns without waiting for the sensor, except for a leftover reading at
// the start. The same tick that takes a reading also shows the next patch and requests it.
void CViewMeasureCycle::MeasureTick()
{
    if (!IsMeasuring())
        return;
    CProofViewDoc* vd = CycleDoc();
    if (!vd)
        return;
    if (m_requestDelayed) {
        // The patch is up; its reading waits for its time.
        if (CycleClock().Now() < m_requestDue)
            return;
        m_requestDelayed = false;
        vd->RequestReading(m_readingMode);
        return;
    }
    if (m_readingIndex < 0) {
        // A reading an earlier run left behind is never handed on: wait it
        // out (events keep flowing) and ask afresh.
        m_readingIndex = 0;
        if (vd->GetReading(nullptr).pending)
            vd->WaitWhileSensorBusy();
    } else {
        _viewReading reading{};
        SensorReading result = vd->GetReading(&reading);
        // Nothing has changed yet, so the next tick asks again.
        if (result.pending)
            return;
        UpdateFullScreenPatch(0);
        // A reading with a NaN or an infinite value goes the way of a failed one and never reaches
        // OnReading.
        if (result.IsTaken() && !IsFinite(reading))
            result.outcome = COutcome::Failed({});
        if (!result.IsTaken()) {
            if (m_askRetry) {
                // The message box runs its own event loop, so ticks are held off meanwhile. The
                // old value is restored because during FinishStart it was already 1.
                const int saved = m_busy;
                m_busy = 1;
                const unsigned style = MB_RETRYCANCEL | (RetryWithIcon() ? MB_ICONWARNING : 0u);
                const int answer = AppMessageBoxWithReason(CycleWindow(), style, result.outcome.Reason(),
                                                           IDS_MEASURING_ERROR);
                m_busy = saved;
                // The run may have been ended while the box was open; its answer then no longer
                // matters.
                if (!IsMeasuring())
                    return;
                if (answer != IDRETRY) {
                    StopMeasuring();
                    return;
                }
            }
            // The same index is measured again.
        } else {
            if (CycleBeeps() && vd->m_sensorBeep)
                Beep();
            WriteLogLine("Y: %f x: %f y: %f\n", reading.Y, reading.x, reading.y);
            if (!OnReading(m_readingIndex, reading)) {
                StopMeasuring();
                return;
            }
            // OnReading may end the run itself and still return nonzero, and no further patch may
            // be shown then.
            if (!IsMeasuring())
                return;
            ++m_readingIndex;
        }
    }
    // A COLORREF holds red in its lowest byte: 0x804020 is logged as R 32, G 64, B 128.
    const COLORREF colour = GetPatchColor(m_readingIndex);
    if (LogsPatchColors())
        WriteLogLine("R: %d G: %d B: %d\n", int(colour & 0xFF), int((colour >> 8) & 0xFF),
                     int((colour >> 16) & 0xFF));
    ShowPatchColor(colour);
    if (m_readingIndex == 0)
        ShowSwatchForFirstPatch();
    // With a delay set while the patch was put up, the request is left to the later tick that
    // finds it due.
    if (!m_requestDelayed)
        vd->RequestReading(m_readingMode);
}

void CViewMeasureCycle::AttachPatchControls(wxWindow* window)
{
    // Cleared first, so a window without these controls leaves null pointers, which the swatch
    // methods test for.
    m_patchSwatch = nullptr;
    m_devicePicture = nullptr;
    if (!window)
        return;
    if (wxWindow* place = window->FindWindow(IDC_VIEW_PATCH)) {
        auto* swatch = dynamic_cast<CColorControl*>(place);
        if (!swatch) {
            // The template holds a place holder of the swatch's size.
            swatch = new CColorControl(place->GetParent(), IDC_VIEW_PATCH, place->GetPosition(), place->GetSize());
            swatch->SetName(place->GetName());
            swatch->Show(place->IsShown());
            place->Destroy();
        }
        swatch->SetColor(0);
        m_patchSwatch = swatch;
    }
    if (auto* picture = dynamic_cast<CTextMButton*>(window->FindWindow(IDC_VIEW_DEVICE_PICTURE))) {
        picture->SetLabel(wxString());
        picture->SetTMBStyle(0, TMB_KEEP_PROPORTIONS, false);
        CProofViewDoc* vd = CycleDoc();
        picture->LoadTiffBitmaps(DevicePictureId(vd ? vd->GetDeviceId() : 0));
        picture->Show();
        m_devicePicture = picture;
    }
}

void CViewMeasureCycle::SetSwatchColor(COLORREF colour)
{
    if (!m_patchSwatch)
        return;
    m_patchSwatch->SetColor(colour);
    // The virtual display (display simulation) shows what the swatch shows.
    ShowSimulatedPatch(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

void CViewMeasureCycle::HideCursorOverSwatch(bool hide)
{
    if (m_patchSwatch)
        m_patchSwatch->SetCursor(hide ? wxCursor(wxCURSOR_BLANK) : wxNullCursor);
}

void CViewMeasureCycle::SetTopmost(bool on)
{
    auto* top = dynamic_cast<wxTopLevelWindow*>(MainWindow());
    if (!top)
        return;
    const long style = top->GetWindowStyleFlag();
    const long wanted = on ? (style | wxSTAY_ON_TOP) : (style & ~long(wxSTAY_ON_TOP));
    // The style is set only when it really changes.
    if (wanted != style)
        top->SetWindowStyleFlag(wanted);
}

// Returns 1 only when this call opened the log; without a log name or folder, or with the log
// already open, it returns 0.
int CViewMeasureCycle::OpenLog()
{
    if (m_logName.empty() || m_log.IsOpen())
        return 0;
    CShell* shell = GetShell();
    if (!shell)
        return 0;
    wxString folder;
    shell->GetLogFilePath(folder, true);
    if (folder.empty())
        return 0;
    {
        // Keeps wx from reporting a folder that cannot be made; the open that follows then fails
        // and the result is 0.
        wxLogNull quiet;
        wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    // Joined without a separator, so the folder has to end with one.
    const wxString path = folder + m_logName;
    m_log.Open(std::filesystem::path(path.utf8_string()),
               CStdioFileEx::modeCreate | CStdioFileEx::modeWrite | CStdioFileEx::typeText);
    return m_log.IsOpen() ? 1 : 0;
}

void CViewMeasureCycle::CloseLog()
{
    if (m_log.IsOpen() && !m_logName.empty())
        m_log.Close();
}

void CViewMeasureCycle::WriteLogLine(const char* format, ...)
{
    if (!m_log.IsOpen())
        return;
    va_list args;
    va_start(args, format);
    // A line that cannot be written is dropped.
    m_log.WriteFormatV(format, args);
    va_end(args);
}
