/*
 * Reads an ICC profile through the colour engine, keeps its 128-byte header and texts, and
 * measures the volume of its gamut in Lab. Load fills the header and texts, and the name getters
 * decode that header. GetGamutData opens the profile again for ComputeGamutData, which has the
 * engine build a boundary of points and ComputeGamutVolume sum it up. Points, lightness range and
 * volume are shared between threads under m_gamutLock, while m_computing lets one caller compute
 * at a time. Serialize stores the header and gamut and reads them back.
 */
#include "viewer/model/DisplayProfile.h"

#include "core/ColorMath.h"
#include "core/ColorValue.h"
#include "core/EngineClient.h"
#include "viewer/model/ViewerArchive.h"
#include "viewer/model/ViewerEdition.h"
#include "viewer/model/ViewerEngine.h"
#include "viewer/model/ViewerHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint32_t kSigCprt = 0x63707274; // 'cprt'
constexpr std::uint32_t kOpenReadOnly = 32;

// Frees the block at the end of the scope, so that Load can return early once it has read the tag.
struct TaskBlock
{
    void* p = nullptr;
    ~TaskBlock() { CmsTaskFree(p); }
};

// Text of a 'cprt' tag as the engine delivers it (numbers in host order).
// A multi-localised text gives its first record: UTF-16 of the byte length
// at 20, from the offset at 24 (28 for a one-record tag). A version 4 profile
// is read so, and so is any tag whose type says it is one (versions 4.2 on
// carry them too); otherwise the text bytes from 8. What runs beyond the tag
// ends at the tag's end; the text ends at its first zero. The earlier
// edition reads every tag as a text tag.
std::string CprtText(const std::uint8_t* data, std::uint32_t size, bool v4)
{
    std::uint32_t type = 0;
    if (size >= 4)
        std::memcpy(&type, data, 4);
    const bool mluc = type == 0x6D6C7563u || type == 0x63756C6Du; // 'mluc' either way round
    if ((v4 || mluc) && !ViewerEdition().cprtAlwaysText) {
        if (size < 28)
            return {};
        std::uint32_t length = 0, offset = 0;
        std::memcpy(&length, data + 20, 4);
        std::memcpy(&offset, data + 24, 4);
        // With size at least 28, this leaves offset between 28 and size, so size - offset below
        // cannot wrap around.
        if (offset < 28 || offset > size)
            offset = 28;
        length = std::min(length, size - offset);
        std::u16string text;
        // A character needs two bytes, so an odd last byte is dropped: a length of 7 gives at most
        // three characters.
        for (std::uint32_t i = 0; i + 1 < length; i += 2) {
            char16_t c = 0;
            std::memcpy(&c, data + offset + i, 2);
            if (c == 0)
                break;
            text.push_back(c);
        }
        return WideToAnsi(text.c_str());
    }
    if (size <= 8)
        return {};
    const char* text = reinterpret_cast<const char*>(data + 8);
    return std::string(text, strnlen(text, size - 8));
}

} // namespace

CDisplayProfile::~CDisplayProfile()
{
    // The worker must have ended before the points are freed, since a computing thread can still
    // be swapping them.
    JoinWorker();
    CmsTaskFree(m_points);
}

// Joins here as well as in the base destructor: once this body ends the object is a plain
// CDisplayProfile, and a running worker would get the base versions of virtual methods such as
// GetItemType.
CDisplayEmbedded::~CDisplayEmbedded() { JoinWorker(); }

// The offset is not checked and must be at most 124. Copying the bytes avoids any demand on
// alignment.
std::uint32_t CDisplayProfile::HeaderField(std::size_t offset) const
{
    std::uint32_t v = 0;
    std::memcpy(&v, m_header + offset, 4);
    return v;
}

