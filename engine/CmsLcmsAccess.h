#pragma once
// Engine-internal: how engine code reaches the Little CMS handle behind a
// profile object it did not create itself (transforms take profiles from any
// CMM instance). Not for clients of the engine.

#include "engine/CmsBase.h"

#include <lcms2.h>

#include <mutex>
#include <vector>

inline constexpr IID IID_ICmsLcmsProfile = CmsGuidFromText("912C54B1-DFC8-42A9-96AC-F92EBC4D04A2");

struct ICmsLcmsProfile : ICmsUnknown
{
    // The handle lives as long as the object. lcms2 loads tags lazily, so
    // hold LcmsMutex() around every call that reads or writes the handle.
    virtual cmsHPROFILE LcmsHandle() = 0;
    virtual std::mutex& LcmsMutex() = 0;
    // The profile's current bytes, as a file would hold them. Objects
    // without a file image give lcms2's serialisation of the handle.
    virtual std::vector<std::uint8_t> ImageBytes()
    {
        std::lock_guard lock(LcmsMutex());
        cmsUInt32Number size = 0;
        std::vector<std::uint8_t> out;
        if (cmsSaveProfileToMem(LcmsHandle(), nullptr, &size) && size > 0) {
            out.resize(size);
            if (!cmsSaveProfileToMem(LcmsHandle(), out.data(), &size))
                out.clear();
        }
        return out;
    }
};
