// The edit object. Each intent's edits are kept as values; the edited
// profile is rebuilt from the unedited ("base") tables: every table an edit
// in force touches is re-sampled on its own grid and written with its own
// precision and tag type, every other tag keeps its bytes.
#include "engine/CmsEditObject.h"

#include "engine/CmsBuildMonitor.h"
#include "engine/CmsColorMath.h"
#include "engine/CmsError.h"
#include "engine/CmsGamut.h"
#include "engine/CmsLcmsAccess.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsProgress.h"
#include "engine/CmsSrcsTag.h"
#include "engine/CmsTableTags.h"
#include "engine/CmsText.h"
#include "engine/CmsTypes.h"

#include <lcms2_plugin.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>

namespace cms {

namespace {

// The last byte is an ASCII digit, so adding 1 or 2 gives the tags of the other two intents. Table
// lookups, the checksum and the restoring of saved edits count on this.
constexpr std::uint32_t kA2B0 = 0x41324230, kB2A0 = 0x42324130;
// Tag types 'mft1', 'mft2', 'mAB ' and 'mBA ', found in the first four bytes of a table. An edited
// table is written back in the type it was read in, and the type also decides how Lab is encoded.
constexpr std::uint32_t kTypeLut8 = 0x6D667431, kTypeLut16 = 0x6D667432, kTypeAToB = 0x6D414220,
                        kTypeBToA = 0x6D424120;
constexpr std::size_t kMaxName = 4096;
constexpr std::int32_t kMaxSelective = 1000;
constexpr double kEditPi = 3.14159265358979323846;

std::uint32_t BE32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void PutBE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// ---- the ICC file's tag directory --------------------------------------------

struct TagEntry
{
    std::uint32_t sig, offset, size;
};

// Reads the tag count at byte 128 and the twelve-byte entries after it. True promises that each
// listed tag lies inside the image; FindTag and RawTag build on that without checking again.
bool ReadDirectory(const std::vector<std::uint8_t>& image, std::vector<TagEntry>* out)
{
    if (image.size() < 132)
        return false;
    const std::uint32_t n = BE32(image.data() + 128);
    // Dividing the space instead of multiplying n keeps a huge count from wrapping: an image of
    // 1000 bytes has room for (1000 - 132) / 12 = 72 entries.
    if (n > (image.size() - 132) / 12)
        return false;
    out->clear();
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* e = image.data() + 132 + 12 * i;
        TagEntry t{BE32(e), BE32(e + 4), BE32(e + 8)};
        // The offset is checked first, so the subtraction cannot wrap and offset + size need not
        // be formed. In 1000 bytes a tag at 900 may have 100 bytes but not 101.
        if (t.offset > image.size() || t.size > image.size() - t.offset)
            return false;
        out->push_back(t);
    }
    return true;
}

// Where a tag's bytes lie in the image, without copying them.
std::optional<TagEntry> FindTag(const std::vector<std::uint8_t>& image, std::uint32_t sig)
{
    // A damaged directory counts as the tag being absent. If a signature is listed twice, the
    // first entry wins.
    std::vector<TagEntry> dir;
    if (!ReadDirectory(image, &dir))
        return std::nullopt;
    for (const TagEntry& t : dir)
        if (t.sig == sig)
            return t;
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> RawTag(const std::vector<std::uint8_t>& image, std::uint32_t sig)
{
    const auto t = FindTag(image, sig);
    if (!t)
        return std::nullopt;
    return std::vector<std::uint8_t>(image.begin() + t->offset, image.begin() + t->offset + t->size);
}

// What an 'EDTS' checks: the tables as saved (the image with changes).
std::uint32_t TablesChecksum(const std::vector<std::uint8_t>& image, const IccTagChanges& changes = {})
{
    // Runs through A2B0..2 and then B2A0..2, adding each table's signature and bytes, so the same
    // bytes under another tag give another sum. Saving computes it over the base with its changes
    // and RestoreSaved over the image it opened; saved edits come back when the two agree, so
    // order and content must stay the same on both sides.
    uLong crc = crc32(0, nullptr, 0);
    for (std::uint32_t base : {kA2B0, kB2A0})
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint8_t* bytes = nullptr;
            std::size_t size = 0;
            // An entry in changes hides the image's tag even when it is null, which means that the
            // tag is removed and adds nothing to the sum.
            if (const auto c = changes.find(base + i); c != changes.end()) {
                if (c->second) {
                    bytes = c->second->data();
                    size = c->second->size();
                }
            } else if (const auto t = FindTag(image, base + i)) {
                bytes = image.data() + t->offset;
                size = t->size;
            }
            if (bytes) {
                std::uint8_t sig[4];
                PutBE32(sig, base + i);
                crc = crc32(crc, sig, 4);
                crc = crc32(crc, bytes, uInt(size));
            }
        }
    return std::uint32_t(crc);
}

// ---- curves ---------------------------------------------------------------------

bool IsIdentity(const EditCurve& c)
{
    // Needs points from exactly x = 0 to x = 1, all on the diagonal. Points on the diagonal that
    // end at 0.9 are no identity, because MonotoneCurve stays flat after its last point.
    const auto& p = c.xy;
    if (p.size() < 4 || p[0] != 0 || p[p.size() - 2] != 1)
        return false;
    for (std::size_t i = 0; i < p.size(); i += 2)
        if (p[i] != p[i + 1])
            return false;
    return true;
}

EditCurve IdentityCurve() { return EditCurve{{0, 0, 1, 1}}; }

// Monotone cubic through the points (Fritsch-Carlson), flat outside them.
class MonotoneCurve
{
public:
    // Expects x to increase strictly, as CheckCurve demands, since the slopes divide by the
    // distance between points. The constructor prepares a tangent for each point so that an
    // evaluation needs just a search and one cubic.
    explicit MonotoneCurve(const std::vector<double>& xy)
    {
        const std::size_t n = xy.size() / 2;
        for (std::size_t i = 0; i < n; ++i) {
            m_x.push_back(xy[2 * i]);
            m_y.push_back(xy[2 * i + 1]);
        }
        std::vector<double> d(n > 1 ? n - 1 : 0);
        for (std::size_t i = 0; i + 1 < n; ++i)
            d[i] = (m_y[i + 1] - m_y[i]) / (m_x[i + 1] - m_x[i]);
        // The end points take the slope of their only segment, inner points the mean of their two.
        // Where the slopes change sign or one is zero the tangent is 0, so a peak in the points
        // stays the peak of the curve.
        m_m.assign(n, 0);
        if (n >= 2) {
            m_m[0] = d[0];
            m_m[n - 1] = d[n - 2];
            for (std::size_t i = 1; i + 1 < n; ++i)
                m_m[i] = d[i - 1] * d[i] <= 0 ? 0 : (d[i - 1] + d[i]) / 2;
            for (std::size_t i = 0; i + 1 < n; ++i) {
                // Between two points of equal height both tangents become zero, which keeps the
                // curve level there and avoids dividing by d[i].
                if (d[i] == 0) {
                    m_m[i] = m_m[i + 1] = 0;
                    continue;
                }
                const double a = m_m[i] / d[i], b = m_m[i + 1] / d[i];
                const double s = a * a + b * b;
                // Keeps the cubic from overshooting: the tangents, measured in slopes of the
                // segment, may lie at most 3 from the origin. For a = 3 and b = 4, s is 25 and t
                // is 0.6, so they shrink to 1.8 and 2.4, whose squares add up to 9.
                if (s > 9) {
                    const double t = 3 / std::sqrt(s);
                    m_m[i] = t * a * d[i];
                    m_m[i + 1] = t * b * d[i];
                }
            }
        }
    }
    double operator()(double x) const
    {
        const std::size_t n = m_x.size();
        // A curve without points leaves x as it is; one with a single point is constant through
        // the two tests that follow.
        if (n == 0)
            return x;
        if (x <= m_x[0])
            return m_y[0];
        if (x >= m_x[n - 1])
            return m_y[n - 1];
        // x lies strictly between the first and last point here, so upper_bound finds a point
        // after the first and k + 1 is a valid index.
        const std::size_t k = std::size_t(std::upper_bound(m_x.begin(), m_x.end(), x) - m_x.begin()) - 1;
        const double h = m_x[k + 1] - m_x[k], t = (x - m_x[k]) / h;
        const double t2 = t * t, t3 = t2 * t;
        // Cubic Hermite form: t = 0 gives m_y[k], t = 1 gives m_y[k + 1], and the tangents are
        // scaled by the segment's width h.
        return (2 * t3 - 3 * t2 + 1) * m_y[k] + (t3 - 2 * t2 + t) * h * m_m[k] + (-2 * t3 + 3 * t2) * m_y[k + 1] +
               (t3 - t2) * h * m_m[k + 1];
    }

private:
    std::vector<double> m_x, m_y, m_m;
};

// The inverse of a curve on 0..1, through its monotone envelope: flat
// stretches go to their middle.
class InverseCurve
{
public:
    explicit InverseCurve(const MonotoneCurve& f)
    {
        // Samples the curve at 4097 places and keeps the running maximum. Where the curve falls,
        // the table stays level instead, so it is sorted and the binary searches below are valid.
        constexpr int n = 4096;
        m_y.resize(n + 1);
        double top = -1e30;
        for (int i = 0; i <= n; ++i)
            m_y[std::size_t(i)] = top = std::max(top, f(double(i) / n));
    }
    // Values above the curve's top give 1 and values below its start give 0, so any y has an
    // answer.
    double operator()(double y) const
    {
        const auto lo = std::lower_bound(m_y.begin(), m_y.end(), y);
        const auto hi = std::upper_bound(m_y.begin(), m_y.end(), y);
        const double n = double(m_y.size() - 1);
        if (lo == m_y.end())
            return 1;
        if (lo == m_y.begin() && *lo > y)
            return 0;
        // The entries from lo to hi - 1 equal y. If these are entries 100 to 300, the answer is
        // their middle, 200 / 4096.
        if (lo != hi) // y reached on a flat stretch
            return (double(lo - m_y.begin()) + double(hi - m_y.begin() - 1)) / 2 / n;
        // The cases above leave y strictly between two neighbouring entries, so k is at least 1
        // and y1 - y0 is positive.
        const std::size_t k = std::size_t(lo - m_y.begin());
        const double y0 = m_y[k - 1], y1 = m_y[k];
        return (double(k - 1) + (y - y0) / (y1 - y0)) / n;
    }

private:
    std::vector<double> m_y;
};

// ---- falloffs -------------------------------------------------------------------

// 1 at 0, 0 from 1 on, smooth at both ends.
double Bell(double t)
{
    if (t >= 1)
        return 0;
    // Half-way out, at t = 0.5, the weight is 0.75 squared = 0.5625. Callers pass distances, so t
    // is not negative.
    const double u = 1 - t * t;
    return u * u;
}

// 1 within the first 30 % of the range, then a smooth fade to 0 at 1.
double Plateau(double t)
{
    if (t <= 0.3)
        return 1;
    if (t >= 1)
        return 0;
    // s runs from 0 to 1 over the fade. At t = 0.65 it is 0.5 and so is the weight.
    const double s = (t - 0.3) / 0.7;
    return 1 - s * s * (3 - 2 * s);
}

// Lets a range of 0 be used as a divisor: the colour itself still has distance 0 and full weight,
// while anything 1e-6 or more away gets none.
double Reach(double range) { return std::max(range, 1e-6); }

// ---- device colours --------------------------------------------------------------

std::int32_t DeviceKind(std::uint32_t space, int channels)
{
    // CMY is tested before the channel count, because it has three channels too and would
    // otherwise be taken for RGB. Spaces of five and more channels are numbered upwards from Clr5,
    // so eight channels give Clr5 + 3.
    if (space == cmsSigCmykData)
        return ColorKind::Cmyk16;
    if (space == cmsSigCmyData)
        return ColorKind::Cmy16;
    if (channels == 3)
        return ColorKind::Rgb16;
    return ColorKind::Clr5 + channels - 5;
}

std::vector<double> FromColorValue(const ColorValue& v, int channels)
{
    std::vector<double> d(static_cast<std::size_t>(channels), 0.0);
    for (int c = 0; c < channels; ++c) {
        // Kinds from Clr5 upwards store one byte per channel, the others a 16-bit number in the
        // machine's byte order, copied with memcpy because the array is made of bytes.
        if (v.kind >= ColorKind::Clr5) {
            d[std::size_t(c)] = v.channels[c] / 255.0;
        } else {
            std::uint16_t u;
            std::memcpy(&u, v.channels + 2 * c, 2);
            d[std::size_t(c)] = u / 65535.0;
        }
    }
    return d;
}

ColorValue ToColorValue(const std::vector<double>& d, std::int32_t kind)
{
    // The bytes that no channel uses are zero, so two results of this function can be compared
    // with memcmp, as DropUnchangedGray does. Values are rounded, so a number that came through
    // FromColorValue returns unchanged.
    ColorValue v{};
    v.kind = kind;
    for (std::size_t c = 0; c < d.size(); ++c) {
        const double x = std::clamp(d[c], 0.0, 1.0);
        if (kind >= ColorKind::Clr5) {
            v.channels[c] = std::uint8_t(std::lround(x * 255));
        } else {
            const auto u = std::uint16_t(std::lround(x * 65535));
            std::memcpy(v.channels + 2 * c, &u, 2);
        }
    }
    return v;
}

ColorValue LabValue(const double* lab)
{
    ColorValue v{};
    v.kind = ColorKind::LabDouble;
    std::memcpy(v.channels, lab, 3 * sizeof(double));
    return v;
}

void LabOf(const ColorValue& v, double* lab) { std::memcpy(lab, v.channels, 3 * sizeof(double)); }

// ---- tables ------------------------------------------------------------------------

struct PipelineFree
{
    void operator()(cmsPipeline* p) const { cmsPipelineFree(p); }
};
using PipelinePtr = std::unique_ptr<cmsPipeline, PipelineFree>;

// A float in 0..65535 to 16 bits as lcms2 turns one (its fast floor: the
// value in 16.16 fixed point, rounded, then floored).
cmsUInt16Number QuickSaturateWord(double d)
{
    d += 0.5;
    if (d <= 0)
        return 0;
    if (d >= 65535.0)
        return 0xffff;
    // Adding 1.5 * 2^36 leaves 16 fraction bits in a double, so its low 32 bits are the number in
    // 16.16 fixed point. Taking off 32767 first, and adding it back after the shift, keeps the
    // number within a signed 32-bit value. An input of 16383.75 is 16384.25 after the half is
    // added and ends as 16384.
    const double fixed = (d - 32767.0) + 68719476736.0 * 1.5;
    std::uint64_t bits;
    std::memcpy(&bits, &fixed, sizeof bits);
    return cmsUInt16Number((std::int32_t(std::uint32_t(bits)) >> 16) + 32767);
}

// A table as cmsPipelineEvalFloat evaluates it, without its float round trip
// at every stage: for curves (16-bit tables or identities), one 16-bit grid
// and curves it gives the same numbers from the same 16-bit steps; any other
// pipeline goes through lcms2.
class TableEval
{
public:
    // Looks for optional curves, a 16-bit grid and optional curves, and nothing after them. Each
    // early return leaves m_fast false, so evaluation falls back to Little CMS; m_lut is stored
    // first for that reason. The pipeline is not owned: it and its stages must live as long as
    // this object is used.
    void Init(const cmsPipeline* lut)
    {
        m_lut = lut;
        m_fast = false;
        m_pre.clear();
        m_post.clear();
        const cmsStage* s = cmsPipelineGetPtrToFirstStage(lut);
        if (s && cmsStageType(s) == cmsSigCurveSetElemType) {
            if (!Curves(s, &m_pre))
                return;
            s = cmsStageNext(s);
        }
        if (!s || cmsStageType(s) != cmsSigCLutElemType)
            return;
        m_clut = static_cast<const _cmsStageCLutData*>(cmsStageData(s));
        // Grids held in floating point, or without a 16-bit interpolator, cannot be reproduced by
        // integer steps.
        if (!m_clut || m_clut->HasFloatValues || !m_clut->Params || !m_clut->Params->Interpolation.Lerp16)
            return;
        m_inputs = int(cmsStageInputChannels(s));
        m_outputs = int(cmsStageOutputChannels(s));
        // The buffers of the evaluation hold 16 values.
        if (m_inputs > 15 || m_outputs > 15)
            return;
        s = cmsStageNext(s);
        m_postStage = s != nullptr;
        if (s) {
            if (cmsStageType(s) != cmsSigCurveSetElemType || cmsStageNext(s) || !Curves(s, &m_post))
                return;
        }
        // Eval16 and Input index the curves by channel, so a stage with another number of curves
        // is left to the slow path.
        m_fast = (m_pre.empty() || int(m_pre.size()) == m_inputs) && (m_post.empty() || int(m_post.size()) == m_outputs);
    }

