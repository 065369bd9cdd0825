/*
 * Reads and writes the build settings of a printer profile on behalf of several interfaces. A
 * setter checks its arguments, takes the owner's mutex and stores; where a check depends on the
 * channel count, it comes after the lock. A getter checks its out pointers, then copies under the
 * same mutex. Curves and names are first copied out of the settings and put into a task-memory
 * block after the lock is released, so an allocation does not hold up other threads. A refused
 * value leaves the settings as they were and gives CmsFail with a reason; a null out pointer gives
 * plain E_POINTER.
 */
#include "engine/CmsPrinterParams.h"

#include "engine/CmsError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cms {

namespace {

constexpr std::int32_t kMaxParamsCurvePoints = 100;
constexpr std::int32_t kMaxInterpolationPoints = 101;
// Upper bound for InterpolateCurve: 1048576 samples of two doubles make a block of 16 MiB.
constexpr std::int32_t kMaxSamples = 1 << 20;

// Both ends are included. NaN and the infinities fail, so a setter that uses this cannot store
// them.
bool InRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// points is a flat x0, y0, x1, y1 list, so 2 * count doubles are read. A count of zero gives an
// empty curve without touching points. The callers run CheckCurvePoints first, because nothing is
// checked here.
std::vector<ToneCurve::Point> ToPoints(std::int32_t count, const double* points)
{
    std::vector<ToneCurve::Point> v;
    for (std::int32_t i = 0; i < count; ++i)
        v.emplace_back(points[2 * i], points[2 * i + 1]);
    return v;
}

// Hands a curve to the caller as a CmsTaskAlloc block of x, y pairs, which the caller then owns.
// When the allocation fails, count and points keep what they held, which is why the curve getters
// clear them beforehand.
HRESULT GivePoints(const std::vector<ToneCurve::Point>& pts, std::int32_t* count, double** points)
{
    // An empty curve still asks for room for one pair (16 bytes), so success goes with a real
    // block even when count is 0; that pair is not filled.
    auto* block = static_cast<double*>(CmsTaskAlloc(std::max<std::size_t>(pts.size(), 1) * 2 * sizeof(double)));
    if (!block)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        block[2 * i] = pts[i].first;
        block[2 * i + 1] = pts[i].second;
    }
    *count = std::int32_t(pts.size());
    *points = block;
    return S_OK;
}

// Extra colourants are the channels from index 4 up: a six-channel printer accepts 4 and 5, a
// four-channel one accepts none. It reads the settings, so the caller must already hold the mutex.
HRESULT CheckExtraChannel(const PrinterSettings& s, std::int32_t channel)
{
    if (s.IsRgb() || channel < 4 || channel >= s.channels)
        return CmsFail(E_INVALIDARG, "channel " + std::to_string(channel) + " is not an extra colourant of this printer");
    return S_OK;
}

} // namespace

// ---- ink parameters ---------------------------------------------------------

HRESULT InkParamsImpl::SetBlackOptions(BOOL autoBlack, BOOL preserveGamut, double k, double second)
{
    // k is held to a range, while second only has to be finite.
    if (!InRange(k, 0, 100) || !std::isfinite(second))
        return CmsFail(E_INVALIDARG, "the black value lies between 0 and 100");
    std::lock_guard lock(Params().mutex);
    auto& s = Params().settings;
    // A BOOL may arrive as any nonzero number; it is stored as exactly 1 or 0, and the getter
    // returns that.
    s.autoBlack = autoBlack ? 1 : 0;
    s.preserveGamut = preserveGamut ? 1 : 0;
    s.blackK = k;
    s.blackSecond = second;
    return S_OK;
}

HRESULT InkParamsImpl::GetBlackOptions(BOOL* autoBlack, BOOL* preserveGamut, double* k, double* second)
{
    if (!autoBlack || !preserveGamut || !k || !second)
        return E_POINTER;
    std::lock_guard lock(Params().mutex);
    const auto& s = Params().settings;
    *autoBlack = s.autoBlack;
    *preserveGamut = s.preserveGamut;
    *k = s.blackK;
    *second = s.blackSecond;
    return S_OK;
}

