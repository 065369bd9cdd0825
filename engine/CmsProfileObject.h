#pragma once
// Opened and editable profile objects. An object holds the profile's bytes
// (its current image, or a shared image and changed tags) and a Little CMS
// handle opened from them; edits build a new image and a new handle, so
// handles other code holds stay valid.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsContext.h"

#include <lcms2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cms {

// Opens a profile file. options: kCmsOpenReadOnly (cannot be saved in place).
HRESULT OpenProfileFile(const std::shared_ptr<LcmsContext>& context, const std::filesystem::path& path,
                        std::uint32_t options, ICmsProfileObject** out, std::string* why);

// A profile object over profile bytes (checked here); path may be empty.
HRESULT CreateProfileFromImage(const std::shared_ptr<LcmsContext>& context, std::vector<std::uint8_t> image,
                               const std::filesystem::path& path, bool editable, bool readOnly,
                               ICmsEditableProfile** out, std::string* why);

// Tags replaced or added (their bytes) or removed (null) over an image.
using IccTagChanges = std::map<std::uint32_t, std::shared_ptr<const std::vector<std::uint8_t>>>;

// The image with the changes made: unchanged tags keep their bytes and their
// sharing, in directory order; added tags follow in signature order.
std::vector<std::uint8_t> RewriteIccImage(const std::vector<std::uint8_t>& image, const IccTagChanges& changes);

// A profile object that is RewriteIccImage(*image, changes) without copying
// either: it reads the image's tags and the changed bytes where they lie, and
// puts the bytes together only when they are asked for (save, image bytes,
// an edit, a version-4 header with its ID).
HRESULT CreateProfileOverlay(const std::shared_ptr<LcmsContext>& context,
                             std::shared_ptr<const std::vector<std::uint8_t>> image, IccTagChanges changes,
                             bool editable, ICmsEditableProfile** out);

// Serialises a handle. With keep, the header fields Little CMS rewrites on
// its own (CMM, platform, creator, date ...) are put back from keep; the
// profile ID is recomputed for version 4 and cleared for earlier versions.
bool SerializeProfile(cmsHPROFILE handle, const IccProfileHeader* keep, std::vector<std::uint8_t>* out);

// Recomputes (version 4) or clears (earlier) the ID of an image in place.
void UpdateProfileId(std::vector<std::uint8_t>& image);

// Channel count of a data colour space for colourant purposes (GRAY 1).
int ColorantChannelCount(std::uint32_t colorSpace);

} // namespace cms