    // A node's first step: its 16-bit input as the pipeline's first stage
    // takes it, through the input curve.
    cmsUInt16Number Input(int k, float v) const
    {
        const cmsUInt16Number x = QuickSaturateWord(double(v) * 65535.0);
        return m_pre.empty() || m_pre[std::size_t(k)].map.empty() ? x : m_pre[std::size_t(k)].map[x];
    }
    bool Fast() const { return m_fast; }

    // From 16-bit inputs as Input gives them.
    void Eval16(const cmsUInt16Number* in, float* out) const
    {
        // Runs the grid on 16-bit inputs and turns each output into a float in one of two ways.
        // Without a table the division is done in float, with one in double and then rounded.
        // Merging them could change the last bit and break the match with Little CMS.
        cmsUInt16Number o[16];
        m_clut->Params->Interpolation.Lerp16(in, o, m_clut->Params);
        for (int k = 0; k < m_outputs; ++k) {
            const Curve16* c = m_postStage ? &m_post[std::size_t(k)] : nullptr;
            if (!c || !c->table) // no curve, or x to the power 1 on the float
                out[k] = float(o[k]) / 65535.0F;
            else // a 16-bit table's value, as lcms2 turns it into a float
                out[k] = float((c->map.empty() ? o[k] : c->map[o[k]]) / 65535.0);
        }
    }

    // BuildForward skips this entry on the fast path and calls Eval16 with inputs it has worked
    // out once per axis.
    void operator()(const float* in, float* out) const
    {
        if (!m_fast) {
            cmsPipelineEvalFloat(in, out, m_lut);
            return;
        }
        cmsUInt16Number x[16];
        for (int k = 0; k < m_inputs; ++k)
            x[k] = Input(k, in[k]);
        Eval16(x, out);
    }

private:
    // A curve lcms2 evaluates through a 16-bit table (map: every 16-bit
    // value's, empty for the identity), or x to the power 1 on the float.
    struct Curve16
    {
        bool table = false;
        std::vector<cmsUInt16Number> map;
    };

    // Whether a tabulated curve is an evenly spaced ramp that lcms2 maps every
    // 16-bit value through unchanged; that depends on its length only (some
    // lengths' interpolation is a step off in places), so each length is
    // tried once.
    static bool IsIdentityRamp(const cmsToneCurve* c)
    {
        const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(c);
        const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(c);
        // Looks at the entries first and at the remembered answer after that, since the length
        // tells something only about an even ramp. The caller has made sure of at least two
        // entries, so n - 1 is not zero.
        for (cmsUInt32Number i = 0; i < n; ++i)
            if (table[i] != cmsUInt16Number(std::floor(i * 65535.0 / (n - 1) + 0.5)))
                return false;
        // Shared by all tables and threads, hence the mutex, which is held during the trial so
        // that a length is tried once.
        static std::mutex mutex;
        static std::map<cmsUInt32Number, bool> known;
        std::lock_guard lock(mutex);
        auto found = known.find(n);
        if (found == known.end()) {
            bool identity = true;
            // Up to 65536 evaluations, ending at the first value that comes out changed.
            for (cmsUInt32Number x = 0; x < 65536 && identity; ++x)
                identity = cmsEvalToneCurve16(c, cmsUInt16Number(x)) == x;
            found = known.emplace(n, identity).first;
        }
        return found->second;
    }

    // A stage's curves; false for a curve evaluated in floating point.
    static bool Curves(const cmsStage* s, std::vector<Curve16>* out)
    {
        const auto* d = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(s));
        if (!d || !d->TheCurves)
            return false;
        // Each curve starts as no table and an empty map, which Eval16 reads as the float path;
        // the continue below leaves it so for x to the power 1.
        out->assign(d->nCurves, {});
        for (cmsUInt32Number i = 0; i < d->nCurves; ++i) {
            const cmsToneCurve* c = d->TheCurves[i];
            const cmsInt32Number type = cmsGetToneCurveParametricType(c);
            if (type == 1 && cmsGetToneCurveParams(c)[0] == 1.0)
                continue; // x to the power 1 on 0..1
            // Type 0 means that the curve is no single formula and is evaluated through its table.
            // Any other formula is computed in floating point, so the whole pipeline goes to the
            // slow path.
            if (type != 0 || cmsGetToneCurveEstimatedTableEntries(c) < 2)
                return false;
            Curve16& t = (*out)[i];
            t.table = true;
            if (IsIdentityRamp(c))
                continue;
            // Tabulates the curve for each possible input, so that later evaluations are a single
            // lookup.
            t.map.resize(65536);
            bool identity = true;
            for (cmsUInt32Number x = 0; x < 65536; ++x) {
                t.map[x] = cmsEvalToneCurve16(c, cmsUInt16Number(x));
                identity = identity && t.map[x] == x;
            }
            // Dropping an identity map frees 128 KB and spares the lookup; an empty map already
            // means unchanged.
            if (identity)
                t.map = {};
        }
        return true;
    }

    const cmsPipeline* m_lut = nullptr;
    const _cmsStageCLutData* m_clut = nullptr;
    bool m_fast = false, m_postStage = false;
    int m_inputs = 0, m_outputs = 0;
    std::vector<Curve16> m_pre, m_post;
};

struct Table
{
    // The tag to write may be one the file lacks. Then raw is empty while type, grid and pipeline
    // come from intent 0's table, and the edit becomes a tag of its own.
    std::uint32_t sig = 0;           // the tag written
    std::optional<std::vector<std::uint8_t>> raw; // base bytes as the file holds them (none: absent)
    std::uint32_t type = 0;
    bool forward = false;
    int inputs = 0, outputs = 0;
    // Points on each input axis, in input order. LoadTable accepts a table only with one entry per
    // input.
    std::vector<cmsUInt32Number> grid;
    // A private copy of the pipeline; null marks a table that could not be used. eval points into
    // it, so the two live and end together.
    PipelinePtr base;
    TableEval eval; // of base
};

// PCS values of a table in the 0..1 encoding lcms2 evaluates it in.
struct PcsCoding
{
    bool xyz = false;
    bool legacy = false; // 16-bit v2 Lab (0xFF00 = 100)

    void Decode(const float* in, double* lab) const
    {
        if (xyz) {
            // XYZ is stored with 32768 standing for 1.0, so the full 16-bit range reaches 65535 /
            // 32768, just under 2.
            const double f = 65535.0 / 32768.0;
            const cmsCIEXYZ x{in[0] * f, in[1] * f, in[2] * f};
            cmsCIELab l;
            cmsXYZ2Lab(cmsD50_XYZ(), &l, &x);
            lab[0] = l.L, lab[1] = l.a, lab[2] = l.b;
            return;
        }
        // The older 16-bit Lab puts 100 at 0xFF00 and not at 0xFFFF. With this factor 0xFF00
        // decodes to L = 100 and 0x8000 to a = 0, as 32768 / 65280 * 255 is 128.
        const double s = legacy ? 65535.0 / 65280.0 : 1.0;
        lab[0] = in[0] * s * 100.0;
        lab[1] = in[1] * s * 255.0 - 128.0;
        lab[2] = in[2] * s * 255.0 - 128.0;
    }
    // The reverse of Decode, but colours beyond the encoding are cut to its edge, so a strong edit
    // saturates and does not wrap around when it is turned into 16 bits.
    void Encode(const double* lab, float* out) const
    {
        if (xyz) {
            // L is limited before the conversion as well, because edits may have pushed it outside
            // 0..100.
            const cmsCIELab l{std::clamp(lab[0], 0.0, 100.0), lab[1], lab[2]};
            cmsCIEXYZ x;
            cmsLab2XYZ(cmsD50_XYZ(), &x, &l);
            const double f = 32768.0 / 65535.0;
            out[0] = float(std::clamp(x.X * f, 0.0, 1.0));
            out[1] = float(std::clamp(x.Y * f, 0.0, 1.0));
            out[2] = float(std::clamp(x.Z * f, 0.0, 1.0));
            return;
        }
        const double s = legacy ? 65280.0 / 65535.0 : 1.0;
        out[0] = float(std::clamp(lab[0] / 100.0 * s, 0.0, 1.0));
        out[1] = float(std::clamp((lab[1] + 128.0) / 255.0 * s, 0.0, 1.0));
        out[2] = float(std::clamp((lab[2] + 128.0) / 255.0 * s, 0.0, 1.0));
    }
};

// The 'mft2' bytes Little CMS writes for a pipeline of curves, a table of
// one grid size and curves (what Resample makes), put down directly: its
// writer goes one number at a time. Empty for any other pipeline.
std::vector<std::uint8_t> EncodeLut16(const cmsPipeline* lut)
{
    const cmsStage* pre = cmsPipelineGetPtrToFirstStage(lut);
    const cmsStage* clut = pre ? cmsStageNext(pre) : nullptr;
    const cmsStage* post = clut ? cmsStageNext(clut) : nullptr;
    // Exactly three stages are accepted. An empty result is no failure: EncodeTable then takes the
    // general route.
    if (!post || cmsStageNext(post) || cmsStageType(pre) != cmsSigCurveSetElemType ||
        cmsStageType(clut) != cmsSigCLutElemType || cmsStageType(post) != cmsSigCurveSetElemType)
        return {};
    const auto* table = static_cast<const _cmsStageCLutData*>(cmsStageData(clut));
    const auto* in = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(pre));
    const auto* out = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(post));
    const cmsUInt32Number inputs = cmsStageInputChannels(clut), outputs = cmsStageOutputChannels(clut);
    if (!table || !in || !out || table->HasFloatValues || !table->Tab.T || !table->Params || inputs > 15 ||
        outputs > 15 || in->nCurves != inputs || out->nCurves != outputs)
        return {};
    // The format has one byte for the grid size, shared by all inputs, hence the test for equal
    // axes and the limit of 255.
    const cmsUInt32Number grid = table->Params->nSamples[0];
    std::size_t entries = outputs;
    for (cmsUInt32Number i = 0; i < inputs; ++i) {
        if (table->Params->nSamples[i] != grid)
            return {};
        entries *= grid;
    }
    if (grid < 2 || grid > 255 || entries != table->nEntries)
        return {};
    // The format also has a single entry count for all input curves and one for all output curves.
    // Returns that count if the curves agree on it and it lies in 2..4096, otherwise 0.
    auto curveSize = [](const _cmsStageToneCurvesData* c) {
        const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(c->TheCurves[0]);
        for (cmsUInt32Number i = 0; i < c->nCurves; ++i)
            if (cmsGetToneCurveEstimatedTableEntries(c->TheCurves[i]) != n ||
                !cmsGetToneCurveEstimatedTable(c->TheCurves[i]))
                return 0;
        return n >= 2 && n <= 4096 ? int(n) : 0;
    };
    const int inEntries = curveSize(in), outEntries = curveSize(out);
    if (!inEntries || !outEntries)
        return {};
    // Written in place: a 33-grid of four inputs is megabytes.
    std::vector<std::uint8_t> bytes(52 + 2 * (inputs * inEntries + entries + outputs * outEntries));
    // The 52 fixed bytes are type and reserved word (8), three counts and padding (4), matrix (36)
    // and two entry counts (4). A 33-grid of three inputs and four outputs with 256-entry curves
    // takes 52 + 2 * (768 + 143748 + 1024) = 291132 bytes. The writes below are unchecked and must
    // add up to exactly this size.
    std::uint8_t* at = bytes.data();
    auto put16 = [&](std::uint16_t v) {
        at[0] = std::uint8_t(v >> 8);
        at[1] = std::uint8_t(v);
        at += 2;
    };
    auto put32 = [&](std::uint32_t v) {
        put16(std::uint16_t(v >> 16));
        put16(std::uint16_t(v));
    };
    put32(kTypeLut16);
    put32(0);
    *at++ = std::uint8_t(inputs);
    *at++ = std::uint8_t(outputs);
    *at++ = std::uint8_t(grid);
    *at++ = 0;
    for (int i = 0; i < 9; ++i)
        put32(i % 4 == 0 ? 0x00010000u : 0u); // no matrix: the identity
    put16(std::uint16_t(inEntries));
    put16(std::uint16_t(outEntries));
    auto curves = [&](const _cmsStageToneCurvesData* c, int n) {
        for (cmsUInt32Number i = 0; i < c->nCurves; ++i) {
            const cmsUInt16Number* t = cmsGetToneCurveEstimatedTable(c->TheCurves[i]);
            for (int j = 0; j < n; ++j)
                put16(t[j]);
        }
    };
    curves(in, inEntries);
    for (std::size_t i = 0; i < entries; ++i)
        put16(table->Tab.T[i]);
    curves(out, outEntries);
    return bytes;
}

// The tag bytes of lut written as a table of the given type.
std::optional<std::vector<std::uint8_t>> EncodeTable(cmsContext ctx, std::uint32_t sig, std::uint32_t type,
                                                     cmsPipeline* lut)
{
    // Takes over lut: callers hand in a released pointer, and it is freed here or passed on to
    // WriteTablePipeline. The quick encoder is tried first for 16-bit tables.
    if (type == kTypeLut16 && lut) {
        std::vector<std::uint8_t> bytes = EncodeLut16(lut);
        if (!bytes.empty()) {
            cmsPipelineFree(lut);
            return bytes;
        }
    }
    // The general route writes the table into an empty profile in memory, saves that profile and
    // cuts the tag's bytes out again, so the encoding is done by Little CMS.
    cmsHPROFILE h = cmsCreateProfilePlaceholder(ctx);
    if (!h) {
        cmsPipelineFree(lut);
        return std::nullopt;
    }
    // Little CMS chooses the tag type by profile version: 'mAB ' and 'mBA ' belong to version 4,
    // 'mft1' and 'mft2' to version 2.
    cmsSetProfileVersion(h, type == kTypeAToB || type == kTypeBToA ? 4.3 : 2.1);
    std::optional<std::vector<std::uint8_t>> out;
    if (WriteTablePipeline(h, cmsTagSignature(sig), lut, type == kTypeLut8)) {
        cmsUInt32Number size = 0;
        std::vector<std::uint8_t> image;
        // The first save, without a buffer, reports the size and the second fills the buffer.
        // Below 132 bytes there would not even be a tag count.
        if (cmsSaveProfileToMem(h, nullptr, &size) && size >= 132) {
            image.resize(size);
            if (cmsSaveProfileToMem(h, image.data(), &size))
                out = RawTag(image, sig);
        }
    }
    cmsCloseProfile(h);
    return out;
}

std::vector<cmsUInt32Number> GridOf(const cmsPipeline* lut)
{
    // Returns the grid of the first table stage. A pipeline without one yields an empty list,
    // which LoadTable rejects because it does not match the number of inputs.
    for (cmsStage* s = cmsPipelineGetPtrToFirstStage(lut); s; s = cmsStageNext(s))
        if (cmsStageType(s) == cmsSigCLutElemType) {
            const auto* d = static_cast<const _cmsStageCLutData*>(cmsStageData(s));
            std::vector<cmsUInt32Number> g;
            for (cmsUInt32Number i = 0; d && d->Params && i < cmsStageInputChannels(s); ++i)
                g.push_back(d->Params->nSamples[i]);
            return g;
        }
    return {};
}

// ---- the edits' effects --------------------------------------------------------------

// Curves, tone and balance on the Lab side. A link's input curves act on
// its device values instead (curves false). Made once for a rebuild: its
// curves are ready and what is not in force is skipped.
class LabSideEdit
{
public:
    explicit LabSideEdit(const IntentEdits& e, bool curves = true)
    {
        // The first input curve acts on lightness, the second on saturation. Identities are not
        // stored, so they cost nothing at a node and change no digit.
        if (curves && !e.input.empty() && !IsIdentity(e.input[0]))
            m_lightness.emplace(e.input[0].xy);
        if (curves && e.input.size() > 1 && !IsIdentity(e.input[1]))
            m_saturation.emplace(e.input[1].xy);
        m_contrast = e.tone[0], m_tone = e.tone[1], m_chroma = e.tone[2];
        // 50 is neutral with exponent 1; 100 gives 0.5 and 0 gives 2. At tone 100 an L of 25
        // becomes 100 * sqrt(0.25) = 50.
        m_gamma = std::pow(2.0, -(m_tone - 50) / 50);
        for (int z = 0; z < 4; ++z) {
            m_balance[z][0] = e.balance[z][0], m_balance[z][1] = e.balance[z][1];
            m_anyBalance = m_anyBalance || e.balance[z][0] != 0 || e.balance[z][1] != 0;
        }
    }

