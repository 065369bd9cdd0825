#include "engine/CmsDisplayView.h"

#include "engine/CmsError.h"
#include "engine/CmsIccImage.h"
#include "engine/CmsLcmsAccess.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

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

std::uint64_t ReadBE64(const std::uint8_t* p)
{
    return (std::uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4);
}

double ReadBEDouble(const std::uint8_t* p)
{
    const std::uint64_t bits = ReadBE64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Chromaticity of an XYZ white; false for a black or negative sum.
bool XyOf(const cmsCIEXYZ& xyz, double* x, double* y)
{
    const double sum = xyz.X + xyz.Y + xyz.Z;
    if (!(sum > 1e-9) || !std::isfinite(sum))
        return false;
    *x = xyz.X / sum;
    *y = xyz.Y / sum;
    return true;
}

// CIE 1960 u, v of a chromaticity.
void UvOf(double x, double y, double* u, double* v)
{
    const double d = -2.0 * x + 12.0 * y + 3.0;
    *u = 4.0 * x / d;
    *v = 6.0 * y / d;
}

// Chromaticity of the Planckian radiator (Kim et al. cubic fits,
// 1667..25000 K).
bool PlanckianXy(double t, double* x, double* y)
{
    if (t < 1667.0 || t > 25000.0)
        return false;
    const double k = 1e3 / t, k2 = k * k, k3 = k2 * k;
    *x = t <= 4000.0 ? -0.2661239 * k3 - 0.2343589 * k2 + 0.8776956 * k + 0.179910
                     : -3.0258469 * k3 + 2.1070379 * k2 + 0.2226347 * k + 0.240390;
    const double a = *x, a2 = a * a, a3 = a2 * a;
    if (t <= 2222.0)
        *y = -1.1063814 * a3 - 1.34811020 * a2 + 2.18555832 * a - 0.20219683;
    else if (t <= 4000.0)
        *y = -0.9549476 * a3 - 1.37418593 * a2 + 2.09137015 * a - 0.16748867;
    else
        *y = 3.0817580 * a3 - 5.87338670 * a2 + 3.75112997 * a - 0.37001483;
    return true;
}

// Kelvin of a white, 0 when it lies farther than 0.05 (uv) from both the
// Planckian and the daylight locus at its correlated temperature.
std::uint32_t CctNearLocus(double x, double y)
{
    cmsCIExyY xyY{x, y, 1.0};
    cmsFloat64Number t = 0;
    if (!cmsTempFromWhitePoint(&t, &xyY) || !(t > 0) || !std::isfinite(t))
        return 0;
    double u, v;
    UvOf(x, y, &u, &v);
    auto within = [&](double lx, double ly) {
        double lu, lv;
        UvOf(lx, ly, &lu, &lv);
        return std::hypot(u - lu, v - lv) <= 0.05;
    };
    double px, py;
    bool near = PlanckianXy(t, &px, &py) && within(px, py);
    cmsCIExyY day;
    if (!near && t >= 4000.0 && t <= 25000.0 && cmsWhitePointFromTemp(&day, t))
        near = within(day.x, day.y);
    return near ? std::uint32_t(std::lround(t)) : 0;
}

// The engine's own display data ('Mdat', 72 bytes, big-endian).
struct DisplayData
{
    std::uint32_t flags = 0; // bit 0 has targets, bit 1 custom curve, bit 2 native white
    std::uint32_t kelvin = 0;
    double targetX = 0, targetY = 0;
    double whiteLuminance = -1, blackLuminance = -1;
    double gamma = 0;
    double whiteX = 0, whiteY = 0;
};

constexpr std::uint32_t kMdatSize = 72;

bool DecodeMdat(const std::uint8_t* d, std::uint32_t size, DisplayData* out)
{
    if (!d || size != kMdatSize || ReadBE32(d) != CmsSig("Mdat"))
        return false;
    DisplayData m;
    m.flags = ReadBE32(d + 8);
    m.kelvin = ReadBE32(d + 12);
    m.targetX = ReadBEDouble(d + 16);
    m.targetY = ReadBEDouble(d + 24);
    m.whiteLuminance = ReadBEDouble(d + 32);
    m.blackLuminance = ReadBEDouble(d + 40);
    m.gamma = ReadBEDouble(d + 48);
    m.whiteX = ReadBEDouble(d + 56);
    m.whiteY = ReadBEDouble(d + 64);
    for (double v : {m.targetX, m.targetY, m.whiteLuminance, m.blackLuminance, m.gamma, m.whiteX, m.whiteY})
        if (!std::isfinite(v))
            return false;
    *out = m;
    return true;
}

class DisplayView final : public CmsInterfaceMap<CmsInterfaceEntry<ICmsGammaTable, IID_ICmsGammaTable>,
                                                  CmsInterfaceEntry<ICmsDisplayProfile, IID_ICmsDisplayProfile>,
                                                  CmsInterfaceEntry<ICmsCalibrationTargets, IID_ICmsCalibrationTargets>>
{
public:
    explicit DisplayView(ICmsProfileObject* profile) : m_profile(CmsPtr<ICmsProfileObject>::Share(profile)) {}

    // ---- ICmsGammaTable
    HRESULT GetChannel(std::int32_t channel, std::uint32_t* count, std::uint32_t** values) override
    {
        if (!count || !values)
            return E_POINTER;
        *count = 0;
        *values = nullptr;
        if (channel < 0 || channel > 2)
            return CmsFail(E_INVALIDARG, "no calibration curve for channel " + std::to_string(channel));
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        if (FAILED(m_profile->ReadTag(CmsSig("vcgt"), &size, &data)))
            return CmsFail(E_FAIL, "the profile has no calibration curves ('vcgt' tag)");
        std::vector<std::uint32_t> channels[3];
        const bool ok = DecodeVcgt(data, size, channels);
        CmsTaskFree(data);
        if (!ok)
            return CmsFail(E_FAIL, "the profile's calibration curves ('vcgt' tag) are damaged");
        const auto& ch = channels[channel];
        auto* p = static_cast<std::uint32_t*>(CmsTaskAlloc(ch.size() * sizeof(std::uint32_t)));
        if (!p)
            return CmsFail(E_OUTOFMEMORY, "out of memory for a calibration curve");
        std::copy(ch.begin(), ch.end(), p);
        *count = static_cast<std::uint32_t>(ch.size());
        *values = p;
        return S_OK;
    }
    HRESULT SetChannel(std::int32_t, std::uint32_t, const std::uint32_t*) override { return ProfilerOnly(); }
    HRESULT MatchCurves(ICmsTransform*, BOOL) override { return ProfilerOnly(); }

    // ---- ICmsDisplayProfile: the profiler's operations are not this object's
    HRESULT InitOptions(std::int32_t) override { return ProfilerOnly(); }
    HRESULT SetGamma(const double*) override { return ProfilerOnly(); }
    HRESULT SetGammaCurve(std::int32_t, const double*) override { return ProfilerOnly(); }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT SetWhitePointYxy(const double*) override { return ProfilerOnly(); }
    HRESULT SetWhitePointPreset(std::int32_t) override { return ProfilerOnly(); }
    HRESULT SetWhitePointKelvin(std::int32_t) override { return ProfilerOnly(); }
    HRESULT GetPrimaryPatchSet(ICmsUnknown** out) override { return NotHere(out); }
    HRESULT GetSecondaryPatchSet(ICmsUnknown** out) override { return NotHere(out); }
    HRESULT ComputeCalibration() override { return ProfilerOnly(); }
    HRESULT GetCalibrationRamp(std::uint16_t*, std::int32_t) override { return ProfilerOnly(); }
    HRESULT SetGamutCompression(double) override { return ProfilerOnly(); }
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    HRESULT Reserved24() override { return E_NOTIMPL; }
    HRESULT Reserved25() override { return E_NOTIMPL; }
    HRESULT Reserved26() override { return E_NOTIMPL; }
    HRESULT Reserved28() override { return E_NOTIMPL; }
    HRESULT Reserved29() override { return E_NOTIMPL; }
    HRESULT Reserved30() override { return E_NOTIMPL; }
    HRESULT Reserved31() override { return E_NOTIMPL; }
    HRESULT Reserved32() override { return E_NOTIMPL; }
    HRESULT Reserved33() override { return E_NOTIMPL; }
    HRESULT Reserved34() override { return E_NOTIMPL; }
    HRESULT Reserved35() override { return E_NOTIMPL; }
    HRESULT Reserved36() override { return E_NOTIMPL; }
    HRESULT Reserved37() override { return E_NOTIMPL; }
    HRESULT SetWhiteBlackLuminance(double, double) override { return ProfilerOnly(); }

    HRESULT GetGamma(double* rgb) override
    {
        if (!rgb)
            return E_POINTER;
        DisplayData m;
        if (ReadMdat(&m)) {
            // Our profiles report the target, so a custom curve stays 1.0.
            const double g = (m.flags & 2u) ? 1.0 : m.gamma;
            rgb[0] = rgb[1] = rgb[2] = g;
            return S_OK;
        }
        double g[3];
        const cmsTagSignature trc[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        const HRESULT hr = WithHandle([&](cmsHPROFILE h) {
            for (int c = 0; c < 3; ++c) {
                auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(h, trc[c]));
                // Any single exponent that fits the curve: display curves are
                // rarely pure powers (sRGB's is not).
                const double e = curve ? cmsEstimateGamma(curve, 10.0) : -1.0;
                if (!(e > 0) || !std::isfinite(e))
                    return CmsFail(E_FAIL, curve ? "a tone curve of the profile has no gamma"
                                                 : "the profile has no tone curve of its own");
                // Two decimals: the precision in which tone targets are given,
                // so channels that share a curve compare equal.
                g[c] = std::round(e * 100.0) / 100.0;
            }
            return S_OK;
        });
        if (SUCCEEDED(hr))
            std::copy(g, g + 3, rgb);
        return hr;
    }

    HRESULT GetWhitePoint(std::uint32_t* mode, double* yxy) override
    {
        if (!mode || !yxy)
            return E_POINTER;
        DisplayData m;
        if (ReadMdat(&m)) {
            const bool native = (m.flags & 4u) != 0;
            *mode = native ? 0u : m.kelvin > 0 ? 2u : 3u;
            yxy[0] = 100.0;
            yxy[1] = native ? m.whiteX : m.targetX;
            yxy[2] = native ? m.whiteY : m.targetY;
            return S_OK;
        }
        double x = 0, y = 0;
        const HRESULT hr = MediaWhite(&x, &y);
        if (FAILED(hr))
            return hr;
        *mode = 0;
        yxy[0] = 100.0;
        yxy[1] = x;
        yxy[2] = y;
        return S_OK;
    }

    HRESULT GetWhitePointKelvin(std::uint32_t* kelvin) override
    {
        if (!kelvin)
            return E_POINTER;
        *kelvin = 0;
        DisplayData m;
        if (ReadMdat(&m)) {
            *kelvin = (m.flags & 4u) ? 0u : m.kelvin;
            return S_OK;
        }
        double x = 0, y = 0;
        const HRESULT hr = MediaWhite(&x, &y);
        if (FAILED(hr))
            return hr;
        *kelvin = CctNearLocus(x, y);
        return S_OK;
    }

    HRESULT GetWhiteBlackLuminance(double* white, double* black) override
    {
        if (!white || !black)
            return E_POINTER;
        *white = -1.0;
        *black = -1.0;
        DisplayData m;
        if (ReadMdat(&m)) {
            *white = m.whiteLuminance;
            *black = m.blackLuminance;
            return S_OK;
        }
        // Foreign profiles: 'lumi' is in cd/m^2, the callers work in fL.
        return WithHandle([&](cmsHPROFILE h) {
            auto* lumi = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigLuminanceTag));
            if (lumi && std::isfinite(lumi->Y) && lumi->Y > 0)
                *white = lumi->Y / 3.426;
            return S_OK;
        });
    }

    // ---- ICmsCalibrationTargets
    HRESULT GetProfile(std::int32_t, ICmsProfileObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_profile.Get();
        (*out)->AddRef();
        return S_OK;
    }

    HRESULT GetCalibrationTargets(DisplayProfileInfo* info) override
    {
        if (!info)
            return E_POINTER;
        DisplayData m;
        if (!ReadMdat(&m) || !(m.flags & 1u)) {
            info->hasTargets = 0; // the caller's defaults stand
            return S_OK;
        }
        info->hasTargets = 1;
        info->gamma = (m.flags & 2u) ? 1.0 : m.gamma;
        info->whiteLuminance = m.whiteLuminance;
        info->blackLuminance = m.blackLuminance;
        return S_OK;
    }

