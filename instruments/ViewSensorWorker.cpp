/*
 * Runs an instrument driver on a thread of its own, with a single command slot instead of a queue.
 * Post stores a command and sets m_busy; Main wakes, copies the command out under the lock, runs
 * it without the lock, and Finish replaces the command word with the result. The driver is
 * created, used and deleted on that thread. Start works once per object, and a close or the
 * destructor ends the loop.
 */
#include "instruments/ViewSensorWorker.h"

#include <cmath>
#include <system_error>

CViewSensorWorker::CViewSensorWorker() = default;

CViewSensorWorker::~CViewSensorWorker()
{
    // A command still running ends early on the cancel; the worker then
    // deletes its driver (which closes the instrument) and ends.
    Cancel();
    {
        // Set under the lock so that the worker can't test its wait condition, miss the flag and
        // then sleep through the notification.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CViewSensorWorker::SetListener(std::function<void()> listener) { m_listener = std::move(listener); }

// Run reads m_dark without the lock, so it has to be set before Start.
void CViewSensorWorker::SetDarkMeasure(DarkMeasure dark) { m_dark = std::move(dark); }

bool CViewSensorWorker::Start(DeviceFactory factory)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // m_started is not cleared again, so a second Start is refused even after the worker has
        // ended or the thread failed to start.
        if (m_started)
            return false;
        m_started = true;
        m_busy = true; // until the driver exists
        m_word = 0;
    }
    try {
        m_thread = std::thread(&CViewSensorWorker::Main, this, std::move(factory));
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_ended = true;
        m_busy = false;
        return false;
    }
    return true;
}

bool CViewSensorWorker::Alive() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_started && !m_ended;
}

bool CViewSensorWorker::Ended() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_started || m_ended;
}

bool CViewSensorWorker::Busy() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_busy && !m_ended;
}

int CViewSensorWorker::Word() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_word;
}

bool CViewSensorWorker::Closing() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_busy && !m_ended && m_word == kClose;
}

bool CViewSensorWorker::Post(int command, int port, const CManualResetEvent* openCancel)
{
    // kApplyMode is refused here because it needs a mode argument, which PostApplyMode supplies.
    // Result words such as kDone are refused too.
    switch (command) {
    case kOpen:
    case kCalibrate:
    case kMeasure:
    case kClose:
    case kDarkMeasure: break;
    default: return false;
    }
    return PostLocked(command, port, openCancel, 0);
}

// Passing m_port back keeps the stored port unchanged.
bool CViewSensorWorker::PostApplyMode(int mode) { return PostLocked(kApplyMode, m_port, nullptr, mode); }

// Takes m_lock itself, so a caller must not already hold it: std::mutex is not recursive.
bool CViewSensorWorker::PostLocked(int command, int port, const CManualResetEvent* openCancel, int mode)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_started || m_ended || m_busy || m_stop)
            return false;
        m_word = command;
        m_port = port;
        m_modeArg = mode;
        // Other commands clear the pointer, so an event from an earlier open isn't kept after its
        // owner may have destroyed it.
        m_openCancel = command == kOpen ? openCancel : nullptr;
        m_busy = true;
    }
    m_changed.notify_all();
    return true;
}

bool CViewSensorWorker::WaitIdle(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // An ended worker also counts as idle, so true doesn't mean that another command can be
    // posted.
    const auto idle = [this] { return !m_busy || m_ended; };
    if (timeout.count() < 0) {
        m_changed.wait(lock, idle);
        return true;
    }
    return m_changed.wait_for(lock, timeout, idle);
}

bool CViewSensorWorker::Join(std::chrono::milliseconds timeout)
{
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const auto ended = [this] { return !m_started || m_ended; };
        if (timeout.count() < 0)
            m_changed.wait(lock, ended);
        else if (!m_changed.wait_for(lock, timeout, ended))
            return false;
    }
    // The thread only returns from Main after marking itself ended.
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

bool CViewSensorWorker::Reading(_viewReading& out) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The next posted command overwrites m_word, so a reading has to be fetched before then.
    if (m_busy || m_word != kReadingReady)
        return false;
    out = m_reading;
    return true;
}

int CViewSensorWorker::ErrorState() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_errorState;
}

std::string CViewSensorWorker::ErrorText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_errorText;
}

void CViewSensorWorker::Cancel() { m_cancel.Set(); }

// Word and busy flag change under one lock, so whoever sees the worker idle also sees the result.
// The listener is called after the lock is released and may therefore call Reading or Post.
void CViewSensorWorker::Finish(int result)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_word = result;
        m_busy = false;
    }
    m_changed.notify_all();
    if (m_listener)
        m_listener();
}

void CViewSensorWorker::Main(DeviceFactory factory)
{
    std::unique_ptr<CViewDevice> device;
    if (factory) {
        try {
            device = factory();
        } catch (...) {
            device.reset(); // no memory: as no instrument
        }
    }
    if (device) {
        device->SetCancelEvent(&m_cancel);
        // Ends the busy phase that Start opened; from here on commands are accepted.
        Finish(0);
        _viewReading reading;
        for (;;) {
            int command = 0, port = 1, mode = 0;
            const CManualResetEvent* openCancel = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_changed.wait(lock, [this] { return m_busy || m_stop; });
                // Tested before the command is read, so a stop wins over a command posted but not
                // yet begun.
                if (m_stop)
                    break;
                command = m_word;
                port = m_port;
                mode = m_modeArg;
                openCancel = m_openCancel;
            }
            // m_busy stays set while the driver is deleted below, so Closing() holds true until
            // the instrument is really closed.
            if (command == kClose)
                break;
            const int result = command == kApplyMode ? (device->ApplyMode(mode) ? kDone : kFailed)
                                                     : Run(*device, command, port, openCancel, reading);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // The loop's own record is copied on success only, so a failed measurement can't
                // disturb m_reading.
                if (result == kReadingReady)
                    m_reading = reading;
                if (result == kFailed) {
                    m_errorText = device->GetErrorText();
                    // Covers a driver that reported success but delivered a non-finite number, and
                    // so has no error text of its own.
                    if (m_errorText.empty() && (command == kMeasure || command == kDarkMeasure))
                        m_errorText = "the instrument gave no usable reading";
                    if (command == kOpen)
                        m_errorState = device->GetState();
                } else {
                    m_errorText.clear();
                }
            }
            Finish(result);
        }
        // Deleting the driver closes the instrument.
        device.reset();
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A posted close ends as kDone; any other word stays as it was.
        if (m_busy && m_word == kClose)
            m_word = kDone;
        m_busy = false;
        m_ended = true;
    }
    m_changed.notify_all();
    if (m_listener)
        m_listener();
}

int CViewSensorWorker::Run(CViewDevice& device, int command, int port, const CManualResetEvent* openCancel,
                           _viewReading& reading)
{
    const auto readingResult = [&reading](int ok) {
        // A reading the rest of the program cannot use is no reading.
        if (!ok || !std::isfinite(reading.Y) || !std::isfinite(reading.x) || !std::isfinite(reading.y))
            return int(kFailed);
        return int(kReadingReady);
    };
    switch (command) {
    case kOpen: return device.Open(port, openCancel) ? kDone : kFailed;
    case kCalibrate: return device.Calibrate() ? kDone : kFailed;
    case kMeasure: return readingResult(device.MeasureYxy(reading));
    case kDarkMeasure: return m_dark ? readingResult(m_dark(device, reading)) : kFailed;
    default: return kFailed;
    }
}
