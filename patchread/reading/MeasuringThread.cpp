#include "patchread/reading/MeasuringThread.h"

#include "instruments/InstrumentIds.h"
#include "instruments/PageScanner.h"
#include "instruments/Rovak.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using std::chrono::milliseconds;

// Strings of the opening steps.
enum : unsigned {
    IDS_CALIBRATION_FAILED_CAPTION = 2155,
    IDS_STRELL_CALIBRATE_AGAIN = 2304,
    IDS_IRISET_CALIBRATE_AGAIN = 2303,
    IDS_PIMBAR_CALIBRATE = 3068,
    // the instrument cannot be opened
    IDS_MARVOTAB_NO_CONTACT = 2089,
    IDS_MARVOLIN_NO_CONTACT = 2115,
    IDS_STRELL_OPEN_FAILED = 2088,
    IDS_PIMBAR_OPEN_FAILED = 3067,
    IDS_KETRO_OPEN_FAILED = 2113,
    IDS_CAMVESSA_OPEN_FAILED = 2093,
    IDS_IRISET_OPEN_FAILED = 2238,
    IDS_ROVAK_OPEN_FAILED = 2205,
    // the instrument is ready
    IDS_READY_READ_STRIPS = 2091,
    IDS_READY_READ_PATCHES = 2114,
    IDS_CAMVESSA_READY_STRIPS = 2094,
    IDS_CAMVESSA_READY_PATCHES = 2116,
    IDS_IRISET_READY_STRIPS = 2235,
    IDS_IRISET_READY_PATCHES = 2258,
};

// What the opening does for an instrument id.
struct OpenSteps
{
    unsigned openMessage; // shown when the instrument cannot be opened
    bool retry;           // that message offers Retry
    unsigned readyMessage; // 0: none
};

OpenSteps StepsFor(int id)
{
    switch (id) {
    case kInstrumentMarvolin: return {IDS_MARVOLIN_NO_CONTACT, false, 0};
    case kInstrumentStrell: case kInstrumentStrellTransmissive:
        return {IDS_STRELL_OPEN_FAILED, true, IDS_READY_READ_STRIPS};
    case kInstrumentPimbar: return {IDS_PIMBAR_OPEN_FAILED, true, IDS_READY_READ_STRIPS};
    case kInstrumentKetro: return {IDS_KETRO_OPEN_FAILED, true, IDS_READY_READ_PATCHES};
    case kInstrumentCamvessaStrips: return {IDS_CAMVESSA_OPEN_FAILED, true, IDS_CAMVESSA_READY_STRIPS};
    case kInstrumentCamvessaPatches: return {IDS_CAMVESSA_OPEN_FAILED, true, IDS_CAMVESSA_READY_PATCHES};
    case kInstrumentIrisetStrips: case kInstrumentIrisetUvStrips:
        return {IDS_IRISET_OPEN_FAILED, true, IDS_IRISET_READY_STRIPS};
    case kInstrumentIrisetPatches: case kInstrumentIrisetUvPatches:
        return {IDS_IRISET_OPEN_FAILED, true, IDS_IRISET_READY_PATCHES};
    case kInstrumentRovak: return {IDS_ROVAK_OPEN_FAILED, true, 0};
    default: return {IDS_MARVOTAB_NO_CONTACT, false, 0};
    }
}

bool IsIriset(int id)
{
    return id == kInstrumentIrisetStrips || id == kInstrumentIrisetPatches || id == kInstrumentIrisetUvStrips ||
           id == kInstrumentIrisetUvPatches;
}

bool IsCamvessa(int id)
{
    return id == kInstrumentCamvessaStrips || id == kInstrumentCamvessaPatches;
}

// How long one look at a slow change lasts before the thread looks again.
constexpr milliseconds kWaitSlice{250};
// Pumping slice of the page's waits.
constexpr milliseconds kPumpSlice{20};
// The Pimbar off its base gets this long to be put back.
constexpr milliseconds kBaseWait{5000};

// A number of a values message: an optional sign, digits with at most one
// point, an optional exponent. Nothing else (no "nan", "inf", hex).
bool ParseDecimal(const std::string& token, double* value)
{
    if (token.empty() || token.size() > 64)
        return false;
    std::size_t i = 0;
    if (token[i] == '+' || token[i] == '-')
        ++i;
    bool digits = false, point = false;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digits)
        return false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9')
            ++i;
        if (i == start)
            return false;
    }
    if (i != token.size())
        return false;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (!std::isfinite(v))
        return false;
    *value = v;
    return true;
}

} // namespace

// ---- one run ----------------------------------------------------------------------

struct CMeasuringThread::Worker
{
    Worker(std::shared_ptr<CReadingState> s, IReadingHost* h, IWaitClock* c)
        : state(std::move(s)), host(h), clock(c ? c : &SystemWaitClock())
    {
    }