// Takes description, 'cprt' text and header in that order and stops at the first failure. What was
// set before stays set, so a failed item can have a description and no header.
HRESULT CDisplayProfile::Load()
{
    CViewerEngine* engine = GetViewerEngine();
    if (!engine)
        return E_FAIL;
    CmsPtr<ICmsUnknown> session;
    HRESULT hr = engine->GetEngineSession(session.Out());
    if (FAILED(hr))
        return hr;
    CmsPtr<ICmsProfile> loader;
    if (FAILED(hr = CmsQueryRequired(session.Get(), IID_ICmsProfile, loader)))
        return hr;
    CmsPtr<ICmsProfileObject> profile;
    const std::u16string path = AnsiToWide(m_path);
    if (FAILED(hr = loader->OpenProfileEx(path.c_str(), profile.Out(), kOpenReadOnly)))
        return hr;
    if (!profile)
        return E_FAIL;

    char16_t* description = nullptr;
    if (FAILED(hr = profile->GetDescription(&description)))
        return hr;
    m_description = WideToAnsi(description);
    CmsTaskFree(description);

    std::uint32_t size = 0;
    TaskBlock tag;
    std::uint8_t* data = nullptr;
    hr = profile->ReadTag(kSigCprt, &size, &data);
    // Handed to the guard before the result is tested, so a block delivered along with a failure
    // is freed too.
    tag.p = data;
    if (FAILED(hr))
        return hr;
    if (!data)
        return E_FAIL;
    m_cprtText = CprtText(data, size, IsV4Profile(profile.Get()));

    IccProfileHeader header{};
    if (FAILED(hr = profile->GetProfileHeader(&header)))
        return hr;
    std::memcpy(m_header, &header, sizeof m_header);

    // The load fails when the loader lacks this interface, which GetGamutData needs later to reach
    // the gamut.
    CmsPtr<ICmsProfileFile> file;
    if (FAILED(hr = CmsQueryRequired(loader.Get(), IID_ICmsProfileFile, file)))
        return hr;
    return S_OK;
}

std::string CDisplayProfile::GetIntentName() const
{
    switch (HeaderField(64)) {
    case 0:
        return "Perceptual";
    case 1:
        return "Colorimetric";
    case 2:
        return "Saturation";
    case 3:
        return "Absolute Colorimetric";
    default:
        return "unknown";
    }
}

std::string CDisplayProfile::GetClassName() const
{
    switch (HeaderField(12)) {
    case 0x61627374: // 'abst'
        return "Abstract";
    case 0x6C696E6B: // 'link'
        return "Link";
    case 0x6D6E7472: // 'mntr'
        return "Monitor";
    case 0x6E6D636C: // 'nmcl'
        return "NamedColor";
    case 0x70727472: // 'prtr'
        return "Printer";
    case 0x73636E72: // 'scnr'
        return "Input";
    case 0x73706163: // 'spac'
        return "ColorSpace";
    default:
        return "unknown";
    }
}

std::uint32_t CDisplayProfile::GetColorSpace() const { return HeaderField(16); }

void CDisplayProfile::GetHeader(std::uint8_t header[128]) const { std::memcpy(header, m_header, 128); }

float CDisplayProfile::GetGamutVolume() const
{
    std::lock_guard lock(m_gamutLock);
    return m_volume;
}

std::string CDisplayProfile::GetDisplayName() const
{
    return ShortenText(m_description.empty() ? GetFileName() : m_description, 70);
}

// The lock covers the reading of the pointer, not the array behind it, so the result is good only
// until the item swaps or frees its points.
const float* CDisplayProfile::GetGamutPoints() const
{
    std::lock_guard lock(m_gamutLock);
    return m_points;
}

// A null array forces the count to 0, so that no count is given out without points. The volume is
// not touched.
void CDisplayProfile::SetGamutPoints(float* points, std::int32_t floatCount, double minL, double maxL)
{
    std::lock_guard lock(m_gamutLock);
    m_points = points;
    m_pointFloatCount = points ? floatCount : 0;
    m_minL = minL;
    m_maxL = maxL;
}

// Profiles with three or four channels are computed on each call, which renews their volume but
// leaves the point array alone; others are computed while they have no points. A failed or skipped
// computation is not reported: the caller gets the values present, which can be null and 0.
void CDisplayProfile::GetGamutData(const float** points, std::int32_t* floatCount, double* minL, double* maxL)
{
    const int channels = ColorSpaceChannelCount(GetColorSpace());
    bool compute = channels == 3 || channels == 4;
    if (!compute) {
        std::lock_guard lock(m_gamutLock);
        compute = m_points == nullptr;
    }
    // One computation per item: a second caller gives out what is there.
    bool expected = false;
    if (compute && m_computing.compare_exchange_strong(expected, true)) {
        CViewerEngine* engine = GetViewerEngine();
        CmsPtr<ICmsUnknown> session;
        CmsPtr<ICmsProfile> loader;
        CmsPtr<ICmsProfileObject> profile;
        CmsPtr<ICmsProfileFile> file;
        const std::u16string path = AnsiToWide(GetProfilePath());
        if (engine && SUCCEEDED(engine->GetEngineFromGlobalTable(session.Out())) &&
            SUCCEEDED(CmsQueryRequired(session.Get(), IID_ICmsProfile, loader)) &&
            SUCCEEDED(loader->OpenProfileEx(path.c_str(), profile.Out(), kOpenReadOnly)) && profile &&
            SUCCEEDED(CmsQueryRequired(loader.Get(), IID_ICmsProfileFile, file)))
            ComputeGamutData(file.Get(), profile.Get());
        m_computing.store(false);
    }
    std::lock_guard lock(m_gamutLock);
    if (points)
        *points = m_points;
    if (floatCount)
        *floatCount = m_pointFloatCount;
    if (minL)
        *minL = m_minL;
    if (maxL)
        *maxL = m_maxL;
}

