/*
 * Turns a display profiler's readings and calibration ramp into an ICC display profile, either as
 * a matrix with tone curves or as Lab tables. The build entry point at the end fetches the input
 * and lets Calibrated work out the light each device code gives through the ramp. The tag writers
 * and table samplers then only read that object, so it must be complete before they run. Within
 * it, light is held as contributions f of the primaries, and as g, the same values shifted by the
 * black and scaled to 0..1. One Reporter runs through the large-set build and carries both the
 * progress and the cancel check.
 */
#include "engine/CmsDisplayBuild.h"

#include "engine/CmsDisplayProfiler.h"
#include "engine/CmsDisplayTags.h"
#include "engine/CmsError.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsProgress.h"
#include "engine/CmsTableTags.h"
#include "engine/CmsWhitePoints.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace cms {

namespace {

using namespace display;

// Nodes per axis of the Lab tables: 33 x 33 x 33 makes 35937 samples for each table.
constexpr int kGrid = 33;
// The B2A output curves undo the display's own response, which can be steep, so they get far more
// entries than the 256 codes.
constexpr int kOutputCurveSize = 4096;
constexpr double kPi = 3.14159265358979323846;
constexpr char kDescription[] = "Quarel display profile";
constexpr char kDisplayCopyright[] = "Copyright Norvel. No restrictions on use.";
// How far the white read through the calibration may move a channel's
// light from what the model predicts before the reading is not believed.
constexpr double kMeasuredWhiteReach = 0.1;

// Progress (non-decreasing) and the cancel check of a build.
struct Reporter
{
    std::shared_ptr<ICmsProgressSink> sink;
    CmsCancelToken cancel;
    // Starts below 0 so that the first report, 0 percent, still reaches the sink.
    int last = -1;
    bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    // Returns false once the build is cancelled, and callers must then stop. A percentage at or
    // below the last one is swallowed, which keeps the sink's values rising; without a sink only
    // the cancel check matters.
    bool operator()(int percent)
    {
        if (Cancelled())
            return false;
        percent = std::clamp(percent, 0, 100);
        if (sink && percent > last)
            sink->OnProgress(percent);
        last = std::max(last, percent);
        return true;
    }
};

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Scale(const Vec3& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// The display as calibrated: what each device code gives through the ramp.
struct Calibrated
{
    DisplayModel model;
    std::array<std::array<double, 256>, 3> f{}; // channel contributions per code
    Vec3 fw{};      // at code 255 (the calibrated white)
    Vec3 beta{};    // black as contributions of the primaries, never below 0
    Vec3 white{};   // XYZ of the calibrated white, readings' units
    Mat3 chad{};    // white -> D50
    Mat3 chadInverse{};
    std::array<std::array<double, 256>, 3> g{}; // normalised contributions 0..1 per code (the TRCs)

    // measured: the white read through the ramp (not present: the model's).
    void Make(const DisplayModel& m, const std::array<std::uint16_t, kRampSize>& ramp, const Reading& measured)
    {
        // The steps below build on each other: f gives fw, fw gives the white, and the measured
        // white may then rescale all three. The adaptation and g come last because they must see
        // the final values.
        model = m;
        // The ramp holds three runs of 256 entries, one per channel, so entry 256 * c + i is the
        // 16-bit drive that code i of channel c sends to the display.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                f[std::size_t(c)][std::size_t(i)] = model.Response(c, ramp[std::size_t(256 * c + i)] / 65535.0);
        for (int c = 0; c < 3; ++c)
            fw[std::size_t(c)] = f[std::size_t(c)][255];
        const Vec3 b = model.BlackAsContributions();
        for (int c = 0; c < 3; ++c)
            beta[std::size_t(c)] = std::max(0.0, b[std::size_t(c)]);
        white = model.FromContributions(fw);
        FollowMeasuredWhite(measured);
        chad = BradfordToD50(white);
        Invert(chad, &chadInverse);
        for (int c = 0; c < 3; ++c) {
            // Adding beta counts the black as light of the channel. With fw 1 and beta 0.002, code
            // 0 gives 0.002 / 1.002, about 0.002, and code 255 gives exactly 1.
            const double k = fw[std::size_t(c)] + beta[std::size_t(c)];
            for (int i = 0; i < 256; ++i)
                g[std::size_t(c)][std::size_t(i)] =
                    std::clamp((f[std::size_t(c)][std::size_t(i)] + beta[std::size_t(c)]) / k, 0.0, 1.0);
        }
    }

    // The white read through the ramp is what the display shows at full
    // code; the model predicts it from readings taken through another ramp,
    // each with its own noise. Each channel's light is scaled (by a few
    // per cent at most) so that the white comes out with the chromaticity
    // read, at the luminance the model gives. A reading far from the model
    // (the instrument moved, another display) is not taken.
    void FollowMeasuredWhite(const Reading& measured)
    {
        // The negated comparisons also turn away NaN. The condition x + y < 1 leaves some Z in the
        // white.
        if (!measured.present || !(measured.y > 0) || !(measured.x > 0) || !(measured.x + measured.y < 1) ||
            !(white[1] > 0))
            return;
        // The target takes its chromaticity from the reading but its luminance from the model, so
        // a difference in brightness alone changes nothing.
        const Vec3 target = XyzFromXy(measured.x, measured.y, white[1]);
        Vec3 scaled = fw;
        // Without interaction the first pass already lands on the target. The further passes
        // settle the part that the channel products add, which the inverse primaries do not know
        // of.
        for (int it = 0; it < 8; ++it) {
            const Vec3 step = Mul(model.InversePrimaries(), Sub(target, model.FromContributions(scaled)));
            for (int c = 0; c < 3; ++c)
                scaled[std::size_t(c)] += step[std::size_t(c)];
        }
        Vec3 k;
        // All three factors are checked before anything is changed, so a refused reading leaves f,
        // fw and white as the model gave them. A factor of 0.93 passes; one of 0.88 refuses the
        // whole reading, not just that channel.
        for (int c = 0; c < 3; ++c) {
            k[std::size_t(c)] = fw[std::size_t(c)] > 0 ? scaled[std::size_t(c)] / fw[std::size_t(c)] : 0.0;
            if (!std::isfinite(k[std::size_t(c)]) || std::fabs(k[std::size_t(c)] - 1.0) > kMeasuredWhiteReach)
                return;
        }
        // The whole curve is scaled, not just its end, so the channel keeps its tone shape. Taking
        // fw from f again keeps the two equal at code 255.
        for (int c = 0; c < 3; ++c) {
            for (double& v : f[std::size_t(c)])
                v *= k[std::size_t(c)];
            fw[std::size_t(c)] = f[std::size_t(c)][255];
        }
        white = model.FromContributions(fw);
    }

    // Contributions f from normalised g, and back.
    double FromG(int c, double gv) const
    {
        // At gv 0 this gives -beta, less than the undriven display's 0. Table nodes down there
        // describe light below the black, which no device code reaches but interpolation may
        // touch.
        return gv * (fw[std::size_t(c)] + beta[std::size_t(c)]) - beta[std::size_t(c)];
    }
    double ToG(int c, double fv) const
    {
        return (fv + beta[std::size_t(c)]) / (fw[std::size_t(c)] + beta[std::size_t(c)]);
    }

    // Connection-space XYZ (D50-relative) of contributions.
    Vec3 Pcs(const Vec3& fv) const { return Scale(Mul(chad, model.FromContributions(fv)), 1.0 / white[1]); }

    // Contributions that give connection-space XYZ pcs.
    Vec3 Solve(const Vec3& pcs) const
    {
        // Undoes Pcs: back to the readings' luminance scale, then from D50 to the display's own
        // white.
        const Vec3 target = Mul(chadInverse, Scale(pcs, white[1]));
        // The exact answer when channels simply add, and the starting point otherwise. The result
        // is not limited to what the display can do; Inside judges that from values below 0 or
        // above fw.
        Vec3 x = Mul(model.InversePrimaries(), Sub(target, model.Black()));
        if (!model.HasInteraction())
            return x;
        // Newton steps on the full model. They end early once the error falls below 1e-12 of the
        // white's luminance.
        for (int it = 0; it < 6; ++it) {
            const Vec3 r = Sub(model.FromContributions(x), target);
            if (std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]) < 1e-12 * white[1])
                break;
            // The slope matrix is the primaries plus, in column c, what the interaction adds as
            // channel c changes.
            Mat3 j = model.Primaries();
            for (int c = 0; c < 3; ++c) {
                const Vec3 d = model.InteractionDerivative(x, c);
                for (int k = 0; k < 3; ++k)
                    j[std::size_t(3 * k + c)] += d[std::size_t(k)];
            }
            Mat3 ji{};
            // Where the slope matrix cannot be inverted, the best x so far is returned.
            if (!Invert(j, &ji))
                break;
            const Vec3 step = Mul(ji, r);
            x = Sub(x, step);
        }
        return x;
    }

