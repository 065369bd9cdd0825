/*
 * Builds an ICC output profile from the measured patches of a printer. PreparePrinter drops
 * unusable readings, fits the forward ink model or takes it from PrinterFitCache, and joins it
 * with the linearisation curves. MakePrinterProfile then finds the gamut, fills the device-to-Lab
 * table, inverts the model for three intents, writes the tags with lcms2 and measures the result
 * by running the patches through the finished profile. The order matters: with five or more inks
 * the inversion is refined against the finished device-to-Lab table. Ink is a fraction with 1 as
 * full ink, and RGB is inverted at the edges. Progress and cancellation go through BuildMonitor.
 */
#include "engine/CmsPrinterProfileMaker.h"

#include "engine/CmsColorMath.h"
#include "engine/CmsError.h"
#include "engine/CmsGamutMapper.h"
#include "engine/CmsLabGridShape.h"
#include "engine/CmsPatchSet.h"
#include "engine/CmsPrinterInverter.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsTableInkModel.h"
#include "engine/CmsTableTags.h"
#include "engine/CmsText.h"
#include "engine/CmsTypes.h"

#include <lcms2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace cms {

namespace {

constexpr char kPrinterCopyright[] = "Copyright Norvel. No restrictions on use.";
// 4096 is the largest input or output table that the ICC lut16 type allows.
constexpr int kPrinterCurveEntries = 4096;

// 40 usable patches for four channels, 80 for eight.
int MinimumPatches(int channels) { return 10 * channels; }

// Position of a grid node, rounded to 16 bits as a 16-bit sampler sees it: node 1 of 33 is 2048 /
// 65535, not exactly 1 / 32. Values are thus computed at the coordinate they are stored for.
// points must be at least 2.
double Quantized(int index, int points) { return std::floor(index * 65535.0 / (points - 1) + 0.5) / 65535.0; }

// Relative Lab of an absolute reading, against the paper.
void ToRelative(const double abs[3], const std::array<double, 3>& paper, double rel[3])
{
    // The scaling is done in XYZ: each component is multiplied by D50 over paper, so a reading
    // equal to the paper becomes L 100, a 0, b 0. The paper components must not be zero.
    double xyz[3];
    LabToXyz(abs, xyz);
    const double d50[3] = {kD50X, kD50Y, kD50Z};
    for (int c = 0; c < 3; ++c)
        xyz[c] *= d50[c] / paper[std::size_t(c)];
    XyzToLab(xyz, rel);
}

cmsUInt32Number DeviceFormat16(std::uint32_t space, int channels)
{
    if (space == CmsSignature::RGB)
        return TYPE_RGB_16;
    if (space == CmsSignature::CMYK)
        return TYPE_CMYK_16;
    // The lcms2 multichannel types are numbered in sequence, so seven channels give PT_MCH7. This
    // needs at least five channels.
    return COLORSPACE_SH(cmsUInt32Number(PT_MCH5 + channels - 5)) | CHANNELS_SH(cmsUInt32Number(channels)) |
           BYTES_SH(2);
}

// Closes the profile on each way out of a function. It must not be copied, since both copies would
// close the same handle.
struct ProfileHolder
{
    cmsHPROFILE h = nullptr;
    ~ProfileHolder()
    {
        if (h)
            cmsCloseProfile(h);
    }
};

struct TransformHolder
{
    cmsHTRANSFORM x = nullptr;
    ~TransformHolder()
    {
        if (x)
            cmsDeleteTransform(x);
    }
};

// Declare it before the holders of profiles and transforms made in it: locals are destroyed in
// reverse order, and the context has to go last.
struct ContextHolder
{
    cmsContext c = nullptr;
    ~ContextHolder()
    {
        if (c)
            cmsDeleteContext(c);
    }
};

// Node values of a table, in lcms2's node order (the last input fastest).
struct TableCargo
{
    int inputs = 0, outputs = 0, points = 0;
    // Borrowed; the vector has to live until sampling is over.
    const std::vector<std::uint16_t>* values = nullptr;
};

int SampleFromTable(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* t = static_cast<const TableCargo*>(cargo);
    std::size_t index = 0;
    for (int i = 0; i < t->inputs; ++i) {
        // Turns the 16-bit coordinate back into a node number. With 33 points, 2048 * 32 / 65535
        // is just over 1 and rounds to node 1.
        const int q = int(std::lround(double(in[i]) * (t->points - 1) / 65535.0));
        // The first input weighs most. With 17 points, nodes 1, 2, 3 give (1 * 17 + 2) * 17 + 3 =
        // 326. The loops that fill the tables must number their nodes in the same way.
        index = index * std::size_t(t->points) + std::size_t(q);
    }
    const std::uint16_t* v = &(*t->values)[index * std::size_t(t->outputs)];
    for (int o = 0; o < t->outputs; ++o)
        out[o] = v[o];
    // lcms2 stops sampling when the callback returns zero.
    return TRUE;
}

// Every curve of a table is sampled with the same number of entries (lut16
// tables hold one count for all input curves).
cmsToneCurve* IdentityCurve(cmsContext ctx)
{
    std::vector<cmsUInt16Number> t(kPrinterCurveEntries);
    for (int k = 0; k < kPrinterCurveEntries; ++k)
        t[std::size_t(k)] = cmsUInt16Number(std::lround(double(k) * 65535.0 / (kPrinterCurveEntries - 1)));
    return cmsBuildTabulatedToneCurve16(ctx, kPrinterCurveEntries, t.data());
}

cmsToneCurve* InputCurve(cmsContext ctx, int channel, const LabGridShape& shape)
{
    std::vector<cmsUInt16Number> t(kPrinterCurveEntries);
    for (int k = 0; k < kPrinterCurveEntries; ++k) {
        // Maps an encoded Lab component to its place on the unevenly spaced grid.
        // MakePrinterProfile uses FromGrid of the same shape to find the colour of a node; with
        // two different shapes, the nodes would hold inks for other colours.
        const double c = shape.ToGrid(channel, double(k) / (kPrinterCurveEntries - 1));
        t[std::size_t(k)] = cmsUInt16Number(std::lround(std::clamp(c, 0.0, 1.0) * 65535.0));
    }
    return cmsBuildTabulatedToneCurve16(ctx, kPrinterCurveEntries, t.data());
}

// Lab of encoded fractions 0..1 (not rounded to 16 bits).
void DecodeLabFraction(const double v[3], bool v4, double lab[3])
{
    if (v4) {
        lab[0] = v[0] * 100.0;
        lab[1] = v[1] * 255.0 - 128.0;
        lab[2] = v[2] * 255.0 - 128.0;
    } else {
        // In the version 2 encoding L 100 sits at 0xFF00 (65280) and a or b 0 at 0x8000, so a
        // fraction of 1 decodes to L 100.39. The value is not clamped here.
        lab[0] = v[0] * 65535.0 / 65280.0 * 100.0;
        lab[1] = v[1] * 65535.0 / 256.0 - 128.0;
        lab[2] = v[2] * 65535.0 / 256.0 - 128.0;
    }
}

// The output curve of the device tables: node values hold the continued
// range -1/3 .. 4/3; after interpolation the curve clamps to 0..1.
cmsToneCurve* ClampCurve(cmsContext ctx)
{
    std::vector<cmsUInt16Number> t(kPrinterCurveEntries);
    for (int k = 0; k < kPrinterCurveEntries; ++k) {
        const double c = double(k) / (kPrinterCurveEntries - 1);
        // Undoes EncodeExtended and clamps: inputs up to 0.2 give 0, inputs from 0.8 give 1, and
        // those between rise in a straight line.
        const double x = std::clamp(c * (kExtendAbove - kExtendBelow) + kExtendBelow, 0.0, 1.0);
        t[std::size_t(k)] = cmsUInt16Number(std::lround(x * 65535.0));
    }
    return cmsBuildTabulatedToneCurve16(ctx, kPrinterCurveEntries, t.data());
}

// Squeezes the extended device range into 16 bits: 0 becomes 0.2, or 13107, and 1 becomes 0.8, or
// 52428. Nodes can so hold values beyond the device limits, and interpolation crosses a limit
// between two nodes instead of bending at a node. A table written this way needs ClampCurve on its
// outputs.
std::uint16_t EncodeExtended(double device)
{
    const double c = (std::clamp(device, kExtendBelow, kExtendAbove) - kExtendBelow) / (kExtendAbove - kExtendBelow);
    return std::uint16_t(std::lround(c * 65535.0));
}

bool WriteTable(cmsHPROFILE h, cmsTagSignature sig, int inputs, int outputs, int points,
                const std::vector<std::uint16_t>& values, bool clampOutput, bool eightBit,
                const LabGridShape* shape = nullptr)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    std::vector<cmsToneCurve*> in(static_cast<std::size_t>(inputs)), out(static_cast<std::size_t>(outputs));
    // A shape is passed for the Lab-to-device tables, whose grid is uneven; the device-to-Lab
    // table uses plain identity curves.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = shape ? InputCurve(ctx, int(i), *shape) : IdentityCurve(ctx);
    for (auto& c : out)
        c = clampOutput ? ClampCurve(ctx) : IdentityCurve(ctx);
    // cargo lives on the stack and points at values, so sampling has to be finished before this
    // function returns.
    TableCargo cargo{inputs, outputs, points, &values};
    return WriteTablePipeline(
        h, sig, MakeTablePipeline(ctx, std::move(in), std::move(out), points, SampleFromTable, &cargo), eightBit);
}

