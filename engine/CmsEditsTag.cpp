// The 'EDTS' tag: the editor's edits and the unedited tables they change,
// versioned, big-endian, every count bounded.
#include "engine/CmsEditObject.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <algorithm>

namespace cms {

namespace {

// DecodeEditsTag accepts this value alone, so a change to the field order or to a field's width
// needs a new number; tags with the old one are then refused whole.
constexpr std::uint32_t kVersion = 1;
// The limits are inclusive and are checked when decoding, before a vector is sized from a count.
// The encoder does not apply them: a longer list is still written, but DecodeEditsTag refuses the
// resulting tag.
constexpr std::uint32_t kMaxCurves = 16;
constexpr std::uint32_t kMaxCurvePoints = 255;
constexpr std::uint32_t kMaxChannels = 16;
constexpr std::uint32_t kMaxGray = 256;
constexpr std::uint32_t kMaxColors = 10000;
constexpr std::uint32_t kMaxTagSelective = 1000;
constexpr std::uint32_t kMaxTagName = 4096;
constexpr std::uint32_t kMaxBases = 6;
constexpr std::uint32_t kMaxTableBytes = 64u << 20;
// Cannot clash with a real reference, which has to be lower than the entry's own index and so lies
// below kMaxBases.
constexpr std::uint32_t kNoReference = 0xFFFFFFFFu;

class Writer
{
public:
    void U32(std::uint32_t v)
    {
        // High byte first whatever the host's order: 0x45445453 is appended as 45, 44, 54, 53.
        for (int s = 24; s >= 0; s -= 8)
            m_out.push_back(std::uint8_t(v >> s));
    }
    void F64(double d)
    {
        // The bit pattern goes through an integer, so a double is stored exactly and takes its
        // byte order from U32, high word first.
        std::uint64_t v;
        std::memcpy(&v, &d, 8);
        U32(std::uint32_t(v >> 32));
        U32(std::uint32_t(v));
    }
    void Bytes(const std::vector<std::uint8_t>& b) { m_out.insert(m_out.end(), b.begin(), b.end()); }
    void Name(const std::u16string& s)
    {
        // The length counts UTF-16 units, not bytes: a name of 3 units takes 4 + 6 bytes.
        U32(std::uint32_t(s.size()));
        for (char16_t c : s) {
            m_out.push_back(std::uint8_t(c >> 8));
            m_out.push_back(std::uint8_t(c));
        }
    }
    std::vector<std::uint8_t>& Out() { return m_out; }

private:
    std::vector<std::uint8_t> m_out;
};

// A forward cursor over bytes it does not own, so the buffer must outlive it. m_at never passes
// m_n, which keeps the unsigned m_n - m_at from wrapping. After a false the position and the
// output value may already have changed, so callers give up at once.
class Reader
{
public:
    Reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
    bool U32(std::uint32_t* v)
    {
        if (m_n - m_at < 4)
            return false;
        *v = std::uint32_t(m_p[m_at]) << 24 | std::uint32_t(m_p[m_at + 1]) << 16 | std::uint32_t(m_p[m_at + 2]) << 8 |
             m_p[m_at + 3];
        m_at += 4;
        return true;
    }
    bool Count(std::uint32_t* v, std::uint32_t most) { return U32(v) && *v <= most; }
    bool F64(double* d)
    {
        std::uint32_t hi, lo;
        if (!U32(&hi) || !U32(&lo))
            return false;
        const std::uint64_t v = std::uint64_t(hi) << 32 | lo;
        std::memcpy(d, &v, 8);
        // Refusing NaN and infinity here matters to range checks in callers: NaN would pass a test
        // such as t < 0 || t > 100.
        return std::isfinite(*d);
    }
    bool Name(std::u16string* s)
    {
        std::uint32_t n;
        // Tested before the resize, and by dividing what is left instead of multiplying n: with 7
        // bytes left, 3 units fit and a count of 4 fails.
        if (!Count(&n, kMaxTagName) || (m_n - m_at) / 2 < n)
            return false;
        s->resize(n);
        for (std::uint32_t i = 0; i < n; ++i, m_at += 2)
            (*s)[i] = char16_t(m_p[m_at] << 8 | m_p[m_at + 1]);
        return true;
    }
    bool Bytes(std::size_t n, std::vector<std::uint8_t>* b)
    {
        if (m_n - m_at < n)
            return false;
        b->assign(m_p + m_at, m_p + m_at + n);
        m_at += n;
        return true;
    }
    bool AtEnd() const { return m_at == m_n; }

private:
    const std::uint8_t* m_p;
    std::size_t m_n, m_at = 0;
};

// The stored count is points, not doubles: six values in xy are written as 3. xy must hold whole
// pairs, or the reader loses its place.
void WriteCurves(Writer& w, const std::vector<EditCurve>& curves)
{
    w.U32(std::uint32_t(curves.size()));
    for (const auto& c : curves) {
        w.U32(std::uint32_t(c.xy.size() / 2));
        for (double v : c.xy)
            w.F64(v);
    }
}

bool ReadCurves(Reader& r, std::vector<EditCurve>* curves)
{
    std::uint32_t n;
    if (!r.Count(&n, kMaxCurves))
        return false;
    curves->resize(n);
    for (auto& c : *curves) {
        std::uint32_t points;
        // A curve needs two points at least, so an empty one is refused; "no curves" is stored as
        // a curve count of 0.
        if (!r.Count(&points, kMaxCurvePoints) || points < 2)
            return false;
        c.xy.resize(points * 2);
        for (double& v : c.xy)
            if (!r.F64(&v))
                return false;
    }
    return true;
}

bool ReadLab(Reader& r, double* lab) { return r.F64(&lab[0]) && r.F64(&lab[1]) && r.F64(&lab[2]); }

} // namespace

// Fields carry no names or offsets, so the order of writes here must match the order of reads in
// DecodeEditsTag step by step.
std::vector<std::uint8_t> EncodeEditsTag(const SavedEdits& e)
{
    Writer w;
    w.U32(kEditsTagSignature);
    // A filler word; the decoder reads it to move on and ignores its value.
    w.U32(0);
    w.U32(kVersion);
    w.U32(e.mode);
    w.U32(e.tableChecksum);
    for (const IntentEdits& in : e.intents) {
        WriteCurves(w, in.input);
        WriteCurves(w, in.output);
        for (double t : in.tone)
            w.F64(t);
        for (const auto& z : in.balance)
            for (double v : z)
                w.F64(v);
        w.U32(std::uint32_t(in.gray.size()));
        for (const auto& [index, values] : in.gray) {
            // A negative index would wrap to a huge unsigned value, which the decoder refuses as
            // above kMaxGray.
            w.U32(std::uint32_t(index));
            w.U32(std::uint32_t(values.size()));
            for (double v : values)
                w.F64(v);
        }
        w.U32(std::uint32_t(in.colors.size()));
        for (const EditColor& c : in.colors) {
            for (double v : c.source)
                w.F64(v);
            w.U32(std::uint32_t(c.targetKind));
            w.U32(std::uint32_t(c.target.size()));
            for (double v : c.target)
                w.F64(v);
            w.F64(c.lightnessRange);
            w.F64(c.colorRange);
            w.Name(c.name);
        }
        w.U32(std::uint32_t(in.selective.size()));
        for (const EditSelective& s : in.selective) {
            for (double v : s.desired)
                w.F64(v);
            for (double v : s.printed)
                w.F64(v);
            w.F64(s.lightnessRange);
            w.F64(s.colorRange);
            w.Name(s.name);
        }
    }
    // Identical tables are stored once; later ones refer to the first.
    w.U32(std::uint32_t(e.bases.size()));
    for (std::uint32_t i = 0; i < e.bases.size(); ++i) {
        const auto& [sig, raw] = e.bases[i];
        w.U32(sig);
        std::uint32_t same = kNoReference;
        // Stops at the first equal table, which has no equal before it and is therefore stored in
        // full, so references never chain. For tables A, B, A the third entry is just its
        // signature and the index 0.
        for (std::uint32_t j = 0; j < i && same == kNoReference; ++j)
            if (e.bases[j].second.size() == raw.size() &&
                std::equal(raw.begin(), raw.end(), e.bases[j].second.begin()))
                same = j;
        if (same != kNoReference) {
            w.U32(same);
            continue;
        }
        w.U32(kNoReference);
        w.U32(std::uint32_t(raw.size()));
        // compressBound gives the worst-case size; compress2 then replaces packed with the length
        // really used, and z is cut to it.
        uLongf packed = compressBound(uLong(raw.size()));
        std::vector<std::uint8_t> z(packed);
        // An empty table is written with both sizes 0. If compression fails, the raw size stays
        // above 0 with no packed data, which the decoder refuses.
        if (raw.empty() || compress2(z.data(), &packed, raw.data(), uLong(raw.size()), 6) != Z_OK)
            packed = 0;
        z.resize(packed);
        w.U32(std::uint32_t(z.size()));
        w.Bytes(z);
    }
    // Out() returns a reference to the member, so without the move the whole buffer would be
    // copied.
    return std::move(w.Out());
}

// Decodes into a local object and moves it to *out only after the last check, so a failure at any
// point leaves the caller's object untouched.
bool DecodeEditsTag(const std::uint8_t* data, std::size_t size, SavedEdits* out)
{
    if (!data || !out)
        return false;
    Reader r(data, size);
    SavedEdits e;
    std::uint32_t sig, reserved, version;
    if (!r.U32(&sig) || sig != kEditsTagSignature || !r.U32(&reserved) || !r.U32(&version) || version != kVersion ||
        !r.U32(&e.mode) || !r.U32(&e.tableChecksum))
        return false;
    for (IntentEdits& in : e.intents) {
        if (!ReadCurves(r, &in.input) || !ReadCurves(r, &in.output))
            return false;
        for (double& t : in.tone)
            if (!r.F64(&t) || t < 0 || t > 100)
                return false;
        for (auto& z : in.balance)
            for (double& v : z)
                if (!r.F64(&v))
                    return false;
        std::uint32_t n;
        if (!r.Count(&n, kMaxGray))
            return false;
        in.gray.resize(n);
        for (auto& [index, values] : in.gray) {
            std::uint32_t i, channels;
            if (!r.Count(&i, kMaxGray) || !r.Count(&channels, kMaxChannels))
                return false;
            index = std::int32_t(i);
            values.resize(channels);
            for (double& v : values)
                if (!r.F64(&v))
                    return false;
        }
        if (!r.Count(&n, kMaxColors))
            return false;
        in.colors.resize(n);
        for (EditColor& c : in.colors) {
            std::uint32_t kind, channels;
            // The bound on kind also keeps the cast to a signed value from turning negative.
            if (!ReadLab(r, c.source) || !r.Count(&kind, 64) || !r.Count(&channels, kMaxChannels))
                return false;
            c.targetKind = std::int32_t(kind);
            c.target.resize(channels);
            for (double& v : c.target)
                if (!r.F64(&v))
                    return false;
            if (!r.F64(&c.lightnessRange) || !r.F64(&c.colorRange) || !r.Name(&c.name))
                return false;
        }
        if (!r.Count(&n, kMaxTagSelective))
            return false;
        in.selective.resize(n);
        for (EditSelective& s : in.selective)
            if (!ReadLab(r, s.desired) || !ReadLab(r, s.printed) || !r.F64(&s.lightnessRange) ||
                !r.F64(&s.colorRange) || !r.Name(&s.name))
                return false;
    }
    std::uint32_t bases;
    if (!r.Count(&bases, kMaxBases))
        return false;
    for (std::uint32_t i = 0; i < bases; ++i) {
        std::uint32_t tag, ref;
        if (!r.U32(&tag) || !r.U32(&ref))
            return false;
        if (ref != kNoReference) {
            // A reference may only point back to an entry already decoded, so entry 0 can have
            // none. The bytes are copied, giving each entry its own table.
            if (ref >= i)
                return false;
            e.bases.push_back({tag, e.bases[ref].second});
            continue;
        }
        std::uint32_t rawSize, packedSize;
        std::vector<std::uint8_t> packed;
        // Both sizes are capped before raw is allocated, and Bytes also checks the packed size
        // against what is left in the tag.
        if (!r.Count(&rawSize, kMaxTableBytes) || !r.Count(&packedSize, kMaxTableBytes) || !r.Bytes(packedSize, &packed))
            return false;
        std::vector<std::uint8_t> raw(rawSize);
        if (rawSize) {
            uLongf got = rawSize;
            // got comes back as the length really unpacked. A stream shorter than declared would
            // leave zeros at the end of raw, so the two must be equal; a longer one fails in
            // uncompress.
            if (uncompress(raw.data(), &got, packed.data(), uLong(packed.size())) != Z_OK || got != rawSize)
                return false;
        }
        e.bases.push_back({tag, std::move(raw)});
    }
    // Leftover bytes make the tag invalid, so size must be the exact length without padding.
    if (!r.AtEnd())
        return false;
    *out = std::move(e);
    return true;
}

} // namespace cms