    std::shared_ptr<CReadingState> state;
    std::mutex hostLock;
    IReadingHost* host; // null once the run was abandoned
    // Questions being asked through the host's prompt service (under
    // hostLock): a page that abandons the run waits for them to return.
    int asking = 0;
    std::condition_variable askEnded;
    IWaitClock* clock;
    CManualResetEvent ended;
    std::atomic<ReadingEnd> end{ReadingEnd::Stopped};
    int id = 0;
    bool progressShown = false;
    std::unique_ptr<CSpectroPhotometer> instrument;
    // Scanning reader: the driver (to abort a scan), the page being scanned
    // (0-based) and the columns its value messages have filled.
    std::atomic<IPageScanner*> pageScanner{nullptr};
    std::atomic<int> scanPage{-1};
    std::atomic<int> scanColumn{0};
    // A scan this side ended (a column it refused) whose own end has not
    // come yet: what the instrument still sends of it belongs to no scan
    // the run waits for, until its end or a new scan's start.
    std::atomic<bool> refusedScanOpen{false};
    // Why the last page scan failed (shown under the question), and whether
    // the instrument went away with it.
    std::mutex scanErrorLock;
    std::string scanError;
    std::atomic<bool> unplugged{false};
    std::mutex logLock;
    std::FILE* logFile = nullptr;

    ~Worker() { CloseLog(); }

    void Run();
    ReadingEnd TakeSpectroReadings();
    bool OpenInstrument(ReadingEnd* end);
    ReadingEnd ReadingLoop(CSpectroPhotometer& dev);
    ReadingEnd RovakLoop(CSpectroPhotometer& dev, IPageScanner& scanner);
    void ApplySettings(CSpectroPhotometer& dev);
    unsigned char OnRovakMessage(const QarnEvent& event);

    bool Stopped() const { return state->IsStopRequested() != 0; }
    ReadingEnd EndOfAnswer() const { return Stopped() ? ReadingEnd::Stopped : ReadingEnd::Cancelled; }
    int Ask(PromptRequest request, const PromptPoll& poll = {});
    void ShowProgress();
    void SetStatus(unsigned textId);
    void CloseProgress();
    template <class F>
    void WithHost(F&& f)
    {
        std::lock_guard<std::mutex> guard(hostLock);
        if (host)
            f(*host);
    }
    void OpenLog();
    void CloseLog();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SetScanError(std::string text);
    std::string ScanError();
};

void CMeasuringThread::Worker::SetScanError(std::string text)
{
    std::lock_guard<std::mutex> guard(scanErrorLock);
    scanError = std::move(text);
}

std::string CMeasuringThread::Worker::ScanError()
{
    std::lock_guard<std::mutex> guard(scanErrorLock);
    return scanError;
}

int CMeasuringThread::Worker::Ask(PromptRequest request, const PromptPoll& poll)
{
    if (Stopped())
        return kPromptCancel;
    IPromptService* prompts = nullptr;
    {
        std::lock_guard<std::mutex> guard(hostLock);
        if (!host)
            return kPromptCancel;
        prompts = &host->Prompts();
        ++asking;
    }
    // Asked outside the lock (the host's calls from other threads go on
    // meanwhile); the service lives on until the count drops.
    struct AskDone
    {
        Worker& w;
        ~AskDone()
        {
            {
                std::lock_guard<std::mutex> guard(w.hostLock);
                --w.asking;
            }
            w.askEnded.notify_all();
        }
    } done{*this};
    // A stop (or a pause, which sets the same event) ends the question with Cancel.
    return prompts->Ask(request, poll, &state->m_hStopEvent);
}

void CMeasuringThread::Worker::ShowProgress()
{
    if (progressShown)
        return;
    // The window's Cancel sets the stop event: with the flag set it counts as a stop.
    state->m_stopFlag = 1;
    WithHost([&](IReadingHost& h) { h.ShowProgressWindow(&state->m_hStopEvent); });
    progressShown = true;
}

void CMeasuringThread::Worker::SetStatus(unsigned textId)
{
    if (progressShown)
        WithHost([&](IReadingHost& h) { h.SetProgressStatus(textId); });
}

void CMeasuringThread::Worker::CloseProgress()
{
    if (!progressShown)
        return;
    if (!Stopped())
        state->m_stopFlag = 0;
    WithHost([&](IReadingHost& h) { h.CloseProgressWindow(); });
    progressShown = false;
}

void CMeasuringThread::Worker::OpenLog()
{
    std::string folder;
    WithHost([&](IReadingHost& h) { folder = h.LogFolder(); });
    if (folder.empty())
        return;
    std::lock_guard<std::mutex> guard(logLock);
    if (!logFile)
        logFile = std::fopen((std::filesystem::path(folder) / "Rovakdata.txt").c_str(), "w");
}

void CMeasuringThread::Worker::CloseLog()
{
    std::lock_guard<std::mutex> guard(logLock);
    if (logFile)
        std::fclose(logFile);
    logFile = nullptr;
}

void CMeasuringThread::Worker::Log(const char* format, ...)
{
    std::lock_guard<std::mutex> guard(logLock);
    if (!logFile)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(logFile, format, args);
    va_end(args);
    std::fflush(logFile);
}

void CMeasuringThread::Worker::Run()
{
    ReadingEnd result = TakeSpectroReadings();
    CloseProgress();
    pageScanner = nullptr;
    // The scanning reader's driver removes its listener as it goes.
    instrument.reset();
    state->TakeRequestedPatch(); // drops a pending request
    CloseLog();
    end = result;
    WithHost([&](IReadingHost& h) { h.OnFinished(result); });
    state->m_threadRunning = 0;
    ended.Set();
    state->Signal();
}

