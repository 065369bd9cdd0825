/*
 * Gives out the patch sets a printer is measured with and turns their readings into a profile.
 * Linearisation readings, once there are some, shape the next colour target; the colour readings,
 * joined with the settings, become the snapshot that BuildPrinterProfile() passes to the profile
 * maker, whose image is then opened as a profile. The model keeps hold of the sets it hands out,
 * and that is how later readings reach it. One mutex guards the lists of sets and another the
 * settings; a build works on copies and holds neither.
 */
#include "engine/CmsPrinterModelObject.h"

#include "engine/CmsBuildMonitor.h"
#include "engine/CmsError.h"
#include "engine/CmsPatchSetGenerator.h"
#include "engine/CmsPrinterParams.h"
#include "engine/CmsPrinterProfileMaker.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsProgress.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace cms {

namespace {

class PrinterModel;
using PrinterModelBase =
    CmsInterfaceMap<CmsInterfaceEntry<ICmsPrinterModel, IID_ICmsPrinterModel>,
                    CmsInterfaceEntry<InkParamsImpl, IID_ICmsInkParams>,
                    CmsInterfaceEntry<BuildParamsImpl, IID_ICmsBuildParams>,
                    CmsInterfaceEntry<TableParamsImpl, IID_ICmsTableParams>,
                    CmsInterfaceEntry<ProfileParamsImpl, IID_IProfileParameters>,
                    CmsInterfaceEntry<ColorantNamesImpl, IID_ICmsColorantNames>,
                    CmsInterfaceEntry<PrinterSettingsImpl, IID_ICmsPrinterSettings>>;

class PrinterModel final : public PrinterModelBase
{
public:
    // CreatePrinterModel() has already refused spaces without a channel count, so the settings
    // start from a supported space.
    explicit PrinterModel(std::uint32_t space) { m_state.settings = PrinterSettings::ForSpace(space); }

    PrinterParamState& Params() override { return m_state; }

    void AddToRecord(PrinterSettingsRecord* r) override
    {
        // Held throughout, because the Latest...() helpers walk the lists without locking them.
        // Where no set has been read, the matching fields of the record keep what the caller put
        // there.
        std::lock_guard lock(m_mutex);
        if (const auto set = LatestColorSet()) {
            r->patchCount = std::int32_t(set->Count());
            r->validPatchCount = set->ValidReadings();
            r->patchLevel = set->level;
            r->targetInkLimit = set->inkLimit;
        }
        if (const auto lin = LatestLinearSet())
            r->linearSteps = lin->steps;
    }

    // ---- ICmsPrinterModel
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }

    HRESULT GetLinearizationTarget(const std::int32_t* steps, ICmsPatchSet** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Callers may pass a value they never set: anything outside the
        // offered step counts means the usual six steps.
        const int s = steps && *steps >= 5 && *steps <= 41 ? *steps : 6;
        auto data = MakeLinearizationSet(Space(), s);
        if (!data)
            return CmsFail(E_FAIL, "no linearisation target for this colour space");
        // The set joins the list only once its object exists, so a failed call leaves no entry
        // behind.
        const HRESULT hr = CreatePatchSet(data, out);
        if (SUCCEEDED(hr)) {
            std::lock_guard lock(m_mutex);
            m_linearSets.push_back(data);
        }
        return hr;
    }

