/*
 * Serves a profile's video-card curves, white, gamma and luminance to callers, and writes changed
 * curves back. Questions about white, gamma and luminance are answered from the 'Mdat' data when
 * the profile holds it, otherwise from standard ICC tags read through Little CMS under the
 * profile's own lock. Each write goes to an editable copy, made when first needed; from then on
 * reads go to that copy too, so they see what was written. Changing one curve or matching displays
 * starts from the present 'vcgt' tag resampled to 256 entries per channel, and writes the whole
 * tag anew. The two functions at the end decide whether the view also answers the editable-profile
 * interfaces.
 */
#include "engine/CmsDisplayView.h"

#include "engine/CmsDisplayTags.h"

#include "engine/CmsError.h"
#include "engine/CmsIccImage.h"
#include "engine/CmsLcmsAccess.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace cms {

// Returns false on null or short data, a wrong signature, an unknown type or impossible counts. A
// formula tag with a bad gamma in its second channel has already filled the first, so channels may
// be read only after true.
bool DecodeVcgt(const std::uint8_t* d, std::size_t size, std::vector<std::uint32_t> channels[3])
{
    if (!d || size < 12 || ReadBE32(d) != CmsSig("vcgt"))
        return false;
    const std::uint32_t type = ReadBE32(d + 8);
    if (type == 0) {
        if (size < 18)
            return false;
        const std::uint32_t nch = ReadBE16(d + 12);
        const std::uint32_t count = ReadBE16(d + 14);
        const std::uint32_t width = ReadBE16(d + 16);
        if ((nch != 1 && nch != 3) || count == 0 || (width != 1 && width != 2))
            return false;
        // The size is worked out in 64 bits, so it cannot wrap before the comparison. Three
        // channels of 256 two-byte entries need 18 + 1536 = 1554 bytes; a longer tag is accepted
        // and its tail ignored.
        if (18ull + std::uint64_t(nch) * count * width > size)
            return false;
        for (std::uint32_t c = 0; c < 3; ++c) {
            // Channels lie one after the other: with 256 two-byte entries green starts at 18 + 512
            // = 530. A one-channel tag reads offset 0 three times, so red, green and blue get the
            // same curve.
            const std::uint8_t* p = d + 18 + std::size_t(nch == 1 ? 0 : c) * count * width;
            channels[c].resize(count);
            // Both factors carry full scale to full scale: 0xFFFF * 65537 and 0xFF * 0x01010101
            // are each 0xFFFFFFFF. Callers therefore need not know which width the tag had.
            for (std::uint32_t i = 0; i < count; ++i)
                channels[c][i] = width == 2 ? std::uint32_t(ReadBE16(p + 2 * i)) * 65537u
                                            : std::uint32_t(p[i]) * 0x01010101u;
        }
        return true;
    }
    if (type == 1) {
        // The formula form holds nine 4-byte numbers after the type: gamma, lowest and highest
        // output for each channel in turn.
        if (size < 12 + 36)
            return false;
        for (int c = 0; c < 3; ++c) {
            // Reads number k of channel c as signed 16.16 fixed point: 0x00010000 is 1.0 and
            // 0x0001CCCD is about 1.8.
            auto fixed = [&](int k) { return std::int32_t(ReadBE32(d + 12 + 12 * c + 4 * k)) / 65536.0; };
            const double gamma = fixed(0), lo = fixed(1), hi = fixed(2);
            // Entry 0 raises 0 to this exponent, which would be infinite for a negative gamma, so
            // zero and negative values are refused.
            if (!(gamma > 0) || !std::isfinite(gamma))
                return false;
            channels[c].resize(256);
            for (int i = 0; i < 256; ++i) {
                // With gamma 2, low 0 and high 1, entry 51 is 0.2 squared = 0.04, stored as 2621 *
                // 65537. The clamp that follows is needed because low and high come from the tag
                // and may lie outside 0..1.
                double y = lo + (hi - lo) * std::pow(i / 255.0, gamma);
                y = std::fmin(1.0, std::fmax(0.0, y));
                channels[c][std::size_t(i)] = std::uint32_t(std::lround(y * 65535.0)) * 65537u;
            }
        }
        return true;
    }
    return false;
}