ReadingEnd CMeasuringThread::Worker::TakeSpectroReadings()
{
    id = state->m_threadDeviceId.load();
    ReadingEnd result = ReadingEnd::Failed;
    if (!OpenInstrument(&result))
        return result;
    if (state->WaitWhileHeld())
        return ReadingEnd::Stopped;
    instrument->SetStopEvent(&state->m_hStopEvent);
    instrument->SetHoldEvent(&state->m_hHoldEvent);
    if (id == kInstrumentRovak) {
        IPageScanner* scanner = instrument->PageScanner();
        if (!scanner)
            return ReadingEnd::Failed;
        return RovakLoop(*instrument, *scanner);
    }
    return ReadingLoop(*instrument);
}

// Calibrate again while it fails and the user answers Retry; the answer
// Cancel leaves the opening's result as it was.
static void CalibrateWithRetry(CSpectroPhotometer& dev, const std::function<bool()>& stopped,
                               const std::function<int()>& askAgain)
{
    while (!dev.Calibrate()) {
        if (stopped() || askAgain() != kPromptRetry)
            return;
    }
}

bool CMeasuringThread::Worker::OpenInstrument(ReadingEnd* end)
{
    const OpenSteps steps = StepsFor(id);
    const auto stopped = [this] { return Stopped(); };
    for (;;) {
        ShowProgress();
        instrument.reset();
        instrument = [&] {
            std::unique_ptr<CSpectroPhotometer> made;
            WithHost([&](IReadingHost& h) { made = h.CreateInstrument(id, state->m_portSelection); });
            return made;
        }();
        if (!instrument) {
            // No driver for this id and port selection: tell it as the
            // id's open failure instead of driving nothing.
            CloseProgress();
            if (!Stopped())
                Ask(PromptRequest::Message(steps.openMessage, kPromptButtonsOk | kPromptIconError));
            *end = Stopped() ? ReadingEnd::Stopped : ReadingEnd::Failed;
            return false;
        }
        CSpectroPhotometer& dev = *instrument;
        const ReadingSettings settings = state->GetSettings();
        if (IsCamvessa(id) || IsIriset(id))
            dev.SetReadtype(state->m_readStrips.load() ? 1 : 2);
        if (IsCamvessa(id))
            dev.SetScanSpeed(settings.scanAveraging, settings.scanMissed);
        ApplySettings(dev);
        dev.SetStopEvent(&state->m_hStopEvent);
        dev.SetHoldEvent(&state->m_hHoldEvent);
        int ok = dev.Open(state->m_portIndex + 1, 9600, 'N', 8, 1);

        switch (id) {
        case kInstrumentStrell: case kInstrumentStrellTransmissive:
            SetStatus(IDS_CALIBRATING);
            if (ok && !Stopped())
                CalibrateWithRetry(dev, stopped, [&] {
                    return Ask(PromptRequest::Message(IDS_STRELL_CALIBRATE_AGAIN, kPromptButtonsRetryCancel));
                });
            break;
        case kInstrumentPimbar:
            SetStatus(IDS_CALIBRATING);
            if (ok && !Stopped()) {
                CalibrateWithRetry(dev, stopped, [&] {
                    PromptRequest r = PromptRequest::Message(IDS_PIMBAR_CALIBRATE,
                                                             kPromptButtonsRetryCancel | kPromptIconError);
                    r.captionId = IDS_CALIBRATION_FAILED_CAPTION;
                    return Ask(r);
                });
                bool onBase = true;
                if (dev.IsOnBase(&onBase) && !onBase && !Stopped())
                    clock->WaitFor(kBaseWait, &state->m_hStopEvent);
            }
            break;
        case kInstrumentKetro: {
            SetStatus(IDS_OPENING_DEVICE);
            if (ok && !Stopped())
                ok = dev.Initialize();
            ok = ok && !Stopped();
            if ((ok && state->m_forceCalibration.load()) || !dev.IsCalibrated()) {
                SetStatus(IDS_CALIBRATING);
                if (ok && !Stopped())
                    ok = dev.Calibrate();
            }
            break;
        }
        case kInstrumentCamvessaStrips: case kInstrumentCamvessaPatches:
            SetStatus(IDS_CALIBRATING);
            if (ok && !Stopped())
                ok = dev.Calibrate();
            break;
        case kInstrumentIrisetStrips: case kInstrumentIrisetPatches:
        case kInstrumentIrisetUvStrips: case kInstrumentIrisetUvPatches:
            if (settings.irisetPriority == 0)
                dev.RestorePriorityClass();
            SetStatus(IDS_CALIBRATING);
            if (ok && !Stopped())
                CalibrateWithRetry(dev, stopped, [&] {
                    return Ask(PromptRequest::Message(IDS_IRISET_CALIBRATE_AGAIN, kPromptButtonsRetryCancel));
                });
            break;
        case kInstrumentRovak:
            SetStatus(IDS_CALIBRATING);
            break;
        default: // the tables and the serial spot instrument
            SetStatus(IDS_OPENING_DEVICE);
            if (ok && !Stopped())
                ok = dev.Initialize();
            ok = ok && !Stopped();
            SetStatus(IDS_CALIBRATING);
            if (ok && !Stopped())
                ok = dev.Calibrate();
            break;
        }
        CloseProgress();

        if (!ok) {
            if (Stopped()) {
                *end = ReadingEnd::Stopped;
                return false;
            }
            PromptRequest r = PromptRequest::Message(
                steps.openMessage, steps.retry ? kPromptButtonsRetryCancel : kPromptButtonsOk | kPromptIconError);
            r.detail = dev.GetErrorText();
            const int answer = Ask(r);
            if (steps.retry && answer == kPromptRetry)
                continue; // a new driver, from the progress window on
            *end = Stopped() ? ReadingEnd::Stopped : steps.retry ? ReadingEnd::Cancelled : ReadingEnd::Failed;
            return false;
        }
        if (steps.readyMessage && !Stopped())
            Ask(PromptRequest::Message(steps.readyMessage, kPromptButtonsOk | kPromptIconInformation));
        return true;
    }
}

