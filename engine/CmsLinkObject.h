#pragma once
// The device-link object (ICmsProfileFile slot 13): the parameters of a
// device link from a source profile to a CMYK printer profile (ink limits,
// black generation, preserve black and paper, table size 9/17/21, precision,
// version). ICmsProfileFile slot 12 builds the link from it
// (BuildDeviceLink).

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"
#include "engine/CmsPrinterSettings.h"

#include <memory>

namespace cms {

HRESULT CreateLinkObject(ICmsUnknown** out);

// The settings of a link object; fails (with a reason) for other objects.
HRESULT LinkObjectSettings(ICmsUnknown* link, PrinterSettings* out);

} // namespace cms
