#pragma once
// The measuring cycle the display pages and dialogs share: a patch goes up,
// the document's sensor worker is asked for one reading, a 100 ms timer on
// the main thread polls for it, the reading goes to the owner, the next
// patch goes up. Readings are paced by the instrument; the timer only
// polls (tests may put the polling on a clock of theirs: SetTickClock).
// The owner supplies the patch colours and consumes the readings; the two
// owners (wizard pages, modal dialogs) differ in what starting and stopping
// change around the cycle.

#include "core/StdioFileEx.h"
#include "display/ViewReading.h"
#include "platform/WaitClock.h"

#include <cstdint>
#include <functional>

#include <wx/string.h>
#include <wx/timer.h>

class CProofViewDoc;
class CColorControl;
class CTextMButton;
class wxWindow;

using COLORREF = std::uint32_t;

class CViewMeasureCycle
{
public:
    virtual ~CViewMeasureCycle();
    CViewMeasureCycle(const CViewMeasureCycle&) = delete;
    CViewMeasureCycle& operator=(const CViewMeasureCycle&) = delete;

    // 1 started, 0 not (mode 100 an ordinary reading, 101 a black level).
    virtual int StartMeasuring(int mode) = 0;
    virtual int IsMeasuring() { return m_measuring; }
    // What buttons, Back handlers and window destruction call.
    virtual void EndMeasuring() { StopMeasuring(); }
    // Consumes accepted reading number index; 0 stops the cycle.
    virtual int OnReading(int index, const _viewReading& reading) = 0;
    // The colour shown before reading index is taken.
    virtual COLORREF GetPatchColor(int index)
    {
        (void)index;
        return 0;
    }
    virtual void StopMeasuring() = 0;

    int GetReadingIndex() const { return m_readingIndex; }
    int GetReadingMode() const { return m_readingMode; }
    CColorControl* GetPatchSwatch() const { return m_patchSwatch; }
    CTextMButton* GetDevicePicture() const { return m_devicePicture; }

    // The clock delayed requests are timed on (null: the tick clock, else
    // the system's).
    void SetCycleClock(IWaitClock* clock) { m_pClock = clock; }
    // For tests: the polling of every run started from now on follows this
    // clock's time instead of a real timer (a tick each kTimerInterval of
    // it, looked for whenever events have been handled), and so do the
    // delays of a cycle without a clock of its own. Null: the real timer.
    static void SetTickClock(IWaitClock* clock);

    // The picture resource of an instrument id.
    static int DevicePictureId(int deviceId);
    static constexpr int kTimerId = 103;
    static constexpr int kTimerInterval = 100; // ms

protected:
    CViewMeasureCycle() = default;

    // The document the readings come through (null when none).
    virtual CProofViewDoc* CycleDoc() = 0;
    // The window that owns the cycle's messages.
    virtual wxWindow* CycleWindow() = 0;
    // Leaves (forceOff) or follows Shift into the full-screen patch.
    virtual void UpdateFullScreenPatch(int forceOff) { (void)forceOff; }
    // Shows colour under the instrument.
    virtual void ShowPatchColor(COLORREF colour) = 0;
    // After the first patch went up: the swatch replaces the picture.
    virtual void ShowSwatchForFirstPatch() = 0;
    // Whether the owner beeps per reading itself.
    virtual bool CycleBeeps() { return true; }
    // Whether patch colours go to the log.
    virtual bool LogsPatchColors() { return false; }
    // Whether the failed-reading question carries the warning icon.
    virtual bool RetryWithIcon() { return false; }
    // The per-reading beep.
    virtual void Beep();

    // The first steps of a start: refuses while measuring, connects and
    // calibrates a sensor not yet open, starts the polling timer (m_busy
    // stays set). 1 go on, 0 stop (messages shown).
    int BeginRun(int mode);
    // The last steps: the first tick (patch 0 up, first reading asked for),
    // the main window kept above the others, ticks let in.
    void FinishStart();
    void KillTimer();
    void MeasureTick();
    void OnTimer();
    // The swatch (replacing a place holder of the id) and the picture of
    // the document's instrument, when the window has them.
    void AttachPatchControls(wxWindow* window);
    // While measuring the pointer is not drawn over the swatch.
    void HideCursorOverSwatch(bool hide);
    // The application's main window kept above the others (no activation).
    void SetTopmost(bool on);
    wxWindow* MainWindow();
    // Opens m_logName in the log folder, created or emptied.
    int OpenLog();
    void CloseLog();
    void WriteLogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The swatch tells the virtual display what it shows.
    void SetSwatchColor(COLORREF colour);
    // Called from GetPatchColor: the patch goes up now, its reading is asked
    // for only once delay has passed (the polling ticks watch the time, the
    // window keeps painting meanwhile).
    void DelayNextRequest(IWaitClock::Duration delay);
    IWaitClock& CycleClock();
    // done runs once length has passed, events flowing meanwhile: on a real
    // one-shot timer, or once the tick clock's time has passed it when one
    // is set. StopPause drops a pause still waiting.
    void StartPause(IWaitClock::Duration length, std::function<void()> done);
    void StopPause();
    bool IsPaused() const { return m_pausing; }

    int m_askRetry = 1;
    wxString m_logName;
    CStdioFileEx m_log;
    int m_busy = 0;
    int m_measuring = 0;
    int m_readingIndex = -1;
    int m_timerId = 0;
    int m_readingMode = 100;
    CColorControl* m_patchSwatch = nullptr;
    CTextMButton* m_devicePicture = nullptr;

private:
    void StartTicks();
    void StopTicks();
    void BindIdle();
    void OnIdleTick(wxIdleEvent& event);
    void EndPause();

    wxTimer m_timer;
    bool m_timerBound = false;
    // Polling on the tick clock: the application the idle handler is bound
    // to (null when not bound) and the clock's time of the next tick.
    IWaitClock* m_tickClock = nullptr;
    wxEvtHandler* m_idleSource = nullptr;
    bool m_idleTicks = false;
    wxTimer m_pauseTimer;
    bool m_pauseBound = false;
    bool m_pausing = false;
    bool m_pauseOnClock = false;
    IWaitClock::Duration m_pauseEnd{0};
    std::function<void()> m_pauseDone;
    IWaitClock::Duration m_nextTick{0};
    IWaitClock* m_pClock = nullptr;
    bool m_requestDelayed = false;
    IWaitClock::Duration m_requestDue{0};
};
