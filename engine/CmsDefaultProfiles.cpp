/*
 * Keeps a per-user default profile for each data colour space and makes the engine's own RGB, CMYK
 * and Lab profiles for when none is registered. Registrations live in a key=value text file that
 * is read afresh on each call, under g_settingsMutex. The engine's profiles are created in memory,
 * serialized, given a fixed date and installed in the user's data folder by EnsureEngineProfile,
 * which reuses a valid installed copy. The CMYK profile is sampled from a small ink model whose
 * two directions, CmykToLab and LabToCmyk, share the same constants and must change together.
 */
#include "engine/CmsDefaultProfiles.h"
#include "engine/CmsEngineProfiles.h"

#include "engine/CmsIccImage.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsTableTags.h"
#include "engine/CmsText.h"
#include "engine/CmsTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace cms {

namespace {

// Covers the read, change and write of the settings file as one step, so two threads of this
// process cannot drop each other's entries. ReadSettings takes no lock itself and relies on its
// callers.
std::mutex g_settingsMutex;
// Held from the look at an installed profile to its replacement, so threads do not build and write
// the same file twice.
std::mutex g_installMutex;

std::filesystem::path HomeFolder()
{
    const char* home = std::getenv("HOME");
    return (home && *home) ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

std::filesystem::path XdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const char* v = std::getenv(variable);
    // The XDG rules ignore relative paths.
    if (v && *v == '/')
        return v;
    return HomeFolder() / fallbackUnderHome;
}

// Signatures are four characters padded with spaces; the padding is dropped, so 'RGB ' is stored
// under the key RGB.
std::string TrimmedSignature(std::uint32_t s)
{
    std::string t = SignatureText(s);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

// A missing file gives an empty map. Lines are split at the first '=', so a path may itself
// contain one; of two lines with the same key the later wins.
std::map<std::string, std::string> ReadSettings()
{
    std::map<std::string, std::string> values;
    std::ifstream in(EngineSettingsFile());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == '[')
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// ---- the generic press model --------------------------------------------
// Ink transmittances multiply per channel in a linear RGB of D50-adapted sRGB
// primaries; black darkens all three. Paper is slightly warm, the darkest
// black keeps a little reflectance.
constexpr double kPaper = 0.90;
constexpr double kFloor = 0.015;
constexpr double kInk = 0.86;
// Full black leaves 0.07 of each channel, so with no other ink a channel falls to 0.015 + 0.885 *
// 0.07 = 0.077.
constexpr double kBlack = 0.93;
constexpr double kToXyz[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                 {0.2225045, 0.7168786, 0.0606169},
                                 {0.0139322, 0.0971045, 0.7141733}};

void MultiplyXyz(const double rgb[3], cmsCIEXYZ* xyz)
{
    xyz->X = kToXyz[0][0] * rgb[0] + kToXyz[0][1] * rgb[1] + kToXyz[0][2] * rgb[2];
    xyz->Y = kToXyz[1][0] * rgb[0] + kToXyz[1][1] * rgb[1] + kToXyz[1][2] * rgb[2];
    xyz->Z = kToXyz[2][0] * rgb[0] + kToXyz[2][1] * rgb[1] + kToXyz[2][2] * rgb[2];
}

// Bare paper gives 0.90 in each channel, so Y is 0.90 and L* about 96.
void CmykToLab(const double cmyk[4], cmsCIELab* lab)
{
    const double tk = 1.0 - kBlack * cmyk[3];
    double rgb[3];
    for (int i = 0; i < 3; ++i)
        rgb[i] = kFloor + (kPaper - kFloor) * (1.0 - kInk * cmyk[i]) * tk;
    cmsCIEXYZ xyz;
    MultiplyXyz(rgb, &xyz);
    cmsXYZ2Lab(cmsD50_XYZ(), lab, &xyz);
}

// Undoes CmykToLab. Four inks for three channel values leave one free choice, so black is fixed
// first and CMY solved from it. t[i] is the light left in channel i on a scale from floor (0) to
// paper (1); colours beyond that range are clamped.
void LabToCmyk(const cmsCIELab& lab, double cmyk[4])
{
    cmsCIEXYZ xyz;
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
    // Inverse of kToXyz, computed once.
    double t[3];
    // Static and filled under call_once, so concurrent first callers all see the finished matrix.
    static double m[3][3];
    static std::once_flag once;
    std::call_once(once, [] {
        const auto& a = kToXyz;
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
        m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
        m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
        m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
        m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
        m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
        m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
        m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
        m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    });
    const double v[3] = {xyz.X, xyz.Y, xyz.Z};
    for (int i = 0; i < 3; ++i) {
        const double rgb = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
        t[i] = std::clamp((rgb - kFloor) / (kPaper - kFloor), 0.0, 1.0);
    }
    // Black replaces part of the grey component; the rest comes from CMY.
    const double lightest = std::max({t[0], t[1], t[2]});
    // kMax is the black that alone brings the lightest channel down to its value. Squaring keeps
    // black out of light greys and never exceeds kMax, so no channel asks for negative ink. With
    // all t at 0.3, kMax is 0.753, k is 0.567, tk is 0.473, and C, M and Y are each (1 - 0.3 /
    // 0.473) / 0.86 = 0.425.
    const double kMax = std::clamp((1.0 - lightest) / kBlack, 0.0, 1.0);
    const double k = kMax * kMax;
    const double tk = 1.0 - kBlack * k;
    for (int i = 0; i < 3; ++i)
        cmyk[i] = std::clamp((1.0 - t[i] / tk) / kInk, 0.0, 1.0);
    cmyk[3] = k;
}

int SampleCmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
    const double cmyk[4] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    cmsCIELab lab;
    CmykToLab(cmyk, &lab);
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

int SampleLabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void*)
{
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    double cmyk[4];
    LabToCmyk(lab, cmyk);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<cmsUInt16Number>(std::lround(cmyk[i] * 65535.0));
    return TRUE;
}

// Samples a function at grid to the power of in nodes and stores the table under sig: 11 steps
// over CMYK make 14641 nodes, 33 over Lab make 35937.
bool WriteClutTag(cmsHPROFILE h, cmsTagSignature sig, int grid, int in, int out, cmsSAMPLER16 sampler)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    cmsPipeline* lut = cmsPipelineAlloc(ctx, static_cast<cmsUInt32Number>(in), static_cast<cmsUInt32Number>(out));
    if (!lut)
        return false;
    cmsStage* clut = cmsStageAllocCLut16bit(ctx, static_cast<cmsUInt32Number>(grid), static_cast<cmsUInt32Number>(in),
                                            static_cast<cmsUInt32Number>(out), nullptr);
    bool ok = clut && cmsStageSampleCLut16bit(clut, sampler, nullptr, 0) &&
              cmsPipelineInsertStage(lut, cmsAT_END, clut);
    // The pipeline owns the stage once it is inserted, so the stage is freed separately only when
    // that did not happen. This must come before the tag write enters into ok, or a failed write
    // would free it twice.
    if (!ok && clut)
        cmsStageFree(clut);
    ok = ok && cmsWriteTag(h, sig, lut);
    // cmsWriteTag stores a copy of its own, so the pipeline is freed whether or not the write
    // worked.
    cmsPipelineFree(lut);
    return ok;
}

