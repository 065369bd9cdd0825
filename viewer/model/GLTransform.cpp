/*
 * Turns an item's device values into Lab, and Lab into 8-bit display colours and points for
 * drawing. Prepare builds two engine transforms, item to Lab and Lab to display, and DeviceToLab
 * and LabToDisplay run single colours through them as ColorValue records. The helpers at the top
 * get a session, open two profiles and compile them in the order given. The edition setting
 * relativeItemTransforms switches both builds to the loader's own Lab profile and a fixed intent.
 * A conversion whose transform is absent reports that in its return value.
 */
#include "viewer/model/GLTransform.h"

#include "core/EngineClient.h"
#include "viewer/model/DisplayItem.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Takes a* or b* of 128 to 0.65, beside a lightness axis from -0.5 to 0.5.
constexpr double kGLScale = 0.005078125;

std::uint16_t Clamp16(double v)
{
    // The negated test sends NaN to 0 as well, since converting it to an integer is undefined. The
    // cast below cuts the fraction: 32767.5 becomes 32767.
    if (!(v > 0.0))
        return 0;
    return v >= 65535.0 ? 65535 : std::uint16_t(v);
}

std::uint8_t Clamp8(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : std::uint8_t(v);
}

// The index counts 16-bit words, so word 2 takes bytes 4 and 5 of the channels, in the machine's
// byte order.
void Put16(ColorValue& c, int i, std::uint16_t v) { std::memcpy(c.channels + 2 * i, &v, 2); }

std::uint16_t Get16(const ColorValue& c, int i)
{
    std::uint16_t v;
    std::memcpy(&v, c.channels + 2 * i, 2);
    return v;
}

HRESULT Session(bool v4, CmsPtr<ICmsUnknown>& session)
{
    CViewerEngine* engine = GetViewerEngine();
    if (!engine)
        return E_FAIL;
    return v4 ? engine->GetV4EngineSession(session.Out()) : engine->GetEngineSession(session.Out());
}

// Success comes with a profile: an engine success without one is turned into E_FAIL. An empty path
// is refused before the engine is asked.
HRESULT OpenReadOnly(ICmsUnknown* session, const std::string& path, CmsPtr<ICmsProfileObject>& out)
{
    if (path.empty())
        return E_FAIL;
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = CmsQueryRequired(session, IID_ICmsProfile, loader);
    if (FAILED(hr))
        return hr;
    const std::u16string wide = AnsiToWide(path);
    hr = loader->OpenProfileEx(wide.c_str(), out.Out(), kCmsOpenReadOnly);
    if (SUCCEEDED(hr) && !out)
        hr = E_FAIL;
    return hr;
}

// A two-profile transform with one intent for both steps.
HRESULT Compile(ICmsUnknown* session, ICmsProfileObject* first, ICmsProfileObject* second, std::int32_t intent,
                ICmsTranslator** out)
{
    CmsPtr<ICmsTransformFactory> factory;
    HRESULT hr = CmsQueryRequired(session, IID_ICmsTransformFactory, factory);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsTransform> chain;
    if (FAILED(hr = CmsCreateRequired(CLSID_CmsTransform, IID_ICmsTransform, chain)))
        return hr;
    // The order of appending sets the direction: colours enter in the space of the first profile
    // and leave in that of the second.
    for (ICmsProfileObject* profile : {first, second}) {
        std::int32_t appended = 0;
        if (FAILED(hr = chain->AppendProfiles(1, &profile, &appended)))
            return hr;
    }
    const std::int32_t intents[2] = {intent, intent};
    ICmsTranslator* made = nullptr;
    hr = factory->CreateTransform(chain.Get(), 2, intents, &made);
    if (SUCCEEDED(hr) && !made)
        hr = E_FAIL;
    if (FAILED(hr)) {
        // A translator delivered along with a failure is released, and the caller's pointer is
        // written on success alone.
        ReleaseInterfacePtr(made);
        return hr;
    }
    *out = made;
    return S_OK;
}

// Lab and display profiles in the given order; both from the session the
// defaults call for.
HRESULT LabDisplayPair(bool labFirst, std::int32_t intent, ICmsTranslator** out)
{
    // The caller's pointer is cleared without a release, so it must own nothing on entry; Prepare
    // sees to that by testing for null first.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CViewerEngine* engine = GetViewerEngine();
    if (!engine)
        return E_FAIL;
    CmsPtr<ICmsUnknown> session;
    HRESULT hr = Session(engine->UsesV4Profiles(), session);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> lab, display;
    if (FAILED(hr = OpenReadOnly(session.Get(), engine->GetDefaultLabProfile(), lab)))
        return hr;
    if (FAILED(hr = OpenReadOnly(session.Get(), engine->GetDisplayProfile(), display)))
        return hr;
    return labFirst ? Compile(session.Get(), lab.Get(), display.Get(), intent, out)
                    : Compile(session.Get(), display.Get(), lab.Get(), intent, out);
}

