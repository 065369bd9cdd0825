/*
 * Reopens a finished printer profile so that it can be inspected, rebuilt with changed settings or
 * re-linearised. Load reads the build data stored in the profile's 'DEVS' tag; both rebuild calls
 * work on a copy of them and pass through Rebuild, which keeps the new image until
 * CreateUpdatedProfile turns it into a profile object. Re-linearising first needs a target from
 * GetRelinearizationTarget and readings stored in it. Gamut calls are forwarded to a separate
 * model of the same profile and work even when the build data are refused.
 */
#include "engine/CmsPrinterEvaluation.h"

#include "engine/CmsBuildMonitor.h"
#include "engine/CmsDevsTag.h"
#include "engine/CmsError.h"
#include "engine/CmsGamut.h"
#include "engine/CmsLinearization.h"
#include "engine/CmsLinearizationCurveData.h"
#include "engine/CmsPatchSet.h"
#include "engine/CmsPatchSetGenerator.h"
#include "engine/CmsPrinterModelObject.h"
#include "engine/CmsPrinterParams.h"
#include "engine/CmsPrinterProfileMaker.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsProgress.h"

#include <new>
#include <vector>

namespace cms {

namespace {

// Forwards the gamut boundary to the engine's boundary object of the same
// profile, passing on a builder attached to this object.
class GamutRelay : public ICmsProfileModel
{
public:
    // May return null; the calls below then fail with a message.
    virtual ICmsProfileModel* InnerGamut() = 0;

    // A builder carries the progress sink and cancel object, and it is attached to this object,
    // where the inner model would not find it. A temporary builder therefore passes both on to the
    // inner model for the length of the call.
    HRESULT ComputeGamutBoundary(std::int32_t intent, double* minL, double* maxL, std::int32_t* count, float** data,
                                 std::int32_t flag) override
    {
        ICmsProfileModel* inner = InnerGamut();
        if (!inner)
            return CmsFail(E_FAIL, "this profile has no gamut");
        const auto attachment = CmsFindAttachment(this);
        if (!attachment)
            return inner->ComputeGamutBoundary(intent, minL, maxL, count, data, flag);
        CmsPtr<IProfileBuilder> relay;
        HRESULT hr = CmsCreateProfileBuilder(IID_IProfileBuilder, reinterpret_cast<void**>(relay.Out()));
        if (FAILED(hr))
            return hr;
        relay->Attach(inner, attachment->sink, attachment->cancel);
        hr = inner->ComputeGamutBoundary(intent, minL, maxL, count, data, flag);
        // Reached whether or not the computation succeeded, so the temporary attachment does not
        // outlast the call.
        relay->Detach(inner);
        return hr;
    }
    HRESULT IsPrintedInGamut(std::int32_t intent, const ColorValue* lab, std::int32_t* inside) override
    {
        ICmsProfileModel* inner = InnerGamut();
        return inner ? inner->IsPrintedInGamut(intent, lab, inside) : CmsFail(E_FAIL, "this profile has no gamut");
    }
    HRESULT MapDesired(std::int32_t intent, const ColorValue* desired, ColorValue* printed,
                       std::int32_t* inside) override
    {
        ICmsProfileModel* inner = InnerGamut();
        return inner ? inner->MapDesired(intent, desired, printed, inside) : CmsFail(E_FAIL, "this profile has no gamut");
    }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT ComputeGamutBoundaryAlias(std::int32_t intent, double* minL, double* maxL, std::int32_t* count,
                                      float** data, std::int32_t flag) override
    {
        return ComputeGamutBoundary(intent, minL, maxL, count, data, flag);
    }
};

using EvaluationBase = CmsInterfaceMap<CmsInterfaceEntry<ICmsPrinterProfile, IID_ICmsPrinterProfile>,
                                       CmsInterfaceEntry<GamutRelay, IID_ICmsProfileModel>,
                                       CmsInterfaceEntry<InkParamsImpl, IID_ICmsInkParams>,
                                       CmsInterfaceEntry<BuildParamsImpl, IID_ICmsBuildParams>,
                                       CmsInterfaceEntry<TableParamsImpl, IID_ICmsTableParams>,
                                       CmsInterfaceEntry<ProfileParamsImpl, IID_IProfileParameters>,
                                       CmsInterfaceEntry<ColorantNamesImpl, IID_ICmsColorantNames>,
                                       CmsInterfaceEntry<PrinterSettingsImpl, IID_ICmsPrinterSettings>>;

// m_data holds what the profile stored and does not change after Load; m_state holds the settings
// that callers may edit. Each rebuild starts from m_data, so results do not build on one another.
class PrinterEvaluation final : public EvaluationBase
{
public:
    PrinterEvaluation(std::shared_ptr<LcmsContext> context, CmsPtr<ICmsUnknown> gamut)
        : m_context(std::move(context)), m_gamut(std::move(gamut))
    {
        if (m_gamut)
            m_gamut->QueryInterface(IID_ICmsProfileModel, reinterpret_cast<void**>(m_gamutModel.Out()));
    }

