/*
 * Computes a grid that leads from a source profile's device colours straight to CMYK and stores it
 * as an ICC device-link profile. BuildDeviceLink checks the settings and both headers first, then
 * turns each grid node into Lab through the source and into ink through a model of the destination
 * printer. The finished values go through WriteLinkTable into a fresh profile, joined by text,
 * sequence and 'SRCS' tags, which is then serialized and reopened as a profile object. Node
 * numbering ties the two halves together: the loop that fills the values and the Copy sampler must
 * count channels in the same order.
 */
#include "engine/CmsDeviceLinkMaker.h"

#include "engine/CmsBuildMonitor.h"
#include "engine/CmsColorMath.h"
#include "engine/CmsDevsTag.h"
#include "engine/CmsError.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsLinkObject.h"
#include "engine/CmsPrinterInverter.h"
#include "engine/CmsPrinterProfileMaker.h"
#include "engine/CmsProfileInkModel.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsProgress.h"
#include "engine/CmsSrcsTag.h"
#include "engine/CmsTableTags.h"
#include "engine/CmsTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cms {

namespace {

constexpr char kCopyright[] = "Copyright Norvel. No restrictions on use.";
// Enough entries to keep the 16-bit identity ramp fine: entry 1 is 16, entry 4095 is 65535.
constexpr int kCurveEntries = 4096;

// Owns the lcms objects of one build, so every early return releases them. The destructor's order
// matters: the transform goes first, then the profiles, and the context they were created in goes
// last.
struct Holder
{
    cmsContext ctx = nullptr;
    cmsHPROFILE source = nullptr, destination = nullptr, lab = nullptr, link = nullptr;
    cmsHTRANSFORM toLab = nullptr;
    ~Holder()
    {
        if (toLab)
            cmsDeleteTransform(toLab);
        for (cmsHPROFILE h : {source, destination, lab, link})
            if (h)
                cmsCloseProfile(h);
        if (ctx)
            cmsDeleteContext(ctx);
    }
};

// The profile's bytes with its header as the object reports it.
HRESULT ProfileBytes(ICmsProfileObject* profile, std::vector<std::uint8_t>* bytes, IccProfileHeader* header)
{
    // The handle belongs to the profile object, so its mutex stays locked while the profile is
    // serialized.
    CmsPtr<ICmsLcmsProfile> lcms;
    if (!profile || FAILED(profile->QueryInterface(IID_ICmsLcmsProfile, reinterpret_cast<void**>(lcms.Out()))) ||
        !lcms)
        return CmsFail(E_INVALIDARG, "not a profile object of this engine");
    if (FAILED(profile->GetProfileHeader(header)))
        return CmsFail(E_INVALIDARG, "the profile's header cannot be read");
    std::lock_guard lock(lcms->LcmsMutex());
    if (!SerializeProfile(lcms->LcmsHandle(), header, bytes))
        return CmsFail(E_FAIL, "the profile cannot be written into the link");
    return S_OK;
}

// The link's table already holds final values, so the curves around it must leave them unchanged.
cmsToneCurve* Identity(cmsContext ctx)
{
    std::vector<cmsUInt16Number> t(kCurveEntries);
    for (int k = 0; k < kCurveEntries; ++k)
        t[std::size_t(k)] = cmsUInt16Number(std::lround(double(k) * 65535.0 / (kCurveEntries - 1)));
    return cmsBuildTabulatedToneCurve16(ctx, kCurveEntries, t.data());
}

// Holds a pointer to the node values, not a copy, so the vector must outlive the sampling.
struct Cargo
{
    int inputs, points;
    const std::vector<std::uint16_t>* nodes;
};

// Sampler callback that looks up precomputed ink instead of calculating it. Each input is rounded
// to its nearest grid step and the steps are combined with the last channel varying fastest. With
// 17 points, an input of 4096 gives (4096 * 16 + 32767.5) / 65535 = 1.5, cut to step 1.
int Copy(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* c = static_cast<const Cargo*>(cargo);
    std::size_t index = 0;
    for (int i = 0; i < c->inputs; ++i)
        index = index * std::size_t(c->points) + std::size_t((double(in[i]) * (c->points - 1) + 32767.5) / 65535.0);
    for (int k = 0; k < 4; ++k)
        out[k] = (*c->nodes)[index * 4 + std::size_t(k)];
    return TRUE;
}

// Wraps the node values in identity curves and writes them as AToB0, the tag in which a device
// link keeps its transform. The values must number points to the power of inputs, times four.
bool WriteLinkTable(cmsHPROFILE h, int inputs, int points, const std::vector<std::uint16_t>& nodes, bool eightBit)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    std::vector<cmsToneCurve*> in(static_cast<std::size_t>(inputs)), out(4);
    for (auto& c : in)
        c = Identity(ctx);
    for (auto& c : out)
        c = Identity(ctx);
    Cargo cargo{inputs, points, &nodes};
    return WriteTablePipeline(h, cmsSigAToB0Tag,
                              MakeTablePipeline(ctx, std::move(in), std::move(out), points, Copy, &cargo), eightBit);
}