HRESULT InkParamsImpl::SetBlackGeneration(std::int32_t selection, std::int32_t count, const double* points)
{
    if (selection != CmsBlackGeneration::None && selection != CmsBlackGeneration::Light &&
        selection != CmsBlackGeneration::Medium && selection != CmsBlackGeneration::Heavy &&
        selection != CmsBlackGeneration::Custom && selection != CmsBlackGeneration::Ucr)
        return CmsFail(E_INVALIDARG, "black-generation selection " + std::to_string(selection) + " is unknown");
    // The points are checked whatever the selection is, since they are stored in each case below.
    const std::string bad = CheckCurvePoints(count, points, kMaxParamsCurvePoints);
    if (!bad.empty())
        return CmsFail(E_INVALIDARG, bad);
    std::lock_guard lock(Params().mutex);
    auto& s = Params().settings;
    s.blackSelection = selection;
    // The custom curve is replaced along with the selection, even when the selection is not
    // Custom. Points that should survive a change of selection must therefore be passed again.
    s.customBlack = ToPoints(count, points);
    return S_OK;
}

HRESULT InkParamsImpl::GetBlackGeneration(std::int32_t* selection, std::int32_t* count, double** points)
{
    if (!selection || !count || !points)
        return E_POINTER;
    *count = 0;
    *points = nullptr;
    std::vector<ToneCurve::Point> pts;
    {
        std::lock_guard lock(Params().mutex);
        const auto& s = Params().settings;
        *selection = s.blackSelection;
        // Custom returns the stored points; another selection returns its default curve, so stored
        // points do not show up under it.
        pts = s.blackSelection == CmsBlackGeneration::Custom ? s.customBlack : DefaultBlackCurve(s.blackSelection);
    }
    return GivePoints(pts, count, points);
}

HRESULT InkParamsImpl::SetInkLimit(double percent)
{
    // Locked before the check because the upper bound depends on the channel count.
    std::lock_guard lock(Params().mutex);
    auto& s = Params().settings;
    // Each channel adds 100 %, so four channels allow 100 to 400. The max keeps the bound at 100
    // when the channel count is zero, which leaves 100 as the one accepted value.
    const double top = 100.0 * std::max(s.channels, 1);
    if (!InRange(percent, 100, top))
        return CmsFail(E_INVALIDARG, "the ink limit must lie between 100 % and " + std::to_string(int(top)) + " %");
    s.inkLimit = percent;
    return S_OK;
}

HRESULT InkParamsImpl::GetInkLimit(double* percent)
{
    if (!percent)
        return E_POINTER;
    std::lock_guard lock(Params().mutex);
    *percent = Params().settings.inkLimit;
    return S_OK;
}

HRESULT InkParamsImpl::SetChannelLimit(std::int32_t channel, double percent)
{
    if (channel != 3)
        return CmsFail(E_INVALIDARG, "only the black channel (3) has a limit of its own");
    if (!InRange(percent, 0, 100))
        return CmsFail(E_INVALIDARG, "the black ink limit must lie between 0 and 100 %");
    std::lock_guard lock(Params().mutex);
    Params().settings.blackLimit = percent;
    return S_OK;
}

HRESULT InkParamsImpl::GetChannelLimit(std::int32_t channel, double* percent)
{
    if (!percent)
        return E_POINTER;
    if (channel != 3)
        return CmsFail(E_INVALIDARG, "only the black channel (3) has a limit of its own");
    std::lock_guard lock(Params().mutex);
    *percent = Params().settings.blackLimit;
    return S_OK;
}

HRESULT InkParamsImpl::SetColorantRanges(std::int32_t channel, double saturationRange, double hueRange)
{
    std::lock_guard lock(Params().mutex);
    auto& s = Params().settings;
    // The channel check reads the channel count and colour space, so it runs under the lock. The
    // ranges are tested afterwards and both values are stored together, or neither is.
    if (const HRESULT hr = CheckExtraChannel(s, channel); FAILED(hr))
        return hr;
    if (!InRange(saturationRange, 0, 100) || !InRange(hueRange, 0, 100))
        return CmsFail(E_INVALIDARG, "colourant ranges lie between 0 and 100");
    s.extra[std::size_t(channel)].saturationRange = saturationRange;
    s.extra[std::size_t(channel)].hueRange = hueRange;
    return S_OK;
}