    // The small tolerance lets colours exactly on the boundary, such as the white and the black,
    // count as inside despite rounding.
    bool Inside(const Vec3& fv, double tolerance = 1e-7) const
    {
        for (int c = 0; c < 3; ++c) {
            const double v = fv[std::size_t(c)];
            if (!std::isfinite(v) || v < -tolerance || v > fw[std::size_t(c)] + tolerance)
                return false;
        }
        return true;
    }

    // Device level 0..1 of channel c for normalised contribution gv.
    double DeviceOf(int c, double gv) const
    {
        // Inverts the tone curve by search, which needs g to be non-decreasing.
        const auto& t = g[std::size_t(c)];
        if (gv <= t[0])
            return 0.0;
        if (gv >= t[255])
            return 1.0;
        // The two returns above keep k within 1..255. A value halfway between entries 99 and 100
        // gives k = 100 and s = 0.5, so the level is 99.5 / 255, about 0.390.
        const std::size_t k = std::size_t(std::upper_bound(t.begin(), t.end(), gv) - t.begin());
        const double a = t[k - 1], b = t[k];
        const double s = b > a ? (gv - a) / (b - a) : 0.0;
        return (double(k - 1) + s) / 255.0;
    }
};

Vec3 LabOf(const Vec3& pcs) { return LabFromXyz(pcs, D50()); }
Vec3 PcsOf(const Vec3& lab) { return XyzFromLab(lab, D50()); }

