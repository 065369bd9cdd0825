/*
 * Collects pairs of reference Lab and scanned RGB and turns them into an ICC input profile.
 * AddPatch fills a patch set that the profiler owns next to its settings; both sit behind mutexes
 * and are read as copies. BuildScanProfile fits a model to the samples, spreads it over a grid,
 * fills a device-to-Lab and a Lab-to-device table from that grid, then serialises, optionally
 * measures and finally opens the profile. One Reporter passes through these steps with progress
 * and cancellation: the fit has 0-40, the grid 40-60, the tables 60-88. Initialize empties the
 * set, so it belongs before the patches.
 */
#include "engine/CmsScanProfiler.h"

#include "engine/CmsError.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsProgress.h"
#include "engine/CmsScanModel.h"
#include "engine/CmsTableTags.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace cms {

namespace {

// More patches than any chart has; a bound on memory and on the fit's cost.
constexpr std::int32_t kMaxScanPatches = 4096;
constexpr int kGridPoints = 33;
constexpr int kScanCurveEntries = 4096;
constexpr char kScanCopyright[] = "Copyright Norvel. No restrictions on use.";
constexpr char kScanDescription[] = "Scanner Profile";

// Channels are raw bytes with double i at byte offset 8 * i; memcpy avoids the alignment and
// aliasing trouble of a pointer cast. The colour must hold doubles, which AddPatch checks before
// it reads or stores one.
double GetDouble(const ColorValue& c, int i)
{
    double v;
    std::memcpy(&v, c.channels + 8 * i, 8);
    return v;
}

void SetDouble(ColorValue& c, int i, double v) { std::memcpy(c.channels + 8 * i, &v, 8); }

// One patch: reference Lab and device RGB (0..255) with its place.
class ScanPatch final : public CmsSingleInterface<ICmsPatch, IID_ICmsPatch>
{
public:
    ScanPatch(const ColorValue& reference, const ColorValue& device, int row, int column, int section)
        : m_reference(reference), m_device(device), m_row(row), m_column(column), m_section(section)
    {
    }

    HRESULT GetColorSpace(std::uint32_t* space) override
    {
        if (!space)
            return E_POINTER;
        *space = CmsSignature::RGB;
        return S_OK;
    }
    HRESULT GetSourceColor(ColorValue* color) override
    {
        if (!color)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *color = m_device;
        return S_OK;
    }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    // The reference of a scanner patch is its measured colour.
    HRESULT SetMeasuredLab(const double* lab) override
    {
        if (!lab)
            return E_POINTER;
        if (!std::isfinite(lab[0]) || !std::isfinite(lab[1]) || !std::isfinite(lab[2]))
            return CmsFail(E_INVALIDARG, "Lab value is not finite");
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < 3; ++i)
            SetDouble(m_reference, i, lab[i]);
        return S_OK;
    }

    // Gives the fit a plain copy with device values scaled to 0..1; a stored 51 becomes 0.2. The
    // lock keeps the three Lab values consistent while another thread calls SetMeasuredLab.
    scan::Sample ToSample()
    {
        std::lock_guard lock(m_mutex);
        scan::Sample s;
        for (int i = 0; i < 3; ++i) {
            s.lab[i] = GetDouble(m_reference, i);
            s.device[i] = GetDouble(m_device, i) / 255.0;
        }
        s.row = m_row;
        s.column = m_column;
        s.section = m_section;
        return s;
    }

private:
    std::mutex m_mutex;
    ColorValue m_reference;
    ColorValue m_device;
    const int m_row, m_column, m_section;
};

