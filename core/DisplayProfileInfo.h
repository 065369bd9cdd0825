#pragma once
// What a display profile says about its calibration, asked of the colour
// engine on behalf of the pages: the white point, gamma and luminances it was
// made for, its video-card curves, and the application's profile loader.
// Failures are reported by the result, with GetLastEngineError
// (core/EngineClient.h) saying why; nothing is shown to the user.

#include "core/WhitePointTarget.h"

#include "engine/CmsInterfaces.h"

#include <cstdint>
#include <functional>

// How these functions reach the application's engine: its engine objects
// (the CMM instances it keeps for the whole run) and the session's
// ICmsProfileFile (which exists only while there is a document). The
// application installs both at start-up; each returns an AddRef'ed object or
// null.
struct DisplayProfileEngineAccess
{
    std::function<ICmsUnknown*(bool second)> cmsObject;
    std::function<ICmsProfileFile*()> profileFile;
};
void SetDisplayProfileEngineAccess(DisplayProfileEngineAccess access);

// The application's profile loader (first engine object, or the second when
// asked). E_FAIL without an engine object, else the query's result.
HRESULT GetCmsProfileLoader(ICmsProfile** loader, bool second = false);

BOOL ReadDisplayProfileInfo(const char* path, WhitePointTarget& target, DisplayProfileInfo& info);
BOOL GetDisplayProfileInfo(ICmsDisplayProfile* profile, WhitePointTarget& target, DisplayProfileInfo& info);
BOOL ReadProfileWhitePoint(ICmsDisplayProfile* profile, WhitePointTarget& target);
// 3 x 256 values, red first. Channels read before a failure stay filled.
BOOL ReadProfileCalibrationCurves(const char* path, std::uint16_t* curves);
// Lab to display RGB (gamma 2.2) as doubles 0..255.
void LabToRgbValues(const double* lab, double* rgb);

// The description of a profile through the application's loader; empty when
// the engine cannot open it or it has none.
std::string GetProfileDescriptionText(const char* path);