HRESULT InkParamsImpl::GetColorantRanges(std::int32_t channel, double* saturationRange, double* hueRange)
{
    if (!saturationRange || !hueRange)
        return E_POINTER;
    std::lock_guard lock(Params().mutex);
    const auto& s = Params().settings;
    if (const HRESULT hr = CheckExtraChannel(s, channel); FAILED(hr))
        return hr;
    *saturationRange = s.extra[std::size_t(channel)].saturationRange;
    *hueRange = s.extra[std::size_t(channel)].hueRange;
    return S_OK;
}

HRESULT InkParamsImpl::SetColorantCurve(std::int32_t channel, std::int32_t kind, std::int32_t count,
                                        const double* points)
{
    const std::string bad = CheckCurvePoints(count, points, kMaxParamsCurvePoints);
    if (!bad.empty())
        return CmsFail(E_INVALIDARG, bad);
    std::lock_guard lock(Params().mutex);
    auto& s = Params().settings;
    if (const HRESULT hr = CheckExtraChannel(s, channel); FAILED(hr))
        return hr;
    // kind is stored as given, without a check of its value.
    s.extra[std::size_t(channel)].curveKind = kind;
    // A count of 0 puts the default curve back instead of storing an empty one.
    s.extra[std::size_t(channel)].curve = count > 0 ? ToPoints(count, points) : DefaultColorantCurve();
    return S_OK;
}

HRESULT InkParamsImpl::GetColorantCurve(std::int32_t channel, std::int32_t* kind, std::int32_t* count,
                                        double** points)
{
    if (!kind || !count || !points)
        return E_POINTER;
    *count = 0;
    *points = nullptr;
    std::vector<ToneCurve::Point> pts;
    {
        std::lock_guard lock(Params().mutex);
        const auto& s = Params().settings;
        if (const HRESULT hr = CheckExtraChannel(s, channel); FAILED(hr))
            return hr;
        *kind = s.extra[std::size_t(channel)].curveKind;
        // Copied while locked, so a setter on another thread cannot change the curve while
        // GivePoints reads it.
        pts = s.extra[std::size_t(channel)].curve;
    }
    return GivePoints(pts, count, points);
}

HRESULT InkParamsImpl::InterpolateCurve(std::int32_t pointCount, const double* points, std::int32_t* sampleCount,
                                        double** samples)
{
    if (!sampleCount || !samples)
        return E_POINTER;
    *samples = nullptr;
    // SetColorantCurve treats a count of 0 as a reset, but here it would leave no curve to sample.
    if (pointCount < 1)
        return CmsFail(E_INVALIDARG, "a curve needs at least one point");
    const std::string bad = CheckCurvePoints(pointCount, points, kMaxInterpolationPoints);
    if (!bad.empty())
        return CmsFail(E_INVALIDARG, bad);
    // sampleCount works both ways: the caller passes in the number wanted and gets back the number
    // delivered. It must be set before the call.
    const std::int32_t wanted = *sampleCount;
    if (wanted < 2 || wanted > kMaxSamples)
        return CmsFail(E_INVALIDARG, "between 2 and " + std::to_string(kMaxSamples) + " samples can be asked for");
    ToneCurve c;
    std::string why;
    // Points that pass the check can still be refused here; the reason then comes from ToneCurve.
    if (!ToneCurve::Make(ToPoints(pointCount, points), &c, &why))
        return CmsFail(E_INVALIDARG, why);
    // The count goes to a local first, so sampleCount keeps the caller's number if the allocation
    // fails.
    std::int32_t n = 0;
    // Samples leave as x, y pairs like the other curves, so the block holds two doubles for each
    // sample.
    const HRESULT hr = GivePoints(c.Sample(wanted), &n, samples);
    if (SUCCEEDED(hr))
        *sampleCount = n;
    return hr;
}

// ---- build parameters -------------------------------------------------------

#define CMS_GETTER(Class, Name, Type, Field)                                                                     \
    HRESULT Class::Get##Name(Type* value)                                                                        \
    {                                                                                                            \
        if (!value)                                                                                              \
            return E_POINTER;                                                                                    \
        std::lock_guard lock(Params().mutex);                                                                    \
        *value = Params().settings.Field;                                                                        \
        return S_OK;                                                                                             \
    }

