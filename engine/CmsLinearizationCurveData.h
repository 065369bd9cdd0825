#pragma once
// The linearisation stored in a printer profile: the curve object
// (ICmsLinearizationCurves) and the readings it hands out (ICmsCurveData).

#include "engine/CmsInterfaces.h"

#include <array>
#include <vector>

namespace cms {

// steps readings per channel, channel-major.
HRESULT CreateLinearizationCurves(int channels, int steps, std::vector<std::array<double, 3>> lab, ICmsUnknown** out);

} // namespace cms
