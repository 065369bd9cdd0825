/*
 * Plays the instrument's end of a handler's session: calibrating and measuring fail until a
 * connect has succeeded, and a patch reading comes from the printed sheet at the point the chart
 * gives. Button presses pass through one event, unless the simulated user answers at once.
 */
#include "instruments/sim/IrisetSimulator.h"

void CIrisetSimulator::SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sheet = std::move(sheet);
    // Kept as a bare pointer, so the chart must outlive its use here.
    m_chart = chart;
}

void CIrisetSimulator::PressButton()
{
    m_pressed.Set();
}

int CIrisetSimulator::Connect(int port, int model)
{
    if (!m_options.answers || port < 1)
        return 0;
    m_model = model;
    m_connected = true;
    return 1;
}

void CIrisetSimulator::Disconnect()
{
    m_connected = false;
}

bool CIrisetSimulator::Calibrate()
{
    if (!m_connected || !m_options.calibrates)
        return false;
    ++m_calibrations;
    return true;
}

bool CIrisetSimulator::TakeButtonPress()
{
    if (m_options.simulatedUser)
        return true; // the user presses as soon as asked
    const bool pressed = m_pressed.IsSet();
    m_pressed.Reset();
    return pressed;
}

int CIrisetSimulator::WaitForButton(const CManualResetEvent* stop, volatile int* abandon,
                                    std::chrono::milliseconds wait)
{
    if (IsEventSet(stop) || (abandon && *abandon))
        return -1;
    if (m_options.simulatedUser)
        return 1;
    const CManualResetEvent* events[2] = {&m_pressed, stop};
    // Without a stop event the count is 1, which keeps the null entry out of the wait.
    const int which = CManualResetEvent::WaitAny(events, stop ? 2 : 1, wait);
    if (which == 0) {
        m_pressed.Reset();
        return 1;
    }
    // The wait cannot see abandon, so it is checked again here; 0 means the time ran out.
    return which == 1 || (abandon && *abandon) ? -1 : 0;
}

bool CIrisetSimulator::MeasurePatch(long index, double lab[3])
{
    std::lock_guard<std::mutex> guard(m_lock);
    int page = 0;
    double x = 0, y = 0;
    if (!m_connected || !m_sheet || !m_chart || !ChartPatchCentre(*m_chart, index, &page, &x, &y))
        return false;
    ++m_measured;
    return m_sheet->MeasureLab(page, x, y, m_options.apertureMm, lab);
}
