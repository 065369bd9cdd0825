#pragma once
// An engine transform from a device profile's values to 8-bit-capable Lab
// (the Lab identity profile of icc-profiles-free), relative colorimetric,
// as the printer document gives the chart for separators and previews.
// Shared by tests and benchmarks; null when a profile cannot be opened.

#include "core/EngineClient.h"

#include <string>

// A transform from one profile file to another, one intent for both.
inline CmsPtr<ICmsTranslator> EngineProfileTransform(const std::string& from, const std::string& to,
                                                     std::int32_t intent)
{
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileObject> first, second;
    CmsPtr<ICmsTransformFactory> factory;
    CmsPtr<ICmsTransform> sequence;
    CmsPtr<ICmsTranslator> out;
    std::int32_t appended = 0;
    const std::int32_t intents[2] = {intent, intent};
    if (CreateProfileLoader(loader.Out(), 0) != S_OK ||
        OpenEngineProfile(from.c_str(), first.Out(), loader.Get()) != S_OK ||
        OpenEngineProfile(to.c_str(), second.Out(), loader.Get()) != S_OK ||
        loader.As(IID_ICmsTransformFactory, factory) != S_OK ||
        CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, sequence) != S_OK)
        return nullptr;
    ICmsProfileObject* both[2] = {first.Get(), second.Get()};
    if (sequence->AppendProfiles(2, both, &appended) != S_OK ||
        factory->CreateTransform(sequence.Get(), 2, intents, out.Out()) != S_OK)
        return nullptr;
    return out;
}

inline CmsPtr<ICmsTranslator> DeviceToLabTransform(const std::string& profile)
{
    return EngineProfileTransform(profile, "/usr/share/color/icc/LCMSLABI.ICM", 1);
}