bool WriteText(cmsHPROFILE h, cmsTagSignature sig, const std::string& text)
{
    return WriteTextTag(h, sig, text.c_str());
}

std::string Fixed2(double v)
{
    char buf[32];
    const double r = std::round(v * 100.0) / 100.0;
    // to_chars ignores the locale, so the decimal separator stays a point. Rounding first and
    // swapping zero for plain 0.0 avoids a minus sign on zero: -0.004 comes out as "0.00", not
    // "-0.00".
    auto res = std::to_chars(buf, buf + sizeof buf, r == 0.0 ? 0.0 : r, std::chars_format::fixed, 2);
    return std::string(buf, res.ptr);
}

// Colourant text tags ("name L a b"), 'clrt' and 'ncl2' of a many-ink
// profile, so readers find names and solid colours without computing them.
bool WriteColorants(cmsHPROFILE h, const PrinterSettings& s, const PrinterForwardModel& model)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    const int n = s.channels;
    // Eight names, indexed by channel; the channel count must not exceed 8.
    static const char* const kDefault[8] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green", "Red", "Blue"};
    cmsNAMEDCOLORLIST* table = cmsAllocNamedColorList(ctx, cmsUInt32Number(n), cmsUInt32Number(n), "", "");
    cmsNAMEDCOLORLIST* named = cmsAllocNamedColorList(ctx, cmsUInt32Number(n), cmsUInt32Number(n), "", "");
    bool ok = table && named;
    for (int i = 0; ok && i < n; ++i) {
        std::string name = s.hasName[std::size_t(i)] ? Utf16ToUtf8(s.names[std::size_t(i)]) : kDefault[i];
        // A name that was set but is empty gets a number counted from 1, so index 4 becomes
        // "Channel 5".
        if (name.empty())
            name = "Channel " + std::to_string(i + 1);
        std::array<double, 8> solid{};
        // One ink at full strength and the others at zero gives the solid colour.
        solid[std::size_t(i)] = 1;
        double lab[3];
        model.Lab(solid.data(), lab);
        std::string word = name;
        // Blanks and control characters become underscores, so the text still splits into four
        // fields: "Light Cyan" turns into "Light_Cyan". The unsigned comparison leaves UTF-8 bytes
        // above 0x7F alone.
        for (char& c : word)
            if (static_cast<unsigned char>(c) <= ' ')
                c = '_';
        const std::string text = word + " " + Fixed2(lab[0]) + " " + Fixed2(lab[1]) + " " + Fixed2(lab[2]);
        // Layout of an ICC text tag: four bytes of type, four zero bytes, the text and a closing
        // zero. The type is stored with its high byte first.
        std::vector<std::uint8_t> raw(8 + text.size() + 1, 0);
        const std::uint32_t type = CmsSig("text");
        for (int k = 0; k < 4; ++k)
            raw[std::size_t(k)] = std::uint8_t(type >> (24 - 8 * k));
        std::memcpy(raw.data() + 8, text.data(), text.size());
        ok = cmsWriteRawTag(h, cmsTagSignature(CmsSig("CLR0") + std::uint32_t(i)), raw.data(),
                            cmsUInt32Number(raw.size())) != 0;
        const cmsCIELab v{lab[0], lab[1], lab[2]};
        cmsUInt16Number pcs[3];
        // The version 2 Lab encoding is used here whatever the profile version is.
        cmsFloat2LabEncodedV2(pcs, &v);
        cmsUInt16Number device[cmsMAXCHANNELS] = {};
        device[i] = 0xFFFF;
        std::string shortName = name;
        // The name fields of both tags are 32 bytes with the terminator. The cut moves back while
        // it stands on a UTF-8 continuation byte: if a two-byte character fills bytes 30 and 31,
        // the name ends after 30 bytes and the character is dropped whole.
        if (shortName.size() > 31) {
            std::size_t cut = 31;
            while (cut > 0 && (static_cast<unsigned char>(shortName[cut]) & 0xC0) == 0x80)
                --cut;
            shortName.resize(cut);
        }
        ok = ok && cmsAppendNamedColor(table, shortName.c_str(), pcs, device) &&
             cmsAppendNamedColor(named, shortName.c_str(), pcs, device);
    }
    // cmsWriteTag keeps its own copy, so both lists are freed below whether or not writing worked.
    ok = ok && cmsWriteTag(h, cmsSigColorantTableTag, table) && cmsWriteTag(h, cmsSigNamedColor2Tag, named);
    if (table)
        cmsFreeNamedColorList(table);
    if (named)
        cmsFreeNamedColorList(named);
    return ok;
}

} // namespace

