#pragma once
// Builds a device link (ICmsProfileFile slot 12) from a source profile to a
// CMYK printer profile: each node of the source device grid goes to Lab
// through the source (relative colorimetric) and back to CMYK through the
// destination printer, inverted with the link object's ink limits and black
// generation (the engine's own model of the printer when the destination
// carries 'DEVS' data, else the destination's own table). Preserve black
// keeps black-only CMYK sources black-only, preserve paper keeps the
// source's paper unprinted. The link carries 'SRCS'.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <memory>

namespace cms {

HRESULT BuildDeviceLink(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* attachTarget, ICmsUnknown* link,
                        ICmsProfileObject* source, ICmsProfileObject* destination, ICmsUnknown* builder,
                        ICmsEditableProfile** out);

} // namespace cms
