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

IWaitClock& CViewDevice::Clock() const
{
    return m_services.clock ? *m_services.clock : SystemWaitClock();
}

CDummyViewDevice::~CDummyViewDevice()
{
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
