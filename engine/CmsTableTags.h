#pragma once
// What every profile maker writes the same way: curves -> grid -> curves
// tables and English text tags. Engine-internal (speaks lcms2 types).

#include <lcms2.h>

#include <functional>
#include <vector>

namespace cms {

// A pipeline of input curves, a grid of points per input filled by sampler,
// and output curves. The curves are taken over and freed on every path; null
// when a curve is missing, the sampler stops or lcms2 fails.
cmsPipeline* MakeTablePipeline(cmsContext ctx, std::vector<cmsToneCurve*> in, std::vector<cmsToneCurve*> out,
                               int points, cmsSAMPLER16 sampler, void* cargo);

// Writes lut as tag sig (as an 8-bit table when eightBit) and frees it;
// false for a null lut.
bool WriteTablePipeline(cmsHPROFILE h, cmsTagSignature sig, cmsPipeline* lut, bool eightBit = false);

// The 'gamt' tag of an output profile: an 8-bit table from Lab (8-bit
// encoding) to one value, 0 for colours the device reproduces and more the
// further outside they lie. excess(lab) says how far outside the gamut a
// media-relative colour is, in CIELAB units (0 inside).
bool WriteGamutTag(cmsHPROFILE h, const std::function<double(const double lab[3])>& excess);

// A tag of one English text.
bool WriteTextTag(cmsHPROFILE h, cmsTagSignature sig, const char* text);

} // namespace cms