// The earlier edition's session: the registered instance, whatever the
// profiles' versions.
HRESULT RegisteredSession(CmsPtr<ICmsUnknown>& session)
{
    CViewerEngine* engine = GetViewerEngine();
    if (!engine)
        return E_FAIL;
    return engine->GetEngineFromGlobalTable(session.Out());
}

// The loader's own profile for a colour space.
HRESULT LoaderProfile(ICmsUnknown* session, std::uint32_t colorSpace, CmsPtr<ICmsProfileObject>& out)
{
    CmsPtr<ICmsProfile> loader;
    HRESULT hr = CmsQueryRequired(session, IID_ICmsProfile, loader);
    if (FAILED(hr))
        return hr;
    hr = loader->GetDefaultProfile(colorSpace, out.Out());
    if (SUCCEEDED(hr) && !out)
        hr = E_FAIL;
    return hr;
}

// The earlier edition converts Lab to the display through the loader's own
// Lab and RGB profiles, relative colorimetric.
HRESULT LoaderLabToDisplay(ICmsTranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CmsPtr<ICmsUnknown> session;
    HRESULT hr = RegisteredSession(session);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> lab, rgb;
    if (FAILED(hr = LoaderProfile(session.Get(), CmsSignature::Lab, lab)))
        return hr;
    if (FAILED(hr = LoaderProfile(session.Get(), CmsSignature::RGB, rgb)))
        return hr;
    return Compile(session.Get(), lab.Get(), rgb.Get(), 1, out);
}

} // namespace

// A null item is accepted: the colour space is then 0, for which EncodeDevice has no case, and
// Prepare has no file to build from.
CGLTransform::CGLTransform(CDisplayItem* item) : m_item(item), m_colorSpace(item ? item->GetColorSpace() : 0) {}

CGLTransform::~CGLTransform()
{
    ReleaseInterfacePtr(m_labToDisplay);
    ReleaseInterfacePtr(m_itemToLab);
}

// The caller owns the result, as the destructor shows for m_labToDisplay. Both branches use intent
// 1, relative colorimetric.
HRESULT CGLTransform::CreateLabToDisplay(ICmsTranslator** out)
{
    if (ViewerEdition().relativeItemTransforms)
        return LoaderLabToDisplay(out);
    return LabDisplayPair(true, 1, out);
}

// Uses intent 0, perceptual, where the other direction uses 1, so a colour sent both ways need not
// come back unchanged.
HRESULT CGLTransform::CreateDisplayToLab(ICmsTranslator** out) { return LabDisplayPair(false, 0, out); }

// Names what CreateLabToDisplay depends on, so a changed string means the transform has to be
// built anew. The line breaks keep the two paths apart. Without an engine the string is empty.
std::string CGLTransform::LabToDisplayInputs()
{
    const CViewerEngine* engine = GetViewerEngine();
    if (!engine)
        return {};
    // The loader's own profiles do not change while the program runs.
    if (ViewerEdition().relativeItemTransforms)
        return "loader";
    return engine->GetDefaultLabProfile() + '\n' + engine->GetDisplayProfile() + '\n' +
           (engine->UsesV4Profiles() ? "4" : "2");
}

