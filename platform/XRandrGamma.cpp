/*
 * Moves the 768-entry ramp between a vector and the backend, reading into a zero-filled buffer and
 * refusing writes of another size.
 */
#include "platform/XRandrGamma.h"
#include "platform/GammaRamp.h"

bool ReadCrtcGammaRamp(std::vector<std::uint16_t>& ramp)
{
    ramp.assign(3 * 256, 0);
    return ReadRamp256(*GetGammaRampBackend(), RampArea{}, ramp.data());
}

bool WriteCrtcGammaRamp(const std::vector<std::uint16_t>& ramp)
{
    if (ramp.size() != 3 * 256)
        return false;
    return WriteRamp256(*GetGammaRampBackend(), RampArea{}, ramp.data());
}