struct EngineProfile
{
    std::uint32_t space;
    const char* fileName;
    cmsHPROFILE (*create)(cmsContext);
};

// The spaces that have a fallback. A new entry needs a create function that returns null on
// failure and a file name of its own, as the installed copy is found by that name.
const EngineProfile kEngineProfiles[] = {
    {CmsSignature::RGB, "NorvelEngineRGB.icc", CreateEngineRgbProfile},
    {CmsSignature::CMYK, "NorvelEngineCMYK.icc", CreateEngineCmykProfile},
    {CmsSignature::Lab, "NorvelEngineLab.icc", CreateEngineLabProfile},
};

// A fixed date keeps the installed files identical from run to run.
void FixDate(std::vector<std::uint8_t>& image)
{
    IccProfileHeader h = DecodeHeader(image.data());
    const std::uint16_t date[6] = {2024, 1, 1, 0, 0, 0};
    std::copy(std::begin(date), std::end(date), h.dateTime);
    EncodeHeaderFields(h, image.data());
    UpdateProfileId(image);
}

const EngineProfile* EngineProfileOf(std::uint32_t colorSpace, std::string* why)
{
    for (const auto& e : kEngineProfiles)
        if (e.space == colorSpace)
            return &e;
    if (why)
        *why = "the engine has no default profile for " + SignatureText(colorSpace);
    return nullptr;
}

} // namespace