    HRESULT GetColorTarget(const PatchSetParams* params, ICmsPatchSet** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!params)
            return E_POINTER;
        // The declared size is checked before the level and ink limit are read, so a shorter
        // record is refused first.
        if (params->size < 16)
            return CmsFail(E_INVALIDARG, "the patch-set parameters are too short");
        const std::uint32_t space = Space();
        if (!IsOfferedPatchLevel(space, params->level))
            return CmsFail(E_INVALIDARG, "patch-set level " + std::to_string(params->level) +
                                             " is not offered for this printer");
        LinearizationCurves curves(ChannelsOfSpace(space));
        {
            // The readings are fitted into a separate object, so a failed fit leaves the starting
            // curves untouched. The block must close before Keep() runs: Keep() takes the same
            // mutex, which is not recursive.
            std::lock_guard lock(m_mutex);
            if (const auto lin = LatestLinearSet()) {
                LinearizationCurves c;
                if (LinearizationCurves::FromReadings(lin->channels, lin->steps, lin->Readings(), &c, nullptr))
                    curves = std::move(c);
            }
        }
        std::string why;
        auto data = MakeColorSet(space, params->level, params->inkLimit, curves, &why);
        if (!data)
            return CmsFail(E_INVALIDARG, why);
        return Keep(data, out);
    }

    // Placeholder slots of the interface: each refuses with E_NOTIMPL and changes nothing.
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15() override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT Reserved17() override { return E_NOTIMPL; }
    HRESULT Reserved18() override { return E_NOTIMPL; }
    HRESULT Reserved19() override { return E_NOTIMPL; }
    HRESULT Reserved20() override { return E_NOTIMPL; }
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    HRESULT Reserved24() override { return E_NOTIMPL; }

    // The integer argument of these three calls is ignored; the constant alone selects the set.
    // They go straight to MakeReferenceSet(), without the check for offered levels that
    // GetColorTarget() makes.
    HRESULT GetIt873Target(std::int32_t, ICmsPatchSet** out) override { return Reference(1001, out); }
    HRESULT GetEci2002Target(std::int32_t, ICmsPatchSet** out) override { return Reference(1002, out); }
    HRESULT GetIt874Target(std::int32_t, ICmsPatchSet** out) override { return Reference(1003, out); }

    HRESULT SetScrambleFlag(std::int32_t flag) override
    {
        std::lock_guard lock(m_state.mutex);
        // Any non-zero flag is stored as 1, so -1 and 5 read back alike.
        m_state.settings.scrambleFlag = flag ? 1 : 0;
        return S_OK;
    }

    // Takes the snapshot a build works from. The two mutexes are taken one after the other, never
    // together, so no lock order arises between them, and the shared pointers keep the chosen sets
    // alive after the list is unlocked.
    HRESULT Gather(PrinterBuildData* out)
    {
        std::shared_ptr<PatchSetData> color, lin;
        {
            std::lock_guard lock(m_mutex);
            color = LatestColorSet();
            lin = LatestLinearSet();
        }
        if (!color)
            return CmsFail(E_FAIL, "the printer model has no measured colour target");
        {
            std::lock_guard lock(m_state.mutex);
            out->settings = m_state.settings;
        }
        // Level and ink limit come from the measured set, not from the current settings, which may
        // have changed since that chart was made.
        out->settings.patchLevel = color->level;
        out->settings.targetInkLimit = color->inkLimit;
        out->nominal = color->nominal;
        out->lab = color->Readings();
        // Reset first, so that an output object used before cannot carry old ramps into a build
        // without a linearisation.
        out->linearSteps = 0;
        out->linearLab.clear();
        if (lin) {
            out->linearSteps = lin->steps;
            out->linearLab = lin->Readings();
        }
        return S_OK;
    }

    const std::shared_ptr<PrinterFitCache>& FitCache() const { return m_fit; }

private:
    std::uint32_t Space()
    {
        std::lock_guard lock(m_state.mutex);
        return m_state.settings.colorSpace;
    }

    HRESULT Reference(std::int32_t level, ICmsPatchSet** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (Space() != CmsSignature::CMYK)
            return CmsFail(E_FAIL, "the reference targets are CMYK targets");
        return Keep(MakeReferenceSet(level), out);
    }

    // Must be called without m_mutex held, since it locks it to add the set. Null data, which
    // Reference() may pass on, is reported as out of memory.
    HRESULT Keep(const std::shared_ptr<PatchSetData>& data, ICmsPatchSet** out)
    {
        if (!data)
            return E_OUTOFMEMORY;
        const HRESULT hr = CreatePatchSet(data, out);
        if (SUCCEEDED(hr)) {
            std::lock_guard lock(m_mutex);
            m_colorSets.push_back(data);
        }
        return hr;
    }

    // The most recently read set with readings (sets made only to be
    // counted never displace a measured one).
    static std::shared_ptr<PatchSetData> Latest(const std::vector<std::shared_ptr<PatchSetData>>& sets)
    {
        // The caller holds m_mutex; each set's own lock is taken inside it, so code holding a
        // set's lock must not wait for m_mutex. The comparison is strict and starts at 0, so a set
        // whose lastWrite is 0 is never chosen: with 0, 7 and 3 the second set wins, and with only
        // zeros the result is null.
        std::shared_ptr<PatchSetData> best;
        std::uint64_t when = 0;
        for (const auto& s : sets) {
            std::lock_guard lock(s->mutex);
            if (s->lastWrite > when) {
                when = s->lastWrite;
                best = s;
            }
        }
        return best;
    }
    std::shared_ptr<PatchSetData> LatestColorSet() const { return Latest(m_colorSets); }
    std::shared_ptr<PatchSetData> LatestLinearSet() const
    {
        // Only the most recently written set is considered: if it has no valid reading the answer
        // is null, not an older set.
        auto s = Latest(m_linearSets);
        return s && s->ValidReadings() > 0 ? s : nullptr;
    }

    PrinterParamState m_state;
    mutable std::mutex m_mutex;
    // Both lists only grow, so a set lives at least as long as the model, even after the caller
    // lets go of it.
    std::vector<std::shared_ptr<PatchSetData>> m_colorSets;
    std::vector<std::shared_ptr<PatchSetData>> m_linearSets;
    // A rebuild after a change of settings alone skips the fit.
    const std::shared_ptr<PrinterFitCache> m_fit = std::make_shared<PrinterFitCache>();
};

} // namespace

