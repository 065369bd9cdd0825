#pragma once
// Gamut boundaries of device profiles and device links: the evaluation object
// behind ICmsProfileFile slots 6 and 14 (answers ICmsProfileModel).

#include "engine/CmsInterfaces.h"

#include <lcms2.h>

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

// A Lab colour (kind 7) with finite values; else E_POINTER or E_INVALIDARG
// naming what.
HRESULT CheckLabColor(const ColorValue* v, const char* what);

// Whether lab lies inside a boundary block: its chroma at or below the
// boundary's at its hue and lightness (interpolated between hues and
// levels), its lightness within minL..maxL (0.5 either side).
bool GamutBlockContains(const float* block, double minL, double maxL, const double* lab);

// What lab prints as: from Lab D50 through the profiles 'to' into device
// values (deviceFormat, doubles) with intent, then through 'back' to Lab D50
// relative colorimetric (absolute for intent 3). False when a transform
// cannot be made. The caller holds the handles' locks.
bool PrintedLab(cmsContext ctx, const std::vector<cmsHPROFILE>& to, const std::vector<cmsHPROFILE>& back,
                std::uint32_t deviceFormat, std::int32_t intent, const double* lab, double* out);

} // namespace cms