// Each line below becomes a getter that rejects a null pointer and copies one settings field under
// the mutex. The type given here has to match the interface's signature, or the definition will
// not match its declaration.
CMS_GETTER(BuildParamsImpl, Contrast, double, contrast)
CMS_GETTER(BuildParamsImpl, Saturation, double, saturation)
CMS_GETTER(BuildParamsImpl, LinkPreserveBlack, BOOL, linkPreserveBlack)
CMS_GETTER(BuildParamsImpl, LinkPreservePaper, BOOL, linkPreservePaper)
CMS_GETTER(BuildParamsImpl, TableSize, std::int32_t, tableSize)
CMS_GETTER(BuildParamsImpl, Precision, std::int32_t, precision)
CMS_GETTER(BuildParamsImpl, NeutralizePaper, BOOL, neutralizePaper)
CMS_GETTER(BuildParamsImpl, Intent, std::int32_t, intent)
CMS_GETTER(BuildParamsImpl, GrayAxis, double, grayAxis)
CMS_GETTER(TableParamsImpl, TableSizeMode, std::int32_t, tableSizeMode)
CMS_GETTER(ProfileParamsImpl, ProfileVersion, std::uint32_t, version)
#undef CMS_GETTER

HRESULT BuildParamsImpl::SetContrast(double value)
{
    if (!InRange(value, 0, 100))
        return CmsFail(E_INVALIDARG, "contrast lies between 0 and 100");
    std::lock_guard lock(Params().mutex);
    Params().settings.contrast = value;
    return S_OK;
}

HRESULT BuildParamsImpl::SetSaturation(double value)
{
    if (!InRange(value, 0, 100))
        return CmsFail(E_INVALIDARG, "saturation lies between 0 and 100");
    std::lock_guard lock(Params().mutex);
    Params().settings.saturation = value;
    return S_OK;
}

HRESULT BuildParamsImpl::SetLinkPreserveBlack(BOOL value)
{
    std::lock_guard lock(Params().mutex);
    Params().settings.linkPreserveBlack = value ? 1 : 0;
    return S_OK;
}

HRESULT BuildParamsImpl::SetLinkPreservePaper(BOOL value)
{
    std::lock_guard lock(Params().mutex);
    Params().settings.linkPreservePaper = value ? 1 : 0;
    return S_OK;
}

HRESULT BuildParamsImpl::SetTableSize(std::int32_t points)
{
    // IsOfferedTableSize decides. The sizes in the message are plain text, so a change to the
    // offered sizes has to be made there too.
    if (!IsOfferedTableSize(points))
        return CmsFail(E_INVALIDARG, "table size " + std::to_string(points) + " is not offered (3, 5, 9, 17, 21, 33)");
    std::lock_guard lock(Params().mutex);
    Params().settings.tableSize = points;
    return S_OK;
}

HRESULT BuildParamsImpl::SetPrecision(std::int32_t value)
{
    // MakePrinterProfile writes 8-bit tables for 0 and 16-bit tables for 1.
    if (value != 0 && value != 1)
        return CmsFail(E_INVALIDARG, "the precision is 0 (8-bit) or 1 (16-bit)");
    std::lock_guard lock(Params().mutex);
    Params().settings.precision = value;
    return S_OK;
}

HRESULT BuildParamsImpl::SetNeutralizePaper(BOOL value)
{
    std::lock_guard lock(Params().mutex);
    Params().settings.neutralizePaper = value ? 1 : 0;
    return S_OK;
}

HRESULT BuildParamsImpl::SetIntent(std::int32_t intent)
{
    // The number goes into the profile header as its rendering intent; the tables for the intents
    // are built whatever it is.
    if (intent < 0 || intent > 3)
        return CmsFail(E_INVALIDARG, "the rendering intent is 0 to 3");
    std::lock_guard lock(Params().mutex);
    Params().settings.intent = intent;
    return S_OK;
}

