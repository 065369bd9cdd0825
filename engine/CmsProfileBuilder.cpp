/*
 * Keeps one process-wide list that ties an engine object to a progress sink and a cancel token. A
 * builder's Attach adds an entry, Detach or the builder's destruction removes it, and
 * CmsFindAttachment hands a copy to whoever holds the engine object. Objects are matched by the
 * pointer QueryInterface gives for IID_ICmsUnknown, so different interfaces of one object find the
 * same entry. g_mutex guards the list.
 */
#include "engine/CmsProgress.h"

#include "engine/CmsError.h"

#include <mutex>
#include <vector>

namespace {

struct Entry
{
    ICmsUnknown* identity; // holds a reference while attached
    const void* builder;
    CmsAttachment attachment;
};

std::mutex g_mutex;
std::vector<Entry> g_entries;

// The object's identity: its ICmsUnknown, with a reference the caller owns.
ICmsUnknown* Identity(ICmsUnknown* target)
{
    ICmsUnknown* id = nullptr;
    if (!target || FAILED(target->QueryInterface(IID_ICmsUnknown, reinterpret_cast<void**>(&id))))
        return nullptr;
    return id;
}

// Removes matching entries; references are dropped outside the lock.
void RemoveWhere(const void* builder, ICmsUnknown* identity)
{
    std::vector<ICmsUnknown*> released;
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_entries.begin(); it != g_entries.end();) {
            // A null argument matches anything: Attach passes no builder to clear an object's
            // entry whoever made it, and the destructor passes no identity to clear all of its
            // own.
            const bool hit = (identity ? it->identity == identity : true) && (builder ? it->builder == builder : true);
            if (hit) {
                released.push_back(it->identity);
                it = g_entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A last Release may run a destructor that calls RemoveWhere, as ~ProfileBuilder does, and
    // g_mutex is not recursive.
    for (ICmsUnknown* p : released)
        p->Release();
}

class ProfileBuilder final : public CmsSingleInterface<IProfileBuilder, IID_IProfileBuilder>
{
public:
    ~ProfileBuilder() override { RemoveWhere(this, nullptr); }

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }

    HRESULT Attach(ICmsUnknown* target, std::shared_ptr<ICmsProgressSink> sink, CmsCancelToken cancel) override
    {
        ICmsUnknown* id = Identity(target);
        if (!id)
            return CmsFail(E_INVALIDARG, "no engine object to report progress for");
        // A new attachment replaces an earlier one on the same object.
        RemoveWhere(nullptr, id);
        std::lock_guard lock(g_mutex);
        // The reference from Identity passes to the entry, so it is not released here.
        g_entries.push_back(Entry{id, this, CmsAttachment{std::move(sink), std::move(cancel)}});
        return S_OK;
    }

    HRESULT Detach(ICmsUnknown* target) override
    {
        ICmsUnknown* id = Identity(target);
        if (!id)
            return CmsFail(E_INVALIDARG, "no engine object to report progress for");
        RemoveWhere(this, id);
        // Balances Identity above; the entry's own reference went in RemoveWhere.
        id->Release();
        return S_OK;
    }

private:
};

} // namespace

std::optional<CmsAttachment> CmsFindAttachment(ICmsUnknown* target)
{
    ICmsUnknown* id = Identity(target);
    if (!id)
        return std::nullopt;
    // A copy, so the result does not depend on the entry once the lock is gone.
    std::optional<CmsAttachment> found;
    {
        std::lock_guard lock(g_mutex);
        for (const auto& e : g_entries)
            if (e.identity == id)
                found = e.attachment;
    }
    id->Release();
    return found;
}

HRESULT CmsCreateProfileBuilder(const IID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* b = new (std::nothrow) ProfileBuilder();
    if (!b)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a profile builder");
    const HRESULT hr = b->QueryInterface(iid, out);
    if (FAILED(hr))
        CmsFail(hr, "a profile builder does not answer the interface asked for");
    // Drops the creation reference: the caller's own remains on success, and a failed query
    // destroys the builder.
    b->Release();
    return hr;
}
