/*
 * Supplies the common state and default behaviour of the measuring drivers. A driver overrides
 * what its instrument can do; the other calls report success or do nothing, so the measuring
 * thread can make the same calls on each. Error code and text are set together through SetError
 * and read back by the page.
 */
#include "instruments/SpectroPhotometer.h"

CSpectroPhotometer::CSpectroPhotometer(const InstrumentServices& services) : m_services(services)
{
    // A caller that names no port source gets the system's ports.
    if (!m_services.ports)
        m_services.ports = std::make_shared<CSystemSerialPorts>();
}

CSpectroPhotometer::~CSpectroPhotometer() = default;

void CSpectroPhotometer::SetContext(int context)
{
    m_nContext = context;
}

void CSpectroPhotometer::SetTarget(const IPatchChart* chart)
{
    // The chart is borrowed, as are the stop and hold events: they must outlive their use by the
    // driver.
    m_pTarget = chart;
}

void CSpectroPhotometer::SetStopEvent(const CManualResetEvent* event)
{
    m_hStopEvent = event;
}

void CSpectroPhotometer::SetHoldEvent(const CManualResetEvent* event)
{
    m_hHoldEvent = event;
}

void CSpectroPhotometer::SetPage(int page)
{
    m_nPage = page;
}

int CSpectroPhotometer::Initialize()
{
    return 1;
}

int CSpectroPhotometer::IsTable()
{
    return 0;
}

int CSpectroPhotometer::CanReadSpots()
{
    return 1;
}

int CSpectroPhotometer::CanReadStrips()
{
    return 0;
}

int CSpectroPhotometer::PrepareTarget(int)
{
    return 1;
}

int CSpectroPhotometer::UserResponded(int* answer)
{
    if (answer)
        *answer = 0;
    return 1;
}

int CSpectroPhotometer::InitializeStrip(long, volatile int*)
{
    return 1;
}

int CSpectroPhotometer::SetReadtype(int)
{
    return 1;
}

int CSpectroPhotometer::GetErrorCode()
{
    return m_nErrorCode;
}

int CSpectroPhotometer::IsStopRequested()
{
    return IsEventSet(m_hStopEvent) ? 1 : 0;
}

int CSpectroPhotometer::IsHeld()
{
    return IsEventSet(m_hHoldEvent) ? 1 : 0;
}

std::string CSpectroPhotometer::GetErrorText()
{
    return m_strErrorText;
}

void CSpectroPhotometer::SetError(int code, std::string text)
{
    // Leaving out the text clears the old one, so SetError(0) wipes the whole error.
    m_nErrorCode = code;
    m_strErrorText = std::move(text);
}

IPromptService& CSpectroPhotometer::Prompts() const
{
    // Without a prompt service each question is answered with Cancel instead of waiting for
    // somebody.
    return m_services.prompts ? *m_services.prompts : CancellingPromptService();
}

IWaitClock& CSpectroPhotometer::Clock() const
{
    return m_services.clock ? *m_services.clock : SystemWaitClock();
}

void CSpectroPhotometer::SetScanSpeed(int, int) {}

void CSpectroPhotometer::SetReadingsPerPatch(int) {}

void CSpectroPhotometer::SetCalibrationInterval(int) {}

int CSpectroPhotometer::IsCalibrated() { return 1; }

// False means that nothing is known; the caller's variable is left untouched.
bool CSpectroPhotometer::IsOnBase(bool*) { return false; }

void CSpectroPhotometer::RestorePriorityClass() {}
