#pragma once
// An engine transform from a device profile's values to 8-bit-capable Lab
// (the Lab identity profile of icc-profiles-free), relative colorimetric,
// as the printer document gives the chart for separators and previews.
// Shared by tests and benchmarks; null when a profile cannot be opened.

#include "core/EngineClient.h"

#include <string>

inline CmsPtr<ICmsTranslator> DeviceToLabTransform(const std::string& profile)
{
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileObject> device, lab;
    CmsPtr<ICmsTransformFactory> factory;
    CmsPtr<ICmsTransform> sequence;
    CmsPtr<ICmsTranslator> out;
    std::int32_t appended = 0;
    const std::int32_t intents[2] = {1, 1};
    if (CreateProfileLoader(loader.Out(), 0) != S_OK ||
        OpenEngineProfile(profile.c_str(), device.Out(), loader.Get()) != S_OK ||
        OpenEngineProfile("/usr/share/color/icc/LCMSLABI.ICM", lab.Out(), loader.Get()) != S_OK ||
        loader.As(IID_ICmsTransformFactory, factory) != S_OK ||
        CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, sequence) != S_OK)
        return nullptr;
    ICmsProfileObject* both[2] = {device.Get(), lab.Get()};
    if (sequence->AppendProfiles(2, both, &appended) != S_OK ||
        factory->CreateTransform(sequence.Get(), 2, intents, out.Out()) != S_OK)
        return nullptr;
    return out;
}
