#pragma once
// A display instrument driver whose answers a test sets: what open,
// calibrate and a reading give, how often each ran, and a measurement (or
// open) that holds until the test lets it go or never answers at all, as
// a real driver does, ending only on its cancel.

#include "instruments/ViewDevice.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

struct FakeViewScript
{
    std::atomic<bool> openOk{true}, calibrateOk{true}, measureOk{true};
    std::atomic<int> state{0};
    // Held: the operation waits for release (or a cancel); never answers
    // when release is never set.
    std::atomic<bool> holdOpen{false}, holdMeasure{false}, holdCalibrate{false};
    CManualResetEvent release;
    // Set while an operation is held inside the driver.
    CManualResetEvent entered;

    std::atomic<int> made{0}, alive{0}, opens{0}, closes{0}, calibrations{0}, measures{0};
    std::atomic<int> lastPort{0};
    std::atomic<const CManualResetEvent*> lastOpenCancel{nullptr};
    std::atomic<long> workerTid{0};
    std::atomic<int> mode{0};
    // Mode requests: whether the driver takes them, what it was asked for
    // and on which thread.
    std::atomic<bool> applyModeOk{true};
    std::vector<int> appliedModes;
    std::atomic<long> applyModeTid{0};

    std::mutex lock;
    _viewReading reading{20.0, 0.3127, 0.3290};
    std::string failText = "the instrument on /dev/ttyUSB0 was disconnected";
    // Readings given in turn before the steady one; measurements that fail
    // before the next one succeeds.
    std::deque<_viewReading> queue;
    std::atomic<int> failNext{0};
    // From this measurement on (1-based, 0 never) each one is held.
    std::atomic<int> holdFrom{0};
};

class CFakeViewDevice final : public CViewDevice
{
public:
    explicit CFakeViewDevice(std::shared_ptr<FakeViewScript> script) : m_script(std::move(script))
    {
        ++m_script->made;
        ++m_script->alive;
        m_script->workerTid = long(::syscall(SYS_gettid));
    }
    ~CFakeViewDevice() override
    {
        if (m_connected)
            Close();
        --m_script->alive;
    }
    int Open(int port, const CManualResetEvent* cancelEvent) override
    {
        ++m_script->opens;
        m_script->lastPort = port;
        m_script->lastOpenCancel = cancelEvent;
        if (m_script->holdOpen && !Held(cancelEvent))
            return Fail(); // a search given up on its cancel
        if (!m_script->openOk) {
            m_state = m_script->state;
            return Fail();
        }
        m_connected = 1;
        return 1;
    }
    int Close() override
    {
        ++m_script->closes;
        m_connected = 0;
        return 1;
    }
    int MeasureYxy(_viewReading& reading) override
    {
        ++m_script->measures;
        const bool hold = m_script->holdMeasure || (m_script->holdFrom > 0 && m_script->measures >= m_script->holdFrom);
        if (hold && !Held(nullptr))
            return Fail();
        if (!m_script->measureOk)
            return Fail();
        if (m_script->failNext > 0) {
            --m_script->failNext;
            return Fail();
        }
        std::lock_guard<std::mutex> lock(m_script->lock);
        reading = m_script->reading;
        if (!m_script->queue.empty()) {
            reading = m_script->queue.front();
            m_script->queue.pop_front();
        }
        ClearErrorText();
        return 1;
    }
    int Calibrate() override
    {
        ++m_script->calibrations;
        if (m_script->holdCalibrate && !Held(nullptr))
            return Fail();
        return m_script->calibrateOk ? 1 : Fail();
    }
    void SetMode(int mode) override
    {
        m_script->mode = mode;
        CViewDevice::SetMode(mode);
    }
    int ApplyMode(int mode) override
    {
        m_script->applyModeTid = long(::syscall(SYS_gettid));
        {
            std::lock_guard<std::mutex> lock(m_script->lock);
            m_script->appliedModes.push_back(mode);
        }
        if (!m_script->applyModeOk)
            return Fail();
        m_script->mode = mode;
        return CViewDevice::ApplyMode(mode);
    }

private:
    // Waits for the test's release (true) or a cancel (false).
    bool Held(const CManualResetEvent* openCancel)
    {
        m_script->entered.Set();
        const CManualResetEvent* events[3] = {&m_script->release, CancelEvent(), openCancel};
        return CManualResetEvent::WaitAny(events, 3, std::chrono::milliseconds(-1)) == 0;
    }
    int Fail()
    {
        SetErrorText(m_script->failText);
        return 0;
    }
    std::shared_ptr<FakeViewScript> m_script;
};
