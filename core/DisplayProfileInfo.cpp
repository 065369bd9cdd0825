/*
 * Answers questions about a display profile through engine objects that the application lends by
 * way of two stored callbacks. The path-based calls open the profile with the application's
 * loader, get its display view from the session's profile service and query that view for the
 * interface they need. Until the callbacks are installed, those calls fail as if the engine were
 * not running. The callbacks are the one shared state and a mutex guards them; profiles and views
 * are held for a single call.
 */
#include "core/DisplayProfileInfo.h"

#include "core/ColorMath.h"
#include "core/ColorValue.h"
#include "core/EngineClient.h"

#include "engine/CmsError.h"

#include <mutex>
#include <string>

namespace {

std::mutex g_accessMutex;
// Call this only with g_accessMutex held, since the reference is to the shared struct itself.
DisplayProfileEngineAccess& AccessRef()
{
    static DisplayProfileEngineAccess access;
    return access;
}

// Returns a copy so that the callbacks run after the lock is released. A callback that installs
// new access then cannot deadlock on this mutex.
DisplayProfileEngineAccess CurrentAccess()
{
    std::lock_guard<std::mutex> lock(g_accessMutex);
    return AccessRef();
}

// Opens a profile by path through the application's loader and asks the
// session's display view of it for iid. Every object taken is released.
template <class T>
bool OpenDisplayView(const char* path, const IID& iid, CmsPtr<T>& out)
{
    CmsClearLastError();
    out.Reset();
    if (!path) {
        CmsSetLastError("no display profile file name given");
        return false;
    }
    const DisplayProfileEngineAccess access = CurrentAccess();
    // No session document, no profile file service.
    CmsPtr<ICmsProfileFile> file = CmsPtr<ICmsProfileFile>::Adopt(access.profileFile ? access.profileFile() : nullptr);
    if (!file) {
        CmsSetLastError("the colour engine's profile service is not running");
        return false;
    }
    CmsPtr<ICmsProfile> loader;
    if (FAILED(GetCmsProfileLoader(loader.Out(), false)))
        return false;
    const std::u16string wide = AnsiToWide(std::string(path));
    CmsPtr<ICmsProfileObject> profile;
    if (FAILED(loader->OpenProfile(wide.c_str(), profile.Out())))
        return false;
    CmsPtr<ICmsUnknown> view;
    if (FAILED(file->GetDisplayView(profile.Get(), view.Out())))
        return false;
    // A successful call may still leave no view, and the query below needs an object.
    if (!view) {
        CmsSetLastError(std::string("the colour engine gave no display view of ") + path);
        return false;
    }
    if (FAILED(CmsQueryRequired(view.Get(), iid, out))) {
        CmsSetLastError(std::string("the display view of ") + path + " cannot answer this question");
        return false;
    }
    return true;
}

} // namespace

void SetDisplayProfileEngineAccess(DisplayProfileEngineAccess access)
{
    std::lock_guard<std::mutex> lock(g_accessMutex);
    AccessRef() = std::move(access);
}

HRESULT GetCmsProfileLoader(ICmsProfile** loader, bool second)
{
    if (!loader)
        return E_POINTER;
    *loader = nullptr;
    const DisplayProfileEngineAccess access = CurrentAccess();
    // The callback hands over one reference, which Adopt takes without adding another.
    CmsPtr<ICmsUnknown> engine = CmsPtr<ICmsUnknown>::Adopt(access.cmsObject ? access.cmsObject(second) : nullptr);
    if (!engine)
        return CmsFail(E_FAIL, "the colour engine is not running");
    CmsPtr<ICmsProfile> held;
    const HRESULT hr = CmsQueryRequired(engine.Get(), IID_ICmsProfile, held);
    *loader = held.Detach();
    return FAILED(hr) ? CmsFail(hr, "the colour engine has no profile loader") : hr;
}

// When the view cannot be opened, target and info keep their old contents; they are reset only
// once GetDisplayProfileInfo runs.
BOOL ReadDisplayProfileInfo(const char* path, WhitePointTarget& target, DisplayProfileInfo& info)
{
    CmsPtr<ICmsDisplayProfile> display;
    if (!OpenDisplayView(path, IID_ICmsDisplayProfile, display))
        return 0;
    return GetDisplayProfileInfo(display.Get(), target, info);
}

