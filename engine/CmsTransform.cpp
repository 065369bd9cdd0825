// Profile sequences (ICmsTransform) and their compilation into translators.

#include "engine/CmsTransformInternal.h"

#include "engine/CmsError.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsLinkEnds.h"
#include "engine/CmsPixelFormats.h"
#include "engine/CmsText.h"
#include "engine/CmsTranslator.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

class CmsProfileSequence final : public CmsSingleInterface<ICmsTransform, IID_ICmsTransform>
{
public:
    HRESULT Reserved3() override { return E_NOTIMPL; }

    HRESULT AppendProfiles(std::int32_t count, ICmsProfileObject* const* profiles, std::int32_t* appended) override
    {
        if (appended)
            *appended = 0;
        if (count < 0)
            return CmsFail(E_INVALIDARG, "negative profile count " + std::to_string(count));
        if (count > 0 && !profiles)
            return CmsFail(E_POINTER, "no profiles to append");
        for (std::int32_t i = 0; i < count; ++i)
            if (!profiles[i])
                return CmsFail(E_POINTER, "profile " + std::to_string(i) + " to append is missing"); // all or nothing
        std::lock_guard lock(m_lock);
        if (m_profiles.size() + static_cast<std::size_t>(count) > kMaxProfiles)
            return CmsFail(E_INVALIDARG, "a profile sequence holds at most " + std::to_string(kMaxProfiles) +
                                             " profiles");
        for (std::int32_t i = 0; i < count; ++i)
            m_profiles.push_back(CmsPtr<ICmsProfileObject>::Share(profiles[i]));
        if (appended)
            *appended = count;
        return S_OK;
    }

    HRESULT GetProfileCount(std::int32_t* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_lock);
        *count = static_cast<std::int32_t>(m_profiles.size());
        return S_OK;
    }

    HRESULT GetProfile(std::int32_t index, ICmsProfileObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(m_lock);
        if (index < 0 || static_cast<std::size_t>(index) >= m_profiles.size())
            return CmsFail(E_INVALIDARG, "no profile " + std::to_string(index) + " in a sequence of " +
                                             std::to_string(m_profiles.size()));
        *out = CmsPtr<ICmsProfileObject>(m_profiles[static_cast<std::size_t>(index)]).Detach();
        return S_OK;
    }

    std::vector<CmsPtr<ICmsProfileObject>> Snapshot()
    {
        std::lock_guard lock(m_lock);
        return m_profiles;
    }

private:
    ~CmsProfileSequence() override = default;

    // lcms2 links at most 255 profiles; a middle profile counts twice.
    static constexpr std::size_t kMaxProfiles = 128;

    std::mutex m_lock;
    std::vector<CmsPtr<ICmsProfileObject>> m_profiles;
};

bool SameKindOfSpace(cmsColorSpaceSignature a, cmsColorSpaceSignature b)
{
    return a == b || (CmsIsPcsSpace(a) && CmsIsPcsSpace(b));
}

// What compiling needs to know about one profile, read under its lock.
struct ProfileFacts
{
    cmsProfileClassSignature deviceClass{};
    cmsColorSpaceSignature colorSpace{};
    cmsColorSpaceSignature pcs{};
    bool IsLink() const { return deviceClass == cmsSigLinkClass || deviceClass == cmsSigAbstractClass; }
};

HRESULT SpaceMismatch(cmsColorSpaceSignature takes, cmsColorSpaceSignature comes)
{
    return CmsFail(E_INVALIDARG, "a profile of the sequence takes '" +
                                     cms::SignatureText(static_cast<std::uint32_t>(takes)) + "' but the one before gives '" +
                                     cms::SignatureText(static_cast<std::uint32_t>(comes)) + "'");
}

ProfileFacts FactsOf(ICmsLcmsProfile* p)
{
    std::lock_guard lock(p->LcmsMutex());
    cmsHPROFILE h = p->LcmsHandle();
    return {cmsGetDeviceClass(h), cmsGetColorSpace(h), cmsGetPCS(h)};
}

