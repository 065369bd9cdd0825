/*
 * Connects the strip-reader page to its instrument, stores the strips that arrive and fetches the
 * ones the instrument still holds. Messages enter through StripReaderMessageListener on a library
 * thread, pass to the current page's OnLibraryEvent, and end in the value array or as a posted
 * notice for the page's thread. A transfer runs on a worker that requests one strip at a time and
 * sleeps until the listener, a stop or an unplugging sets an event. The worker holds a raw driver
 * pointer, so it is joined before the driver is deleted. Start makes a page current and Close
 * undoes that.
 */
#include "patchread/strip/StripReaderLink.h"

#include "platform/SimUsbTransport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The page the listener reaches; set and cleared under the lock, which the
// listener holds while it works, so a page that clears it is not written
// to afterwards.
std::mutex g_currentLock;
CStripReaderLink* g_currentStripPage = nullptr;

// The event's text up to its length or a NUL, bounded.
std::string EventText(const QarnEvent& event)
{
    if (!event.text)
        return {};
    // The text need not end in a NUL, so strnlen looks no further than the smaller of the two
    // limits. The returned string is terminated, which the parsers given its c_str() rely on.
    const std::size_t length = std::min<std::size_t>(event.length, kVansaMaxMessage);
    return std::string(event.text, strnlen(event.text, length));
}

// Readings the number parser took but no instrument measures (nan, inf).
bool AllFinite(const std::vector<double>& values, long triples)
{
    // The caller must have sized values for triples * 3 entries; zero triples count as finite.
    for (long i = 0; i < triples * 3; ++i)
        if (!std::isfinite(values[static_cast<std::size_t>(i)]))
            return false;
    return true;
}

} // namespace