HRESULT BuildParamsImpl::SetGrayAxis(double value)
{
    if (!InRange(value, 0, 100))
        return CmsFail(E_INVALIDARG, "gray-axis neutralisation lies between 0 and 100");
    std::lock_guard lock(Params().mutex);
    Params().settings.grayAxis = value;
    return S_OK;
}

HRESULT TableParamsImpl::SetTableSizeMode(std::int32_t size)
{
    if (size != 0 && size != 3 && size != 5)
        return CmsFail(E_INVALIDARG, "the table-size mode is 3, 5 or 0");
    std::lock_guard lock(Params().mutex);
    // Kept in a field of its own: tableSize, which SetTableSize sets, is not changed by it.
    Params().settings.tableSizeMode = size;
    return S_OK;
}

HRESULT ProfileParamsImpl::SetProfileVersion(std::uint32_t version)
{
    // The match is exact, so another 4.x number such as 0x04200000 is refused. MakePrinterProfile
    // puts the value into the header and picks the Lab encoding of the tables by it.
    if (version != 0x02000000u && version != 0x04000000u)
        return CmsFail(E_INVALIDARG, "the profile version must be 2.0 (0x02000000) or 4.0 (0x04000000)");
    std::lock_guard lock(Params().mutex);
    Params().settings.version = version;
    return S_OK;
}

// ---- colourant names ---------------------------------------------------------

HRESULT ColorantNamesImpl::GetColorantName(std::int32_t channel, char16_t** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    std::u16string text;
    {
        std::lock_guard lock(Params().mutex);
        const auto& s = Params().settings;
        if (channel < 0 || channel >= s.channels)
            return CmsFail(E_INVALIDARG, "channel " + std::to_string(channel) + " does not exist");
        // S_FALSE with a null name means that no name was set, unlike an empty name, which is
        // returned as an empty string. S_FALSE passes SUCCEEDED, so callers must look at the
        // pointer as well.
        if (!s.hasName[std::size_t(channel)])
            return S_FALSE;
        text = s.names[std::size_t(channel)];
    }
    // One more unit than the text has, for the terminator. The block passes to the caller.
    auto* block = static_cast<char16_t*>(CmsTaskAlloc((text.size() + 1) * sizeof(char16_t)));
    if (!block)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), block);
    block[text.size()] = u'\0';
    *name = block;
    return S_OK;
}

HRESULT ColorantNamesImpl::SetColorantName(std::int32_t channel, const char16_t* name)
{
    std::lock_guard lock(Params().mutex);
    auto& s = Params().settings;
    if (channel < 0 || channel >= s.channels)
        return CmsFail(E_INVALIDARG, "channel " + std::to_string(channel) + " does not exist");
    // A null name removes the name; an empty string is kept as a name.
    std::u16string text = name ? std::u16string(name) : std::u16string();
    // A longer name is cut to 255 UTF-16 units, not refused.
    if (text.size() > 255)
        text.resize(255);
    s.names[std::size_t(channel)] = text;
    // Tells "no name" from "empty name". WriteColorants uses a default such as Cyan for the first
    // and "Channel 1" for the second.
    s.hasName[std::size_t(channel)] = name != nullptr;
    return S_OK;
}

HRESULT ColorantNamesImpl::GetColorantTag(std::int32_t channel, std::uint32_t* signature)
{
    if (!signature)
        return E_POINTER;
    std::lock_guard lock(Params().mutex);
    // The channel is added to the last character of CLR0, giving CLR5 for channel 5. The limit of
    // 7 holds whatever the channel count says.
    if (channel < 0 || channel >= Params().settings.channels || channel > 7)
        return CmsFail(E_INVALIDARG, "channel " + std::to_string(channel) + " does not exist");
    *signature = CmsSig("CLR0") + std::uint32_t(channel);
    return S_OK;
}

// ---- settings record ---------------------------------------------------------

HRESULT PrinterSettingsImpl::GetSettings(PrinterSettingsRecord* record)
{
    if (!record)
        return E_POINTER;
    {
        std::lock_guard lock(Params().mutex);
        Params().settings.FillRecord(record);
    }
    // Called after the lock is released: std::mutex is not recursive, so an owner whose override
    // locks the same state would otherwise deadlock.
    AddToRecord(record);
    return S_OK;
}

} // namespace cms
