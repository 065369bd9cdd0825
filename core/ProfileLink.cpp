/*
 * Opens profiles through a loader and chains them into one translator. LinkProfiles collects the
 * profiles in a sequence object, then asks the loader's transform factory to build the translator;
 * LinkProfileFiles puts two file opens in front of that. Engine errors pass through unchanged, and
 * a success that delivers no object is turned into a failure.
 */
#include "core/ProfileLink.h"

#include "core/EngineClient.h"
#include "engine/CmsError.h"

HRESULT OpenProfileFile(ICmsProfile* loader, const std::string& path, ICmsProfileObject** out)
{
    if (!loader || !out)
        return CmsFail(E_POINTER, "no profile loader");
    if (path.empty())
        return CmsFail(E_FAIL, "no profile named");
    const std::u16string u = AnsiToWide(path);
    const HRESULT hr = loader->OpenProfile(u.c_str(), out);
    // After S_OK the callers use *out without another test, so a null object must fail here.
    if (SUCCEEDED(hr) && !*out)
        return CmsFail(E_FAIL, "the engine opened no profile: " + path);
    return hr;
}

HRESULT LinkProfiles(ICmsProfile* loader, std::initializer_list<ICmsProfileObject*> profiles,
                     const std::int32_t* intents, ICmsTranslator** out)
{
    if (!loader || !intents || !out)
        return CmsFail(E_POINTER, "no profile loader");
    CmsPtr<ICmsTransform> sequence;
    HRESULT hr = CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, sequence);
    if (FAILED(hr))
        return hr;
    // The order of appending is the direction of the transform, from the first profile to the
    // last. Adding them singly lets a refusal stop the loop at that profile.
    for (ICmsProfileObject* profile : profiles) {
        if (!profile)
            return CmsFail(E_POINTER, "a profile of the transform is missing");
        std::int32_t appended = 0;
        hr = sequence->AppendProfiles(1, &profile, &appended);
        if (FAILED(hr))
            return hr;
        // The call can succeed and still take nothing, so the count is checked as well as the
        // HRESULT.
        if (appended != 1)
            return CmsFail(E_FAIL, "the colour engine refused a profile of the transform");
    }
    CmsPtr<ICmsTransformFactory> factory;
    hr = CmsQueryRequired(loader, IID_ICmsTransformFactory, factory);
    if (FAILED(hr))
        return hr;
    // The count covers the whole list, so intents must hold at least that many entries.
    hr = factory->CreateTransform(sequence.Get(), std::int32_t(profiles.size()), intents, out);
    if (SUCCEEDED(hr) && !*out)
        return CmsFail(E_FAIL, "the colour engine gave no transform");
    return hr;
}

HRESULT LinkProfileFiles(ICmsProfile* loader, const std::string& first, const std::string& second,
                         const std::int32_t intents[2], ICmsTranslator** out)
{
    // Both profiles are released on return, whether or not the link succeeded. The second file is
    // not opened if the first fails.
    CmsPtr<ICmsProfileObject> a, b;
    HRESULT hr = OpenProfileFile(loader, first, a.Out());
    if (SUCCEEDED(hr))
        hr = OpenProfileFile(loader, second, b.Out());
    return FAILED(hr) ? hr : LinkProfiles(loader, {a.Get(), b.Get()}, intents, out);
}
