#pragma once
// Gamut boundaries of device profiles and device links: the evaluation object
// behind ICmsProfileFile slots 6 and 14 (answers ICmsProfileModel).

#include "engine/CmsInterfaces.h"

#include <atomic>
#include <functional>
#include <vector>

namespace cms {

// The evaluation object of an opened profile (any device class or a link).
HRESULT CreateProfileModel(ICmsProfileObject* profile, std::uint32_t options, ICmsUnknown** out);

// Builds the 360 x 256 boundary from Lab points sampled on the device cube's
// faces: faces is a list of n x n grids (row-major, 3 doubles per point).
// Exposed for tests; progress runs from 'from' to 'to'; returns false when
// cancelled.
struct GamutFaceGrid
{
    int n = 0;
    std::vector<double> lab; // n * n * 3
};
bool BuildGamutBoundary(const std::vector<GamutFaceGrid>& faces, float* block, double* minL, double* maxL,
                        const std::function<bool(int percent)>& progress);

} // namespace cms
