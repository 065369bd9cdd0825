#pragma once
// The measuring thread of the spot and scan reading page: it makes the
// driver of the page's instrument, opens and calibrates it behind the
// progress window, reads the printed target patch by patch (or row by row)
// in the page's reading order and stores each Lab reading in the shared
// CReadingState, reacting to stop, hold, pause, patch and read-mode
// requests. The automatic scanning reader (id 24) instead gets one printed
// page at a time uploaded and its listener stores what the instrument
// sends while it scans by itself.
//
// The thread never touches a window: whatever it shows goes through
// IReadingHost, which the page implements (on the main thread, through
// queued events). Message boxes and instruction dialogs go through the
// host's prompt service, which ends a pending prompt with Cancel on stop.

#include "instruments/PromptService.h"
#include "instruments/SpectroPhotometer.h"
#include "patchread/reading/ReadingState.h"
#include "platform/WaitClock.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct QarnEvent;

// How a run ended.
enum class ReadingEnd {
    AllRead,    // every patch read
    Stopped,    // Stop (or leaving the page, or a pause of the scanning reader)
    Cancelled,  // the user answered Cancel (or Cancel in the progress window)
    Failed,     // the instrument could not be opened or failed for good
};

// Progress window status texts and the thread's messages (string ids).
enum : unsigned {
    IDS_OPENING_DEVICE = 2302,
    IDS_CALIBRATING = 2257,
    IDS_DEVICE_ERROR = 2047,
    IDS_ERROR_READING = 2090,
};
// Instruction dialogs of the hand-held instruments (templates): a strip
// read failed (ids 18, 21) / a patch read failed (ids 19, 22). Asked as
// PromptRequest::Kind::Picture with the template as dialogId, pictureId 255
// (the icon), a 200 ms poll of the instrument's button.
enum : int {
    IDD_STRIP_RETRY = 547,
    IDD_PATCH_RETRY = 581,
};

// What the page does for its thread. Called on the measuring thread (and,
// for the scanning reader's notices, on the device-services thread); the
// page queues whatever touches a window to its main thread.
class IReadingHost
{
public:
    virtual ~IReadingHost() = default;
    // The driver of an instrument id for a port selection (1-4 COM, 5 USB),
    // with its services (ports or simulators, prompts, clock); null when no
    // driver serves the combination.
    virtual std::unique_ptr<CSpectroPhotometer> CreateInstrument(int deviceId, int portSelection) = 0;
    // Messages and instruction dialogs (shown on the main thread). Its Ask
    // must return soon once the stop event it is given is set: a page that
    // gives up on its thread waits for a question in flight.
    virtual IPromptService& Prompts() = 0;
    // The opening progress window (template 534): shown with cancel as the
    // event its Cancel button sets; status texts by string id (2302, 2257)
    // into its static 1196; closed (returns once it is gone).
    virtual void ShowProgressWindow(CManualResetEvent* cancel) = 0;
    virtual void SetProgressStatus(unsigned textId) = 0;
    virtual void CloseProgressWindow() = 0;
    // Notices (no answer expected).
    // Readings were stored (the timer would find them anyway).
    virtual void OnReadingsStored() {}
    // Scanning reader: a page scan started (disable the page's buttons) or
    // ended (enable them as the state says).
    virtual void OnScanning(bool /*scanning*/) {}
    // Scanning reader: the 1-based page now uploaded and to be shown.
    virtual void OnShowPage(int /*page*/) {}
    // The thread is about to end (also when the page stopped it).
    virtual void OnFinished(ReadingEnd /*end*/) {}
    // Folder of the scanning reader's log "Rovakdata.txt" and the driver's
    // upload log; empty: none written.
    virtual std::string LogFolder() { return {}; }
};

class CMeasuringThread
{
public:
    // clock: the fixed waits (the transmissive table's wait before a
    // reading, the Pimbar's wait for its base); null: the system clock.
    CMeasuringThread(std::shared_ptr<CReadingState> state, IReadingHost& host, IWaitClock* clock = nullptr);
    // Stops a running thread and joins it (StopAndJoin).
    ~CMeasuringThread();
    CMeasuringThread(const CMeasuringThread&) = delete;
    CMeasuringThread& operator=(const CMeasuringThread&) = delete;

    // The page's StartMeasuring: false (nothing started) for ids without a
    // driver thread (8, 20, 23, 26, 27) or while a thread runs. A thread
    // that ended by itself is joined first.
    bool Start(int deviceId, int forceCalibration);
    // The page's StopMeasuring and its leaving: sets the stop, waits for
    // the run to end, calling pump (the page's event loop) between short
    // waits, and joins it. No time limit: every wait of a run ends on the
    // stop (serial and USB reads, the clock's waits, questions) or at its
    // instrument's time-out, so a loaded machine delays the end but never
    // leaves a run reading behind the page.
    void StopAndJoin(const std::function<void()>& pump = {});
    // Sets the stop and waits at most timeout for the run to end, pumping
    // as StopAndJoin, and joins it. False when it did not end in time: it
    // is then left to end on its own (reported) and no host call reaches
    // the page any more; a question it was asking has returned by then.
    bool Stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
              const std::function<void()>& pump = {});
    // A thread runs (it may be about to end).
    bool IsRunning() const;
    // The thread ended by itself: joins it; true when none runs now.
    bool Reap();
    // The last run's end (valid once it ended).
    ReadingEnd LastEnd() const;

    // The page's PauseMeasuring / ResumeMeasuring: the thread leaves the
    // instrument (the stop event is set) and waits in its pause loop. Pause
    // waits (pumping) until the thread acknowledged or ended, at most
    // timeout; a negative one (the default) waits as long as the
    // instrument takes to give up, as StopAndJoin does, so nothing the run
    // read before the pause lands after it.
    bool Pause(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1),
               const std::function<void()>& pump = {});
    void Resume();
    // Pause, then resume: the thread re-reads its settings.
    void PauseAndResume(const std::function<void()>& pump = {});
    // Strips (1) or single patches (2): taken at the thread's next pause, or
    // at once without a thread.
    void SetReadMode(int mode, const std::function<void()>& pump = {});

    // Scanning reader: what the listener does with one message (public for
    // tests). The return byte is the listener's.
    unsigned char OnRovakMessage(const QarnEvent& event);
    // A values message: one line per row, "L a b" ended by a line feed.
    // False (nothing stored) unless it holds exactly expectedLines lines of
    // three finite numbers each.
    static bool ParseRovakValues(const char* text, std::size_t length, int expectedLines,
                                 std::vector<std::array<double, 3>>* values);

private:
    // Everything a run uses, shared with its thread, so a thread that is
    // left to end on its own never reaches a destroyed page object.
    struct Worker;

    std::shared_ptr<CReadingState> m_state;
    IReadingHost* m_host;
    IWaitClock* m_clock;
    std::shared_ptr<Worker> m_worker;    // the current (or last) run
    std::shared_ptr<Worker> m_abandoned; // a run left to end on its own
    std::thread m_thread;
};