namespace {

// A whole number in [low, high] (decimal, or hex with 0x), else false.
bool ParseSetting(const std::string& text, long low, long high, long* value)
{
    if (text.empty() || text.size() > 32)
        return false;
    char* end = nullptr;
    // strtol reports overflow only through errno, which it never clears itself, so a stale value
    // would reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    // An end pointer still at the start means no digits, and one short of the NUL means trailing
    // text. "0x7D10" gives 32016, while "600s" is refused; on refusal *value keeps what it had.
    if (errno != 0 || end == text.c_str() || *end != 0 || v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace

StripReaderSettings StripReaderSettingsFrom(const std::function<std::string(const char* key)>& text)
{
    StripReaderSettings settings;
    // Calling an empty std::function would throw, so without a lookup the defaults are returned.
    if (!text)
        return settings;
    long value = 0;
    if (ParseSetting(text("UsbVendorId"), 1, 0xFFFF, &value))
        settings.vendorId = static_cast<std::uint16_t>(value);
    if (ParseSetting(text("UsbProductId"), 1, 0xFFFF, &value))
        settings.productId = static_cast<std::uint16_t>(value);
    // USB string descriptors hold at most 126 characters, without line breaks.
    const std::string description = text("UsbDescription");
    if (!description.empty() && description.size() <= 126 && description.find_first_of("\r\n") == std::string::npos)
        settings.description = description;
    const std::string root = text("SysfsRoot");
    if (!root.empty() && root[0] == '/')
        settings.sysfsRoot = root;
    // The text counts seconds while the field holds milliseconds: "30" is stored as 30000.
    if (ParseSetting(text("TransferTimeout"), 1, 600, &value))
        settings.transferTimeout = std::chrono::seconds(value);
    return settings;
}

// A real instrument is looked up by its description, a simulated one by its ids. A null transport
// fails the cast and so takes the sysfs path.
int IsVansaPresent(const StripReaderSettings& settings, const std::shared_ptr<IUsbTransport>& transport)
{
    // A simulated instrument exists only on its transport.
    if (auto* simulated = dynamic_cast<CSimUsbTransport*>(transport.get()))
        return simulated->CountDevices(settings.vendorId, settings.productId) > 0 ? 1 : 0;
    return IsUsbDevicePresent(settings.description, settings.sysfsRoot);
}

bool IsStripReaderChange(const UsbDeviceChange& change, const StripReaderSettings& settings)
{
    return change.vendorId == settings.vendorId && change.productId == settings.productId;
}

std::string FormatStripList(const std::vector<int>& strips)
{
    std::string text;
    for (int s : strips)
        text += (text.empty() ? "" : ", ") + std::to_string(s);
    return text;
}

// m_clock is chosen from m_services, not from the parameter, which has been moved from by then.
// This depends on m_services being declared before m_clock in the class.
CStripReaderLink::CStripReaderLink(IStripReaderHost* host, CStripTargetValues* values, InstrumentServices services,
                                   StripReaderSettings settings)
    : m_host(host), m_values(values), m_services(std::move(services)), m_settings(std::move(settings)),
      m_clock(m_services.clock ? m_services.clock : &SystemWaitClock())
{
    // The three events share one follower, so WaitForStrip can sleep on m_wake alone and still
    // notice each of them.
    m_hStripReceived.AddFollower(&m_wake);
    m_hStopEvent.AddFollower(&m_wake);
    m_hDeviceGone.AddFollower(&m_wake);
}

CStripReaderLink::~CStripReaderLink()
{
    // Close joins the worker first; a transfer still waiting on m_wake must not lose its
    // followers.
    Close();
    m_hStripReceived.RemoveFollower(&m_wake);
    m_hStopEvent.RemoveFollower(&m_wake);
    m_hDeviceGone.RemoveFollower(&m_wake);
}

void CStripReaderLink::Start(const std::string& eventLogPath)
{
    {
        std::lock_guard<std::mutex> guard(g_currentLock);
        g_currentStripPage = this;
    }
    {
        std::lock_guard<std::mutex> guard(m_logLock);
        // A log that is already open is kept, so a second Start does not truncate it.
        if (!m_logFile && !eventLogPath.empty())
            m_logFile = std::fopen(eventLogPath.c_str(), "w");
    }
    m_storedTargetState = 2;
    m_transferMode = 0;
    if (!m_hDeviceNotify && m_services.usb) {
        // The handler may run on another thread, so it captures copies of the settings and the
        // forwarder instead of this. A forwarder set after registration therefore has no effect on
        // it.
        const StripReaderSettings settings = m_settings;
        auto forward = m_forward;
        RegisterDeviceArrival(
            m_services.usb,
            [settings, forward](const UsbDeviceChange& change) {
                if (forward && IsStripReaderChange(change, settings))
                    forward(change);
            },
            &m_hDeviceNotify);
    }
}

void CStripReaderLink::SetDeviceChangeForwarder(std::function<void(const UsbDeviceChange&)> forward)
{
    m_forward = std::move(forward);
}

void CStripReaderLink::Close()
{
    // The order matters: the worker still uses the driver, and taking g_currentLock next waits out
    // a listener call in progress. Only then do the driver, the arrival watch and the log go.
    StopMeasuring();
    {
        std::lock_guard<std::mutex> guard(g_currentLock);
        // Another page may have become current since, and its entry must stay.
        if (g_currentStripPage == this)
            g_currentStripPage = nullptr;
    }
    DeleteDriver();
    UnregisterDeviceArrival(&m_hDeviceNotify);
    std::lock_guard<std::mutex> guard(m_logLock);
    if (m_logFile) {
        std::fclose(m_logFile);
        // Cleared because the destructor calls Close again after an explicit one, and a late
        // AppendEventLog checks for null.
        m_logFile = nullptr;
    }
}

CStripReaderLink* CStripReaderLink::CurrentStripPage()
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    return g_currentStripPage;
}

// ---------------------------------------------------------------- connection

void CStripReaderLink::DeleteDriver()
{
    std::unique_ptr<CVansa> old;
    {
        std::lock_guard<std::mutex> guard(m_driverLock);
        old = std::move(m_pDriver);
        // From here OnLibraryEvent turns the old driver's events away and page operations find no
        // driver, even while its destructor is still running.
        m_driverPtr = nullptr;
    }
    // Outside the lock: the destructor waits for a running listener, which takes it.
    old.reset();
}

// With connect 0 the window is only shown, over whatever driver there is. Otherwise a fresh driver
// replaces the old one first; if it does not open, none is kept and the window still appears.
void CStripReaderLink::ConnectAndShowInfo(int connect)
{
    if (!m_host || !m_host->HasInfoWindow())
        return;
    if (connect) {
        // A transfer never outlives the driver it reads from.
        StopMeasuring();
        DeleteDriver();
        // The removal of the earlier instrument would otherwise end the next transfer as Unplugged
        // at once.
        m_hDeviceGone.Reset();
        auto driver = std::make_unique<CVansa>(m_services);
        // The port index counts from 0 and Open is given it plus one, so index 0 opens port 1.
        if (driver->Open(m_portIndex + 1, 9600, 'N', 8, 1)) {
            CVansa* raw = driver.get();
            {
                std::lock_guard<std::mutex> guard(m_driverLock);
                m_pDriver = std::move(driver);
                m_driverPtr = raw;
            }
            // Added only after the driver is published, because OnLibraryEvent refuses events from
            // a driver that is not m_pDriver.
            raw->AddListener(&CStripReaderLink::StripReaderMessageListener, raw, 0);
            m_host->EnableThrumInfoButton(true);
        }
    }
    m_host->ShowInfoWindow(connect);
}

void CStripReaderLink::ConnectIfPresent()
{
    if (IsVansaPresent(m_settings, m_services.usb))
        ConnectAndShowInfo(1);
}

void CStripReaderLink::OnDeviceChange(const UsbDeviceChange& change)
{
    if (!IsStripReaderChange(change, m_settings) || !m_host)
        return;
    if (change.arrived) {
        // Posted, not called: ConnectAndShowInfo opens a modal window, which would hold this
        // handler until it closed.
        m_host->PostShowStripReaderInfo(1);
        return;
    }
    // The status window gets its driver through GetThrumDriver, so it is closed before that driver
    // is deleted.
    CloseInfoWindow();
    ReleaseStripReader();
}

void CStripReaderLink::CloseInfoWindow()
{
    if (m_host && m_host->IsInfoWindowOpen())
        m_host->CloseInfoWindow();
}

void CStripReaderLink::ReleaseStripReader()
{
    if (m_host)
        m_host->EnableThrumInfoButton(false);
    if (!m_driverPtr.load())
        return;
    // The instrument is gone: a transfer ends as unplugged, keeping what came.
    m_hDeviceGone.Set();
    // Joined before StopMeasuring sets the stop event. WaitForStrip looks at the stop before the
    // removal, so the other order could report this transfer as Stopped instead of Unplugged.
    JoinWorker();
    StopMeasuring();
    DeleteDriver();
    ShowTargetIdPrompt(2);
}

void CStripReaderLink::OnThrumInfo()
{
    if (!m_host || m_host->IsInfoWindowOpen())
        return;
    if (m_transferMode == 2)
        m_hStopEvent.Set(); // the button reads "Stop" during a transfer
    else
        m_host->PostShowStripReaderInfo(0);
}

int CStripReaderLink::OnSendXE()
{
    // The call was queued by the listener, and the driver may have been deleted before the page's
    // thread got to it.
    CVansa* driver = m_driverPtr.load();
    if (!driver)
        return -1;
    driver->SendXE();
    return 0;
}

void CStripReaderLink::OnStripReaderNotice(int /*code*/, int kind)
{
    CVansa* driver = m_driverPtr.load();
    if (!driver)
        return;
    // Kind 0 follows a four-digit message and only clears the device's errors; kind 1 follows a
    // parsed target message and goes on to compare targets.
    if (kind == 0) {
        driver->Device().ClearErrors();
        return;
    }
    const VansaTargetTable table = driver->GetTargetTable();
    const int state = CheckStoredTarget(table.totalPatches, table.patchesPerStrip);
    ShowTargetIdPrompt(state);
    if (state == 1 && m_host)
        m_host->PostShowStripReaderInfo(0); // the status window shows the mismatch
}

int CStripReaderLink::CheckStoredTarget(long totalPatches, long patchesPerStrip)
{
    // Another target is the starting assumption, so it also holds when the page has no values.
    // With 480 patches in strips of 24 on the page, 480 and 24 give 0, 480 and 20 give 1, and a
    // total of 0 gives 2.
    int state = 1;
    if (totalPatches <= 0)
        state = 2;
    else if (m_values && m_values->HasValues() && totalPatches == m_values->PatchCount() &&
             patchesPerStrip == m_values->PatchesPerStrip())
        state = 0;
    // StoreLiveStrip reads this on the listener's thread and stores nothing while it is 1.
    m_storedTargetState = state;
    return state;
}

void CStripReaderLink::ShowTargetIdPrompt(int state)
{
    // The controls show only while no patch has been read and the stored target is not this one.
    // An int argument picks this overload; a bool picks the one that shows or hides directly.
    if (m_host)
        m_host->ShowTargetIdControls(m_values && m_values->LastValidPatch() == -1 && state != 0);
}

// ---------------------------------------------------------------- the status window's owner

int CStripReaderLink::CompareStoredTarget(const VansaTargetTable& stored)
{
    return CheckStoredTarget(stored.totalPatches, stored.patchesPerStrip);
}

bool CStripReaderLink::HasReading() const
{
    return m_values && m_values->LastValidPatch() >= 0;
}

void CStripReaderLink::ShowTargetIdPrompt(bool show)
{
    if (m_host)
        m_host->ShowTargetIdControls(show);
}

long CStripReaderLink::GetPageTotalPatches() const
{
    return m_values ? m_values->Layout().wholePatches : 0;
}

long CStripReaderLink::GetFirstPartStrips() const
{
    return m_values ? m_values->Layout().firstPartStrips : 0;
}

bool CStripReaderLink::IsEventLogOpen() const
{
    std::lock_guard<std::mutex> guard(m_logLock);
    return m_logFile != nullptr;
}

void CStripReaderLink::AppendEventLog(const std::string& lines)
{
    // The listener comes here holding g_currentLock, so code holding m_logLock must not ask for
    // g_currentLock. Start and Close take the two one after the other, never nested.
    std::lock_guard<std::mutex> guard(m_logLock);
    if (!m_logFile)
        return;
    std::fwrite(lines.data(), 1, lines.size(), m_logFile);
    std::fflush(m_logFile);
}

void CStripReaderLink::OnTransferRequested()
{
    if (m_host)
        m_host->PostStartTransfer();
}

// ---------------------------------------------------------------- the listener

unsigned char CStripReaderLink::StripReaderMessageListener(const QarnEvent* event, void* context)
{
    if (!context || !event)
        return 0;
    // Held for the whole call and not recursive: nothing reached from OnLibraryEvent may call
    // CurrentStripPage, Start or Close. The host's Post calls only queue, so they fit here.
    std::lock_guard<std::mutex> guard(g_currentLock);
    CStripReaderLink* page = g_currentStripPage;
    if (!page)
        return 0;
    return page->OnLibraryEvent(*event, static_cast<CVansa*>(context)) ? 1 : 0;
}

bool CStripReaderLink::OnLibraryEvent(const QarnEvent& event, CVansa* driver)
{
    {
        // Events of a driver this page has let go of are not its own.
        std::lock_guard<std::mutex> guard(m_driverLock);
        // The lock can be released after this check, because the driver's destructor waits for a
        // listener that is still running.
        if (m_pDriver.get() != driver)
            return false;
    }
    if (!m_values || !m_values->HasValues())
        return false;
    // Handled before the text check, which would drop a removal that carries no text.
    if (event.type == kQarnEventRemoved) {
        m_hDeviceGone.Set(); // a transfer ends at once
        return true;
    }
    const std::string text = EventText(event);
    if (text.empty())
        return false;
    // Logged ahead of the type check, so events other than data reach the log too.
    AppendEventLog(ThrumEventLogLines(event));
    if (event.type != kQarnEventData)
        return true;
    QarnEvent copy = event;
    // The copy points into the local text, bounded and terminated, and is valid only until this
    // method returns.
    copy.text = text.c_str();
    copy.length = static_cast<unsigned>(text.size());
    switch (driver->ClassifyMessage(&copy, m_transferMode)) {
    case kVansaMsgDigits2:
        // Outside a transfer no strip has been asked for, so these digits have no place and are
        // dropped.
        if (m_transferMode == 2)
            StoreStoredStrip(text);
        break;
    case kVansaMsgStrip:
        StoreLiveStrip(*driver, text);
        break;
    case kVansaMsgTarget:
        if (driver->ParseTargetInfoMessage(text.c_str(), text.size()) && m_host)
            m_host->PostStripReaderNotice(0, 1);
        break;
    case kVansaMsgStatus:
        if (!driver->ParseStatusMessage(text.c_str()) && m_host)
            m_host->PostSendXE();
        break;
    case kVansaMsgFourDigits:
        driver->ParseHexMessage(text.c_str(), text.size());
        if (m_host)
            m_host->PostStripReaderNotice(driver->Device().GetLastStatus(), 0);
        break;
    default:
        break;
    }
    return true;
}

// The message is taken as the answer to the strip in m_transferStrip; no strip number is read from
// its text.
void CStripReaderLink::StoreStoredStrip(const std::string& text)
{
    // The strip asked for, its place and length checked against the part
    // and the parse buffer.
    const long strip = m_transferStrip.load();
    const long count = m_values->GetStripPatchCount(strip);
    if (count >= 1 && count <= kMaxStripTriples) {
        // Room for the largest strip, 682 * 3 = 2046 doubles, whatever the count.
        std::vector<double> buffer(static_cast<std::size_t>(kMaxStripTriples) * 3, 0.0);
        // The checks run left to right, so a strip that fails to parse or holds a nan leaves the
        // page's values untouched.
        if (CVansa::ParseLabTriples(text.c_str(), 0, count, buffer.data()) && AllFinite(buffer, count) &&
            m_values->StoreStrip(m_values->FirstPatchOfStrip(strip), buffer.data(), count))
            m_stripStored = true;
    }
    // Set even for a rejected strip, so the worker moves on without waiting for the time-out.
    // m_stripStored is written first, since the worker reads it after waking.
    m_hStripReceived.Set();
}

void CStripReaderLink::StoreLiveStrip(CVansa& driver, const std::string& text)
{
    const long strip = CVansa::ParseStripNumber(text.c_str());
    bool stored = false;
    if (m_storedTargetState == 1) {
        // The instrument holds another target: its strips are not this page's.
        if (strip >= 1)
            driver.MarkStripReceived(strip);
    } else {
        const long count = m_values->GetStripPatchCount(strip);
        if (count >= 1 && count <= kMaxStripTriples) {
            std::vector<double> buffer(static_cast<std::size_t>(kMaxStripTriples) * 3, 0.0);
            long parsed = 0;
            // The number found with the reading must match the one parsed above, or the strip is
            // neither marked nor stored.
            if (CVansa::ParseStripReading(text.c_str(), 0, count, buffer.data(), &parsed) && parsed == strip &&
                AllFinite(buffer, count)) {
                driver.MarkStripReceived(parsed);
                stored = m_values->StoreStrip(m_values->FirstPatchOfStrip(parsed), buffer.data(), count);
            }
        } else if (strip > m_values->StripCount()) {
            driver.MarkStripReceived(strip); // beyond the part: marked, not stored
        }
    }
    // The instrument answers a strip request with the strip's TS message.
    if (m_transferMode == 2 && strip >= 1 && strip == m_transferStrip.load()) {
        if (stored)
            m_stripStored = true;
        m_hStripReceived.Set();
    }
}

// ---------------------------------------------------------------- the transfer

void CStripReaderLink::OnStartTransfer()
{
    if (m_transferRunning)
        return;
    // A finished worker stays joinable, and assigning over a joinable std::thread terminates the
    // program. The wait is short, as m_transferRunning is already false.
    JoinWorker();
    // A stop or pause of an earlier transfer does not carry over.
    m_stopFlag = 0;
    m_pauseFlag = 0;
    m_pauseAcknowledged = 0;
    m_hStopEvent.Reset();
    // Set before the thread exists, so a second request is refused even if the worker has not
    // begun to run.
    m_transferRunning = true;
    m_pThread = std::thread(&CStripReaderLink::TransferThreadProc, this);
}

void CStripReaderLink::TransferThreadProc()
{
    transferThrumReadings();
}

void CStripReaderLink::JoinWorker()
{
    // A thread cannot join itself, so a call from the worker passes through.
    if (m_pThread.joinable() && m_pThread.get_id() != std::this_thread::get_id())
        m_pThread.join();
}

void CStripReaderLink::StopMeasuring()
{
    // The worker watches only the event; the flag tells PauseMeasuring and ResumeMeasuring that a
    // stop was requested. Both stay set until OnStartTransfer clears them.
    m_stopFlag = 1;
    m_hStopEvent.Set();
    JoinWorker();
}

void CStripReaderLink::PauseMeasuring()
{
    if (!m_transferRunning || m_stopFlag)
        return;
    m_pauseFlag = 1;
    // A transfer has no pause of its own: the stop event ends it.
    m_hStopEvent.Set();
    JoinWorker();
    m_pauseAcknowledged = 1;
}

void CStripReaderLink::ResumeMeasuring()
{
    if (!m_pauseFlag)
        return;
    // A stop requested during the pause stays in force. Resuming starts no worker; the strips
    // still missing need a new OnStartTransfer.
    if (!m_stopFlag)
        m_hStopEvent.Reset();
    m_pauseFlag = 0;
}

StripTransferResult::End CStripReaderLink::WaitForStrip()
{
    using End = StripTransferResult::End;
    // Fixed once, so waking early does not extend it: with 10000 ms allowed, a wake after 4000
    // leaves 6000.
    const IWaitClock::Duration deadline =
        m_clock->Now() + std::chrono::duration_cast<IWaitClock::Duration>(m_settings.transferTimeout);
    for (;;) {
        // Reset before the events are checked. One set after this line sets m_wake again and
        // WaitFor returns; resetting after the checks could lose it and sleep until the deadline.
        m_wake.Reset();
        // Checked first, so a strip that came together with a stop or a removal counts as
        // received.
        if (m_hStripReceived.IsSet())
            return End::Completed;
        if (m_hStopEvent.IsSet())
            return End::Stopped;
        if (m_hDeviceGone.IsSet())
            return End::Unplugged;
        const IWaitClock::Duration now = m_clock->Now();
        if (now >= deadline)
            return End::TimedOut;
        m_clock->WaitFor(deadline - now, &m_wake);
    }
}

StripTransferResult::End CStripReaderLink::FetchStrip(CVansa& driver, int strip, const VansaTargetTable& table,
                                                      StripTransferResult* result)
{
    using End = StripTransferResult::End;
    // Cleared before the request goes out, since the answer may arrive on the listener's thread
    // before RequestStrip returns.
    m_hStripReceived.Reset();
    m_stripStored = false;
    for (;;) {
        m_transferStrip = strip;
        m_values->SetCurrentPatch(m_values->FirstPatchOfStrip(strip));
        driver.SetConfig05(false);
        End end = End::Completed;
        // A refused request may just mean that the instrument is gone, and then the user is not
        // asked about a retry.
        if (!driver.RequestStrip(strip))
            end = m_hDeviceGone.IsSet() ? End::Unplugged : End::RequestFailed;
        else
            end = WaitForStrip();
        if ((end != End::TimedOut && end != End::RequestFailed) || !m_prompts)
            return end;
        // The user says whether to ask again. The strip may still come
        // while the question is up; then it is there whatever the answer.
        std::vector<int> remaining;
        // The strip in question is among these: with 1, 2 and 3 listed and 1 arrived, a time-out
        // on 2 shows "2, 3".
        for (int s : table.received)
            if (std::find(result->arrived.begin(), result->arrived.end(), s) == result->arrived.end())
                remaining.push_back(s);
        PromptRequest question = PromptRequest::Message(
            end == End::TimedOut ? kStripTimedOutQuestion : kStripRequestFailedQuestion,
            kPromptButtonsRetryCancel | kPromptIconExclamation, {strip});
        question.detail = "Strips transferred: " + (result->arrived.empty() ? std::string("none") : FormatStripList(result->arrived)) +
                          ". Strips still only in the THRUM: " + FormatStripList(remaining) + ".";
        const int answer = m_prompts->Ask(question, {}, &m_hStopEvent);
        // Looked at before the stop, the removal and the answer, so a strip stored meanwhile is
        // not reported as failed.
        if (m_stripStored)
            return End::Completed;
        if (m_hStopEvent.IsSet())
            return End::Stopped;
        if (m_hDeviceGone.IsSet())
            return End::Unplugged;
        if (answer != kPromptRetry) {
            result->endedByUser = true;
            return end;
        }
    }
}

void CStripReaderLink::transferThrumReadings()
{
    using End = StripTransferResult::End;
    StripTransferResult result;
    CVansa* driver = m_driverPtr.load();
    // The worker goes by this snapshot throughout, so strips listed later wait for another
    // transfer.
    const VansaTargetTable table = driver ? driver->GetTargetTable() : VansaTargetTable{};
    if (!driver || table.receivedCount == 0 || table.received.empty() || !m_values) {
        // Cleared before the end is posted, as at the normal end, so that the page can start again
        // on hearing it. The result keeps its default, NothingStored.
        m_transferRunning = false;
        if (m_host)
            m_host->PostTransferEnded(result);
        return;
    }
    SetTransferMode(2);
    if (m_host)
        m_host->PostTransferState(1);
    result.end = End::Completed;
    for (int strip : table.received) {
        if (m_hStopEvent.IsSet()) {
            result.end = End::Stopped;
            break;
        }
        if (m_hDeviceGone.IsSet()) {
            result.end = End::Unplugged;
            break;
        }
        // A number outside the page's part has no place to go.
        if (m_values->GetStripPatchCount(strip) == 0)
            continue;
        const End end = FetchStrip(*driver, strip, table, &result);
        // Goes by what was stored, not by how the wait ended: a strip that slipped in at a
        // time-out counts as arrived, and one that came but was rejected does not.
        if (m_stripStored)
            result.arrived.push_back(strip);
        if (end != End::Completed) {
            result.end = end;
            result.strip = strip;
            break;
        }
    }
    // FetchStrip turned this setting off before each request; it is turned back on only while
    // there is still an instrument to receive it.
    if (!m_hDeviceGone.IsSet())
        driver->SetConfig05(true);
    SetTransferMode(0);
    m_transferStrip = 0;
    // Strips skipped as outside the page's part land here too, so a Completed transfer can still
    // have some remaining: with 1, 2 and 9 listed and 9 skipped, 9 is left.
    for (int strip : table.received)
        if (std::find(result.arrived.begin(), result.arrived.end(), strip) == result.arrived.end())
            result.remaining.push_back(strip);
    // A new transfer may start once the page hears of the end.
    m_transferRunning = false;
    if (m_host) {
        m_host->PostTransferState(0);
        m_host->PostTransferEnded(result);
    }
}