namespace {

// Chromaticity of an XYZ white; false for a black or negative sum.
bool XyOf(const cmsCIEXYZ& xyz, double* x, double* y)
{
    // Written as !(sum > 1e-9) so that a NaN fails as well; a plain sum <= 1e-9 would let it
    // through to the divisions.
    const double sum = xyz.X + xyz.Y + xyz.Z;
    if (!(sum > 1e-9) || !std::isfinite(sum))
        return false;
    *x = xyz.X / sum;
    *y = xyz.Y / sum;
    return true;
}

// CIE 1960 u, v of a chromaticity.
void UvOf(double x, double y, double* u, double* v)
{
    // For x = 0.3127, y = 0.3290 the divisor is 6.3226, which gives u = 0.198 and v = 0.312.
    const double d = -2.0 * x + 12.0 * y + 3.0;
    *u = 4.0 * x / d;
    *v = 6.0 * y / d;
}

// Chromaticity of the Planckian radiator (Kim et al. cubic fits,
// 1667..25000 K).
bool PlanckianXy(double t, double* x, double* y)
{
    // Outside the range of the fits x and y stay unset, so a caller may read them only after true.
    if (t < 1667.0 || t > 25000.0)
        return false;
    // The fits are cubics in 1000 / t. At 5000 K k is 0.2, x comes to about 0.345, and the cubic
    // in x for the range above 4000 K then gives y of about 0.352.
    const double k = 1e3 / t, k2 = k * k, k3 = k2 * k;
    *x = t <= 4000.0 ? -0.2661239 * k3 - 0.2343589 * k2 + 0.8776956 * k + 0.179910
                     : -3.0258469 * k3 + 2.1070379 * k2 + 0.2226347 * k + 0.240390;
    const double a = *x, a2 = a * a, a3 = a2 * a;
    if (t <= 2222.0)
        *y = -1.1063814 * a3 - 1.34811020 * a2 + 2.18555832 * a - 0.20219683;
    else if (t <= 4000.0)
        *y = -0.9549476 * a3 - 1.37418593 * a2 + 2.09137015 * a - 0.16748867;
    else
        *y = 3.0817580 * a3 - 5.87338670 * a2 + 3.75112997 * a - 0.37001483;
    return true;
}

// Kelvin of a white, 0 when it lies farther than 0.05 (uv) from both the
// Planckian and the daylight locus at its correlated temperature.
std::uint32_t CctNearLocus(double x, double y)
{
    cmsCIExyY xyY{x, y, 1.0};
    cmsFloat64Number t = 0;
    // A failed, zero or non-finite estimate ends as 0, the same answer as a white too far from
    // both loci.
    if (!cmsTempFromWhitePoint(&t, &xyY) || !(t > 0) || !std::isfinite(t))
        return 0;
    double u, v;
    UvOf(x, y, &u, &v);
    auto within = [&](double lx, double ly) {
        double lu, lv;
        UvOf(lx, ly, &lu, &lv);
        return std::hypot(u - lu, v - lv) <= 0.05;
    };
    double px, py;
    // The && matters: px and py are set only when PlanckianXy succeeds. The daylight locus is
    // tried second and just for 4000 to 25000 K, the span cmsWhitePointFromTemp accepts; beyond it
    // Little CMS reports an error.
    bool near = PlanckianXy(t, &px, &py) && within(px, py);
    cmsCIExyY day;
    if (!near && t >= 4000.0 && t <= 25000.0 && cmsWhitePointFromTemp(&day, t))
        near = within(day.x, day.y);
    return near ? std::uint32_t(std::lround(t)) : 0;
}

// Entries of a 256-per-channel ramp from a decoded 'vcgt' (any count).
bool Ramp256(const std::vector<std::uint32_t> channels[3], std::array<std::uint16_t, 768>* ramp)
{
    for (int c = 0; c < 3; ++c) {
        const auto& ch = channels[c];
        // An empty channel has no entry to read, and ch.size() - 1 below would wrap around.
        if (ch.empty())
            return false;
        for (int i = 0; i < 256; ++i) {
            // Spreads the 256 outputs over the whole curve, ends included. With 1024 entries,
            // output 1 reads position 1023 / 255 = 4.01, just past entry 4; a single entry gives a
            // constant curve.
            const double pos = ch.size() == 1 ? 0.0 : i * double(ch.size() - 1) / 255.0;
            const std::size_t k = std::min(std::size_t(pos), ch.size() - 1);
            const std::size_t k1 = std::min(k + 1, ch.size() - 1);
            const double t = pos - double(k);
            // Dividing by 65537 undoes the widening of DecodeVcgt. A 16-bit tag of 256 entries has
            // t = 0 everywhere and so comes back with the very numbers it held.
            const double v = (ch[k] * (1 - t) + ch[k1] * t) / 65537.0;
            (*ramp)[std::size_t(256 * c + i)] = std::uint16_t(std::lround(std::clamp(v, 0.0, 65535.0)));
        }
    }
    return true;
}

// A matrix display profile as the curve matching needs it.
struct MatrixDisplay
{
    // The model is additive: the light of a device colour is the sum over the channels of
    // columns[c] times Trc(c, u). ReadMatrix fills it and MatchCurves inverts its grey axis.
    double columns[3][3] = {};          // rXYZ, gXYZ, bXYZ (connection space)
    // Trc interpolates between neighbours and needs at least two samples per curve.
    std::vector<double> curves[3];      // TRCs sampled at 4096 points
    double lumi[3] = {0, 0, 0};
    // Set when the profile has a 'lumi' tag with three finite values; MatchCurves rewrites that
    // tag just in this case.
    bool hasLumi = false;