void CMeasuringThread::Worker::ApplySettings(CSpectroPhotometer& dev)
{
    // The transmissive table recalibrates after this many readings; the
    // reflective table (id 1 and every id without a driver of its own)
    // measures each patch this many times.
    if (id == kInstrumentMarvotabTransmissive)
        dev.SetCalibrationInterval(std::max(state->GetSettings().recalibrationInterval, 1));
    else
        dev.SetReadingsPerPatch(state->GetSettings().readingsPerPatch);
}

ReadingEnd CMeasuringThread::Worker::ReadingLoop(CSpectroPhotometer& dev)
{
    CReadingState& s = *state;
    if (s.m_patchCount <= 0)
        return ReadingEnd::AllRead;
    dev.SetTarget(s.GetChart());
    const int perRow = s.PatchesPerRow(s.m_currentPage.load());
    int page = -1, row = -1;
    s.TakeRequestedPatch();
    bool paused = false;
    const auto stopCheck = [&s] { return s.WaitWhileHeld() != 0; };

    for (;;) {
        // Pause point: the page waits for the acknowledgement.
        if (s.IsPaused()) {
            paused = true;
            s.m_pauseAcknowledged = 1;
            s.Signal();
            while (s.IsPaused() && !s.IsStopRequested())
                s.WaitSignal([&s] { return !s.IsPaused() || s.IsStopRequested(); }, kWaitSlice);
            s.m_pauseAcknowledged = 0;
            // The instrument gave up whatever it was doing: prepare the row again.
            row = -1;
        }
        if (stopCheck())
            return ReadingEnd::Stopped;
        if (paused) {
            paused = false;
            ApplySettings(dev);
        }
        const int mode = s.m_readModeRequest.exchange(0);
        if (mode == 1 || mode == 2) {
            s.m_readStrips = mode == 1 ? 1 : 0;
            dev.SetReadtype(mode);
            page = row = -1;
            if (mode == 1) {
                const int current = s.m_currentPatch.load();
                s.m_currentPatch = current - current % perRow;
            }
            // The page frames, selects and names the new position at once,
            // not when the next reading arrives.
            s.SetValuesChanged(1);
        }
        const bool strips = s.m_readStrips.load() != 0;
        if (!strips)
            s.TakeRequestedPatch();

        int patch = s.m_currentPatch.load();
        int pageChanged = 0, rowChanged = 0;
        s.LocatePatch(&patch, &page, &pageChanged, &row, &rowChanged);
        s.m_currentPatch = patch;
        if ((pageChanged || rowChanged) && strips && s.TakeRequestedPatch()) {
            row = -1;
            if (pageChanged)
                page = -1;
            continue;
        }
        if (stopCheck())
            return ReadingEnd::Stopped;
        if (s.IsPaused())
            continue;

        if (pageChanged) {
            dev.SetPage(page);
            bool interrupted = false;
            for (int stage = 0; stage < 4; ++stage) {
                if (stopCheck())
                    return ReadingEnd::Stopped;
                if (s.IsPaused()) {
                    interrupted = true;
                    break;
                }
                const int prepared = dev.PrepareTarget(stage);
                // A stop or pause that made the instrument give up is not its failure.
                if (Stopped())
                    return ReadingEnd::Stopped;
                if (s.IsPaused()) {
                    interrupted = true;
                    break;
                }
                if (prepared == 0) {
                    PromptRequest r = PromptRequest::Message(IDS_DEVICE_ERROR, kPromptButtonsOk | kPromptIconError);
                    r.detail = dev.GetErrorText();
                    Ask(r);
                    return Stopped() ? ReadingEnd::Stopped : ReadingEnd::Failed;
                }
                if (prepared == -1)
                    return ReadingEnd::Cancelled;
            }
            if (interrupted) {
                page = row = -1; // prepared again after the pause
                continue;
            }
        }
        if (stopCheck())
            return ReadingEnd::Stopped;
        if (s.IsPaused())
            continue;

        if (rowChanged) {
            if (strips && patch % perRow != 0) {
                s.m_currentPatch = patch - patch % perRow;
                row = -1;
                continue;
            }
            const int ok = dev.InitializeStrip(patch, &s.m_requestPending);
            if (stopCheck())
                return ReadingEnd::Stopped;
            if (s.IsPaused())
                continue;
            if (!ok) {
                row = -1;
                if (s.m_requestPending)
                    continue;
                int answer;
                if (IsIriset(id)) {
                    dev.UserResponded(nullptr);
                    PromptRequest r;
                    r.kind = PromptRequest::Kind::Picture;
                    const bool strips = id == kInstrumentIrisetStrips || id == kInstrumentIrisetUvStrips;
                    r.dialogId = strips ? IDD_STRIP_RETRY : IDD_PATCH_RETRY;
                    r.pictureId = 255;
                    r.style = kPromptButtonsRetryCancel;
                    r.pollIntervalMs = 200;
                    CSpectroPhotometer* instrumentOf = &dev;
                    answer = Ask(r, [instrumentOf] {
                        int pressed = 0;
                        return instrumentOf->UserResponded(&pressed) != 0;
                    });
                    if (answer != kPromptOk && !s.IsPaused())
                        return EndOfAnswer();
                } else {
                    PromptRequest r = PromptRequest::Message(IDS_ERROR_READING,
                                                             kPromptButtonsRetryCancel | kPromptIconExclamation);
                    r.detail = dev.GetErrorText();
                    answer = Ask(r);
                    if (answer != kPromptRetry && !s.IsPaused())
                        return EndOfAnswer();
                }
                continue;
            }
        }

        // The transmissive table lets the film settle before each reading.
        const int waitMs = s.m_patchWaitMs.load();
        if (waitMs > 0) {
            const auto start = clock->Now();
            const milliseconds total(waitMs);
            bool cut = false;
            for (;;) {
                const auto elapsed = clock->Now() - start;
                if (elapsed >= total)
                    break;
                const bool early = clock->WaitFor(total - elapsed, &s.m_hStopEvent);
                if (stopCheck())
                    return ReadingEnd::Stopped;
                if (s.IsPaused()) {
                    cut = true;
                    break;
                }
                // The stop event set with neither a stop nor a pause behind it
                // (a moment between two page requests): look again later.
                if (early)
                    s.WaitSignal([&s] { return !s.m_hStopEvent.IsSet(); }, kWaitSlice);
            }
            if (cut)
                continue;
        }

        double lab[3] = {0, 0, 0};
        int ok = dev.TakeReading(patch, lab);
        // The reading belongs where the page framed as it came: a patch the
        // user chose while the instrument waited, else the one asked for. A
        // click after it came (while the reading is held) names the next one.
        if (ok && !strips && !dev.IsTable() && s.TakeRequestedPatch())
            patch = std::clamp(s.m_currentPatch.load(), 0, s.m_patchCount - 1);
        if (ok && s.IsHeld()) {
            s.m_heldReadingPatch = patch;
            s.Signal();
        }
        const bool stopped = stopCheck();
        s.m_heldReadingPatch = -1;
        if (stopped)
            return ReadingEnd::Stopped;
        if (s.IsPaused())
            continue; // the reading is dropped
        // A reading that is not three numbers is a failed one.
        if (ok && !(std::isfinite(lab[0]) && std::isfinite(lab[1]) && std::isfinite(lab[2])))
            ok = 0;
        if (!ok) {
            PromptRequest r = PromptRequest::Message(IDS_ERROR_READING,
                                                     kPromptButtonsRetryCancel | kPromptIconExclamation);
            r.detail = dev.GetErrorText();
            if (Ask(r) != kPromptRetry && !s.IsPaused())
                return EndOfAnswer();
            if (strips)
                row = -1;
            continue;
        }

        s.StoreReading(patch, lab);
        WithHost([](IReadingHost& h) { h.OnReadingsStored(); });
        s.FindNextUnreadPatch();
        if (stopCheck())
            return ReadingEnd::Stopped;
        if (!strips && s.TakeRequestedPatch() && s.m_currentPatch.load() != patch)
            continue; // on at the chosen patch
        // Nothing left: done, rather than reading the target a second time.
        if (s.m_allPatchesRead.load())
            return ReadingEnd::AllRead;

        int next = s.NextPatchIndex(s.m_currentPatch.load());
        // Filling the gaps behind the last patch: skip what was read.
        if (next >= 0 && next < s.m_patchCount && s.m_lastValidPatch.load() >= s.m_patchCount - 1 &&
            s.IsPatchRead(next))
            next = s.m_patchCount;
        if (next < 0 || next >= s.m_patchCount) {
            s.m_currentPatch = 0;
            const int unread = s.FindNextUnreadPatch();
            if (unread < 0)
                return ReadingEnd::AllRead;
            s.m_currentPatch = unread;
        } else {
            s.m_currentPatch = next;
        }
    }
}

