#pragma once
// N-colour inverse profiles: a printer profile made from nothing but the
// names and solid Lab colours of the colourants, good enough to show device
// colours of a printer type on the screen before it has been measured.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <memory>

namespace cms {

// ICmsProfileFile slot 16: params = {bits per channel (8 or 16), colour space}.
// Colour spaces: 'RGB ', 'CMYK', '5CLR' ... '8CLR'.
HRESULT CreateInverseProfileData(const std::int32_t* params, ICmsUnknown** out);

// ICmsProfileFile slot 17: options 0 (default tables). Fails with E_FAIL when
// a colourant has no colour; the reason goes to the context's last error.
HRESULT BuildInverseProfile(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* data, std::int32_t options,
                            ICmsEditableProfile** out);

} // namespace cms