    double Trc(int c, double u) const
    {
        const auto& t = curves[c];
        const double pos = std::clamp(u, 0.0, 1.0) * double(t.size() - 1);
        // Stopping at size - 2 keeps t[k + 1] inside the table. At u = 1 that makes f = 1, so the
        // last sample is returned exactly.
        const std::size_t k = std::min(std::size_t(pos), t.size() - 2);
        const double f = pos - double(k);
        return t[k] * (1 - f) + t[k + 1] * f;
    }
    // Luminance of the grey u (all channels u), relative to the white.
    double GreyY(double u) const
    {
        // Adds up the Y row of the three colorants. The result at u = 1 need not be exactly 1,
        // which is why MatchCurves divides by it before turning greys into foot-lamberts.
        double y = 0;
        for (int c = 0; c < 3; ++c)
            y += columns[c][1] * Trc(c, u);
        return y;
    }
    // The grey whose luminance is y (the response is non-decreasing).
    double GreyOf(double y) const
    {
        // Inverts GreyY by halving the interval. Luminances beyond either end return that end
        // first; fifty halvings then narrow the answer to about 1e-15. Since hi moves when the
        // values are equal, a flat stretch yields its lower end.
        double lo = 0, hi = 1;
        if (GreyY(hi) <= y)
            return 1;
        if (GreyY(lo) >= y)
            return 0;
        for (int i = 0; i < 50; ++i) {
            const double mid = 0.5 * (lo + hi);
            if (GreyY(mid) < y)
                lo = mid;
            else
                hi = mid;
        }
        return 0.5 * (lo + hi);
    }
};

// The object behind both factory functions. Whether it answers the editable interfaces is fixed at
// construction, while the copy itself may appear later. Methods reach the profile through
// Current() for reading and Editable() for writing rather than through the members, so they work
// on whichever profile is in force.
class DisplayView final
    : public CmsInterfaceMap<CmsInterfaceEntry<ICmsGammaTable, IID_ICmsGammaTable>,
                             CmsInterfaceEntry<ICmsDisplayProfile, IID_ICmsDisplayProfile>,
                             CmsInterfaceEntry<ICmsCalibrationTargets, IID_ICmsCalibrationTargets>,
                             CmsInterfaceEntry<ICmsEditableProfile, IID_ICmsEditableProfile>,
                             CmsInterfaceVia<ICmsProfileObject, IID_ICmsProfileObject, ICmsEditableProfile>>
{
public:
    // An editable view works on an editable copy from the start and answers
    // the profile interfaces itself (for the curve matching); any other view
    // makes its copy at its first change.
    DisplayView(ICmsProfileObject* profile, ICmsEditableProfile* editable)
        : m_profile(CmsPtr<ICmsProfileObject>::Share(profile)), m_editable(CmsPtr<ICmsEditableProfile>::Share(editable)),
          m_editableView(editable != nullptr)
    {
    }

    // ---- ICmsGammaTable
    HRESULT GetChannel(std::int32_t channel, std::uint32_t* count, std::uint32_t** values) override
    {
        // On success the caller receives a CmsTaskAlloc block that this object does not keep.
        // Count and pointer are cleared before anything can fail, so an error leaves no stale
        // address behind.
        if (!count || !values)
            return E_POINTER;
        *count = 0;
        *values = nullptr;
        if (channel < 0 || channel > 2)
            return CmsFail(E_INVALIDARG, "no calibration curve for channel " + std::to_string(channel));
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        if (FAILED(Current()->ReadTag(CmsSig("vcgt"), &size, &data)))
            return CmsFail(E_FAIL, "the profile has no calibration curves ('vcgt' tag)");
        std::vector<std::uint32_t> channels[3];
        const bool ok = DecodeVcgt(data, size, channels);
        // Freed before the result is looked at, so the branch for damaged data releases the block
        // too.
        CmsTaskFree(data);
        if (!ok)
            return CmsFail(E_FAIL, "the profile's calibration curves ('vcgt' tag) are damaged");
        const auto& ch = channels[channel];
        auto* p = static_cast<std::uint32_t*>(CmsTaskAlloc(ch.size() * sizeof(std::uint32_t)));
        if (!p)
            return CmsFail(E_OUTOFMEMORY, "out of memory for a calibration curve");
        std::copy(ch.begin(), ch.end(), p);
        *count = static_cast<std::uint32_t>(ch.size());
        *values = p;
        return S_OK;
    }
    HRESULT SetChannel(std::int32_t channel, std::uint32_t count, const std::uint32_t* values) override
    {
        if (!values)
            return E_POINTER;
        if (channel < 0 || channel > 2)
            return CmsFail(E_INVALIDARG, "channel " + std::to_string(channel) + " outside 0 to 2");
        // GetChannel can report other counts, such as 1024 for a long table, but writing is fixed
        // to 256 because the tag is encoded from a ramp of three times 256 entries.
        if (count != 256)
            return CmsFail(E_INVALIDARG, "a calibration curve has 256 entries, not " + std::to_string(count));
        std::array<std::uint16_t, 768> ramp{};
        // The tag holds all three channels together, so the two not being set are carried over
        // from the present curves. Without readable curves they start as the identity, i * 257,
        // which takes 255 to 65535.
        if (!CurrentRamp(&ramp)) {
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 256; ++i)
                    ramp[std::size_t(256 * c + i)] = std::uint16_t(i * 257);
        }
        // 4294967295 / 65535 is exactly 65537, so a value GetChannel returned for a 16-bit entry
        // goes back to that entry: 257 * 65537 becomes 257. The product needs 64 bits.
        for (int i = 0; i < 256; ++i)
            ramp[std::size_t(256 * channel + i)] = std::uint16_t(std::uint64_t(values[i]) * 65535u / 4294967295u);
        // Asked for after the checks, so a refused call does not cause a copy to be made.
        CmsPtr<ICmsEditableProfile> edit;
        const HRESULT hr = Editable(edit);
        if (FAILED(hr))
            return hr;
        const auto tag = EncodeVcgt(ramp.data());
        return edit->WriteTag(CmsSignature::VcgtTag, std::uint32_t(tag.size()), tag.data());
    }

