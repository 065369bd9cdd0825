/*
 * Keeps slow instrument traffic off the user-interface thread. Jobs go through QueueRaw into one
 * deque, and Run takes them in order on a single thread, posting kThrumRefreshJobDone after each.
 * Messages the instrument sends by itself arrive in Listener, which lets ApplyThrumEvent update
 * the driver and turns the outcome into posts. m_lock guards the queue, the stop and running flags
 * and the listened driver; it is not held while a job or a post runs. Stop has to come before
 * RemoveListener, because the opening job is what registers the listener.
 */
#include "instruments/ThrumInfoWorker.h"

#include <algorithm>
#include <cstring>

namespace {

enum : unsigned {
    IDS_THRUM_CONNECTED = 4167,
    IDS_THRUM_MISMATCH = 4164,
    IDS_THRUM_CLEAR_AND_REMEASURE = 4165,
};

// The event's text up to its length (or a NUL), bounded.
std::string EventText(const QarnEvent& event)
{
    if (!event.text)
        return {};
    // event.length may count past a NUL or exceed the message limit; the smaller bound wins, and
    // strnlen then stops at the first NUL.
    const std::size_t length = std::min<std::size_t>(event.length, kVansaMaxMessage);
    return std::string(event.text, strnlen(event.text, length));
}

} // namespace

ThrumEventOutcome ApplyThrumEvent(CVansa& driver, const QarnEvent& event)
{
    ThrumEventOutcome outcome;
    if (event.type == kQarnEventRemoved) {
        outcome.removed = true;
        return outcome;
    }
    if (event.type != kQarnEventData)
        return outcome;
    // A terminated copy: the library's text lives only for the call.
    const std::string text = EventText(event);
    QarnEvent copy = event;
    copy.text = text.c_str();
    // ClassifyMessage tests for exact lengths, so the copy must carry the length of the trimmed
    // text and not the event's own.
    copy.length = static_cast<unsigned>(text.size());
    switch (driver.ClassifyMessage(&copy, 0)) {
    case kVansaMsgStrip: {
        const long strip = CVansa::ParseStripNumber(text.c_str());
        // MarkStripReceived is false for a strip already listed or outside the stored target, so a
        // repeated message causes no second refresh.
        if (strip >= 1 && driver.MarkStripReceived(strip))
            outcome.refreshTarget = true;
        break;
    }
    case kVansaMsgTarget:
        // The driver's table is replaced even when the description is invalid; only a valid one
        // asks for a refresh.
        outcome.refreshTarget = driver.ParseTargetInfoMessage(text.c_str(), text.size());
        break;
    case kVansaMsgBlank:
        driver.ParseStoredStripList(text.c_str(), text.size());
        outcome.refreshTarget = true;
        break;
    case kVansaMsgStatus:
        driver.ParseStatusMessage(text.c_str());
        // ParseStatusMessage has just stored the number, so GetStatus gives the new value, or the
        // previous one if the message held no readable number.
        if (driver.GetStatus() == 6)
            outcome.sendCommand = 1;
        // Status 1 is also what UpdateTargetStatus sets when no valid target is stored, so the
        // table is emptied to agree with it.
        if (driver.GetStatus() == 1) {
            driver.ClearTargetTable();
            outcome.refreshTarget = true;
        }
        break;
    case kVansaMsgFourDigits:
        driver.ParseHexMessage(text.c_str(), text.size());
        outcome.clearErrors = true;
        outcome.lastStatus = driver.Device().GetLastStatus();
        break;
    case kVansaMsgCleared:
        driver.Device().SetTerminator(3, nullptr);
        // The instrument holds nothing now: counts of the old target would mislead.
        driver.ClearTargetTable();
        outcome.refreshTarget = true;
        break;
    default:
        break;
    }
    return outcome;
}

std::string ThrumEventLogLines(const QarnEvent& event)
{
    std::string text = EventText(event);
    // One line per field: line breaks inside the text would start new ones.
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    // The length is the one the event reported, which can be larger than the text shown after
    // trimming.
    return "event type\t" + std::to_string(event.type) + "\nevent data length\t" + std::to_string(event.length) +
           "\nevent data\t" + text + "\n";
}

// Transfer needs a matching target and at least one received strip. Comparison 0 with 0 strips
// therefore offers only clear, and a value other than 0 or 1 shows the connected line with no
// button enabled.
ThrumTargetState ThrumTargetStateOf(int comparison, long receivedStrips)
{
    ThrumTargetState state;
    state.line1 = IDS_THRUM_CONNECTED;
    if (comparison == 0) {
        state.transfer = receivedStrips >= 1;
        state.clear = true;
    } else if (comparison == 1) {
        state.line1 = IDS_THRUM_MISMATCH;
        state.line2 = IDS_THRUM_CLEAR_AND_REMEASURE;
        state.clear = true;
        state.mismatch = true;
    }
    return state;
}

// ---------------------------------------------------------------- the worker

CThrumInfoWorker::CThrumInfoWorker(IThrumInfoOwner* owner, PostFunction post) : m_pOwner(owner), m_post(std::move(post)) {}

// The thread is joined first, so no opening job can add a listener after RemoveListener has looked
// for one. Both steps end callbacks and jobs that use this object before its members go.
CThrumInfoWorker::~CThrumInfoWorker()
{
    Stop();
    RemoveListener();
}

void CThrumInfoWorker::StartOpening(bool fullRead)
{
    QueueRaw(kThrumJobOpening, [this, fullRead] { Opening(fullRead); });
}