// A device link of this engine between connection-space data and device
// data: its 'SRCS' source profile takes the data into the link's input
// space before it, its destination profile back to the connection space
// after it, where the next profile expects that.
void InsertLinkEnds(std::vector<CmsTranslator::Step>& steps, std::vector<ProfileFacts>& facts)
{
    cmsColorSpaceSignature current = facts.empty() ? cmsColorSpaceSignature(0) : facts[0].colorSpace;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ProfileFacts f = facts[i];
        CmsPtr<ICmsLcmsProfile> source, destination;
        if (i > 0 && f.deviceClass == cmsSigLinkClass && CmsIsPcsSpace(current) && !CmsIsPcsSpace(f.colorSpace) &&
            cms::LinkEndProfiles(steps[i].lcms.Get(), &source, &destination)) {
            steps.insert(steps.begin() + std::ptrdiff_t(i), CmsTranslator::Step{source, steps[i].intent});
            facts.insert(facts.begin() + std::ptrdiff_t(i), FactsOf(source.Get()));
            current = facts[i].colorSpace;
            continue;
        }
        if (i > 0 && facts[i - 1].deviceClass == cmsSigLinkClass && !f.IsLink() && !CmsIsPcsSpace(current) &&
            !SameKindOfSpace(f.colorSpace, current) &&
            cms::LinkEndProfiles(steps[i - 1].lcms.Get(), &source, &destination)) {
            steps.insert(steps.begin() + std::ptrdiff_t(i), CmsTranslator::Step{destination, steps[i].intent});
            facts.insert(facts.begin() + std::ptrdiff_t(i), FactsOf(destination.Get()));
            current = facts[i].pcs;
            continue;
        }
        const bool asInput = f.IsLink() || i == 0 || !CmsIsPcsSpace(current);
        current = f.IsLink() || asInput ? f.pcs : f.colorSpace;
    }
}

} // namespace

HRESULT CmsCreateProfileSequence(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* seq = new (std::nothrow) CmsProfileSequence;
    if (!seq)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a profile sequence");
    const HRESULT hr = seq->QueryInterface(iid, out);
    seq->Release();
    return FAILED(hr) ? CmsFail(hr, "a profile sequence does not answer the interface asked for") : hr;
}