void DecodeLab16(const std::uint16_t in[3], bool v4, double lab[3])
{
    cmsCIELab v;
    if (v4)
        cmsLabEncoded2Float(&v, in);
    else
        cmsLabEncoded2FloatV2(&v, in);
    lab[0] = v.L;
    lab[1] = v.a;
    lab[2] = v.b;
}

void EncodeLab16(const double lab[3], bool v4, std::uint16_t out[3])
{
    // Clamped for both encodings, so a colour outside the range lands on its edge. L 100 becomes
    // 0xFFFF in version 4 and 0xFF00 in version 2.
    const cmsCIELab v{std::clamp(lab[0], 0.0, 100.0), std::clamp(lab[1], -128.0, 127.0),
                      std::clamp(lab[2], -128.0, 127.0)};
    if (v4)
        cmsFloat2LabEncoded(out, &v);
    else
        cmsFloat2LabEncodedV2(out, &v);
}

int A2BGridPoints(int channels, int tableSize)
{
    if (channels <= 4)
        return tableSize;
    // The node count is the grid size to the power of the channels, so the grid shrinks as inks
    // are added: 13 points for five inks make 371293 nodes, 9 for six make 531441, 6 for seven
    // make 279936 and 5 for eight make 390625.
    const int fixed = channels == 5 ? 13 : channels == 6 ? 9 : channels == 7 ? 6 : 5;
    // A smaller table size still counts: six inks get 5 points at size 5 but 9 at size 33.
    return std::min(fixed, std::max(tableSize, 3));
}

