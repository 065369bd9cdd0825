#pragma once
// Test profiles made with Little CMS for engine tests and benchmarks: a
// profile object over a bare lcms2 handle (standing in for the loader's) and
// made-up ink-model LUT profiles of 4 to 8 channels.

#include "engine/CmsInterfaces.h"
#include "engine/CmsLcmsAccess.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

namespace quarel::test {

// A profile object around an lcms2 handle, standing in for the loader's.
class TestProfile final : public ICmsProfileObject, public ICmsLcmsProfile
{
public:
    explicit TestProfile(cmsHPROFILE h) : m_handle(h) {}

    HRESULT QueryInterface(const IID& iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_ICmsUnknown || iid == IID_ICmsProfileObject)
            *out = static_cast<ICmsProfileObject*>(this);
        else if (iid == IID_ICmsLcmsProfile)
            *out = static_cast<ICmsLcmsProfile*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    std::uint32_t Refs() const { return m_refs; }

    HRESULT GetEditableCopy(ICmsEditableProfile**) override { return E_NOTIMPL; }
    HRESULT GetDescription(char16_t**) override { return E_NOTIMPL; }
    HRESULT ReadTag(std::uint32_t, std::uint32_t*, std::uint8_t**) override { return E_NOTIMPL; }
    HRESULT GetTagTable(std::int32_t*, CmsTagEntry**) override { return E_NOTIMPL; }
    HRESULT GetProfileHeader(IccProfileHeader*) override { return E_NOTIMPL; }

    cmsHPROFILE LcmsHandle() override { return m_handle; }
    std::mutex& LcmsMutex() override { return m_mutex; }

private:
    ~TestProfile() override { cmsCloseProfile(m_handle); }
    std::atomic<std::uint32_t> m_refs{1};
    cmsHPROFILE m_handle;
    std::mutex m_mutex;
};

// A smooth, made-up ink model: n inks with hues spread round the circle,
// the last one of a CMYK set acting as black. `variant` 1 is a second
// rendering (darker, yellower) used as the colorimetric table.
struct InkModel
{
    int inks;
    int variant;
};

inline cmsInt32Number SampleInksToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const InkModel& m = *static_cast<const InkModel*>(cargo);
    double L = 100.0, a = 0.0, b = 0.0;
    for (int i = 0; i < m.inks; ++i) {
        const double t = in[i] / 65535.0;
        const bool black = m.inks == 4 && i == 3;
        L *= 1.0 - (black ? 0.85 : 0.45) * t;
        if (!black) {
            const double h = 2.0 * std::numbers::pi * (i + 0.5) / (m.inks == 4 ? 3 : m.inks);
            a += 70.0 * t * std::cos(h);
            b += 70.0 * t * std::sin(h);
        }
    }
    a *= L / 100.0 + 0.2;
    b *= L / 100.0 + 0.2;
    if (m.variant == 1) {
        L *= 0.9;
        b += 12.0;
    }
    cmsCIELab lab{L, std::clamp(a, -127.0, 127.0), std::clamp(b, -127.0, 127.0)};
    cmsFloat2LabEncodedV2(out, &lab);
    return TRUE;
}

inline cmsInt32Number SampleLabToInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const InkModel& m = *static_cast<const InkModel*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    const int chromatic = m.inks == 4 ? 3 : m.inks;
    const double dark = 1.0 - lab.L / 100.0;
    for (int i = 0; i < m.inks; ++i) {
        double v;
        if (m.inks == 4 && i == 3)
            v = std::max(0.0, dark - 0.4) / 0.6;
        else {
            const double h = 2.0 * std::numbers::pi * (i + 0.5) / chromatic;
            v = 0.6 * dark + (lab.a * std::cos(h) + lab.b * std::sin(h)) / 150.0;
        }
        out[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
    }
    return TRUE;
}

inline cmsPipeline* SampledPipeline(int inputs, int outputs, int grid, cmsSAMPLER16 sampler, InkModel model)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, inputs, outputs);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
    cmsStageSampleCLut16bit(clut, sampler, &model, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    return lut;
}

// An output-class (v2, 'lut16') LUT profile for `inks` channels with
// distinct perceptual and colorimetric device-to-PCS tables, written out and
// read back as a file would be.
inline cmsHPROFILE MakeInkProfile(int inks, cmsColorSpaceSignature space)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    const int grid = inks <= 4 ? 9 : inks <= 6 ? 5 : 4;
    for (int variant = 0; variant < 2; ++variant) {
        cmsPipeline* a2b = SampledPipeline(inks, 3, grid, SampleInksToLab, {inks, variant});
        cmsWriteTag(h, variant == 0 ? cmsSigAToB0Tag : cmsSigAToB1Tag, a2b);
        cmsPipelineFree(a2b);
        cmsPipeline* b2a = SampledPipeline(3, inks, 17, SampleLabToInks, {inks, variant});
        cmsWriteTag(h, variant == 0 ? cmsSigBToA0Tag : cmsSigBToA1Tag, b2a);
        cmsPipelineFree(b2a);
    }
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(h, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(h, bytes.data(), &size);
    cmsCloseProfile(h);
    return cmsOpenProfileFromMem(bytes.data(), size);
}

// A CMYK output profile whose device-to-Lab table holds random numbers
// (seeded, so every run sees the same profile): the roughest surface a
// damaged or badly made profile can give, written to path.
inline bool WriteRandomTableProfile(const std::filesystem::path& path, int grid, unsigned seed)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(grid), 4, 3, nullptr);
    std::mt19937 rng(seed);
    auto sampler = [](const cmsUInt16Number[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
        auto& r = *static_cast<std::mt19937*>(cargo);
        for (int k = 0; k < 3; ++k)
            out[k] = cmsUInt16Number(r() & 0xFFFF);
        return TRUE;
    };
    cmsStageSampleCLut16bit(clut, sampler, &rng, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    bool ok = cmsWriteTag(h, cmsSigAToB0Tag, lut) && cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    ok = ok && cmsSaveProfileToFile(h, path.string().c_str());
    cmsCloseProfile(h);
    return ok;
}

// A three-channel output profile of the colour space whose lightness falls
// with the sum of the channels (no colour record carries such spaces).
inline bool WriteThreeChannelProfile(const std::filesystem::path& path, cmsColorSpaceSignature space)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            cmsCIELab lab{100.0 - 30.0 * (in[0] + in[1] + in[2]) / 65535.0, 0.0, 0.0};
            cmsFloat2LabEncodedV2(out, &lab);
            return TRUE;
        },
        nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    bool ok = cmsWriteTag(h, cmsSigAToB0Tag, lut) && cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    for (cmsTagSignature sig : {cmsSigProfileDescriptionTag, cmsSigCopyrightTag}) {
        cmsMLU* text = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(text, "en", "US", "three");
        ok = ok && cmsWriteTag(h, sig, text);
        cmsMLUfree(text);
    }
    ok = ok && cmsSaveProfileToFile(h, path.string().c_str());
    cmsCloseProfile(h);
    return ok;
}

} // namespace quarel::test