std::filesystem::path EngineSettingsFile()
{
    return XdgFolder("XDG_CONFIG_HOME", ".config") / "Norvel" / "engine-defaults.conf";
}

std::filesystem::path EngineDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", ".local/share") / "Norvel" / "engine";
}

// The user's folder comes first, then two per system folder; empty and relative entries are
// skipped. With XDG_DATA_DIRS unset the list has five folders. Whether they exist is not tested.
std::vector<std::filesystem::path> SystemColorFolders()
{
    std::vector<std::filesystem::path> folders{XdgFolder("XDG_DATA_HOME", ".local/share") / "icc"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = (dirs && *dirs) ? dirs : "/usr/local/share:/usr/share";
    std::stringstream ss(list);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty() || dir[0] != '/')
            continue;
        folders.push_back(std::filesystem::path(dir) / "icc");
        folders.push_back(std::filesystem::path(dir) / "color" / "icc");
    }
    return folders;
}

bool RegisterDefaultProfile(std::uint32_t colorSpace, const std::filesystem::path& path, std::string* why)
{
    const std::string p = path.string();
    // The settings file holds one entry per line, so a line break in the path would split it.
    if (p.empty() || p.find_first_of("\r\n") != std::string::npos) {
        if (why)
            *why = "path cannot be stored";
        return false;
    }
    std::lock_guard lock(g_settingsMutex);
    auto values = ReadSettings();
    const std::string key = TrimmedSignature(colorSpace);
    // Nothing is written when the entry is unchanged. Otherwise the file is rewritten whole from
    // the map, so comments and section lines added by hand are not kept.
    if (values[key] == p)
        return true;
    values[key] = p;
    std::string text = "# Default profiles of the Norvel colour engine, by data colour space.\n";
    for (const auto& [k, v] : values)
        text += k + "=" + v + "\n";
    std::error_code ec;
    std::filesystem::create_directories(EngineSettingsFile().parent_path(), ec);
    return WriteFileAtomically(EngineSettingsFile(), text.data(), text.size(), why);
}

std::optional<std::filesystem::path> RegisteredDefaultProfile(std::uint32_t colorSpace)
{
    std::lock_guard lock(g_settingsMutex);
    const auto values = ReadSettings();
    const auto it = values.find(TrimmedSignature(colorSpace));
    if (it == values.end() || it->second.empty())
        return std::nullopt;
    return std::filesystem::path(it->second);
}

cmsHPROFILE CreateEngineRgbProfile(cmsContext context)
{
    // The sRGB primaries and curves from Little CMS, laid out as version 2.1.
    cmsHPROFILE src = cmsCreate_sRGBProfileTHR(context);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(context);
    bool ok = src && h;
    if (ok) {
        // The version comes first because cmsWriteTag picks the stored type of some tags by it.
        cmsSetProfileVersion(h, 2.1);
        cmsSetDeviceClass(h, cmsSigDisplayClass);
        cmsSetColorSpace(h, cmsSigRgbData);
        cmsSetPCS(h, cmsSigXYZData);
        cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
        const cmsTagSignature copied[] = {cmsSigMediaWhitePointTag, cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag,    cmsSigRedTRCTag,      cmsSigGreenTRCTag,
                                          cmsSigBlueTRCTag,         cmsSigChromaticAdaptationTag};
        // data belongs to src, which must stay open until the loop is done. One missing tag makes
        // the whole profile fail.
        for (cmsTagSignature sig : copied) {
            void* data = cmsReadTag(src, sig);
            ok = ok && data && cmsWriteTag(h, sig, data);
        }
        ok = ok && WriteTextTag(h, cmsSigProfileDescriptionTag, "Norvel Engine RGB (sRGB)");
        ok = ok && WriteTextTag(h, cmsSigCopyrightTag, "Copyright Norvel. No restrictions on use.");
    }
    if (src)
        cmsCloseProfile(src);
    if (!ok && h) {
        cmsCloseProfile(h);
        h = nullptr;
    }
    return h;
}

