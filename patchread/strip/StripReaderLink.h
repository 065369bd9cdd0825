#pragma once
// The strip-reader page's link to the THRUM: connecting and releasing the
// driver as the instrument is plugged in and out, the listener that stores
// the strips the instrument sends, and the worker that fetches the strips
// stored in the instrument. No windows here: the page is reached through
// IStripReaderHost, whose Post... calls only queue events for the page's
// thread and may come from any thread; the others are made on the page's
// thread by the link's own page-thread operations.
//
// Threads: the page's (everything not marked otherwise), the device-services
// library's (the listener) and the transfer worker. The values are stored
// under the value array's lock; the listener finds the page through the
// process-wide current strip page, which is set and cleared under a lock.

#include "instruments/InstrumentServices.h"
#include "instruments/ThrumInfoWorker.h"
#include "instruments/Vansa.h"
#include "patchread/strip/StripTargetValues.h"
#include "platform/ManualResetEvent.h"
#include "platform/UsbArrival.h"
#include "platform/WaitClock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The strip reader as the USB and the transfer know it; the page reads them
// from the settings.
struct StripReaderSettings
{
    std::uint16_t vendorId = 0x1209;
    std::uint16_t productId = 0x7D10;
    // The product description its USB firmware reports (sysfs "product").
    std::string description = "Norvel THRUM";
    std::string sysfsRoot = kUsbSysfsRoot;
    // How long a requested stored strip may take before the transfer ends.
    std::chrono::milliseconds transferTimeout{10000};
};

// The settings from their texts (text(key) is "" when a key is unset):
// "UsbVendorId" and "UsbProductId" (decimal, or hex with 0x), "UsbDescription",
// "SysfsRoot" and "TransferTimeout" (seconds, 1 to 600). A text that is not
// a value in range keeps the default.
StripReaderSettings StripReaderSettingsFrom(const std::function<std::string(const char* key)>& text);

// Whether the strip reader is attached: on a simulated transport one of
// its devices with the ids is plugged in; otherwise sysfs lists a device
// with its description (the device is not opened).
int IsVansaPresent(const StripReaderSettings& settings, const std::shared_ptr<IUsbTransport>& transport);
// Whether a hot-plug change is the strip reader's (every other device is ignored).
bool IsStripReaderChange(const UsbDeviceChange& change, const StripReaderSettings& settings);

// How a transfer of stored strips ended. The page tells the user with
// strings 4195 (TimedOut), 4196 (Unplugged) and 4197 (RequestFailed),
// unless the user was already asked about that strip and ended the transfer.
struct StripTransferResult
{
    enum class End {
        NothingStored, // no driver, or the instrument lists no strip
        Completed,     // every listed strip was asked for (the page beeps)
        Stopped,       // Stop, a pause, or leaving the page
        Unplugged,     // the instrument went away
        TimedOut,      // a requested strip did not come in time
        RequestFailed, // a strip could not be asked for
    };
    End end = End::NothingStored;
    long strip = 0;              // TimedOut, RequestFailed: the strip asked for
    bool endedByUser = false;    // TimedOut, RequestFailed: the user answered Cancel to the question
    std::vector<int> arrived;    // stored on the page, in the order they came
    std::vector<int> remaining;  // still only in the instrument
};
// The questions after a strip did not come (or could not be asked for):
// "%d" is the strip, Retry asks for it again.
enum : unsigned { kStripTimedOutQuestion = 4198, kStripRequestFailedQuestion = 4199 };
// "3, 1" (the numbers in order), "" for none.
std::string FormatStripList(const std::vector<int>& strips);

class IStripReaderHost
{
public:
    virtual ~IStripReaderHost() = default;
    // Any thread; each queues one event for the page's thread.
    virtual void PostShowStripReaderInfo(int connect) = 0;       // then ConnectAndShowInfo(connect)
    virtual void PostSendXE() = 0;                               // then OnSendXE
    virtual void PostStripReaderNotice(int code, int kind) = 0;  // then OnStripReaderNotice(code, kind)
    virtual void PostStartTransfer() = 0;                        // then OnStartTransfer
    virtual void PostTransferState(int transferring) = 0;        // the page's ShowTransferState
    virtual void PostTransferEnded(const StripTransferResult& result) = 0;
    // The page's thread.
    virtual bool HasInfoWindow() = 0;
    virtual bool IsInfoWindowOpen() = 0;
    // The status window, modally; fullRead after a new connection.
    virtual int ShowInfoWindow(int fullRead) = 0;
    virtual void CloseInfoWindow() = 0;
    virtual void EnableThrumInfoButton(bool enable) = 0;
    virtual void ShowTargetIdControls(bool show) = 0;
};

class CStripReaderLink : public IThrumInfoOwner
{
public:
    // The services the drivers are made with (the USB transport, the clock
    // the transfer's waits run on).
    CStripReaderLink(IStripReaderHost* host, CStripTargetValues* values, InstrumentServices services,
                     StripReaderSettings settings = {});
    ~CStripReaderLink() override;
    CStripReaderLink(const CStripReaderLink&) = delete;
    CStripReaderLink& operator=(const CStripReaderLink&) = delete;