// Chain semantics: from the first profile's device space to the last one's;
// a device profile in the middle is passed both ways (out of the connection
// space into its device space and back), as in a proof chain, with its one
// intent used in both directions. Device links and abstract profiles are
// applied once where lcms2 accepts them. A one-profile sequence converts the
// profile's device space to Lab (D50); a device link alone is applied as is.
HRESULT CmsCompileTransform(ICmsTransform* sequence, std::int32_t count, const std::int32_t* intents,
                            ICmsTranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!sequence)
        return CmsFail(E_POINTER, "no profile sequence to compile");
    if (!intents)
        return CmsFail(E_POINTER, "no rendering intents given");

    std::vector<CmsPtr<ICmsProfileObject>> profiles;
    if (auto* own = dynamic_cast<CmsProfileSequence*>(sequence)) {
        profiles = own->Snapshot();
    } else {
        std::int32_t n = 0;
        HRESULT hr = sequence->GetProfileCount(&n);
        if (FAILED(hr))
            return hr;
        for (std::int32_t i = 0; i < n; ++i) {
            CmsPtr<ICmsProfileObject> p;
            hr = sequence->GetProfile(i, p.Out());
            if (FAILED(hr))
                return hr;
            profiles.push_back(p);
        }
    }
    const std::size_t n = profiles.size();
    // Callers pass one intent per profile; entries past the count are ignored.
    if (n == 0)
        return CmsFail(E_INVALIDARG, "the profile sequence is empty");
    if (count < 0 || static_cast<std::size_t>(count) < n)
        return CmsFail(E_INVALIDARG, std::to_string(count) + " rendering intents given for " + std::to_string(n) +
                                         " profiles");
    for (std::size_t i = 0; i < n; ++i)
        if (intents[i] < 0 || intents[i] > 3)
            return CmsFail(E_INVALIDARG, "unknown rendering intent " + std::to_string(intents[i]) + " for profile " +
                                             std::to_string(i));

    std::vector<CmsPtr<ICmsLcmsProfile>> lcms(n);
    std::vector<ProfileFacts> facts(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (FAILED(profiles[i].As(IID_ICmsLcmsProfile, lcms[i])) || !lcms[i])
            return CmsFail(E_INVALIDARG, "profile " + std::to_string(i) + " is not one the engine opened");
        std::lock_guard lock(lcms[i]->LcmsMutex());
        cmsHPROFILE h = lcms[i]->LcmsHandle();
        if (!h)
            return CmsFail(E_INVALIDARG, "profile " + std::to_string(i) + " is not open");
        CmsHeaderSpaces spaces;
        std::string why;
        if (!CmsReadHeaderSpaces(h, &spaces, &why))
            return CmsFail(E_INVALIDARG, "profile " + std::to_string(i) + ": " + why);
        facts[i] = {spaces.deviceClass, spaces.colorSpace, spaces.pcs};
        if (facts[i].deviceClass == cmsSigNamedColorClass)
            return CmsFail(E_INVALIDARG, "profile " + std::to_string(i) + " is a named-colour profile");
        // Only a device link may end in a device space; any other profile
        // connects through Lab or XYZ.
        if (facts[i].deviceClass != cmsSigLinkClass && !CmsIsPcsSpace(facts[i].pcs))
            return CmsFail(E_INVALIDARG, "profile " + std::to_string(i) + ": connection space " +
                                             CmsSignatureText(std::uint32_t(facts[i].pcs)) + " is neither Lab nor XYZ");
    }

    // Expand the chain and follow lcms2's rule for the direction each
    // profile is used in (input while the current space is a device space,
    // output while it is a connection space) to learn the ends.
    std::vector<CmsTranslator::Step> steps;
    std::vector<ProfileFacts> stepFacts;
    for (std::size_t i = 0; i < n; ++i) {
        const cmsUInt32Number intent = static_cast<cmsUInt32Number>(intents[i]);
        steps.push_back({lcms[i], intent});
        stepFacts.push_back(facts[i]);
        const bool middle = i > 0 && i + 1 < n;
        // A profile whose device space is itself Lab or XYZ has no device
        // side to pass through.
        if (middle && !facts[i].IsLink() && !CmsIsPcsSpace(facts[i].colorSpace)) {
            steps.push_back({lcms[i], intent});
            stepFacts.push_back(facts[i]);
        }
    }
    if (n == 1 && !facts[0].IsLink()) {
        steps.push_back({nullptr, steps[0].intent}); // the translator's own Lab profile
        stepFacts.push_back({cmsSigAbstractClass, cmsSigLabData, cmsSigLabData});
    }
    InsertLinkEnds(steps, stepFacts);
    if (steps.size() > 255)
        return CmsFail(E_INVALIDARG, "the sequence links more than 255 profiles");

    const cmsColorSpaceSignature inputSpace = stepFacts[0].colorSpace;
    cmsColorSpaceSignature current = inputSpace;
    for (std::size_t i = 0; i < stepFacts.size(); ++i) {
        const ProfileFacts& f = stepFacts[i];
        if (i > 0 && f.IsLink() && !SameKindOfSpace(f.colorSpace, current))
            return SpaceMismatch(f.colorSpace, current);
        const bool asInput = f.IsLink() || i == 0 || !CmsIsPcsSpace(current);
        if (f.IsLink())
            current = f.pcs;
        else if (asInput) {
            if (i > 0 && !SameKindOfSpace(f.colorSpace, current))
                return SpaceMismatch(f.colorSpace, current);
            current = f.pcs;
        } else
            current = f.colorSpace;
    }
    return CmsTranslator::Create(std::move(steps), std::move(profiles), inputSpace, current, out);
}
