// The colourant tables of the printer types, the default N-colour profiles
// built from them, the per-type device transforms and curve sampling.
#include "printer/model/PrintDocCore.h"

#include "core/ColorValue.h"
#include "core/DefaultColorants.h"
#include "core/DefaultProfileFiles.h"
#include "core/EngineClient.h"
#include "core/MultichannelProfile.h"
#include "core/ProfileLink.h"
#include "engine/CmsError.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

// For PT_Existing the count follows the current colour space; for the other types it comes from
// the type alone.
int CProofPrintDocCore::GetChannelCount(int type)
{
    if (type == PT_Existing)
        return ColorSpaceChannelCount(GetColorSpaceSignature());
    return ChannelCountOfPrinterType(type);
}

// Looks up the built-in colourant of one channel, ignoring edits kept in the channel tables.
// Returns 1 on success; on 0 no output has been written. Each output pointer may be null.
int CProofPrintDocCore::GetDefaultColorantInfo(int type, int channel, std::string* name, ColorValue* color,
                                               int* custom)
{
    if (type < PT_RGBPrinter || type > PT_8Color || channel < 0 || channel >= ChannelCountOfPrinterType(type))
        return 0;
    std::string text;
    double lab[3] = {0, 0, 0};
    int flag = 0;
    if (!GetDefaultColorantEntry(type, channel, &text, lab, &flag))
        return 0;
    // Only the channels a user may define are custom: none of RGB,
    // CMYK or Hexachrome.
    if (type == PT_RGBPrinter || type == PT_CMYKPrinter || type == PT_Hexachrome)
        flag = 0;
    if (name)
        *name = text;
    if (color) {
        *color = ColorValue{};
        std::memcpy(color->channels, lab, sizeof lab);
        color->kind = ColorKind::LabDouble;
    }
    if (custom)
        *custom = flag;
    return 1;
}

// Builds the type's table afresh and stores it, replacing a kept one together with its edits.
// Names and Lab values come from the profile file if it opens with the expected colour space,
// otherwise from the built-in colourants. On null the kept table is untouched. The result points
// into m_channelTables, so a later rebuild of the type changes what it shows.
ppd_mcInfo* CProofPrintDocCore::GetChannelInfo(int type)
{
    const int n = GetChannelCount(type);
    if (n <= 0)
        return nullptr;
    std::string path;
    std::uint32_t expected = 0;
    int baseType = type;
    // An existing profile is read from its own file, and its colour space picks the printer type
    // whose built-in colourants serve as the fallback.
    if (type == PT_Existing) {
        path = m_editProfilePath;
        expected = GetColorSpaceSignature();
        baseType = PrinterTypeFromColorSpace(expected);
    } else {
        path = GetDefaultProfilePath(type);
        expected = ColorSpaceOfPrinterType(type);
    }
    ppd_mcInfo table(static_cast<size_t>(n));
    bool fromProfile = false;
    std::error_code ec;
    // RGB and CMYK skip the profile and use the built-in colourants, as does a type whose file is
    // missing.
    if (expected != CmsSignature::RGB && expected != CmsSignature::CMYK && !path.empty() &&
        std::filesystem::is_regular_file(path, ec) && m_pHost) {
        CMultichannelProfile profile;
        const std::string lab = m_pHost->GetDefaultProfile(CmsSignature::Lab);
        if (SUCCEEDED(profile.Open(path.c_str(), lab.c_str())) && profile.GetColorSpace() == expected) {
            for (int i = 0; i < n; ++i) {
                ppd_chanInfo& c = table[static_cast<size_t>(i)];
                double values[3];
                // Once the profile has been accepted, a channel without a name or Lab value fails
                // the whole call; there is no fallback to the built-in colourants at this point.
                if (!profile.GetChannelName(i, c.name) || !profile.GetColorantLab(i, values))
                    return nullptr;
                std::memcpy(c.lab, values, sizeof values);
                // The first four channels are not custom, nor are any of Hexachrome's. In another
                // table with eight channels, 4 to 7 are.
                c.custom = i >= 4 && baseType != PT_Hexachrome ? 1 : 0;
                c.changed = 0;
            }
            fromProfile = true;
        }
    }
    if (!fromProfile) {
        for (int i = 0; i < n; ++i) {
            ppd_chanInfo& c = table[static_cast<size_t>(i)];
            ColorValue color{};
            if (!GetDefaultColorantInfo(baseType, i, &c.name, &color, &c.custom))
                return nullptr;
            std::memcpy(c.lab, color.channels, sizeof c.lab);
            c.changed = 0;
        }
    }
    ppd_mcInfo& kept = m_channelTables[type];
    kept = std::move(table);
    return &kept;
}

