#pragma once
// Basic vocabulary of the colour engine: result codes, interface ids,
// reference-counted interfaces and the one allocator for blocks the engine
// hands to callers. Plain C++; no UI, no wx.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

using HRESULT = std::int32_t;
using BOOL = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// 128-bit interface and class identifiers, written as the usual
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} text.
struct CmsGuid
{
    std::uint32_t d1;
    std::uint16_t d2;
    std::uint16_t d3;
    std::uint8_t d4[8];

    friend bool operator==(const CmsGuid& a, const CmsGuid& b)
    {
        return std::memcmp(&a, &b, sizeof(CmsGuid)) == 0;
    }
};
using IID = CmsGuid;
using CLSID = CmsGuid;

// Compile-time parser for the textual form, so ids read as they are written.
constexpr std::uint32_t CmsHexDigit(char c)
{
    return (c >= '0' && c <= '9') ? std::uint32_t(c - '0')
         : (c >= 'a' && c <= 'f') ? std::uint32_t(c - 'a' + 10)
         : (c >= 'A' && c <= 'F') ? std::uint32_t(c - 'A' + 10)
                                  : throw "bad hex digit";
}
constexpr std::uint64_t CmsHex(const char* s, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 4) | CmsHexDigit(s[i]);
    return v;
}
// "7662FC91-D405-11D3-9691-00104B458E6A" (no braces)
constexpr CmsGuid CmsGuidFromText(const char (&t)[37])
{
    return CmsGuid{
        static_cast<std::uint32_t>(CmsHex(t, 8)),
        static_cast<std::uint16_t>(CmsHex(t + 9, 4)),
        static_cast<std::uint16_t>(CmsHex(t + 14, 4)),
        {static_cast<std::uint8_t>(CmsHex(t + 19, 2)), static_cast<std::uint8_t>(CmsHex(t + 21, 2)),
         static_cast<std::uint8_t>(CmsHex(t + 24, 2)), static_cast<std::uint8_t>(CmsHex(t + 26, 2)),
         static_cast<std::uint8_t>(CmsHex(t + 28, 2)), static_cast<std::uint8_t>(CmsHex(t + 30, 2)),
         static_cast<std::uint8_t>(CmsHex(t + 32, 2)), static_cast<std::uint8_t>(CmsHex(t + 34, 2))}};
}

// Slots 0-2 of every engine interface.
struct ICmsUnknown
{
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    virtual ~ICmsUnknown() = default;
};

inline constexpr IID IID_ICmsUnknown = CmsGuidFromText("00000000-0000-0000-C000-000000000046");

// Blocks the engine returns (texts, tag data, tables) come from here and are
// freed by the caller with CmsTaskFree. Null is fine to free.
void* CmsTaskAlloc(std::size_t bytes);
void CmsTaskFree(void* block);