    // Reads the profile's class and 'DEVS' data; the reason of a refusal is
    // kept for the printer calls.
    void Load(ICmsProfileObject* profile)
    {
        IccProfileHeader h{};
        if (FAILED(profile->GetProfileHeader(&h)) || h.deviceClass != CmsSignature::Printer) {
            m_why = "the profile is not a printer profile";
            return;
        }
        std::uint32_t size = 0;
        std::uint8_t* raw = nullptr;
        // The tag call can succeed and still deliver no data, hence the extra test on raw.
        if (FAILED(profile->ReadTag(CmsSignature::DevsTag, &size, &raw)) || !raw) {
            CmsTaskFree(raw);
            m_why = "the profile was not made by this engine: it has no 'DEVS' data";
            return;
        }
        std::string why;
        PrinterBuildData data;
        // The outcome is kept in ok so that raw can be freed once, before either path continues.
        const bool ok = ReadDevs(raw, size, &data, &why);
        CmsTaskFree(raw);
        if (!ok) {
            m_why = why;
            return;
        }
        // Guards against build data whose channel count does not match the header, since patch
        // rows and curves are laid out by channel.
        if (ChannelsOfSpace(h.colorSpace) != data.settings.channels) {
            m_why = "the 'DEVS' data do not belong to this profile's colour space";
            return;
        }
        m_data = std::move(data);
        m_state.settings = m_data.settings;
        // Set last, after both copies of the settings are in place.
        m_valid = true;
    }

    // Without build data the settings interfaces are refused here with the reason.
    // ICmsPrinterProfile is still handed out, and its methods return the same reason themselves.
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        const bool settings = iid == IID_ICmsInkParams || iid == IID_ICmsBuildParams || iid == IID_ICmsTableParams ||
                              iid == IID_IProfileParameters || iid == IID_ICmsColorantNames ||
                              iid == IID_ICmsPrinterSettings;
        if (settings && !m_valid) {
            if (out)
                *out = nullptr;
            return CmsFail(E_NOINTERFACE, "no build settings: " + m_why);
        }
        return EvaluationBase::QueryInterface(iid, out);
    }

    PrinterParamState& Params() override { return m_state; }
    ICmsProfileModel* InnerGamut() override { return m_gamutModel.Get(); }

    // The counts describe the measurements stored in the profile, not those of a re-linearisation
    // target.
    void AddToRecord(PrinterSettingsRecord* r) override
    {
        int valid = 0;
        for (const auto& v : m_data.lab)
            valid += IsValidReading(v.data()) ? 1 : 0;
        r->patchCount = std::int32_t(m_data.nominal.size());
        r->validPatchCount = valid;
        r->linearSteps = m_data.linearSteps;
    }