    // Lowers this display's white to the weakest white of the group and, on request, lifts its
    // black to the highest black. It finds for each new grey the old grey that showed the wanted
    // luminance (map), then reads the card curves, tone curves, colorants and luminances again
    // through map. The tags are encoded in full before the first is written, so a failed check
    // leaves the profile's tags as they were.
    HRESULT MatchCurves(ICmsTransform* others, BOOL matchBlack) override
    {
        if (!others)
            return E_POINTER;
        std::int32_t n = 0;
        if (FAILED(others->GetProfileCount(&n)) || n < 1)
            return CmsFail(E_INVALIDARG, "there is no other display to match");
        DisplayData own;
        // Luminances below are scaled from this white, so it has to be present and positive.
        if (!ReadMdat(&own) || !(own.flags & kMdatHasTargets) || !(own.whiteLuminance > 0))
            return CmsFail(E_FAIL, "the profile carries no white luminance of this engine's calibration");
        double whiteTarget = own.whiteLuminance;
        double blackTarget = own.blackLuminance;
        for (std::int32_t k = 0; k < n; ++k) {
            CmsPtr<ICmsProfileObject> other;
            DisplayData d;
            if (FAILED(others->GetProfile(k, other.Out())) || !other || !ReadMdatOf(other.Get(), &d) ||
                !(d.whiteLuminance > 0))
                return CmsFail(E_FAIL, "display profile " + std::to_string(k) +
                                           " carries no white luminance of this engine's calibration");
            // The lowest white and the highest black are what each display of the group can show:
            // whites of 30 and 25 with blacks of 0.05 and 0.08 give the targets 25 and 0.08.
            whiteTarget = std::min(whiteTarget, d.whiteLuminance);
            if (matchBlack) {
                // Written with ! so that NaN is refused together with the negative values that
                // mark an unknown black.
                if (!(d.blackLuminance >= 0) || !(own.blackLuminance >= 0))
                    return CmsFail(E_FAIL, "a display's black luminance is unknown");
                blackTarget = std::max(blackTarget, d.blackLuminance);
            }
        }
        MatrixDisplay m;
        HRESULT hr = ReadMatrix(&m);
        if (FAILED(hr))
            return hr;
        std::array<std::uint16_t, 768> ramp{};
        if (!CurrentRamp(&ramp))
            return CmsFail(E_FAIL, "the profile has no calibration curves to adjust");

        // The display's grey luminance in foot-lamberts, from its curves.
        const double y1 = m.GreyY(1.0);
        if (!(y1 > 0))
            return CmsFail(E_FAIL, "the profile's white has no luminance");
        // Scales the model so that grey 1 gives the measured white luminance.
        auto absolute = [&](double u) { return own.whiteLuminance * m.GreyY(u) / y1; };
        const double oldBlack = absolute(0.0), oldWhite = absolute(1.0);
        // Curves can dim a display but not brighten it: the new white stays at or below the old
        // one, and the new black at or above what grey 0 shows now.
        const double newWhite = std::min(whiteTarget, oldWhite);
        const double newBlack = matchBlack ? std::clamp(blackTarget, oldBlack, newWhite) : oldBlack;
        // This also guards the division below, since the old black is not above the new one and
        // the old white not below the new one.
        if (!(newWhite > newBlack))
            return CmsFail(E_FAIL, "the matched white would not be above the matched black");
        // Grey v of the matched display shows what grey map(v) showed before.
        std::array<double, 256> map{};
        for (int i = 0; i < 256; ++i) {
            // t is the share of the old luminance range that grey i reached, and the same share is
            // kept of the new range. Going from 0.1..100 to 0.1..80, the old middle of 50.05
            // becomes 40.05. GreyOf then finds the device grey for it, after the division by the
            // white has brought it back to the scale of GreyY.
            const double t = (absolute(i / 255.0) - oldBlack) / (oldWhite - oldBlack);
            const double want = newBlack + (newWhite - newBlack) * t;
            map[std::size_t(i)] = m.GreyOf(want * y1 / own.whiteLuminance);
        }
        // Without black matching grey 0 is pinned to device 0, whatever the search returned for
        // it.
        map[0] = matchBlack ? map[0] : 0.0;
        // A running maximum removes small reversals, so that map does not fall from one grey to
        // the next.
        for (int i = 1; i < 256; ++i)
            map[std::size_t(i)] = std::max(map[std::size_t(i)], map[std::size_t(i - 1)]);

        std::array<std::uint16_t, 768> matched{};
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i) {
                // The new card curve is the old one read at map(i): a map value of 0.8 reads entry
                // 204. Capping k at 254 lets a map value of 1 read entry 255 with f = 1.
                const double pos = map[std::size_t(i)] * 255.0;
                const int k = std::min(int(pos), 254);
                const double f = pos - k;
                const double v = ramp[std::size_t(256 * c + k)] * (1 - f) + ramp[std::size_t(256 * c + k + 1)] * f;
                matched[std::size_t(256 * c + i)] = std::uint16_t(std::lround(std::clamp(v, 0.0, 65535.0)));
            }
        // Curves and colorants of the matched display, relative to its white.
        const double grey1 = m.GreyY(map[255]);
        CmsPtr<ICmsEditableProfile> edit;
        hr = Editable(edit);
        if (FAILED(hr))
            return hr;
        static const std::uint32_t kColumns[3] = {CmsSig("rXYZ"), CmsSig("gXYZ"), CmsSig("bXYZ")};
        static const std::uint32_t kCurves[3] = {CmsSig("rTRC"), CmsSig("gTRC"), CmsSig("bTRC")};
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> tags;
        for (int c = 0; c < 3; ++c) {
            // What this channel gives at the new white. The tone curve is divided by it so that it
            // ends at 1 again, hence the refusal of zero.
            const double top = m.Trc(c, map[255]);
            if (!(top > 0))
                return CmsFail(E_FAIL, "a channel of the matched display gives no light");
            std::vector<std::uint16_t> curve(256);
            for (int i = 0; i < 256; ++i)
                curve[std::size_t(i)] =
                    std::uint16_t(std::lround(std::clamp(m.Trc(c, map[std::size_t(i)]) / top, 0.0, 1.0) * 65535.0));
            // Puts back into the colorant what the division by top took out of the curve, relative
            // to the new white's luminance. The Y values of the three new colorants then add up to
            // 1.
            const double k = top / grey1;
            tags.push_back({kCurves[c], EncodeCurveTag(curve)});
            tags.push_back({kColumns[c], EncodeXyzTag(m.columns[c][0] * k, m.columns[c][1] * k, m.columns[c][2] * k)});
        }
        tags.push_back({CmsSignature::VcgtTag, EncodeVcgt(matched.data())});
        // Starts from the display's own data, so gamma, white point and flags are kept, and the
        // black as well unless it was matched.
        DisplayData matchedData = own;
        matchedData.whiteLuminance = newWhite;
        if (matchBlack)
            matchedData.blackLuminance = newBlack;
        tags.push_back({CmsSignature::MdatTag, EncodeMdat(matchedData)});
        if (m.hasLumi) {
            // 'lumi' falls in the same ratio as the white: from 100 to 80 its three values are
            // multiplied by 0.8.
            const double s = newWhite / own.whiteLuminance;
            tags.push_back({CmsSig("lumi"), EncodeXyzTag(m.lumi[0] * s, m.lumi[1] * s, m.lumi[2] * s)});
        }
        for (const auto& [sig, bytes] : tags) {
            hr = edit->WriteTag(sig, std::uint32_t(bytes.size()), bytes.data());
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    // ---- ICmsEditableProfile (an editable view speaks for its copy)
    HRESULT GetEditableCopy(ICmsEditableProfile** out) override { return Current()->GetEditableCopy(out); }
    // The temporary CmsPtr from Current() holds the profile until the forwarded call has returned.
    // The other reading methods here rely on the same.
    HRESULT GetDescription(char16_t** text) override { return Current()->GetDescription(text); }
    HRESULT ReadTag(std::uint32_t signature, std::uint32_t* size, std::uint8_t** data) override
    {
        return Current()->ReadTag(signature, size, data);
    }
    HRESULT GetTagTable(std::int32_t* count, CmsTagEntry** entries) override
    {
        return Current()->GetTagTable(count, entries);
    }
    HRESULT GetProfileHeader(IccProfileHeader* header) override { return Current()->GetProfileHeader(header); }
    HRESULT SetProfileDescription(const char16_t* text) override
    {
        CmsPtr<ICmsEditableProfile> edit;
        const HRESULT hr = Editable(edit);
        return FAILED(hr) ? hr : edit->SetProfileDescription(text);
    }
    HRESULT WriteTag(std::uint32_t signature, std::uint32_t size, const void* data) override
    {
        CmsPtr<ICmsEditableProfile> edit;
        const HRESULT hr = Editable(edit);
        return FAILED(hr) ? hr : edit->WriteTag(signature, size, data);
    }
    HRESULT SetProfileHeader(const IccProfileHeader* header) override
    {
        CmsPtr<ICmsEditableProfile> edit;
        const HRESULT hr = Editable(edit);
        return FAILED(hr) ? hr : edit->SetProfileHeader(header);
    }

    // ---- ICmsDisplayProfile: the profiler's operations are not this object's
    HRESULT InitOptions(std::int32_t) override { return ProfilerOnly(); }
    HRESULT SetGamma(const double*) override { return ProfilerOnly(); }
    HRESULT SetGammaCurve(std::int32_t, const double*) override { return ProfilerOnly(); }
    // The reserved slots return a bare E_NOTIMPL; the profiler's named operations go through
    // ProfilerOnly, which adds a message.
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11() override { return E_NOTIMPL; }
    HRESULT SetWhitePointYxy(const double*) override { return ProfilerOnly(); }
    HRESULT SetWhitePointPreset(std::int32_t) override { return ProfilerOnly(); }
    HRESULT SetWhitePointKelvin(std::int32_t) override { return ProfilerOnly(); }
    HRESULT GetPrimaryPatchSet(ICmsUnknown** out) override { return NotHere(out); }
    HRESULT GetSecondaryPatchSet(ICmsUnknown** out) override { return NotHere(out); }
    HRESULT ComputeCalibration() override { return ProfilerOnly(); }
    HRESULT GetCalibrationRamp(std::uint16_t*, std::int32_t) override { return ProfilerOnly(); }
    HRESULT SetGamutCompression(double) override { return ProfilerOnly(); }
    HRESULT Reserved21() override { return E_NOTIMPL; }
    HRESULT Reserved22() override { return E_NOTIMPL; }
    HRESULT Reserved23() override { return E_NOTIMPL; }
    HRESULT Reserved24() override { return E_NOTIMPL; }
    HRESULT Reserved25() override { return E_NOTIMPL; }
    HRESULT Reserved26() override { return E_NOTIMPL; }
    HRESULT Reserved28() override { return E_NOTIMPL; }
    HRESULT Reserved29() override { return E_NOTIMPL; }
    HRESULT Reserved30() override { return E_NOTIMPL; }
    HRESULT Reserved31() override { return E_NOTIMPL; }
    HRESULT Reserved32() override { return E_NOTIMPL; }
    HRESULT Reserved33() override { return E_NOTIMPL; }
    HRESULT Reserved34() override { return E_NOTIMPL; }
    HRESULT Reserved35() override { return E_NOTIMPL; }
    HRESULT Reserved36() override { return E_NOTIMPL; }
    HRESULT SetWhiteReading(const double*) override { return ProfilerOnly(); }
    HRESULT SetWhiteBlackLuminance(double, double) override { return ProfilerOnly(); }

    HRESULT GetGamma(double* rgb) override
    {
        if (!rgb)
            return E_POINTER;
        DisplayData m;
        if (ReadMdat(&m)) {
            // Our profiles report the target, so a custom curve stays 1.0.
            const double g = (m.flags & 2u) ? 1.0 : m.gamma;
            rgb[0] = rgb[1] = rgb[2] = g;
            return S_OK;
        }
        double g[3];
        const cmsTagSignature trc[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        const HRESULT hr = WithHandle([&](cmsHPROFILE h) {
            for (int c = 0; c < 3; ++c) {
                auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(h, trc[c]));
                // Any single exponent that fits the curve: display curves are
                // rarely pure powers (sRGB's is not).
                const double e = curve ? cmsEstimateGamma(curve, 10.0) : -1.0;
                // One test for two cases: a missing curve was given -1 above, and cmsEstimateGamma
                // also returns -1 when it finds no usable exponent.
                if (!(e > 0) || !std::isfinite(e))
                    return CmsFail(E_FAIL, curve ? "a tone curve of the profile has no gamma"
                                                 : "the profile has no tone curve of its own");
                // Two decimals: the precision in which tone targets are given,
                // so channels that share a curve compare equal.
                g[c] = std::round(e * 100.0) / 100.0;
            }
            return S_OK;
        });
        // Copied after all three channels succeeded, so an error in blue leaves the caller's array
        // untouched.
        if (SUCCEEDED(hr))
            std::copy(g, g + 3, rgb);
        return hr;
    }

    HRESULT GetWhitePoint(std::uint32_t* mode, double* yxy) override
    {
        if (!mode || !yxy)
            return E_POINTER;
        DisplayData m;
        if (ReadMdat(&m)) {
            // Mode 0 is the display's native white, 2 a target given in kelvin, 3 a target given
            // by chromaticity alone. The values are Y, x, y with Y fixed at 100; native reports
            // the white fields, the other two modes the target fields.
            const bool native = (m.flags & 4u) != 0;
            *mode = native ? 0u : m.kelvin > 0 ? 2u : 3u;
            yxy[0] = 100.0;
            yxy[1] = native ? m.whiteX : m.targetX;
            yxy[2] = native ? m.whiteY : m.targetY;
            return S_OK;
        }
        double x = 0, y = 0;
        const HRESULT hr = MediaWhite(&x, &y);
        if (FAILED(hr))
            return hr;
        *mode = 0;
        yxy[0] = 100.0;
        yxy[1] = x;
        yxy[2] = y;
        return S_OK;
    }

    HRESULT GetWhitePointKelvin(std::uint32_t* kelvin) override
    {
        if (!kelvin)
            return E_POINTER;
        *kelvin = 0;
        DisplayData m;
        // 0 kelvin means that there is no temperature to name: a native white here, or below a
        // white too far from both loci.
        if (ReadMdat(&m)) {
            *kelvin = (m.flags & 4u) ? 0u : m.kelvin;
            return S_OK;
        }
        double x = 0, y = 0;
        const HRESULT hr = MediaWhite(&x, &y);
        if (FAILED(hr))
            return hr;
        *kelvin = CctNearLocus(x, y);
        return S_OK;
    }

    HRESULT GetWhiteBlackLuminance(double* white, double* black) override
    {
        if (!white || !black)
            return E_POINTER;
        *white = -1.0;
        *black = -1.0;
        DisplayData m;
        if (ReadMdat(&m)) {
            *white = m.whiteLuminance;
            *black = m.blackLuminance;
            return S_OK;
        }
        // Foreign profiles: 'lumi' is in cd/m^2, the callers work in fL.
        return WithHandle([&](cmsHPROFILE h) {
            auto* lumi = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigLuminanceTag));
            // A missing or unusable 'lumi' is no error: the call succeeds with white still at -1,
            // and black stays -1 because the tag says nothing about it. 102.78 cd/m^2 becomes 30
            // fL.
            if (lumi && std::isfinite(lumi->Y) && lumi->Y > 0)
                *white = lumi->Y / 3.426;
            return S_OK;
        });
    }

    // ---- ICmsCalibrationTargets
    HRESULT GetProfile(std::int32_t, ICmsProfileObject** out) override
    {
        // The index is ignored, as a view stands for one profile. Detach passes the reference on
        // to the caller.
        if (!out)
            return E_POINTER;
        *out = Current().Detach();
        return S_OK;
    }

    HRESULT GetCalibrationTargets(DisplayProfileInfo* info) override
    {
        if (!info)
            return E_POINTER;
        DisplayData m;
        if (!ReadMdat(&m) || !(m.flags & 1u)) {
            info->hasTargets = 0; // the caller's defaults stand
            return S_OK;
        }
        info->hasTargets = 1;
        // The same rule as in GetGamma, so both methods report 1.0 for a custom curve.
        info->gamma = (m.flags & 2u) ? 1.0 : m.gamma;
        info->whiteLuminance = m.whiteLuminance;
        info->blackLuminance = m.blackLuminance;
        return S_OK;
    }