private:
    static HRESULT ProfilerOnly()
    {
        return CmsFail(E_NOTIMPL, "a display profile's view only reads the profile");
    }
    static HRESULT NotHere(ICmsUnknown** out)
    {
        if (out)
            *out = nullptr;
        return ProfilerOnly();
    }

    bool ReadMdat(DisplayData* m)
    {
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        if (FAILED(m_profile->ReadTag(CmsSig("Mdat"), &size, &data)))
            return false;
        const bool ok = DecodeMdat(data, size, m);
        CmsTaskFree(data);
        return ok;
    }

    template <class F>
    HRESULT WithHandle(F&& f)
    {
        CmsPtr<ICmsLcmsProfile> lcms;
        if (FAILED(CmsQueryRequired(m_profile.Get(), IID_ICmsLcmsProfile, lcms)))
            return CmsFail(E_FAIL, "the profile is not one the engine opened");
        std::lock_guard<std::mutex> lock(lcms->LcmsMutex());
        cmsHPROFILE h = lcms->LcmsHandle();
        if (!h)
            return CmsFail(E_FAIL, "the profile is not open");
        return f(h);
    }

    // The display's own white. 'chad' adapts it to D50, and where it is
    // present 'wtpt' holds D50 (version 4, and Little CMS writes version 2
    // profiles that way too), so the white is chad^-1 . D50; without 'chad',
    // 'wtpt' is the white.
    HRESULT MediaWhite(double* x, double* y)
    {
        return WithHandle([&](cmsHPROFILE h) {
            cmsCIEXYZ white{};
            bool have = false;
            {
                auto* chad = static_cast<const cmsMAT3*>(cmsReadTag(h, cmsSigChromaticAdaptationTag));
                cmsMAT3 inv;
                if (chad && _cmsMAT3inverse(chad, &inv)) {
                    const cmsCIEXYZ* d50 = cmsD50_XYZ();
                    const cmsVEC3 in{{d50->X, d50->Y, d50->Z}};
                    cmsVEC3 out;
                    _cmsMAT3eval(&out, &inv, &in);
                    white = {out.n[0], out.n[1], out.n[2]};
                    have = true;
                }
            }
            if (!have) {
                auto* wtpt = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
                if (!wtpt)
                    return CmsFail(E_FAIL, "the profile has no media white point");
                white = *wtpt;
            }
            return XyOf(white, x, y) ? S_OK : CmsFail(E_FAIL, "the profile's white point is black");
        });
    }

    CmsPtr<ICmsProfileObject> m_profile;
};

} // namespace

HRESULT CreateDisplayView(ICmsProfileObject* profile, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profile)
        return CmsFail(E_INVALIDARG, "no profile for a display view");
    auto* view = new (std::nothrow) DisplayView(profile);
    if (!view)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a display view");
    *out = static_cast<ICmsGammaTable*>(view);
    return S_OK;
}

} // namespace cms
