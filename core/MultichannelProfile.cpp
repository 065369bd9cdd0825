/*
 * Loads a device profile into plain values that can be queried afterwards: a name and a Lab triple
 * per channel. Open picks a CMM, opens both files and hands them to LoadFromProfile. That takes
 * the Lab text stored in the profile's colourant tags or, if one channel fails there, sends pure
 * colourants through a transform to the Lab reference. m_loaded is cleared before a load changes
 * the members and set at its end, and the getters test it, so half-filled members of a failed load
 * stay hidden.
 */
#include "core/MultichannelProfile.h"

#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "core/ProfileLink.h"

#include "engine/CmsError.h"
#include "engine/CmsText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Fallback names by channel index. A CMYK profile that names nothing uses the first four, a Clr6
// profile the first six; for RGB the first three are replaced during the load.
const char* const kDefaultNames[8] = {"cyan", "magenta", "yellow", "black", "orange", "green", "red", "blue"};

// std::round sends halves away from zero, so both signs round alike: 12.346 gives 12.35 and
// -37.126 gives -37.13.
double RoundHundredth(double v) { return std::round(v * 100.0) / 100.0; }

// "name L a b": a name without blanks, then three numbers.
bool ParseColorantText(const char* text, double* lab)
{
    const char* p = text;
    while (*p == ' ')
        ++p;
    // Only a space ends the name. With a blank inside the name, as in "light cyan 55 -37 -50", the
    // scan below meets "cyan" instead of a number and the text is rejected.
    const char* blank = std::strchr(p, ' ');
    if (!blank)
        return false;
    p = blank;
    while (*p == ' ')
        ++p;
    float L, a, b;
    // All three numbers must parse before lab is written. "cyan 55.004 -37.126 -50" stores 55,
    // -37.13 and -50.
    if (std::sscanf(p, "%f %f %f", &L, &a, &b) != 3)
        return false;
    lab[0] = RoundHundredth(L);
    lab[1] = RoundHundredth(a);
    lab[2] = RoundHundredth(b);
    return true;
}

} // namespace

CMultichannelProfile::CMultichannelProfile() = default;

CMultichannelProfile::~CMultichannelProfile()
{
    // Drops the cache's own references only. A caller of GetCmm holds a separate one, so its
    // instance can outlive this object.
    ReleaseInterfacePtr(m_v4Cmm);
    ReleaseInterfacePtr(m_cmm);
}

std::uint32_t CMultichannelProfile::GetColorSpace() const { return m_loaded ? m_colorSpace : 0xFFFFFFFFu; }
int CMultichannelProfile::GetChannelCount() const { return m_loaded ? m_channelCount : 0; }

BOOL CMultichannelProfile::GetChannelName(int channel, std::string& name) const
{
    // Cleared before the checks, so a refused channel does not leave the caller with an earlier
    // name.
    name.clear();
    if (!m_loaded || channel < 0 || channel >= m_channelCount)
        return 0;
    name = m_channelNames[channel];
    return 1;
}

BOOL CMultichannelProfile::GetColorantLab(int channel, double* lab) const
{
    if (!m_loaded || !lab || channel < 0 || channel >= m_channelCount)
        return 0;
    // The size is that of one row, so lab must have room for three doubles.
    std::memcpy(lab, m_colorantLab[channel], sizeof m_colorantLab[channel]);
    return 1;
}

BOOL CMultichannelProfile::GetColorantColor(int channel, ColorValue* color) const
{
    if (!m_loaded || !color || channel < 0 || channel >= m_channelCount)
        return 0;
    for (int k = 0; k < 3; ++k)
        ColorValueSetDouble(*color, k, m_colorantLab[channel][k]);
    color->kind = ColorKind::LabDouble;
    return 1;
}

// Creates each of the two CMMs on first request and hands out the same instance from then on.
HRESULT CMultichannelProfile::GetCmm(ICmsUnknown** instance, BOOL wantVersion4)
{
    if (!instance)
        return CmsFail(E_FAIL, "nowhere to put the CMM instance");
    // *instance must be null or a reference the caller owns, never uninitialised. If it was the
    // cached CMM itself, the cache's reference keeps the object alive through this release.
    ReleaseInterfacePtr(*instance);
    // A reference to the member, so the creation below fills the cache and not a local copy.
    ICmsUnknown*& cached = wantVersion4 ? m_v4Cmm : m_cmm;
    if (!cached) {
        CmsPtr<ICmsObject> engine;
        HRESULT hr = CmsCreateRequired(CLSID_CmsObject, IID_ICmsObject, engine);
        if (FAILED(hr))
            return hr;
        hr = CreateCmmInstance(engine.Get(), &cached, wantVersion4);
        if (FAILED(hr))
            return hr;
    }
    // This reference is the caller's. Without it the caller's release would use up the cache's
    // reference and leave the member dangling.
    cached->AddRef();
    *instance = cached;
    return S_OK;
}

