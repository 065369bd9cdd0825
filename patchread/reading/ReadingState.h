#pragma once
// What the spot and scan reading page and its measuring thread share: the
// chart and instrument of the page, the measured Lab values, the reading
// position, the requests the user makes while the thread runs (stop, hold,
// pause, another patch, another read mode) and the automatic scanning
// reader's page scan. No windows here: the page paints from it on its
// timer, the thread (patchread/reading/MeasuringThread.h) and the scanning
// reader's listener write to it.
//
// Protection: the values sit in a CReadingBuffer behind its lock (a triple
// at a time); the buffer is the document's, so the values the thread stores
// are the ones the page and the document see, with no copy between them;
// patch requests behind m_hMutex; flags polled by the
// other side are atomics; every change a waiting side must see is also
// signalled (Signal), so the thread's waits are bounded waits, never spins.

#include "instruments/InstrumentIds.h"
#include "instruments/PatchChart.h"
#include "patchread/reading/ReadingBuffer.h"
#include "platform/ManualResetEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Settings the thread reads at its start and again after every pause. The
// page fills them (from the document and the preferences) on the main
// thread; the readings-per-patch menu changes them, then pauses and
// resumes the thread.
struct ReadingSettings
{
    int readingsPerPatch = 1;       // the document's readings per patch (1..5)
    int recalibrationInterval = 10; // "HaldenScanCalFreq" in "Preferences"
    int irisetPriority = 0;         // "IrisetPriority" in "Settings"
    int scanAveraging = 0;          // the spot/scan instrument's averaging count
    int scanMissed = 0;             // and its missed count
};

class CReadingState
{
public:
    static constexpr double kUnread = CReadingBuffer::kUnread;

    CReadingState();
    ~CReadingState();
    CReadingState(const CReadingState&) = delete;
    CReadingState& operator=(const CReadingState&) = delete;

    // ---- set by the page before a thread runs ---------------------------

    // The chart being read (the page keeps it alive while a thread runs).
    void SetChart(const IPatchChart* chart) { m_pChart = chart; }
    const IPatchChart* GetChart() const { return m_pChart; }
    // The buffer the readings go to (the document's in-progress readings);
    // null: one of the state's own. Set while no thread runs.
    void UseBuffer(std::shared_ptr<CReadingBuffer> buffer);
    const std::shared_ptr<CReadingBuffer>& Buffer() const { return m_buffer; }
    // Values for count patches (3 doubles each), every one unread;
    // m_patchCount = count, m_lastValidPatch -1, m_allPatchesRead 0. A
    // negative count is 0.
    void AllocateValues(int count);
    void SetSettings(const ReadingSettings& settings);
    ReadingSettings GetSettings() const;
    // The page's reading modes by instrument id: m_patchWaitMs, m_readStrips,
    // m_tableOrder (the letter-rows, both-modes and direct-interface flags
    // are the page's). patchWaitMs is the transmissive table's wait.
    void SetReadingModeForDevice(int deviceId, int patchWaitMs);

    int m_deviceId = 0;       // the page's instrument id
    int m_portIndex = 0;      // the document's port index; serial port number = this + 1
    int m_portSelection = 1;  // 1-4 COM1-COM4, 5 USB: which driver serves ids 4, 5 and 24
    int m_patchCount = 0;     // patches of the page (at most the chart's)

    // ---- shared while a thread runs ----------------------------------------

    std::atomic<int> m_threadDeviceId{0};   // the id the thread opens
    std::atomic<int> m_forceCalibration{0}; // started by Calibrate
    std::atomic<int> m_threadRunning{0};    // a measuring thread runs (the page's m_pThread)
    std::atomic<int> m_currentPage{1};      // 1-based printed page on show
    std::atomic<int> m_currentPatch{0};     // the patch read next (0-based, whole target)
    std::atomic<int> m_lastValidPatch{-1};  // highest patch read in sequence, -1 none
    std::atomic<int> m_allPatchesRead{0};
    std::atomic<int> m_readStrips{0};       // 1: whole rows; 0: single patches
    std::atomic<int> m_readModeRequest{0};  // 0, or 1 strips / 2 patches at the next pause
    std::atomic<int> m_pauseFlag{0};        // the thread is asked to pause
    std::atomic<int> m_pauseAcknowledged{0};// the thread sits in its pause loop
    std::atomic<int> m_stopFlag{0};         // tells a stop from a pause (both set the stop event)
    std::atomic<int> m_patchWaitMs{0};      // wait before each reading (transmissive table)
    std::atomic<int> m_tableOrder{0};       // serpentine reading order (transmissive table)
    std::atomic<int> m_scanning{0};         // scanning reader: a page scan runs
    std::atomic<int> m_scanFailed{0};       // scanning reader: the last page scan failed
    std::atomic<int> m_valuesChanged{0};    // values stored since the timer last looked
    // Written under m_hMutex; its address is the drivers' abandon flag
    // (InitializeStrip reads it through a volatile int*).
    volatile int m_requestPending = 0;
    int m_requestedPatch = 0;               // under m_hMutex
    // The patch of a pending request, -1 none: what the page frames, read
    // without the request lock so painting never waits for the thread.
    std::atomic<int> m_framedRequest{-1};
    // A reading that came while the user held the reading: the patch it
    // was given when it came, stored there once the hold ends; -1 none.
    std::atomic<int> m_heldReadingPatch{-1};