namespace {

// SameSamples compares raw memory, which needs a Sample to be doubles with no padding between
// them.
static_assert(std::is_trivially_copyable_v<PrinterForwardModel::Sample> &&
              sizeof(PrinterForwardModel::Sample) == sizeof(double) * (PrinterForwardModel::kMaxInks + 3));

bool SameSamples(const std::vector<PrinterForwardModel::Sample>& a, const std::vector<PrinterForwardModel::Sample>& b)
{
    // Bit for bit: the fit is only known to repeat for identical input.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(PrinterForwardModel::Sample)) == 0);
}

} // namespace

bool PrinterFitCache::Find(int inks, const std::vector<PrinterForwardModel::Sample>& samples,
                           PrinterForwardModel* out) const
{
    std::shared_ptr<const PrinterForwardModel> model;
    {
        std::lock_guard lock(m_mutex);
        // The cache holds one fit. Another ink count or any changed sample is a miss, and out
        // stays untouched.
        if (!m_model || m_inks != inks || !SameSamples(m_samples, samples))
            return false;
        // Only the pointer is taken under the lock. The model behind it is const and kept alive by
        // the shared pointer, so it can be copied afterwards even if Store replaces it meanwhile.
        model = m_model;
    }
    *out = *model;
    return true;
}

void PrinterFitCache::Store(int inks, const std::vector<PrinterForwardModel::Sample>& samples,
                            const PrinterForwardModel& model)
{
    // The model is copied before locking to keep the lock short. The three members then change
    // together, so Find cannot pair new samples with an old model.
    auto copy = std::make_shared<const PrinterForwardModel>(model);
    std::lock_guard lock(m_mutex);
    m_inks = inks;
    m_samples = samples;
    m_model = std::move(copy);
}