HRESULT CMultichannelProfile::GetV4Cmm(ICmsUnknown** instance) { return GetCmm(instance, 1); }

HRESULT CMultichannelProfile::Open(const char* path, const char* labPath)
{
    CmsClearLastError();
    // Cleared ahead of every check, so after a failed Open the getters report nothing instead of
    // the previous profile.
    m_loaded = 0;
    if (!path || !labPath)
        return CmsFail(E_FAIL, path ? "no Lab reference profile given" : "no profile file name given");
    // One CMM opens both files, so a version 4 file on either side selects the version 4 instance
    // for the pair.
    const BOOL v4 = IsV4ProfileFile(path) || IsV4ProfileFile(labPath);
    CmsPtr<ICmsUnknown> cmm;
    HRESULT hr = GetCmm(cmm.Out(), v4);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfile> loader;
    hr = CmsQueryRequired(cmm.Get(), IID_ICmsProfile, loader);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> profile, lab;
    hr = loader->OpenProfile(AnsiToWide(std::string(path)).c_str(), profile.Out());
    if (FAILED(hr))
        return hr;
    hr = loader->OpenProfile(AnsiToWide(std::string(labPath)).c_str(), lab.Out());
    if (FAILED(hr))
        return hr;
    return LoadFromProfile(profile.Get(), lab.Get());
}

// Can be called directly with profiles that are already open; they stay the caller's. Null
// arguments are refused before m_loaded changes, so an earlier load then remains readable.
HRESULT CMultichannelProfile::LoadFromProfile(ICmsProfileObject* profile, ICmsProfileObject* labReference)
{
    if (!profile || !labReference)
        return CmsFail(E_FAIL, profile ? "no Lab reference profile given" : "no profile given");
    m_loaded = 0;
    IccProfileHeader header{};
    HRESULT hr = profile->GetProfileHeader(&header);
    if (FAILED(hr))
        return hr;
    m_colorSpace = header.colorSpace;
    m_channelCount = ColorSpaceChannelCount(m_colorSpace);
    // The member arrays have eight rows, so this bound must hold before a loop runs up to
    // m_channelCount.
    if (m_channelCount < 3 || m_channelCount > 8)
        return CmsFail(E_INVALIDARG, "colour space '" + cms::SignatureText(m_colorSpace) +
                                         "' does not have 3 to 8 colourants");

    for (int i = 0; i < 8; ++i)
        m_channelNames[i] = kDefaultNames[i];
    using namespace CmsSignature;
    // The format describes the 8-bit pixels ComputeColorants will build, so its channels must
    // match m_channelCount. A space can pass the count check and still be refused at the end of
    // this chain, such as one with three channels that is not RGB.
    std::int32_t format;
    if (m_colorSpace == CMYK)
        format = CmsPixelFormat::Cmyk8;
    else if (m_colorSpace == RGB) {
        format = CmsPixelFormat::Rgb8;
        m_channelNames[0] = "red";
        m_channelNames[1] = "green";
        m_channelNames[2] = "blue";
    } else if (m_colorSpace == Clr5)
        format = CmsPixelFormat::Clr5_8;
    else if (m_colorSpace == Clr6)
        format = CmsPixelFormat::Clr6_8;
    else if (m_colorSpace == Clr7)
        format = CmsPixelFormat::Clr7_8;
    else if (m_colorSpace == Clr8)
        format = CmsPixelFormat::Clr8_8;
    else
        return CmsFail(E_INVALIDARG, "no colourants for colour space '" + cms::SignatureText(m_colorSpace) + "'");

    CmsPtr<ICmsColorantNames> names;
    hr = CmsQueryRequired(profile, IID_ICmsColorantNames, names);
    if (FAILED(hr))
        return hr;
    for (int i = 0; i < m_channelCount; ++i) {
        char16_t* text = nullptr;
        HRESULT nr = names->GetColorantName(i, &text);
        // An error, S_FALSE or a null text keeps the fallback name for this channel; a missing
        // name does not fail the load.
        if (SUCCEEDED(nr) && nr != S_FALSE && text)
            m_channelNames[i] = WideToAnsi(text);
        CmsTaskFree(text);
    }

    // Tags are all or nothing. If channel 3 fails after channels 0 to 2 were stored,
    // ComputeColorants overwrites every row, so the two sources do not mix.
    if (FAILED(ReadColorantTags(profile))) {
        hr = ComputeColorants(profile, labReference, format);
        if (FAILED(hr))
            return hr;
    }
    m_loaded = 1;
    return S_OK;
}

