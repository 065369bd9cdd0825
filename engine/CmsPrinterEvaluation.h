#pragma once
// The evaluation object of an opened profile (ICmsProfileFile slot 6): the
// gamut boundary of any device profile (ICmsProfileModel), and for printer
// profiles the engine made (with valid 'DEVS' data) their settings
// (ICmsPrinterSettings and the parameter interfaces), the stored
// linearisation, updates and re-linearisation (ICmsPrinterProfile).
// Without usable 'DEVS' data the printer calls fail with E_FAIL and a
// reason, and the settings interfaces are not offered; the gamut works.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <memory>

namespace cms {

HRESULT CreatePrinterEvaluation(const std::shared_ptr<LcmsContext>& context, ICmsProfileObject* profile,
                                std::uint32_t options, ICmsUnknown** out);

} // namespace cms