// ---- the automatic scanning reader ----------------------------------------------

ReadingEnd CMeasuringThread::Worker::RovakLoop(CSpectroPhotometer& dev, IPageScanner& scanner)
{
    CReadingState& s = *state;
    const IPatchChart* chart = s.GetChart();
    if (!chart || chart->GetPageCount() <= 0)
        return ReadingEnd::Failed;
    OpenLog();
    {
        std::string folder;
        WithHost([&](IReadingHost& h) { folder = h.LogFolder(); });
        scanner.SetLogFolder(folder);
    }
    s.m_scanning = 0;
    pageScanner = &scanner;
    // Runs on the device-services thread; the driver removes it before this run goes.
    QarnCallback listener = [](const QarnEvent* event, void* context) -> unsigned char {
        if (!event || !context)
            return 0;
        return static_cast<Worker*>(context)->OnRovakMessage(*event);
    };
    if (!scanner.RegisterListeners(listener, this)) {
        PromptRequest r = PromptRequest::Message(IDS_DEVICE_ERROR, kPromptButtonsOk | kPromptIconError);
        r.detail = dev.GetErrorText();
        Ask(r);
        return Stopped() ? ReadingEnd::Stopped : ReadingEnd::Failed;
    }
    const int pages = chart->GetPageCount();
    for (;;) {
        s.m_scanning = 0;
        s.m_hScanStarted.Reset();
        s.m_hPageChange.Reset();
        // Reset before the upload so a quick scan's end is never lost.
        s.m_hScanDone.Reset();
        s.m_scanFailed = 0;
        SetScanError({});
        const int page = std::clamp(s.m_currentPage.load(), 1, pages);
        s.m_currentPage = page;
        scanPage = page - 1;
        scanColumn = 0;
        s.m_currentPatch = s.FirstPatchOfPage(page);
        WithHost([page](IReadingHost& h) { h.OnShowPage(page); });
        if (Stopped() || s.m_hStopEvent.IsSet())
            return ReadingEnd::Stopped;
        if (!scanner.UploadPage(page - 1, chart)) {
            if (Stopped())
                return ReadingEnd::Stopped;
            PromptRequest r = PromptRequest::Message(IDS_DEVICE_ERROR, kPromptButtonsOk | kPromptIconError);
            r.detail = dev.GetErrorText();
            Ask(r);
            return Stopped() ? ReadingEnd::Stopped : ReadingEnd::Failed;
        }
        s.m_currentPatch = s.FirstPatchOfPage(page);

        // Wait for the user to lay the page on the instrument, or another
        // page, or a stop (a pause ends this instrument's run too). A pulled
        // cable ends the scan before it started.
        const CManualResetEvent* waitStart[] = {&s.m_hStopEvent, &s.m_hScanStarted, &s.m_hPageChange,
                                                &s.m_hScanDone};
        while (CManualResetEvent::WaitAny(waitStart, 4, milliseconds(1000)) < 0) {
        }
        if (s.m_hStopEvent.IsSet())
            return ReadingEnd::Stopped;
        if (!s.m_hScanStarted.IsSet())
            continue; // another page, or the scan ended before it began: upload again

        s.m_scanning = 1;
        const int remembered = page;
        {
            std::unique_lock<std::timed_mutex> guard(s.m_hMutex, std::defer_lock);
            if (s.LockRequests(guard)) {
                s.m_requestPending = 0;
                s.m_framedRequest = -1;
            }
        }
        WithHost([](IReadingHost& h) { h.OnScanning(true); });
        const CManualResetEvent* waitDone[] = {&s.m_hScanDone, &s.m_hStopEvent};
        while (CManualResetEvent::WaitAny(waitDone, 2, milliseconds(1000)) < 0) {
        }
        const bool stopped = !s.m_hScanDone.IsSet();
        if (stopped)
            scanner.Abort(); // the instrument stops scanning a page nobody waits for
        s.m_scanning = 0;
        WithHost([](IReadingHost& h) { h.OnScanning(false); });
        if (stopped)
            return ReadingEnd::Stopped;
        if (!s.m_scanFailed.load()) {
            // Every patch read: done, rather than scanning the target again
            // and again.
            if (s.m_allPatchesRead.load())
                return ReadingEnd::AllRead;
            s.m_currentPage = remembered >= pages ? 1 : remembered + 1;
        } else if (!unplugged.load()) {
            // A scan that failed is not tried again behind the user's back
            // (the instrument would fail the same way for ever): Retry
            // uploads the page again, Cancel ends the reading; what was read
            // stays. Without the instrument the upload tells why.
            PromptRequest r = PromptRequest::Message(IDS_ERROR_READING,
                                                     kPromptButtonsRetryCancel | kPromptIconExclamation);
            r.detail = ScanError();
            if (Ask(r) != kPromptRetry)
                return EndOfAnswer();
        }
    }
}

