/*
 * Creates default profile files where none exist yet; a path that is already taken is left alone
 * and answered with false. A plain default is copied from a source file, while a profile of five
 * to eight colourants is first tried through the engine and then built with Little CMS from a
 * simple ink model. The copy and the Little CMS profile are written to a ".tmp" neighbour and
 * renamed into place, so a half-written file does not appear under the final name. The engine
 * saves straight to the final path.
 */
#include "DefaultProfiles.h"

#include "core/EngineClient.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <string>
#include <fstream>
#include <iterator>

namespace {

// Overwriting is switched off, so a target that has appeared in the meantime is kept, the
// temporary file is removed and the result is false. wxLogNull keeps wxWidgets from reporting a
// failed rename to the user.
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

// Passed through the table sampler as its untyped cargo. It must outlive the sampling call, and
// toLab must take float RGB and give double Lab.
struct SamplerData
{
    int channels;
    cmsHTRANSFORM toLab;
};

// Computes one table node by letting the inks filter white light one after another: each ink
// multiplies a channel by 1 - amount * absorption. No ink leaves 1, 1, 1; full cyan alone gives
// 0.15, 0.90, 0.98; full black on top of it leaves about 0.012, 0.072, 0.078. The order of the
// inks does not matter.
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
    // The version 2 Lab encoding matches the version 2.1 profile that this table is written to.
    cmsFloat2LabEncodedV2(out, &lab);
    // A zero here would make Little CMS stop the sampling and report failure.
    return 1;
}

} // namespace

// False does not mean that no profile is there: an existing target gives false too. So does an
// empty source file, because streaming no characters sets the fail bit on out.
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
    // Both streams have closed their files at the end of their scope, which the rename needs on
    // systems that refuse to rename an open file.
    return RenameInto(tmp, target);
}

namespace {

struct Colorant
{
    const char* name;
    double lab[3];
};

// The program's colourants: the five- to eight-colour sets take the first n,
// Hexachrome has its own six.
const Colorant kColorants[8] = {{"Cyan", {62, -44, -50}},          {"Magenta", {52, 81, -7}},
                                {"Yellow", {95, -6, 95}},          {"Black", {12, 2, 0}},
                                {"Orange", {63.1, 60.04, 103.95}}, {"Green", {35.28, -62.74, 25.6}},
                                {"Red", {43.82, 73.65, 17.53}},     {"Blue", {31.78, 56.83, -106.48}}};
const Colorant kHexachrome[6] = {{"Cyan", {39.77, -23.43, -57.16}}, {"Magenta", {34.77, 62.82, 15.62}},
                                 {"Yellow", {83.38, 7.11, 104.69}}, {"Black", {3.33, 1.87, 0.37}},
                                 {"Orange", {63.1, 60.04, 103.95}}, {"Green", {35.28, -62.74, 25.6}}};

// Asks the engine for a profile session, fills its data object with names and solid colours, then
// builds and saves the profile; the first failing step ends it with false. channels must be 5 to 8
// because it indexes spaces, and at most 6 with hexachrome because that table has six entries.
bool BuildThroughEngine(ICmsUnknown* cmm, const wxString& path, int channels, bool hexachrome)
{
    static const std::uint32_t spaces[] = {CmsSignature::Clr5, CmsSignature::Clr6, CmsSignature::Clr7,
                                           CmsSignature::Clr8};
    CmsPtr<ICmsProfileFile> session;
    if (!cmm || FAILED(cmm->QueryInterface(IID_ICmsProfileFile, reinterpret_cast<void**>(session.Out()))) || !session)
        return false;
    const std::int32_t params[2] = {8, static_cast<std::int32_t>(spaces[channels - 5])};
    CmsPtr<ICmsUnknown> data;
    if (FAILED(session->CreateProfileData(params, data.Out())) || !data)
        return false;
    // Names and colours are set through two interfaces of the same data object, so both must be
    // available before the loop starts.
    CmsPtr<ICmsColorantNames> names;
    CmsPtr<ICmsProfileData> colours;
    if (FAILED(data.As(IID_ICmsColorantNames, names)) || FAILED(data.As(IID_ICmsProfileData, colours)))
        return false;
    const Colorant* set = hexachrome ? kHexachrome : kColorants;
    for (int i = 0; i < channels; ++i) {
        // Widens the name character by character, which is correct only while the names are plain
        // ASCII.
        const std::u16string name(set[i].name, set[i].name + std::strlen(set[i].name));
        ColorValue v{};
        // Copies the three Lab doubles, 24 bytes, to the start of v.channels; the remaining fields
        // stay zero from the initialiser.
        std::memcpy(v.channels, set[i].lab, sizeof set[i].lab);
        v.kind = 7;
        if (FAILED(names->SetColorantName(i, name.c_str())) || FAILED(colours->SetColorantColor(i, &v)))
            return false;
    }
    CmsPtr<ICmsEditableProfile> profile;
    CmsPtr<ICmsPersistFile> file;
    if (FAILED(session->BuildInverseProfile(data.Get(), 0, profile.Out())) || !profile ||
        FAILED(profile.As(IID_ICmsPersistFile, file)))
        return false;
    const std::string utf8(path.utf8_str());
    const std::u16string wide(AnsiToWide(utf8));
    return SUCCEEDED(file->Save(wide.c_str(), 0));
}

} // namespace

bool MakeMultichannelDefaultProfile(ICmsUnknown* cmm, const wxString& path, int channels, bool hexachrome)
{
    if (path.empty() || wxFileName::FileExists(path) || channels < 5 || channels > 8)
        return false;
    // Success reported by the engine counts only if the file can be found afterwards. The fallback
    // takes no hexachrome flag, so a six-colour set then gets the general inks.
    if (BuildThroughEngine(cmm, path, channels, hexachrome) && wxFileName::FileExists(path))
        return true;
    return MakeGenericMultichannelProfile(path, channels);
}

// Builds an output profile whose only colour table runs from ink amounts to Lab.
bool MakeGenericMultichannelProfile(const wxString& path, int channels)
{
    if (path.empty() || wxFileName::FileExists(path) || channels < 5 || channels > 8)
        return false;
    static const cmsColorSpaceSignature spaces[] = {cmsSig5colorData, cmsSig6colorData, cmsSig7colorData,
                                                    cmsSig8colorData};
    // A context of its own holds every Little CMS object made here and is deleted last.
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(ctx);
    cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(ctx);
    cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
    cmsHTRANSFORM toLab = srgb && lab ? cmsCreateTransformTHR(ctx, srgb, TYPE_RGB_FLT, lab, TYPE_Lab_DBL,
                                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE)
                                      : nullptr;
    bool ok = false;
    if (profile && toLab) {
        // The version is set before any tag is written because Little CMS chooses the tag types by
        // it.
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
        // Three grid points per ink keep the table small: 3^5 = 243 nodes for five inks and 3^8 =
        // 6561 for eight, the latter about 39 KB at three 16-bit values each.
        cmsStage* clut = cmsStageAllocCLut16bit(ctx, 3, static_cast<cmsUInt32Number>(channels), 3, nullptr);
        // Inserting comes last because the pipeline then owns the stage and frees it. If an
        // earlier step fails, the stage still belongs to this function and is freed below.
        ok = desc && copyright && pipe && clut && cmsStageSampleCLut16bit(clut, Sample, &data, 0) &&
             cmsPipelineInsertStage(pipe, cmsAT_END, clut);
        if (!ok && clut)
            cmsStageFree(clut);
        // cmsWriteTag stores copies, so the pipeline and both texts are still freed here
        // afterwards.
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