    // The order is fixed: lightness curve, saturation curve, tone, contrast, chroma, balance. The
    // balance zones look at the lightness that the earlier steps have produced. InvertLabSide
    // undoes the whole chain by iteration, so a new step needs no inverse written for it.
    void operator()(double* lab) const
    {
        double L = std::clamp(lab[0], 0.0, 100.0), a = lab[1], b = lab[2];
        if (m_lightness)
            L = 100.0 * (*m_lightness)(L / 100.0);
        if (m_saturation) {
            const MonotoneCurve& sat = *m_saturation;
            const double c = std::hypot(a, b);
            const double x = std::min(c / 128.0, 1.0);
            // The curve maps chroma / 128 and a and b are scaled alike, which keeps the hue.
            // Chroma 64 is x = 0.5; a curve value of 0.6 makes the factor 1.2 and the chroma 76.8.
            // Near grey the factor at 1e-4 is used, since x itself may be zero. Chroma above 128
            // uses the curve's end.
            const double factor = x > 1e-4 ? sat(x) / x : sat(1e-4) / 1e-4;
            a *= factor;
            b *= factor;
        }
        if (m_tone != 50)
            L = 100.0 * std::pow(std::clamp(L / 100.0, 0.0, 1.0), m_gamma);
        if (m_contrast != 50) {
            // An S-curve that leaves 0, 50 and 100 in place. Contrast 100 gives k = 0.9 and takes
            // L 25 to about 16.6. The factor 0.9 keeps the slope positive for contrasts of 0 to
            // 100, so lightness does not reverse and the step can be inverted.
            const double k = 0.9 * (m_contrast - 50) / 50, x = L / 100.0;
            L = 100.0 * (x + k * x * (1 - x) * (2 * x - 1));
        }
        if (m_chroma != 50) {
            a *= m_chroma / 50;
            b *= m_chroma / 50;
        }
        // Zones by lightness; paper and black never move.
        if (m_anyBalance) {
            // u goes from -1 at L 5 to 1 at L 95, and the taper is 0 at both ends. Zone 0 is
            // strongest in the middle, 1 in the dark, 2 in the light, and 3 acts at all
            // lightnesses. At L 72.5 u is 0.5, the taper is 0.9375, and zones 0 and 2 count half
            // each.
            const double u = std::clamp((L - 50) / 45, -1.0, 1.0);
            const double taper = 1 - u * u * u * u;
            const double w[4] = {1 - std::fabs(u), std::max(-u, 0.0), std::max(u, 0.0), 1.0};
            for (int z = 0; z < 4; ++z) {
                a += taper * w[z] * m_balance[z][0];
                b += taper * w[z] * m_balance[z][1];
            }
        }
        lab[0] = L, lab[1] = a, lab[2] = b;
    }

private:
    std::optional<MonotoneCurve> m_lightness, m_saturation;
    double m_contrast = 50, m_tone = 50, m_chroma = 50, m_gamma = 1;
    double m_balance[4][2] = {};
    bool m_anyBalance = false;
};

bool InputCurvesInForce(const IntentEdits& e)
{
    return std::any_of(e.input.begin(), e.input.end(), [](const EditCurve& c) { return !IsIdentity(c); });
}

// Tone and balance: the edits a link applies between its two profiles.
bool ToneInForce(const IntentEdits& e)
{
    // 50 is the neutral position of all three sliders.
    if (e.tone[0] != 50 || e.tone[1] != 50 || e.tone[2] != 50)
        return true;
    for (const auto& z : e.balance)
        if (z[0] != 0 || z[1] != 0)
            return true;
    return false;
}

bool LabSideInForce(const IntentEdits& e) { return InputCurvesInForce(e) || ToneInForce(e); }

bool OutputInForce(const IntentEdits& e)
{
    return std::any_of(e.output.begin(), e.output.end(), [](const EditCurve& c) { return !IsIdentity(c); });
}

// Gray points, colour edits and selective edits of a printer profile change its inverse tables in
// each mode. For curves and tone the mode decides which side carries them.
bool InverseSideInForce(const IntentEdits& e) { return !e.gray.empty() || !e.colors.empty() || !e.selective.empty(); }

// The range picture's falloff: exp(-(alpha(LR) dL^2 + alpha(2.55 CR) r^2)),
// 5 % on the circle the selective dialog draws, cut smoothly to zero at
// the lightness range.
double RangeAlpha(double x) { return x > 0 ? 37346.653425 / (x * x * x) * 0.00008 : 1e12; }

double SelectiveWeight(const EditSelective& s, const double* lab)
{
    const double dL = std::fabs(lab[0] - s.desired[0]);
    // A range of zero switches the edit off entirely; the constructor of InverseEvaluator tests
    // for that by asking for the weight at the desired colour itself, which is otherwise 1.
    if (s.lightnessRange <= 0 || s.colorRange <= 0 || dL >= s.lightnessRange)
        return 0;
    // Squared distance in a and b. With a lightness range of 10, a colour 5 away in L and equal in
    // a and b gets exp(-0.075) = 0.93 times Bell(0.5) = 0.56, so about 0.52 of the shift.
    const double r2 = (lab[1] - s.desired[1]) * (lab[1] - s.desired[1]) + (lab[2] - s.desired[2]) * (lab[2] - s.desired[2]);
    return std::exp(-RangeAlpha(s.lightnessRange) * dL * dL - RangeAlpha(2.55 * s.colorRange) * r2) *
           Bell(dL / s.lightnessRange);
}

void ApplySelective(const IntentEdits& e, double* lab)
{
    // The weights are all taken at the incoming colour and the shifts are added at the end. So one
    // edit does not see another's shift, and their order in the list has no effect.
    double shift[3] = {};
    for (const EditSelective& s : e.selective) {
        const double w = SelectiveWeight(s, lab);
        for (int k = 0; k < 3; ++k)
            shift[k] += w * (s.printed[k] - s.desired[k]);
    }
    for (int k = 0; k < 3; ++k)
        lab[k] += shift[k];
}

// E^-1 of the Lab-side edits, by fixed-point steps.
void InvertLabSide(const LabSideEdit& apply, double* lab)
{
    const double target[3] = {lab[0], lab[1], lab[2]};
    double x[3] = {lab[0], lab[1], lab[2]};
    // Each step moves x by what the edited x still lacks of the target. If the edits just add 5 to
    // a, the first step reaches the answer and the second confirms it. It ends when the largest
    // error is below 1e-4 or after 40 steps; the last estimate is used in either case.
    for (int it = 0; it < 40; ++it) {
        double y[3] = {x[0], x[1], x[2]};
        apply(y);
        double err = 0;
        for (int k = 0; k < 3; ++k) {
            x[k] += target[k] - y[k];
            err = std::max(err, std::fabs(target[k] - y[k]));
        }
        x[0] = std::clamp(x[0], 0.0, 100.0);
        if (err < 1e-4)
            break;
    }
    lab[0] = x[0], lab[1] = x[1], lab[2] = x[2];
}

// How one inverse table is made.
struct InverseRecipe
{
    // Filled by Recipe from the edit mode and the form. labSide and output go together, and
    // inverted stands in their place; BeforeColorEdits carries them out.
    bool labSide = false;    // curves, tone, balance before the table
    bool output = false;     // output curves after it
    bool inverted = false;   // the inverse of both instead (mode 1, saving)
    bool colorEdits = true;  // colour edits and gray ramp
    bool grayRamp = true;
    // Not owned: the edit must outlive the evaluator. PreviewColorEdit points it at a local
    // variable.
    const EditColor* maskOnly = nullptr; // colour-edit reach preview
    double maskRanges[2] = {};
};

// A colour the rebuilt table must give exactly: a colour edit's source, or
// a gray-ramp point.
struct Constraint
{
    double lab[3];
    std::vector<double> want;
    // One of the three is an index into its own list and the others are -1. Adjust uses this to
    // find the correction that belongs to the constraint.
    int color = -1, gray = -1, selective = -1;
};

// Computes the device values of a rebuilt inverse table. The constructor stores, for each edit,
// the difference between the wanted device values and those without it; Eval adds these
// differences, weighted by distance, to what the base table gives. BuildInverse then enlarges them
// through Adjust until the interpolated table meets the constraints. It keeps references to the
// edits and the table, which must both outlive it.
class InverseEvaluator
{
public:
    InverseEvaluator(const IntentEdits& e, const Table& t, PcsCoding coding, InverseRecipe recipe)
        : m_e(e), m_t(t), m_coding(coding), m_recipe(recipe), m_labSide(e)
    {
        // The output curves have to be in place before the constraints, because their starting
        // values come from BeforeColorEdits, which uses them.
        for (const auto& c : e.output) {
            const MonotoneCurve curve(c.xy);
            m_out.push_back(IsIdentity(c) ? std::nullopt : std::optional<MonotoneCurve>(curve));
            if (recipe.inverted)
                m_outInverse.emplace_back(curve);
        }
        // Gray points reach neutral colours only: nodes a grid step short of
        // chroma 20, so colours from chroma 20 on interpolate unmoved nodes.
        const double step = t.grid.size() > 1 ? 255.0 / (t.grid[1] - 1) : 16;
        // With 33 points on the a axis a step is 255 / 32 = 7.97 and the reach 12.03. With 11
        // points the step of 25.5 is more than 20, so the minimum of 2 applies.
        m_grayReach = std::max(2.0, 20.0 - step);
        // A selective edit's desired colour prints as its printed one where
        // the table's nodes fall: a correction on the nodes of the cell round
        // the desired colour makes up what the interpolation loses.
        m_cell[0] = t.grid.size() > 0 ? 100.0 / (t.grid[0] - 1) : 6;
        m_cell[1] = t.grid.size() > 1 ? 255.0 / (t.grid[1] - 1) : 16;
        for (std::size_t i = 0; i < e.selective.size(); ++i) {
            const EditSelective& sel = e.selective[i];
            // An edit without effect gets no constraint. If the list of corrections exists, its
            // place there stays empty and Eval passes over it.
            if (SelectiveWeight(sel, sel.desired) <= 0)
                continue;
            // Asks for the device values that the printed colour would give without selective
            // shifts. The desired colour must then yield the same numbers.
            Constraint k{{sel.desired[0], sel.desired[1], sel.desired[2]}, BeforeColorEdits(sel.printed, false),
                         -1, -1, int(i)};
            // Sized by the list of edits and not by the constraints, so that index i means the
            // same edit in both.
            m_selectiveDelta.resize(e.selective.size());
            m_selectiveDelta[i].assign(k.want.size(), 0.0);
            m_constraints.push_back(std::move(k));
        }
        if (recipe.colorEdits)
            for (std::size_t i = 0; i < e.colors.size(); ++i) {
                const EditColor& c = e.colors[i];
                // at holds the device values without colour edits and becomes the difference to
                // the target. At the source the weight is 1, so adding the difference gives the
                // target.
                std::vector<double> at = BeforeColorEdits(c.source);
                Constraint k{{c.source[0], c.source[1], c.source[2]}, c.target, int(i), -1};
                k.want.resize(at.size(), 0.0);
                for (std::size_t j = 0; j < at.size(); ++j)
                    at[j] = k.want[j] - at[j];
                m_colorDelta.push_back(std::move(at));
                m_constraints.push_back(std::move(k));
            }
        if (recipe.grayRamp && !e.gray.empty()) {
            const int n = GrayCount();
            // Comes after the colour edits, because Original includes them and needs their
            // differences ready.
            m_grayDelta.assign(std::size_t(n), std::vector<double>(std::size_t(t.outputs), 0.0));
            for (int i = 0; i < n; ++i) {
                // Unedited points become constraints too, so a change to one gray point does not
                // drag its neighbours along. With 33 points, point 16 stands at L = 50.
                Constraint k{{100.0 * i / std::max(1, n - 1), 0, 0}, Original(i), -1, i};
                for (const auto& [index, values] : e.gray)
                    if (index == i) {
                        for (std::size_t j = 0; j < k.want.size() && j < values.size(); ++j)
                            m_grayDelta[std::size_t(i)][j] = values[j] - k.want[j];
                        k.want = values;
                    }
                m_constraints.push_back(std::move(k));
            }
        }
    }

    // The ramp has one point per lightness node of the table, so its size follows the profile's
    // grid.
    int GrayCount() const { return m_t.grid.empty() ? 0 : int(m_t.grid[0]); }

    // The ramp point's colour with every edit but the ramp's.
    std::vector<double> Original(int index) const
    {
        const double lab[3] = {100.0 * index / std::max(1, GrayCount() - 1), 0, 0};
        std::vector<double> d = BeforeColorEdits(lab);
        AddColorEdits(lab, d);
        return d;
    }

    const std::vector<Constraint>& Constraints() const { return m_constraints; }

    // Moves a constraint's correction by step (device units).
    void Adjust(const Constraint& c, const std::vector<double>& step)
    {
        auto& d = c.color >= 0       ? m_colorDelta[std::size_t(c.color)]
                  : c.selective >= 0 ? m_selectiveDelta[std::size_t(c.selective)]
                                     : m_grayDelta[std::size_t(c.gray)];
        for (std::size_t j = 0; j < d.size() && j < step.size(); ++j)
            d[j] += step[j];
    }

    std::vector<double> operator()(const double* lab0) const
    {
        std::vector<double> d(std::size_t(m_t.outputs));
        Eval(lab0, d.data());
        return d;
    }

    // The table's outputs (0..1) for a Lab colour.
    void Eval(const double* lab0, double* d) const
    {
        // Starts with the base table after the Lab-side edits, then adds the selective
        // corrections, the colour edits and the gray ramp. Their weights are taken at the colour
        // asked for, lab0, and not at the shifted or masked one, so each edit acts round the place
        // where the user put it.
        double lab[3] = {lab0[0], lab0[1], lab0[2]};
        if (m_recipe.maskOnly) {
            // The reach widened by a cell: the edit's table reaches that far
            // between the nodes.
            const double* at = m_recipe.maskOnly->source;
            const double dL = std::max(0.0, std::fabs(lab[0] - at[0]) - m_cell[0]);
            const double dab = std::max(0.0, std::hypot(lab[1] - at[1], lab[2] - at[2]) - m_cell[1] * std::sqrt(2.0));
            const double w = Plateau(dL / Reach(m_recipe.maskRanges[0])) * Plateau(dab / Reach(m_recipe.maskRanges[1]));
            // Outside the reach a and b fade to zero while L stays, so the preview prints the
            // colours that the edit leaves alone as greys.
            lab[1] *= w;
            lab[2] *= w;
        }
        const std::size_t outputs = std::size_t(m_t.outputs);
        BeforeColorEdits(lab, true, d);
        for (std::size_t i = 0; i < m_selectiveDelta.size(); ++i) {
            if (m_selectiveDelta[i].empty())
                continue;
            const double* at = m_e.selective[i].desired;
            // Full strength within 30 % of a cell from the desired colour and none a whole cell
            // away, on each axis separately. With 33 points a cell is 3.125 in L and 7.97 in a and
            // b.
            const double w = Plateau(std::fabs(lab0[0] - at[0]) / m_cell[0]) *
                             Plateau(std::fabs(lab0[1] - at[1]) / m_cell[1]) *
                             Plateau(std::fabs(lab0[2] - at[2]) / m_cell[1]);
            for (std::size_t k = 0; w > 0 && k < outputs; ++k)
                d[k] += w * m_selectiveDelta[i][k];
        }
        AddColorEdits(lab0, d);
        if (!m_grayDelta.empty()) {
            // Depends on chroma alone: neutral colours take the whole ramp correction, and it dies
            // out at m_grayReach.
            const double w = Bell(std::hypot(lab0[1], lab0[2]) / m_grayReach);
            if (w > 0) {
                const int n = GrayCount();
                const double u = std::clamp(lab0[0] / 100.0, 0.0, 1.0) * (n - 1);
                // L 51 with 33 points gives u = 16.32, so points 16 and 17 are mixed with shares
                // of 0.68 and 0.32. Stopping at n - 2 lets L = 100 use the last point with f = 1.
                const int i = std::min(n - 2, int(u));
                const double f = u - i;
                for (std::size_t k = 0; k < outputs; ++k)
                    d[k] += w * ((1 - f) * m_grayDelta[std::size_t(i)][k] + f * m_grayDelta[std::size_t(i + 1)][k]);
            }
        }
        // Cut to 0..1 after the corrections have been added, so that overlapping ones may balance
        // each other first.
        for (std::size_t k = 0; k < outputs; ++k)
            d[k] = std::clamp(d[k], 0.0, 1.0);
    }

private:
    std::vector<double> BeforeColorEdits(const double* lab0, bool selective = true) const
    {
        std::vector<double> d(std::size_t(m_t.outputs));
        BeforeColorEdits(lab0, selective, d.data());
        return d;
    }