class ScanPatchSet final : public CmsSingleInterface<ICmsPatchSet, IID_ICmsPatchSet>
{
public:
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT GetPatch(std::int32_t index, ICmsPatch** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The reference is added while the lock is held, so a concurrent Clear cannot destroy the
        // patch before the caller has its own share.
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= std::int32_t(m_patches.size()))
            return CmsFail(E_INVALIDARG, "patch index out of range");
        *out = m_patches[std::size_t(index)].Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT GetCount(std::int32_t* count) override
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = std::int32_t(m_patches.size());
        return S_OK;
    }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT GetSourceColorSpace(std::uint32_t* space) override
    {
        if (!space)
            return E_POINTER;
        *space = CmsSignature::RGB;
        return S_OK;
    }
    // Step values belong to printer linearisation sets.
    HRESULT GetStepValues(std::int32_t, std::int32_t, std::int32_t* n, double** values) override
    {
        if (n)
            *n = 0;
        if (values)
            *values = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13() override { return E_NOTIMPL; }

    // Checks the arguments before touching the set, so a bad one changes neither the list nor the
    // section counter. The returned pointer is optional and carries its own reference beside the
    // one in the list.
    HRESULT AddPatch(const ColorValue* reference, const ColorValue* device, std::uint32_t referenceSpace,
                     std::uint32_t deviceSpace, ICmsPatch** out, std::int32_t row, std::int32_t column) override
    {
        if (out)
            *out = nullptr;
        if (!reference || !device)
            return CmsFail(E_POINTER, "patch colours missing");
        if (referenceSpace != CmsSignature::Lab || deviceSpace != CmsSignature::RGB)
            return CmsFail(E_INVALIDARG, "scanner patches pair a Lab reference with an RGB device value");
        if (reference->kind != ColorKind::LabDouble || device->kind != ColorKind::RgbDouble)
            return CmsFail(E_INVALIDARG, "scanner patches take Lab and RGB doubles");
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(GetDouble(*reference, i)) || !std::isfinite(GetDouble(*device, i)))
                return CmsFail(E_INVALIDARG, "patch value is not finite");
        const double L = GetDouble(*reference, 0), a = GetDouble(*reference, 1), b = GetDouble(*reference, 2);
        if (L < 0.0 || L > 100.0 || std::fabs(a) > 128.0 || std::fabs(b) > 128.0)
            return CmsFail(E_INVALIDARG, "reference Lab out of range");
        for (int i = 0; i < 3; ++i) {
            const double d = GetDouble(*device, i);
            if (d < 0.0 || d > 255.0)
                return CmsFail(E_INVALIDARG, "device value out of range 0-255");
        }
        if (row < 0 || column < 0)
            return CmsFail(E_INVALIDARG, "negative patch row or column");
        std::lock_guard lock(m_mutex);
        if (std::int32_t(m_patches.size()) >= kMaxScanPatches)
            return CmsFail(E_OUTOFMEMORY, "too many patches");
        // Cells come row by row; a place that does not come after the last
        // one starts the next section (the grey scale behind the grid).
        const std::int64_t key = std::int64_t(row) * 1000000 + column;
        // Row 0, column 21 gives key 21 and row 1, column 0 gives 1000000, so a grid entered row
        // by row keeps rising. Going back to row 0, column 0 gives key 0, which is not above the
        // last one, and the section goes up by one. Repeating a place starts a new section too.
        // The first patch stays in section 0.
        if (!m_patches.empty() && key <= m_lastKey)
            ++m_section;
        m_lastKey = key;
        auto* p = new (std::nothrow) ScanPatch(*reference, *device, row, column, m_section);
        if (!p)
            return E_OUTOFMEMORY;
        m_patches.push_back(CmsPtr<ScanPatch>::Adopt(p));
        if (out) {
            p->AddRef();
            *out = p;
        }
        return S_OK;
    }

    // Copies the pointer list under the set's lock, then drops that lock before ToSample takes
    // each patch's own one, so the two are not held together. The copied references keep the
    // patches alive if Clear runs meanwhile.
    std::vector<scan::Sample> Snapshot()
    {
        std::vector<CmsPtr<ScanPatch>> patches;
        {
            std::lock_guard lock(m_mutex);
            patches = m_patches;
        }
        std::vector<scan::Sample> out;
        out.reserve(patches.size());
        for (auto& p : patches)
            out.push_back(p->ToSample());
        return out;
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_patches.clear();
        // Without this reset the next chart would begin at a section above 0.
        m_section = 0;
        m_lastKey = -1;
    }

private:
    std::mutex m_mutex;
    std::vector<CmsPtr<ScanPatch>> m_patches;
    int m_section = 0;
    std::int64_t m_lastKey = -1;
};

struct ScanSettings
{
    bool transparent = false;
    std::int32_t kind = CmsScanTarget::IT8;
    double exposure = 1.0;
    std::uint32_t version = 0x02000000;
};

