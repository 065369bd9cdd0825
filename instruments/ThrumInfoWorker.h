#pragma once
// What the THRUM status window does away from its window: the owner it
// reports to (the strip-reader page, or a test's own), the worker thread
// that queries the instrument, and the listener that follows the
// instrument's messages on the library's thread. Both only post refreshes
// through the window's Post function; texts and controls stay with the
// window on the user-interface thread.

#include "instruments/Vansa.h"
#include "platform/ManualResetEvent.h"
#include "platform/WaitClock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The strip-reader page as the status window sees it.
class IThrumInfoOwner
{
public:
    virtual ~IThrumInfoOwner() = default;
    // The page's driver, null while it has none. Called from the window's
    // worker, the library's thread and the user-interface thread.
    virtual CVansa* GetThrumDriver() = 0;
    // The stored target against the page's own: 0 match, 1 mismatch, 2 nothing stored.
    virtual int CompareStoredTarget(const VansaTargetTable& stored) = 0;
    // Whether the page already holds a reading of its target.
    virtual bool HasReading() const = 0;
    // The page's prompt for the target's ID.
    virtual void ShowTargetIdPrompt(bool show) = 0;
    // The page's total patches (the "/%d" of a two-part target) and the
    // strips of the first part (the second part's numbers follow them).
    virtual long GetPageTotalPatches() const = 0;
    virtual long GetFirstPartStrips() const = 0;
    // The page's event log: lines are appended (any thread) while it is open.
    virtual bool IsEventLogOpen() const = 0;
    virtual void AppendEventLog(const std::string& lines) = 0;
    // Transfer Data: the window has closed; the page transfers the strips.
    virtual void OnTransferRequested() = 0;
};

// Refresh kinds the window is posted (the value goes with them).
enum : int {
    kThrumRefreshBattery = 1,
    kThrumRefreshConnection = 3, // the page's connection progress, the value as its high and low words
    kThrumRefreshIdentity = 10,
    kThrumRefreshTexts = 11,
    kThrumRefreshCalibration = 12,
    kThrumRefreshTarget = 13,
    kThrumRefreshNoDriver = 14,    // ours: status lines of "no driver", then texts
    kThrumRefreshRemoved = 15,     // ours: the instrument went away
    kThrumRefreshJobDone = 16,     // ours: a job ended, the value is its tag
    kThrumRefreshSendCommand = 1010, // 1: "XE", 2: the stored-strip list
    kThrumRefreshClearErrors = 1011, // the value: the driver's last status
};

// Tags of the worker's jobs.
enum : int {
    kThrumJobOpening = 1,
    kThrumJobUpdate = 2,
    kThrumJobCalibrate = 3,
    kThrumJobCommand = 4,
    kThrumJobPause = 5,
};

// What one instrument message asks of the window (the listener's part).
struct ThrumEventOutcome
{
    bool refreshTarget = false;
    bool removed = false;
    int sendCommand = 0;       // 1: "XE"
    bool clearErrors = false;
    int lastStatus = 0;
    bool targetMatches = false; // TS: the owner's stored target matches
};

// Parses one event into the driver as the window's listener does.
ThrumEventOutcome ApplyThrumEvent(CVansa& driver, const QarnEvent& event);
// The three event-log lines of an event ("event type\t%d\n", ...).
std::string ThrumEventLogLines(const QarnEvent& event);

// The status line ids and button states a target comparison gives.
struct ThrumTargetState
{
    unsigned line1 = 0;
    unsigned line2 = 0; // 0: empty
    bool transfer = false;
    bool clear = false;
    bool mismatch = false;
};
ThrumTargetState ThrumTargetStateOf(int comparison, long receivedStrips);

class CThrumInfoWorker
{
public:
    using PostFunction = std::function<void(int kind, long value)>;

    CThrumInfoWorker(IThrumInfoOwner* owner, PostFunction post);
    ~CThrumInfoWorker();
    CThrumInfoWorker(const CThrumInfoWorker&) = delete;
    CThrumInfoWorker& operator=(const CThrumInfoWorker&) = delete;

    // The opening read: registers the listener, then (full read) status,
    // identity, battery and stored target, posting a refresh after each.
    void StartOpening(bool fullRead);
    // Runs a job on the worker after those queued before it; kThrumRefreshJobDone follows.
    void Queue(int tag, std::function<void(CVansa&)> job);
    // A pause on the worker, timed by clock (a pause the window shows); a
    // stop ends it at once. kThrumRefreshJobDone follows as for every job.
    void QueuePause(int tag, IWaitClock& clock, std::chrono::milliseconds duration);
    bool Busy() const;
    // Drops queued jobs; the running one ends on its own (kThrumRefreshJobDone follows).
    void RequestStop();
    // Drops queued jobs, waits for the running one and ends the thread.
    void Stop();
    // Removes the listener (after Stop): no callback runs once it returns.
    void RemoveListener();

    // Posts to the window (jobs use it for their own refreshes).
    void Post(int kind, long value);

    static unsigned char Listener(const QarnEvent* event, void* context);

private:
    void QueueRaw(int tag, std::function<void()> job);
    void Run();
    void Opening(bool fullRead);
    bool Stopping() const;

    IThrumInfoOwner* m_pOwner;
    PostFunction m_post;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::pair<int, std::function<void()>>> m_jobs;
    bool m_bStop = false;
    CManualResetEvent m_stopEvent; // set with m_bStop: ends a pause
    bool m_bRunning = false;   // a job runs now
    CVansa* m_pListenedDriver = nullptr;
    std::thread m_thread;
};
