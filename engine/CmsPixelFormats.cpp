/*
 * Translates between the engine's pixel-format codes, ICC signatures and Little CMS formatter
 * words. A bitmap code is first resolved to a memory layout, then checked against the colour space
 * at that end of the transform, and only a matching pair yields a formatter word; 0 means no
 * match. The same signature-to-pixel-type table also decides which colour spaces a profile header
 * may name, so extending it widens both.
 */
#include "engine/CmsPixelFormats.h"

#include <cstdio>

// layout may be null when only the code is being tested. For an unknown code *layout is left as it
// was.
bool CmsPixelLayoutOf(std::int32_t code, CmsPixelLayout* layout)
{
    CmsPixelLayout l;
    switch (code) {
    case CmsPixelFormat::Rgb8: l = {3, 1, false, false}; break;
    case CmsPixelFormat::Bgr8: l = {3, 1, true, false}; break;
    case CmsPixelFormat::Rgb16: l = {3, 2, false, false}; break;
    case CmsPixelFormat::Cmyk8: l = {4, 1, false, false}; break;
    case CmsPixelFormat::Kymc8: l = {4, 1, true, false}; break;
    case CmsPixelFormat::Cmyk16:
    // Both codes describe the same memory layout and differ only in number.
    case CmsPixelFormat::Cmyk16Alt: l = {4, 2, false, false}; break;
    case CmsPixelFormat::Lab8: l = {3, 1, false, true}; break;
    case CmsPixelFormat::Clr5_8: l = {5, 1, false, false}; break;
    case CmsPixelFormat::Clr6_8: l = {6, 1, false, false}; break;
    case CmsPixelFormat::Clr7_8: l = {7, 1, false, false}; break;
    case CmsPixelFormat::Clr8_8: l = {8, 1, false, false}; break;
    default: return false;
    }
    if (layout)
        *layout = l;
    return true;
}

namespace {

// Takes a plain integer so that an unchecked header value can be looked up. The MCH and the
// n-colour signatures of a channel count share one pixel type.
int PixelTypeOf(std::uint32_t space)
{
    switch (space) {
    case cmsSigGrayData: return PT_GRAY;
    case cmsSigRgbData: return PT_RGB;
    case cmsSigCmyData: return PT_CMY;
    case cmsSigCmykData: return PT_CMYK;
    case cmsSigYCbCrData: return PT_YCbCr;
    case cmsSigLuvData: return PT_YUV;
    case cmsSigXYZData: return PT_XYZ;
    case cmsSigLabData: return PT_Lab;
    case cmsSigLuvKData: return PT_YUVK;
    case cmsSigHsvData: return PT_HSV;
    case cmsSigHlsData: return PT_HLS;
    case cmsSigYxyData: return PT_Yxy;
    case cmsSigMCH1Data: case cmsSig1colorData: return PT_MCH1;
    case cmsSigMCH2Data: case cmsSig2colorData: return PT_MCH2;
    case cmsSigMCH3Data: case cmsSig3colorData: return PT_MCH3;
    case cmsSigMCH4Data: case cmsSig4colorData: return PT_MCH4;
    case cmsSigMCH5Data: case cmsSig5colorData: return PT_MCH5;
    case cmsSigMCH6Data: case cmsSig6colorData: return PT_MCH6;
    case cmsSigMCH7Data: case cmsSig7colorData: return PT_MCH7;
    case cmsSigMCH8Data: case cmsSig8colorData: return PT_MCH8;
    case cmsSigMCH9Data: case cmsSig9colorData: return PT_MCH9;
    case cmsSigMCHAData: case cmsSig10colorData: return PT_MCH10;
    case cmsSigMCHBData: case cmsSig11colorData: return PT_MCH11;
    case cmsSigMCHCData: case cmsSig12colorData: return PT_MCH12;
    case cmsSigMCHDData: case cmsSig13colorData: return PT_MCH13;
    case cmsSigMCHEData: case cmsSig14colorData: return PT_MCH14;
    case cmsSigMCHFData: case cmsSig15colorData: return PT_MCH15;
    default: return PT_ANY;
    }
}

} // namespace

int CmsLcmsPixelType(cmsColorSpaceSignature space)
{
    return PixelTypeOf(static_cast<std::uint32_t>(space));
}

bool CmsIsPcsSpace(cmsColorSpaceSignature space)
{
    return space == cmsSigLabData || space == cmsSigXYZData;
}

