/*
 * Owns up to two colour engine instances and lends them to the user-interface thread and the
 * workers, along with the default and display profile paths. Starting either makes the instances
 * at once or leaves the first getter to make the registered one; stopping gives them up. One mutex
 * guards the members, and a getter adds the caller's reference while holding it, so Stop cannot
 * release an instance between the lookup and the AddRef. A separate atomic pointer names the
 * current service.
 */
#include "viewer/model/ViewerEngine.h"

#include "core/EngineClient.h"
#include "engine/CmsInterfaces.h"
#include "viewer/model/ViewerEdition.h"

#include <atomic>

namespace {

std::atomic<CViewerEngine*> g_current{nullptr};

HRESULT NewInstance(std::int32_t kind, ICmsUnknown** out)
{
    CmsPtr<ICmsObject> root;
    HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, root);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsUnknown> instance;
    // Kind 0 asks for the instance that also handles version 4, kind 1 for the earlier-profile
    // one.
    hr = CreateCmmInstance(root.Get(), instance.Out(), kind == 0);
    if (FAILED(hr))
        return hr;
    // A success code without an object becomes a failure, so S_OK means out holds a reference the
    // caller owns.
    if (!instance)
        return E_FAIL;
    *out = instance.Detach();
    return S_OK;
}

} // namespace

CViewerEngine::~CViewerEngine()
{
    Stop();
    CViewerEngine* self = this;
    // Clears the current pointer only if it still names this object; another service made current
    // meanwhile stays.
    g_current.compare_exchange_strong(self, nullptr);
}

HRESULT CViewerEngine::Start()
{
    Stop();
    const bool v4Engine = ViewerEdition().usesV4Engine;
    ICmsUnknown* v2 = nullptr;
    ICmsUnknown* v4 = nullptr;
    HRESULT hr = NewInstance(1, &v2);
    if (SUCCEEDED(hr) && v4Engine)
        hr = NewInstance(0, &v4);
    if (FAILED(hr)) {
        ReleaseInterfacePtr(v2);
        ReleaseInterfacePtr(v4);
        return hr;
    }
    // Both instances are made before the lock is taken, so no getter waits on their creation or
    // sees a half-started pair.
    std::lock_guard lock(m_lock);
    m_cmsObject = v2;
    m_cmsObjectV4 = v4;
    m_gitCookie = 1;
    m_registeredOnly = !v4Engine;
    m_onFirstUse = false;
    return S_OK;
}

void CViewerEngine::StartOnFirstUse()
{
    // Comes first because Stop clears m_onFirstUse.
    Stop();
    std::lock_guard lock(m_lock);
    m_registeredOnly = true;
    m_onFirstUse = true;
}

void CViewerEngine::Stop()
{
    ICmsUnknown* v2 = nullptr;
    ICmsUnknown* v4 = nullptr;
    {
        std::lock_guard lock(m_lock);
        m_gitCookie = 0;
        m_onFirstUse = false;
        // Taken out under the lock but released after it, so the release does not hold up a
        // getter.
        std::swap(v2, m_cmsObject);
        std::swap(v4, m_cmsObjectV4);
    }
    ReleaseInterfacePtr(v2);
    ReleaseInterfacePtr(v4);
}

HRESULT CViewerEngine::Hand(ICmsUnknown* instance, ICmsUnknown** out) const
{
    if (!out)
        return E_POINTER;
    *out = instance;
    if (!instance)
        return E_FAIL;
    instance->AddRef();
    return S_OK;
}

HRESULT CViewerEngine::Registered(ICmsUnknown** out) const
{
    // The cookie is set only after success, so a failed try leaves it 0 and the next getter tries
    // again. With the caller holding m_lock, one thread creates the instance while others wait and
    // then share it.
    if (m_gitCookie == 0 && m_onFirstUse) {
        ICmsUnknown* made = nullptr;
        const HRESULT hr = NewInstance(1, &made);
        if (FAILED(hr)) {
            if (out)
                *out = nullptr;
            return hr;
        }
        m_cmsObject = made;
        m_gitCookie = 1;
    }
    if (m_gitCookie == 0) {
        if (out)
            *out = nullptr;
        return E_FAIL;
    }
    return Hand(m_cmsObject, out);
}

HRESULT CViewerEngine::GetEngineSession(ICmsUnknown** out) const
{
    std::lock_guard lock(m_lock);
    if (m_registeredOnly)
        return Registered(out);
    return Hand(m_cmsObject, out);
}

HRESULT CViewerEngine::GetV4EngineSession(ICmsUnknown** out) const
{
    std::lock_guard lock(m_lock);
    // Without a version-4 instance the registered one serves every caller.
    if (m_registeredOnly)
        return Registered(out);
    return Hand(m_cmsObjectV4, out);
}

HRESULT CViewerEngine::GetEngineFromGlobalTable(ICmsUnknown** out) const
{
    std::lock_guard lock(m_lock);
    if (m_registeredOnly)
        return Registered(out);
    if (m_gitCookie == 0) {
        if (out)
            *out = nullptr;
        return E_FAIL;
    }
    return Hand(m_cmsObject, out);
}

void CViewerEngine::SetDefaultProfiles(const std::string& rgb, const std::string& cmyk, const std::string& lab)
{
    std::lock_guard lock(m_lock);
    m_defaultRgb = rgb;
    m_defaultCmyk = cmyk;
    m_defaultLab = lab;
}

std::string CViewerEngine::GetDefaultRGBProfile() const
{
    std::lock_guard lock(m_lock);
    return m_defaultRgb;
}

std::string CViewerEngine::GetDefaultCMYKProfile() const
{
    std::lock_guard lock(m_lock);
    return m_defaultCmyk;
}

std::string CViewerEngine::GetDefaultLabProfile() const
{
    std::lock_guard lock(m_lock);
    return m_defaultLab;
}

std::string CViewerEngine::GetDefaultProfileFor(std::uint32_t colorSpace) const
{
    // No lock here: the getters take m_lock themselves, and a std::mutex must not be locked twice
    // by one thread.
    switch (colorSpace) {
    case 0x52474220: // 'RGB '
        return GetDefaultRGBProfile();
    case 0x434D594B: // 'CMYK'
        return GetDefaultCMYKProfile();
    case 0x4C616220: // 'Lab '
        return GetDefaultLabProfile();
    default:
        return {};
    }
}

void CViewerEngine::SetDisplayProfile(const std::string& path)
{
    std::lock_guard lock(m_lock);
    m_displayProfile = path;
}

std::string CViewerEngine::GetDisplayProfile() const
{
    std::lock_guard lock(m_lock);
    return m_displayProfile;
}

void CViewerEngine::SetUsesV4Profiles(bool v4)
{
    std::lock_guard lock(m_lock);
    m_usesV4 = v4;
}

bool CViewerEngine::UsesV4Profiles() const
{
    std::lock_guard lock(m_lock);
    return m_usesV4;
}

CViewerEngine* GetViewerEngine() { return g_current.load(); }

void SetViewerEngine(CViewerEngine* engine) { g_current.store(engine); }
