#pragma once
// The one thread that drives a display instrument. It makes the driver for
// the instrument id, then runs one command at a time that the user-interface
// thread posts: open, calibrate, measure, dark measure, close. The two
// threads share the command word, the reading record and the error state
// under one mutex; the worker sleeps on a condition variable while no
// command is posted, and tells a listener whenever a command is done (the
// user-interface thread's wait wakes on that, it never polls).
//
// Cancel sets a worker-wide event that every wait of the driver watches, so
// a command in progress ends early and closing never waits for an
// instrument's time-out. Destroying the worker cancels, closes and joins.

#include "instruments/ViewDevice.h"
#include "platform/ManualResetEvent.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CViewSensorWorker
{
public:
    // Commands to the worker and results from it (the command word).
    enum : int {
        kOpen = 1,
        kCalibrate = 2,
        kMeasure = 3,
        kClose = 4,
        kDarkMeasure = 5,
        kApplyMode = 6,
        kFailed = 100,
        kDone = 101,
        kReadingReady = 102,
    };

    // Makes the driver on the worker thread; null: no instrument (the
    // worker ends at once).
    using DeviceFactory = std::function<std::unique_ptr<CViewDevice>()>;
    // The dark reading of drivers that have one; 0 for the others.
    using DarkMeasure = std::function<int(CViewDevice& device, _viewReading& reading)>;

    CViewSensorWorker();
    ~CViewSensorWorker();
    CViewSensorWorker(const CViewSensorWorker&) = delete;
    CViewSensorWorker& operator=(const CViewSensorWorker&) = delete;

    // Called on the worker thread after each command (and when the worker
    // ends): the waiting side wakes up. Set before Start.
    void SetListener(std::function<void()> listener);
    void SetDarkMeasure(DarkMeasure dark);

    // Starts the thread, which makes its driver. False when the thread
    // could not start. The driver is made asynchronously: Busy() stays true
    // until it exists (or the worker gave up and ended).
    bool Start(DeviceFactory factory);

    // A thread exists and has not ended.
    bool Alive() const;
    // The worker has ended (or never started).
    bool Ended() const;
    // A command (or the driver's creation) is under way.
    bool Busy() const;
    // The command word: the posted command while busy, else the last result.
    int Word() const;
    // The command a close is pending for (word 4 while busy).
    bool Closing() const;

    // Posts a command when the worker is alive and idle; false otherwise.
    // port and openCancel are for kOpen (openCancel must outlive the open).
    bool Post(int command, int port = 1, const CManualResetEvent* openCancel = nullptr);
    // Posts kApplyMode: the driver is asked to take the mode word (kDone when
    // it accepted, kFailed when not).
    bool PostApplyMode(int mode);

    // Waits until the worker is idle (or ended) or the time is out; a
    // negative timeout waits without limit. True when idle.
    bool WaitIdle(std::chrono::milliseconds timeout) const;
    // Waits until the thread has ended, then joins it. True when joined.
    bool Join(std::chrono::milliseconds timeout);

    // The last reading, when the last result was kReadingReady.
    bool Reading(_viewReading& out) const;
    // The driver's state word after a failed open (1: library missing).
    int ErrorState() const;
    // The driver's words on what the last failed command ran into.
    std::string ErrorText() const;

    // Makes the running command (and any later one) end early.
    void Cancel();
    const CManualResetEvent& CancelEvent() const { return m_cancel; }

private:
    void Main(DeviceFactory factory);
    int Run(CViewDevice& device, int command, int port, const CManualResetEvent* openCancel, _viewReading& reading);
    bool PostLocked(int command, int port, const CManualResetEvent* openCancel, int mode);
    void Finish(int result);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::thread m_thread;
    std::function<void()> m_listener;
    DarkMeasure m_dark;
    CManualResetEvent m_cancel;

    // Shared under m_lock.
    bool m_started = false;
    bool m_ended = false;
    bool m_busy = false;
    bool m_stop = false; // the destructor's close
    int m_word = 0;
    int m_port = 1;
    int m_modeArg = 0; // for kApplyMode
    const CManualResetEvent* m_openCancel = nullptr;
    _viewReading m_reading;
    int m_errorState = 0;
    std::string m_errorText;
};

// The display workflow's choices as the worker uses them.
// Instrument ids 1 to 9 stay; every other becomes 0 (the Marvolin driver).
inline int ViewSensorDeviceId(int selection) { return selection >= 1 && selection <= 9 ? selection : 0; }
// Serial ports 2 to 4 stay; every other choice (1, 5 for USB, 0) is port 1.
inline int ViewSensorPort(int portSelection) { return portSelection >= 2 && portSelection <= 4 ? portSelection : 1; }
// Kind 101 asks the LCD sensor (id 8) for a dark reading; everything else
// takes a normal reading.
inline int ViewReadingCommand(int kind, int deviceId)
{
    return kind == 101 && deviceId == 8 ? CViewSensorWorker::kDarkMeasure : CViewSensorWorker::kMeasure;
}
// The calibrated flag an instrument id keeps (2 and 3 share one); -1: none.
inline int ViewCalibratedSlot(int deviceId)
{
    switch (deviceId) {
    case 2:
    case 3: return 0;
    case 4: return 1;
    case 8: return 2;
    case 9: return 3;
    default: return -1;
    }
}