protected:
    // The interface map lists the editable interfaces for each view; this filter hides them on a
    // plain one, whose profile is not yet an editable copy.
    bool AnswersInterface(const IID& iid) const override
    {
        return m_editableView || !(iid == IID_ICmsEditableProfile || iid == IID_ICmsProfileObject);
    }

private:
    static HRESULT ProfilerOnly()
    {
        return CmsFail(E_NOTIMPL, "a display profile's view only reads the profile");
    }

    // The profile the view shows: the editable copy once there is one.
    CmsPtr<ICmsProfileObject> Current()
    {
        // Returns a pointer of its own, so the caller can use the profile after the lock is
        // released, even if another thread makes the editable copy meanwhile.
        std::lock_guard lock(m_mutex);
        if (m_editable)
            return CmsPtr<ICmsProfileObject>::Share(m_editable.Get());
        return m_profile;
    }

    // The editable copy, made at the first change.
    HRESULT Editable(CmsPtr<ICmsEditableProfile>& out)
    {
        std::lock_guard lock(m_mutex);
        if (!m_editable) {
            // The copy is made under the lock, so two threads that write first end up with the
            // same one. Success without an object is turned into E_FAIL, so that callers may use
            // out after any success.
            const HRESULT hr = m_profile->GetEditableCopy(m_editable.Out());
            if (FAILED(hr))
                return hr;
            if (!m_editable)
                return E_FAIL;
        }
        out = m_editable;
        return S_OK;
    }

    // False covers a missing tag, damaged data and an empty channel alike. SetChannel then starts
    // from the identity, whereas MatchCurves gives up.
    bool CurrentRamp(std::array<std::uint16_t, 768>* ramp)
    {
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        if (FAILED(Current()->ReadTag(CmsSignature::VcgtTag, &size, &data)))
            return false;
        std::vector<std::uint32_t> channels[3];
        const bool ok = DecodeVcgt(data, size, channels) && Ramp256(channels, ramp);
        CmsTaskFree(data);
        return ok;
    }

    HRESULT ReadMatrix(MatrixDisplay* m)
    {
        static const cmsTagSignature kColumns[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                    cmsSigBlueColorantTag};
        static const cmsTagSignature kCurves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
        return WithHandle([&](cmsHPROFILE h) {
            // Adding colorants scaled by curves describes an RGB profile with an XYZ connection
            // space; profiles of another kind are turned away here.
            if (cmsGetPCS(h) != cmsSigXYZData || cmsGetColorSpace(h) != cmsSigRgbData)
                return CmsFail(E_FAIL, "curve matching needs a matrix display profile (XYZ connection)");
            for (int c = 0; c < 3; ++c) {
                // Pointers from cmsReadTag belong to the open profile, so the numbers are copied
                // into m while WithHandle still holds the lock.
                auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, kColumns[c]));
                auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(h, kCurves[c]));
                if (!xyz || !trc)
                    return CmsFail(E_FAIL, "curve matching needs a matrix display profile (colorants and curves)");
                m->columns[c][0] = xyz->X;
                m->columns[c][1] = xyz->Y;
                m->columns[c][2] = xyz->Z;
                m->curves[c].resize(4096);
                for (int i = 0; i < 4096; ++i)
                    m->curves[c][std::size_t(i)] = cmsEvalToneCurveFloat(trc, cmsFloat32Number(i / 4095.0));
            }
            if (auto* lumi = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigLuminanceTag))) {
                m->lumi[0] = lumi->X;
                m->lumi[1] = lumi->Y;
                m->lumi[2] = lumi->Z;
                m->hasLumi = std::isfinite(lumi->X) && std::isfinite(lumi->Y) && std::isfinite(lumi->Z);
            }
            return S_OK;
        });
    }

    // Static, because MatchCurves uses it on the other displays' profiles as well. False means
    // that there is no such tag or that it does not decode.
    static bool ReadMdatOf(ICmsProfileObject* profile, DisplayData* m)
    {
        std::uint32_t size = 0;
        std::uint8_t* data = nullptr;
        if (FAILED(profile->ReadTag(CmsSig("Mdat"), &size, &data)))
            return false;
        const bool ok = DecodeMdat(data, size, m);
        CmsTaskFree(data);
        return ok;
    }

    static HRESULT NotHere(ICmsUnknown** out)
    {
        if (out)
            *out = nullptr;
        return ProfilerOnly();
    }

    bool ReadMdat(DisplayData* m) { return ReadMdatOf(Current().Get(), m); }

    template <class F>
    HRESULT WithHandle(F&& f)
    {
        // Runs f on the Little CMS handle while holding the profile's mutex. That mutex is not
        // recursive, so f must not call WithHandle again. The pointer is declared before the lock,
        // so the lock is released first.
        CmsPtr<ICmsLcmsProfile> lcms;
        if (FAILED(CmsQueryRequired(Current().Get(), IID_ICmsLcmsProfile, lcms)))
            return CmsFail(E_FAIL, "the profile is not one the engine opened");
        std::lock_guard<std::mutex> lock(lcms->LcmsMutex());
        cmsHPROFILE h = lcms->LcmsHandle();
        if (!h)
            return CmsFail(E_FAIL, "the profile is not open");
        return f(h);
    }

    // The display's own white. 'chad' adapts it to D50, and where it is
    // present 'wtpt' holds D50 (version 4, and Little CMS writes version 2
    // profiles that way too), so the white is chad^-1 . D50; without 'chad',
    // 'wtpt' is the white.
    HRESULT MediaWhite(double* x, double* y)
    {
        return WithHandle([&](cmsHPROFILE h) {
            cmsCIEXYZ white{};
            bool have = false;
            {
                auto* chad = static_cast<const cmsMAT3*>(cmsReadTag(h, cmsSigChromaticAdaptationTag));
                cmsMAT3 inv;
                // A singular matrix has no inverse; the white is then taken from 'wtpt' as if
                // 'chad' were absent.
                if (chad && _cmsMAT3inverse(chad, &inv)) {
                    const cmsCIEXYZ* d50 = cmsD50_XYZ();
                    const cmsVEC3 in{{d50->X, d50->Y, d50->Z}};
                    cmsVEC3 out;
                    _cmsMAT3eval(&out, &inv, &in);
                    white = {out.n[0], out.n[1], out.n[2]};
                    have = true;
                }
            }
            if (!have) {
                auto* wtpt = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, cmsSigMediaWhitePointTag));
                if (!wtpt)
                    return CmsFail(E_FAIL, "the profile has no media white point");
                white = *wtpt;
            }
            return XyOf(white, x, y) ? S_OK : CmsFail(E_FAIL, "the profile's white point is black");
        });
    }

    // Guards m_editable, which can be set later by a write. m_profile and m_editableView are fixed
    // at construction and can be read without it.
    std::mutex m_mutex;
    CmsPtr<ICmsProfileObject> m_profile;
    CmsPtr<ICmsEditableProfile> m_editable;
    const bool m_editableView;
};

} // namespace

