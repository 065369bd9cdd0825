/*
 * Reads and writes the gamma ramp of one screen area through the current backend, which is fetched
 * anew for each call. Attaching picks the area and at once keeps its ramp, which RestoreRamp later
 * writes back. The other ramp methods go through ReadRamp and WriteRamp, where the byte swap is
 * applied.
 */
#include "platform/MonitorGamma.h"

#include <algorithm>

namespace {

// 0x1234 becomes 0x3412; swapping twice gives the value back.
std::uint16_t Swap(std::uint16_t v) { return std::uint16_t((v >> 8) | (v << 8)); }

} // namespace

int CMonitorGamma::AttachWindow(const RampArea& windowArea)
{
    m_area = windowArea;
    m_hasMonitor = false;
    return SaveCurrentRamp();
}

int CMonitorGamma::AttachMonitor(const RampArea* monitor)
{
    // The area and the kept ramp stay as they were.
    if (!monitor) {
        m_hasMonitor = false;
        return 0;
    }
    m_area = *monitor;
    m_hasMonitor = true;
    return SaveCurrentRamp();
}

int CMonitorGamma::ReadRamp(std::uint16_t* ramp768)
{
    if (!ramp768 || !ReadRamp256(*GetGammaRampBackend(), m_area, ramp768))
        return 0;
    if (m_invert)
        std::transform(ramp768, ramp768 + 768, ramp768, Swap);
    return 1;
}

int CMonitorGamma::WriteRamp(const std::uint16_t* ramp768)
{
    if (!ramp768)
        return 0;
    // Swapped in a copy, so the caller's ramp is untouched.
    std::array<std::uint16_t, 768> copy;
    std::copy(ramp768, ramp768 + 768, copy.begin());
    if (m_invert)
        std::transform(copy.begin(), copy.end(), copy.begin(), Swap);
    return WriteRamp256(*GetGammaRampBackend(), m_area, copy.data()) ? 1 : 0;
}

// Kept after swapping, so the invert setting must be the same when it is restored.
int CMonitorGamma::SaveCurrentRamp() { return ReadRamp(m_kept.data()); }

int CMonitorGamma::RestoreRamp() { return WriteRamp(m_kept.data()); }

int CMonitorGamma::SetLinearRamp()
{
    std::array<std::uint16_t, 768> ramp;
    // The last entry is 256 x 255 = 65280, not 65535.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            ramp[std::size_t(256 * c + i)] = std::uint16_t(256 * i);
    return WriteRamp(ramp.data());
}

int CMonitorGamma::TestRamp()
{
    std::array<std::uint16_t, 768> ramp;
    if (!ReadRamp(ramp.data()))
        return 0;
    if (WriteRamp(ramp.data()))
        return 1;
    return WriteRamp(ramp.data());
}

int CMonitorGamma::IsTrueColor()
{
    const int depth = GetGammaRampBackend()->Depth();
    return depth == 24 || depth == 32 ? 1 : 0;
}