class ScanProfiler final : public CmsInterfaceMap<CmsInterfaceEntry<IScanProfiler, IID_IScanProfiler>,
                                                  CmsInterfaceEntry<IProfileParameters, IID_IProfileParameters>>
{
public:
    ScanProfiler() : m_set(CmsPtr<ScanPatchSet>::Adopt(new ScanPatchSet)) {}

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT SetTransparentTarget(BOOL transparent) override
    {
        std::lock_guard lock(m_mutex);
        m_settings.transparent = transparent != 0;
        return S_OK;
    }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Initialize(std::int32_t options) override
    {
        if (options != 0)
            return CmsFail(E_INVALIDARG, "unknown initialisation option");
        std::lock_guard lock(m_mutex);
        m_settings = ScanSettings{};
        // Clears the same set object instead of making a new one, so pointers from GetPatchSet
        // stay valid and see the empty set. The set's lock is taken inside the profiler's lock;
        // code that needs both must keep this order.
        m_set->Clear();
        return S_OK;
    }
    HRESULT GetPatchSet(ICmsPatchSet** out) override
    {
        if (!out)
            return E_POINTER;
        *out = m_set.Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT EvaluateScan(ScanQualityRecord* record) override
    {
        if (!record)
            return E_POINTER;
        const std::vector<scan::Sample> samples = m_set->Snapshot();
        // The figures go to a local first, so the caller's record stays untouched when there are
        // too few patches.
        scan::QualityFigures q;
        if (!scan::EvaluateQuality(samples, Settings().kind == CmsScanTarget::IT8, &q))
            return CmsFail(E_FAIL, "too few patches to judge the scan (" + std::to_string(samples.size()) + ")");
        record->highlightClipPercent = q.highlightClipPercent;
        record->shadowClipPercent = q.shadowClipPercent;
        record->neutralRampBumps = q.neutralRampBumps;
        record->initialDeltaE = q.initialDeltaE;
        record->maxInitialDeltaE = q.maxInitialDeltaE;
        record->averageGamma = q.averageGamma;
        return S_OK;
    }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT SetTargetKind(std::int32_t kind) override
    {
        if (kind < 0 || kind > 4)
            return CmsFail(E_INVALIDARG, "unknown target kind " + std::to_string(kind));
        std::lock_guard lock(m_mutex);
        m_settings.kind = kind;
        return S_OK;
    }
    HRESULT SetExposure(double exposure) override
    {
        // The factor scales linear light, as ComputeStatistics applies it to XYZ: 0.25 to 4 is two
        // stops either way, and 1 changes nothing.
        if (!std::isfinite(exposure) || exposure < 0.25 || exposure > 4.0)
            return CmsFail(E_INVALIDARG, "exposure outside 0.25-4");
        std::lock_guard lock(m_mutex);
        m_settings.exposure = exposure;
        return S_OK;
    }

    HRESULT GetProfileVersion(std::uint32_t* version) override
    {
        if (!version)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *version = m_settings.version;
        return S_OK;
    }
    HRESULT SetProfileVersion(std::uint32_t version) override
    {
        // The major number is the top byte: 0x04200000 passes with major 4, while 0x03000000 and
        // 0x02000001 are refused. MakeProfileImage chooses the Lab encoding by the same byte.
        const std::uint32_t major = version >> 24;
        if ((major != 2 && major != 4) || (version & 0xFFFF) != 0)
            return CmsFail(E_INVALIDARG, "profile version must be 2.x or 4.x");
        std::lock_guard lock(m_mutex);
        m_settings.version = version;
        return S_OK;
    }

    ScanSettings Settings()
    {
        std::lock_guard lock(m_mutex);
        return m_settings;
    }
    std::vector<scan::Sample> Samples() { return m_set->Snapshot(); }

private:
    std::mutex m_mutex;
    ScanSettings m_settings;
    // Created in the constructor and not replaced later, which is why it is used without the
    // profiler's lock.
    CmsPtr<ScanPatchSet> m_set;
};

// Progress (non-decreasing) and the cancel check of a build.
struct Reporter
{
    std::shared_ptr<ICmsProgressSink> sink;
    CmsCancelToken cancel;
    int last = -1;
    // Returns false once a cancel is requested, and callers pass that on to stop their loops. A
    // percent not above the last one still gets the cancel check but is not sent, so the sink sees
    // rising values; last starts at -1 to let 0 through.
    bool operator()(int percent)
    {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        percent = std::clamp(percent, 0, 100);
        if (sink && percent > last)
            sink->OnProgress(percent);
        last = std::max(last, percent);
        return true;
    }
    void Text(const char* text)
    {
        if (!sink)
            return;
        std::u16string t;
        for (const char* p = text; *p; ++p)
            t.push_back(char16_t(static_cast<unsigned char>(*p)));
        sink->OnText(t);
    }
};

// State for one pass of a table sampler. from and to mark its slice of the overall progress, total
// is the expected number of calls, and stopped records that a pass ended through a cancel.
// previous carries SampleB2A's last answer into the next call.
struct TableCargo
{
    const scan::ForwardGrid* grid;
    bool v4;
    Reporter* report;
    int done = 0;
    int total = 0;
    int from = 0, to = 100;
    bool stopped = false;
    double previous[3] = {0.5, 0.5, 0.5};
};

// The two 16-bit encodings differ in scale: L 100 is 0xFFFF in version 4 and 0xFF00 in version 2.
// Both samplers must therefore use the flag that MakeProfileImage derives from the profile
// version.
void DecodeLab(const cmsUInt16Number in[], bool v4, double lab[3])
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

void EncodeLab(const double lab[3], bool v4, cmsUInt16Number out[])
{
    const cmsCIELab v{lab[0], lab[1], lab[2]};
    if (v4)
        cmsFloat2LabEncoded(out, &v);
    else
        cmsFloat2LabEncodedV2(out, &v);
}

// Clamping first keeps the cast from wrapping around; 0.5 gives 32767.5, which rounds to 32768.
cmsUInt16Number To16(double v) { return cmsUInt16Number(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); }

// Asks the reporter on the first call and then once in 1024, which keeps the cost per node low. In
// the inverse pass (62 to 88, total 35937) the call that raises done to 17409 reports 62 + 26 *
// 17409 / 35937 = 74 in integer arithmetic.
bool Tick(TableCargo* c)
{
    if ((c->done++ & 1023) == 0 && !(*c->report)(c->from + (c->to - c->from) * c->done / std::max(c->total, 1))) {
        c->stopped = true;
        return false;
    }
    return true;
}

// Fills one node of the device-to-Lab table straight from the grid, with no interpolation, which
// works because table and grid both have kGridPoints per axis. The inputs are positions behind the
// input curves, not raw device values. Returning FALSE ends the sampling.
int SampleA2B(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* c = static_cast<TableCargo*>(cargo);
    if (!Tick(c))
        return FALSE;
    const int n = c->grid->n;
    int idx[3];
    // Recovers the node number from its 16-bit position: 2048 * 32 / 65535 is just above 1, so
    // node 1. Positions are rounded themselves, and plain truncation could land on the node below.
    for (int k = 0; k < 3; ++k)
        idx[k] = std::clamp(int(std::lround(double(in[k]) * double(n - 1) / 65535.0)), 0, n - 1);
    // The last channel varies fastest and a node takes three values: indices 1, 0, 2 with n = 33
    // give (33 + 0) * 33 + 2 = 1091, times 3 is 3273.
    const std::size_t at = ((std::size_t(idx[0]) * std::size_t(n) + std::size_t(idx[1])) * std::size_t(n) +
                            std::size_t(idx[2])) * 3;
    const double lab[3] = {c->grid->lab[at], c->grid->lab[at + 1], c->grid->lab[at + 2]};
    EncodeLab(lab, c->v4, out);
    return TRUE;
}

// Finds the grid position for one Lab node by inverting the grid from two starting points. The
// answer is still a grid position; the table's output curves turn it into a device value
// afterwards.
int SampleB2A(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* c = static_cast<TableCargo*>(cargo);
    if (!Tick(c))
        return FALSE;
    double target[3];
    DecodeLab(in, c->v4, target);
    // Start from the neighbouring node's answer and from the grey of the
    // same lightness; keep the closer result.
    double a[3], b[3], fa[3], fb[3];
    scan::InvertForward(*c->grid, target, c->previous, a);
    const double l = std::clamp(target[0] / 100.0, 0.0, 1.0);
    const double grey[3] = {l, l, l};
    scan::InvertForward(*c->grid, target, grey, b);
    // Both answers are mapped forward again, because a target outside the scanner's colours has no
    // exact inverse and the remaining distance tells which is better. A tie goes to the run from
    // the previous node.
    c->grid->Eval(a, fa, nullptr);
    c->grid->Eval(b, fb, nullptr);
    const double* best = scan::DeltaE76(fa, target) <= scan::DeltaE76(fb, target) ? a : b;
    std::copy(best, best + 3, c->previous);
    for (int k = 0; k < 3; ++k)
        out[k] = To16(best[k]);
    return TRUE;
}

std::vector<cmsToneCurve*> Curves(cmsContext ctx, const std::vector<cmsUInt16Number> (&tables)[3])
{
    std::vector<cmsToneCurve*> curves(3);
    for (int c = 0; c < 3; ++c)
        curves[std::size_t(c)] =
            cmsBuildTabulatedToneCurve16(ctx, cmsUInt32Number(tables[c].size()), tables[c].data());
    return curves;
}

bool WriteTable(cmsHPROFILE h, cmsTagSignature sig, const std::vector<cmsUInt16Number> (&pre)[3],
                const std::vector<cmsUInt16Number> (&post)[3], cmsSAMPLER16 sampler, TableCargo* cargo)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    return WriteTablePipeline(h, sig,
                              MakeTablePipeline(ctx, Curves(ctx, pre), Curves(ctx, post), kGridPoints, sampler, cargo));
}

