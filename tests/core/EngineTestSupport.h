#pragma once
// Shared by the tests of the engine client helpers: lcms2-made profile files.

#include "core/EngineClient.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <string>

namespace coretest {

inline const std::string kSrgb = "/usr/share/color/icc/sRGB.icc";

inline bool SaveProfile(cmsHPROFILE p, const std::filesystem::path& path)
{
    bool ok = p && cmsSaveProfileToFile(p, path.c_str());
    if (p)
        cmsCloseProfile(p);
    return ok;
}

} // namespace coretest
