#include "CmsDisplayView.h"

#include "CmsIccImage.h"

#include <cmath>

namespace cms {

bool DecodeVcgt(const std::uint8_t* d, std::size_t size, std::vector<std::uint32_t> channels[3])
{
    if (!d || size < 12 || ReadBE32(d) != CmsSig("vcgt"))
        return false;
    const std::uint32_t type = ReadBE32(d + 8);
    if (type == 0) {
        if (size < 18)
            return false;
        const std::uint32_t nch = ReadBE16(d + 12);
        const std::uint32_t count = ReadBE16(d + 14);
        const std::uint32_t width = ReadBE16(d + 16);
        if ((nch != 1 && nch != 3) || count == 0 || (width != 1 && width != 2))
            return false;
        if (18ull + std::uint64_t(nch) * count * width > size)
            return false;
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::uint8_t* p = d + 18 + std::size_t(nch == 1 ? 0 : c) * count * width;
            channels[c].resize(count);
            for (std::uint32_t i = 0; i < count; ++i)
                channels[c][i] = width == 2 ? std::uint32_t(ReadBE16(p + 2 * i)) * 65537u
                                            : std::uint32_t(p[i]) * 0x01010101u;
        }
        return true;
    }
    if (type == 1) {
        if (size < 12 + 36)
            return false;
        for (int c = 0; c < 3; ++c) {
            auto fixed = [&](int k) { return std::int32_t(ReadBE32(d + 12 + 12 * c + 4 * k)) / 65536.0; };
            const double gamma = fixed(0), lo = fixed(1), hi = fixed(2);
            if (!(gamma > 0) || !std::isfinite(gamma))
                return false;
            channels[c].resize(256);
            for (int i = 0; i < 256; ++i) {
                double y = lo + (hi - lo) * std::pow(i / 255.0, gamma);
                y = std::fmin(1.0, std::fmax(0.0, y));
                channels[c][std::size_t(i)] = std::uint32_t(std::lround(y * 65535.0)) * 65537u;
            }
        }
        return true;
    }
    return false;
}

namespace {

class DisplayView final : public ICmsGammaTable
{
public:
    explicit DisplayView(ICmsProfileObject* profile) : m_profile(CmsPtr<ICmsProfileObject>::Share(profile)) {}

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_ICmsUnknown || iid == IID_ICmsGammaTable))
            return E_NOINTERFACE;
        *out = static_cast<ICmsGammaTable*>(this);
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

    HRESULT GetChannel(std::int32_t channel, std::uint32_t* count, std::uint32_t** values) override
    {
        if (!count || !values)
            return E_POINTER;
        *count = 0;
        *values = nullptr;
        if (channel < 0 || channel > 2)
            return E_INVALIDARG;
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        if (FAILED(m_profile->ReadTag(CmsSig("vcgt"), &size, &data)))
            return E_FAIL; // no calibration curves
        std::vector<std::uint32_t> channels[3];
        const bool ok = DecodeVcgt(data, size, channels);
        CmsTaskFree(data);
        if (!ok)
            return E_FAIL;
        const auto& ch = channels[channel];
        auto* p = static_cast<std::uint32_t*>(CmsTaskAlloc(ch.size() * sizeof(std::uint32_t)));
        if (!p)
            return E_OUTOFMEMORY;
        std::copy(ch.begin(), ch.end(), p);
        *count = static_cast<std::uint32_t>(ch.size());
        *values = p;
        return S_OK;
    }
    HRESULT SetChannel(std::int32_t, std::uint32_t, const std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT MatchCurves(ICmsTransform*, BOOL) override { return E_NOTIMPL; }

private:
    CmsRefCount m_ref;
    CmsPtr<ICmsProfileObject> m_profile;
};

} // namespace

HRESULT CreateDisplayView(ICmsProfileObject* profile, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profile)
        return E_INVALIDARG;
    *out = new (std::nothrow) DisplayView(profile);
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace cms