unsigned char CMeasuringThread::Worker::OnRovakMessage(const QarnEvent& event)
{
    CReadingState& s = *state;
    Log("%s\t%d\n", "event type", event.type);
    Log("%s\t%d\n", "event id", event.id);
    const auto abortScan = [this, &s] {
        if (IPageScanner* scanner = pageScanner.load())
            scanner->Abort();
        s.m_scanFailed = 1;
        s.m_hScanDone.Set();
    };
    if (IsRovakUnplugEvent(event)) {
        Log("%s\n", "usb cable unplugged");
        unplugged = true;
        s.m_scanFailed = 1;
        s.m_hScanDone.Set();
        return 1;
    }
    long largest = -1;
    if (event.type == kQarnEventStatus && refusedScanOpen.load()) {
        switch (event.id) {
        case 34:
            refusedScanOpen = false; // a new scan: taken as usual below
            break;
        case 35:
            refusedScanOpen = false; // the refused scan's own end
            return 0;
        case 33: case 36: case 37:
            return 0;
        default:
            break;
        }
    }
    if (event.type == kQarnEventStatus) {
        const std::size_t length = event.text ? event.length : 0;
        switch (event.id) {
        case 33: {
            const IPatchChart* chart = s.GetChart();
            const int rows = chart ? chart->GetRowsOfPage(-1) : 0;
            Log("current patchIdx:\t%d\n", s.m_currentPatch.load());
            Log("%s\n", std::string(event.text ? event.text : "", length).c_str());
            std::vector<std::array<double, 3>> values;
            if (!ParseRovakValues(event.text, length, rows, &values)) {
                SetScanError("the Rovak sent a column of values that does not hold " + std::to_string(rows) +
                             " lines of three numbers");
                // The instrument goes on with this scan until the abort reaches it.
                refusedScanOpen = true;
                abortScan();
                return 0;
            }
            // One message a column of the page: its line r is the patch
            // printed in row r of that column (none below a short last row).
            int page = scanPage.load();
            if (page < 0)
                page = std::max(s.m_currentPage.load(), 1) - 1;
            const int column = scanColumn.fetch_add(1);
            for (int r = 0; r < rows; ++r) {
                const long k = chart->GetChartPatch(page, column, r);
                if (k < 0 || k >= s.m_patchCount)
                    continue;
                s.StoreReading(static_cast<int>(k), values[static_cast<std::size_t>(r)].data(), false);
                largest = std::max(largest, k);
            }
            s.m_currentPatch = std::min(s.FirstPatchOfPage(page + 1) + (column + 1) * rows,
                                        std::max(s.m_patchCount, 0));
            break;
        }
        case 34:
            Log("%s\n", "scan started");
            s.m_hScanStarted.Set();
            return 0;
        case 35:
            // The end is signalled once, last: the measuring thread may
            // answer it and upload again at once, and a second signal would
            // end that next scan before it began.
            if (length == 0) {
                Log("%s\n", "scan completed");
                s.m_scanFailed = 0;
                s.m_hScanDone.Set();
            } else if (event.text[0] == '<') {
                Log("%s\n", "reading aborted");
                SetScanError("the Rovak broke the scan off (" + PrintableDeviceText(std::string(event.text, length)) + ")");
                abortScan();
            } else {
                Log("%s\n", "error occured");
                SetScanError("the Rovak reported \"" + PrintableDeviceText(std::string(event.text, length)) + "\"");
                abortScan();
            }
            return 0;
        case 36:
            Log("%s\n", "new page started");
            return 0;
        case 37:
            Log("%s\n", "current page completed");
            return 0;
        default:
            break;
        }
    }
    s.SetValuesChanged(1);
    if (largest >= 0) {
        int last = s.m_lastValidPatch.load();
        while (largest > last && !s.m_lastValidPatch.compare_exchange_weak(last, static_cast<int>(largest))) {
        }
    }
    s.FindNextUnreadPatch();
    const IPatchChart* chart = s.GetChart();
    if (chart && s.m_currentPatch.load() >= chart->GetPatchCount(0))
        s.m_currentPatch = 0;
    if (largest >= 0)
        WithHost([](IReadingHost& h) { h.OnReadingsStored(); });
    return 1;
}