// Releases a held interface and clears the pointer.
template <class T>
void ReleaseInterfacePtr(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Owning smart pointer for engine interfaces (AddRef/Release).
template <class T>
class CmsPtr
{
public:
    CmsPtr() = default;
    CmsPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static CmsPtr Adopt(T* p)
    {
        CmsPtr r;
        r.m_p = p;
        return r;
    }
    // Adds a reference of its own.
    static CmsPtr Share(T* p)
    {
        if (p)
            p->AddRef();
        return Adopt(p);
    }
    CmsPtr(const CmsPtr& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CmsPtr(CmsPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    CmsPtr& operator=(CmsPtr o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~CmsPtr() { Reset(); }

    void Reset() { ReleaseInterfacePtr(m_p); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: releases what is held and exposes the slot.
    T** Out()
    {
        Reset();
        return &m_p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }

    template <class U>
    HRESULT As(const IID& iid, CmsPtr<U>& out) const
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(iid, reinterpret_cast<void**>(out.Out()));
    }

private:
    T* m_p = nullptr;
};

// QueryInterface into out; an empty answer counts as a failure (E_FAIL).
template <class T, class From>
HRESULT CmsQueryRequired(From* from, const IID& iid, CmsPtr<T>& out)
{
    if (!from)
        return E_POINTER;
    const HRESULT hr = from->QueryInterface(iid, reinterpret_cast<void**>(out.Out()));
    if (FAILED(hr))
        return hr;
    return out ? hr : E_FAIL;
}

// How engine objects are made by class id: CmsCreateInstance, or a test's
// stand-in for it.
using CmsFactory = HRESULT (*)(const CmsGuid& clsid, const CmsGuid& iid, void** out);

// Makes an object with factory, asking it for iid into out; an empty answer
// counts as a failure (E_FAIL).
template <class T>
HRESULT CmsCreateRequired(CmsFactory factory, const CLSID& clsid, const IID& iid, CmsPtr<T>& out)
{
    out.Reset();
    if (!factory)
        return E_POINTER;
    const HRESULT hr = factory(clsid, iid, reinterpret_cast<void**>(out.Out()));
    if (FAILED(hr)) {
        out.Reset();
        return hr;
    }
    return out ? hr : E_FAIL;
}

// Atomic reference count for engine objects; objects are free-threaded.
class CmsRefCount
{
public:
    std::uint32_t Add() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Sub() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    std::atomic<std::uint32_t> m_count{1};
};

// One entry of an interface map: an interface the object derives from and
// the id it answers to.
template <class Interface, const IID& InterfaceId>
struct CmsInterfaceEntry
{
    using Type = Interface;
    using Through = Interface;
    using Base = Interface;
    static const IID& Id() { return InterfaceId; }
};

template <class Entry>
struct CmsNoInterfaceBase
{
};

// An entry for an interface another entry's interface derives from (an
// editable profile is also a profile): answered through that one, so the
// object does not derive from it twice.
template <class Interface, const IID& InterfaceId, class ThroughInterface>
struct CmsInterfaceVia
{
    static_assert(std::is_base_of_v<Interface, ThroughInterface>, "answered through a derived interface");
    using Type = Interface;
    using Through = ThroughInterface;
    using Base = CmsNoInterfaceBase<CmsInterfaceVia>;
    static const IID& Id() { return InterfaceId; }
};

// Reference counting and QueryInterface for an engine object that answers
// several interfaces. The first entry also answers ICmsUnknown, so every
// interface of the object gives the same ICmsUnknown pointer.
//   class CProfile final : public CmsInterfaceMap<
//       CmsInterfaceEntry<ICmsEditableProfile, IID_ICmsEditableProfile>,
//       CmsInterfaceVia<ICmsProfileObject, IID_ICmsProfileObject, ICmsEditableProfile>,
//       CmsInterfaceEntry<ICmsPersistFile, IID_ICmsPersistFile>> { ... };
// An object that answers an interface only in some states overrides
// AnswersInterface.
template <class First, class... Rest>
class CmsInterfaceMap : public First::Base, public Rest::Base...
{
public:
    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_ICmsUnknown)
            *out = Cast<First>();
        else if (AnswersInterface(iid))
            *out = Find<First, Rest...>(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return m_ref.Add(); }
    std::uint32_t Release() override
    {
        const std::uint32_t n = m_ref.Sub();
        if (n == 0)
            delete this;
        return n;
    }

protected:
    CmsInterfaceMap() = default;
    virtual ~CmsInterfaceMap() = default;
    // False for an interface of the map the object does not answer now.
    virtual bool AnswersInterface(const IID&) const { return true; }

private:
    template <class E>
    void* Cast()
    {
        return static_cast<typename E::Type*>(static_cast<typename E::Through*>(this));
    }

    template <class E, class... More>
    void* Find(const IID& iid)
    {
        if (iid == E::Id())
            return Cast<E>();
        if constexpr (sizeof...(More) > 0)
            return Find<More...>(iid);
        else
            return nullptr;
    }

    CmsRefCount m_ref;
};

// Reference counting and QueryInterface for an engine object that answers
// exactly one interface (besides ICmsUnknown).
template <class Interface, const IID& InterfaceId>
class CmsSingleInterface : public CmsInterfaceMap<CmsInterfaceEntry<Interface, InterfaceId>>
{
};