// The profile: tables over the model, the media white, texts.
HRESULT MakeProfileImage(cmsContext ctx, const scan::Model& model, const ScanSettings& settings, Reporter& report,
                         std::vector<std::uint8_t>* image)
{
    const bool v4 = (settings.version >> 24) >= 4;
    scan::ForwardGrid grid;
    // The callback squeezes the sampler's 0-100 into 40-60, so p = 25 reports 45. A false result
    // is treated as a cancel.
    if (!scan::SampleForward(model, settings.exposure, kGridPoints, &grid,
                             [&](int p) { return report(40 + p * 20 / 100); }))
        return E_ABORT;

    std::vector<cmsUInt16Number> identity[3], inputCurves[3], outputCurves[3];
    for (int c = 0; c < 3; ++c) {
        identity[c] = {0, 65535};
        for (int k = 0; k < kScanCurveEntries; ++k) {
            const double x = double(k) / double(kScanCurveEntries - 1);
            double d[3] = {x, x, x}, u[3];
            // The input curve leads from device values to the model's domain and the output curve
            // leads back, so both tables work on domain positions. Domain is evaluated with three
            // equal channels, and channel c of the result is kept.
            model.Domain(d, u);
            inputCurves[c].push_back(To16(u[c]));
            outputCurves[c].push_back(To16(scan::DeviceOfDomain(model, c, x)));
        }
        // The curves must not fall, whatever rounding did.
        for (int k = 1; k < kScanCurveEntries; ++k) {
            // A running maximum: 100, 99, 101 becomes 100, 100, 101.
            inputCurves[c][std::size_t(k)] = std::max(inputCurves[c][std::size_t(k)], inputCurves[c][std::size_t(k - 1)]);
            outputCurves[c][std::size_t(k)] =
                std::max(outputCurves[c][std::size_t(k)], outputCurves[c][std::size_t(k - 1)]);
        }
    }

    cmsHPROFILE h = cmsCreateProfilePlaceholder(ctx);
    if (!h)
        return E_OUTOFMEMORY;
    // The version goes in before the tags, since Little CMS chooses tag types by it.
    cmsSetEncodedICCversion(h, settings.version);
    cmsSetDeviceClass(h, cmsSigInputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigLabData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    const cmsCIEXYZ white{model.white[0], model.white[1], model.white[2]};
    bool ok = cmsWriteTag(h, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ*>(&white)) &&
              WriteTextTag(h, cmsSigProfileDescriptionTag, kScanDescription) &&
              WriteTextTag(h, cmsSigCopyrightTag, kScanCopyright);
    TableCargo forward{&grid, v4, &report};
    forward.total = kGridPoints * kGridPoints * kGridPoints;
    forward.from = 60;
    forward.to = 62;
    ok = ok && WriteTable(h, cmsSigAToB0Tag, inputCurves, identity, SampleA2B, &forward);
    TableCargo inverse{&grid, v4, &report};
    inverse.total = forward.total;
    inverse.from = 62;
    inverse.to = 88;
    ok = ok && WriteTable(h, cmsSigBToA0Tag, identity, outputCurves, SampleB2A, &inverse);
    // Tested before ok, because a cancelled sampler would otherwise come out as an ordinary write
    // failure instead of E_ABORT.
    if (forward.stopped || inverse.stopped) {
        cmsCloseProfile(h);
        return E_ABORT;
    }
    ok = ok && SerializeProfile(h, nullptr, image);
    cmsCloseProfile(h);
    return ok ? S_OK : E_FAIL;
}

// Distances of one patch by three formulas, in the order delta E 76, CMC 1:1 and CIE94. Summarise
// uses the same index for the arrays of BuildStatistics.
struct Errors
{
    double e[3];
    bool inGamut;
};

void Summarise(const std::vector<Errors>& errors, BuildStatistics* s)
{
    const std::uint32_t size = s->size;
    // The caller's size is put back after the clearing. The maxima can start from these zeros
    // because the distances are not negative, and without patches the zeros are the result.
    std::memset(s, 0, sizeof *s);
    s->size = size;
    const std::size_t n = errors.size();
    if (n == 0)
        return;
    for (int k = 0; k < 3; ++k) {
        std::vector<double> all;
        double sum = 0, inSum = 0, outSum = 0;
        std::size_t in = 0, out = 0;
        for (const Errors& e : errors) {
            all.push_back(e.e[k]);
            sum += e.e[k];
            s->maximum[k] = std::max(s->maximum[k], e.e[k]);
            if (e.inGamut) {
                inSum += e.e[k];
                ++in;
                s->maximumInGamut[k] = std::max(s->maximumInGamut[k], e.e[k]);
            } else {
                outSum += e.e[k];
                ++out;
                s->maximumOutOfGamut[k] = std::max(s->maximumOutOfGamut[k], e.e[k]);
            }
        }
        s->average[k] = sum / double(n);
        s->averageInGamut[k] = in ? inSum / double(in) : 0.0;
        s->averageOutOfGamut[k] = out ? outSum / double(out) : 0.0;
        std::sort(all.begin(), all.end());
        s->median[k] = n % 2 ? all[n / 2] : 0.5 * (all[n / 2 - 1] + all[n / 2]);
        // The best and worst tenth, at least one patch each.
        const std::size_t tenth = std::max<std::size_t>(1, (n + 5) / 10);
        // The tenth is rounded to the nearest count: 24 patches give 2 and 25 give 3, while 4
        // would give 0 without the minimum of 1. After the sort the best values come from the
        // front and the worst from the back.
        double best = 0, worst = 0;
        for (std::size_t i = 0; i < tenth; ++i) {
            best += all[i];
            worst += all[n - 1 - i];
        }
        s->averageBest10[k] = best / double(tenth);
        s->averageWorst10[k] = worst / double(tenth);
        if (k == 0) {
            s->inGamutCount = std::uint32_t(in);
            s->outOfGamutCount = std::uint32_t(out);
        }
    }
}

// Accuracy of the profile as written, through Little CMS: every patch's
// device value against its reference (with the exposure applied), and
// whether the reference survives Lab -> device -> Lab within 1 delta E.
HRESULT ComputeStatistics(cmsContext ctx, const std::vector<std::uint8_t>& image,
                          const std::vector<scan::Sample>& samples, double exposure, BuildStatistics* stats)
{
    cmsHPROFILE profile = cmsOpenProfileFromMemTHR(ctx, image.data(), cmsUInt32Number(image.size()));
    cmsHPROFILE lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
    cmsHTRANSFORM fwd = nullptr, inv = nullptr;
    if (profile && lab) {
        // The absolute intent brings the media white tag into the conversion, so that tag is
        // measured together with the tables. Without optimisation Little CMS runs the written
        // curves and grid, not a condensed replacement.
        fwd = cmsCreateTransformTHR(ctx, profile, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        inv = cmsCreateTransformTHR(ctx, lab, TYPE_Lab_DBL, profile, TYPE_RGB_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    }
    HRESULT hr = fwd && inv ? S_OK : E_FAIL;
    if (SUCCEEDED(hr)) {
        std::vector<Errors> errors;
        for (const scan::Sample& s : samples) {
            double xyz[3], expected[3];
            // Exposure scales light, so it is applied in XYZ and not in Lab: at 0.5 a neutral
            // white of L 100 is expected at about L 76.07.
            scan::LabToXyz(s.lab, xyz);
            for (double& v : xyz)
                v *= exposure;
            scan::XyzToLab(xyz, expected);
            const cmsCIELab want{expected[0], expected[1], expected[2]};
            cmsCIELab got, back;
            double rgb[3];
            cmsDoTransform(fwd, s.device, &got, 1);
            cmsDoTransform(inv, &want, rgb, 1);
            cmsDoTransform(fwd, rgb, &back, 1);
            Errors e;
            e.e[0] = cmsDeltaE(&want, &got);
            e.e[1] = cmsCMCdeltaE(&want, &got, 1.0, 1.0);
            e.e[2] = cmsCIE94DeltaE(&want, &got);
            e.inGamut = cmsDeltaE(&want, &back) <= 1.0;
            errors.push_back(e);
        }
        Summarise(errors, stats);
    }
    // The handles are tested one by one, since a partial failure above can leave some of them
    // null.
    if (fwd)
        cmsDeleteTransform(fwd);
    if (inv)
        cmsDeleteTransform(inv);
    if (lab)
        cmsCloseProfile(lab);
    if (profile)
        cmsCloseProfile(profile);
    return hr;
}

} // namespace

HRESULT CreateScanProfiler(ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The object has two interface bases, so the cast below names the one that supplies the
    // ICmsUnknown pointer.
    auto* p = new (std::nothrow) ScanProfiler();
    if (!p)
        return E_OUTOFMEMORY;
    *out = static_cast<IScanProfiler*>(p);
    return S_OK;
}

HRESULT BuildScanProfile(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* session, ICmsUnknown* profiler,
                         void* statsRecord, ICmsEditableProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!context)
        return E_FAIL;
    // Only the engine's own profiler holds the patches.
    CmsPtr<IScanProfiler> held;
    // A plain pointer into the object; held owns the reference that keeps it alive until the
    // function returns. The dynamic_cast turns away other implementations of the interface, which
    // have no Settings or Samples to read.
    ScanProfiler* scanner = nullptr;
    if (profiler && SUCCEEDED(CmsQueryRequired(profiler, IID_IScanProfiler, held)))
        scanner = dynamic_cast<ScanProfiler*>(held.Get());
    if (!scanner)
        return CmsFail(E_INVALIDARG, "not a scanner profiler of this engine");
    auto* stats = static_cast<BuildStatistics*>(statsRecord);
    if (stats && stats->size < kBuildStatisticsSize)
        return CmsFail(E_INVALIDARG, "statistics record too small");

    const auto attachment = CmsFindAttachment(session);
    // Without an attachment both members are null: nothing is reported and the build cannot be
    // cancelled.
    Reporter report{attachment ? attachment->sink : nullptr, attachment ? attachment->cancel : nullptr};
    if (!report(0))
        return E_ABORT;

    // The build goes on with these copies, so patches or settings changed meanwhile have no effect
    // on it.
    const ScanSettings settings = scanner->Settings();
    const std::vector<scan::Sample> samples = scanner->Samples();
    if (samples.size() < 8)
        return CmsFail(E_FAIL, "too few patches to build a profile (" + std::to_string(samples.size()) + ")");

    report.Text("Fitting the device model");
    scan::Model model;
    if (!scan::FitFull(samples, settings.kind == CmsScanTarget::IT8, &model,
                       [&](int p) { return report(p * 40 / 100); })) {
        // FitFull fails for a cancel as well as for unusable patches. Asking again with the last
        // percent tests the cancel flag without moving the progress, and so tells the two apart.
        if (!report(report.last))
            return E_ABORT;
        return CmsFail(E_FAIL, "the patches do not allow a device model");
    }

    report.Text("Building the profile tables");
    std::vector<std::uint8_t> image;
    // Drops earlier messages, so that LcmsError below speaks about this build.
    ClearLcmsError();
    HRESULT hr = MakeProfileImage(context->Get(), model, settings, report, &image);
    if (hr == E_ABORT)
        return E_ABORT;
    if (FAILED(hr))
        return CmsFail(hr, "cannot write the profile: " + LcmsError());
    if (!report(90))
        return E_ABORT;

    report.Text("Checking the profile");
    if (stats) {
        hr = ComputeStatistics(context->Get(), image, samples, settings.exposure, stats);
        if (FAILED(hr))
            return CmsFail(hr, "the profile does not convert: " + LcmsError());
    }
    if (!report(99))
        return E_ABORT;
    std::string why;
    hr = CreateProfileFromImage(context, std::move(image), {}, true, false, out, &why);
    if (FAILED(hr))
        return CmsFail(hr, why);
    // The result is not looked at: the profile is already handed out, so a cancel arriving now no
    // longer drops it.
    report(100);
    return S_OK;
}

} // namespace cms