HRESULT CreateDisplayView(ICmsProfileObject* profile, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profile)
        return CmsFail(E_INVALIDARG, "no profile for a display view");
    // The second argument is null: this view starts without a copy and hides the editable
    // interfaces. The cast names one interface, since the class reaches ICmsUnknown through
    // several.
    auto* view = new (std::nothrow) DisplayView(profile, nullptr);
    if (!view)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a display view");
    *out = static_cast<ICmsGammaTable*>(view);
    return S_OK;
}

HRESULT CreateEditableDisplayView(ICmsProfileObject* profile, ICmsEditableProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profile)
        return CmsFail(E_INVALIDARG, "no profile was given");
    // The class is checked before copying, so a profile that is not a display's costs no copy.
    IccProfileHeader header{};
    if (FAILED(profile->GetProfileHeader(&header)) || header.deviceClass != CmsSignature::Monitor)
        return CmsFail(E_INVALIDARG, "the profile is no display profile");
    CmsPtr<ICmsEditableProfile> copy;
    const HRESULT hr = profile->GetEditableCopy(copy.Out());
    if (FAILED(hr))
        return hr;
    if (!copy)
        return E_FAIL;
    // The copy is passed as both profile and editable, so reads and writes meet in the same object
    // from the start.
    auto* view = new (std::nothrow) DisplayView(copy.Get(), copy.Get());
    if (!view)
        return E_OUTOFMEMORY;
    *out = static_cast<ICmsEditableProfile*>(view);
    return S_OK;
}

} // namespace cms