    // The chain up to the colour edits: selective shift, Lab-side edits, base table, output
    // curves. selective = false leaves out the first step; the constructor uses this to learn what
    // the printed colour gives by itself.
    void BeforeColorEdits(const double* lab0, bool selective, double* d) const
    {
        double lab[3] = {lab0[0], lab0[1], lab0[2]};
        if (selective)
            ApplySelective(m_e, lab);
        if (m_recipe.labSide)
            m_labSide(lab);
        // In this recipe the forward table carries the curves and tone. The inverse table has to
        // undo them, Lab side before the lookup and output curves after it, so that going there
        // and back still returns the same colour.
        if (m_recipe.inverted)
            InvertLabSide(m_labSide, lab);
        float in[3], out[16] = {};
        m_coding.Encode(lab, in);
        m_t.eval(in, out);
        for (std::size_t k = 0; k < std::size_t(m_t.outputs); ++k) {
            double v = std::clamp(double(out[k]), 0.0, 1.0);
            if (m_recipe.output && k < m_out.size() && m_out[k])
                v = (*m_out[k])(v);
            if (m_recipe.inverted && k < m_outInverse.size())
                v = m_outInverse[k](v);
            d[k] = v;
        }
    }

    void AddColorEdits(const double* lab, std::vector<double>& d) const { AddColorEdits(lab, d.data()); }
    void AddColorEdits(const double* lab, double* d) const
    {
        // Strength is the product of two plateaus, one over lightness and one over a and b. With a
        // lightness range of 20 the edit is full up to 6 away and gone at 20. Edits that overlap
        // add up.
        for (std::size_t i = 0; i < m_colorDelta.size(); ++i) {
            const EditColor& c = m_e.colors[i];
            const double w = Plateau(std::fabs(lab[0] - c.source[0]) / Reach(c.lightnessRange)) *
                             Plateau(std::hypot(lab[1] - c.source[1], lab[2] - c.source[2]) / Reach(c.colorRange));
            if (w > 0)
                for (std::size_t k = 0; k < std::size_t(m_t.outputs) && k < m_colorDelta[i].size(); ++k)
                    d[k] += w * m_colorDelta[i][k];
        }
    }

    const IntentEdits& m_e;
    const Table& m_t;
    PcsCoding m_coding;
    InverseRecipe m_recipe;
    LabSideEdit m_labSide;
    double m_grayReach = 20;
    double m_cell[2] = {};
    std::vector<std::vector<double>> m_selectiveDelta;
    std::vector<std::optional<MonotoneCurve>> m_out; // none: the identity
    std::vector<InverseCurve> m_outInverse;
    std::vector<std::vector<double>> m_colorDelta;
    std::vector<std::vector<double>> m_grayDelta;
    std::vector<Constraint> m_constraints;
};

// The two profiles a device link joins ('SRCS'), with the transforms its
// edits use: source device -> Lab, Lab -> destination device (relative
// colorimetric) and destination device -> Lab per intent. Transforms are
// uncached, so workers share them.
class LinkEnds
{
public:
    LinkEnds() = default;
    LinkEnds(const LinkEnds&) = delete;
    LinkEnds& operator=(const LinkEnds&) = delete;
    ~LinkEnds()
    {
        // Handles that a failed Open did not reach are still null and are skipped, so a
        // half-opened object can be destroyed as well.
        for (cmsHTRANSFORM x : {m_toLab, m_toDestination, m_back[0], m_back[1], m_back[2]})
            if (x)
                cmsDeleteTransform(x);
        for (cmsHPROFILE h : {m_source, m_destination, m_lab})
            if (h)
                cmsCloseProfile(h);
    }