// The two profiles the link joins, for readers that look for a sequence.
bool WriteSequence(cmsHPROFILE link, cmsHPROFILE source, cmsHPROFILE destination)
{
    cmsContext ctx = cmsGetProfileContextID(link);
    cmsSEQ* seq = cmsAllocProfileSequenceDescription(ctx, 2);
    if (!seq)
        return false;
    const cmsHPROFILE ends[2] = {source, destination};
    for (int i = 0; i < 2; ++i) {
        cmsPSEQDESC& d = seq->seq[i];
        d.deviceMfg = cmsGetHeaderManufacturer(ends[i]);
        d.deviceModel = cmsGetHeaderModel(ends[i]);
        cmsGetHeaderAttributes(ends[i], &d.attributes);
        d.technology = cmsTechnologySignature(0);
        // cmsReadTag returns memory the profile owns, so the text is duplicated for the sequence,
        // which frees its own copy below.
        const auto* desc = static_cast<const cmsMLU*>(cmsReadTag(ends[i], cmsSigProfileDescriptionTag));
        if (desc) {
            cmsMLUfree(d.Description);
            d.Description = cmsMLUdup(desc);
        }
    }
    const bool ok = cmsWriteTag(link, cmsSigProfileSequenceDescTag, seq);
    // cmsWriteTag keeps its own copy, so the sequence is freed whether or not the write worked.
    cmsFreeProfileSequenceDescription(seq);
    return ok;
}

