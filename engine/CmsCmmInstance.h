#pragma once
// A CMM instance: one object answering ICmsCmmInstance, ICmsProfile (the
// loader), ICmsProfileFile (the session service) and ICmsTransformFactory.

#include "engine/CmsInterfaces.h"

namespace cms {

// kind 0: version-4 capable, 1: earlier profiles. Both open every version;
// they differ only in the version of profiles the instance creates.
HRESULT CreateCmmInstance(std::int32_t kind, const char* text, ICmsUnknown** out);

// Version of profiles an instance creates (0x04000000 for kind 0,
// 0x02100000 for kind 1); 0 when object is not an instance.
std::uint32_t CmmDefaultProfileVersion(ICmsUnknown* instance);

} // namespace cms