bool CMeasuringThread::ParseRovakValues(const char* text, std::size_t length, int expectedLines,
                                        std::vector<std::array<double, 3>>* values)
{
    if (values)
        values->clear();
    if (!text || expectedLines <= 0 || length == 0 || length > (1u << 20))
        return false;
    std::vector<std::array<double, 3>> parsed;
    std::size_t start = 0;
    while (start < length) {
        const void* found = std::memchr(text + start, '\n', length - start);
        if (!found)
            return false; // text after the last line feed
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        if (static_cast<int>(parsed.size()) >= expectedLines)
            return false;
        std::array<double, 3> lab{};
        int count = 0;
        std::size_t i = start;
        while (i < end) {
            while (i < end && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
                ++i;
            if (i >= end)
                break;
            std::size_t j = i;
            while (j < end && text[j] != ' ' && text[j] != '\t' && text[j] != '\r')
                ++j;
            if (count >= 3 || !ParseDecimal(std::string(text + i, j - i), &lab[static_cast<std::size_t>(count)]))
                return false;
            ++count;
            i = j;
        }
        if (count != 3)
            return false;
        parsed.push_back(lab);
        start = end + 1;
    }
    if (static_cast<int>(parsed.size()) != expectedLines)
        return false;
    if (values)
        *values = std::move(parsed);
    return true;
}

// ---- the page's side --------------------------------------------------------------

CMeasuringThread::CMeasuringThread(std::shared_ptr<CReadingState> state, IReadingHost& host, IWaitClock* clock)
    : m_state(std::move(state)), m_host(&host), m_clock(clock),
      m_worker(std::make_shared<Worker>(m_state, m_host, m_clock))
{
    m_worker->ended.Set();
}

CMeasuringThread::~CMeasuringThread()
{
    StopAndJoin();
}

bool CMeasuringThread::Start(int deviceId, int forceCalibration)
{
    if (!StartsMeasuringThread(deviceId, false))
        return false;
    Reap();
    if (m_thread.joinable())
        return false;
    if (m_abandoned && !m_abandoned->ended.IsSet())
        return false; // an earlier run still holds the instrument
    m_abandoned.reset();
    CReadingState& s = *m_state;
    s.m_hStopEvent.Reset();
    s.m_stopFlag = 0;
    s.m_pauseFlag = 0;
    s.m_pauseAcknowledged = 0;
    s.m_readModeRequest = 0;
    s.m_hHoldEvent.Reset();
    s.m_threadDeviceId = deviceId;
    s.m_forceCalibration = forceCalibration;
    s.m_threadRunning = 1;
    m_worker = std::make_shared<Worker>(m_state, m_host, m_clock);
    std::shared_ptr<Worker> worker = m_worker;
    m_thread = std::thread([worker] { worker->Run(); });
    return true;
}

void CMeasuringThread::StopAndJoin(const std::function<void()>& pump)
{
    CReadingState& s = *m_state;
    s.m_stopFlag = 1;
    s.m_hStopEvent.Set();
    s.Signal();
    if (!m_thread.joinable())
        return;
    // The page's loop may join the run (its timer reaps one that ended) or
    // even start another meanwhile: only this run is waited for and joined.
    const std::shared_ptr<Worker> run = m_worker;
    if (pump) {
        while (!run->ended.Wait(kPumpSlice))
            pump();
    } else {
        run->ended.Wait(milliseconds(-1));
    }
    if (m_worker == run && m_thread.joinable())
        m_thread.join();
}

bool CMeasuringThread::Stop(milliseconds timeout, const std::function<void()>& pump)
{
    CReadingState& s = *m_state;
    s.m_stopFlag = 1;
    s.m_hStopEvent.Set();
    s.Signal();
    if (!m_thread.joinable())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (m_worker->ended.Wait(pump ? kPumpSlice : std::max(timeout, milliseconds(0))))
            break;
        if (pump)
            pump();
        // The page's loop may have joined the ended thread meanwhile (its
        // timer reaps a thread that ended): nothing left to wait for.
        if (!m_thread.joinable())
            return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Left to end on its own: it shares nothing with the page any more.
            {
                // A question in flight still uses the host's prompt service;
                // the stop event set above makes it return at once.
                std::unique_lock<std::mutex> guard(m_worker->hostLock);
                m_worker->host = nullptr;
                m_worker->askEnded.wait(guard, [this] { return m_worker->asking == 0; });
            }
            m_abandoned = m_worker;
            m_thread.detach();
            std::fprintf(stderr, "The measuring thread did not end within %lld ms; left to end on its own.\n",
                         static_cast<long long>(timeout.count()));
            return false;
        }
    }
    m_thread.join();
    return true;
}