    // Start-up: this page becomes the one the listener reaches, the event
    // log is opened (truncated; an empty path or a failure logs nothing) and
    // the USB arrival watch registered.
    void Start(const std::string& eventLogPath);
    // Leaving the page: ends a transfer, clears the current page under its
    // lock, deletes the driver (its listeners go), ends the arrival watch
    // and closes the log. The values may go after it returns.
    void Close();

    // The arrival watch's changes, on the page's thread.
    void OnDeviceChange(const UsbDeviceChange& change);
    // The handler registered with the transport: forwards the strip
    // reader's changes (any thread) through forward. Set before Start.
    void SetDeviceChangeForwarder(std::function<void(const UsbDeviceChange&)> forward);

    void ConnectAndShowInfo(int connect);
    void CloseInfoWindow();
    void ReleaseStripReader();
    void OnThrumInfo();
    int OnSendXE();
    void OnStripReaderNotice(int code, int kind);
    void SetPortIndex(int portIndex) { m_portIndex = portIndex; }
    // Who the transfer asks when a strip does not come or cannot be asked
    // for (Retry asks for it again, Cancel ends the transfer); null: nobody,
    // the transfer ends at once.
    void SetPrompts(IPromptService* prompts) { m_prompts = prompts; }
    void OnStartTransfer();
    // CommitPage's connection: at once when the strip reader is attached.
    void ConnectIfPresent();

    // The transfer worker: stop waits for it to end; a pause ends it too.
    void StopMeasuring();
    void PauseMeasuring();
    void ResumeMeasuring();
    bool IsMeasuring() const { return m_transferRunning.load(); }
    bool IsPaused() const { return m_pauseFlag.load() != 0; }
    bool IsStopRequested() const { return m_stopFlag.load() != 0 && m_hStopEvent.IsSet(); }
    void SetTransferMode(int mode) { m_transferMode = mode; }
    int TransferMode() const { return m_transferMode.load(); }
    int TransferStrip() const { return static_cast<int>(m_transferStrip.load()); }

    // The stored-target check: 0 this target, 1 another one, 2 none.
    int CheckStoredTarget(long totalPatches, long patchesPerStrip);
    int StoredTargetState() const { return m_storedTargetState.load(); }
    void ShowTargetIdPrompt(int state);
    int HasDevice() const { return m_driverPtr.load() != nullptr; }

    // The status window's owner.
    CVansa* GetThrumDriver() override { return m_driverPtr.load(); }
    int CompareStoredTarget(const VansaTargetTable& stored) override;
    bool HasReading() const override;
    void ShowTargetIdPrompt(bool show) override;
    long GetPageTotalPatches() const override;
    long GetFirstPartStrips() const override;
    bool IsEventLogOpen() const override;
    void AppendEventLog(const std::string& lines) override;
    void OnTransferRequested() override;

    // The listener registered with the driver (context: the driver).
    static unsigned char StripReaderMessageListener(const QarnEvent* event, void* context);
    // The page the listener reaches (null: none).
    static CStripReaderLink* CurrentStripPage();

    // The most triples one strip message may carry (16384 bytes of doubles).
    static constexpr long kMaxStripTriples = 682;

private:
    bool OnLibraryEvent(const QarnEvent& event, CVansa* driver);
    void StoreStoredStrip(const std::string& text);
    void StoreLiveStrip(CVansa& driver, const std::string& text);
    void DeleteDriver();
    void JoinWorker();
    void TransferThreadProc();
    void transferThrumReadings();
    // Waits for the requested strip, a stop or the device going.
    StripTransferResult::End WaitForStrip();
    // Asks for the strip and waits for it; after a time-out or a failed
    // request the user may have it asked for again.
    StripTransferResult::End FetchStrip(CVansa& driver, int strip, const VansaTargetTable& table,
                                        StripTransferResult* result);

    IStripReaderHost* m_host;
    CStripTargetValues* m_values;
    InstrumentServices m_services;
    StripReaderSettings m_settings;
    IWaitClock* m_clock;
    IPromptService* m_prompts = nullptr;

    std::unique_ptr<CVansa> m_pDriver;
    std::atomic<CVansa*> m_driverPtr{nullptr};
    std::mutex m_driverLock; // the listener's look at which driver is current
    std::unique_ptr<CDeviceArrivalWatch> m_hDeviceNotify;
    std::function<void(const UsbDeviceChange&)> m_forward;
    int m_portIndex = 0;

    std::atomic<int> m_storedTargetState{2};
    std::atomic<int> m_transferMode{0};
    std::atomic<long> m_transferStrip{0};
    std::atomic<bool> m_stripStored{false}; // the requested strip was stored
    CManualResetEvent m_hStripReceived;
    CManualResetEvent m_hStopEvent;
    CManualResetEvent m_hDeviceGone;        // the library reported the removal
    CManualResetEvent m_wake;               // follows the three above
    std::atomic<int> m_stopFlag{0};
    std::atomic<int> m_pauseFlag{0};
    std::atomic<int> m_pauseAcknowledged{0};
    std::thread m_pThread;
    std::atomic<bool> m_transferRunning{false};

    mutable std::mutex m_logLock;
    std::FILE* m_logFile = nullptr;
};