    bool Open(cmsContext ctx, const LinkSources& s, std::uint32_t inputSpace, std::uint32_t outputSpace,
              std::string* why)
    {
        // The source's bytes are kept because BuildLinkPreview rewrites that profile into the
        // preview.
        m_sourceBytes = s.source;
        m_source = cmsOpenProfileFromMemTHR(ctx, s.source.data(), cmsUInt32Number(s.source.size()));
        m_destination = cmsOpenProfileFromMemTHR(ctx, s.destination.data(), cmsUInt32Number(s.destination.size()));
        m_lab = cmsCreateLab4ProfileTHR(ctx, nullptr);
        if (!m_source || !m_destination || !m_lab) {
            *why = "the profiles the link joins ('SRCS') cannot be read";
            return false;
        }
        // The link's node values go straight into these profiles' transforms, so both ends must
        // have exactly the link's colour spaces.
        if (std::uint32_t(cmsGetColorSpace(m_source)) != inputSpace ||
            std::uint32_t(cmsGetColorSpace(m_destination)) != outputSpace) {
            *why = "the profiles the link joins ('SRCS') do not match its colour spaces";
            return false;
        }
        // Two bytes per channel and no floating point: the three conversion methods below
        // translate between 0..1 and these 16-bit numbers.
        m_in = cmsFormatterForColorspaceOfProfile(m_source, 2, FALSE);
        m_out = cmsFormatterForColorspaceOfProfile(m_destination, 2, FALSE);
        m_inChannels = int(cmsChannelsOf(cmsGetColorSpace(m_source)));
        m_outChannels = int(cmsChannelsOf(cmsGetColorSpace(m_destination)));
        const cmsUInt32Number flags = cmsFLAGS_NOCACHE;
        m_toLab = cmsCreateTransformTHR(ctx, m_source, m_in, m_lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
        m_toDestination =
            cmsCreateTransformTHR(ctx, m_lab, TYPE_Lab_DBL, m_destination, m_out, INTENT_RELATIVE_COLORIMETRIC, flags);
        // One transform back to Lab for each of the intents 0 to 2, so the preview can show a
        // table through the forward side of its own intent.
        for (int i = 0; i < 3; ++i)
            m_back[i] = cmsCreateTransformTHR(ctx, m_destination, m_out, m_lab, TYPE_Lab_DBL, cmsUInt32Number(i), flags);
        if (!m_toLab || !m_toDestination || !m_back[0] || !m_back[1] || !m_back[2]) {
            *why = "the profiles the link joins ('SRCS') cannot convert colours";
            return false;
        }
        return true;
    }

    void SourceLab(const float* device, double* lab) const
    {
        // Room for 16 channels, while InitLink lets at most 8 through. The rounding matches the
        // 16-bit format that the transform was created with.
        cmsUInt16Number in[16];
        for (int k = 0; k < m_inChannels; ++k)
            in[k] = cmsUInt16Number(std::lround(std::clamp(double(device[k]), 0.0, 1.0) * 65535.0));
        cmsDoTransform(m_toLab, in, lab, 1);
    }
    void Destination(const double* lab, double* device) const
    {
        cmsUInt16Number out[16] = {};
        cmsDoTransform(m_toDestination, lab, out, 1);
        for (int k = 0; k < m_outChannels; ++k)
            device[k] = out[k] / 65535.0;
    }
    void DestinationLab(int intent, const float* device, double* lab) const
    {
        cmsUInt16Number in[16];
        for (int k = 0; k < m_outChannels; ++k)
            in[k] = cmsUInt16Number(std::lround(std::clamp(double(device[k]), 0.0, 1.0) * 65535.0));
        cmsDoTransform(m_back[intent], in, lab, 1);
    }

    cmsHPROFILE Source() const { return m_source; }
    cmsHPROFILE DestinationProfile() const { return m_destination; }
    const std::vector<std::uint8_t>& SourceBytes() const { return m_sourceBytes; }

private:
    std::vector<std::uint8_t> m_sourceBytes;
    cmsHPROFILE m_source = nullptr, m_destination = nullptr, m_lab = nullptr;
    cmsHTRANSFORM m_toLab = nullptr, m_toDestination = nullptr, m_back[3] = {};
    cmsUInt32Number m_in = 0, m_out = 0;
    int m_inChannels = 0, m_outChannels = 0;
};

// One node of an edited link: input curves on its device values, tone,
// balance and selective edits in the Lab between its two profiles (their
// change carried to the destination's values), output curves last.
void EditedLinkNode(const IntentEdits& e, const LabSideEdit& tone, const Table& t, const LinkEnds& ends,
                    const std::vector<MonotoneCurve>& in, const std::vector<MonotoneCurve>& out, bool labSide,
                    const float* node, float* result)
{
    // The input curves come first, and both the link's own table and the source's Lab see the
    // curved values.
    float device[16];
    for (int k = 0; k < t.inputs; ++k)
        device[k] = std::size_t(k) < in.size() ? float(in[std::size_t(k)](node[k])) : node[k];
    float o[16] = {};
    t.eval(device, o);
    double d[16];
    for (int k = 0; k < t.outputs; ++k)
        d[k] = o[k];
    if (labSide) {
        double lab[3], edited[3];
        ends.SourceLab(device, lab);
        std::copy(lab, lab + 3, edited);
        // Selective shift before tone and balance, the same order as in a printer profile's
        // inverse tables.
        ApplySelective(e, edited);
        tone(edited);
        // A colour that no edit moves keeps the link's own numbers and is spared two conversions.
        if (edited[0] != lab[0] || edited[1] != lab[1] || edited[2] != lab[2]) {
            double before[16] = {}, after[16] = {};
            ends.Destination(lab, before);
            ends.Destination(edited, after);
            // The change is added to the link's result and does not replace it, so the link's own
            // separation survives. If the link gives 0.40 where the destination profile goes from
            // 0.30 to 0.35, the node becomes 0.45.
            for (int k = 0; k < t.outputs; ++k)
                d[k] += after[k] - before[k];
        }
    }
    for (int k = 0; k < t.outputs; ++k) {
        double v = std::clamp(d[k], 0.0, 1.0);
        if (std::size_t(k) < out.size())
            v = out[std::size_t(k)](v);
        result[k] = float(std::clamp(v, 0.0, 1.0));
    }
}

// Re-samples a table: each node, given by its index on every axis, goes
// through f, which writes outputs in 0..1.
PipelinePtr ResampleNodes(cmsContext ctx, const Table& t, const std::function<void(const std::uint32_t*, float*)>& f,
                          const CmsCancelToken& cancel = nullptr)
{
    std::size_t nodes = 1;
    for (cmsUInt32Number g : t.grid)
        nodes *= g;
    // The nodes go straight into the table stage the pipeline will hold.
    struct StageFree
    {
        void operator()(cmsStage* s) const { cmsStageFree(s); }
    };
    std::unique_ptr<cmsStage, StageFree> clut(cmsStageAllocCLut16bitGranular(
        ctx, t.grid.data(), cmsUInt32Number(t.inputs), cmsUInt32Number(t.outputs), nullptr));
    auto* table = clut ? static_cast<_cmsStageCLutData*>(cmsStageData(clut.get())) : nullptr;
    // The count is compared with what the loop below will write, so each index it forms lies
    // inside the table.
    if (!table || !table->Tab.T || table->HasFloatValues || table->nEntries != nodes * std::size_t(t.outputs))
        return nullptr;
    cmsUInt16Number* values = table->Tab.T;
    BuildMonitor monitor(nullptr, cancel);
    constexpr std::size_t kChunk = 256; // small enough for a prompt cancel
    // Tables up to a 33-grid of three inputs take a few milliseconds: starting
    // and ending threads for them costs more than it gains.
    constexpr std::size_t kOnOneThread = 40000;
    // Rounded up: 35937 nodes make 141 chunks, the last of them partly filled.
    const std::size_t chunks = (nodes + kChunk - 1) / kChunk;
    // Each chunk writes to nodes of its own, so chunks can run side by side. f is then called from
    // several threads at once and may only read what it shares.
    const auto sample = [&](std::size_t chunk) {
        std::uint32_t index[16];
        float out[16];
        for (std::size_t n = chunk * kChunk; n < std::min(nodes, (chunk + 1) * kChunk); ++n) {
            // Splits the node number into one index per axis with the last axis running fastest,
            // which is the order Little CMS stores a table in. On a 33-grid of three inputs node
            // 35 is (0, 1, 2).
            std::size_t rest = n;
            for (int k = t.inputs - 1; k >= 0; --k) {
                const cmsUInt32Number g = t.grid[std::size_t(k)];
                index[k] = std::uint32_t(rest % g);
                rest /= g;
            }
            f(index, out);
            for (int k = 0; k < t.outputs; ++k)
                values[n * std::size_t(t.outputs) + std::size_t(k)] =
                    cmsUInt16Number(std::lround(std::clamp(double(out[k]), 0.0, 1.0) * 65535.0));
        }
    };
    bool done = true;
    if (nodes <= kOnOneThread) {
        for (std::size_t c = 0; c < chunks && done; ++c) {
            // A cancel is looked for before each chunk and once more after the last, and a
            // cancelled run returns null in place of a half-filled table.
            done = !monitor.Cancelled();
            if (done)
                sample(c);
        }
        done = done && !monitor.Cancelled();
    } else {
        done = monitor.ParallelFor(chunks, sample, 0, 100);
    }
    if (!done)
        return nullptr;
    PipelinePtr lut(cmsPipelineAlloc(ctx, cmsUInt32Number(t.inputs), cmsUInt32Number(t.outputs)));
    if (!lut)
        return nullptr;
    // Builds identity curves of 256 entries, i * 257. The result is then the curves, table, curves
    // shape that EncodeLut16 expects. The stage holds its own copies, so the curves are freed
    // here.
    auto curves = [&](int n) {
        std::vector<cmsToneCurve*> c;
        cmsUInt16Number ramp[256];
        for (int i = 0; i < 256; ++i)
            ramp[i] = cmsUInt16Number(i * 257);
        for (int i = 0; i < n; ++i)
            c.push_back(cmsBuildTabulatedToneCurve16(ctx, 256, ramp));
        cmsStage* s = cmsStageAllocToneCurves(ctx, cmsUInt32Number(n), c.data());
        for (cmsToneCurve* x : c)
            cmsFreeToneCurve(x);
        return s;
    };
    std::unique_ptr<cmsStage, StageFree> pre(curves(t.inputs)), post(curves(t.outputs));
    if (!pre || !post)
        return nullptr;
    // The pipeline takes each stage (a refused shape still leaves it in its list).
    for (auto* stage : {&pre, &clut, &post})
        if (!cmsPipelineInsertStage(lut.get(), cmsAT_END, stage->release()))
            return nullptr;
    return lut;
}

// Re-samples a table: node values in the table's input encoding go through
// f, which writes outputs in 0..1.
PipelinePtr Resample(cmsContext ctx, const Table& t, const std::function<void(const float*, float*)>& f,
                     const CmsCancelToken& cancel = nullptr)
{
    // Prepares each axis's values once. They are rounded to whole 16-bit steps as Little CMS
    // places its nodes: with 33 points the second is 2048 / 65535 and not 2047.97 / 65535.
    std::vector<std::vector<float>> values(t.grid.size());
    for (std::size_t k = 0; k < t.grid.size(); ++k)
        for (cmsUInt32Number i = 0; i < t.grid[k]; ++i)
            values[k].push_back(float(std::floor(double(i) * 65535.0 / double(t.grid[k] - 1) + 0.5) / 65535.0));
    return ResampleNodes(
        ctx, t,
        [&](const std::uint32_t* index, float* out) {
            float in[16];
            for (std::size_t k = 0; k < values.size(); ++k)
                in[k] = values[k][index[k]];
            f(in, out);
        },
        cancel);
}

// ---- validation ------------------------------------------------------------------------

HRESULT CheckCurve(std::int32_t count, const double* points)
{
    // The points are pairs of x and y. x must rise strictly because MonotoneCurve divides by the
    // distances; y may go up or down, and the curve need not start at 0 or end at 1.
    if (!points)
        return CmsFail(E_POINTER, "no curve points");
    if (count < 2 || count > 255)
        return CmsFail(E_INVALIDARG, "a curve has 2 to 255 points, not " + std::to_string(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1)
            return CmsFail(E_INVALIDARG, "curve point " + std::to_string(i) + " lies outside 0..1");
        if (i > 0 && !(x > points[2 * i - 2]))
            return CmsFail(E_INVALIDARG, "curve point " + std::to_string(i) + ": x must increase");
    }
    return S_OK;
}

HRESULT CheckLab(const ColorValue* v, const char* what) { return CheckLabColor(v, what); }

HRESULT CheckRange(double v, double most, const char* what)
{
    // NaN and infinity fail in the first test; comparisons alone would let a NaN pass.
    if (!std::isfinite(v) || v < 0 || v > most)
        return CmsFail(E_INVALIDARG, std::string(what) + " must lie in 0.." + std::to_string(int(most)));
    return S_OK;
}

HRESULT CheckName(const char16_t* name, std::u16string* out)
{
    // A null name is allowed and means an empty one.
    if (!name) {
        out->clear();
        return S_OK;
    }
    std::size_t n = 0;
    while (name[n] && n <= kMaxName)
        ++n;
    if (n > kMaxName)
        return CmsFail(E_INVALIDARG, "a name holds at most 4096 characters");
    out->assign(name, n);
    return S_OK;
}

// Hands out a block the caller keeps; count is the number of points, half the number of doubles in
// it.
HRESULT GiveCurve(const EditCurve& c, std::int32_t* count, double** points)
{
    auto* p = static_cast<double*>(CmsTaskAlloc(c.xy.size() * sizeof(double)));
    if (!p)
        return CmsFail(E_OUTOFMEMORY, "out of memory for a curve");
    std::copy(c.xy.begin(), c.xy.end(), p);
    *count = std::int32_t(c.xy.size() / 2);
    *points = p;
    return S_OK;
}

// ---- the object ------------------------------------------------------------------------

class EditObject final
    : public CmsInterfaceMap<CmsInterfaceEntry<ICmsEditObject, IID_ICmsEditObject>,
                             CmsInterfaceEntry<ICmsCurveEdit, IID_ICmsCurveEditInverse>,
                             CmsInterfaceVia<ICmsCurveEdit, IID_ICmsCurveEditBoth, ICmsCurveEdit>,
                             CmsInterfaceVia<ICmsCurveEdit, IID_ICmsCurveEditForward, ICmsCurveEdit>,
                             CmsInterfaceEntry<ICmsToneEdit, IID_ICmsToneEdit>,
                             CmsInterfaceEntry<ICmsToneEditForward, IID_ICmsToneEditForward>,
                             CmsInterfaceEntry<ICmsColorBalance, IID_ICmsColorBalance>,
                             CmsInterfaceEntry<ICmsGrayRamp, IID_ICmsGrayRamp>,
                             CmsInterfaceEntry<ICmsColorEdits, IID_ICmsColorEdits>,
                             CmsInterfaceEntry<ICmsSelectiveEdits, IID_ICmsSelectiveEdits>,
                             CmsInterfaceEntry<ICmsProfileModel, IID_ICmsProfileModel>,
                             CmsInterfaceEntry<ICmsLinkPreview, IID_ICmsLinkPreview>>
{
public:
    // mode is 0 for the inverse side, 1 for both and 2 for the forward side, as CreateEditObject
    // translates the option. Init must succeed before any other method is used, since it sets
    // m_base and the channel counts.
    EditObject(std::shared_ptr<LcmsContext> context, int mode) : m_context(std::move(context)), m_mode(mode) {}

    HRESULT Init(ICmsProfileObject* profile)
    {
        CmsPtr<ICmsLcmsProfile> lcms;
        if (FAILED(CmsQueryRequired(profile, IID_ICmsLcmsProfile, lcms)))
            return CmsFail(E_INVALIDARG, "the profile is not one the engine opened");
        std::vector<std::uint8_t> image = lcms->ImageBytes();
        std::vector<TagEntry> dir;
        if (!ReadDirectory(image, &dir))
            return CmsFail(E_INVALIDARG, "the profile's tag table is damaged");
        // Header bytes 12, 16 and 20 hold the class, the colour space and the connection space.
        const std::uint32_t cls = BE32(image.data() + 12);
        m_space = BE32(image.data() + 16);
        const std::uint32_t pcs = BE32(image.data() + 20);
        auto has = [&](std::uint32_t sig) {
            return std::any_of(dir.begin(), dir.end(), [&](const TagEntry& t) { return t.sig == sig; });
        };
        if (cls == cmsSigLinkClass)
            return InitLink(std::move(image), dir);
        if (cls != cmsSigOutputClass)
            return CmsFail(E_INVALIDARG, "only printer profiles and device links can be edited, not class '" +
                                             SignatureText(cls) + "'");
        if (pcs != cmsSigLabData && pcs != cmsSigXYZData)
            return CmsFail(E_INVALIDARG, "the profile's connection space is neither Lab nor XYZ");
        m_channels = int(cmsChannelsOf(cmsColorSpaceSignature(m_space)));
        if (m_space == cmsSigGrayData || m_channels < 3 || m_channels > 8)
            return CmsFail(E_INVALIDARG, "colour space '" + SignatureText(m_space) + "' cannot be edited");
        m_kind = DeviceKind(m_space, m_channels);
        m_xyz = pcs == cmsSigXYZData;
        // An inverse table is needed in each mode, because gray points and colour edits act on it.
        // The modes that also put curves into the forward tables need one of those as well.
        if (!has(kB2A0) || ((m_mode != 0) && !has(kA2B0)))
            return CmsFail(E_INVALIDARG, "the profile has no tables to edit");
        // The edits are made neutral first, with curve counts that depend on the channels just
        // read. RestoreSaved replaces them if the profile holds edits that fit, and otherwise they
        // stay as set here.
        for (auto& e : m_edits)
            ResetEdits(e);
        RestoreSaved(std::move(image));
        return S_OK;
    }

    HRESULT InitLink(std::vector<std::uint8_t> image, const std::vector<TagEntry>& dir)
    {
        const auto srcs = RawTag(image, CmsSignature::SrcsTag);
        if (!srcs)
            return CmsFail(E_INVALIDARG, "a device link without its source data ('SRCS') cannot be edited");
        // A link has tables in one direction, so there is no second side on which to put the
        // curves.
        if (m_mode != 0)
            return CmsFail(E_INVALIDARG, "a device link is edited on its inverse side only (option 0x1003)");
        // In a device link the connection-space field of the header names the output colour space.
        const std::uint32_t out = BE32(image.data() + 20);
        m_channels = int(cmsChannelsOf(cmsColorSpaceSignature(m_space)));
        m_outChannels = int(cmsChannelsOf(cmsColorSpaceSignature(out)));
        if (m_channels < 1 || m_channels > 8 || m_outChannels < 1 || m_outChannels > 8 ||
            m_space == cmsSigLabData || m_space == cmsSigXYZData || out == cmsSigLabData || out == cmsSigXYZData)
            return CmsFail(E_INVALIDARG, "a link from '" + SignatureText(m_space) + "' to '" + SignatureText(out) +
                                             "' cannot be edited");
        if (std::none_of(dir.begin(), dir.end(), [](const TagEntry& t) { return t.sig == kA2B0; }))
            return CmsFail(E_INVALIDARG, "the link has no tables to edit");
        LinkSources sources;
        std::string why;
        if (!ReadSrcs(srcs->data(), srcs->size(), &sources, &why))
            return CmsFail(E_INVALIDARG, "the link's source data ('SRCS') are damaged: " + why);
        // m_link has to be set before ResetEdits, because the number of input curves depends on
        // it: one per channel for a link, two for a printer profile.
        m_link = std::make_unique<LinkEnds>();
        if (!m_link->Open(m_context->Get(), sources, m_space, out, &why))
            return CmsFail(E_INVALIDARG, why);
        // Colours of a link are given in its output space, so the kind comes from there.
        m_kind = DeviceKind(out, m_outChannels);
        for (auto& e : m_edits)
            ResetEdits(e);
        RestoreSaved(std::move(image));
        return S_OK;
    }

    // ---- ICmsEditObject
    HRESULT GetEditedProfile(std::int32_t form, ICmsProfileObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Form 0 shows the edits at work. Form 1 is the one to save: it carries the 'EDTS' tag,
        // and in mode 1 its inverse tables undo what the forward tables do.
        if (form != 0 && form != 1)
            return CmsFail(E_INVALIDARG, "the edited profile has forms 0 and 1, not " + std::to_string(form));
        IccTagChanges changes;
        {
            // The tables are made under the lock, while the profile object is created after it
            // from a change list that belongs to this call.
            std::lock_guard lock(m_mutex);
            const HRESULT hr = FormChangesLocked(form, &changes);
            if (FAILED(hr))
                return hr;
        }
        ICmsEditableProfile* p = nullptr;
        const HRESULT made = CreateProfileOverlay(m_context, m_base, std::move(changes), true, &p);
        if (FAILED(made))
            return made;
        *out = p;
        return S_OK;
    }
    HRESULT GetProfile(ICmsProfileObject** out) override { return GetEditedProfile(0, out); }

    // ---- curves
    HRESULT GetInputCurve(std::int32_t intent, std::int32_t channel, std::int32_t* count, double** points) override
    {
        return GetCurve(intent, channel, false, count, points);
    }
    HRESULT SetInputCurve(std::int32_t intent, std::int32_t channel, std::int32_t count, const double* points) override
    {
        return SetCurve(intent, channel, false, count, points);
    }
    HRESULT GetOutputCurve(std::int32_t intent, std::int32_t channel, std::int32_t* count, double** points) override
    {
        return GetCurve(intent, channel, true, count, points);
    }
    HRESULT SetOutputCurve(std::int32_t intent, std::int32_t channel, std::int32_t count,
                           const double* points) override
    {
        return SetCurve(intent, channel, true, count, points);
    }
    HRESULT SampleCurve(const double* points, std::int32_t count, std::int32_t* samples, double** values) override
    {
        if (!samples || !values)
            return E_POINTER;
        *values = nullptr;
        HRESULT hr = CheckCurve(count, points);
        if (FAILED(hr))
            return hr;
        // samples is read here as the number of places wanted; the method works on the given
        // points alone and so takes no lock.
        if (*samples < 2 || *samples > 65536)
            return CmsFail(E_INVALIDARG, "a curve is sampled at 2 to 65536 places");
        const MonotoneCurve c(std::vector<double>(points, points + 2 * count));
        auto* v = static_cast<double*>(CmsTaskAlloc(std::size_t(*samples) * sizeof(double)));
        if (!v)
            return CmsFail(E_OUTOFMEMORY, "out of memory for curve samples");
        // Evenly spaced with both ends included: five samples stand at 0, 0.25, 0.5, 0.75 and 1.
        for (std::int32_t i = 0; i < *samples; ++i)
            v[i] = c(double(i) / (*samples - 1));
        *values = v;
        return S_OK;
    }

    // ---- tone
    HRESULT SetTone(std::int32_t, std::int32_t intent, const double* values) override
    {
        return WriteTone(intent, values);
    }
    HRESULT GetTone(std::int32_t intent, double* values) override { return ReadTone(intent, values); }
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    // The forward interface shares its values with the plain one. There is one set of tone values
    // per intent, and the mode decides which tables take it.
    HRESULT SetForwardTone(std::int32_t intent, const double* values) override { return WriteTone(intent, values); }
    HRESULT GetForwardTone(std::int32_t intent, double* values) override { return ReadTone(intent, values); }

    // ---- balance
    HRESULT SetBalance(std::int32_t zone, std::int32_t intent, const double* ab) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        if (zone < 0 || zone > 3)
            return CmsFail(E_INVALIDARG, "balance zones are 0 to 3, not " + std::to_string(zone));
        if (!ab)
            return CmsFail(E_POINTER, "no balance values");
        if (!std::isfinite(ab[0]) || !std::isfinite(ab[1]))
            return CmsFail(E_INVALIDARG, "balance offsets must be finite");
        // Offsets in a and b at the zone's full weight. The zones follow the weights in
        // LabSideEdit: 0 middle, 1 dark, 2 light, 3 all lightnesses.
        e->balance[zone][0] = ab[0];
        e->balance[zone][1] = ab[1];
        Changed();
        return S_OK;
    }
    HRESULT GetBalance(std::int32_t zone, std::int32_t intent, double* ab) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        if (zone < 0 || zone > 3)
            return CmsFail(E_INVALIDARG, "balance zones are 0 to 3, not " + std::to_string(zone));
        if (!ab)
            return CmsFail(E_POINTER, "no place for balance values");
        ab[0] = e->balance[zone][0];
        ab[1] = e->balance[zone][1];
        return S_OK;
    }

    // ---- gray ramp
    HRESULT GetGrayCount(std::int32_t intent, std::int32_t* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr) || m_link) // a link has no gray ramp
            return hr;
        // The first grid axis of an inverse table is lightness, and the ramp has a point for each
        // of its nodes. For a link the count stays 0 and the call still succeeds.
        const Table* t = InverseTable(Slot(intent));
        if (!t)
            return CmsFail(E_FAIL, "the inverse table cannot be read");
        *count = t->grid.empty() ? 0 : std::int32_t(t->grid[0]);
        return S_OK;
    }
    HRESULT QueryGrayRamp(std::int32_t intent, ColorValue* first, ColorValue* last) override
    {
        std::int32_t n = 0;
        HRESULT hr = GetGrayCount(intent, &n);
        if (FAILED(hr))
            return hr;
        // Either colour may be null if the caller does not want it.
        if (first && FAILED(hr = GetGrayPoint(intent, 0, first)))
            return hr;
        if (last && FAILED(hr = GetGrayPoint(intent, n - 1, last)))
            return hr;
        return S_OK;
    }
    HRESULT GetGrayPoint(std::int32_t intent, std::int32_t index, ColorValue* color) override
    {
        return ReadGray(intent, index, color, false);
    }
    HRESULT SetGrayPoint(std::int32_t intent, std::int32_t index, const ColorValue* color) override
    {
        std::int32_t n = 0;
        HRESULT hr = GetGrayCount(intent, &n);
        if (FAILED(hr))
            return hr;
        if (!color)
            return CmsFail(E_POINTER, "no gray point colour");
        if (m_link)
            return CmsFail(E_INVALIDARG, "a device link has no gray ramp");
        if (index < 0 || index >= n)
            return CmsFail(E_INVALIDARG, "gray point " + std::to_string(index) + " outside 0.." + std::to_string(n - 1));
        if (color->kind != m_kind)
            return CmsFail(E_INVALIDARG, "a gray point is a colour of kind " + std::to_string(m_kind));
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        // The result is not looked at because GetGrayCount has already accepted the same intent.
        Edits(intent, &e);
        const std::vector<double> v = FromColorValue(*color, m_channels);
        auto it = std::find_if(e->gray.begin(), e->gray.end(), [&](const auto& p) { return p.first == index; });
        if (it != e->gray.end())
            it->second = v;
        else
            e->gray.push_back({index, v});
        Changed();
        // Called with the lock held, although it takes the lock itself; the mutex is recursive for
        // such cases.
        return DropUnchangedGray(intent, index);
    }
    HRESULT GetGrayOriginal(std::int32_t intent, std::int32_t index, ColorValue* color) override
    {
        return ReadGray(intent, index, color, true);
    }
    HRESULT ClearGrayPoints(std::int32_t intent) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        e->gray.clear();
        Changed();
        return S_OK;
    }

    // ---- colour edits
    HRESULT GetColorEditCount(std::int32_t intent, std::int32_t* count) override
    {
        return ListCount(intent, count, &IntentEdits::colors);
    }
    HRESULT AddColorEdit(std::int32_t intent, const ColorValue* source, const ColorValue* target,
                         double lightnessRange, double colorRange, const char16_t* name) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        EditColor c;
        HRESULT hr = Edits(intent, &e);
        // The edit is put together in a local variable and joins the list after all checks, so a
        // refused one leaves no trace.
        if (FAILED(hr) || FAILED(hr = CheckColorEdit(source, target, lightnessRange, colorRange, &c)) ||
            FAILED(hr = CheckName(name, &c.name)))
            return hr;
        e->colors.push_back(std::move(c));
        Changed();
        return S_OK;
    }
    HRESULT RemoveColorEdit(std::int32_t intent, std::int32_t position) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr) || FAILED(hr = CheckIndex(position, e->colors.size(), "colour edit")))
            return hr;
        e->colors.erase(e->colors.begin() + position);
        Changed();
        return S_OK;
    }
    HRESULT GetColorEditName(std::int32_t intent, std::int32_t index, char16_t** name) override
    {
        return ListName(intent, index, name, &IntentEdits::colors, "colour edit");
    }
    HRESULT SetColorEditName(std::int32_t intent, std::int32_t position, const char16_t* name) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        std::u16string text;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr) || FAILED(hr = CheckIndex(position, e->colors.size(), "colour edit")) ||
            FAILED(hr = CheckName(name, &text)))
            return hr;
        // No Changed() here, because a name alters no colour. The saved form still picks it up:
        // forms are compared by their encoded edits, and those hold the names.
        e->colors[std::size_t(position)].name = std::move(text);
        return S_OK;
    }
    HRESULT GetColorEditValues(std::int32_t intent, std::int32_t index, ColorValue* source, ColorValue* target,
                               double* lightnessRange, double* colorRange) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr) || FAILED(hr = CheckIndex(index, e->colors.size(), "colour edit")))
            return hr;
        const EditColor& c = e->colors[std::size_t(index)];
        if (source)
            *source = LabValue(c.source);
        if (target)
            *target = ToColorValue(c.target, c.targetKind);
        if (lightnessRange)
            *lightnessRange = c.lightnessRange;
        if (colorRange)
            *colorRange = c.colorRange;
        return S_OK;
    }
    HRESULT SetColorEditValues(std::int32_t intent, std::int32_t position, const ColorValue* source,
                               const ColorValue* target, double lightnessRange, double colorRange) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        EditColor c;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr) || FAILED(hr = CheckIndex(position, e->colors.size(), "colour edit")) ||
            FAILED(hr = CheckColorEdit(source, target, lightnessRange, colorRange, &c)))
            return hr;
        // The new values come without a name, so the old one is moved over before the entry is
        // replaced.
        c.name = std::move(e->colors[std::size_t(position)].name);
        e->colors[std::size_t(position)] = std::move(c);
        Changed();
        return S_OK;
    }
    HRESULT ClearColorEdits(std::int32_t intent) override { return ListClear(intent, &IntentEdits::colors); }
    HRESULT PreviewColorEdit(std::int32_t intent, const ColorValue* source, double lightnessRange, double colorRange,
                             ICmsProfileObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (SUCCEEDED(hr) && m_link)
            hr = CmsFail(E_INVALIDARG, "a device link takes no colour edits: it has no colour it prints by name");
        if (FAILED(hr) || FAILED(hr = CheckLab(source, "source colour")) ||
            FAILED(hr = CheckRange(lightnessRange, 100, "the lightness range")) ||
            FAILED(hr = CheckRange(colorRange, 100, "the colour range")))
            return hr;
        EditColor mask;
        LabOf(*source, mask.source);
        const int slot = Slot(intent);
        const Table* t = InverseTable(slot);
        if (!t)
            return CmsFail(E_FAIL, "the inverse table cannot be read");
        // Shows which colours an edit would reach without adding it to the list: the recipe of
        // form 0 with a mask that greys out the rest. Edits already in the list stay in effect.
        InverseRecipe r = Recipe(0, slot);
        r.maskOnly = &mask;
        r.maskRanges[0] = lightnessRange;
        r.maskRanges[1] = colorRange;
        std::vector<std::uint8_t> table;
        // Built directly and not through TableBytes, so the masked table does not enter the cache
        // of real ones.
        if (FAILED(hr = BuildInverse(*t, m_edits[slot], r, &table)))
            return hr;
        IccTagChanges c;
        if (FAILED(hr = FormChangesLocked(0, &c)))
            return hr;
        // The other tables come from form 0; the masked one then takes the place of this intent's
        // inverse table.
        c[t->sig] = std::make_shared<const std::vector<std::uint8_t>>(std::move(table));
        ICmsEditableProfile* p = nullptr;
        hr = CreateProfileOverlay(m_context, m_base, std::move(c), true, &p);
        if (SUCCEEDED(hr))
            *out = p;
        return hr;
    }

    // ---- selective edits
    HRESULT GetSelectiveCount(std::int32_t intent, std::int32_t* count) override
    {
        return ListCount(intent, count, &IntentEdits::selective);
    }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetSelectiveName(std::int32_t intent, std::int32_t index, char16_t** name) override
    {
        return ListName(intent, index, name, &IntentEdits::selective, "selective edit");
    }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT GetSelectiveValues(std::int32_t intent, std::int32_t index, ColorValue* desired, ColorValue* printed,
                               double* lightnessRange, double* colorRange) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr) || FAILED(hr = CheckIndex(index, e->selective.size(), "selective edit")))
            return hr;
        const EditSelective& s = e->selective[std::size_t(index)];
        if (desired)
            *desired = LabValue(s.desired);
        if (printed)
            *printed = LabValue(s.printed);
        if (lightnessRange)
            *lightnessRange = s.lightnessRange;
        if (colorRange)
            *colorRange = s.colorRange;
        return S_OK;
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT ClearSelective(std::int32_t intent) override { return ListClear(intent, &IntentEdits::selective); }
    HRESULT ReplaceAllSelective(std::int32_t intent, std::int32_t count, const SelectiveEditEntry* entries,
                                std::int32_t) override
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        if (count < 0 || count > kMaxSelective)
            return CmsFail(E_INVALIDARG, "0 to 1000 selective edits, not " + std::to_string(count));
        if (count > 0 && !entries)
            return CmsFail(E_POINTER, "no selective edits");
        // The entries are checked into a new list that replaces the old one at the end, so one bad
        // entry leaves the present edits in force. The ranges go up to 30 here, against 100 for
        // colour edits.
        std::vector<EditSelective> list(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            const SelectiveEditEntry& in = entries[i];
            EditSelective& s = list[std::size_t(i)];
            if (FAILED(hr = CheckLab(&in.desired, "desired colour")) ||
                FAILED(hr = CheckLab(&in.printed, "printed colour")) ||
                FAILED(hr = CheckRange(in.lightnessRange, 30, "the lightness range")) ||
                FAILED(hr = CheckRange(in.colorRange, 30, "the colour range")) || FAILED(hr = CheckName(in.name, &s.name)))
                return hr;
            LabOf(in.desired, s.desired);
            LabOf(in.printed, s.printed);
            s.lightnessRange = in.lightnessRange;
            s.colorRange = in.colorRange;
        }
        e->selective = std::move(list);
        Changed();
        return S_OK;
    }

    // ---- gamut of the edited profile
    HRESULT ComputeGamutBoundary(std::int32_t intent, double* minL, double* maxL, std::int32_t* count, float** data,
                                 std::int32_t) override
    {
        if (!count || !data)
            return E_POINTER;
        *count = 0;
        *data = nullptr;
        std::shared_ptr<const Boundary> b;
        // true lets an attached progress sink follow the computation. The single-colour queries
        // below pass false and report nothing.
        HRESULT hr = GamutOf(intent, true, &b);
        if (FAILED(hr))
            return hr;
        auto* block = static_cast<float*>(CmsTaskAlloc(sizeof(float) * kCmsGamutFloats));
        if (!block)
            return CmsFail(E_OUTOFMEMORY, "out of memory for the gamut boundary");
        std::copy(b->block.begin(), b->block.end(), block);
        if (minL)
            *minL = b->minL;
        if (maxL)
            *maxL = b->maxL;
        *count = kCmsGamutFloats;
        *data = block;
        return S_OK;
    }
    HRESULT IsPrintedInGamut(std::int32_t intent, const ColorValue* lab, std::int32_t* inside) override
    {
        if (!inside)
            return E_POINTER;
        *inside = 0;
        HRESULT hr = CheckLab(lab, "colour");
        std::shared_ptr<const Boundary> b;
        if (FAILED(hr) || FAILED(hr = GamutOf(intent, false, &b)))
            return hr;
        double v[3];
        LabOf(*lab, v);
        *inside = b->Contains(v) ? 1 : 0;
        return S_OK;
    }
    HRESULT MapDesired(std::int32_t intent, const ColorValue* desired, ColorValue* printed,
                       std::int32_t* inside) override
    {
        if (!printed || !inside)
            return E_POINTER;
        *inside = 0;
        HRESULT hr = CheckLab(desired, "desired colour");
        std::shared_ptr<const Boundary> b;
        if (FAILED(hr) || FAILED(hr = GamutOf(intent, false, &b)))
            return hr;
        double v[3], out[3];
        LabOf(*desired, v);
        // Uses the profile stored with the boundary, so the printed colour and the inside test
        // belong to the same edits even if another thread changes them meanwhile.
        if (FAILED(hr = RoundTrip(b->profile.Get(), intent, v, out)))
            return hr;
        *printed = LabValue(out);
        *inside = b->Contains(v) ? 1 : 0;
        return S_OK;
    }
    HRESULT Reserved6() override { return E_NOTIMPL; }

    // ---- link preview
    HRESULT GetUneditedLink(void*, ICmsProfileObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!m_link)
            return CmsFail(E_INVALIDARG, "only a device link has a link preview");
        std::lock_guard lock(m_mutex);
        // Built at the first request and kept, because it depends on the unedited link and not on
        // the edits.
        if (!m_preview) {
            std::vector<std::uint8_t> image;
            const HRESULT hr = BuildLinkPreview(&image);
            if (FAILED(hr))
                return hr;
            m_preview = std::move(image);
        }
        ICmsEditableProfile* p = nullptr;
        const HRESULT hr = CreateProfileFromImage(m_context, *m_preview, {}, true, false, &p, nullptr);
        if (SUCCEEDED(hr))
            *out = p;
        return hr;
    }

    HRESULT ComputeGamutBoundaryAlias(std::int32_t intent, double* minL, double* maxL, std::int32_t* count,
                                      float** data, std::int32_t flag) override
    {
        return ComputeGamutBoundary(intent, minL, maxL, count, data, flag);
    }

