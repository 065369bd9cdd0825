/*
 * Runs a linked chain of lcms2 profiles over bitmaps and colour records. Create takes the finished
 * steps and compiles one floating-point transform, which proves that the chain links and then
 * serves TranslateColors for the life of the object. TranslateBitmap checks the bitmaps, turns
 * each pixel format into an lcms2 format for its end's colour space and asks TransformFor for the
 * matching transform, compiled on first use and kept until destruction. 8-bit Lab sources can
 * instead take a lattice table when SetLabTable has switched that on. Threads share the transforms
 * and tables under m_cacheLock, while Compile holds each profile's own mutex.
 */
#include "engine/CmsTranslator.h"

#include "engine/CmsBitmapRows.h"
#include "engine/CmsError.h"
#include "engine/CmsLcmsContext.h"
#include "engine/CmsPixelFormats.h"
#include "engine/CmsText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

namespace {

// Colour-record kinds an end of a transform reads and writes.
enum class RecordSpace { None, Rgb, Cmyk, Cmy, Lab, Xyz, Gray, NColour };

// What one end of the transform looks like as a record. The default, None with 0 channels, marks a
// colour space that records cannot carry.
struct RecordEnd
{
    RecordSpace space = RecordSpace::None;
    int channels = 0;
};

// Maps the six common spaces directly and leaves the many-ink spaces to the lcms2 pixel type.
// Whatever is left comes back as None, which callers must test before using the channel count.
RecordEnd RecordEndOf(cmsColorSpaceSignature space)
{
    switch (static_cast<std::uint32_t>(space)) {
    case cmsSigRgbData: return {RecordSpace::Rgb, 3};
    case cmsSigCmykData: return {RecordSpace::Cmyk, 4};
    case cmsSigCmyData: return {RecordSpace::Cmy, 3};
    case cmsSigLabData: return {RecordSpace::Lab, 3};
    case cmsSigXYZData: return {RecordSpace::Xyz, 3};
    case cmsSigGrayData: return {RecordSpace::Gray, 1};
    default: break;
    }
    // PT_MCH1 to PT_MCH15 are consecutive, so the channel count follows from the distance: PT_MCH6
    // - PT_MCH1 + 1 = 6. Only 5 to 11 channels are accepted here.
    const int pt = CmsLcmsPixelType(space);
    if (pt >= PT_MCH5 && pt <= PT_MCH11)
        return {RecordSpace::NColour, pt - PT_MCH1 + 1};
    return {};
}

// Kind of the records an end writes; it reads the same kind (and the
// double forms of RGB and Lab).
std::int32_t RecordKindOf(const RecordEnd& end)
{
    switch (end.space) {
    case RecordSpace::Rgb: return ColorKind::Rgb16;
    case RecordSpace::Cmyk: return ColorKind::Cmyk16;
    case RecordSpace::Cmy: return ColorKind::Cmy16;
    case RecordSpace::Lab: return ColorKind::Lab16;
    case RecordSpace::Xyz: return ColorKind::Xyz16;
    case RecordSpace::Gray: return ColorKind::Gray16;
    // Relies on the N-colour kinds being numbered without gaps from Clr5: 7 channels give Clr5 +
    // 2.
    case RecordSpace::NColour: return ColorKind::Clr5 + end.channels - 5;
    case RecordSpace::None: break;
    }
    return -1;
}

bool KindFits(std::int32_t kind, const RecordEnd& end)
{
    // Must come before the comparison below: RecordKindOf gives -1 for None, so a record whose
    // kind is -1 would otherwise match.
    if (end.space == RecordSpace::None)
        return false;
    if (kind == RecordKindOf(end))
        return true;
    return (kind == ColorKind::RgbDouble && end.space == RecordSpace::Rgb) ||
           (kind == ColorKind::LabDouble && end.space == RecordSpace::Lab);
}

// Copies the bytes instead of casting the pointer, so the record's channel bytes need no
// particular alignment. Value i sits at byte 2 * i.
std::uint16_t Get16(const ColorValue& c, int i)
{
    std::uint16_t v;
    std::memcpy(&v, c.channels + 2 * i, 2);
    return v;
}

void Put16(ColorValue& c, int i, std::uint16_t v) { std::memcpy(c.channels + 2 * i, &v, 2); }

// NaN and infinities from the caller read as 0, so they never reach lcms2.
double GetDouble(const ColorValue& c, int i)
{
    double v;
    std::memcpy(&v, c.channels + 8 * i, 8);
    return std::isfinite(v) ? v : 0.0;
}

// A non-finite value gives lo, even for positive infinity. std::clamp alone would pass NaN
// through, and rounding that to an integer has no defined result.
double Clamp(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// Clamping comes before rounding, so the narrowing cast cannot wrap: 65540.0 becomes 65535 and
// -3.0 becomes 0.
std::uint16_t To16(double v) { return static_cast<std::uint16_t>(std::lround(Clamp(v, 0.0, 65535.0))); }
std::uint8_t To8(double v) { return static_cast<std::uint8_t>(std::lround(Clamp(v, 0.0, 255.0))); }

// A record to the double layout of lcms2's floating-point formatters
// (RGB, GRAY, XYZ 0..1; ink spaces 0..100; Lab as is). The kind has been
// checked against the space.
void DecodeRecord(const ColorValue& c, const RecordEnd& end, double* out)
{
    switch (c.kind) {
    case ColorKind::Rgb16:
    case ColorKind::Xyz16:
    case ColorKind::Gray16:
        for (int i = 0; i < end.channels; ++i)
            out[i] = Get16(c, i) / 65535.0;
        return;
    // These doubles run 0..255, not 0..1: 127.5 becomes 0.5, and 300 is held at 1.
    case ColorKind::RgbDouble:
        for (int i = 0; i < 3; ++i)
            out[i] = Clamp(GetDouble(c, i) / 255.0, 0.0, 1.0);
        return;
    case ColorKind::Cmyk16:
    case ColorKind::Cmy16:
        for (int i = 0; i < end.channels; ++i)
            out[i] = Get16(c, i) * 100.0 / 65535.0;
        return;
    case ColorKind::Lab16:
        out[0] = Get16(c, 0) * 100.0 / 65535.0;
        // The a and b values are stored with an offset of 128 in steps of 1/256: 32768 gives 0, 0
        // gives -128 and 65535 gives about 127.996. L above uses the full range instead, 65535
        // giving 100.
        out[1] = Get16(c, 1) / 256.0 - 128.0;
        out[2] = Get16(c, 2) / 256.0 - 128.0;
        return;
    case ColorKind::LabDouble:
        out[0] = Clamp(GetDouble(c, 0), 0.0, 100.0);
        out[1] = Clamp(GetDouble(c, 1), -128.0, 128.0);
        out[2] = Clamp(GetDouble(c, 2), -128.0, 128.0);
        return;
    // Reached only for N-colour kinds, because KindFits has already refused everything else. These
    // records hold one byte per ink: 51 gives 20 percent.
    default: // N-colour bytes
        for (int i = 0; i < end.channels; ++i)
            out[i] = c.channels[i] * 100.0 / 255.0;
        return;
    }
}

// Inverse of DecodeRecord, but it writes only the 16-bit or N-colour byte kinds: double RGB or Lab
// input does not come back as doubles.
void EncodeRecord(const double* v, const RecordEnd& end, ColorValue& c)
{
    // Clears the whole record so that channels the space does not use hold 0 and not whatever the
    // caller left there.
    std::memset(&c, 0, sizeof c);
    c.kind = RecordKindOf(end);
    switch (end.space) {
    case RecordSpace::Rgb:
    case RecordSpace::Xyz:
    case RecordSpace::Gray:
        for (int i = 0; i < end.channels; ++i)
            Put16(c, i, To16(v[i] * 65535.0));
        break;
    case RecordSpace::Cmyk:
    case RecordSpace::Cmy:
        // Inks arrive as 0..100: 50 gives 32767.5, which rounds to 32768. Values outside the range
        // are held at the ends by To16.
        for (int i = 0; i < end.channels; ++i)
            Put16(c, i, To16(v[i] * 65535.0 / 100.0));
        break;
    case RecordSpace::Lab:
        Put16(c, 0, To16(v[0] * 65535.0 / 100.0));
        // An a of 0 gives 32768. An a of 128 would give 65536, one past the largest value, and
        // To16 holds it at 65535.
        Put16(c, 1, To16((v[1] + 128.0) * 256.0));
        Put16(c, 2, To16((v[2] + 128.0) * 256.0));
        break;
    case RecordSpace::NColour:
        for (int i = 0; i < end.channels; ++i)
            c.channels[i] = To8(v[i] * 255.0 / 100.0);
        break;
    case RecordSpace::None: break;
    }
}

std::string FormatText(std::int32_t code)
{
    // Sixteen bytes are enough for any code: "0x", at most eight hex digits and the terminator
    // take 11.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
    return text;
}

std::string SizeText(const EngineBitmapDesc& d)
{
    return std::to_string(d.width) + " x " + std::to_string(d.height);
}

} // namespace

cmsUInt32Number CmsTransformFlags(cmsUInt32Number inputFormat)
{
    // Translators are shared between threads: no one-pixel cache. For 8-
    // and 16-bit pixels lcms2 precalculates a table over the input space.
    // Past four channels that table is coarse (7 points a side) and slow to
    // build (seconds at 8 channels); over Lab most of the table lies outside
    // any device gamut and its clipping kinks cost up to 20 steps inside the
    // gamut. Those chains are evaluated directly. Floating-point transforms
    // are never precalculated.
    cmsUInt32Number flags = cmsFLAGS_NOCACHE;
    if (T_CHANNELS(inputFormat) > 4 || T_COLORSPACE(inputFormat) == PT_Lab)
        flags |= cmsFLAGS_NOOPTIMIZE;
    return flags;
}

// On success the caller gets the object's one reference. On failure after allocation, Release
// destroys the half-built object and frees whatever it already holds, and *out stays null. A step
// without a profile stands for the translator's own Lab profile.
HRESULT CmsTranslator::Create(std::vector<Step> steps, std::vector<CmsPtr<ICmsProfileObject>> keep,
                              cmsColorSpaceSignature inputSpace, cmsColorSpaceSignature outputSpace,
                              ICmsTranslator** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (steps.empty() || steps.size() > 255)
        return CmsFail(E_INVALIDARG, "a transform links 1 to 255 profiles, not " + std::to_string(steps.size()));

    auto* t = new (std::nothrow) CmsTranslator;
    if (!t)
        return CmsFail(E_OUTOFMEMORY, "out of memory for the transform");
    t->m_steps = std::move(steps);
    t->m_keep = std::move(keep);
    t->m_inputSpace = inputSpace;
    t->m_outputSpace = outputSpace;
    for (const Step& s : t->m_steps) {
        // Created at the first step that needs it and shared by all such steps. A null white point
        // means D50 to lcms2.
        if (!s.lcms && !t->m_labProfile)
            t->m_labProfile = cmsCreateLab4Profile(nullptr);
        if (!s.lcms && !t->m_labProfile) {
            t->Release();
            return CmsFail(E_OUTOFMEMORY, "out of memory for the transform's Lab profile");
        }
    }

    // The record transform doubles as the check that lcms2 accepts the chain.
    t->m_recordIn = CmsLcmsRecordFormat(inputSpace);
    t->m_recordOut = CmsLcmsRecordFormat(outputSpace);
    // A zero format means the space has no record layout. When both ends fail, the message names
    // the input space.
    if (!t->m_recordIn || !t->m_recordOut) {
        const auto space = t->m_recordIn ? outputSpace : inputSpace;
        t->Release();
        return CmsFail(E_INVALIDARG, "no transform converts colour space '" +
                                         cms::SignatureText(static_cast<std::uint32_t>(space)) + "'");
    }
    // Cleared first so that the text reported below comes from this compile and not from an
    // earlier failure.
    cms::ClearLcmsError();
    t->m_recordTransform = t->Compile(t->m_recordIn, t->m_recordOut);
    if (!t->m_recordTransform) {
        t->Release();
        return CmsFail(E_FAIL, "the profiles cannot be linked into a transform: " + cms::LcmsError());
    }
    *out = t;
    return S_OK;
}

CmsTranslator::~CmsTranslator()
{
    // The tables were made from transforms in m_cache, so they go before those. m_steps and m_keep
    // are released only after this body has run, which keeps the profiles alive past the last
    // transform.
    m_lab8Tables.clear();
    // Transforms first: they were built from the profiles released below.
    for (auto& [formats, xf] : m_cache)
        cmsDeleteTransform(xf);
    if (m_recordTransform)
        cmsDeleteTransform(m_recordTransform);
    if (m_labProfile)
        cmsCloseProfile(m_labProfile);
}

HRESULT CmsTranslator::Reserved3() { return E_NOTIMPL; }

// Links all steps for one pair of formats and returns null on failure. The caller owns the result
// and must cache or delete it. TransformFor calls this while holding m_cacheLock, so the lock
// order is cache first, then profiles; taking m_cacheLock with a profile mutex held could
// deadlock.
cmsHTRANSFORM CmsTranslator::Compile(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat)
{
    // One lock per distinct profile (a profile may appear twice), taken in
    // address order so concurrent compiles of other chains cannot deadlock.
    std::vector<std::mutex*> mutexes;
    for (const Step& s : m_steps)
        if (s.lcms)
            mutexes.push_back(&s.lcms->LcmsMutex());
    std::sort(mutexes.begin(), mutexes.end());
    // Locking the same std::mutex twice in one thread is undefined. A chain A, B, B, C yields four
    // pointers but only three locks; unique finds the repeats because the list is sorted.
    mutexes.erase(std::unique(mutexes.begin(), mutexes.end()), mutexes.end());
    for (std::mutex* m : mutexes)
        m->lock();

    const cmsUInt32Number n = static_cast<cmsUInt32Number>(m_steps.size());
    std::vector<cmsHPROFILE> handles(n);
    std::vector<cmsUInt32Number> intents(n);
    std::vector<cmsBool> bpc(n, FALSE); // nobody asks for black-point compensation
    // 1.0 means full adaptation to the white point; lcms2 uses it only for the absolute
    // colorimetric intent.
    std::vector<cmsFloat64Number> adaptation(n, 1.0);
    bool ok = true;
    for (cmsUInt32Number i = 0; i < n; ++i) {
        handles[i] = m_steps[i].lcms ? m_steps[i].lcms->LcmsHandle() : m_labProfile;
        intents[i] = m_steps[i].intent;
        // A missing handle only clears ok instead of returning, so that the unlock loop below
        // still runs.
        ok = ok && handles[i] != nullptr;
    }
    cmsHTRANSFORM xf = nullptr;
    if (ok) {
        // The null profile and the 0 after it mean no gamut check. The transform is created in the
        // lcms2 context of the first profile.
        xf = cmsCreateExtendedTransform(cmsGetProfileContextID(handles[0]), n, handles.data(), bpc.data(),
                                        intents.data(), adaptation.data(), nullptr, 0, inputFormat,
                                        outputFormat, CmsTransformFlags(inputFormat));
    }
    for (auto it = mutexes.rbegin(); it != mutexes.rend(); ++it)
        (*it)->unlock();
    return xf;
}

// Looks first under the shared lock so that hits do not block each other. A miss compiles under
// the exclusive lock, so one pair is never built twice, though other lookups wait meanwhile.
// Entries are not evicted, so a returned handle stays valid for the life of the translator. A
// failed compile is not stored, and the next call tries again.
cmsHTRANSFORM CmsTranslator::TransformFor(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat)
{
    const auto key = std::make_pair(inputFormat, outputFormat);
    {
        std::shared_lock lock(m_cacheLock);
        auto it = m_cache.find(key);
        if (it != m_cache.end())
            return it->second;
    }
    std::unique_lock lock(m_cacheLock);
    // Another thread may have added the pair between releasing the shared lock and getting this
    // one.
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return it->second;
    cmsHTRANSFORM xf = Compile(inputFormat, outputFormat);
    if (xf)
        m_cache.emplace(key, xf);
    return xf;
}

// Keyed by output format alone, because TranslateBitmap comes here only for Lab8 sources. The map
// owns the table; callers get a plain pointer that lives as long as the translator.
CmsLab8Table* CmsTranslator::Lab8TableFor(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat)
{
    {
        std::shared_lock lock(m_cacheLock);
        auto it = m_lab8Tables.find(outputFormat);
        if (it != m_lab8Tables.end())
            return it->second.get();
    }
    // Replaces only the bytes-per-channel bits: an 8-bit format with 1 there gets 2, while colour
    // space, channel count and the rest stay the same. The table is thus built from 16-bit results
    // and not from ones already rounded to 8 bits.
    const auto wide = [](cmsUInt32Number f) { return (f & ~cmsUInt32Number(BYTES_SH(7))) | BYTES_SH(2); };
    // Must be called before the exclusive lock below is taken: TransformFor locks m_cacheLock
    // itself, and that lock is not recursive.
    cmsHTRANSFORM exact16 = TransformFor(wide(inputFormat), wide(outputFormat));
    if (!exact16)
        return nullptr;
    std::unique_lock lock(m_cacheLock);
    auto it = m_lab8Tables.find(outputFormat);
    if (it == m_lab8Tables.end()) {
        std::unique_ptr<CmsLab8Table> table = CmsLab8Table::Create(exact16, int(T_CHANNELS(outputFormat)));
        if (!table)
            return nullptr;
        it = m_lab8Tables.emplace(outputFormat, std::move(table)).first;
    }
    return it->second.get();
}

HRESULT CmsTranslator::SetLabTable(BOOL use)
{
    // Relaxed order is enough, since the flag publishes no other data; the tables have their own
    // lock. TranslateBitmap reads it once per call, so a change affects only later calls.
    m_labTable.store(use != FALSE, std::memory_order_relaxed);
    return S_OK;
}

// Checks everything before touching a pixel: both formats, equal sizes, both buffers, then whether
// each format fits its end's colour space.
HRESULT CmsTranslator::TranslateBitmap(EngineBitmapDesc source, std::uint32_t sourceBytes, const void* sourceBits,
                                       EngineBitmapDesc target, std::uint32_t targetBytes, void* targetBits,
                                       std::int32_t /*hint: progress only*/)
{
    if (!sourceBits || !targetBits)
        return CmsFail(E_POINTER, "no pixels to translate");
    CmsPixelLayout in, out;
    if (!CmsPixelLayoutOf(source.format, &in))
        return CmsFail(E_INVALIDARG, "unknown source pixel format " + FormatText(source.format));
    if (!CmsPixelLayoutOf(target.format, &out))
        return CmsFail(E_INVALIDARG, "unknown target pixel format " + FormatText(target.format));
    if (source.width <= 0 || source.height <= 0)
        return CmsFail(E_INVALIDARG, "empty source bitmap " + SizeText(source));
    if (source.width != target.width || source.height != target.height)
        return CmsFail(E_INVALIDARG, "bitmap sizes differ: source " + SizeText(source) + ", target " +
                                         SizeText(target));
    // Everything in 64 bits: width * bytes per pixel and rows * stride
    // cannot overflow there.
    auto fits = [](const EngineBitmapDesc& d, const CmsPixelLayout& l, std::uint32_t bytes) {
        // The last row counts with its full stride, padding included. At 3 bytes per pixel, a
        // width of 100 needs a stride of at least 300; with stride 304 and 10 rows the buffer must
        // have 3040 bytes. Zero and negative strides are refused.
        const std::int64_t row = std::int64_t(d.width) * l.BytesPerPixel();
        return d.stride > 0 && std::int64_t(d.stride) >= row &&
               std::int64_t(d.height) * std::int64_t(d.stride) <= std::int64_t(bytes);
    };
    if (!fits(source, in, sourceBytes))
        return CmsFail(E_INVALIDARG, "source bitmap " + SizeText(source) + " with stride " +
                                         std::to_string(source.stride) + " does not fit its " +
                                         std::to_string(sourceBytes) + " bytes");
    if (!fits(target, out, targetBytes))
        return CmsFail(E_INVALIDARG, "target bitmap " + SizeText(target) + " with stride " +
                                         std::to_string(target.stride) + " does not fit its " +
                                         std::to_string(targetBytes) + " bytes");

    const cmsUInt32Number inFormat = CmsLcmsBitmapFormat(source.format, m_inputSpace);
    const cmsUInt32Number outFormat = CmsLcmsBitmapFormat(target.format, m_outputSpace);
    if (!inFormat)
        return CmsFail(E_INVALIDARG, "source pixel format " + FormatText(source.format) +
                                         " does not fit the transform's input space '" +
                                         cms::SignatureText(static_cast<std::uint32_t>(m_inputSpace)) + "'");
    if (!outFormat)
        return CmsFail(E_INVALIDARG, "target pixel format " + FormatText(target.format) +
                                         " does not fit the transform's output space '" +
                                         cms::SignatureText(static_cast<std::uint32_t>(m_outputSpace)) + "'");
    cms::ClearLcmsError();
    // 8-bit Lab into plain 8-bit pixels may go through the lattice table,
    // for every call alike whatever its size.
    if (m_labTable.load(std::memory_order_relaxed) && source.format == CmsPixelFormat::Lab8 &&
        out.bytesPerChannel == 1 && T_EXTRA(outFormat) == 0 && T_PLANAR(outFormat) == 0 &&
        T_FLAVOR(outFormat) == 0) {
        // Target formats with extra channels, planar layout or inverted values do not get here and
        // take the ordinary transform below.
        CmsLab8Table* table = Lab8TableFor(inFormat, outFormat);
        if (!table)
            return CmsFail(E_FAIL, "the Lab table cannot be made for these pixel formats: " + cms::LcmsError());
        // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into
        // 1 and caps the threads at 4.
        const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        if (!table->Translate(static_cast<const std::uint8_t*>(sourceBits), static_cast<std::uint8_t*>(targetBits),
                              source.width, source.height, std::size_t(source.stride), std::size_t(target.stride),
                              threads))
            return CmsFail(E_OUTOFMEMORY, "out of memory translating " + SizeText(source) + " Lab pixels");
        return S_OK;
    }
    cmsHTRANSFORM xf = TransformFor(inFormat, outFormat);
    if (!xf)
        return CmsFail(E_FAIL, "the transform cannot be built for these pixel formats: " + cms::LcmsError());
    // Width, height and both strides were checked to be positive above, so the casts to unsigned
    // keep their values.
    cms::TranslateRows(xf, sourceBits, targetBits, static_cast<cmsUInt32Number>(source.width),
                       static_cast<cmsUInt32Number>(source.height), static_cast<cmsUInt32Number>(source.stride),
                       static_cast<cmsUInt32Number>(target.stride));
    return S_OK;
}

HRESULT CmsTranslator::GetColorSpaces(std::uint32_t* inputSpace, std::uint32_t* outputSpace)
{
    // Either pointer may be null, but not both.
    if (!inputSpace && !outputSpace)
        return CmsFail(E_POINTER, "no colour space asked for");
    if (inputSpace)
        *inputSpace = static_cast<std::uint32_t>(m_inputSpace);
    if (outputSpace)
        *outputSpace = static_cast<std::uint32_t>(m_outputSpace);
    return S_OK;
}

// Takes no lock: m_recordTransform is set in Create and never replaced, and it is compiled without
// lcms2's one-pixel cache, so several threads can run it at once.
HRESULT CmsTranslator::TranslateColors(const ColorValue* source, std::int32_t count, ColorValue* target,
                                       std::int32_t /*hint: progress only*/)
{
    if (count < 0)
        return CmsFail(E_INVALIDARG, "negative colour count " + std::to_string(count));
    // Comes before the pointer check, so null arrays are accepted when there is nothing to
    // translate.
    if (count == 0)
        return S_OK;
    if (!source || !target)
        return CmsFail(E_POINTER, "no colours to translate");
    const RecordEnd in = RecordEndOf(m_inputSpace);
    const RecordEnd out = RecordEndOf(m_outputSpace);
    // Needed although Create succeeded: that checked for an lcms2 format, not for a record kind of
    // this space.
    if (in.space == RecordSpace::None || out.space == RecordSpace::None)
        return CmsFail(E_FAIL, "colour records cannot carry colour space '" +
                                   cms::SignatureText(static_cast<std::uint32_t>(
                                       in.space == RecordSpace::None ? m_inputSpace : m_outputSpace)) +
                                   "'");
    // Check every record first so a refused call writes nothing.
    for (std::int32_t i = 0; i < count; ++i)
        if (!KindFits(source[i].kind, in))
            return CmsFail(E_INVALIDARG, "colour " + std::to_string(i) + " is of kind " +
                                             std::to_string(source[i].kind) + ", not one of input space '" +
                                             cms::SignatureText(static_cast<std::uint32_t>(m_inputSpace)) +
                                             "'");

    // Chunks on the stack. A chunk is decoded whole before its records are
    // written, so source and target may be the same array.
    constexpr int kChunk = 128;
    // Room for 15 values per colour, while RecordEndOf gives at most 11. The values are packed by
    // the actual channel count, so with 4 channels record 2 starts at index 8.
    double inBuf[kChunk * 15];
    double outBuf[kChunk * 15];
    for (std::int32_t first = 0; first < count; first += kChunk) {
        // The last chunk may be short: 300 colours run as 128, 128 and 44.
        const int n = static_cast<int>(std::min<std::int32_t>(kChunk, count - first));
        for (int i = 0; i < n; ++i)
            DecodeRecord(source[first + i], in, inBuf + i * in.channels);
        cmsDoTransform(m_recordTransform, inBuf, outBuf, static_cast<cmsUInt32Number>(n));
        for (int i = 0; i < n; ++i)
            EncodeRecord(outBuf + i * out.channels, out, target[first + i]);
    }
    return S_OK;
}