bool WriteRaw(cmsHPROFILE h, std::uint32_t sig, const std::vector<std::uint8_t>& bytes)
{
    return cmsWriteRawTag(h, cmsTagSignature(sig), bytes.data(), cmsUInt32Number(bytes.size())) != 0;
}

// Values outside 0..1 are clipped before the 16-bit rounding. The caller owns the curve returned.
cmsToneCurve* Tabulated(cmsContext ctx, const std::vector<double>& values)
{
    std::vector<cmsUInt16Number> t(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        t[i] = cmsUInt16Number(std::lround(std::clamp(values[i], 0.0, 1.0) * 65535.0));
    return cmsBuildTabulatedToneCurve16(ctx, cmsUInt32Number(t.size()), t.data());
}

// ---- gamut mapping towards the display (Lab tables) --------------------------

struct GamutMapper
{
    // Held by reference, so the calibrated display must outlive the mapper.
    const Calibrated& cal;
    double knee;   // fraction of the boundary chroma kept unchanged (1: clip)
    // Chooses how lightness meets the display's black: squeezed into the range above it when true,
    // cut off at it when false.
    bool perceptual;
    Vec3 blackLab;

    bool InGamut(const Vec3& lab, Vec3* fv) const
    {
        *fv = cal.Solve(PcsOf(lab));
        return cal.Inside(*fv);
    }

    // Largest chroma in gamut at lightness L and hue h (radians).
    double Boundary(double L, double h) const
    {
        const double ca = std::cos(h), sa = std::sin(h);
        Vec3 fv;
        // The search keeps lo on the reachable side and hi on the unreachable one. A chroma of 200
        // that is still in gamut is returned as it is.
        double lo = 0, hi = 200;
        if (InGamut({L, hi * ca, hi * sa}, &fv))
            return hi;
        // Halving 200 this many times leaves an interval of about 0.00005. Returning lo gives a
        // chroma that was itself tested, or 0 when none passed.
        for (int i = 0; i < 22; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (InGamut({L, mid * ca, mid * sa}, &fv))
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    }

    // Contributions for a connection-space Lab.
    Vec3 Map(Vec3 lab) const
    {
        const double Lb = blackLab[0];
        // With a black of L 5, the perceptual way takes 0 to 5, 50 to 52.5 and 100 to 100. The
        // other way takes 3 to 5 and leaves 50 alone.
        if (perceptual)
            lab[0] = Lb + std::clamp(lab[0], 0.0, 100.0) * (100.0 - Lb) / 100.0;
        else
            lab[0] = std::clamp(lab[0], Lb, 100.0);
        const double C = std::hypot(lab[1], lab[2]);
        Vec3 fv;
        // This test also leaves the neutral's contributions in fv, which the return for colours
        // without chroma uses.
        if (!InGamut({lab[0], 0, 0}, &fv)) {
            // Just above the black nothing neutral is shown: move towards
            // the black's own colour until the display reaches it.
            double lo = 0, hi = 1;
            // Here hi is the reachable end: t = 1 is the black itself, and the search looks for
            // the smallest move that works. The chroma asked for plays no part in this branch.
            for (int i = 0; i < 22; ++i) {
                const double t = 0.5 * (lo + hi);
                const Vec3 p{lab[0] + t * (blackLab[0] - lab[0]), t * blackLab[1], t * blackLab[2]};
                if (InGamut(p, &fv))
                    hi = t;
                else
                    lo = t;
            }
            return Clamp(cal.Solve(PcsOf({lab[0] + hi * (blackLab[0] - lab[0]), hi * blackLab[1], hi * blackLab[2]})));
        }
        // Without chroma the hue angle means nothing, so the neutral already solved is the answer.
        if (C < 1e-9)
            return Clamp(fv);
        const double h = std::atan2(lab[2], lab[1]);
        const double cb = Boundary(lab[0], h);
        double mapped;
        // Taking the clip case first also keeps room above 0 for the division in the compression
        // below.
        if (knee >= 1.0 || cb <= 0) {
            mapped = std::min(C, cb);
        } else if (C <= knee * cb) {
            mapped = C;
        } else {
            // Smooth approach to the boundary: slope 1 at the knee.
            const double room = (1.0 - knee) * cb;
            // With knee 0.8 and a boundary of 50, chroma up to 40 is kept and room is 10. A chroma
            // of 50 becomes 40 + 10 * (1 - 1/e), about 46.3, and 80 becomes about 49.8, so the
            // order of chromas survives and the boundary is not passed.
            mapped = knee * cb + room * (1.0 - std::exp(-(C - knee * cb) / room));
        }
        mapped = std::min(mapped, cb);
        return Clamp(cal.Solve(PcsOf({lab[0], mapped * std::cos(h), mapped * std::sin(h)})));
    }

    Vec3 Clamp(Vec3 fv) const
    {
        // Removes the small overshoot Inside tolerates, and turns a solution that is not finite
        // into no light for that channel.
        for (int c = 0; c < 3; ++c)
            fv[std::size_t(c)] = std::clamp(std::isfinite(fv[std::size_t(c)]) ? fv[std::size_t(c)] : 0.0, 0.0,
                                            cal.fw[std::size_t(c)]);
        return fv;
    }
};

// What the sampling callbacks get through their void pointer. The cancelled flag lets the caller
// tell a stop by the user from a failed table.
struct SamplerCargo
{
    const Calibrated* cal;
    const GamutMapper* mapper; // B2A only
    bool v4;
    Reporter* report;
    int base, span; // progress range of this table
    long nodes = 0;
    bool cancelled = false;
};

constexpr long kNodes = long(kGrid) * kGrid * kGrid;

bool Tick(SamplerCargo* c)
{
    // Reports once per 1089 nodes, so 33 times a table. With base 10 and span 45 the first report
    // is 11 and the last 55.
    if ((++c->nodes % (kGrid * kGrid)) == 0) {
        if (!(*c->report)(c->base + int(c->span * c->nodes / kNodes))) {
            c->cancelled = true;
            return false;
        }
    }
    return true;
}

// A2B node: input u = cube root of the normalised contribution per channel.
cmsInt32Number SampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* c = static_cast<SamplerCargo*>(cargo);
    Vec3 fv;
    for (int k = 0; k < 3; ++k) {
        // Cubing undoes the cube root in the table's input curves. That root spaces the nodes
        // closer together near black, where the eye sees small steps.
        const double u = in[k] / 65535.0;
        fv[std::size_t(k)] = c->cal->FromG(k, u * u * u);
    }
    const Vec3 lab = LabOf(c->cal->Pcs(fv));
    const cmsCIELab l{lab[0], lab[1], lab[2]};
    // Version 2 and version 4 profiles encode Lab in 16 bits on different scales, so the nodes
    // must match the profile's version.
    if (c->v4)
        cmsFloat2LabEncoded(out, &l);
    else
        cmsFloat2LabEncodedV2(out, &l);
    return Tick(c) ? TRUE : FALSE;
}

// B2A node: Lab in, u out.
cmsInt32Number SampleInverse(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* c = static_cast<SamplerCargo*>(cargo);
    cmsCIELab l;
    if (c->v4)
        cmsLabEncoded2Float(&l, in);
    else
        cmsLabEncoded2FloatV2(&l, in);
    const Vec3 fv = c->mapper->Map({l.L, l.a, l.b});
    for (int k = 0; k < 3; ++k) {
        // The cube root written here must stay the inverse of the cube in the B2A output curves;
        // changing one alone shifts every tone.
        const double gv = std::clamp(c->cal->ToG(k, fv[std::size_t(k)]), 0.0, 1.0);
        out[k] = cmsUInt16Number(std::lround(std::cbrt(gv) * 65535.0));
    }
    return Tick(c) ? TRUE : FALSE;
}

cmsPipeline* ForwardTable(cmsContext ctx, const Calibrated& cal, bool v4, Reporter& report, int base, int span,
                          bool* cancelled)
{
    std::vector<cmsToneCurve*> in(3), outCurves(3);
    std::vector<double> identity(256);
    for (int i = 0; i < 256; ++i)
        identity[std::size_t(i)] = i / 255.0;
    for (int k = 0; k < 3; ++k) {
        std::vector<double> s(256);
        // Device codes enter the grid as the cube root of g: a g of 0.125 becomes 0.5, the middle
        // node, where the sampler cubes it back to 0.125.
        for (int i = 0; i < 256; ++i)
            s[std::size_t(i)] = std::cbrt(cal.g[std::size_t(k)][std::size_t(i)]);
        in[k] = Tabulated(ctx, s);
        outCurves[k] = Tabulated(ctx, identity);
    }
    // The cargo lives on this stack frame, so sampling has to be finished when the call below
    // returns.
    SamplerCargo cargo{&cal, nullptr, v4, &report, base, span};
    cmsPipeline* lut = MakeTablePipeline(ctx, std::move(in), std::move(outCurves), kGrid, SampleForward, &cargo);
    *cancelled = cargo.cancelled;
    return lut;
}

cmsPipeline* InverseTable(cmsContext ctx, const Calibrated& cal, const GamutMapper& mapper, bool v4,
                          Reporter& report, int base, int span, bool* cancelled)
{
    std::vector<cmsToneCurve*> in(3), outCurves(3);
    std::vector<double> identity(256);
    for (int i = 0; i < 256; ++i)
        identity[std::size_t(i)] = i / 255.0;
    for (int k = 0; k < 3; ++k) {
        in[k] = Tabulated(ctx, identity);
        std::vector<double> device(kOutputCurveSize);
        // Entry i stands for the table output u, which is cubed to g and then looked up as a
        // device level. The calibration's tone response is thus inverted here and not in the grid.
        for (int i = 0; i < kOutputCurveSize; ++i) {
            const double u = double(i) / (kOutputCurveSize - 1);
            device[std::size_t(i)] = cal.DeviceOf(k, u * u * u);
        }
        outCurves[k] = Tabulated(ctx, device);
    }
    SamplerCargo cargo{&cal, &mapper, v4, &report, base, span};
    cmsPipeline* lut = MakeTablePipeline(ctx, std::move(in), std::move(outCurves), kGrid, SampleInverse, &cargo);
    *cancelled = cargo.cancelled;
    return lut;
}

DisplayData MakeDisplayData(const DisplayBuildInput& in, const Calibrated& cal)
{
    DisplayData d;
    d.flags = kMdatHasTargets;
    if (in.tone.custom)
        d.flags |= kMdatCustomCurve;
    if (in.white.mode == WhiteTarget::Native)
        d.flags |= kMdatNativeWhite;
    // Zero stands for a target that is not given as a colour temperature; a negative temperature
    // is stored as 0 too.
    d.kelvin = (in.white.mode == WhiteTarget::Preset || in.white.mode == WhiteTarget::Kelvin)
                   ? std::uint32_t(std::max(0, in.white.kelvin))
                   : 0u;
    TargetChromaticity(in.white, cal.model, &d.targetX, &d.targetY);
    d.whiteLuminance = in.whiteLuminance;
    d.blackLuminance = in.blackLuminance;
    // There is one gamma field for three channels, so a custom curve or unequal gammas store 1.0.
    const bool equal = in.tone.gamma[0] == in.tone.gamma[1] && in.tone.gamma[1] == in.tone.gamma[2];
    d.gamma = (in.tone.custom || !equal) ? 1.0 : in.tone.gamma[0];
    // The white the calibrated display shows, kept apart from the target, which it may miss.
    const double sum = cal.white[0] + cal.white[1] + cal.white[2];
    d.whiteX = cal.white[0] / sum;
    d.whiteY = cal.white[1] / sum;
    return d;
}

bool WriteCommonTags(cmsHPROFILE h, const DisplayBuildInput& in, const Calibrated& cal)
{
    // The colours are already adapted to D50, so D50 is the media white, and the chad tag records
    // how the display's real white got there.
    bool ok = cmsWriteTag(h, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ*>(cmsD50_XYZ()));
    cmsMAT3 chad;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            chad.v[r].n[c] = cal.chad[std::size_t(3 * r + c)];
    ok = ok && cmsWriteTag(h, cmsSigChromaticAdaptationTag, &chad);
    // The luminance read is preferred, with the modelled white as a fallback. The tag is in
    // candelas per square metre, hence the factor.
    const double Y = (in.whiteLuminance > 0 ? in.whiteLuminance : cal.white[1]) * kCdPerFootLambert;
    cmsCIEXYZ lumi{cal.white[0] / cal.white[1] * Y, Y, cal.white[2] / cal.white[1] * Y};
    ok = ok && cmsWriteTag(h, cmsSigLuminanceTag, &lumi);
    ok = ok && WriteTextTag(h, cmsSigProfileDescriptionTag, kDescription);
    ok = ok && WriteTextTag(h, cmsSigCopyrightTag, kDisplayCopyright);
    // The ramp has to travel with the profile, because the curves and tables describe the display
    // only while that ramp is loaded.
    ok = ok && WriteRaw(h, CmsSignature::VcgtTag, EncodeVcgt(in.ramp.data()));
    ok = ok && WriteRaw(h, CmsSignature::MdatTag, EncodeMdat(MakeDisplayData(in, cal)));
    return ok;
}

bool WriteMatrixShaper(cmsHPROFILE h, const Calibrated& cal)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    static const cmsTagSignature kColumns[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    static const cmsTagSignature kCurves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const Mat3& m = cal.model.Primaries();
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
        // The black enters as a lift of each channel's curve (the black as
        // a sum of the primaries), so black and colours both come out right.
        const double k = (cal.fw[std::size_t(c)] + cal.beta[std::size_t(c)]) / cal.white[1];
        // Primaries are stored by rows, so channel c sits at c, 3 + c and 6 + c. With this scale
        // the three columns add up to the adapted white when all curves are at 1, and to the black
        // at code 0.
        const Vec3 column = Mul(cal.chad, Vec3{m[std::size_t(c)] * k, m[std::size_t(3 + c)] * k, m[std::size_t(6 + c)] * k});
        cmsCIEXYZ xyz{column[0], column[1], column[2]};
        ok = ok && cmsWriteTag(h, kColumns[c], &xyz);
        std::vector<double> trc(cal.g[std::size_t(c)].begin(), cal.g[std::size_t(c)].end());
        cmsToneCurve* curve = Tabulated(ctx, trc);
        // lcms stores its own copy of a written tag, so the curve is freed whether or not the
        // write worked.
        ok = ok && curve && cmsWriteTag(h, kCurves[c], curve);
        if (curve)
            cmsFreeToneCurve(curve);
    }
    return ok;
}

} // namespace