    // ---- ICmsPrinterProfile
    HRESULT GetRelinearizationTarget(std::int32_t steps, ICmsPatchSet** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!m_valid)
            return CmsFail(E_FAIL, m_why);
        if (steps < 5 || steps > 41)
            return CmsFail(E_INVALIDARG, "a linearisation target has 5 to 41 steps per channel");
        auto data = MakeLinearizationSet(m_data.settings.colorSpace, steps);
        if (!data)
            return CmsFail(E_FAIL, "no linearisation target for this colour space");
        const HRESULT hr = CreatePatchSet(data, out);
        // Kept only once the caller really has a set to measure.
        if (SUCCEEDED(hr)) {
            std::lock_guard lock(m_mutex);
            m_relinearization.push_back(data);
        }
        return hr;
    }

    // Uses the most recently measured target and the settings as stored in the profile; edits made
    // through the parameter interfaces take effect only in UpdateProfile. Both arguments are
    // ignored.
    HRESULT RelinearizeProfile(std::int32_t, std::int32_t) override
    {
        if (!m_valid)
            return CmsFail(E_FAIL, m_why);
        if (m_data.linearSteps <= 0)
            return CmsFail(E_FAIL, "the profile holds no linearisation to redo");
        std::shared_ptr<PatchSetData> latest;
        {
            std::lock_guard lock(m_mutex);
            // lastWrite is 0 until a reading arrives, and the strict comparison skips such sets.
            // With values 0, 17 and 9 the second target is chosen.
            std::uint64_t when = 0;
            for (const auto& s : m_relinearization) {
                // Taken while m_mutex is held. Code that needs both locks must take them in this
                // order, or two threads could deadlock.
                std::lock_guard dataLock(s->mutex);
                if (s->lastWrite > when) {
                    when = s->lastWrite;
                    latest = s;
                }
            }
        }
        if (!latest)
            return CmsFail(E_FAIL, "the re-linearisation target has not been measured");
        const auto readings = latest->Readings();
        // The curves themselves are dropped; building them shows whether the readings are usable
        // before the longer rebuild starts.
        LinearizationCurves check;
        std::string why;
        if (!LinearizationCurves::FromReadings(latest->channels, latest->steps, readings, &check, &why))
            return CmsFail(E_FAIL, why);
        // The stored colour data and settings, the new linearisation on the
        // scale the colour data were printed on: the drift is corrected.
        PrinterBuildData data = m_data;
        // Computed from the old steps and readings, because the colour patches were printed on
        // that scale. If the profile already carries path lengths, they stay, so repeated
        // re-linearisations keep referring to the original scale.
        if (data.linearPath.empty())
            data.linearPath = LinearizationCurves::PathLengths(m_data.settings.channels, m_data.linearSteps, m_data.linearLab);
        data.linearSteps = latest->steps;
        data.linearLab = readings;
        // No statistics are asked for here, so Rebuild gets a null record.
        return Rebuild(data, nullptr);
    }

    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }

    // Can be called repeatedly: it works on a copy of the latest image, and the stored one stays
    // in place. The lock covers only the copy, not the creation of the profile.
    HRESULT CreateUpdatedProfile(std::int32_t, ICmsEditableProfile** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!m_valid)
            return CmsFail(E_FAIL, m_why);
        std::vector<std::uint8_t> image;
        {
            std::lock_guard lock(m_mutex);
            image = m_updated;
        }
        if (image.empty())
            return CmsFail(E_FAIL, "the profile has not been updated or re-linearised yet");
        std::string why;
        const HRESULT hr = CreateProfileFromImage(m_context, std::move(image), {}, true, false, out, &why);
        return FAILED(hr) ? CmsFail(hr, why) : hr;
    }

    // Rebuilds from the stored measurements with the settings as edited so far. The stored
    // linearisation is used, so an earlier RelinearizeProfile result is replaced, not extended.
    HRESULT UpdateProfile(ProfileAccuracyStats* stats) override
    {
        if (!m_valid)
            return CmsFail(E_FAIL, m_why);
        // Checked before the build, so that a record of the wrong size is rejected without waiting
        // for it. stats may be null.
        if (stats && stats->cbSize < 8)
            return CmsFail(E_INVALIDARG, "the statistics record is too small (cbSize " + std::to_string(stats->cbSize) +
                                             ")");
        PrinterBuildData data = m_data;
        {
            // The settings are copied in one go under their lock, so the build works on one
            // consistent state even if they are edited meanwhile.
            std::lock_guard lock(m_state.mutex);
            data.settings = m_state.settings;
        }
        return Rebuild(data, stats);
    }

    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT Reserved17() override { return E_NOTIMPL; }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    HRESULT Reserved19() override { return E_NOTIMPL; }

    // Gives the curves of the linearisation stored in the profile; a re-linearisation made through
    // this object does not show here.
    HRESULT GetLinearizationCurves(ICmsUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!m_valid)
            return CmsFail(E_FAIL, m_why);
        if (m_data.linearSteps <= 0)
            return CmsFail(E_FAIL, "the profile holds no linearisation");
        return CreateLinearizationCurves(m_data.settings.channels, m_data.linearSteps, m_data.linearLab, out);
    }

