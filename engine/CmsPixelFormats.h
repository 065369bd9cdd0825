#pragma once
// The engine's pixel-format codes (EngineBitmapDesc::format) and how they map
// onto Little CMS formatter words, plus the colour-space bookkeeping the
// transforms need. Engine-internal.

#include <cstddef> // CmsTypes.h uses offsetof

#include "engine/CmsTypes.h"

#include <lcms2.h>

#include <cstdint>
#include <string>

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

// Header signatures the engine knows: every colour space lcms2 has a pixel
// type for, and the seven device classes.
bool CmsIsKnownColorSpace(std::uint32_t signature);
bool CmsIsKnownDeviceClass(std::uint32_t signature);
// 'abcd' for printable signatures, else 0x12345678.
std::string CmsSignatureText(std::uint32_t signature);

// The header's class and spaces of a handle, checked before they are held
// as lcms2's enums: a damaged header can carry any 32-bit value, and one
// outside the enum is undefined behaviour once stored as it. False with the
// reason for a class or space the engine does not know.
struct CmsHeaderSpaces
{
    cmsProfileClassSignature deviceClass{};
    cmsColorSpaceSignature colorSpace{};
    cmsColorSpaceSignature pcs{};
};
bool CmsReadHeaderSpaces(cmsHPROFILE h, CmsHeaderSpaces* out, std::string* why);