private:
    struct Boundary
    {
        std::vector<float> block;
        double minL = 0, maxL = 0;
        CmsPtr<ICmsProfileObject> profile; // the form-0 profile it belongs to

        bool Contains(const double* lab) const { return GamutBlockContains(block.data(), minL, maxL, lab); }
    };

    // The pointer to member picks the list, so colour edits and selective edits share this code
    // and the two templates after it.
    template <class List>
    HRESULT ListCount(std::int32_t intent, std::int32_t* count, List IntentEdits::*list)
    {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        *count = SUCCEEDED(hr) ? std::int32_t((e->*list).size()) : 0;
        return hr;
    }

    template <class List>
    HRESULT ListName(std::int32_t intent, std::int32_t index, char16_t** name, List IntentEdits::*list,
                     const char* what)
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr) || FAILED(hr = CheckIndex(index, (e->*list).size(), what)))
            return hr;
        *name = TaskString((e->*list)[std::size_t(index)].name);
        return *name ? S_OK : CmsFail(E_OUTOFMEMORY, "out of memory for a name");
    }

    template <class List>
    HRESULT ListClear(std::int32_t intent, List IntentEdits::*list)
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        (e->*list).clear();
        Changed();
        return S_OK;
    }

    static HRESULT CheckIndex(std::int32_t i, std::size_t n, const char* what)
    {
        if (i < 0 || std::size_t(i) >= n)
            return CmsFail(E_INVALIDARG, std::string(what) + " " + std::to_string(i) + " does not exist (" +
                                             std::to_string(n) + " held)");
        return S_OK;
    }

    // Intent 3 shares the edits and tables of intent 1: absolute colorimetric has no table of its
    // own in a profile.
    static int Slot(std::int32_t intent) { return intent == 3 ? 1 : intent; }

    // The pointer leads into m_edits, so the caller has to hold m_mutex for as long as it uses it.
    HRESULT Edits(std::int32_t intent, IntentEdits** e)
    {
        if (intent < 0 || intent > 3)
            return CmsFail(E_INVALIDARG, "rendering intents are 0 to 3, not " + std::to_string(intent));
        *e = &m_edits[Slot(intent)];
        return S_OK;
    }

    // Input curves: lightness and saturation, or one per input channel of a
    // link; output curves: one per device channel.
    std::size_t InputCurves() const { return m_link ? std::size_t(m_channels) : 2; }
    std::size_t OutputCurves() const { return std::size_t(m_link ? m_outChannels : m_channels); }

    void ResetEdits(IntentEdits& e) const
    {
        e = IntentEdits{};
        e.input.assign(InputCurves(), IdentityCurve());
        e.output.assign(OutputCurves(), IdentityCurve());
    }

    void Changed()
    {
        // Invalidates the gray originals and gamut boundaries, which remember the revision they
        // were made at. A method that changes colours must call this. Forms and tables compare the
        // encoded edits and need no such mark.
        ++m_revision;
    }

    HRESULT CheckColorEdit(const ColorValue* source, const ColorValue* target, double lr, double cr, EditColor* c)
    {
        HRESULT hr;
        if (m_link)
            return CmsFail(E_INVALIDARG, "a device link takes no colour edits: it has no colour it prints by name");
        if (FAILED(hr = CheckLab(source, "source colour")))
            return hr;
        if (!target)
            return CmsFail(E_POINTER, "no target colour");
        // The target is in device values, so it must have the kind of this profile's colour space;
        // FromColorValue below reads the bytes accordingly.
        if (target->kind != m_kind)
            return CmsFail(E_INVALIDARG, "the target is a colour of kind " + std::to_string(m_kind) + ", not " +
                                             std::to_string(target->kind));
        if (FAILED(hr = CheckRange(lr, 100, "the lightness range")) ||
            FAILED(hr = CheckRange(cr, 100, "the colour range")))
            return hr;
        LabOf(*source, c->source);
        c->targetKind = target->kind;
        c->target = FromColorValue(*target, m_channels);
        c->lightnessRange = lr;
        c->colorRange = cr;
        return S_OK;
    }

    HRESULT GetCurve(std::int32_t intent, std::int32_t channel, bool output, std::int32_t* count, double** points)
    {
        if (!count || !points)
            return E_POINTER;
        *count = 0;
        *points = nullptr;
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        const auto& list = output ? e->output : e->input;
        if (FAILED(hr = CheckIndex(channel, list.size(), output ? "output curve" : "input curve")))
            return hr;
        return GiveCurve(list[std::size_t(channel)], count, points);
    }

    HRESULT SetCurve(std::int32_t intent, std::int32_t channel, bool output, std::int32_t count, const double* points)
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        auto& list = output ? e->output : e->input;
        if (FAILED(hr = CheckIndex(channel, list.size(), output ? "output curve" : "input curve")) ||
            FAILED(hr = CheckCurve(count, points)))
            return hr;
        list[std::size_t(channel)].xy.assign(points, points + 2 * count);
        Changed();
        return S_OK;
    }

    HRESULT WriteTone(std::int32_t intent, const double* values)
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        if (!values)
            return CmsFail(E_POINTER, "no tone values");
        // All three values, contrast, tone and chroma, are checked before any is stored.
        for (int k = 0; k < 3; ++k)
            if (FAILED(hr = CheckRange(values[k], 100, "a tone value")))
                return hr;
        std::copy(values, values + 3, e->tone);
        Changed();
        return S_OK;
    }

    HRESULT ReadTone(std::int32_t intent, double* values)
    {
        std::lock_guard lock(m_mutex);
        IntentEdits* e;
        HRESULT hr = Edits(intent, &e);
        if (FAILED(hr))
            return hr;
        if (!values)
            return CmsFail(E_POINTER, "no place for tone values");
        std::copy(e->tone, e->tone + 3, values);
        return S_OK;
    }

    HRESULT ReadGray(std::int32_t intent, std::int32_t index, ColorValue* color, bool original)
    {
        std::int32_t n = 0;
        HRESULT hr = GetGrayCount(intent, &n);
        if (FAILED(hr))
            return hr;
        if (!color)
            return E_POINTER;
        if (m_link)
            return CmsFail(E_INVALIDARG, "a device link has no gray ramp");
        if (index < 0 || index >= n)
            return CmsFail(E_INVALIDARG, "gray point " + std::to_string(index) + " outside 0.." + std::to_string(n - 1));
        std::lock_guard lock(m_mutex);
        const int slot = Slot(intent);
        const IntentEdits& e = m_edits[slot];
        // An edited point is returned as it was set. With original, or without an edit, the value
        // comes from the evaluator and leaves the ramp's edits out.
        if (!original)
            for (const auto& [i, v] : e.gray)
                if (i == index) {
                    *color = ToColorValue(v, m_kind);
                    return S_OK;
                }
        GrayOriginals& cache = m_grayOriginals[slot];
        // The cache is emptied when the edits have changed or the ramp has another length, and
        // then filled point by point as they are asked for.
        if (cache.revision != m_revision || cache.points.size() != std::size_t(n)) {
            cache.revision = m_revision;
            cache.points.assign(std::size_t(n), {});
        }
        std::vector<double>& point = cache.points[std::size_t(index)];
        if (point.empty()) {
            const Table* t = InverseTable(slot);
            // GetGrayCount above has loaded this same table, so t is not null. Building the
            // evaluator costs a lookup for each edit and ramp point, which is the reason for
            // keeping its answers.
            const InverseEvaluator f(e, *t, Coding(*t), Recipe(0, slot));
            point = f.Original(index);
        }
        *color = ToColorValue(point, m_kind);
        return S_OK;
    }

    // A gray point equal to its original is dropped, so setting every point
    // back leaves no edit in force.
    HRESULT DropUnchangedGray(std::int32_t intent, std::int32_t index)
    {
        ColorValue orig{}, now{};
        HRESULT hr = ReadGray(intent, index, &orig, true);
        if (FAILED(hr) || FAILED(hr = ReadGray(intent, index, &now, false)))
            return hr;
        // Compared in the stored colour format, so a point that differs by less than one of its
        // steps counts as unchanged.
        if (std::memcmp(&orig, &now, sizeof orig) == 0) {
            std::lock_guard lock(m_mutex);
            auto& g = m_edits[Slot(intent)].gray;
            g.erase(std::remove_if(g.begin(), g.end(), [&](const auto& p) { return p.first == index; }), g.end());
            Changed();
        }
        return S_OK;
    }

    // ---- tables

    PcsCoding Coding(const Table& t) const { return PcsCoding{m_xyz, !m_xyz && t.type == kTypeLut16}; }

    const Table* LoadTable(std::uint32_t sig, bool forward)
    {
        // A table that failed once is remembered with a null base, and the later calls return null
        // without trying again.
        auto found = m_tables.find(sig);
        if (found != m_tables.end())
            return found->second.base ? &found->second : nullptr;
        // Entries of a std::map keep their address when others are added, so callers can hold on
        // to the returned pointer.
        Table& t = m_tables[sig];
        t.sig = sig;
        t.forward = forward;
        t.raw = RawTag(*m_base, sig);
        const std::uint32_t read = t.raw ? sig : (forward ? kA2B0 : kB2A0); // ICC's fallback to intent 0
        const auto at = FindTag(*m_base, read);
        if (!at || at->size < 8)
            return nullptr;
        t.type = BE32(m_base->data() + at->offset);
        if (t.type != kTypeLut8 && t.type != kTypeLut16 && t.type != kTypeAToB && t.type != kTypeBToA)
            return nullptr;
        // One reader of the unedited image serves every table.
        if (!m_baseHandle)
            m_baseHandle.reset(
                cmsOpenProfileFromMemTHR(m_context->Get(), m_base->data(), cmsUInt32Number(m_base->size())));
        if (!m_baseHandle)
            return nullptr;
        // The pipeline belongs to the open profile; the duplicate stays valid by itself.
        const auto* lut = static_cast<const cmsPipeline*>(cmsReadTag(m_baseHandle.get(), cmsTagSignature(read)));
        t.base.reset(lut ? cmsPipelineDup(lut) : nullptr);
        if (!t.base)
            return nullptr;
        t.eval.Init(t.base.get());
        t.inputs = int(cmsPipelineInputChannels(t.base.get()));
        t.outputs = int(cmsPipelineOutputChannels(t.base.get()));
        t.grid = GridOf(t.base.get());
        const int device = m_channels;
        // A printer's forward table goes from device to three Lab or XYZ values and its inverse
        // the other way round. A link goes from device to device.
        const bool shape = m_link    ? (t.inputs == device && t.outputs == m_outChannels)
                           : forward ? (t.inputs == device && t.outputs == 3)
                                     : (t.inputs == 3 && t.outputs == device);
        // Every axis needs its grid size, and the evaluation buffers hold 16 outputs. Clearing
        // base marks the entry as unusable for later calls.
        if (!shape || t.grid.size() != std::size_t(t.inputs) || t.outputs > 16) {
            t.base.reset();
            return nullptr;
        }
        return &t;
    }
    const Table* InverseTable(int slot) { return LoadTable(kB2A0 + std::uint32_t(slot), false); }
    const Table* ForwardTable(int slot) { return LoadTable(kA2B0 + std::uint32_t(slot), true); }

    InverseRecipe Recipe(int form, int slot) const
    {
        InverseRecipe r;
        const IntentEdits& e = m_edits[slot];
        // Mode 0 puts curves and tone into the inverse tables. In the other modes the forward
        // tables carry them; the inverse tables then stay free of them, except in form 1 of mode
        // 1, where they are undone. Colour edits and gray points are in every recipe by default.
        if (m_mode == 0) {
            r.labSide = r.output = true;
        } else if (m_mode == 1 && form == 1) {
            r.inverted = LabSideInForce(e) || OutputInForce(e);
        }
        return r;
    }

    bool InverseInForce(int form, int slot) const
    {
        const IntentEdits& e = m_edits[slot];
        // Must agree with Recipe: a table is rebuilt exactly when the recipe for this mode and
        // form would change something in it.
        if (InverseSideInForce(e))
            return true;
        if (m_mode == 0 || (m_mode == 1 && form == 1))
            return LabSideInForce(e) || OutputInForce(e);
        return false;
    }

    bool ForwardInForce(int slot) const
    {
        return m_mode != 0 && (LabSideInForce(m_edits[slot]) || OutputInForce(m_edits[slot]));
    }

    // Samples the evaluator on the table's own grid and then corrects it. A wanted colour mostly
    // lies between nodes, where interpolation mixes in neighbours that the edit reaches less, so
    // the first table falls short of the target.
    HRESULT BuildInverse(const Table& t, const IntentEdits& e, const InverseRecipe& r, std::vector<std::uint8_t>* out)
    {
        const PcsCoding coding = Coding(t);
        InverseEvaluator f(e, t, coding, r);
        // Each call evaluates all nodes anew with the corrections as they stand, so a round costs
        // a whole table.
        auto sample = [&] {
            return Resample(
                m_context->Get(), t,
                [&](const float* in, float* o) {
                    double lab[3], d[16];
                    coding.Decode(in, lab);
                    f.Eval(lab, d);
                    for (int k = 0; k < t.outputs; ++k)
                        o[k] = float(d[k]);
                },
                m_cancel);
        };
        PipelinePtr lut = sample();
        // Colour-edit sources and gray points fall between nodes: their
        // corrections grow until the interpolated table gives them exactly.
        const auto& constraints = f.Constraints();
        std::vector<double> gain(constraints.size(), 1.0);
        std::vector<std::vector<double>> lastResidual(constraints.size()), lastStep(constraints.size());
        // At most eight rounds of measuring, adjusting and sampling again. A cancelled or failed
        // sampling leaves lut null and ends the loop.
        for (int round = 0; lut && !constraints.empty() && round < 8; ++round) {
            double worst = 0;
            std::vector<std::vector<double>> residual(constraints.size());
            for (std::size_t i = 0; i < constraints.size(); ++i) {
                const Constraint& c = constraints[i];
                float in[3], o[16] = {};
                // Measured through the new table itself and not through the evaluator, because the
                // interpolated result is what users of the profile get.
                coding.Encode(c.lab, in);
                cmsPipelineEvalFloat(in, o, lut.get());
                residual[i].resize(c.want.size());
                for (std::size_t k = 0; k < c.want.size(); ++k) {
                    residual[i][k] = c.want[k] - o[k];
                    worst = std::max(worst, std::fabs(residual[i][k]));
                }
            }
            // 2e-4 of the device range is about 13 steps of 65535.
            if (worst < 2e-4)
                break;
            for (std::size_t i = 0; i < constraints.size(); ++i) {
                // How far the last step moved this colour: the share of a
                // correction that reaches it between the nodes.
                if (!lastStep[i].empty()) {
                    double moved = 0, size = 0;
                    for (std::size_t k = 0; k < residual[i].size(); ++k) {
                        moved += (lastResidual[i][k] - residual[i][k]) * lastStep[i][k];
                        size += lastStep[i][k] * lastStep[i][k];
                    }
                    // The share is the movement along the last step divided by that step. If a
                    // step of 0.1 moved the colour by 0.05, half arrives and the next residual is
                    // doubled. The clamp keeps the gain between 1 and 5, so noise cannot blow a
                    // correction up.
                    if (size > 1e-12)
                        gain[i] = 1.0 / std::clamp(moved / size, 0.2, 1.0);
                }
                std::vector<double> step = residual[i];
                for (double& v : step)
                    v *= gain[i];
                f.Adjust(constraints[i], step);
                lastResidual[i] = std::move(residual[i]);
                lastStep[i] = std::move(step);
            }
            lut = sample();
        }
        return WriteEditedTable(t, std::move(lut), out);
    }

    // A re-sampled table in the tag's own type; no table means the rebuild was
    // cancelled or failed.
    HRESULT WriteEditedTable(const Table& t, PipelinePtr lut, std::vector<std::uint8_t>* out)
    {
        // The cancel is asked about just when there is no table, which tells an aborted rebuild
        // from a failed one. m_cancel is set while GamutOf has tables rebuilt, so other callers
        // get the plain failure.
        if (!lut && m_cancel && m_cancel->load())
            return CmsFail(E_ABORT, "the edited tables were cancelled");
        auto bytes = lut ? EncodeTable(m_context->Get(), t.sig, t.type, lut.release()) : std::nullopt;
        if (!bytes)
            return CmsFail(E_FAIL, "the edited table '" + SignatureText(t.sig) + "' cannot be written");
        *out = std::move(*bytes);
        return S_OK;
    }

    HRESULT BuildForward(const Table& t, const IntentEdits& e, std::vector<std::uint8_t>* out)
    {
        // Order within the forward table: output curves on the device values, base table, then the
        // Lab-side edits on its result.
        const PcsCoding coding = Coding(t);
        std::vector<MonotoneCurve> curves;
        for (const auto& c : e.output)
            curves.emplace_back(c.xy);
        const LabSideEdit labSide(e);
        // The nodes lie on the table's own grid and the curves act channel by
        // channel: each axis's curved (and 16-bit) values are worked out once.
        std::vector<std::vector<float>> curved(std::size_t(t.inputs));
        std::vector<std::vector<cmsUInt16Number>> inputs(std::size_t(t.inputs));
        for (int k = 0; k < t.inputs; ++k) {
            const cmsUInt32Number g = t.grid[std::size_t(k)];
            for (cmsUInt32Number i = 0; i < g; ++i) {
                // The same rounding to 16-bit steps as in Resample, so the curves are read at the
                // values the nodes really stand for.
                const float x = float(std::floor(double(i) * 65535.0 / double(g - 1) + 0.5) / 65535.0);
                const bool edited = std::size_t(k) < curves.size() && !IsIdentity(e.output[std::size_t(k)]);
                const float v = edited ? float(curves[std::size_t(k)](x)) : x;
                curved[std::size_t(k)].push_back(v);
                inputs[std::size_t(k)].push_back(t.eval.Input(k, v));
            }
        }
        PipelinePtr lut = ResampleNodes(
            m_context->Get(), t,
            [&](const std::uint32_t* node, float* o) {
                float pcs[16];
                // The fast path takes the inputs already turned into 16 bits; the other feeds the
                // curved floats to Little CMS. Both start from the same curved values.
                if (t.eval.Fast()) {
                    cmsUInt16Number x[16];
                    for (int k = 0; k < t.inputs; ++k)
                        x[k] = inputs[std::size_t(k)][node[k]];
                    t.eval.Eval16(x, pcs);
                } else {
                    float dev[16];
                    for (int k = 0; k < t.inputs; ++k)
                        dev[k] = curved[std::size_t(k)][node[k]];
                    t.eval(dev, pcs);
                }
                double lab[3];
                coding.Decode(pcs, lab);
                labSide(lab);
                coding.Encode(lab, o);
            },
            m_cancel);
        return WriteEditedTable(t, std::move(lut), out);
    }

    // The tables of one form that differ from the base, with their bytes.
    HRESULT FormTables(int form, IccTagChanges* changes)
    {
        if (m_link)
            return LinkTables(changes);
        for (int slot = 0; slot < 3; ++slot) {
            const IntentEdits& e = m_edits[slot];
            HRESULT hr = S_OK;
            // In modes 0 and 2 both forms have the same inverse table, so only form 1 of mode 1
            // asks for a separate cache entry.
            if (InverseInForce(form, slot))
                hr = TableBytes(InverseTable(slot), slot, form == 1 && m_mode == 1, "inverse", changes,
                                [&](const Table& t, std::vector<std::uint8_t>* out) {
                                    return BuildInverse(t, e, Recipe(form, slot), out);
                                });
            if (SUCCEEDED(hr) && ForwardInForce(slot))
                hr = TableBytes(ForwardTable(slot), slot, false, "forward", changes,
                                [&](const Table& t, std::vector<std::uint8_t>* out) { return BuildForward(t, e, out); });
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    // A table's bytes for its intent's edits: those kept while the edits
    // hold, else built anew.
    template <class Build>
    HRESULT TableBytes(const Table* t, int slot, bool secondForm, const char* what, IccTagChanges* changes,
                       const Build& build)
    {
        if (!t)
            return CmsFail(E_FAIL, std::string("the ") + what + " table of intent " + std::to_string(slot) +
                                       " cannot be read");
        // The key holds the tag and the form, and the entry also remembers the edits it was built
        // from. So changing the edits of one intent leaves the finished tables of the others in
        // use.
        auto& cached = m_tableCache[{t->sig, secondForm}];
        std::vector<std::uint8_t> state = SlotState(slot);
        if (cached.slotState != state) {
            std::vector<std::uint8_t> bytes;
            const HRESULT hr = build(*t, &bytes);
            if (FAILED(hr))
                return hr;
            // Stored after the build succeeded; a failed or cancelled one leaves the earlier entry
            // as it was.
            cached = {std::move(state), std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
        }
        (*changes)[t->sig] = cached.bytes;
        return S_OK;
    }

    // A link's table of each intent an edit is in force on; a missing one is
    // edited on intent 0's and written as its own.
    HRESULT LinkTables(IccTagChanges* changes)
    {
        for (int slot = 0; slot < 3; ++slot) {
            const IntentEdits& e = m_edits[slot];
            // Gray points and colour edits are not asked about here, since a link refuses them
            // when they are set and when they are restored.
            if (!LabSideInForce(e) && !OutputInForce(e) && e.selective.empty())
                continue;
            const HRESULT hr = TableBytes(ForwardTable(slot), slot, false, "link's", changes,
                                          [&](const Table& t, std::vector<std::uint8_t>* out) { return BuildLink(t, e, out); });
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    HRESULT BuildLink(const Table& t, const IntentEdits& e, std::vector<std::uint8_t>* out)
    {
        std::vector<MonotoneCurve> in, curves;
        for (const auto& c : e.input)
            in.emplace_back(c.xy);
        for (const auto& c : e.output)
            curves.emplace_back(c.xy);
        // With curves alone this is false and the nodes skip the conversion to Lab altogether.
        const bool labSide = ToneInForce(e) || !e.selective.empty();
        // Made without curves: a link's input curves belong to its device channels and are applied
        // through in, not to lightness and saturation.
        const LabSideEdit tone(e, false);
        PipelinePtr lut = Resample(
            m_context->Get(), t,
            [&](const float* node, float* o) { EditedLinkNode(e, tone, t, *m_link, in, curves, labSide, node, o); },
            m_cancel);
        return WriteEditedTable(t, std::move(lut), out);
    }

    // The unedited link as a profile of its input space: the link's source
    // profile whose forward tables of each intent go through the link and
    // the destination's forward table of that intent. In a chain it takes
    // connection-space colours into the link's input as the source does, and
    // shows what the link prints.
    HRESULT BuildLinkPreview(std::vector<std::uint8_t>* out)
    {
        const std::vector<std::uint8_t>& source = m_link->SourceBytes();
        std::vector<TagEntry> dir;
        if (!ReadDirectory(source, &dir))
            return CmsFail(E_FAIL, "the link's source profile is damaged");
        const std::uint32_t pcs = BE32(source.data() + 20);
        if (pcs != cmsSigLabData && pcs != cmsSigXYZData)
            return CmsFail(E_FAIL, "the link's source profile has no connection space");
        // Byte 8 of the header is the major version. Version 4 gets an 'mAB ' table, older
        // profiles an 'mft2' one, whose Lab uses the older 16-bit encoding set in the next line.
        const std::uint32_t type = source[8] >= 4 ? kTypeAToB : kTypeLut16;
        const PcsCoding coding{pcs == cmsSigXYZData, pcs == cmsSigLabData && type == kTypeLut16};
        IccTagChanges changes;
        for (int slot = 0; slot < 3; ++slot) {
            const Table* link = ForwardTable(slot);
            if (!link)
                return CmsFail(E_FAIL, "the link's table of intent " + std::to_string(slot) + " cannot be read");
            // Carries no pipeline, just what Resample needs: the tag, the link's grid and three
            // outputs.
            Table shape;
            shape.sig = kA2B0 + std::uint32_t(slot);
            shape.inputs = link->inputs;
            shape.outputs = 3;
            shape.grid = link->grid;
            PipelinePtr lut = Resample(m_context->Get(), shape, [&](const float* node, float* o) {
                float device[16] = {};
                // From a node to the link's output, then to Lab through the destination's forward
                // side of the same intent, written in the source's encoding.
                link->eval(node, device);
                double lab[3];
                m_link->DestinationLab(slot, device, lab);
                coding.Encode(lab, o);
            });
            auto bytes = lut ? EncodeTable(m_context->Get(), shape.sig, type, lut.release()) : std::nullopt;
            if (!bytes)
                return CmsFail(E_FAIL, "the link preview's table cannot be written");
            changes[shape.sig] = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
            changes[0x44324230 + std::uint32_t(slot)] = nullptr; // 'D2Bx' would take precedence
        }
        *out = RewriteIccImage(source, changes);
        return S_OK;
    }

    // Every intent's edits, names too.
    std::vector<std::uint8_t> EditsState() const
    {
        SavedEdits all;
        for (int i = 0; i < 3; ++i)
            all.intents[i] = m_edits[i];
        return EncodeEditsTag(all);
    }

    // Tables of other intents need no rebuild when only one intent changed.
    std::vector<std::uint8_t> SlotState(int slot) const
    {
        SavedEdits s;
        // The edits always go in as intent 0, so equal edits give equal bytes whichever intent
        // they belong to.
        s.intents[0] = m_edits[slot];
        return EncodeEditsTag(s);
    }

    // The tags a form changes over the base: its edited tables and, saved
    // with edits, the 'EDTS' they come back from.
    HRESULT FormChangesLocked(int form, IccTagChanges* out)
    {
        // A form is kept while the edits it was made from hold (names too:
        // the saved form carries them).
        std::vector<std::uint8_t> state = EditsState();
        // To be called with m_mutex held. A kept form is returned when the encoded edits match it
        // byte for byte.
        if (m_forms[form] && m_forms[form]->state == state) {
            *out = m_forms[form]->changes;
            return S_OK;
        }
        IccTagChanges changes;
        HRESULT hr = FormTables(form, &changes);
        if (FAILED(hr))
            return hr;
        // Without an edit in force the saved form carries no 'EDTS' tag and changes nothing.
        if (form == 1 && AnyEdit()) {
            SavedEdits saved;
            saved.mode = std::uint32_t(m_mode);
            // Taken over the tables as they will stand in the saved file, base and changes
            // together, so that RestoreSaved can compute it again from that file.
            saved.tableChecksum = TablesChecksum(*m_base, changes);
            for (int i = 0; i < 3; ++i)
                saved.intents[i] = m_edits[i];
            for (const auto& [sig, bytes] : changes) {
                const auto t = m_tables.find(sig);
                // Keeps the unedited bytes of each table that is being replaced. Empty bytes
                // record that the base had no such tag, and restoring then removes it again.
                saved.bases.push_back({sig, t != m_tables.end() && t->second.raw ? *t->second.raw
                                                                                  : std::vector<std::uint8_t>{}});
            }
            changes[kEditsTagSignature] = std::make_shared<const std::vector<std::uint8_t>>(EncodeEditsTag(saved));
        }
        m_forms[form] = FormCache{std::move(state), changes};
        *out = std::move(changes);
        return S_OK;
    }

    bool AnyEdit() const
    {
        for (const IntentEdits& e : m_edits)
            if (LabSideInForce(e) || OutputInForce(e) || InverseSideInForce(e))
                return true;
        return false;
    }

    // Edits saved in the profile come back when its tables are as saved and
    // the mode matches; otherwise the tables as they are become the base.
    void RestoreSaved(std::vector<std::uint8_t> image)
    {
        // m_base is set before the saved edits are examined. Each return further down therefore
        // leaves a usable object: the tables as they are, with neutral edits.
        const auto tag = RawTag(image, kEditsTagSignature);
        if (!tag) {
            m_base = std::make_shared<const std::vector<std::uint8_t>>(std::move(image));
            return;
        }
        IccTagChanges drop;
        // 'EDTS' is taken out of the base, so that a form made from it does not carry the old
        // edits along with the new.
        drop[kEditsTagSignature] = nullptr;
        m_base = std::make_shared<const std::vector<std::uint8_t>>(RewriteIccImage(image, drop));
        SavedEdits saved;
        if (!DecodeEditsTag(tag->data(), tag->size(), &saved) || saved.mode != std::uint32_t(m_mode) ||
            saved.tableChecksum != TablesChecksum(*m_base))
            return;
        for (const IntentEdits& e : saved.intents)
            if (!Plausible(e))
                return;
        IccTagChanges bases;
        for (auto& [sig, raw] : saved.bases) {
            // Saved bases may replace the six table tags and no other.
            const bool table = (sig >= kA2B0 && sig <= kA2B0 + 2) || (sig >= kB2A0 && sig <= kB2A0 + 2);
            if (!table)
                return;
            bases[sig] = raw.empty() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(std::move(raw));
        }
        // Puts the unedited tables back. The edits are then applied to these again and not on top
        // of tables that already contain them.
        m_base = std::make_shared<const std::vector<std::uint8_t>>(RewriteIccImage(*m_base, bases));
        for (int i = 0; i < 3; ++i)
            m_edits[i] = std::move(saved.intents[i]);
    }

    bool Plausible(const IntentEdits& e) const
    {
        // The evaluators index curves, gray points and targets by channel, so the sizes have to
        // fit this profile before the edits are taken over.
        if (e.input.size() != InputCurves() || e.output.size() != OutputCurves())
            return false;
        if (m_link && (!e.gray.empty() || !e.colors.empty()))
            return false;
        for (const auto* list : {&e.input, &e.output})
            for (const EditCurve& c : *list)
                if (FAILED(CheckCurve(std::int32_t(c.xy.size() / 2), c.xy.data())))
                    return false;
        for (const auto& [index, values] : e.gray)
            if (values.size() != std::size_t(m_channels))
                return false;
        for (const EditColor& c : e.colors)
            if (c.targetKind != m_kind || c.target.size() != std::size_t(m_channels))
                return false;
        return true;
    }

    // ---- gamut

    HRESULT GamutOf(std::int32_t intent, bool report, std::shared_ptr<const Boundary>* out)
    {
        if (intent < 0 || intent > 3)
            return CmsFail(E_INVALIDARG, "rendering intents are 0 to 3, not " + std::to_string(intent));
        CmsPtr<ICmsProfileObject> profile;
        std::uint64_t revision;
        {
            std::lock_guard lock(m_mutex);
            // The revision is read together with the edits and stored with the boundary. If an
            // edit changes during the long computation, the result carries the old number and is
            // not served again.
            revision = m_revision;
            const auto& g = m_gamut[intent];
            if (g && g->revision == revision) {
                *out = g->boundary;
                return S_OK;
            }
            // The form-0 profile of the same edits, its tables already read,
            // serves again.
            std::vector<std::uint8_t> state = EditsState();
            // The profile is kept separately from the boundaries, so a second intent with the same
            // edits does not build it again.
            if (m_gamutProfile && m_gamutProfile->state == state) {
                profile = m_gamutProfile->profile;
            } else {
                IccTagChanges changes;
                // Tables the boundary needs rebuilt stop on the gamut's cancel.
                const auto attachment = CmsFindAttachment(static_cast<ICmsEditObject*>(this));
                // Set just for this rebuild and cleared right after it, on failure too, so that
                // later rebuilds for other callers cannot be stopped by it.
                m_cancel = attachment ? attachment->cancel : nullptr;
                HRESULT hr = FormChangesLocked(0, &changes);
                m_cancel = nullptr;
                if (FAILED(hr))
                    return hr;
                if (attachment && attachment->cancel && attachment->cancel->load())
                    return CmsFail(E_ABORT, "the gamut computation was cancelled");
                ICmsEditableProfile* p = nullptr;
                if (FAILED(hr = CreateProfileOverlay(m_context, m_base, std::move(changes), false, &p)))
                    return hr;
                profile = CmsPtr<ICmsProfileObject>::Adopt(p);
                m_gamutProfile = GamutProfile{std::move(state), profile};
            }
        }
        // The forward tables are read before the boundary starts reporting,
        // so a cancel during the boundary is never held up by it.
        if (CmsPtr<ICmsLcmsProfile> lcms; SUCCEEDED(CmsQueryRequired(profile.Get(), IID_ICmsLcmsProfile, lcms))) {
            std::lock_guard lock(lcms->LcmsMutex());
            for (std::uint32_t i = 0; i < 3; ++i)
                cmsReadTag(lcms->LcmsHandle(), cmsTagSignature(kA2B0 + i));
        }
        // The boundary is computed outside the lock: a cancel never waits.
        CmsPtr<ICmsUnknown> model;
        HRESULT hr = CreateProfileModel(profile.Get(), 0, model.Out());
        CmsPtr<ICmsProfileModel> gamut;
        if (FAILED(hr) || FAILED(hr = CmsQueryRequired(model.Get(), IID_ICmsProfileModel, gamut)))
            return hr;
        const auto attachment = CmsFindAttachment(static_cast<ICmsEditObject*>(this));
        CmsPtr<IProfileBuilder> builder;
        if (attachment) {
            if (FAILED(hr = CmsCreateProfileBuilder(IID_IProfileBuilder, reinterpret_cast<void**>(builder.Out()))))
                return hr;
            // The sink is passed when progress was asked for, but the cancel always, so a silent
            // query can be stopped as well.
            builder->Attach(gamut.Get(), report ? attachment->sink : nullptr, attachment->cancel);
        }
        auto b = std::make_shared<Boundary>();
        float* data = nullptr;
        std::int32_t count = 0;
        hr = gamut->ComputeGamutBoundary(intent, &b->minL, &b->maxL, &count, &data, 1);
        // Comes before the check for failure, so the builder is detached on both paths.
        if (builder)
            builder->Detach(gamut.Get());
        if (FAILED(hr))
            return hr;
        b->block.assign(data, data + count);
        CmsTaskFree(data);
        b->profile = profile;
        // The lock is taken again just to store the result. Should two threads have computed the
        // same boundary, the later one replaces the other.
        std::lock_guard lock(m_mutex);
        m_gamut[intent] = GamutEntry{revision, b};
        *out = std::move(b);
        return S_OK;
    }

    // Desired Lab through the intent's inverse side and back through the
    // relative colorimetric (intent 3: absolute) forward side: the profile
    // both ways, or for a link its source, the edited link, its destination.
    HRESULT RoundTrip(ICmsProfileObject* profile, std::int32_t intent, const double* in, double* out)
    {
        CmsPtr<ICmsLcmsProfile> lcms;
        HRESULT hr = CmsQueryRequired(profile, IID_ICmsLcmsProfile, lcms);
        if (FAILED(hr))
            return hr;
        std::lock_guard lock(lcms->LcmsMutex());
        // The profile's mutex covers its own handle, but all forms made from one link share the
        // handles in m_link. The order is fixed: profile first, then link.
        std::unique_lock<std::mutex> ends; // a link's two profiles are shared handles
        if (m_link)
            ends = std::unique_lock(m_linkMutex);
        cmsHPROFILE h = lcms->LcmsHandle();
        // For a link the connection-space field of the edited profile names its output space,
        // which is the device space between the two halves of the trip.
        const std::uint32_t space = m_link ? std::uint32_t(cmsGetPCS(h)) : m_space;
        const int channels = m_link ? m_outChannels : m_channels;
        // Zero bytes together with the float flag is how Little CMS describes doubles.
        const cmsUInt32Number dev = COLORSPACE_SH(_cmsLCMScolorSpace(cmsColorSpaceSignature(space))) |
                                    CHANNELS_SH(cmsUInt32Number(channels)) | BYTES_SH(0) | FLOAT_SH(1);
        // A printer profile is used in both directions. For a link, the way there runs from its
        // source profile through the edited link, and the way back through its destination
        // profile.
        std::vector<cmsHPROFILE> there{h}, back{h};
        if (m_link) {
            there = {m_link->Source(), h};
            back = {m_link->DestinationProfile()};
        }
        const bool ok = PrintedLab(m_context->Get(), there, back, dev, intent, in, out);
        return ok ? S_OK : CmsFail(E_FAIL, "the edited profile cannot convert colours");
    }

    // A table is rebuilt only when its intent's edits differ from those it
    // was built with.
    struct CachedTable
    {
        std::vector<std::uint8_t> slotState;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };
    struct GamutEntry
    {
        std::uint64_t revision;
        std::shared_ptr<const Boundary> boundary;
    };

    std::shared_ptr<LcmsContext> m_context;
    int m_mode;
    std::uint32_t m_space = 0;
    int m_channels = 0;     // device channels; a link's input channels
    int m_outChannels = 0;  // a link's output channels
    std::unique_ptr<LinkEnds> m_link; // set for a device link
    std::mutex m_linkMutex;
    // The finished image and not an object, so each call of GetUneditedLink makes a new profile
    // from it.
    std::optional<std::vector<std::uint8_t>> m_preview;
    std::int32_t m_kind = 0;
    bool m_xyz = false;
    std::shared_ptr<const std::vector<std::uint8_t>> m_base; // the unedited image, shared with the forms
    struct ProfileClose
    {
        void operator()(void* h) const { cmsCloseProfile(h); }
    };
    // Opened by LoadTable at the first table, after Init has settled m_base, so it reads the final
    // unedited image.
    std::unique_ptr<void, ProfileClose> m_baseHandle; // reads m_base's tables
    // Filled as tables are asked for, including those that turned out to be unusable.
    std::map<std::uint32_t, Table> m_tables;
    IntentEdits m_edits[3];
    std::uint64_t m_revision = 0;
    // Each intent's ramp points with every edit but the ramp's, as of a
    // revision: a page reads the whole ramp at each reload.
    struct GrayOriginals
    {
        std::uint64_t revision = ~std::uint64_t(0);
        std::vector<std::vector<double>> points; // empty: not computed yet
    };
    GrayOriginals m_grayOriginals[3];
    struct FormCache
    {
        std::vector<std::uint8_t> state; // the edits it was made from
        IccTagChanges changes;
    };
    std::optional<FormCache> m_forms[2];
    std::map<std::pair<std::uint32_t, bool>, CachedTable> m_tableCache;
    // By intent and not by slot: the absolute and the relative boundary differ although they share
    // their edits.
    std::optional<GamutEntry> m_gamut[4];
    CmsCancelToken m_cancel; // while the gamut has tables rebuilt
    struct GamutProfile
    {
        std::vector<std::uint8_t> state;
        CmsPtr<ICmsProfileObject> profile;
    };
    std::optional<GamutProfile> m_gamutProfile;
    // Recursive, because public methods call one another with it held: SetGrayPoint goes through
    // DropUnchangedGray and ReadGray to GetGrayCount, each of which locks again.
    std::recursive_mutex m_mutex;
};

} // namespace

HRESULT CreateEditObject(const std::shared_ptr<LcmsContext>& context, ICmsProfileObject* profile,
                         std::uint32_t option, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!profile)
        return CmsFail(E_POINTER, "no profile to edit");
    int mode;
    switch (option) {
    case kCmsEditInverse: mode = 0; break;
    case kCmsEditBoth: mode = 1; break;
    case kCmsEditForward: mode = 2; break;
    default: return CmsFail(E_INVALIDARG, "unknown edit option " + std::to_string(option));
    }
    auto* e = new (std::nothrow) EditObject(context, mode);
    if (!e)
        return CmsFail(E_OUTOFMEMORY, "out of memory for an edit object");
    const HRESULT hr = e->Init(profile);
    if (FAILED(hr)) {
        // The object is counted, so it is given up through Release, which also frees whatever Init
        // had already loaded.
        e->Release();
        return hr;
    }
    *out = static_cast<ICmsEditObject*>(e);
    return S_OK;
}

} // namespace cms