private:
    // Shared end of UpdateProfile and RelinearizeProfile. A failed build returns before m_updated
    // is touched, so the previous image remains available.
    HRESULT Rebuild(const PrinterBuildData& data, ProfileAccuracyStats* stats)
    {
        // The cast picks the pointer to look up: with several base classes, this object has more
        // than one address, and GamutRelay searches under its own.
        const auto attachment = CmsFindAttachment(static_cast<ICmsPrinterProfile*>(this));
        BuildMonitor monitor(attachment ? attachment->sink : nullptr, attachment ? attachment->cancel : nullptr);
        PrinterProfileResult result;
        const HRESULT hr = MakePrinterProfile(data, monitor, &result, &m_fit);
        if (FAILED(hr))
            return hr;
        FillAccuracyStats(stats, result.stats.data());
        {
            std::lock_guard lock(m_mutex);
            m_updated = std::move(result.image);
        }
        // Completion is reported only after the image is stored, so CreateUpdatedProfile can
        // already deliver it.
        monitor.Report(100);
        return S_OK;
    }

    std::shared_ptr<LcmsContext> m_context;
    CmsPtr<ICmsUnknown> m_gamut;
    // The same object as m_gamut, seen through the interface the gamut calls need.
    CmsPtr<ICmsProfileModel> m_gamutModel;
    PrinterParamState m_state;
    bool m_valid = false;
    // Reason for the refusal while m_valid is false.
    std::string m_why;
    PrinterBuildData m_data;
    // Guards m_relinearization and m_updated; the editable settings have their own lock in
    // m_state.
    std::mutex m_mutex;
    std::vector<std::shared_ptr<PatchSetData>> m_relinearization;
    std::vector<std::uint8_t> m_updated;
    // Updates and re-linearisations keep the stored readings: one fit
    // serves them all.
    PrinterFitCache m_fit;
};

} // namespace

// Fails if the gamut model cannot be made, but succeeds for a profile without usable build data,
// which then offers only its gamut. On failure *out is null.
HRESULT CreatePrinterEvaluation(const std::shared_ptr<LcmsContext>& context, ICmsProfileObject* profile,
                                std::uint32_t options, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profile)
        return CmsFail(E_INVALIDARG, "no profile");
    CmsPtr<ICmsUnknown> gamut;
    const HRESULT hr = CreateProfileModel(profile, options, gamut.Out());
    if (FAILED(hr))
        return hr;
    auto* e = new (std::nothrow) PrinterEvaluation(context, std::move(gamut));
    if (!e)
        return E_OUTOFMEMORY;
    // Must run before the object is handed out, since it fills the build data without taking a
    // lock.
    e->Load(profile);
    *out = static_cast<ICmsPrinterProfile*>(e);
    return S_OK;
}

} // namespace cms