HRESULT CDisplayProfile::ComputeGamutData(ICmsProfileFile* file, ICmsProfileObject* profile)
{
    if (!file || !profile)
        return E_POINTER;
    CmsPtr<ICmsUnknown> gamut;
    HRESULT hr = file->GetProfileModel(profile, 0, gamut.Out());
    if (FAILED(hr))
        return hr;
    if (!gamut)
        return E_FAIL;
    CmsPtr<ICmsGamutSource> source;
    if (FAILED(hr = CmsQueryRequired(gamut.Get(), IID_ICmsProfileModel, source)))
        return hr;
    CmsPtr<IProfileBuilder> builder;
    if (FAILED(hr = CmsCreateRequired(CLSID_ProfileBuilder, IID_IProfileBuilder, builder)))
        return hr;
    // Items of the earlier edition carry the token too: only the program's
    // end sets it there.
    CmsCancelToken token = NewCancelToken();
    if (FAILED(hr = builder->Attach(gamut.Get(), nullptr, token)))
        return hr;
    const int channels = ColorSpaceChannelCount(GetColorSpace());
    double minL = 0, maxL = 0;
    std::int32_t count = 0;
    float* data = nullptr;
    const bool earlier = ViewerEdition().earlierGamutCall;
    hr = source->ComputeGamutBoundaryAlias(earlier ? 0 : 3, &minL, &maxL, &count, &data, earlier ? 1 : 0);
    // Detached before the result is looked at, so that success and failure both leave the builder
    // free of the model.
    builder->Detach(gamut.Get());
    // Only a whole boundary is taken: the volume reads all of it.
    if (SUCCEEDED(hr) && (!data || count != kGamutFloats || !std::isfinite(minL) || !std::isfinite(maxL)))
        hr = E_FAIL;
    if (FAILED(hr)) {
        // An array of the wrong size, or one delivered along with a failure, is freed here. A
        // cancelled run does not set m_gamutFailed.
        CmsTaskFree(data);
        // The earlier edition reports no failure.
        if (ViewerEdition().itemsCancel && !IsCancelled())
            m_gamutFailed.store(1);
        return hr;
    }
    // The volume reads up to float 3 * (359 * 256 + 255) + 2 = 276479, the last of the 276480
    // checked above. The long loop runs before the lock is taken, so readers need not wait for it.
    const float volume = ComputeGamutVolume(data);
    float* old = nullptr;
    {
        std::lock_guard lock(m_gamutLock);
        m_volume = volume;
        // Three or four channels take the volume alone. Otherwise the item takes over the array,
        // and data is cleared so that it is not freed below.
        if (channels != 3 && channels != 4) {
            old = m_points;
            m_points = data;
            data = nullptr;
            m_pointFloatCount = count;
            m_minL = minL;
            m_maxL = maxL;
        }
    }
    // Freed outside the lock: old is the array that was replaced, data the one that was not taken.
    CmsTaskFree(old);
    CmsTaskFree(data);
    return hr;
}

