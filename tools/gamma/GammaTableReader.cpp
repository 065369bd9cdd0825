/*
 * Opens a display profile through a colour-engine loader created for the call, goes from the
 * loader to the profile's display view and on to its gamma table, and copies the three channels
 * scaled to 16 bits. Any failing step ends the read with false.
 */
#include "tools/gamma/GammaTableReader.h"

#include "core/EngineClient.h"
#include "tools/common/GammaTableCheck.h"

#include <sys/stat.h>

namespace {

// Far above any display profile; larger files are not handed to the engine.
constexpr off_t kMaxProfileFile = 16 << 20;

} // namespace

bool ReadProfileGammaTable(const std::string& path, GammaTable& table)
{
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxProfileFile)
        return false;
    CmsPtr<ICmsProfile> loader;
    if (FAILED(CreateProfileLoader(loader.Out(), 0)))
        return false;
    CmsPtr<ICmsProfileObject> profile;
    CmsPtr<ICmsProfileFile> file;
    CmsPtr<ICmsUnknown> view;
    CmsPtr<ICmsGammaTable> gamma;
    if (FAILED(OpenEngineProfile(path.c_str(), profile.Out(), loader.Get())) ||
        FAILED(CmsQueryRequired(loader.Get(), IID_ICmsProfileFile, file)) ||
        FAILED(file->GetDisplayView(profile.Get(), view.Out())) ||
        FAILED(CmsQueryRequired(view.Get(), IID_ICmsGammaTable, gamma)))
        return false;
    // Filled apart from table, so a failure in a later channel leaves the caller's values
    // untouched.
    GammaTable read{};
    for (int c = 0; c < 3; ++c) {
        std::uint32_t count = 0;
        std::uint32_t* values = nullptr;
        const HRESULT hr = gamma->GetChannel(c, &count, &values);
        const bool ok = SUCCEEDED(hr) && values && count == 256;
        // Channels lie one after the other: entry 5 of channel 2 goes to index 517.
        if (ok)
            for (int i = 0; i < 256; ++i)
                read[std::size_t(256 * c + i)] = GammaValue32To16(values[i]);
        // Freed before ok is tested, so an array of the wrong length is not leaked.
        if (values)
            CmsTaskFree(values);
        if (!ok)
            return false;
    }
    table = read;
    return true;
}
