// The engine objects the document builds and caches (printer model, the two
// patch sets, the profile being updated, display transforms), the build
// parameters written into and read back from engine objects, and the
// hand-over of the measurements.
#include "printer/model/PrintDocCore.h"

#include "core/ColorValue.h"
#include "core/DisplayProfileInfo.h"
#include "core/EngineClient.h"
#include "core/PatchSetHelpers.h"
#include "core/ProfileLink.h"
#include "engine/CmsError.h"
#include "engine/CmsPrinterTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The loader of the application's engine object.
HRESULT GetLoader(IPrintDocHost* host, CmsPtr<ICmsProfile>& loader)
{
    // GetLoader goes from the host to its engine object and then to the engine's profile-loading
    // interface. An engine call that succeeds but leaves the pointer null counts as a failure, so
    // a caller that sees success can use the loader.
    if (!host)
        return CmsFail(E_FAIL, "the printer document has no owner");
    CmsPtr<ICmsUnknown> cms;
    HRESULT hr = host->GetCmsObject(cms.Out());
    if (FAILED(hr) || !cms)
        return FAILED(hr) ? hr : CmsFail(E_FAIL, "the application has no colour engine");
    return CmsQueryRequired(cms.Get(), IID_ICmsProfile, loader);
}

// A profile opened for a printer-profile object: the device class must be
// a printer's.
HRESULT OpenPrinterProfile(IPrintDocHost* host, const std::string& path, CmsPtr<ICmsProfileObject>& profile,
                           std::uint32_t* space)
{
    // The profile is opened first and its header checked afterwards, so profile can already be
    // filled when this fails on the device class. The return code decides. The colour space is
    // written only after the class test has passed, and a caller that has no use for it passes
    // null.
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = GetLoader(host, loader);
    if (FAILED(hr))
        return hr;
    hr = OpenProfileFile(loader.Get(), path, profile.Out());
    if (FAILED(hr))
        return hr;
    IccProfileHeader header{};
    hr = profile->GetProfileHeader(&header);
    if (FAILED(hr))
        return hr;
    if (header.deviceClass != CmsSignature::Printer)
        return CmsFail(E_FAIL, path + " is not a printer profile");
    if (space)
        *space = header.colorSpace;
    return S_OK;
}

} // namespace

// Opens a file without looking at its device class, so display or Lab profiles pass here as well.
// OpenPrinterProfile is the variant that insists on a printer profile.
HRESULT CProofPrintDocCore::OpenProfile(const std::string& path, ICmsProfileObject** out)
{
    CmsPtr<ICmsProfile> loader;
    const HRESULT hr = GetLoader(m_pHost, loader);
    return FAILED(hr) ? hr : OpenProfileFile(loader.Get(), path, out);
}

// Drops every cached engine object and marks its source dirty, so that the next getter builds it
// anew. The Lab transform has no dirty flag: its getter tests only the pointer, which makes the
// release here the thing that forces a new one.
void CProofPrintDocCore::ReleaseEngineObjects()
{
    ReleaseInterfacePtr(m_pDeviceTransform);
    ReleaseInterfacePtr(m_pColorTarget);
    ReleaseInterfacePtr(m_pLinearTarget);
    // The generation numbers belong to the two targets and tell the measurement set which target
    // received its readings, so they are cleared along with them.
    m_linearTargetGeneration = m_colorTargetGeneration = 0;
    ReleaseInterfacePtr(m_pExistingProfile);
    ReleaseInterfacePtr(m_pPrinterModel);
    ReleaseInterfacePtr(m_pLabTransform);
    m_bModelDirty = m_bLinearDirty = m_bColorDirty = m_bExistingDirty = 1;
    m_bDeviceTransformDirty = 1;
}

// ---- cached objects ------------------------------------------------------------------

HRESULT CProofPrintDocCore::GetPrinterModel(ICmsUnknown** out)
{
    // The model is reused while it is clean and the host reports no engine reset; otherwise it is
    // built again from the current colour space. The caller gets a reference of its own and must
    // release it, while the document keeps the cached one.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const bool reset = m_pHost && m_pHost->IsEngineReset();
    if (m_pPrinterModel && !m_bModelDirty && !reset) {
        *out = m_pPrinterModel;
        m_pPrinterModel->AddRef();
        return S_OK;
    }
    // The parameters follow from the colour space alone. CMYK gives 4 channels, a total ink of 4,
    // additive 0, and a maximum of 1.0 for the first four of the twelve entries with 0.0 for the
    // rest. RGB gives 3 channels, a total of 3 and additive -1.
    PrinterModelParams params{};
    const std::uint32_t space = GetColorSpaceSignature();
    const int n = ColorSpaceChannelCount(space);
    params.one = 1;
    params.connection = CmsSignature::Lab;
    params.deviceSpace = space;
    params.additive = space == CmsSignature::RGB ? -1 : 0;
    params.channels = n;
    params.totalInk = n;
    for (int i = 0; i < 12; ++i)
        params.channelMaximum[i] = i < n ? 1.0 : 0.0;
    ICmsProfileFile* session = nullptr;
    // Without a host the result stays S_OK and the session stays null, so the test below still
    // ends in the error about the missing engine.
    HRESULT hr = m_pHost ? m_pHost->GetCmsInterface(&session) : S_OK;
    if (FAILED(hr) || !session)
        return FAILED(hr) ? hr : CmsFail(E_FAIL, "the session has no colour engine");
    // The old model is given up only once a session is at hand, so a missing engine leaves it in
    // place. A profile built from the old model no longer matches from here on, hence the cleared
    // flag.
    ReleaseInterfacePtr(m_pPrinterModel);
    m_bProfileBuilt = 0;
    hr = session->CreatePrinterModel(&params, &m_pPrinterModel);
    // Success without an object is treated as a failure. The model then stays dirty, and the next
    // call tries again.
    if (FAILED(hr) || !m_pPrinterModel) {
        ReleaseInterfacePtr(m_pPrinterModel);
        m_bModelDirty = 1;
        return FAILED(hr) ? hr : E_FAIL;
    }
    m_bModelDirty = 0;
    // Both patch sets are derived from the model. Marking them dirty here makes their getters
    // rebuild them and not return sets that belong to the released model.
    m_bLinearDirty = 1;
    m_bColorDirty = 1;
    *out = m_pPrinterModel;
    m_pPrinterModel->AddRef();
    return S_OK;
}