// Builds what is missing and keeps what is there, so it can be called again after a failure. The
// second transform is tried even when the first fails, and the earlier failure is the one
// returned.
HRESULT CGLTransform::Prepare()
{
    HRESULT first = S_OK;
    if (!m_labToDisplay)
        first = CreateLabToDisplay(&m_labToDisplay);
    if (!m_itemToLab) {
        const HRESULT hr = m_item ? BuildItemToLab(m_item->GetProfilePath()) : E_FAIL;
        if (SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// Device values are still encoded for the item's own colour space, so the file at path must have
// that space.
HRESULT CGLTransform::RebuildItemTransform(const std::string& path)
{
    ReleaseInterfacePtr(m_itemToLab);
    return BuildItemToLab(path);
}

// Absolute colorimetric (3) is the default, relative (1) goes to monitors, and perceptual (0) to
// Lab-connected profiles without an A2B1 tag. The last test wins: a Lab-connected monitor profile
// with A2B0 alone gets 0, one with A2B1 keeps 1. An unreadable header gives 3, and an unreadable
// tag table leaves the intent chosen so far.
std::int32_t CGLTransform::ItemIntent(ICmsProfileObject* profile)
{
    IccProfileHeader header{};
    std::int32_t intent = 3;
    if (!profile || FAILED(profile->GetProfileHeader(&header)))
        return intent;
    if (header.deviceClass == CmsSignature::Monitor)
        intent = 1;
    if (header.connectionSpace == CmsSignature::Lab) {
        std::int32_t count = 100;
        CmsTagEntry* entries = nullptr;
        if (SUCCEEDED(profile->GetTagTable(&count, &entries)) && entries) {
            // The count comes back from the engine and sets the end of the search, so it is held
            // to the 100 asked for; a negative one would put the end before the start.
            const std::int32_t n = std::clamp<std::int32_t>(count, 0, 100);
            const bool hasA2B1 = std::any_of(entries, entries + n, [](const CmsTagEntry& e) {
                return e.signature == CmsSig("A2B1");
            });
            if (!hasA2B1)
                intent = 0;
        }
        CmsTaskFree(entries);
    }
    return intent;
}

// Clears the old transform and what describes it first, so that after a failure m_itemIntent is -1
// and m_itemV4 false. Both are set again once Compile has succeeded.
HRESULT CGLTransform::BuildItemToLab(const std::string& path)
{
    ReleaseInterfacePtr(m_itemToLab);
    m_itemIntent = -1;
    m_itemV4 = false;
    m_colorSpace = m_item ? m_item->GetColorSpace() : 0;
    CViewerEngine* engine = GetViewerEngine();
    if (!engine)
        return E_FAIL;
    if (ViewerEdition().relativeItemTransforms)
        return BuildEarlierItemToLab(path);
    // Either the engine's setting or the item's own file can call for the version 4 session. The
    // Lab profile is then opened there too, as one session compiles both.
    const bool v4 = engine->UsesV4Profiles() || (!path.empty() && IsV4ProfileFile(path.c_str()));
    CmsPtr<ICmsUnknown> session;
    HRESULT hr = Session(v4, session);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> item;
    if (FAILED(hr = OpenReadOnly(session.Get(), path, item)))
        return hr;
    CmsPtr<ICmsProfileObject> lab;
    if (FAILED(hr = OpenReadOnly(session.Get(), engine->GetDefaultLabProfile(), lab)))
        return hr;
    const std::int32_t intent = ItemIntent(item.Get());
    if (FAILED(hr = Compile(session.Get(), item.Get(), lab.Get(), intent, &m_itemToLab)))
        return hr;
    m_itemIntent = intent;
    m_itemV4 = v4;
    return S_OK;
}

// Relative colorimetric whatever the profile's class or tags, to the
// loader's own Lab profile, on the registered instance.
HRESULT CGLTransform::BuildEarlierItemToLab(const std::string& path)
{
    CmsPtr<ICmsUnknown> session;
    HRESULT hr = RegisteredSession(session);
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfileObject> item;
    if (FAILED(hr = OpenReadOnly(session.Get(), path, item)))
        return hr;
    CmsPtr<ICmsProfileObject> lab;
    if (FAILED(hr = LoaderProfile(session.Get(), CmsSignature::Lab, lab)))
        return hr;
    if (FAILED(hr = Compile(session.Get(), item.Get(), lab.Get(), 1, &m_itemToLab)))
        return hr;
    // m_itemV4 stays false here, as BuildItemToLab set it before the call.
    m_itemIntent = 1;
    return S_OK;
}

// Takes one fraction from 0 to 1 for each channel and clamps what lies outside; an RGB value of
// 0.5 becomes 32767. Channels the space does not use stay 0. An unknown space gives kind -1 and
// false.
bool CGLTransform::EncodeDevice(std::uint32_t colorSpace, const double* device, ColorValue& record)
{
    std::memset(&record, 0, sizeof record);
    auto words = [&](int channels, std::int32_t kind) {
        record.kind = kind;
        for (int i = 0; i < channels; ++i)
            Put16(record, i, Clamp16(device[i] * 65535.0));
        return true;
    };
    switch (colorSpace) {
    case CmsSignature::RGB: return words(3, ColorKind::Rgb16);
    case CmsSignature::CMYK: return words(4, ColorKind::Cmyk16);
    case CmsSignature::Gray: return words(1, ColorKind::Gray16);
    case CmsSignature::XYZ: return words(3, ColorKind::Xyz16);
    case CmsSignature::Lab:
        // A Lab device value is a fraction of the encoded range, as a Lab
        // profile's device space spans it: L* = 100 v, a* = 255 v - 128.
        // The record takes L* x 655.35 and a* x 256 + 32768, so the words
        // are 65535 v and 65280 v (one product each, which stays exact for
        // the 8-bit steps).
        record.kind = ColorKind::Lab16;
        Put16(record, 0, Clamp16(device[0] * 65535.0));
        // The neutral step v = 128 / 255 gives 65280 * 128 / 255 = 32768, which DecodeLab reads as
        // 32768 / 256 - 128 = 0.
        Put16(record, 1, Clamp16(device[1] * 65280.0));
        Put16(record, 2, Clamp16(device[2] * 65280.0));
        return true;
    case CmsSignature::Clr5:
    case CmsSignature::Clr6:
    case CmsSignature::Clr7:
    case CmsSignature::Clr8: {
        // The top byte of these signatures is a digit, so '6' - '0' gives 6 channels and the kind
        // Clr5 + 1. ColorKind must therefore number these kinds without gaps. Their channels are
        // single bytes, not words.
        const int channels = int(colorSpace >> 24) - '0';
        record.kind = ColorKind::Clr5 + channels - 5;
        for (int i = 0; i < channels; ++i)
            record.channels[i] = Clamp8(device[i] * 255.0);
        return true;
    }
    default: record.kind = -1; return false;
    }
}

// L* from 0 to 100 and a*, b* from -128 to 127 span the words, and what lies outside is clamped:
// L* 50 gives 32767, a* 127 gives 255 * 257 = 65535.
void CGLTransform::EncodeLabForDisplay(const double* lab, ColorValue& record)
{
    std::memset(&record, 0, sizeof record);
    record.kind = ColorKind::Lab16;
    Put16(record, 0, Clamp16(lab[0] * 655.35));
    Put16(record, 1, Clamp16((lab[1] + 128.0) * 257.0));
    Put16(record, 2, Clamp16((lab[2] + 128.0) * 257.0));
}

void CGLTransform::DecodeLab(const ColorValue& record, double* lab)
{
    // The record's own scale (a* = v / 256 - 128): the engine writes Lab
    // that way, and reading it as v / 257 would shift neutral colours by
    // half a unit.
    lab[0] = Get16(record, 0) * 100.0 / 65535.0;
    lab[1] = Get16(record, 1) / 256.0 - 128.0;
    lab[2] = Get16(record, 2) / 256.0 - 128.0;
}

// Returns 1 with lab filled, 0 when the transform is absent or fails, and -1 when the colour space
// cannot be encoded. Encoding comes first, so -1 is given even without a transform. Unless the
// answer is 1, lab is left alone.
int CGLTransform::DeviceToLab(const double* device, double* lab) const
{
    ColorValue in{};
    if (!EncodeDevice(m_colorSpace, device, in))
        return -1;
    if (!m_itemToLab)
        return 0;
    ColorValue out{};
    if (FAILED(m_itemToLab->TranslateColors(&in, 1, &out, 0)) || out.kind != ColorKind::Lab16)
        return 0;
    DecodeLab(out, lab);
    return 1;
}

// Returns 1 with three bytes written, or 0 with rgb left as it was. A result of another kind than
// Rgb16 counts as a failure, since its words would not be red, green and blue.
int CGLTransform::LabToDisplay(const double* lab, std::uint8_t* rgb) const
{
    if (!m_labToDisplay)
        return 0;
    ColorValue in{};
    EncodeLabForDisplay(lab, in);
    ColorValue out{};
    if (FAILED(m_labToDisplay->TranslateColors(&in, 1, &out, 0)) || out.kind != ColorKind::Rgb16)
        return 0;
    // Division by 257 takes 65535 to 255 and cuts the remainder, so 32767 gives 127.
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::uint8_t(Get16(out, i) / 257);
    return 1;
}

// Lightness goes on y, centred on L* 50, a* on x and b* on the negative z axis: L* 100, a* 0, b*
// 128 gives (0, 0.5, -0.65).
void CGLTransform::LabToGL(const double* lab, double* point)
{
    point[0] = lab[1] * kGLScale;
    point[1] = lab[0] * 0.01 - 0.5;
    point[2] = -lab[2] * kGLScale;
}

// Works in double and narrows at the end, so that the axes and scale are set in one place.
void CGLTransform::LabToGL(const double* lab, float* point)
{
    double p[3];
    LabToGL(lab, p);
    for (int i = 0; i < 3; ++i)
        point[i] = float(p[i]);
}