    // Set by Stop and Pause (and the progress window's Cancel); handed to
    // the driver, which gives up every wait while it is set.
    CManualResetEvent m_hStopEvent;
    // Set while the user holds the reading (Pause / Resume button).
    CManualResetEvent m_hHoldEvent;
    // Set while a patch the user chose waits for the thread.
    CManualResetEvent m_hRequestEvent;
    // Scanning reader: a page scan started / ended; "<<" / ">>" asked for
    // another page.
    CManualResetEvent m_hScanStarted;
    CManualResetEvent m_hScanDone;
    CManualResetEvent m_hPageChange;

    std::timed_mutex m_hMutex;           // requests (waited for at most 1 s)

    // ---- requests (page side) -----------------------------------------------

    // Holds or releases the reading (the hold event).
    void SetHold(bool hold);
    // A patch the user chose: with a thread it waits for TakeRequestedPatch
    // (1), a request for the current patch cancels a pending one (0); without
    // a thread it becomes the current patch. 0 when the lock was not had.
    int RequestPatch(int patch);
    // The patch the page frames: one the user chose and the thread has not
    // taken yet, else the current one. Never waits for a lock.
    int FramedPatch() const;
    // Wakes every bounded wait of the thread (after any change it watches).
    void Signal();
    // Takes m_hMutex into guard, waiting at most 1 s; false when not had.
    bool LockRequests(std::unique_lock<std::timed_mutex>& guard);

    // ---- the thread's side ----------------------------------------------------

    int IsStopRequested() const;
    int IsHeld() const { return m_hHoldEvent.IsSet() ? 1 : 0; }
    int IsPaused() const { return m_pauseFlag.load() != 0 ? 1 : 0; }
    // Waits while the reading is held: 1 when a stop is requested, 0 when
    // the hold ends or a pause is requested.
    int WaitWhileHeld();
    // Takes a pending patch request into m_currentPatch; 1 when taken.
    int TakeRequestedPatch();
    // Swaps the values-changed flag; the old value.
    int SetValuesChanged(int value);
    // Waits until pred holds or the time passes; woken by Signal. True when
    // pred holds.
    bool WaitSignal(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

    // ---- values -----------------------------------------------------------------

    // Stores one reading (ignored outside 0..m_patchCount-1), raises
    // m_lastValidPatch when asked and sets the values-changed flag.
    void StoreReading(int patch, const double lab[3], bool advanceLastValid = true);
    // L, a, b of a patch; false outside the values.
    bool GetReading(int patch, double lab[3]) const;
    // All three components of the patch are readings (-128..128).
    bool IsPatchRead(int patch) const;
    // Every value, for the document and the tests.
    std::vector<double> CopyValues() const;
    // The next patch to read, or -1 (then m_allPatchesRead is set when none
    // is left unread).
    int FindNextUnreadPatch();
    // Reset, Average and Import: copies min(count, m_patchCount) triples,
    // clears the rest when clearRest (rows *clearFirst .. + *clearCount of
    // the grid were shown and must be blanked), moves the reading to the
    // patch behind them. False (nothing changed) while a thread runs unpaused.
    bool SetMeasuredValues(const double* values, int count, int clearRest, int* clearFirst = nullptr,
                           int* clearCount = nullptr);

    // ---- chart queries -------------------------------------------------------------

    bool IsAutoScanner() const { return m_deviceId == kInstrumentRovak; }
    // The page and row of a patch (pages 1-based, rows 0-based within the
    // page; columns for the scanning reader); the flags tell what changed
    // against the given page and row. A patch outside the target becomes 0.
    void LocatePatch(int* patch, int* page, int* pageChanged, int* row, int* rowChanged) const;
    // The patch read after patch: the next one, or the transmissive table's
    // serpentine by rows.
    int NextPatchIndex(int patch) const;
    // The chart patch of a reading-order index: for the scanning reader the
    // n-th value of a page is the n-th patch down the page's columns; the
    // index itself for every other instrument; -1 without a chart.
    long PatchToChartIndex(long index) const;
    // The first patch of a 1-based printed page (the patches of the pages
    // before it).
    int FirstPatchOfPage(int page) const;
    // Patches per row of the 1-based page shown (at least 1).
    int PatchesPerRow(int page) const;

private:
    const IPatchChart* m_pChart = nullptr;
    // L, a, b per patch; kUnread when unread.
    std::shared_ptr<CReadingBuffer> m_buffer = std::make_shared<CReadingBuffer>();
    mutable std::mutex m_settingsLock;
    ReadingSettings m_settings;
    std::mutex m_signalLock;
    std::condition_variable m_signal;
    unsigned long m_signalCount = 0;
};