bool CMeasuringThread::IsRunning() const
{
    return m_thread.joinable() && !m_worker->ended.IsSet();
}

bool CMeasuringThread::Reap()
{
    if (m_thread.joinable() && m_worker->ended.IsSet())
        m_thread.join();
    return !m_thread.joinable();
}

ReadingEnd CMeasuringThread::LastEnd() const
{
    return m_worker->end.load();
}

bool CMeasuringThread::Pause(milliseconds timeout, const std::function<void()>& pump)
{
    CReadingState& s = *m_state;
    if (!IsRunning() || s.m_stopFlag.load())
        return false;
    s.m_pauseFlag = 1;
    s.m_hStopEvent.Set(); // an instrument blocked in a wait gives up
    s.Signal();
    const bool limited = timeout >= milliseconds(0);
    const auto deadline = std::chrono::steady_clock::now() + (limited ? timeout : milliseconds(0));
    const auto settled = [this, &s] { return s.m_pauseAcknowledged.load() != 0 || m_worker->ended.IsSet(); };
    while (!s.WaitSignal(settled, pump ? kPumpSlice : limited ? timeout : kWaitSlice)) {
        if (pump)
            pump();
        if (limited && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    return true;
}

void CMeasuringThread::Resume()
{
    CReadingState& s = *m_state;
    if (!IsRunning() || !s.IsPaused())
        return;
    if (!s.IsStopRequested())
        s.m_hStopEvent.Reset();
    s.m_pauseFlag = 0;
    s.Signal();
}

void CMeasuringThread::PauseAndResume(const std::function<void()>& pump)
{
    Pause(milliseconds(-1), pump);
    Resume();
}

void CMeasuringThread::SetReadMode(int mode, const std::function<void()>& pump)
{
    if (mode != 1 && mode != 2)
        return;
    if (!IsRunning()) {
        m_state->m_readStrips = mode == 1 ? 1 : 0;
        return;
    }
    Pause(milliseconds(-1), pump);
    m_state->m_readModeRequest = mode;
    Resume();
}

unsigned char CMeasuringThread::OnRovakMessage(const QarnEvent& event)
{
    return m_worker->OnRovakMessage(event);
}
