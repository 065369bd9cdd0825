#pragma once
// The light a colorimeter sees on a simulated screen: the measuring patch's
// colour through the video-card ramp and the display model, as it is at one
// moment of the clock the display and the instrument share. The virtual
// display provides it; simulated colorimeters read it when their measurement
// ends, so a reading taken while the display settles lies between colours.

#include "platform/WaitClock.h"

#include <memory>
#include <mutex>

// Absolute tristimulus values: Y is the luminance in cd/m².
struct DisplayXYZ
{
    double X = 0.0, Y = 0.0, Z = 0.0;
};

class IDisplayLight
{
public:
    virtual ~IDisplayLight() = default;
    // What the measuring patch emits at time now of Clock().
    virtual DisplayXYZ Emitted(IWaitClock::Duration now) const = 0;
    // The clock the display settles on; simulated instruments time their
    // measurements with it.
    virtual IWaitClock& Clock() const = 0;
};

// A patch that shows one colour until told another (D65 white of 100 cd/m²
// at first). With no clock given it keeps a manual clock of its own, so
// tests and benchmarks run in virtual time.
class CSteadyDisplayLight final : public IDisplayLight
{
public:
    explicit CSteadyDisplayLight(IWaitClock* clock = nullptr) : m_clock(clock ? *clock : m_ownClock) {}
    DisplayXYZ Emitted(IWaitClock::Duration) const override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_xyz;
    }
    IWaitClock& Clock() const override { return m_clock; }
    void Show(const DisplayXYZ& xyz)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_xyz = xyz;
    }
    // The light's own clock (the one Clock() answers when none was given).
    CManualWaitClock& Manual() { return m_ownClock; }

private:
    mutable std::mutex m_lock;
    CManualWaitClock m_ownClock;
    IWaitClock& m_clock;
    DisplayXYZ m_xyz{95.047, 100.0, 108.883};
};

// The screen the simulated colorimeters read (the virtual display, set up
// with the display simulation); null when there is none.
std::shared_ptr<IDisplayLight> SimulatedDisplayLight();
void SetSimulatedDisplayLight(std::shared_ptr<IDisplayLight> light);