HRESULT PreparePrinter(const PrinterBuildData& data, BuildMonitor& monitor, int progressTo, PreparedPrinter* out,
                       PrinterFitCache* cache)
{
    const PrinterSettings& s = data.settings;
    const std::string bad = s.Validate(false);
    if (!bad.empty())
        return CmsFail(E_INVALIDARG, bad);
    const int n = s.channels;
    // nominal and lab run in parallel: entry p of both describes the same patch.
    if (data.nominal.size() != data.lab.size())
        return CmsFail(E_FAIL, "the patch data are inconsistent");
    std::vector<PrinterForwardModel::Sample> samples;
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    for (std::size_t p = 0; p < data.nominal.size(); ++p) {
        if (!IsValidReading(data.lab[p].data()))
            continue;
        PrinterForwardModel::Sample smp;
        // A patch with one non-finite ink value is left out as a whole.
        bool finite = true;
        for (int i = 0; i < n; ++i) {
            smp.ink[std::size_t(i)] = data.nominal[p][std::size_t(i)];
            finite = finite && std::isfinite(smp.ink[std::size_t(i)]);
        }
        if (!finite)
            continue;
        smp.lab = data.lab[p];
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], smp.lab[std::size_t(c)]);
            hi[c] = std::max(hi[c], smp.lab[std::size_t(c)]);
        }
        samples.push_back(smp);
    }
    // Counted after the filter, so a large chart with many failed readings can still be refused.
    if (int(samples.size()) < MinimumPatches(n))
        return CmsFail(E_FAIL, "only " + std::to_string(samples.size()) + " patches have valid readings; at least " +
                                   std::to_string(MinimumPatches(n)) + " are needed");
    // Refused only when L, a and b all span less than 5. A plain grey ramp passes on its lightness
    // alone.
    if (hi[0] - lo[0] < 5.0 && hi[1] - lo[1] < 5.0 && hi[2] - lo[2] < 5.0)
        return CmsFail(E_FAIL, "the readings hardly differ from each other: they cannot come from a printed target");

    out->curves = LinearizationCurves(n);
    if (data.linearSteps > 0) {
        LinearizationCurves c;
        // Linearisation readings that give no curves do not stop the build; the default curves set
        // above then stay.
        if (LinearizationCurves::FromReadings(n, data.linearSteps, data.linearLab, &c, nullptr,
                                              data.linearPath.empty() ? nullptr : &data.linearPath))
            out->curves = std::move(c);
    }
    const int from = std::max(monitor.LastReported(), 0);
    const auto cancelled = [&monitor] { return monitor.Cancelled(); };
    const auto parallel = [&](std::size_t count, const std::function<void(std::size_t)>& body) {
        // The fit gets the first four fifths of the progress span: from 0 to 25 it reports up to
        // 20.
        return monitor.ParallelFor(count, body, from, from + (progressTo - from) * 4 / 5);
    };
    std::string why;
    // A hit skips the fit, the slow step that would have noticed a cancel, so the cancel is
    // checked here instead.
    if (cache && cache->Find(n, samples, &out->model)) {
        if (monitor.Cancelled())
            return CmsFail(E_ABORT, "the build was cancelled");
    } else {
        if (!out->model.Fit(n, samples, cancelled, parallel, &why)) {
            // A cancelled fit also returns false, so cancellation is tested first; otherwise the
            // caller would get E_FAIL instead of E_ABORT.
            if (monitor.Cancelled())
                return CmsFail(E_ABORT, "the build was cancelled");
            return CmsFail(E_FAIL, why.empty() ? "the printer model could not be fitted" : why);
        }
        if (cache)
            cache->Store(n, samples, out->model);
    }
    // Made after the model and the curves have their final values, because it is built from both.
    out->device = std::make_unique<LinearizedInkModel>(out->model, out->curves);
    out->validPatches = int(samples.size());
    monitor.Report(progressTo);
    return S_OK;
}

