/*
 * Base behaviour shared by the display drivers, plus a dummy driver that succeeds without
 * hardware. The pointer stored by SetCancelEvent is what a driver's waits watch, and OpenWatch
 * joins it with the caller's event for the length of an open. The joined event is a single member
 * of the device, so two joining watches must not overlap.
 */
#include "instruments/ViewDevice.h"

#include <chrono>

CViewDevice::CViewDevice(const InstrumentServices& services) : m_services(services)
{
    if (!m_services.ports)
        m_services.ports = std::make_shared<CSystemSerialPorts>();
}

CViewDevice::~CViewDevice() = default;

int CViewDevice::Calibrate()
{
    return 1;
}

int CViewDevice::GetState()
{
    return m_state;
}

void CViewDevice::SetMode(int mode)
{
    m_mode = mode;
}

int CViewDevice::ApplyMode(int mode)
{
    m_mode = mode;
    return 1;
}

void CViewDevice::SetCancelEvent(const CManualResetEvent* cancel)
{
    m_pCancel = cancel;
}

std::string CViewDevice::GetErrorText()
{
    return m_errorText;
}

CViewDevice::OpenWatch::OpenWatch(CViewDevice& device, const CManualResetEvent* cancelEvent) : m_device(device)
{
    const CManualResetEvent* worker = device.m_pCancel;
    if (!cancelEvent || !worker || cancelEvent == worker) {
        // With one distinct event or none, it is watched directly: null and W give W, two nulls
        // give null.
        m_pEvent = cancelEvent ? cancelEvent : worker;
        return;
    }
    // Both: one event that either sets.
    device.m_openStop.Reset();
    m_pLinked[0] = cancelEvent;
    m_pLinked[1] = worker;
    for (const CManualResetEvent* e : m_pLinked)
        e->AddFollower(&device.m_openStop);
    m_pEvent = &device.m_openStop;
}

CViewDevice::OpenWatch::~OpenWatch()
{
    // Entries stay null when nothing was joined; otherwise both events must still exist here.
    for (const CManualResetEvent* e : m_pLinked)
        if (e)
            e->RemoveFollower(&m_device.m_openStop);
}

IWaitClock& CViewDevice::Clock() const
{
    return m_services.clock ? *m_services.clock : SystemWaitClock();
}

CDummyViewDevice::~CDummyViewDevice()
{
    // The base destructor could not do this, as Close is pure virtual there.
    if (m_connected)
        Close();
}

int CDummyViewDevice::Open(int, const CManualResetEvent*)
{
    m_connected = 1;
    return 1;
}

int CDummyViewDevice::Close()
{
    m_connected = 0;
    return 1;
}

int CDummyViewDevice::MeasureYxy(_viewReading&)
{
    // As long as a real reading takes, so pages pace themselves alike; a
    // cancel ends the wait early.
    Clock().WaitFor(std::chrono::milliseconds(100), CancelEvent());
    return 1;
}