// Only the channel count and the Lab flag tie a code to a space, so an RGB code also fits other
// three-channel device spaces such as CMY. Bgr8 on RGB gives three one-byte channels with the swap
// flag set, which is lcms2's TYPE_BGR_8.
cmsUInt32Number CmsLcmsBitmapFormat(std::int32_t code, cmsColorSpaceSignature space)
{
    CmsPixelLayout l;
    if (!CmsPixelLayoutOf(code, &l))
        return 0;
    const int pt = CmsLcmsPixelType(space);
    if (pt == PT_ANY || static_cast<int>(cmsChannelsOf(space)) != l.channels)
        return 0;
    // Lab pixels only on a Lab end, and a Lab end only takes Lab pixels:
    // the 8-bit Lab code is the one Lab encoding bitmaps have.
    if (l.lab != (space == cmsSigLabData))
        return 0;
    // XYZ has three channels and would otherwise pass the checks above with RGB pixels.
    if (space == cmsSigXYZData)
        return 0;
    // lcms2's 8-bit Lab formatter already uses L*255/100 and a+128, b+128.
    return COLORSPACE_SH(pt) | CHANNELS_SH(l.channels) | BYTES_SH(l.bytesPerChannel) |
           DOSWAP_SH(l.reversed ? 1 : 0);
}

cmsUInt32Number CmsLcmsRecordFormat(cmsColorSpaceSignature space)
{
    const int pt = CmsLcmsPixelType(space);
    const cmsUInt32Number n = cmsChannelsOf(space);
    // The channel field of an lcms2 formatter word is four bits wide, so 15 is the most it can
    // hold.
    if (pt == PT_ANY || n == 0 || n > 15)
        return 0;
    // A byte count of 0 with the float flag is how lcms2 denotes a double, as 8 does not fit the
    // three-bit field.
    return FLOAT_SH(1) | COLORSPACE_SH(pt) | CHANNELS_SH(n) | BYTES_SH(0);
}

bool CmsIsKnownColorSpace(std::uint32_t signature)
{
    return PixelTypeOf(signature) != PT_ANY;
}

bool CmsIsKnownDeviceClass(std::uint32_t signature)
{
    switch (signature) {
    case cmsSigInputClass:
    case cmsSigDisplayClass:
    case cmsSigOutputClass:
    case cmsSigLinkClass:
    case cmsSigAbstractClass:
    case cmsSigColorSpaceClass:
    case cmsSigNamedColorClass: return true;
    default: return false;
    }
}

// Reads the bytes from the highest down: 0x434D594B becomes 'CMYK' in quotes. One unprintable byte
// switches the whole text to hexadecimal.
std::string CmsSignatureText(std::uint32_t signature)
{
    char text[16];
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
        const unsigned c = (signature >> (24 - 8 * i)) & 0xFF;
        printable = printable && c >= 0x20 && c < 0x7F;
        // Stored one place along to leave room for the opening quote; the hexadecimal form
        // overwrites these characters.
        text[i + 1] = char(c);
    }
    if (printable) {
        text[0] = '\'';
        text[5] = '\'';
        text[6] = 0;
    } else {
        std::snprintf(text, sizeof text, "0x%08X", signature);
    }
    return text;
}

// Reports the first unknown field, in the order class, data space, connection space. On failure
// out is untouched; why may be null.
bool CmsReadHeaderSpaces(cmsHPROFILE h, CmsHeaderSpaces* out, std::string* why)
{
    // Taken as numbers straight from the calls, never through an enum object.
    const std::uint32_t cls = static_cast<std::uint32_t>(cmsGetDeviceClass(h));
    const std::uint32_t space = static_cast<std::uint32_t>(cmsGetColorSpace(h));
    const std::uint32_t pcs = static_cast<std::uint32_t>(cmsGetPCS(h));
    const char* what = nullptr;
    std::uint32_t bad = 0;
    if (!CmsIsKnownDeviceClass(cls)) {
        what = "device class";
        bad = cls;
    } else if (!CmsIsKnownColorSpace(space)) {
        what = "data colour space";
        bad = space;
    } else if (!CmsIsKnownColorSpace(pcs)) {
        what = "connection space";
        bad = pcs;
    }
    if (what) {
        if (why)
            *why = std::string("unknown ") + what + " " + CmsSignatureText(bad);
        return false;
    }
    // The casts are valid only because the three values have passed the checks above.
    out->deviceClass = static_cast<cmsProfileClassSignature>(cls);
    out->colorSpace = static_cast<cmsColorSpaceSignature>(space);
    out->pcs = static_cast<cmsColorSpaceSignature>(pcs);
    return true;
}