// Gives the engine object for the profile being updated, with the same caching and reference rules
// as GetPrinterModel. The action is tested before the cache, so an object left from an earlier
// update is not handed out under another action.
HRESULT CProofPrintDocCore::GetExistingProfile(ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (m_nProfileAction != kActionUpdateProfile)
        return CmsFail(E_FAIL, "no profile is being updated");
    const bool reset = m_pHost && m_pHost->IsEngineReset();
    if (m_pExistingProfile && !m_bExistingDirty && !reset) {
        *out = m_pExistingProfile;
        m_pExistingProfile->AddRef();
        return S_OK;
    }
    if (m_editProfilePath.empty())
        return CmsFail(E_FAIL, "no profile to update was chosen");
    ICmsProfileFile* session = nullptr;
    HRESULT hr = m_pHost ? m_pHost->GetCmsInterface(&session) : E_FAIL;
    if (FAILED(hr) || !session)
        return FAILED(hr) ? hr : CmsFail(E_FAIL, "the session has no colour engine");
    // The file is opened and its class checked before the cached object is released. A wrong path
    // or a profile that is not a printer's therefore leaves the cached object as it was.
    CmsPtr<ICmsProfileObject> profile;
    std::uint32_t space = 0;
    hr = OpenPrinterProfile(m_pHost, m_editProfilePath, profile, &space);
    if (FAILED(hr))
        return hr;
    ReleaseInterfacePtr(m_pExistingProfile);
    m_bProfileBuilt = 0;
    hr = session->GetProfileModel(profile.Get(), 0, &m_pExistingProfile);
    if (FAILED(hr) || !m_pExistingProfile) {
        ReleaseInterfacePtr(m_pExistingProfile);
        m_bExistingDirty = 1;
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The colour space is taken over only when the engine has accepted the profile, so it always
    // describes the object stored beside it.
    m_existingColorSpace = space;
    m_bExistingDirty = 0;
    m_bLinearDirty = 1;
    m_bColorDirty = 1;
    *out = m_pExistingProfile;
    m_pExistingProfile->AddRef();
    return S_OK;
}

// The target comes from the printer model for a new profile and from the existing profile when one
// is updated with relinearization. Other kinds have no source to build it from. The caller owns
// the reference it receives.
HRESULT CProofPrintDocCore::GetLinearizationTarget(ICmsPatchSet** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const bool reset = m_pHost && m_pHost->IsEngineReset();
    const bool update = m_nProfileAction == kActionUpdateProfile && m_bDoReLinearize;
    // The dirty flag of the source in use is tested as well as the target's own. A source that is
    // waiting to be rebuilt makes the target stale even while m_bLinearDirty is still 0.
    const bool sourceDirty = update ? m_bExistingDirty : m_bModelDirty;
    if (m_pLinearTarget && !m_bLinearDirty && !sourceDirty && !reset) {
        *out = CmsPtr<ICmsPatchSet>::Share(m_pLinearTarget).Detach();
        return S_OK;
    }
    // GetColorTarget hands the linear readings over before it makes its patches, so a new linear
    // target calls for a new colour target too. The flag is set before the build and stays set if
    // the build fails.
    m_bColorDirty = 1;
    // The engine reads steps per channel from 5 on.
    const std::int32_t steps = std::max(m_nLinearSteps, 5);
    HRESULT hr;
    CmsPtr<ICmsPatchSet> set;
    if (m_nProfileAction == kActionNewProfile) {
        CmsPtr<ICmsUnknown> model;
        hr = GetPrinterModel(model.Out());
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsPrinterModel> printer;
        hr = CmsQueryRequired(model.Get(), IID_ICmsPrinterModel, printer);
        if (FAILED(hr))
            return hr;
        hr = printer->GetLinearizationTarget(&steps, set.Out());
    } else if (update) {
        CmsPtr<ICmsUnknown> existing;
        hr = GetExistingProfile(existing.Out());
        if (FAILED(hr))
            return hr;
        CmsPtr<ICmsPrinterProfile> profile;
        hr = CmsQueryRequired(existing.Get(), IID_ICmsPrinterProfile, profile);
        if (FAILED(hr))
            return hr;
        hr = profile->GetRelinearizationTarget(steps, set.Out());
    } else {
        return CmsFail(E_FAIL, "this kind of profile has no linearization target");
    }
    if (SUCCEEDED(hr) && !set)
        hr = E_FAIL;
    if (FAILED(hr))
        return hr;
    // The old target is released only when its successor is in hand. The new generation number
    // makes IsHandedOver answer for this target and not for the last one. The dirty flag is
    // cleared at the end because building the source object above may have set it again.
    ReleaseInterfacePtr(m_pLinearTarget);
    m_bProfileBuilt = 0;
    m_pLinearTarget = set.Detach();
    m_linearTargetGeneration = CPrintMeasurementSet::NextTargetGeneration();
    m_bLinearDirty = 0;
    *out = CmsPtr<ICmsPatchSet>::Share(m_pLinearTarget).Detach();
    return S_OK;
}

// The document keeps the ink limit in percent and the engine takes it as a sum of channel
// fractions: 320 becomes 3.2. The size field is left to the caller.
int CProofPrintDocCore::FillPatchSetParams(PatchSetParams* params)
{
    params->level = m_nPatchSetLevel;
    params->inkLimit = m_nPatchMaxInk / 100.0;
    return 0;
}

HRESULT CProofPrintDocCore::GetColorTarget(ICmsPatchSet** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The model is fetched before the cache is tested because rebuilding it sets m_bColorDirty.
    // Tested the other way round, a set from the old model could be returned.
    CmsPtr<ICmsUnknown> model;
    HRESULT hr = GetPrinterModel(model.Out());
    if (FAILED(hr))
        return hr;
    const bool reset = m_pHost && m_pHost->IsEngineReset();
    if (m_pColorTarget && !m_bColorDirty && !reset) {
        *out = CmsPtr<ICmsPatchSet>::Share(m_pColorTarget).Detach();
        return S_OK;
    }
    // With linearization on, the engine gets the linear readings before it is asked for colour
    // patches. The result is not looked at here, so the colour target is still requested when the
    // hand-over fails.
    if ((m_bDoLinearize && m_nProfileAction == kActionNewProfile) ||
        (m_bDoReLinearize && m_nProfileAction == kActionUpdateProfile))
        PushLinearDataToEngine();
    // The hand-over may have rebuilt the model.
    hr = GetPrinterModel(model.Out());
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsPrinterModel> printer;
    hr = CmsQueryRequired(model.Get(), IID_ICmsPrinterModel, printer);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsPatchSet> set;
    // Three levels name fixed charts with engine calls of their own; every other level is
    // generated from the level and the ink limit. Each case sets the scramble flag, even to 0,
    // because the model is cached and shared and would otherwise carry the flag of an earlier
    // request.
    switch (m_nPatchSetLevel) {
    case CmsPatchLevel::It873Extended:
        hr = printer->SetScrambleFlag(0);
        if (SUCCEEDED(hr))
            hr = printer->GetIt873Target(0, set.Out());
        break;
    case CmsPatchLevel::Eci2002:
        hr = printer->SetScrambleFlag(m_bScrambleColor);
        if (SUCCEEDED(hr))
            hr = printer->GetEci2002Target(0, set.Out());
        break;
    case CmsPatchLevel::It874:
        hr = printer->SetScrambleFlag(m_bScrambleColor);
        if (SUCCEEDED(hr))
            hr = printer->GetIt874Target(0, set.Out());
        break;
    default: {
        hr = printer->SetScrambleFlag(0);
        PatchSetParams params{};
        params.size = sizeof params;
        FillPatchSetParams(&params);
        if (SUCCEEDED(hr))
            hr = printer->GetColorTarget(&params, set.Out());
        break;
    }
    }
    if (SUCCEEDED(hr) && !set)
        hr = E_FAIL;
    if (FAILED(hr))
        return hr;
    // As with the linear target, the swap happens only after success and brings a new generation
    // number, so readings given to the old set are stored again in this one. Clearing
    // m_bColorDirty has to come after the hand-over and the model calls above, which can set it.
    ReleaseInterfacePtr(m_pColorTarget);
    m_bProfileBuilt = 0;
    m_pColorTarget = set.Detach();
    m_colorTargetGeneration = CPrintMeasurementSet::NextTargetGeneration();
    m_bColorDirty = 0;
    *out = CmsPtr<ICmsPatchSet>::Share(m_pColorTarget).Detach();
    return S_OK;
}

// Counts the patches a level and ink limit would give by requesting a temporary set; the cached
// colour target is not replaced. The two arguments override what FillPatchSetParams took from the
// document. Any failure gives 0. Fetching the model may still rebuild it and so mark both targets
// dirty.
int CProofPrintDocCore::CountColorPatches(int level, int inkPercent)
{
    PatchSetParams params{};
    params.size = sizeof params;
    FillPatchSetParams(&params);
    params.level = level;
    params.inkLimit = inkPercent / 100.0;
    CmsPtr<ICmsUnknown> model;
    if (FAILED(GetPrinterModel(model.Out())))
        return 0;
    CmsPtr<ICmsPrinterModel> printer;
    if (FAILED(CmsQueryRequired(model.Get(), IID_ICmsPrinterModel, printer)))
        return 0;
    CmsPtr<ICmsPatchSet> set;
    std::int32_t count = 0;
    if (FAILED(printer->GetColorTarget(&params, set.Out())) || !set || FAILED(set->GetCount(&count)))
        return 0;
    return std::max(count, 0);
}

// ---- parameters ----------------------------------------------------------------------

HRESULT CProofPrintDocCore::SetEngineParameters(ICmsUnknown* object)
{
    // Writes the document's settings in three groups: ink, extra colourants, then table and
    // rendering options. The first failing call ends it, and what was written before stays in the
    // object, so a caller should not go on with an object for which this failed.
    if (!object)
        return E_POINTER;
    HRESULT hr = S_OK;
    // RGB has no ink settings, so the ink interface is not even asked for. In the other spaces
    // channel 3 is black.
    if (!IsRGB()) {
        CmsPtr<ICmsInkParams> ink;
        hr = CmsQueryRequired(object, IID_ICmsInkParams, ink);
        if (FAILED(hr))
            return hr;
        hr = ink->SetInkLimit(m_nMaxInk);
        if (SUCCEEDED(hr))
            hr = ink->SetChannelLimit(3, m_nMaxBlackInk);
        if (SUCCEEDED(hr)) {
            // The size is held to the array's capacity, so the engine is not told of more points
            // than the member can hold. With no custom points it gets a size of 0 and a null
            // pointer, the same request GetDefaultBlackCurve uses to obtain the engine's own
            // curve.
            const int size = std::clamp(m_nCustomBlackCurveSize, 0, kBlackCurveCapacity);
            hr = ink->SetBlackGeneration(m_nBlackGenSelection, size, size > 0 ? m_customBlackCurve[0] : nullptr);
        }
        if (SUCCEEDED(hr)) {
            // One number carries both methods. GCR is spread over 0 to 99, running backwards: 0
            // percent gives 99, 75 percent gives 24.75 and 100 percent gives 0. That leaves
            // exactly 100 free to mean UCR, which ReadEngineParameters relies on.
            const double k = m_bUseUCR ? 100.0 : (100 - m_nGCRPercent) * 99.0 / 100.0;
            hr = ink->SetBlackOptions(m_bAutoBlack, m_bPreserveGamut, k, 0.0);
        }
        if (FAILED(hr))
            return hr;
        if (IsMultiChannel()) {
            CmsPtr<ICmsColorantNames> names;
            hr = CmsQueryRequired(object, IID_ICmsColorantNames, names);
            if (FAILED(hr))
                return hr;
            const int type = GetSelectedPrinterType();
            const int n = GetChannelCount(type);
            // Names go to all channels, but only for a new profile; an existing one keeps its own.
            // The ranges and curves concern just the channels after the first four, so with seven
            // channels they are set for 4, 5 and 6.
            for (int i = 0; i < n; ++i) {
                if (m_nProfileAction == kActionNewProfile) {
                    std::string name;
                    if (!GetColorantInfo(type, i, &name))
                        return CmsFail(E_FAIL, "colourant " + std::to_string(i) + " has no name");
                    const std::u16string u = AnsiToWide(name);
                    names->SetColorantName(i, u.c_str()); // a name the engine refuses keeps its own
                }
                if (i < 4)
                    continue;
                int hue = 0, saturation = 0, size = 0;
                const double* points = nullptr;
                if (!GetColorantCurve(type, i, &hue, &saturation, &size, &points))
                    return CmsFail(E_FAIL, "colourant " + std::to_string(i) + " has no curve");
                // The argument order changes here: GetColorantCurve delivers hue before
                // saturation, while the engine takes saturation first. ReadEngineParameters has to
                // keep to the same order.
                hr = ink->SetColorantRanges(i, saturation, hue);
                if (SUCCEEDED(hr))
                    hr = ink->SetColorantCurve(i, 7, size, points);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    CmsPtr<ICmsBuildParams> build;
    hr = CmsQueryRequired(object, IID_ICmsBuildParams, build);
    if (FAILED(hr))
        return hr;
    // A link takes its two preserve options from the document but has contrast and saturation
    // fixed at 50. The other kinds use the document's values and also set paper neutralization,
    // grey axis and intent.
    if (m_nProfileAction == kActionDeviceLink) {
        hr = build->SetLinkPreserveBlack(m_bLinkPreserveBlack);
        if (SUCCEEDED(hr))
            hr = build->SetLinkPreservePaper(m_bLinkPreservePaper);
        if (SUCCEEDED(hr))
            hr = build->SetContrast(50.0);
        if (SUCCEEDED(hr))
            hr = build->SetSaturation(50.0);
    } else {
        hr = build->SetNeutralizePaper(m_bNeutralizePaper);
        if (SUCCEEDED(hr))
            hr = build->SetContrast(m_nContrastBoost);
        if (SUCCEEDED(hr))
            hr = build->SetSaturation(m_nSaturationBoost);
        if (SUCCEEDED(hr))
            hr = build->SetGrayAxis(m_nColorBalanceBlend);
        if (SUCCEEDED(hr))
            hr = build->SetIntent(GetIntentSelection());
    }
    if (FAILED(hr))
        return hr;
    hr = build->SetTableSize(m_nTableSize);
    if (FAILED(hr))
        return hr;
    // Sizes 3 and 5 also need a mode set through a second interface, which is queried from the
    // build interface after the plain size has been accepted.
    if (m_nTableSize == 3 || m_nTableSize == 5) {
        CmsPtr<ICmsTableParams> table;
        hr = CmsQueryRequired(build.Get(), IID_ICmsTableParams, table);
        if (SUCCEEDED(hr))
            hr = table->SetTableSizeMode(m_nTableSize);
        if (FAILED(hr))
            return hr;
    }
    return build->SetPrecision(m_nTableValueSize == 8 ? 0 : 1);
}

// The counterpart of SetEngineParameters: it fills the document's members from an engine object
// and returns 1 on success. It reads only for an update that keeps the profile's linearization or
// for a device link. Members are set group by group, so a return of 0 can leave earlier groups
// already changed.
int CProofPrintDocCore::ReadEngineParameters(ICmsUnknown* settings)
{
    if (!settings)
        return 0;
    const bool update = m_nProfileAction == kActionUpdateProfile && !m_bDoReLinearize;
    if (!update && m_nProfileAction != kActionDeviceLink)
        return 0;
    auto round = [](double v) { return static_cast<int>(std::lround(v)); };
    if (!IsRGB()) {
        CmsPtr<ICmsInkParams> ink;
        if (FAILED(CmsQueryRequired(settings, IID_ICmsInkParams, ink)))
            return 0;
        // All ink values are read into locals before the first member is written, so a failing
        // getter leaves this group untouched.
        double inkLimit = 0, blackLimit = 0, k = 0, second = 0;
        BOOL autoBlack = 0, preserve = 0;
        if (FAILED(ink->GetInkLimit(&inkLimit)) || FAILED(ink->GetChannelLimit(3, &blackLimit)) ||
            FAILED(ink->GetBlackOptions(&autoBlack, &preserve, &k, &second)))
            return 0;
        m_nMaxInk = round(inkLimit);
        m_nMaxBlackInk = round(blackLimit);
        m_bAutoBlack = autoBlack ? 1 : 0;
        m_bPreserveGamut = preserve ? 1 : 0;
        // The exact comparison works because UCR is written as precisely 100.0 and GCR does not go
        // above 99. UCR carries no percentage, so GCR falls back to 75. Otherwise the formula is
        // turned round: 24.75 gives (99 - 24.75) * 100 / 99 = 75. The tiny addend keeps a result
        // just below a whole number from being cut to the one beneath it.
        m_bUseUCR = k == 100.0;
        if (m_bUseUCR)
            m_nGCRPercent = 75;
        else
            m_nGCRPercent = static_cast<int>(std::clamp((99.0 - k) * 100.0 / 99.0, 0.0, 100.0) + 1e-9);
        std::int32_t selection = 0, count = 0;
        // The engine allocates the points, and they are freed with CmsTaskFree on the failing path
        // as well as after the copy.
        double* points = nullptr;
        if (FAILED(ink->GetBlackGeneration(&selection, &count, &points))) {
            CmsTaskFree(points);
            return 0;
        }
        m_nBlackGenSelection = selection;
        // The count comes from the engine, so it is limited before the copy into the fixed array.
        // Each point is a pair of doubles: 5 points take 80 bytes.
        const int size = std::clamp(static_cast<int>(count), 0, kMaxBlackCurveUser);
        if (points && size > 0)
            std::memcpy(m_customBlackCurve, points, sizeof(double) * 2 * static_cast<size_t>(size));
        CmsTaskFree(points);
        // A null pointer counts as no curve, whatever the count said. The first and last index
        // span the whole curve: 5 points give 0 to 4, and an empty curve gives 0 and 0.
        m_nCustomBlackCurveSize = points ? size : 0;
        m_nCustomBlackCurveFirst = 0;
        m_nCustomBlackCurveLast = std::max(m_nCustomBlackCurveSize - 1, 0);

        if (IsMultiChannel()) {
            // The table kept under PT_Existing is dropped so that it cannot carry values from a
            // profile read earlier. GetChannelTable must then deliver a table for the selected
            // type before any curve is stored.
            m_channelTables.erase(PT_Existing);
            const int type = GetSelectedPrinterType();
            if (!GetChannelTable(type))
                return 0;
            const int n = GetChannelCount(type);
            for (int i = 4; i < n; ++i) {
                double saturation = 0, hue = 0;
                std::int32_t kind = 0, pointCount = 0;
                double* curve = nullptr;
                if (FAILED(ink->GetColorantRanges(i, &saturation, &hue)) ||
                    FAILED(ink->GetColorantCurve(i, &kind, &pointCount, &curve))) {
                    CmsTaskFree(curve);
                    return 0;
                }
                const int h = round(hue), s = round(saturation);
                const int c = std::clamp(static_cast<int>(pointCount), 0, kMaxColorantCurve);
                // A curve without points is passed on as null count and null points, so that only
                // hue and saturation are supplied.
                if (c > 0 && curve)
                    SetColorantCurve(type, i, &h, &s, &c, curve);
                else
                    SetColorantCurve(type, i, &h, &s, nullptr, nullptr);
                CmsTaskFree(curve);
            }
        }
    }
    CmsPtr<ICmsBuildParams> build;
    if (FAILED(CmsQueryRequired(settings, IID_ICmsBuildParams, build)))
        return 0;
    BOOL neutral = 0;
    if (FAILED(build->GetNeutralizePaper(&neutral)))
        return 0;
    m_bNeutralizePaper = neutral ? 1 : 0;
    // These values are not read for a link because SetEngineParameters gives links fixed contrast
    // and saturation and sends no grey axis or intent. The members keep what they had.
    if (m_nProfileAction != kActionDeviceLink) {
        double contrast = 0, saturation = 0, gray = 0;
        std::int32_t intent = 0;
        if (FAILED(build->GetContrast(&contrast)) || FAILED(build->GetSaturation(&saturation)) ||
            FAILED(build->GetGrayAxis(&gray)) || FAILED(build->GetIntent(&intent)))
            return 0;
        m_nContrastBoost = round(contrast);
        m_nSaturationBoost = round(saturation);
        m_nColorBalanceBlend = round(gray);
        m_nRenderingIntent = intent;
    }
    std::int32_t tableSize = 0, precision = 0;
    if (FAILED(build->GetTableSize(&tableSize)) || FAILED(build->GetPrecision(&precision)))
        return 0;
    m_nTableSize = tableSize;
    m_nTableValueSize = precision ? 16 : 8;
    CmsPtr<ICmsPrinterSettings> printer;
    if (FAILED(CmsQueryRequired(settings, IID_ICmsPrinterSettings, printer)))
        return 0;
    PrinterSettingsRecord record{};
    record.size = sizeof record;
    if (FAILED(printer->GetSettings(&record)))
        return 0;
    double target = 0;
    // The patch ink limit is taken from byte 216 of the record. Copying the bytes avoids reading a
    // double through a cast pointer, with its alignment and aliasing rules.
    std::memcpy(&target, reinterpret_cast<const unsigned char*>(&record) + 216, sizeof target);
    // A value that is not finite leaves the member alone. The clamp keeps the conversion to int in
    // range, and the addend makes up for rounding: 2.3 * 100 comes out just under 230 and would be
    // cut to 229.
    if (std::isfinite(target))
        m_nPatchMaxInk = static_cast<int>(std::clamp(target * 100.0 + 1e-9, -1e6, 1e6));
    return 1;
}

COutcome CProofPrintDocCore::LoadSettingsFromProfile()
{
    // Relinearizing is excluded because ReadEngineParameters refuses to read in that case, just as
    // ApplyUpdateParameters writes nothing then.
    if (m_nProfileAction != kActionUpdateProfile || m_bDoReLinearize)
        return COutcome::Failed("no profile is being updated with its own settings");
    CmsPtr<ICmsUnknown> existing;
    HRESULT hr = GetExistingProfile(existing.Out());
    CmsPtr<ICmsPrinterSettings> settings;
    if (SUCCEEDED(hr))
        hr = CmsQueryRequired(existing.Get(), IID_ICmsPrinterSettings, settings);
    if (FAILED(hr))
        return COutcome::FromEngine(hr);
    if (!ReadEngineParameters(settings.Get()))
        return COutcome::Failed("the profile's settings cannot be read");
    m_bUpdatePrintOptionsSetup = 1;
    return COutcome::Done();
}

// Takes the starting settings of a link from the chosen printer profile. The engine object is a
// local one, released on return, so neither m_pExistingProfile nor any dirty flag is touched. Each
// step runs only if the one before succeeded, which lets a single test report the first error.
COutcome CProofPrintDocCore::LoadSettingsFromLinkProfile()
{
    if (m_nProfileAction != kActionDeviceLink || m_printLinkProfile.empty())
        return COutcome::Failed("no printer profile was chosen for the link");
    ICmsProfileFile* session = nullptr;
    HRESULT hr = m_pHost ? m_pHost->GetCmsInterface(&session) : E_FAIL;
    if (SUCCEEDED(hr) && !session)
        hr = CmsFail(E_FAIL, "the session has no colour engine");
    CmsPtr<ICmsProfileObject> profile;
    if (SUCCEEDED(hr))
        hr = OpenPrinterProfile(m_pHost, m_printLinkProfile, profile, nullptr);
    CmsPtr<ICmsUnknown> object;
    if (SUCCEEDED(hr))
        hr = session->GetProfileModel(profile.Get(), 0, object.Out());
    if (SUCCEEDED(hr) && !object)
        hr = CmsFail(E_FAIL, "the profile has no printer model");
    CmsPtr<ICmsPrinterSettings> settings;
    if (SUCCEEDED(hr))
        hr = CmsQueryRequired(object.Get(), IID_ICmsPrinterSettings, settings);
    if (FAILED(hr))
        return COutcome::FromEngine(hr);
    if (!ReadEngineParameters(settings.Get()))
        return COutcome::Failed("the profile's settings cannot be read");
    m_bUpdatePrintOptionsSetup = 1;
    return COutcome::Done();
}

HRESULT CProofPrintDocCore::CreateLinkObject(ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ICmsProfileFile* session = nullptr;
    HRESULT hr = m_pHost ? m_pHost->GetCmsInterface(&session) : E_FAIL;
    if (FAILED(hr) || !session)
        return FAILED(hr) ? hr : E_FAIL;
    CmsPtr<ICmsUnknown> link;
    hr = session->CreateLinkObject(link.Out());
    if (SUCCEEDED(hr) && !link)
        hr = E_FAIL;
    if (FAILED(hr))
        return hr;
    // The link reaches the caller only with all its parameters set. If one is refused, the local
    // pointer releases the half-configured object and out stays null.
    hr = SetEngineParameters(link.Get());
    if (SUCCEEDED(hr))
        *out = link.Detach();
    return hr;
}

HRESULT CProofPrintDocCore::ApplyBuildParameters(ICmsUnknown* builder) { return SetEngineParameters(builder); }

HRESULT CProofPrintDocCore::ApplyUpdateParameters(ICmsUnknown* builder)
{
    if (m_nProfileAction != kActionUpdateProfile)
        return CmsFail(E_FAIL, "no profile is being updated");
    // An update that relinearizes leaves the profile's own build parameters alone, so there is
    // nothing to write and this is a success.
    if (m_bDoReLinearize)
        return S_OK;
    CmsPtr<ICmsPrinterSettings> settings;
    const HRESULT hr = CmsQueryRequired(builder, IID_ICmsPrinterSettings, settings);
    return FAILED(hr) ? hr : SetEngineParameters(settings.Get());
}

// Hands back the engine's own curve for a selection as an array of count pairs made with new[],
// which the caller must free with delete[]. On failure the count is 0 and the pointer null. The
// request goes through the cached model, which is left with this selection and no custom points
// until parameters are applied to it again.
int CProofPrintDocCore::GetDefaultBlackCurve(int selection, int* count, double** points)
{
    if (count)
        *count = 0;
    if (points)
        *points = nullptr;
    if (!count || !points)
        return 0;
    CmsPtr<ICmsUnknown> model;
    CmsPtr<ICmsInkParams> ink;
    if (FAILED(GetPrinterModel(model.Out())) || FAILED(CmsQueryRequired(model.Get(), IID_ICmsInkParams, ink)))
        return 0;
    std::int32_t kept = 0, n = 0;
    double* engine = nullptr;
    // Setting the selection without points and reading it back yields the engine's curve. A count
    // outside 0 to kBlackCurveCapacity, or points missing despite a positive count, is rejected
    // before anything is allocated.
    if (FAILED(ink->SetBlackGeneration(selection, 0, nullptr)) ||
        FAILED(ink->GetBlackGeneration(&kept, &n, &engine)) || n < 0 || n > kBlackCurveCapacity ||
        (n > 0 && !engine)) {
        CmsTaskFree(engine);
        return 0;
    }
    // At least one pair is allocated, so even an empty curve returns a pointer that is not null.
    auto* copy = new double[2 * static_cast<size_t>(std::max<std::int32_t>(n, 1))];
    if (n > 0)
        std::memcpy(copy, engine, sizeof(double) * 2 * static_cast<size_t>(n));
    CmsTaskFree(engine);
    *count = n;
    *points = copy;
    return 1;
}

// Walks from the existing profile to its curves object and from there to the data. Since it starts
// with GetExistingProfile, it works only while a profile is being updated. The intermediate
// objects are released on return.
HRESULT CProofPrintDocCore::GetLinearizationCurveData(ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CmsPtr<ICmsUnknown> existing;
    HRESULT hr = GetExistingProfile(existing.Out());
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsPrinterProfile> profile;
    hr = CmsQueryRequired(existing.Get(), IID_ICmsPrinterProfile, profile);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsUnknown> curves;
    hr = profile->GetLinearizationCurves(curves.Out());
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsLinearizationCurves> object;
    hr = CmsQueryRequired(curves.Get(), IID_ICmsLinearizationCurves, object);
    return FAILED(hr) ? hr : object->GetCurveData(1, out);
}

// ---- display transforms --------------------------------------------------------------

namespace {

HRESULT MakeTransform(IPrintDocHost* host, const std::string& first, const std::string& second,
                      const std::int32_t intents[2], ICmsTranslator** out)
{
    CmsPtr<ICmsProfile> loader;
    // A null host is turned into an error here, so GetDeviceDisplayTransform can pass its host on
    // untested.
    HRESULT hr = GetLoader(host, loader);
    if (FAILED(hr))
        return hr;
    return LinkProfileFiles(loader.Get(), first, second, intents, out);
}

} // namespace

HRESULT CProofPrintDocCore::GetDeviceDisplayTransform(ICmsTranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const bool reset = m_pHost && m_pHost->IsEngineReset();
    // The cached transform also depends on the printer type it was made for. Choosing another type
    // rebuilds it even when nobody set the dirty flag.
    if (m_pDeviceTransform && !m_bDeviceTransformDirty && !reset && m_nDeviceTransformType == m_nPrinterType) {
        *out = CmsPtr<ICmsTranslator>::Share(m_pDeviceTransform).Detach();
        return S_OK;
    }
    // A new profile does not exist yet, so its device colours are shown through the default
    // profile of the printer type. An update uses the profile being edited.
    std::string device;
    if (m_nProfileAction == kActionNewProfile)
        device = GetDefaultProfilePath(m_nPrinterType);
    else if (m_nProfileAction == kActionUpdateProfile)
        device = m_editProfilePath;
    else
        return CmsFail(E_FAIL, "a device link has no device colours to show");
    std::string display = m_pHost ? m_pHost->GetDisplayProfile() : std::string();
    if (display.empty() && m_pHost)
        display = m_pHost->GetDefaultProfile(CmsSignature::RGB);
    const std::int32_t intents[2] = {0, 0};
    CmsPtr<ICmsTranslator> made;
    // The transform is made in a local pointer first. On failure the old one stays cached, and the
    // conditions that made it stale still hold, so the next call tries again.
    const HRESULT hr = MakeTransform(m_pHost, device, display, intents, made.Out());
    if (FAILED(hr))
        return hr;
    ReleaseInterfacePtr(m_pDeviceTransform);
    m_pDeviceTransform = made.Detach();
    m_bDeviceTransformDirty = 0;
    m_nDeviceTransformType = m_nPrinterType;
    *out = CmsPtr<ICmsTranslator>::Share(m_pDeviceTransform).Detach();
    return S_OK;
}

HRESULT CProofPrintDocCore::GetLabDisplayTransform(ICmsTranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The pointer is the only test: once made, this transform serves until ReleaseEngineObjects
    // drops it.
    if (m_pLabTransform) {
        *out = CmsPtr<ICmsTranslator>::Share(m_pLabTransform).Detach();
        return S_OK;
    }
    if (!m_pHost)
        return E_FAIL;
    std::string display = m_pHost->GetDisplayProfile();
    if (display.empty())
        display = m_pHost->GetDefaultProfile(CmsSignature::RGB);
    const std::int32_t intents[2] = {3, 0};
    const HRESULT hr = MakeTransform(m_pHost, m_pHost->GetDefaultProfile(CmsSignature::Lab), display, intents,
                                     &m_pLabTransform);
    // The call above writes straight into the member, so it is cleared on failure; otherwise the
    // pointer test could hand out the result of a failed call next time.
    if (FAILED(hr)) {
        ReleaseInterfacePtr(m_pLabTransform);
        return hr;
    }
    *out = CmsPtr<ICmsTranslator>::Share(m_pLabTransform).Detach();
    return S_OK;
}

namespace {

void HighBytes(const ColorValue& result, unsigned char out[3])
{
    // Keeps the upper byte of each 16-bit channel and drops the lower one without rounding: 65535
    // gives 255, and 0x80FF gives 128.
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<unsigned char>(ColorValueGet16(result, k) >> 8);
}

} // namespace

int CProofPrintDocCore::DeviceToDisplayRGB(unsigned char out[3], const ColorValue& device)
{
    // The output starts as black, so a caller that ignores a return of 0 still has defined bytes.
    out[0] = out[1] = out[2] = 0;
    CmsPtr<ICmsTranslator> transform;
    if (FAILED(GetTypeDisplayTransform(transform.Out())) || !transform)
        return 0;
    ColorValue result{};
    if (FAILED(transform->TranslateColors(&device, 1, &result, 1)))
        return 0;
    HighBytes(result, out);
    return 1;
}

// Both outcomes leave a usable colour in out. A return of 1 means it went through the display
// profile, 0 that it was only approximated, so 0 is not a sign of missing output. The transform
// takes Lab in its 16-bit form, hence the conversion first.
int CProofPrintDocCore::LabToDisplayRGB(unsigned char out[3], const ColorValue& lab)
{
    out[0] = out[1] = out[2] = 0;
    CmsPtr<ICmsTranslator> transform;
    ColorValue lab16{};
    ColorValue result{};
    if (SUCCEEDED(GetLabDisplayTransform(transform.Out())) && transform && LabToLab16(&lab16, &lab) &&
        SUCCEEDED(transform->TranslateColors(&lab16, 1, &result, 1))) {
        HighBytes(result, out);
        return 1;
    }
    // Without a transform the colour is still shown, through gamma 2.2.
    double values[3] = {0, 0, 0};
    std::memcpy(values, lab.channels, sizeof values);
    double rgb[3] = {0, 0, 0};
    // Lab values that are not finite skip the conversion and leave the colour black.
    if (std::isfinite(values[0]) && std::isfinite(values[1]) && std::isfinite(values[2]))
        LabToRgbValues(values, rgb);
    // Converting a double outside the byte range is undefined in C++, so each channel is checked
    // and clamped first: 300 becomes 255, -5 becomes 0, and 127.9 is cut to 127.
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<unsigned char>(std::clamp(std::isfinite(rgb[k]) ? rgb[k] : 0.0, 0.0, 255.0));
    return 0;
}

// ---- hand-over ------------------------------------------------------------------------

HRESULT CProofPrintDocCore::PushLinearDataToEngine()
{
    // The chart is built on demand. A build that reports success without leaving a chart is still
    // an error, because there would be no patches to compare.
    if (!m_pLinearChart) {
        const HRESULT built = BuildLinearizationTarget(nullptr);
        if (FAILED(built))
            return built;
        if (!m_pLinearChart)
            return CmsFail(E_FAIL, "no linearization chart");
    }
    int count = 0;
    std::uint32_t space = 0;
    ColorValue* patches = nullptr;
    GetLinearPatches(&count, &space, &patches);
    CmsPtr<ICmsPatchSet> set;
    HRESULT hr = GetLinearizationTarget(set.Out());
    if (FAILED(hr))
        return hr;
    // The document's patches are compared with the engine's set before any reading is stored, so
    // readings of one chart do not end up in the set of another.
    if (count > 0 && patches) {
        hr = VerifyPatchSetColors(set.Get(), count, space, patches, 2.0, 0, 0);
        if (FAILED(hr))
            return hr;
    }
    const auto kind = CPrintMeasurementSet::Kind::Linear;
    const int measured = m_measurements.Count(kind);
    // The generation is read after GetLinearizationTarget, which may just have made a new target.
    // Readings already stored in this very target are skipped; after a rebuild the number differs
    // and they are written again.
    if (measured > 0 && !m_measurements.IsHandedOver(kind, m_linearTargetGeneration)) {
        std::int32_t inSet = 0;
        hr = set->GetCount(&inSet);
        if (FAILED(hr))
            return hr;
        // A partly measured chart is accepted: 40 readings for a set of 100 store 40, and 120
        // readings store 100.
        const int n = std::min<int>(measured, inSet);
        // The engine call reorders in place and back: it gets its own copy.
        const std::span<const double> readings = m_measurements.Readings(kind);
        std::vector<double> lab(readings.begin(), readings.end());
        m_measurements.CountWrite(kind);
        hr = StorePatchSetLab(set.Get(), n, lab.data(), 0, 0);
        if (FAILED(hr))
            return hr;
        m_measurements.MarkHandedOver(kind, m_linearTargetGeneration);
    }
    return S_OK;
}

// Stores a page of readings from the start of the target, three doubles per patch, then lets
// PushLinearDataToEngine bring the target in line with the document. The return value is that of
// this last step; a page that could not be stored only causes the document's readings to be
// written again.
HRESULT CProofPrintDocCore::PushLinearPageToEngine(std::span<const double> page)
{
    const auto kind = CPrintMeasurementSet::Kind::Linear;
    const int patches = static_cast<int>(page.size() / 3);
    CmsPtr<ICmsPatchSet> set;
    std::int32_t inSet = 0;
    if (patches > 0 && SUCCEEDED(GetLinearizationTarget(set.Out())) && set && SUCCEEDED(set->GetCount(&inSet)) &&
        inSet > 0) {
        const int n = std::min<int>(patches, inSet);
        // The engine call reorders in place and back: it gets its own copy.
        std::vector<double> lab(page.begin(), page.begin() + 3 * static_cast<std::ptrdiff_t>(n));
        m_measurements.CountWrite(kind);
        const bool written = SUCCEEDED(StorePatchSetLab(set.Get(), n, lab.data(), 0, 0));
        // The target holds the document's readings when they are the
        // page's first triples, as far as a hand-over would write them.
        const std::span<const double> readings = m_measurements.Readings(kind);
        // Example: with 10 readings in the document and a set of 20, held is min(30, 60) = 30
        // doubles. A page of 10 patches covers them and is compared bit for bit. A page of 5 has
        // only 15, so the target cannot be holding all the readings.
        const std::size_t held = std::min<std::size_t>(readings.size(), static_cast<std::size_t>(inSet) * 3);
        const bool holds = written && held > 0 && held <= lab.size() &&
                           std::memcmp(readings.data(), page.data(), held * sizeof(double)) == 0;
        // When the page matches, the mark spares the final call a second write. Otherwise the old
        // mark must go, since the page has overwritten part of the target and the final call would
        // skip the readings it needs to restore.
        if (holds)
            m_measurements.MarkHandedOver(kind, m_linearTargetGeneration);
        else
            m_measurements.ForgetHandOver(kind);
    }
    return PushLinearDataToEngine();
}

HRESULT CProofPrintDocCore::PushColorDataToEngine()
{
    if (!m_pColorChart) {
        const HRESULT built = BuildColorTarget(nullptr);
        if (FAILED(built))
            return built;
        if (!m_pColorChart)
            return CmsFail(E_FAIL, "no colour chart");
    }
    // GetColorPatches depends on the part being shown. Setting it to 0 for this one call yields
    // the whole chart, and the user's part is put back before anything can return.
    const int part = m_nTargetPart;
    m_nTargetPart = 0;
    int count = 0;
    std::uint32_t space = 0;
    ColorValue* patches = nullptr;
    GetColorPatches(&count, &space, &patches);
    m_nTargetPart = part;
    CmsPtr<ICmsPatchSet> set;
    HRESULT hr = GetColorTarget(set.Out());
    if (FAILED(hr))
        return hr;
    // The same two values go to the comparison and to the storing, so both work with the same
    // patch order.
    const BOOL scramble = m_bScrambleColor, allowed = CanScrambleTarget();
    if (count > 0 && patches) {
        hr = VerifyPatchSetColors(set.Get(), count, space, patches, 2.0, scramble, allowed);
        if (FAILED(hr))
            return hr;
    }
    const auto kind = CPrintMeasurementSet::Kind::Color;
    const int measured = m_measurements.Count(kind);
    // Unlike the linear readings, colour readings go over only when the chart is complete. With
    // 1000 of 1485 patches measured nothing is stored, and the result is still S_OK.
    if (measured == count && measured > 0 && !m_measurements.IsHandedOver(kind, m_colorTargetGeneration)) {
        const std::span<const double> readings = m_measurements.Readings(kind);
        std::vector<double> lab(readings.begin(), readings.end());
        m_measurements.CountWrite(kind);
        hr = StorePatchSetLab(set.Get(), measured, lab.data(), scramble, allowed);
        if (FAILED(hr))
            return hr;
        m_measurements.MarkHandedOver(kind, m_colorTargetGeneration);
    }
    return S_OK;
}

// Linear readings come first because the colour target depends on them. If linearization is on but
// its chart or readings are missing, this returns S_OK at once and the colour part is not reached
// either.
HRESULT CProofPrintDocCore::PushMeasurementsToEngine()
{
    const bool linear = (m_bDoLinearize && m_nProfileAction == kActionNewProfile) ||
                        (m_bDoReLinearize && m_nProfileAction == kActionUpdateProfile);
    if (linear) {
        int count = 0, measured = 0;
        ColorValue* patches = nullptr;
        double* values = nullptr;
        GetLinearPatches(&count, nullptr, &patches);
        GetAcquiredLinearData(&measured, &values);
        if (count <= 0 || !patches || measured <= 0 || !values)
            return S_OK;
        CmsPtr<ICmsPatchSet> set;
        HRESULT hr = GetLinearizationTarget(set.Out());
        if (SUCCEEDED(hr))
            hr = PushLinearDataToEngine();
        if (FAILED(hr))
            return hr;
    }
    // Only a new profile takes colour readings, so an update is finished after the linear part.
    if (m_nProfileAction != kActionNewProfile)
        return S_OK;
    int count = 0, measured = 0;
    ColorValue* patches = nullptr;
    double* values = nullptr;
    const int part = m_nTargetPart;
    m_nTargetPart = 0;
    GetColorPatches(&count, nullptr, &patches);
    m_nTargetPart = part;
    GetAcquiredColorData(&measured, &values);
    if (count <= 0 || !patches || measured <= 0 || !values)
        return S_OK;
    CmsPtr<ICmsPatchSet> set;
    HRESULT hr = GetColorTarget(set.Out());
    if (SUCCEEDED(hr))
        hr = PushColorDataToEngine();
    return hr;
}

// Checks the readings under the same conditions as PushMeasurementsToEngine, but stores nothing in
// the engine. Missing linear readings do not end it early: the colour readings are still checked,
// and a part that was not checked keeps its default findings.
CProofPrintDocCore::BuildReadingFindings CProofPrintDocCore::CheckBuildReadings()
{
    BuildReadingFindings findings;
    const bool linear = (m_bDoLinearize && m_nProfileAction == kActionNewProfile) ||
                        (m_bDoReLinearize && m_nProfileAction == kActionUpdateProfile);
    int count = 0, measured = 0;
    ColorValue* patches = nullptr;
    double* values = nullptr;
    if (linear) {
        GetLinearPatches(&count, nullptr, &patches);
        GetAcquiredLinearData(&measured, &values);
        if (count > 0 && patches && values)
            findings.linear = ReadingCheck::Check(patches, count, values, measured);
    }
    if (m_nProfileAction != kActionNewProfile)
        return findings;
    // The whole chart, as the build takes it, whichever part is shown.
    const int part = m_nTargetPart;
    m_nTargetPart = 0;
    GetColorPatches(&count, nullptr, &patches);
    m_nTargetPart = part;
    GetAcquiredColorData(&measured, &values);
    if (count > 0 && patches && values)
        findings.color = ReadingCheck::Check(patches, count, values, measured);
    return findings;
}

// Builds the chart again and then replaces the document's patches with the colours as the engine's
// set holds them, using the current scramble setting.
COutcome CProofPrintDocCore::ReloadColorPatches()
{
    HRESULT hr = BuildColorTarget(nullptr);
    if (FAILED(hr))
        return COutcome::FromEngine(hr);
    CmsPtr<ICmsPatchSet> set;
    if (FAILED(hr = GetColorTarget(set.Out())))
        return COutcome::FromEngine(hr);
    std::int32_t count = 0;
    std::uint32_t space = 0;
    ColorValue* colors = nullptr;
    if (FAILED(hr = ReadPatchSetColors(set.Get(), &count, &space, &colors, m_bScrambleColor, CanScrambleTarget())))
        return COutcome::FromEngine(hr);
    // The colours arrive in an array that is freed here with delete[], while the document's
    // patches live in blocks from AllocPatches. They are therefore copied across, and the block is
    // passed to SetColorPatches.
    ColorValue* block = AllocPatches(count);
    if (!block) {
        delete[] colors;
        return COutcome::Failed("the chart's patches could not be stored");
    }
    std::memcpy(block, colors, sizeof(ColorValue) * static_cast<size_t>(count));
    delete[] colors;
    SetColorPatches(count, space, block);
    return COutcome::Done();
}