// Black only: the black amount whose lightness matches, on the destination.
double BlackForLightness(const InkModel& model, double lightness, double limit)
{
    // Bisection that relies on lightness falling as black rises. Forty halvings of a limit of 1.0
    // leave an interval of about 1e-12. A target darker than the limit can reach ends at the
    // limit, and one lighter than paper ends at 0.
    double lo = 0, hi = limit;
    for (int it = 0; it < 40; ++it) {
        const double mid = 0.5 * (lo + hi);
        double ink[8] = {0, 0, 0, mid};
        double lab[3];
        model.RelativeLab(ink, lab);
        if (lab[0] > lightness)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

} // namespace

// Returns the new link in out, which stays null when a check or a build step fails before the
// profile object is created. Progress runs to 30 for the printer model, to 95 for the grid and to
// 100 once the link is open.
HRESULT BuildDeviceLink(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* attachTarget, ICmsUnknown* link,
                        ICmsProfileObject* source, ICmsProfileObject* destination, ICmsUnknown*,
                        ICmsEditableProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!link || !source || !destination)
        return CmsFail(E_INVALIDARG, "a device link needs a link object, a source and a destination profile");
    PrinterSettings s;
    if (const HRESULT hr = LinkObjectSettings(link, &s); FAILED(hr))
        return hr;
    if (const std::string bad = s.Validate(true); !bad.empty())
        return CmsFail(E_INVALIDARG, bad);

    // The serialized bytes serve twice: lcms opens the profiles from them, and 'SRCS' later stores
    // them in the link.
    LinkSources sources;
    IccProfileHeader sh{}, dh{};
    if (const HRESULT hr = ProfileBytes(source, &sources.source, &sh); FAILED(hr))
        return hr;
    if (const HRESULT hr = ProfileBytes(destination, &sources.destination, &dh); FAILED(hr))
        return hr;
    // The table, the ink arrays and the link's output space below are all fixed at four channels.
    if (dh.deviceClass != CmsSignature::Printer || dh.colorSpace != CmsSignature::CMYK)
        return CmsFail(E_INVALIDARG, "the destination of a device link must be a CMYK printer profile");
    const std::uint32_t cls = sh.deviceClass;
    if (cls != CmsSignature::Printer && cls != CmsSignature::Monitor && cls != CmsSignature::Scanner &&
        cls != CmsSignature::ColorSpace)
        return CmsFail(E_INVALIDARG, "the source of a device link must be a device or colour-space profile");
    const std::uint32_t space = sh.colorSpace;
    // Tells which end of the scale means bare paper: 0 for ink amounts, 65535 for light-based
    // spaces such as RGB.
    const bool ink = space == CmsSignature::CMYK || ChannelsOfSpace(space) >= 5;
    const int inputs = int(cmsChannelsOf(cmsColorSpaceSignature(space)));
    // Eight is the size of the per-node input array, so a wider space must be refused here.
    if (space == CmsSignature::Lab || space == CmsSignature::XYZ || inputs < 1 || inputs > 8)
        return CmsFail(E_INVALIDARG, "the source profile's colour space cannot start a device link");

    Holder h;
    h.ctx = cmsCreateContext(nullptr, nullptr);
    h.source = cmsOpenProfileFromMemTHR(h.ctx, sources.source.data(), cmsUInt32Number(sources.source.size()));
    h.destination =
        cmsOpenProfileFromMemTHR(h.ctx, sources.destination.data(), cmsUInt32Number(sources.destination.size()));
    h.lab = cmsCreateLab4ProfileTHR(h.ctx, nullptr);
    if (!h.source || !h.destination || !h.lab)
        return CmsFail(E_FAIL, "the link's profiles cannot be read");
    // Two bytes per channel, matching the 16-bit node inputs passed to cmsDoTransform. One
    // transform serves every row, so its pixel cache is off, and optimization is off so lcms does
    // not swap the pipeline for a less exact precalculated one.
    const cmsUInt32Number inFormat = cmsFormatterForColorspaceOfProfile(h.source, 2, FALSE);
    h.toLab = cmsCreateTransformTHR(h.ctx, h.source, inFormat, h.lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                    cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    if (!h.toLab)
        return CmsFail(E_FAIL, "the source profile cannot convert its colours to Lab");

    const auto attachment = CmsFindAttachment(attachTarget);
    BuildMonitor monitor(attachment ? attachment->sink : nullptr, attachment ? attachment->cancel : nullptr);
    monitor.Report(0);

    // The destination: the engine's own model when it made the profile.
    PreparedPrinter prepared;
    // Both possible owners of the model are declared outside the block below, because the raw
    // pointer is used until the grid is finished.
    std::unique_ptr<ProfileInkModel> table;
    const InkModel* model = nullptr;
    {
        PrinterBuildData devs;
        // Called without a buffer, cmsReadRawTag returns the tag's size, or 0 when the tag is
        // absent.
        const cmsInt32Number n = cmsReadRawTag(h.destination, cmsTagSignature(CmsSignature::DevsTag), nullptr, 0);
        std::vector<std::uint8_t> raw(std::size_t(std::max(n, 0)));
        if (n > 0 && cmsReadRawTag(h.destination, cmsTagSignature(CmsSignature::DevsTag), raw.data(),
                                   cmsUInt32Number(n)) == cmsUInt32Number(n) &&
            ReadDevs(raw.data(), raw.size(), &devs, nullptr) && devs.settings.colorSpace == CmsSignature::CMYK) {
            const HRESULT hr = PreparePrinter(devs, monitor, 30, &prepared);
            // Only a cancelled build stops here. Any other failure, like missing, unreadable or
            // non-CMYK 'DEVS' data, falls through to the destination's own tables.
            if (hr == E_ABORT)
                return hr;
            if (SUCCEEDED(hr))
                model = prepared.device.get();
        }
        if (!model) {
            table = std::make_unique<ProfileInkModel>(h.ctx, h.destination);
            if (!table->Valid())
                return CmsFail(E_FAIL, "the destination profile cannot convert Lab to its colours");
            model = table.get();
        }
    }
    monitor.Report(30);

    // Source grid -> Lab -> destination CMYK, row by row.
    const int g = s.tableSize;
    // One node for each combination of steps: 17 points and 4 inputs make 83521 nodes, or 334084
    // output values.
    std::size_t nodes = 1;
    for (int i = 0; i < inputs; ++i)
        nodes *= std::size_t(g);
    std::vector<std::uint16_t> values(nodes * 4, 0);
    PrinterInverter inverter(*model, s, false);
    const double blackLimit = s.blackLimit / 100.0;
    const std::size_t rows = nodes / std::size_t(g);
    // A row is the run of g nodes in which only the last channel changes. It writes only its own
    // slots in values and keeps its previous solution local, so the result does not depend on the
    // order in which rows run.
    const auto row = [&](std::size_t r) {
        double previous[8] = {};
        bool havePrevious = false;
        for (int k = 0; k < g; ++k) {
            const std::size_t node = r * std::size_t(g) + std::size_t(k);
            std::uint16_t in[8] = {};
            std::size_t rest = node;
            bool white = true, blackOnly = space == CmsSignature::CMYK;
            // Splits the node number into base-g digits, last channel first, the reverse of the
            // index sum in Copy. With 17 points and 3 inputs, node 18 is steps 0, 1, 1 and gives
            // inputs 0, 4096, 4096.
            for (int i = inputs - 1; i >= 0; --i) {
                const int q = int(rest % std::size_t(g));
                rest /= std::size_t(g);
                in[i] = std::uint16_t(std::floor(q * 65535.0 / (g - 1) + 0.5));
                white = white && (ink ? in[i] == 0 : in[i] == 65535);
                // The fourth channel is left out of the test, so any amount of black qualifies,
                // including none.
                if (i < 3)
                    blackOnly = blackOnly && in[i] == 0;
            }
            double ink4[8] = {};
            // The ink stays at its initial zeros, whatever Lab the source gives its white.
            if (white && s.linkPreservePaper) {
                // unprinted
            } else {
                double lab[3];
                cmsDoTransform(h.toLab, in, lab, 1);
                if (blackOnly && s.linkPreserveBlack) {
                    ink4[3] = BlackForLightness(*model, lab[0], blackLimit);
                } else {
                    // Neighbouring nodes differ by one step in one channel, so the last solved ink
                    // is passed along. Paper and black-only nodes bypass this and do not replace
                    // it.
                    inverter.Solve(lab, ink4, havePrevious ? previous : nullptr);
                    std::copy(ink4, ink4 + 4, previous);
                    havePrevious = true;
                }
            }
            // Clamped before scaling, since a value outside 0 to 1 would not fit 16 bits.
            for (int c = 0; c < 4; ++c)
                values[node * 4 + std::size_t(c)] = std::uint16_t(std::lround(std::clamp(ink4[c], 0.0, 1.0) * 65535.0));
        }
    };
    if (!monitor.ParallelFor(rows, row, 30, 95))
        return CmsFail(E_ABORT, "the build was cancelled");

    sources.settings = s;
    const std::vector<std::uint8_t> srcs = WriteSrcs(sources);
    h.link = cmsCreateProfilePlaceholder(h.ctx);
    if (!h.link)
        return CmsFail(E_OUTOFMEMORY, "no memory for the device link");
    const bool v4 = s.version >= 0x04000000u;
    // The second call overwrites the first with the exact encoded version, which keeps minor
    // digits that 4.0 or 2.0 would lose.
    cmsSetProfileVersion(h.link, v4 ? 4.0 : 2.0);
    cmsSetEncodedICCversion(h.link, s.version);
    cmsSetDeviceClass(h.link, cmsSigLinkClass);
    cmsSetColorSpace(h.link, cmsColorSpaceSignature(space));
    // In a device link the PCS field names the output device space.
    cmsSetPCS(h.link, cmsSigCmykData);
    cmsSetHeaderRenderingIntent(h.link, INTENT_RELATIVE_COLORIMETRIC);
    // From here each step runs only if the ones before it succeeded, so a single check covers them
    // all.
    bool ok = WriteLinkTable(h.link, inputs, g, values, s.precision == 0);
    ok = ok && WriteTextTag(h.link, cmsSigProfileDescriptionTag, "Device Link");
    ok = ok && WriteTextTag(h.link, cmsSigCopyrightTag, kCopyright);
    ok = ok && WriteSequence(h.link, h.source, h.destination);
    ok = ok && cmsWriteRawTag(h.link, cmsTagSignature(CmsSignature::SrcsTag), srcs.data(), cmsUInt32Number(srcs.size()));
    std::vector<std::uint8_t> image;
    ok = ok && SerializeProfile(h.link, nullptr, &image);
    if (!ok)
        return CmsFail(E_FAIL, "the device link could not be written");
    // Last chance to cancel before the caller receives an object.
    if (monitor.Cancelled())
        return CmsFail(E_ABORT, "the build was cancelled");
    std::string why;
    const HRESULT hr = CreateProfileFromImage(context, std::move(image), {}, true, false, out, &why);
    if (FAILED(hr))
        return CmsFail(hr, "the device link cannot be opened: " + why);
    monitor.Report(100);
    return S_OK;
}

} // namespace cms
