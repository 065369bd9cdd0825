#pragma once
// Shared by the tests of the engine client helpers: whether the real colour
// engine can open profiles yet, and lcms2-made profile files.

#include "core/EngineClient.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <string>

namespace coretest {

inline const std::string kSrgb = "/usr/share/color/icc/sRGB.icc";

inline bool EngineOpensProfiles()
{
    CmsPtr<ICmsProfileObject> p;
    return SUCCEEDED(OpenEngineProfile(kSrgb.c_str(), p.Out())) && p;
}

#define REQUIRE_ENGINE()                                                                                          \
    do {                                                                                                          \
        if (!coretest::EngineOpensProfiles())                                                                     \
            GTEST_SKIP() << "the colour engine cannot open sRGB.icc yet";                                         \
    } while (0)

inline bool SaveProfile(cmsHPROFILE p, const std::filesystem::path& path)
{
    bool ok = p && cmsSaveProfileToFile(p, path.c_str());
    if (p)
        cmsCloseProfile(p);
    return ok;
}

} // namespace coretest
