#pragma once
// Display profiles from a display profiler (ICmsProfileFile slots 8 and 9):
// the calibrated display as a matrix/TRC profile with XYZ connection, or as
// Lab tables built from both patch sets with gamut compression towards the
// display. Both carry the calibration ramp ('vcgt'), the adaptation of the
// display's white to D50 ('chad'), the luminance ('lumi') and the targets
// with the luminances read ('Mdat'), at exactly the profiler's version.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <memory>

namespace cms {

// progressTarget: the object a builder may have attached to (the session
// service); the profiler itself is asked too.
HRESULT BuildDisplayProfile(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* progressTarget,
                            ICmsUnknown* profiler, std::int32_t options, bool largeSet, ICmsEditableProfile** out);

} // namespace cms
