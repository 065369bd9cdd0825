#include "DefaultProfiles.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <lcms2.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

bool RenameInto(const wxString& tmp, const wxString& target)
{
    wxLogNull quiet;
    if (wxRenameFile(tmp, target, false))
        return true;
    wxRemoveFile(tmp);
    return false;
}

// Ink absorptions in red, green and blue for up to eight colourants:
// cyan, magenta, yellow, black, orange, green, violet, light black.
const double kInks[8][3] = {{0.85, 0.10, 0.02}, {0.08, 0.85, 0.10}, {0.02, 0.08, 0.88}, {0.92, 0.92, 0.92},
                            {0.05, 0.55, 0.85}, {0.80, 0.15, 0.75}, {0.55, 0.80, 0.10}, {0.45, 0.45, 0.45}};

struct SamplerData
{
    int channels;
    cmsHTRANSFORM toLab;
};

int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* d = static_cast<const SamplerData*>(cargo);
    float rgb[3] = {1, 1, 1};
    for (int c = 0; c < d->channels; ++c) {
        const double amount = in[c] / 65535.0;
        for (int k = 0; k < 3; ++k)
            rgb[k] *= static_cast<float>(1.0 - amount * kInks[c][k]);
    }
    cmsCIELab lab;
    cmsDoTransform(d->toLab, rgb, &lab, 1);
    cmsFloat2LabEncodedV2(out, &lab);
    return 1;
}

} // namespace

bool MakeDefaultProfileCopy(const wxString& source, const wxString& target)
{
    if (target.empty() || wxFileName::FileExists(target) || source.empty() || !wxFileName::FileExists(source))
        return false;
    const wxString tmp = target + ".tmp";
    {
        std::ifstream in(std::string(source.utf8_str()), std::ios::binary);
        std::ofstream out(std::string(tmp.utf8_str()), std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!in || !out)
            return false;
    }
    return RenameInto(tmp, target);
}

bool MakeMultichannelDefaultProfile(const wxString& path, int channels)
{
    if (path.empty() || wxFileName::FileExists(path) || channels < 5 || channels > 8)
        return false;
    static const cmsColorSpaceSignature spaces[] = {cmsSig5colorData, cmsSig6colorData, cmsSig7colorData,
                                                    cmsSig8colorData};
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(ctx);
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(ctx);
    cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
    cmsHTRANSFORM toLab = srgb && lab ? cmsCreateTransformTHR(ctx, srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL,
                                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                                      : nullptr;
    bool ok = false;
    if (profile && toLab) {
        cmsSetProfileVersion(profile, 2.1);
        cmsSetDeviceClass(profile, cmsSigOutputClass);
        cmsSetColorSpace(profile, spaces[channels - 5]);
        cmsSetPCS(profile, cmsSigLabData);
        cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
        cmsMLU* desc = cmsMLUalloc(ctx, 1);
        cmsMLU* copyright = cmsMLUalloc(ctx, 1);
        const std::string name = std::string(wxFileName(path).GetName().utf8_str());
        cmsMLUsetASCII(desc, "en", "US", name.c_str());
        cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
        SamplerData data{channels, toLab};
        cmsPipeline* pipe = cmsPipelineAlloc(ctx, static_cast<cmsUInt32Number>(channels), 3);
        cmsStage* clut = cmsStageAllocCLut16bit(ctx, 3, static_cast<cmsUInt32Number>(channels), 3, nullptr);
        ok = desc && copyright && pipe && clut && cmsStageSampleCLut16bit(clut, Sample, &data, 0) &&
             cmsPipelineInsertStage(pipe, cmsAT_END, clut);
        if (!ok && clut)
            cmsStageFree(clut);
        ok = ok && cmsWriteTag(profile, cmsSigProfileDescriptionTag, desc) &&
             cmsWriteTag(profile, cmsSigCopyrightTag, copyright) &&
             cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ()) && cmsWriteTag(profile, cmsSigAToB0Tag, pipe);
        if (ok) {
            const wxString tmp = path + ".tmp";
            ok = cmsSaveProfileToFile(profile, tmp.utf8_str()) && RenameInto(tmp, path);
        }
        if (pipe)
            cmsPipelineFree(pipe);
        if (desc)
            cmsMLUfree(desc);
        if (copyright)
            cmsMLUfree(copyright);
    }
    if (toLab)
        cmsDeleteTransform(toLab);
    if (srgb)
        cmsCloseProfile(srgb);
    if (lab)
        cmsCloseProfile(lab);
    if (profile)
        cmsCloseProfile(profile);
    cmsDeleteContext(ctx);
    return ok;
}