HRESULT CMultichannelProfile::ReadColorantTags(ICmsProfileObject* profile)
{
    CmsPtr<ICmsColorantNames> names;
    if (FAILED(CmsQueryRequired(profile, IID_ICmsColorantNames, names)))
        return E_FAIL;
    for (int i = 0; i < m_channelCount; ++i) {
        std::uint32_t signature = 0;
        if (FAILED(names->GetColorantTag(i, &signature)))
            return E_FAIL;
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        HRESULT hr = profile->ReadTag(signature, &size, &data);
        // The text starts after the 8-byte tag header, so a block of 8 bytes or fewer has none.
        // This also keeps the write to the last byte inside the block.
        bool ok = SUCCEEDED(hr) && data && size > 8;
        if (ok) {
            data[size - 1] = 0; // the text must end inside the block
            ok = ParseColorantText(reinterpret_cast<const char*>(data + 8), m_colorantLab[i]);
        }
        // Freed before the result is tested, so the failing path releases the block too.
        CmsTaskFree(data);
        if (!ok)
            return E_FAIL;
    }
    return S_OK;
}

// Measures the colourants by translating a one-row bitmap with one pixel per channel. Needs
// m_channelCount and a matching pixelFormat, both settled by LoadFromProfile.
HRESULT CMultichannelProfile::ComputeColorants(ICmsProfileObject* profile, ICmsProfileObject* labReference,
                                               std::int32_t pixelFormat)
{
    IccProfileHeader h1{}, h2{};
    HRESULT hr = profile->GetProfileHeader(&h1);
    if (FAILED(hr))
        return hr;
    hr = labReference->GetProfileHeader(&h2);
    if (FAILED(hr))
        return hr;
    const BOOL v4 = h1.version == 0x04000000u || h2.version == 0x04000000u;

    CmsPtr<ICmsUnknown> cmm;
    hr = GetCmm(cmm.Out(), v4);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfile> loader;
    hr = CmsQueryRequired(cmm.Get(), IID_ICmsProfile, loader);
    if (FAILED(hr))
        return hr;
    // One intent for each of the two profiles linked below.
    const std::int32_t intents[2] = {CmsRenderingIntent::RelativeColorimetric,
                                     CmsRenderingIntent::RelativeColorimetric};
    CmsPtr<ICmsTranslator> translator;
    hr = LinkProfiles(loader.Get(), {profile, labReference}, intents, translator.Out());
    if (FAILED(hr))
        return hr;

    const int n = m_channelCount;
    // source holds n pixels of n bytes, zero except on the diagonal, so pixel p is full in channel
    // p alone. For CMYK that is 16 bytes, and yellow (p = 2) sets byte 2 * 4 + 2 = 10. target
    // takes three Lab bytes per pixel.
    std::vector<std::uint8_t> source(std::size_t(n * n), 0), target(std::size_t(3 * n), 0);
    for (int p = 0; p < n; ++p)
        source[std::size_t(p * n + p)] = 255;
    const EngineBitmapDesc src{pixelFormat, n, 1, n * n};
    const EngineBitmapDesc dst{CmsPixelFormat::Lab8, n, 1, 3 * n};
    hr = TranslateBitmap(translator.Get(), src, std::uint32_t(source.size()), source.data(), dst,
                         std::uint32_t(target.size()), target.data(), 1);
    if (FAILED(hr))
        return hr;
    for (int p = 0; p < n; ++p) {
        ColorValue c16{}, c{};
        // Widens the bytes to the 16-bit form Lab16ToLab reads. L uses 257, so 255 becomes 65535;
        // a and b use 256, so 128 becomes 32768.
        ColorValueSet16(c16, 0, std::uint16_t(target[std::size_t(3 * p)] * 257));
        ColorValueSet16(c16, 1, std::uint16_t(target[std::size_t(3 * p + 1)] * 256));
        ColorValueSet16(c16, 2, std::uint16_t(target[std::size_t(3 * p + 2)] * 256));
        c16.kind = ColorKind::Lab16;
        Lab16ToLab(&c, &c16);
        // Kept as decoded, without the rounding to hundredths that tag text gets.
        for (int k = 0; k < 3; ++k)
            m_colorantLab[p][k] = ColorValueGetDouble(c, k);
    }
    return S_OK;
}
