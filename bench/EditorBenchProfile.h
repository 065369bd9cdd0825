#pragma once
// The CMYK printer profile the editor benchmarks edit and preview: v2, the
// free CMYK profile's colours, inverse tables on a 33 grid and forward
// tables on 17.

#include <lcms2.h>

#include <filesystem>

namespace benchprofile {

inline int SampleThrough(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
    return TRUE;
}

// A table of in to out channels on the grid, sampled through the transform.
inline cmsPipeline* TableThrough(int in, int out, int grid, cmsHTRANSFORM through)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, cmsUInt32Number(in), cmsUInt32Number(out));
    cmsStage* clut =
        cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(grid), cmsUInt32Number(in), cmsUInt32Number(out), nullptr);
    cmsStageSampleCLut16bit(clut, SampleThrough, through, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(in), nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, cmsUInt32Number(out), nullptr));
    return lut;
}

// Writes a v2 printer profile of the device profile's colours to path:
// inverse tables on a 33 grid, forward ones on 17. format is the device
// side's 16-bit lcms2 format of its channels. False when it was not saved.
inline bool WriteTableProfile(cmsHPROFILE device, cmsColorSpaceSignature space, cmsUInt32Number format, int channels,
                              const std::filesystem::path& path)
{
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(device, format, lab, TYPE_Lab_16, 1, cmsFLAGS_NOCACHE);
    cmsHTRANSFORM toDevice = cmsCreateTransform(lab, TYPE_Lab_16, device, format, 1, cmsFLAGS_NOCACHE);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    for (int i = 0; i < 3; ++i) {
        cmsPipeline* a = TableThrough(channels, 3, 17, toLab);
        cmsPipeline* b = TableThrough(3, channels, 33, toDevice);
        cmsWriteTag(h, cmsTagSignature(cmsSigAToB0Tag + i), a);
        cmsWriteTag(h, cmsTagSignature(cmsSigBToA0Tag + i), b);
        cmsPipelineFree(a);
        cmsPipelineFree(b);
    }
    const bool saved = cmsSaveProfileToFile(h, path.string().c_str());
    cmsCloseProfile(h);
    cmsDeleteTransform(toLab);
    cmsDeleteTransform(toDevice);
    cmsCloseProfile(lab);
    return saved;
}

// Writes the profile to path; false when it could not be made or saved.
inline bool WriteCmyk33Profile(const std::filesystem::path& path)
{
    cmsHPROFILE cmyk = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
    if (!cmyk)
        return false;
    const bool saved = WriteTableProfile(cmyk, cmsSigCmykData, TYPE_CMYK_16, 4, path);
    cmsCloseProfile(cmyk);
    return saved;
}

} // namespace benchprofile