// Returns the kept table and builds one only on first use. The colourant getters and setters below
// go through here so that edits survive between calls; GetChannelInfo would discard them.
ppd_mcInfo* CProofPrintDocCore::GetChannelTable(int type)
{
    auto it = m_channelTables.find(type);
    if (it != m_channelTables.end())
        return &it->second;
    return GetChannelInfo(type);
}

int CProofPrintDocCore::GetColorantInfo(int type, int channel, std::string* name, ColorValue* color, int* custom)
{
    ppd_mcInfo* table = GetChannelTable(type);
    if (!table || channel < 0 || channel >= static_cast<int>(table->size()))
        return 0;
    const ppd_chanInfo& c = (*table)[static_cast<size_t>(channel)];
    if (name)
        *name = c.name;
    if (color)
        *color = c.GetColor();
    if (custom)
        *custom = c.custom;
    return 1;
}

int CProofPrintDocCore::GetColorantCurve(int type, int channel, int* hueRange, int* saturationRange, int* curveSize,
                                         const double** points)
{
    ppd_mcInfo* table = GetChannelTable(type);
    if (!table || channel < 0 || channel >= static_cast<int>(table->size()))
        return 0;
    const ppd_chanInfo& c = (*table)[static_cast<size_t>(channel)];
    if (hueRange)
        *hueRange = c.hueRange;
    if (saturationRange)
        *saturationRange = c.saturationRange;
    if (curveSize)
        *curveSize = c.curveSize;
    // Hands out a pointer into the table, not a copy: curveSize pairs laid end to end. It shows
    // later edits of the channel and should be fetched again after the table is rebuilt.
    if (points)
        *points = c.curve[0];
    return 1;
}

int CProofPrintDocCore::SetColorantInfo(int type, int channel, const std::string& name, const double* lab)
{
    ppd_mcInfo* table = GetChannelTable(type);
    if (!table || channel < 0 || channel >= static_cast<int>(table->size()))
        return 0;
    ppd_chanInfo& c = (*table)[static_cast<size_t>(channel)];
    c.SetName(name);
    c.SetLab(lab);
    // UpdateDefaultProfile reads the same mark to decide whether the profile must be built again.
    if (c.changed)
        m_bDeviceTransformDirty = 1;
    return 1;
}

// A null argument leaves its part unchanged. Curve edits set neither the changed mark nor the
// dirty flag, so they do not cause a profile build by themselves; BuildDefaultProfile takes only
// names and Lab values from the table.
int CProofPrintDocCore::SetColorantCurve(int type, int channel, const int* hueRange, const int* saturationRange,
                                         const int* curveSize, const double* points)
{
    ppd_mcInfo* table = GetChannelTable(type);
    if (!table || channel < 0 || channel >= static_cast<int>(table->size()))
        return 0;
    ppd_chanInfo& c = (*table)[static_cast<size_t>(channel)];
    if (hueRange)
        c.hueRange = *hueRange;
    if (saturationRange)
        c.saturationRange = *saturationRange;
    if (curveSize) {
        // Limited to the room in the channel's curve before copying. The caller's points must hold
        // at least that many pairs. A size given without points changes only the size and keeps
        // the stored values.
        c.curveSize = std::clamp(*curveSize, 0, kMaxColorantCurve);
        if (c.curveSize > 0 && points)
            std::memcpy(c.curve, points, sizeof(double) * 2 * static_cast<size_t>(c.curveSize));
    }
    return 1;
}

// Rebuilds the type's profile file if a colourant was edited, then the objects that depend on it.
// The changed marks are saved and cleared first, and put back if either step fails. Types outside
// PT_Hexachrome to PT_8Color are not built: their marks are cleared and the call succeeds.
COutcome CProofPrintDocCore::UpdateDefaultProfile(int type)
{
    if (m_nProfileAction != kActionNewProfile)
        return COutcome::Failed("no new profile is being made");
    ppd_mcInfo* table = GetChannelTable(type);
    if (!table)
        return COutcome::Failed("the printer type has no colourant table");
    std::vector<int> wasChanged(table->size());
    bool any = false;
    for (size_t i = 0; i < table->size(); ++i) {
        wasChanged[i] = (*table)[i].changed;
        any = any || wasChanged[i];
        (*table)[i].changed = 0;
    }
    if (type < PT_Hexachrome || type > PT_8Color || !any)
        return COutcome::Done();
    // The worker reads a copy taken now: the table may change meanwhile.
    const ppd_mcInfo copy = *table;
    COutcome built = RunDefaultProfileBuild(type, copy, GetGenericProfilePath(type))
                         ? COutcome::Done()
                         : COutcome::Failed("the default profile could not be built");
    if (built.IsDone()) {
        const HRESULT hr = RebuildPerTypeObjects(type);
        if (FAILED(hr))
            built = COutcome::Failed(CmsLastError());
    }
    // The table is looked up again and its size compared, because it may have been replaced since
    // the marks were saved. Merging with or keeps a change made during the build as well.
    if (!built.IsDone()) {
        // The next attempt builds again instead of going on with the old file.
        if (ppd_mcInfo* again = GetChannelTable(type); again && again->size() == wasChanged.size())
            for (size_t i = 0; i < again->size(); ++i)
                (*again)[i].changed = (*again)[i].changed || wasChanged[i];
    }
    return built;
}