BOOL ReadProfileWhitePoint(ICmsDisplayProfile* profile, WhitePointTarget& target)
{
    if (!profile)
        return 0;
    std::uint32_t mode = 0;
    double yxy[3] = {0, 0, 0};
    if (FAILED(profile->GetWhitePoint(&mode, yxy)))
        return 0;
    // The colour temperature is optional: when it cannot be read or is 0, the chromaticity in
    // yxy[1] and yxy[2] sets the target alone.
    std::uint32_t kelvin = 0;
    if (FAILED(profile->GetWhitePointKelvin(&kelvin)))
        kelvin = 0;
    if (kelvin > 0)
        target.SetCustomKelvin(kelvin, yxy[1], yxy[2], true);
    else
        target.SetCustomXY(yxy[1], yxy[2], true);
    return 1;
}

// A result of 1 means the profile could be asked, not that it holds targets, so callers must test
// info.hasTargets as well. White point, luminances and gamma are read only when that is nonzero,
// and failing to read one of them does not fail the call.
BOOL GetDisplayProfileInfo(ICmsDisplayProfile* profile, WhitePointTarget& target, DisplayProfileInfo& info)
{
    info.hasTargets = 0;
    info.gamma = 0.0;
    // A luminance cannot be negative, so -1 marks one that was not read.
    info.blackLuminance = -1.0;
    info.whiteLuminance = -1.0;
    target.Reset();
    if (!profile) {
        CmsSetLastError("no display profile given");
        return 0;
    }
    CmsPtr<ICmsCalibrationTargets> targets;
    if (FAILED(CmsQueryRequired(profile, IID_ICmsCalibrationTargets, targets))) {
        CmsSetLastError("the display profile has no calibration targets to read");
        return 0;
    }
    targets->GetCalibrationTargets(&info);
    if (info.hasTargets == 0)
        return 1; // no calibration targets of ours
    ReadProfileWhitePoint(profile, target);
    profile->GetWhiteBlackLuminance(&info.whiteLuminance, &info.blackLuminance);
    double gamma[3] = {0, 0, 0};
    // One number stands for three channels: 2.2, 2.2, 2.2 gives 2.2, while 2.2, 2.2, 1.8 gives
    // 1.0.
    if (SUCCEEDED(profile->GetGamma(gamma)))
        info.gamma = (gamma[0] == gamma[1] && gamma[0] == gamma[2]) ? gamma[0] : 1.0;
    return 1;
}

// curves must have room for 768 values; channel 1 starts at index 256 and channel 2 at 512.
BOOL ReadProfileCalibrationCurves(const char* path, std::uint16_t* curves)
{
    if (!curves)
        return 0;
    CmsPtr<ICmsGammaTable> table;
    if (!OpenDisplayView(path, IID_ICmsGammaTable, table))
        return 0;
    for (int channel = 0; channel < 3; ++channel) {
        std::uint32_t count = 0;
        std::uint32_t* values = nullptr;
        const HRESULT hr = table->GetChannel(channel, &count, &values);
        // Exactly 256 entries are required because the scaling below reads that many.
        const bool ok = SUCCEEDED(hr) && values && count == 256;
        if (FAILED(hr))
            CmsSetLastError(std::string(path) + ": " + CmsLastError());
        else if (!ok)
            CmsSetLastError(std::string(path) + ": calibration curves of " + std::to_string(count) +
                            " entries, 256 expected");
        if (ok)
            Scale32To16Array(curves + 256 * channel, values, 256);
        // Freed before the result is tested, so the block of a rejected channel is released too.
        CmsTaskFree(values);
        if (!ok)
            return 0;
    }
    return 1;
}

// Going through bytes makes the results whole numbers: a channel byte of 128 comes back as 128.0,
// not as a fraction of 1.
void LabToRgbValues(const double* lab, double* rgb)
{
    std::uint8_t bytes[3] = {0, 0, 0};
    LabToRgbBytes(lab, bytes, 2.2);
    for (int i = 0; i < 3; ++i)
        rgb[i] = bytes[i];
}

// Needs only the loader, so it works without a session document, unlike the calls that go through
// OpenDisplayView.
std::string GetProfileDescriptionText(const char* path)
{
    CmsClearLastError();
    if (!path || !*path)
        return {};
    CmsPtr<ICmsProfile> loader;
    if (FAILED(GetCmsProfileLoader(loader.Out(), false)))
        return {};
    const std::u16string wide = AnsiToWide(std::string(path));
    CmsPtr<ICmsProfileObject> profile;
    if (FAILED(loader->OpenProfile(wide.c_str(), profile.Out())) || !profile)
        return {};
    char16_t* text = nullptr;
    if (FAILED(profile->GetDescription(&text)))
        return {};
    std::string description = WideToAnsi(text);
    CmsTaskFree(text);
    return description;
}