HRESULT BuildDisplayProfile(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* progressTarget,
                            ICmsUnknown* profiler, std::int32_t options, bool largeSet, ICmsEditableProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profiler || !context)
        return CmsFail(E_INVALIDARG, "no display profiler was given");
    if (options != 0)
        return CmsFail(E_INVALIDARG, "unknown display build options " + std::to_string(options));
    DisplayBuildInput in;
    std::string why;
    if (!GetDisplayBuildInput(profiler, &in, &why))
        return CmsFail(E_INVALIDARG, why);
    // The interaction fit would pass over absent readings without a word, so an incomplete set is
    // refused here, with the number missing.
    if (largeSet) {
        int missing = 0;
        for (const Reading& r : in.secondary)
            missing += !r.present;
        if (missing)
            return CmsFail(E_INVALIDARG, std::to_string(missing) + " of the " + std::to_string(kSecondaryCount) +
                                             " secondary patches have no reading");
    }

    // The progress target is asked first and the profiler second. With neither attached the build
    // runs silently and cannot be cancelled.
    auto attachment = progressTarget ? CmsFindAttachment(progressTarget) : std::nullopt;
    if (!attachment)
        attachment = CmsFindAttachment(profiler);
    Reporter report{attachment ? attachment->sink : nullptr, attachment ? attachment->cancel : nullptr};
    auto aborted = [] { return CmsFail(E_ABORT, "the profile build was cancelled"); };
    if (!report(0))
        return aborted();

    DisplayModel model = in.model;
    // Only tables can carry what mixed channels add or lose, so the matrix form keeps the plain
    // additive model. The fit must precede Make, whose white depends on it.
    if (largeSet)
        model.FitInteraction(in.primary, in.secondary);
    Calibrated cal;
    cal.Make(model, in.ramp, in.whiteReading);
    // The tags divide by this luminance; the negated test also catches NaN.
    if (!(cal.white[1] > 0) || !std::isfinite(cal.white[1]))
        return CmsFail(E_FAIL, "the calibrated display gives no white");

    cmsContext ctx = context->Get();
    // Clears earlier messages so that an error text reported below belongs to this build.
    ClearLcmsError();
    cmsHPROFILE h = cmsCreateProfilePlaceholder(ctx);
    if (!h)
        return CmsFail(E_OUTOFMEMORY, "cannot make a profile: " + LcmsError());
    cmsSetEncodedICCversion(h, in.version);
    cmsSetDeviceClass(h, cmsSigDisplayClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, largeSet ? cmsSigLabData : cmsSigXYZData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    bool ok = WriteCommonTags(h, in, cal);
    bool cancelled = false;
    if (ok && !largeSet) {
        ok = WriteMatrixShaper(h, cal);
    } else if (ok) {
        const bool v4 = in.version >= 0x04000000;
        // Zero contributions are the undriven display, whose light is the black alone. Both
        // mappers aim their dark end at it.
        const Vec3 blackLab = LabOf(cal.Pcs({0, 0, 0}));
        // The gamut value is a percentage: 80 keeps chroma unchanged up to 0.8 of the boundary,
        // and 100 clips.
        const GamutMapper perceptual{cal, std::clamp(in.gamutValue / 100.0, 0.0, 1.0), true, blackLab};
        const GamutMapper colorimetric{cal, 1.0, false, blackLab};
        // The three tables share the progress scale as 0 to 10, 10 to 55 and 55 to 99. The last
        // percent waits until the profile object exists.
        cmsPipeline* a2b = ForwardTable(ctx, cal, v4, report, 0, 10, &cancelled);
        ok = a2b && cmsWriteTag(h, cmsSigAToB0Tag, a2b);
        if (a2b)
            cmsPipelineFree(a2b);
        cmsPipeline* b2a0 = ok ? InverseTable(ctx, cal, perceptual, v4, report, 10, 45, &cancelled) : nullptr;
        ok = ok && b2a0 && cmsWriteTag(h, cmsSigBToA0Tag, b2a0);
        if (b2a0)
            cmsPipelineFree(b2a0);
        cmsPipeline* b2a1 = ok ? InverseTable(ctx, cal, colorimetric, v4, report, 55, 44, &cancelled) : nullptr;
        ok = ok && b2a1 && cmsWriteTag(h, cmsSigBToA1Tag, b2a1);
        if (b2a1)
            cmsPipelineFree(b2a1);
        // One forward table serves three intents. Saturation shares the perceptual inverse table,
        // so only the colorimetric one is separate.
        ok = ok && cmsLinkTag(h, cmsSigAToB1Tag, cmsSigAToB0Tag) && cmsLinkTag(h, cmsSigAToB2Tag, cmsSigAToB0Tag) &&
             cmsLinkTag(h, cmsSigBToA2Tag, cmsSigBToA0Tag);
    }
    std::vector<std::uint8_t> image;
    ok = ok && !report.Cancelled() && SerializeProfile(h, nullptr, &image);
    // No path returns between creating the handle and this line, so the handle is closed on
    // success, failure and cancel alike.
    cmsCloseProfile(h);
    // Cancellation is looked at before ok, because a stopped table also clears ok and would
    // otherwise be reported as a write error.
    if (cancelled || report.Cancelled())
        return aborted();
    if (!ok)
        return CmsFail(E_FAIL, "cannot write the display profile: " + LcmsError());
    const HRESULT hr = CreateProfileFromImage(context, std::move(image), {}, true, false, out, &why);
    if (FAILED(hr))
        return CmsFail(hr, why);
    // The result is ignored: a cancel arriving now no longer takes back the finished profile.
    report(100);
    return S_OK;
}

} // namespace cms
