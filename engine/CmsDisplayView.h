#pragma once
// The display view of a profile (ICmsProfileFile slot 20): the video-card
// curves of its 'vcgt' tag (ICmsGammaTable), the calibration targets of our
// own display profiles ('Mdat') and what foreign display profiles say about
// their white, tone response and luminance (ICmsDisplayProfile query slots,
// ICmsCalibrationTargets).

#include "engine/CmsInterfaces.h"

#include <vector>

namespace cms {

HRESULT CreateDisplayView(ICmsProfileObject* profile, ICmsUnknown** out);
// ICmsProfileFile slot 10: a view over an editable copy of a display
// profile, answering ICmsEditableProfile for the copy besides the view's
// interfaces.
HRESULT CreateEditableDisplayView(ICmsProfileObject* profile, ICmsEditableProfile** out);

// Decodes a raw 'vcgt' tag into three channels of 32-bit values (16-bit
// values x 65537). Table tags keep their entry count; formula tags give 256.
bool DecodeVcgt(const std::uint8_t* data, std::size_t size, std::vector<std::uint32_t> channels[3]);

} // namespace cms
