#pragma once
// The two profiles a device link of this engine joins, from its 'SRCS' data:
// transform chains put them where a link meets connection-space data, and a
// link's gamut is that of its destination.

#include "engine/CmsLcmsAccess.h"

namespace cms {

// False when link carries no usable 'SRCS' data.
bool LinkEndProfiles(ICmsLcmsProfile* link, CmsPtr<ICmsLcmsProfile>* source, CmsPtr<ICmsLcmsProfile>* destination);

// The destination profile of a link handle, opened in the link's context;
// null without usable 'SRCS' data. The caller holds the link's lock.
cmsHPROFILE OpenLinkDestination(cmsHPROFILE link);

} // namespace cms