HRESULT MakePrinterProfile(const PrinterBuildData& data, BuildMonitor& monitor, PrinterProfileResult* result,
                           PrinterFitCache* cache)
{
    monitor.Report(0);
    PreparedPrinter printer;
    if (const HRESULT hr = PreparePrinter(data, monitor, 25, &printer, cache); FAILED(hr))
        return hr;
    const PrinterSettings& s = data.settings;
    const int n = s.channels;
    const bool rgb = s.IsRgb();
    const bool v4 = s.version >= 0x04000000u;
    const InkModel& device = *printer.device;
    const auto cancelledFail = [] { return CmsFail(E_ABORT, "the build was cancelled"); };

    // The gamut, for the perceptual and saturation mappings.
    GamutMapper mapper;
    GamutMapper::Limits limits;
    limits.inks = n;
    for (int i = 0; i < n; ++i)
        limits.upper[std::size_t(i)] = 1.0;
    // Percentages become fractions: a limit of 320 % is a total of 3.2. RGB gets no total set
    // here, and the black limit applies to channel 3.
    if (!rgb) {
        limits.totalInk = s.inkLimit / 100.0;
        if (s.HasBlack())
            limits.upper[3] = s.blackLimit / 100.0;
    }
    if (!mapper.Build(device, limits, [&](std::size_t count, const std::function<void(std::size_t)>& body) {
            return monitor.ParallelFor(count, body, 25, 30);
        }))
        return cancelledFail();

    // A2B: device -> relative Lab, shared by the three intents.
    const int ga = A2BGridPoints(n, s.tableSize);
    std::size_t aNodes = 1;
    for (int i = 0; i < n; ++i)
        aNodes *= std::size_t(ga);
    std::vector<std::uint16_t> a2b(aNodes * 3);
    const std::size_t chunk = 2048;
    const auto a2bBody = [&](std::size_t item) {
        // The last block may be short: 17 points and four inks give 83521 nodes in 41 blocks.
        // Blocks write separate parts of a2b, so they need no lock.
        const std::size_t end = std::min(aNodes, (item + 1) * chunk);
        for (std::size_t node = item * chunk; node < end; ++node) {
            double ink[8] = {};
            std::size_t rest = node;
            // Splits the node number with the last ink as the lowest digit, matching
            // SampleFromTable.
            for (int i = n - 1; i >= 0; --i) {
                const double v = Quantized(int(rest % std::size_t(ga)), ga);
                rest /= std::size_t(ga);
                // An RGB device value of 1 means no ink, so it is turned round before the model
                // sees it.
                ink[i] = rgb ? 1.0 - v : v;
            }
            double lab[3];
            device.RelativeLab(ink, lab);
            EncodeLab16(lab, v4, &a2b[node * 3]);
        }
    };
    if (!monitor.ParallelFor((aNodes + chunk - 1) / chunk, a2bBody, 30, 40))
        return cancelledFail();

    // B2A: relative Lab -> device, per intent, row by row (a row starts
    // from its own seeds and each node from the node before it).
    const int gb = s.tableSize;
    const LabGridShape shape(gb, v4, mapper.Extent());
    const std::size_t bNodes = std::size_t(gb) * std::size_t(gb) * std::size_t(gb);
    PrinterInverter inverter(device, s, true);
    // Many inks have a coarser A2B grid than the table size: their device
    // tables are solved against the A2B as written, so that the two agree.
    std::unique_ptr<TableInkModel> table;
    std::unique_ptr<PrinterInverter> refiner;
    if (n >= 5) {
        // Reads a2b, so the table above has to be complete by now.
        table = std::make_unique<TableInkModel>(device, n, ga, a2b, v4, rgb);
        if (!table->Valid())
            return CmsFail(E_OUTOFMEMORY, "no memory for the device-to-Lab table");
        refiner = std::make_unique<PrinterInverter>(*table, s, true);
    }
    BlackDeparture departure;
    if (!rgb && s.HasBlack() && s.preserveGamut) {
        // A colour counts as outside once its excess over the gamut is above 2.
        const auto outside = [&mapper](const double* lab) { return mapper.Excess(lab) > 2.0; };
        const PrinterInverter bounded(device, s, false);
        if (!departure.Build(bounded, mapper.Extent(), mapper.MinLightness(), outside,
                             [&](std::size_t count, const std::function<void(std::size_t)>& body) {
                                 return monitor.ParallelFor(count, body, 40, 43);
                             }))
            return cancelledFail();
        // The inverter gets the address, so departure must outlive the solving below.
        inverter.SetBlackDeparture(&departure);
        if (refiner)
            refiner->SetBlackDeparture(&departure);
    }
    const std::array<double, 3> paper = printer.model.PaperXyz();
    std::array<std::vector<std::uint16_t>, 3> b2a;
    // The numbers are ICC intents: 1 relative colorimetric, 0 perceptual, 2 saturation. They also
    // index b2a, so the working order does not affect which tag a table ends up in.
    const int intents[3] = {1, 0, 2};
    const int progress[4] = {43, 60, 75, 90};
    for (int t = 0; t < 3; ++t) {
        const int intent = intents[t];
        auto& table = b2a[std::size_t(intent)];
        table.assign(bNodes * std::size_t(n), 0);
        const auto row = [&](std::size_t r) {
            // Local to the row, so the result does not depend on how rows are shared out among
            // threads.
            double previous[8];
            bool havePrevious = false;
            for (int k = 0; k < gb; ++k) {
                const std::size_t node = r * std::size_t(gb) + std::size_t(k);
                // r holds the first two grid positions and k the third: with 17 points, row 20 is
                // L node 1 and a node 3.
                const double enc[3] = {shape.FromGrid(0, Quantized(int(r / std::size_t(gb)), gb)),
                                       shape.FromGrid(1, Quantized(int(r % std::size_t(gb)), gb)),
                                       shape.FromGrid(2, Quantized(k, gb))};
                double lab[3], target[3];
                DecodeLabFraction(enc, v4, lab);
                // The colorimetric table aims at the node's own colour; the other two aim at the
                // colour that the gamut mapping puts in its place.
                if (intent == 1)
                    std::copy(lab, lab + 3, target);
                else
                    mapper.Map(lab, intent, s, paper, target);
                double ink[8] = {};
                inverter.Solve(target, ink, havePrevious ? previous : nullptr);
                if (refiner) {
                    double refined[8] = {};
                    // Starts from the ink just found and solves for the same target against the
                    // written table.
                    refiner->Solve(target, refined, ink, false);
                    std::copy(refined, refined + n, ink);
                }
                // The final ink, refined or not, is the start for the next node in the row.
                std::copy(ink, ink + n, previous);
                havePrevious = true;
                for (int i = 0; i < n; ++i)
                    table[node * std::size_t(n) + std::size_t(i)] = EncodeExtended(rgb ? 1.0 - ink[i] : ink[i]);
            }
        };
        if (!monitor.ParallelFor(std::size_t(gb) * std::size_t(gb), row, progress[t], progress[t + 1]))
            return cancelledFail();
    }

    // The profile.
    ContextHolder ctx{cmsCreateContext(nullptr, nullptr)};
    ProfileHolder h{ctx.c ? cmsCreateProfilePlaceholder(ctx.c) : nullptr};
    if (!h.h)
        return CmsFail(E_OUTOFMEMORY, "no memory for the profile");
    cmsSetProfileVersion(h.h, v4 ? 4.0 : 2.0);
    cmsSetEncodedICCversion(h.h, s.version);
    cmsSetDeviceClass(h.h, cmsSigOutputClass);
    cmsSetColorSpace(h.h, cmsColorSpaceSignature(s.colorSpace));
    cmsSetPCS(h.h, cmsSigLabData);
    cmsSetHeaderRenderingIntent(h.h, cmsUInt32Number(s.intent));
    const cmsCIEXYZ white{paper[0], paper[1], paper[2]};
    const bool eightBit = s.precision == 0;
    // After the first failed write, ok keeps the later ones from running, and one check at the end
    // reports the failure.
    bool ok = cmsWriteTag(h.h, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ*>(&white));
    ok = ok && WriteText(h.h, cmsSigProfileDescriptionTag, "Printer Profile");
    ok = ok && WriteText(h.h, cmsSigCopyrightTag, kPrinterCopyright);
    ok = ok && WriteTable(h.h, cmsSigAToB1Tag, n, 3, ga, a2b, false, eightBit);
    // The perceptual and saturation tags share the data of the colorimetric one, which therefore
    // has to be written first.
    ok = ok && cmsLinkTag(h.h, cmsSigAToB0Tag, cmsSigAToB1Tag) && cmsLinkTag(h.h, cmsSigAToB2Tag, cmsSigAToB1Tag);
    ok = ok && WriteTable(h.h, cmsSigBToA0Tag, 3, n, gb, b2a[0], true, eightBit, &shape);
    ok = ok && WriteTable(h.h, cmsSigBToA1Tag, 3, n, gb, b2a[1], true, eightBit, &shape);
    ok = ok && WriteTable(h.h, cmsSigBToA2Tag, 3, n, gb, b2a[2], true, eightBit, &shape);
    ok = ok && WriteGamutTag(h.h, [&mapper](const double lab[3]) { return mapper.Excess(lab); });
    if (ok && n >= 5)
        ok = WriteColorants(h.h, s, printer.model);
    if (ok) {
        const std::vector<std::uint8_t> devs = WriteDevs(data);
        ok = cmsWriteRawTag(h.h, cmsTagSignature(CmsSignature::DevsTag), devs.data(), cmsUInt32Number(devs.size()));
    }
    ok = ok && SerializeProfile(h.h, nullptr, &result->image);
    if (!ok)
        return CmsFail(E_FAIL, "the profile could not be written");
    if (monitor.Cancelled())
        return cancelledFail();
    monitor.Report(95);

    // Accuracy, through the tables as written.
    ProfileHolder built{cmsOpenProfileFromMemTHR(ctx.c, result->image.data(), cmsUInt32Number(result->image.size()))};
    ProfileHolder lab{cmsCreateLab4ProfileTHR(ctx.c, nullptr)};
    const cmsUInt32Number fmt = DeviceFormat16(s.colorSpace, n);
    // Without these flags lcms2 may merge or resample the pipeline, and the figures would not
    // describe the tables themselves.
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
    TransformHolder toLabAbs{built.h && lab.h ? cmsCreateTransformTHR(ctx.c, built.h, fmt, lab.h, TYPE_Lab_DBL,
                                                                      INTENT_ABSOLUTE_COLORIMETRIC, flags)
                                              : nullptr};
    TransformHolder toLab{built.h && lab.h ? cmsCreateTransformTHR(ctx.c, built.h, fmt, lab.h, TYPE_Lab_DBL,
                                                                   INTENT_RELATIVE_COLORIMETRIC, flags)
                                           : nullptr};
    TransformHolder toDevice{built.h && lab.h ? cmsCreateTransformTHR(ctx.c, lab.h, TYPE_Lab_DBL, built.h, fmt,
                                                                      INTENT_RELATIVE_COLORIMETRIC, flags)
                                              : nullptr};
    if (!toLabAbs.x || !toLab.x || !toDevice.x)
        return CmsFail(E_FAIL, "the built profile cannot be used for transforms");
    double sum[6] = {}, maxima[6] = {};
    int count = 0;
    for (std::size_t p = 0; p < data.nominal.size(); ++p) {
        if (!IsValidReading(data.lab[p].data()))
            continue;
        std::uint16_t dev[8] = {};
        for (int i = 0; i < n; ++i) {
            // The linearisation curves turn the patch's nominal ink into the device value that the
            // profile expects; RGB is then inverted as in the tables.
            const double v = std::clamp(printer.curves.Apply(i, data.nominal[p][std::size_t(i)]), 0.0, 1.0);
            dev[i] = std::uint16_t(std::lround((rgb ? 1.0 - v : v) * 65535.0));
        }
        double fwd[3];
        cmsDoTransform(toLabAbs.x, dev, fwd, 1);
        double rel[3], back[3];
        // The round trip starts from the measured colour relative to paper, goes to device values
        // and back, and so includes the error of colours the printer cannot reach.
        ToRelative(data.lab[p].data(), paper, rel);
        std::uint16_t out[8] = {};
        cmsDoTransform(toDevice.x, rel, out, 1);
        cmsDoTransform(toLab.x, out, back, 1);
        // Entries 0 to 2 are the round trip, 3 to 5 the forward prediction against the absolute
        // reading, both in the order 76, CMC, 94.
        const double e[6] = {DeltaE76(rel, back), DeltaECmc(rel, back), DeltaE94(rel, back),
                             DeltaE76(data.lab[p].data(), fwd), DeltaECmc(data.lab[p].data(), fwd),
                             DeltaE94(data.lab[p].data(), fwd)};
        for (int k = 0; k < 6; ++k) {
            sum[k] += e[k];
            maxima[k] = std::max(maxima[k], e[k]);
        }
        ++count;
    }
    // stats holds four groups of three: round-trip means, round-trip maxima, forward means and
    // forward maxima. stats[7], for example, is the mean forward CMC difference.
    for (int k = 0; k < 3; ++k) {
        result->stats[std::size_t(k)] = count ? sum[k] / count : 0;
        result->stats[std::size_t(3 + k)] = maxima[k];
        result->stats[std::size_t(6 + k)] = count ? sum[3 + k] / count : 0;
        result->stats[std::size_t(9 + k)] = maxima[3 + k];
    }
    monitor.Report(99);
    return S_OK;
}

} // namespace cms