float CDisplayProfile::ComputeGamutVolume(const float* points)
{
    if (!points)
        return 0.0f;
    const float pi = 3.14159265358979f;
    const float theta = pi * 0.5f - pi / 180.0f;
    // Each 1 degree step adds (r1 + r2)^2 k = the mean radius squared times
    // sin(1 degree) / 2 after the factor 4 of (r1 + r2)^2: the sector's area.
    const float k = std::sin(theta) * std::cos(theta) * 0.125f;
    float lMin = 100.0f, lMax = 0.0f, total = 0.0f;
    auto radius = [](const float* p, float hue) {
        float lch[3];
        LabToLChF(p, lch);
        float r = lch[1];
        float d = hue - lch[2];
        // Brings the difference into -180 to 180 across the seam: hue 360 against a point at 2
        // gives 358, then -2.
        if (d > 180.0f)
            d -= 360.0f;
        if (d < -180.0f)
            d += 360.0f;
        // A point more than 15 degrees off the hue loses from its chroma C the distance to the
        // place at that hue, 2 C sin(d / 2). At 60 degrees off the radius is 0, at 180 it is -C.
        if (std::fabs(d) > 15.0f) {
            const float expected[3] = {lch[0], lch[1], hue};
            float lab[3];
            LChToLabF(expected, lab);
            const float da = p[0] - lab[0], db = p[1] - lab[1], dc = p[2] - lab[2];
            r = lch[1] - std::sqrt(da * da + db * db + dc * dc);
        }
        return r;
    };
    for (int l = 0; l < 256; ++l) {
        float area = 0.0f;
        for (int h = 0; h < 360; ++h) {
            const int n = h == 359 ? 0 : h + 1;
            // Points lie hue by hue, 256 levels each, three floats a point: hue 1, level 2 starts
            // at float 3 * 258 = 774.
            const float* p1 = points + 3 * (std::size_t(h) * 256 + std::size_t(l));
            const float* p2 = points + 3 * (std::size_t(n) * 256 + std::size_t(l));
            lMin = std::min(lMin, p1[0]);
            lMax = std::max(lMax, p1[0]);
            // The factor is 360 / 359, so the columns run from 0 to 360 degrees. Both radii are
            // tested against the hue of the first column; the next is about one degree on, well
            // within the 15 allowed.
            const float hue = float(h) * 1.0027855153203342f;
            const float r1 = radius(p1, hue);
            lMin = std::min(lMin, p2[0]);
            lMax = std::max(lMax, p2[0]);
            const float r2 = radius(p2, hue);
            // Two negative radii take the sector away from the area, and a pair of mixed signs
            // counts as nothing.
            if (r1 >= 0 && r2 >= 0)
                area += (r1 + r2) * (r1 + r2) * k;
            else if (r1 < 0 && r2 < 0)
                area -= (r1 + r2) * (r1 + r2) * k;
        }
        total += area;
    }
    return (lMax - lMin) * total * 0.00390625f;
}

// Both directions must keep one order of fields, after those of the base class. Reading gathers
// the gamut in locals and puts it in place at the end, so a bad archive leaves the old gamut; the
// header goes straight into m_header.
bool CDisplayProfile::Serialize(CViewerArchive& ar)
{
    if (!CDisplayItem::Serialize(ar))
        return false;
    if (ar.IsStoring()) {
        std::lock_guard lock(m_gamutLock);
        ar.WriteBytes(m_header, sizeof m_header);
        ar.WriteDouble(m_minL);
        ar.WriteDouble(m_maxL);
        const std::int32_t count = m_points ? m_pointFloatCount : 0;
        ar.WriteInt32(count);
        ar.WriteFloat(m_volume);
        for (std::int32_t i = 0; i < count; ++i)
            ar.WriteFloat(m_points[i]);
        return !ar.Failed();
    }
    double minL = 0, maxL = 0;
    std::int32_t count = 0;
    float volume = 0;
    if (!ar.ReadBytes(m_header, sizeof m_header) || !ar.ReadDouble(minL) || !ar.ReadDouble(maxL) ||
        !ar.ReadInt32(count) || !ar.ReadFloat(volume))
        return false;
    // Holds the allocation to one whole boundary of complete points. A count of 0 is valid and
    // leaves the item without an array.
    if (count < 0 || count > kGamutFloats || count % 3 != 0)
        return ar.Fail("a profile with " + std::to_string(count) + " gamut values");
    if (!ar.Need(std::size_t(count) * 4, "the gamut points"))
        return false;
    float* points = nullptr;
    if (count > 0) {
        points = static_cast<float*>(CmsTaskAlloc(std::size_t(count) * sizeof(float)));
        if (!points)
            return ar.Fail("no memory for the gamut points");
        for (std::int32_t i = 0; i < count; ++i)
            ar.ReadFloat(points[i]);
    }
    std::lock_guard lock(m_gamutLock);
    CmsTaskFree(m_points);
    m_points = points;
    m_pointFloatCount = count;
    m_minL = minL;
    m_maxL = maxL;
    m_volume = std::isfinite(volume) ? volume : 0.0f;
    return true;
}