HRESULT CreatePrinterModel(const void* params, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!params)
        return CmsFail(E_POINTER, "no printer-model parameters");
    PrinterModelParams p;
    // Copied bytewise, so the caller's block needs no particular alignment, but it must hold the
    // whole structure.
    std::memcpy(&p, params, sizeof p);
    const int n = ChannelsOfSpace(p.deviceSpace);
    if (n == 0)
        return CmsFail(E_INVALIDARG, "printer models exist for RGB, CMYK and 5 to 8 colour devices");
    // The count must agree with the space: CMYK given with 3 channels is refused.
    if (p.channels != n)
        return CmsFail(E_INVALIDARG, "the channel count does not match the device colour space");
    auto* m = new (std::nothrow) PrinterModel(p.deviceSpace);
    if (!m)
        return E_OUTOFMEMORY;
    *out = static_cast<ICmsPrinterModel*>(m);
    return S_OK;
}

HRESULT GatherPrinterBuildData(ICmsUnknown* model, PrinterBuildData* out, std::shared_ptr<PrinterFitCache>* cache)
{
    // Reaches the concrete class, since Gather() and FitCache() are not part of the interface. A
    // null pointer or another implementation both give null here and get the same error.
    auto* impl = dynamic_cast<PrinterModel*>(model);
    if (!impl)
        return CmsFail(E_INVALIDARG, "not a printer model of this engine");
    // Copying the shared pointer lets the fit cache outlive the model during a build.
    if (cache)
        *cache = impl->FitCache();
    return impl->Gather(out);
}

HRESULT FillAccuracyStats(void* record, const double* values)
{
    if (!record)
        return S_OK;
    ProfileAccuracyStats s;
    std::memcpy(&s.cbSize, record, sizeof s.cbSize);
    if (s.cbSize < 8)
        return CmsFail(E_INVALIDARG, "the statistics record is too small (cbSize " + std::to_string(s.cbSize) + ")");
    // cbSize counts the bytes after the first eight; 96 gets all twelve.
    const std::size_t fields = std::min<std::size_t>(12, s.cbSize / 8);
    // Only whole values that fit the declared size are written: cbSize 20 gives 20 / 8 = 2
    // doubles, and 200 is capped at 12. values must hold twelve.
    std::memcpy(static_cast<std::uint8_t*>(record) + 8, values, fields * sizeof(double));
    return S_OK;
}

HRESULT BuildPrinterProfile(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* attachTarget, ICmsUnknown* model,
                            void* stats, ICmsEditableProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!model)
        return CmsFail(E_INVALIDARG, "no printer model");
    // Checked before the long work, so a bad record fails at once. It is the same test
    // FillAccuracyStats() makes, which is why its result can be ignored at the end.
    if (stats) {
        std::uint32_t cb = 0;
        std::memcpy(&cb, stats, sizeof cb);
        if (cb < 8)
            return CmsFail(E_INVALIDARG, "the statistics record is too small (cbSize " + std::to_string(cb) + ")");
    }
    PrinterBuildData data;
    std::shared_ptr<PrinterFitCache> fit;
    if (const HRESULT hr = GatherPrinterBuildData(model, &data, &fit); FAILED(hr))
        return hr;
    const auto attachment = CmsFindAttachment(attachTarget);
    BuildMonitor monitor(attachment ? attachment->sink : nullptr, attachment ? attachment->cancel : nullptr);
    PrinterProfileResult result;
    if (const HRESULT hr = MakePrinterProfile(data, monitor, &result, fit.get()); FAILED(hr))
        return hr;
    std::string why;
    // The image is moved out here and must not be used afterwards; the statistics are a separate
    // member and stay valid.
    const HRESULT hr = CreateProfileFromImage(context, std::move(result.image), {}, true, false, out, &why);
    if (FAILED(hr))
        return CmsFail(hr, "the built profile cannot be opened: " + why);
    // Written only after the profile has opened, so a failed build leaves the caller's values as
    // they were. A null record is simply skipped.
    FillAccuracyStats(stats, result.stats.data());
    monitor.Report(100);
    return S_OK;
}

} // namespace cms
