#pragma once
// The engine's pixel-format codes (EngineBitmapDesc::format) and how they map
// onto Little CMS formatter words, plus the colour-space bookkeeping the
// transforms need. Engine-internal.

#include <cstddef> // CmsTypes.h uses offsetof

#include "engine/CmsTypes.h"

#include <lcms2.h>

#include <cstdint>

struct CmsPixelLayout
{
    int channels = 0;
    int bytesPerChannel = 0; // 1 or 2
    bool reversed = false;   // channels stored last to first (BGR, KYMC)
    bool lab = false;        // 8-bit Lab: L*255/100, a+128, b+128
    int BytesPerPixel() const { return channels * bytesPerChannel; }
};

// Layout of a pixel-format code; false for codes the engine does not know.
bool CmsPixelLayoutOf(std::int32_t code, CmsPixelLayout* layout);

// lcms2 pixel type (PT_*) of an ICC colour space; PT_ANY (0) when lcms2 has none.
int CmsLcmsPixelType(cmsColorSpaceSignature space);

// True for the connection spaces (Lab, XYZ).
bool CmsIsPcsSpace(cmsColorSpaceSignature space);

// The lcms2 formatter word for a pixel-format code at an end of a transform
// whose colour space is `space`; 0 when the code does not fit that space
// (wrong channel count, Lab pixels on a device space and so on).
cmsUInt32Number CmsLcmsBitmapFormat(std::int32_t code, cmsColorSpaceSignature space);

// The double-precision formatter word used for colour records of `space`;
// 0 when lcms2 cannot describe the space.
cmsUInt32Number CmsLcmsRecordFormat(cmsColorSpaceSignature space);