// Runs the build on its own thread but waits for it, which keeps everything the lambda captures by
// reference, hr included, alive until the build ends.
bool CProofPrintDocCore::RunDefaultProfileBuild(int type, const ppd_mcInfo& table, const std::string& path)
{
    HRESULT hr = E_FAIL;
    std::thread worker([&] { hr = BuildDefaultProfile(type, table, path); });
    worker.join();
    return SUCCEEDED(hr);
}

HRESULT CProofPrintDocCore::BuildDefaultProfile(int type, const ppd_mcInfo& table, const std::string& path,
                                                std::string* error)
{
    const int n = ChannelCountOfPrinterType(type);
    // The loop below indexes the table once for each of the type's channels, so a table of another
    // size is refused here.
    if (n <= 0 || static_cast<int>(table.size()) != n || path.empty()) {
        if (error)
            *error = "no colourant table for printer type " + std::to_string(type);
        return CmsFail(E_FAIL, "no colourant table for printer type " + std::to_string(type));
    }
    std::vector<ColorantEntry> colorants(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        colorants[static_cast<size_t>(i)].name = table[static_cast<size_t>(i)].name;
        std::memcpy(colorants[static_cast<size_t>(i)].lab, table[static_cast<size_t>(i)].lab,
                    sizeof colorants[0].lab);
    }
    return BuildColorantProfileFile(ColorSpaceOfPrinterType(type), colorants, path, error);
}

// ---- per-type transforms --------------------------------------------------------------

namespace {
constexpr std::int32_t kIntents[2] = {0, 0};
} // namespace

// The profiles every per-type transform ends in, opened once for a set of
// builds.
struct CProofPrintDocCore::DeviceTransformEnds
{
    // The loader both opens the profiles and links them, so it is kept with the ends for as long
    // as transforms are being built.
    CmsPtr<ICmsProfile> loader;
    CmsPtr<ICmsProfileObject> lab, rgb;
};

HRESULT CProofPrintDocCore::OpenTransformEnds(DeviceTransformEnds& ends)
{
    if (!m_pHost)
        return E_FAIL;
    CmsPtr<ICmsUnknown> cms;
    HRESULT hr = m_pHost->GetCmsObject(cms.Out());
    if (FAILED(hr) || !cms)
        return FAILED(hr) ? hr : CmsFail(E_FAIL, "the application has no colour engine");
    hr = CmsQueryRequired(cms.Get(), IID_ICmsProfile, ends.loader);
    if (SUCCEEDED(hr))
        hr = OpenProfileFile(ends.loader.Get(), m_pHost->GetDefaultProfile(CmsSignature::Lab), ends.lab.Out());
    if (SUCCEEDED(hr))
        hr = OpenProfileFile(ends.loader.Get(), GetGenericProfilePath(PT_RGBPrinter), ends.rgb.Out());
    return hr;
}

// Opens the type's profile once and links it to Lab, RGB or both; a null output skips that link.
// The ends must already be open. If the RGB link fails, toLab may already hold a transform that
// the caller has to release.
HRESULT CProofPrintDocCore::BuildTypeTransforms(DeviceTransformEnds& ends, int type, ICmsTranslator** toLab,
                                                ICmsTranslator** toRgb)
{
    CmsPtr<ICmsProfileObject> device;
    HRESULT hr = OpenProfileFile(ends.loader.Get(), GetGenericProfilePath(type), device.Out());
    if (SUCCEEDED(hr) && toLab)
        hr = LinkProfiles(ends.loader.Get(), {device.Get(), ends.lab.Get()}, kIntents, toLab);
    if (SUCCEEDED(hr) && toRgb)
        hr = LinkProfiles(ends.loader.Get(), {device.Get(), ends.rgb.Get()}, kIntents, toRgb);
    return hr;
}