void CThrumInfoWorker::Queue(int tag, std::function<void(CVansa&)> job)
{
    QueueRaw(tag, [this, job = std::move(job)] {
        // The driver is fetched when the job runs and not when it is queued, since the owner may
        // have dropped or replaced it by then. Without a driver the job is skipped, yet its
        // completion is still posted.
        CVansa* driver = m_pOwner ? m_pOwner->GetThrumDriver() : nullptr;
        if (driver && job)
            job(*driver);
    });
}

void CThrumInfoWorker::QueuePause(int tag, IWaitClock& clock, std::chrono::milliseconds duration)
{
    // The clock is captured by reference, so it must outlive the pause.
    QueueRaw(tag, [this, &clock, duration] { clock.WaitFor(duration, &m_stopEvent); });
}

// The thread is created with the first job, so a worker that is never used starts none. A stop is
// final: m_bStop is not reset, and later jobs are dropped without a completion post.
void CThrumInfoWorker::QueueRaw(int tag, std::function<void()> job)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStop)
        return;
    m_jobs.emplace_back(tag, std::move(job));
    if (!m_thread.joinable())
        m_thread = std::thread(&CThrumInfoWorker::Run, this);
    m_wake.notify_all();
}

bool CThrumInfoWorker::Busy() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Jobs still waiting count as busy as well as the one running.
    return m_bRunning || !m_jobs.empty();
}

void CThrumInfoWorker::RequestStop()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bStop = true;
    // Wakes a job that is inside QueuePause; the notify below wakes an idle Run.
    m_stopEvent.Set();
    m_jobs.clear();
    m_wake.notify_all();
}

void CThrumInfoWorker::Stop()
{
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
}

bool CThrumInfoWorker::Stopping() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bStop;
}

void CThrumInfoWorker::RemoveListener()
{
    CVansa* listened = nullptr;
    {
        // The pointer is taken and cleared under the lock, so a second call finds null and does
        // nothing. The removal itself runs without the lock, as it waits for a running callback.
        std::lock_guard<std::mutex> guard(m_lock);
        listened = m_pListenedDriver;
        m_pListenedDriver = nullptr;
    }
    // Only the driver it was added to, and only while the owner still has it.
    if (listened && m_pOwner && m_pOwner->GetThrumDriver() == listened)
        listened->RemoveListener(&CThrumInfoWorker::Listener);
}

void CThrumInfoWorker::Post(int kind, long value)
{
    if (m_post)
        m_post(kind, value);
}

// The job is moved out under the lock and run without it, so other threads can queue, stop or ask
// Busy meanwhile.
void CThrumInfoWorker::Run()
{
    for (;;) {
        std::pair<int, std::function<void()>> job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
            if (m_bStop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_bRunning = true;
        }
        if (job.second)
            job.second();
        {
            // Cleared before the post, so that whoever handles the completion no longer sees this
            // job as running.
            std::lock_guard<std::mutex> guard(m_lock);
            m_bRunning = false;
        }
        Post(kThrumRefreshJobDone, job.first);
    }
}

// Without fullRead the same refreshes are posted in the same order, but the instrument is not
// asked and the window shows what the driver already holds.
void CThrumInfoWorker::Opening(bool fullRead)
{
    CVansa* driver = m_pOwner ? m_pOwner->GetThrumDriver() : nullptr;
    if (!driver) {
        Post(kThrumRefreshNoDriver, 0);
        return;
    }
    if (driver->AddListener(&CThrumInfoWorker::Listener, this, 1)) {
        // Remembered so that RemoveListener can tell whether the owner still has this very driver.
        std::lock_guard<std::mutex> guard(m_lock);
        m_pListenedDriver = driver;
    }
    Post(kThrumRefreshCalibration, 0);
    // Each step ends the read when the window is closing.
    if (Stopping())
        return;
    if (fullRead) {
        driver->QueryStatus();
        driver->Device().ClearErrors();
    }
    if (Stopping())
        return;
    if (fullRead)
        driver->ReadIdentity();
    Post(kThrumRefreshIdentity, 0);
    if (Stopping())
        return;
    if (fullRead)
        driver->ReadBatteryFlag();
    Post(kThrumRefreshBattery, 0);
    if (Stopping())
        return;
    if (fullRead)
        driver->ReadTargetInfo();
    Post(kThrumRefreshTarget, 0);
}

// Static because the library takes a plain function; context is the worker given to AddListener.
// The work is done on the library's thread, so results reach the window through Post alone. The
// return value is 1 when the stored target needs a refresh, otherwise 0.
unsigned char CThrumInfoWorker::Listener(const QarnEvent* event, void* context)
{
    auto* self = static_cast<CThrumInfoWorker*>(context);
    if (!event || !self)
        return 0;
    if (event->type == kQarnEventRemoved) {
        self->Post(kThrumRefreshRemoved, event->id);
        return 0;
    }
    CVansa* driver = self->m_pOwner ? self->m_pOwner->GetThrumDriver() : nullptr;
    if (!driver || !event->text || event->length == 0)
        return 0;
    if (self->m_pOwner->IsEventLogOpen())
        self->m_pOwner->AppendEventLog(ThrumEventLogLines(*event));
    const ThrumEventOutcome outcome = ApplyThrumEvent(*driver, *event);
    if (outcome.refreshTarget)
        self->Post(kThrumRefreshTarget, 0);
    if (outcome.sendCommand)
        self->Post(kThrumRefreshSendCommand, outcome.sendCommand);
    if (outcome.clearErrors)
        self->Post(kThrumRefreshClearErrors, outcome.lastStatus);
    return outcome.refreshTarget ? 1 : 0;
}
