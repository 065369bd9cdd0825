#pragma once
// The light a colorimeter sees on a simulated screen: the measuring patch's
// colour through the video-card ramp and the display model, as it is at one
// moment of the clock the display and the instrument share. The virtual
// display provides it; simulated colorimeters read it when their measurement
// ends, so a reading taken while the display settles lies between colours.

#include "platform/WaitClock.h"

#include <memory>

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

// The screen the simulated colorimeters read (the virtual display, set up
// with the display simulation); null when there is none.
std::shared_ptr<IDisplayLight> SimulatedDisplayLight();
void SetSimulatedDisplayLight(std::shared_ptr<IDisplayLight> light);
