#pragma once
// Engine-internal: the engine-made default profiles as Little CMS handles
// (the caller closes them), for engine code and the engine's own tests.

#include <lcms2.h>

namespace cms {

cmsHPROFILE CreateEngineRgbProfile(cmsContext context);
cmsHPROFILE CreateEngineCmykProfile(cmsContext context);
cmsHPROFILE CreateEngineLabProfile(cmsContext context);

} // namespace cms