// Builds a single transform for the caller and leaves the stored ones alone.
HRESULT CProofPrintDocCore::BuildDeviceTransform(int type, ICmsTranslator** out, bool toLab)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    DeviceTransformEnds ends;
    const HRESULT hr = OpenTransformEnds(ends);
    if (FAILED(hr))
        return hr;
    return BuildTypeTransforms(ends, type, toLab ? out : nullptr, toLab ? nullptr : out);
}

HRESULT CProofPrintDocCore::BuildAllDeviceTransforms()
{
    // The Lab and RGB ends are opened once for all fourteen.
    DeviceTransformEnds ends;
    HRESULT hr = OpenTransformEnds(ends);
    if (FAILED(hr))
        return hr;
    for (int type = PT_RGBPrinter; type <= PT_8Color; ++type) {
        const int k = type - PT_RGBPrinter;
        // The build writes straight into the slots, so the old transforms go first. If a type
        // fails, the earlier types have their new pair and the later ones still hold what they
        // had.
        ReleaseInterfacePtr(m_pTypeToLab[k]);
        ReleaseInterfacePtr(m_pTypeToRgb[k]);
        hr = BuildTypeTransforms(ends, type, &m_pTypeToLab[k], &m_pTypeToRgb[k]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Builds both transforms into locals and exchanges the stored pair only when both have succeeded,
// so a failure leaves the old pair in use. BuildAllDeviceTransforms works in place instead.
HRESULT CProofPrintDocCore::RebuildDeviceTransforms(int type)
{
    if (type < PT_RGBPrinter || type > PT_8Color)
        return CmsFail(E_FAIL, "printer type " + std::to_string(type) + " has no device transforms");
    CmsPtr<ICmsTranslator> lab, rgb;
    DeviceTransformEnds ends;
    HRESULT hr = OpenTransformEnds(ends);
    if (SUCCEEDED(hr))
        hr = BuildTypeTransforms(ends, type, lab.Out(), rgb.Out());
    if (FAILED(hr))
        return hr;
    const int k = type - PT_RGBPrinter;
    ReleaseInterfacePtr(m_pTypeToLab[k]);
    ReleaseInterfacePtr(m_pTypeToRgb[k]);
    // Detach passes the reference on to the member; without it the local pointer would release the
    // transform on return.
    m_pTypeToLab[k] = lab.Detach();
    m_pTypeToRgb[k] = rgb.Detach();
    return S_OK;
}

// Hands out the stored transform for the document's current printer type. The caller gets a
// reference of its own and must release it; the document keeps the stored one.
HRESULT CProofPrintDocCore::GetDeviceToRGBTransform(ICmsTranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const int type = m_nPrinterType;
    if (type < PT_RGBPrinter || type > PT_8Color || !m_pTypeToRgb[type - PT_RGBPrinter])
        return CmsFail(E_FAIL, "no device transform for printer type " + std::to_string(type));
    *out = CmsPtr<ICmsTranslator>::Share(m_pTypeToRgb[type - PT_RGBPrinter]).Detach();
    return S_OK;
}

// Works like GetDeviceToRGBTransform, but for the type passed in and not for the document's own.
HRESULT CProofPrintDocCore::GetDeviceToLabTransform(int type, ICmsTranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (type < PT_RGBPrinter || type > PT_8Color || !m_pTypeToLab[type - PT_RGBPrinter])
        return CmsFail(E_FAIL, "no device transform for printer type " + std::to_string(type));
    *out = CmsPtr<ICmsTranslator>::Share(m_pTypeToLab[type - PT_RGBPrinter]).Detach();
    return S_OK;
}

// Resamples a curve of 1 to 101 points with the printer model's interpolator. On success the
// caller owns the array and frees it with CmsTaskFree. On failure resultCount is not written, and
// result is set to null if both output pointers were given.
bool CProofPrintDocCore::InterpolateCurve(int count, const double* points, int sampleCount, int* resultCount,
                                          double** result)
{
    if (!result || !resultCount)
        return false;
    *result = nullptr;
    if (!points || count < 1 || count > 101 || sampleCount < 2)
        return false;
    CmsPtr<ICmsUnknown> model;
    if (FAILED(GetPrinterModel(model.Out())))
        return false;
    CmsPtr<ICmsCurveInterpolator> curve;
    if (FAILED(CmsQueryRequired(model.Get(), IID_ICmsInkParams, curve)))
        return false;
    // Goes in as the number of samples wanted and comes back as the number delivered, which is
    // what the caller receives.
    std::int32_t n = sampleCount;
    double* samples = nullptr;
    if (FAILED(curve->InterpolateCurve(count, points, &n, &samples)) || !samples) {
        // A failed call may still have allocated the array.
        CmsTaskFree(samples);
        return false;
    }
    *resultCount = n;
    *result = samples;
    return true;
}
