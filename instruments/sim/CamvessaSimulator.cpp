/*
 * Plays the instrument's side of a line protocol: OnBytes cuts the incoming bytes into lines,
 * Handle answers each one through SendLine, and readings come from SendPatch, which measures the
 * sheet and converts Lab to XYZ. Tests steer it from other threads by setting the sheet, faults
 * and next patch, and then watch the received lines. One non-recursive mutex guards that shared
 * state, so it is released before a line is sent and before a method that takes it is called.
 */
#include "instruments/sim/CamvessaSimulator.h"

#include <algorithm>
#include <cstdio>

namespace {

// CIELab (D50) to the XYZ the instrument reports, white Y = 100.
void LabToXyz(const double lab[3], double xyz[3])
{
    static const double white[3] = {96.422, 100.0, 82.521};
    const double fy = (lab[0] + 16.0) / 116.0;
    const double f[3] = {fy + lab[1] / 500.0, fy, fy - lab[2] / 200.0};
    for (int k = 0; k < 3; ++k) {
        // The two branches meet at f = 6/29, where both give 216/24389, about 0.008856. Below that
        // the straight line replaces the cube, so L = 0 with a = b = 0 gives exactly zero.
        const double t = f[k] > 6.0 / 29.0 ? f[k] * f[k] * f[k] : (116.0 * f[k] - 16.0) * 27.0 / 24389.0;
        xyz[k] = t * white[k];
    }
}

} // namespace

void CCamvessaSimulator::SetSheet(std::shared_ptr<const IPrintedSheet> sheet, const IPatchChart* chart)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Sheet and chart change under one lock, so a reading never pairs a new sheet with an old
    // chart. The chart is held as a plain pointer and must outlive its use here.
    m_sheet = std::move(sheet);
    m_chart = chart;
}

void CCamvessaSimulator::AddFault(const CamvessaFault& fault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_faults.push_back(fault);
}

long CCamvessaSimulator::UserPatch() const
{
    // The callback runs with m_lock held, so it must not call back into methods that take the
    // lock. While it is in use, m_next is still updated but does not choose the patch.
    return m_options.simulatedUser && m_options.framedPatch ? m_options.framedPatch() : m_next;
}

void CCamvessaSimulator::SetNextPatch(long index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_next = index;
}

long CCamvessaSimulator::NextPatch() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_next;
}

void CCamvessaSimulator::PressButton()
{
    bool armed;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        armed = m_armed;
    }
    if (armed)
        SendLine("BTN");
}

int CCamvessaSimulator::Calibrations() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calibrations;
}

std::vector<std::string> CCamvessaSimulator::Received() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

bool CCamvessaSimulator::WaitForReceived(const std::string& text, long count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, timeout, [&] {
        // Counts over the whole history, which is never emptied: to wait for a second "CAL", pass
        // 2, not 1. False means the time ran out first.
        return std::count(m_received.begin(), m_received.end(), text) >= count;
    });
}

bool CCamvessaSimulator::TakeFault(CamvessaFaultKind kind, CamvessaFault* fault)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find_if(m_faults.begin(), m_faults.end(), [kind](const CamvessaFault& f) { return f.kind == kind; });
    if (it == m_faults.end())
        return false;
    *fault = *it;
    // Noise stays in force for good, while the other kinds are used up by the first match, in the
    // order they were added.
    if (kind != CamvessaFaultKind::Noise)
        m_faults.erase(it);
    return true;
}

void CCamvessaSimulator::SendLine(const std::string& line)
{
    Write(line + "\r\n");
}

void CCamvessaSimulator::SendPatch(long index)
{
    // This near-white stands in when there is no sheet or chart, or the index has no patch; its Y
    // comes out at about 87.6.
    double lab[3] = {95.0, 0.5, -2.0};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int page = 0;
        double x = 0, y = 0;
        if (m_sheet && m_chart && ChartPatchCentre(*m_chart, index, &page, &x, &y))
            m_sheet->MeasureLab(page, x, y, m_options.apertureMm, lab);
    }
    double xyz[3];
    LabToXyz(lab, xyz);
    char text[96];
    std::snprintf(text, sizeof text, "P %.5f %.5f %.5f", xyz[0], xyz[1], xyz[2]);
    SendLine(text);
}

void CCamvessaSimulator::OnBytes(const std::uint8_t* data, std::size_t size)
{
    m_pending.append(reinterpret_cast<const char*>(data), size);
    std::size_t end;
    while ((end = m_pending.find('\n')) != std::string::npos) {
        std::string line = m_pending.substr(0, end);
        m_pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Handled first: whoever waits for a command sees the state it brought.
        Handle(line);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_received.push_back(line);
        }
        m_changed.notify_all();
    }
    // Only an unfinished line is left here, so this bounds input that never brings a newline.
    if (m_pending.size() > 4096)
        m_pending.clear();
}

void CCamvessaSimulator::Handle(const std::string& line)
{
    CamvessaFault fault;
    if (TakeFault(CamvessaFaultKind::Noise, &fault))
        SendLine("\x7f?#noise~~");
    if (line == "ID") {
        if (!TakeFault(CamvessaFaultKind::Silent, &fault))
            SendLine("CAMVESSA 1.0");
    } else if (line == "ARM") {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_armed = true;
        }
        if (m_options.simulatedUser)
            SendLine("BTN");
    } else if (line == "DISARM") {
        std::lock_guard<std::mutex> guard(m_lock);
        m_armed = false;
    } else if (line.rfind("SCAN ", 0) == 0) {
        int n = 0, first = 0, second = 0;
        if (std::sscanf(line.c_str(), "SCAN %d %d %d", &n, &first, &second) != 3 || n < 1 || n > 999) {
            SendLine("ST 3");
            return;
        }
        long start;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            start = UserPatch();
            // Moved on before any patch is sent, so a scan cut short by a fault still counts as
            // full: start 10 with n = 5 sends 10 to 14 and leaves 15.
            m_next = start + n;
        }
        CamvessaFault status, pull;
        // Both faults are taken before the loop, so one set at n patches or more is used up
        // without showing. If both fall on the same patch, the status fault wins.
        const bool statusFault = TakeFault(CamvessaFaultKind::StatusFault, &status);
        const bool pullFault = TakeFault(CamvessaFaultKind::PullCable, &pull);
        for (int i = 0; i < n; ++i) {
            if (statusFault && i == status.afterPatches) {
                SendLine("ST 3");
                return;
            }
            if (pullFault && i == pull.afterPatches) {
                PullCableFromServer();
                return;
            }
            SendPatch(start + i);
        }
        SendLine("END");
    } else if (line == "MEAS") {
        long index;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            index = UserPatch();
            m_next = index + 1;
        }
        SendPatch(index);
    } else if (line == "CAL" || line == "DIAG") {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_calibrations += line == "CAL";
        }
        SendLine("OK");
    }
}
