#pragma once
// One display's 3 x 256 video-card ramp: read, written, kept and restored.
// The ramp is that of the output showing a monitor's area, or, with no
// monitor, the area of a window. With invert set, the two bytes of every
// entry are swapped on the way in and out (for cards that want the other
// byte order).

#include "platform/GammaRamp.h"

#include <array>
#include <cstdint>

class CMonitorGamma
{
public:
    CMonitorGamma() = default;
    virtual ~CMonitorGamma() = default;

    // Uses the output showing most of the window's area; the monitor
    // becomes none. The result of SaveCurrentRamp.
    int AttachWindow(const RampArea& windowArea);
    // Uses the output of the monitor's area; 0 without one (the monitor
    // then stays none). The result of SaveCurrentRamp.
    int AttachMonitor(const RampArea* monitor);

    int ReadRamp(std::uint16_t* ramp768);
    int WriteRamp(const std::uint16_t* ramp768);
    // Keeps the present ramp / writes the kept one back.
    int SaveCurrentRamp();
    int RestoreRamp();
    int SetRamp(const std::uint16_t* ramp768) { return WriteRamp(ramp768); }
    // Entry i of each channel is 256 i.
    int SetLinearRamp();
    // 1 when the present ramp can be read and written back (a refused write
    // is tried once more).
    int TestRamp();
    // 1 for a 24- or 32-bit screen.
    int IsTrueColor();

    void SetInvert(bool invert) { m_invert = invert; }
    bool GetInvert() const { return m_invert; }
    bool HasMonitor() const { return m_hasMonitor; }
    const std::array<std::uint16_t, 768>& GetKeptRamp() const { return m_kept; }

private:
    RampArea m_area;
    bool m_hasMonitor = false;
    bool m_invert = false;
    std::array<std::uint16_t, 768> m_kept{};
};