cmsHPROFILE CreateEngineCmykProfile(cmsContext context)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(context);
    if (!h)
        return nullptr;
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    bool ok = cmsWriteTag(h, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ*>(cmsD50_XYZ()));
    ok = ok && WriteTextTag(h, cmsSigProfileDescriptionTag, "Norvel Engine Generic CMYK");
    ok = ok && WriteTextTag(h, cmsSigCopyrightTag, "Copyright Norvel. No restrictions on use.");
    ok = ok && WriteClutTag(h, cmsSigAToB0Tag, 11, 4, 3, SampleCmykToLab);
    ok = ok && WriteClutTag(h, cmsSigBToA0Tag, 33, 3, 4, SampleLabToCmyk);
    // The three intents share one table in each direction, so links take the place of copies.
    ok = ok && cmsLinkTag(h, cmsSigAToB1Tag, cmsSigAToB0Tag) && cmsLinkTag(h, cmsSigAToB2Tag, cmsSigAToB0Tag);
    ok = ok && cmsLinkTag(h, cmsSigBToA1Tag, cmsSigBToA0Tag) && cmsLinkTag(h, cmsSigBToA2Tag, cmsSigBToA0Tag);
    if (!ok) {
        cmsCloseProfile(h);
        return nullptr;
    }
    return h;
}

cmsHPROFILE CreateEngineLabProfile(cmsContext context)
{
    cmsHPROFILE h = cmsCreateLab2ProfileTHR(context, nullptr);
    if (!h)
        return nullptr;
    // cmsCreateLab2ProfileTHR makes an abstract profile, which cannot stand for a colour space as
    // source or destination; the colour-space class can.
    cmsSetDeviceClass(h, cmsSigColorSpaceClass);
    // Little CMS writes only the forward table; the way back is the same identity.
    auto* forward = static_cast<cmsPipeline*>(cmsReadTag(h, cmsSigAToB0Tag));
    if (!forward || !cmsWriteTag(h, cmsSigBToA0Tag, forward)) {
        cmsCloseProfile(h);
        return nullptr;
    }
    // Writing null deletes the tag, which clears lcms2's own description before the engine's is
    // written.
    cmsWriteTag(h, cmsSigProfileDescriptionTag, nullptr);
    if (!WriteTextTag(h, cmsSigProfileDescriptionTag, "Norvel Engine Lab") ||
        !WriteTextTag(h, cmsSigCopyrightTag, "Copyright Norvel. No restrictions on use.")) {
        cmsCloseProfile(h);
        return nullptr;
    }
    return h;
}

// Works in a temporary context, and the profile is closed before that context is deleted. The
// bytes in image count only when the result is true.
bool EngineProfileImage(std::uint32_t colorSpace, std::vector<std::uint8_t>* image, std::string* why)
{
    const EngineProfile* entry = EngineProfileOf(colorSpace, why);
    if (!entry)
        return false;
    cmsContext ctx = cmsCreateContext(nullptr, nullptr);
    if (!ctx) {
        if (why)
            *why = "out of memory making the engine's profile " + std::string(entry->fileName);
        return false;
    }
    cmsHPROFILE h = entry->create(ctx);
    const bool made = h && SerializeProfile(h, nullptr, image);
    if (h)
        cmsCloseProfile(h);
    cmsDeleteContext(ctx);
    if (!made) {
        if (why)
            *why = "cannot make the engine's profile " + std::string(entry->fileName);
        return false;
    }
    FixDate(*image);
    return true;
}

bool EnsureEngineProfile(std::uint32_t colorSpace, std::filesystem::path* path, std::string* why)
{
    const EngineProfile* entry = EngineProfileOf(colorSpace, why);
    if (!entry)
        return false;
    const std::filesystem::path target = EngineDataFolder() / entry->fileName;
    std::lock_guard lock(g_installMutex);
    std::vector<std::uint8_t> existing;
    // An installed copy is kept if it can be read and validates; a missing or damaged one is built
    // again and written in its place. path is set only on success.
    if (ReadFileBytes(target, kMaxProfileBytes, &existing, nullptr) &&
        ValidateIccImage(existing.data(), existing.size(), nullptr, nullptr)) {
        *path = target;
        return true;
    }
    std::vector<std::uint8_t> image;
    if (!EngineProfileImage(colorSpace, &image, why))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (!WriteFileAtomically(target, image.data(), image.size(), why))
        return false;
    *path = target;
    return true;
}

} // namespace cms
