#pragma once
// Engine-internal: the scanner profiler object and the input-profile build
// behind ICmsProfileFile slots 7 and 11.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <memory>

namespace cms {

// A new scanner profiler (answers IScanProfiler and IProfileParameters).
HRESULT CreateScanProfiler(ICmsUnknown** out);

// Builds an input profile from a scanner profiler. session is the object a
// profile builder may have attached progress and cancel to; stats, when
// given, is a BuildStatistics record whose size field the caller set to 224.
// Cancelled: E_ABORT and no profile.
HRESULT BuildScanProfile(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* session, ICmsUnknown* profiler,
                         void* stats, ICmsEditableProfile** out);

} // namespace cms
