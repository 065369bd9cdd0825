/*
 * Converts the numeric fields of standard ICC tags in place between big-endian file order and host
 * order. The two public functions check signature, size and type, convert the type word and pass
 * the rest to ConvertBody, which knows each layout. Converter swaps one field at a time and
 * returns its value as a host number, so the counts met on the way steer the walk alike in both
 * directions. A field must be visited only once, because on a little-endian host a second visit
 * would swap it back.
 */
#include "engine/CmsTagCodec.h"

#include "engine/CmsIccImage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cms {

namespace {

constexpr std::uint32_t S(const char (&s)[5])
{
    return CmsSig(s);
}

// A tag whose signature is absent here, such as the engine's own 'SRCS', passes through both
// conversions unchanged.
constexpr std::uint32_t kStandardTags[] = {
    S("A2B0"), S("A2B1"), S("A2B2"), S("B2A0"), S("B2A1"), S("B2A2"), S("bXYZ"), S("bTRC"), S("calt"),
    S("targ"), S("chad"), S("chrm"), S("clro"), S("clrt"), S("clot"), S("ciis"), S("cprt"), S("crdi"),
    S("data"), S("dtim"), S("dmnd"), S("dmdd"), S("devs"), S("D2B0"), S("D2B1"), S("D2B2"), S("D2B3"),
    S("B2D0"), S("B2D1"), S("B2D2"), S("B2D3"), S("gamt"), S("kTRC"), S("gXYZ"), S("gTRC"), S("lumi"),
    S("meas"), S("bkpt"), S("wtpt"), S("ncol"), S("ncl2"), S("resp"), S("rig0"), S("pre0"), S("pre1"),
    S("pre2"), S("desc"), S("dscm"), S("pseq"), S("psid"), S("psd0"), S("psd1"), S("psd2"), S("psd3"),
    S("ps2s"), S("ps2i"), S("rXYZ"), S("rTRC"), S("rig2"), S("scrd"), S("scrn"), S("tech"), S("bfd "),
    S("vued"), S("view"), S("cicp"), S("meta"), S("arts"),
};

// Walks a tag's numeric fields and converts each between big-endian and host
// order. Counts are read in the order the bytes are in before conversion, so
// the same walk serves both directions.
class Converter
{
public:
    Converter(std::vector<std::uint8_t>& b, bool toHost) : m_b(b), m_toHost(toHost) {}

    // Returns the field's number whichever way it converts. A field past the end changes nothing
    // and reads as 0, so a missing count ends the walk that depends on it.
    std::uint32_t F32(std::size_t off)
    {
        if (off + 4 > m_b.size())
            return 0;
        std::uint8_t* p = m_b.data() + off;
        std::uint32_t v;
        if (m_toHost) {
            v = ReadBE32(p);
            // Fields can lie at odd offsets, after the ASCII text of 'desc' for instance, hence
            // memcpy instead of a pointer cast.
            std::memcpy(p, &v, 4);
        } else {
            std::memcpy(&v, p, 4);
            WriteBE32(p, v);
        }
        return v;
    }
    std::uint16_t F16(std::size_t off)
    {
        if (off + 2 > m_b.size())
            return 0;
        std::uint8_t* p = m_b.data() + off;
        std::uint16_t v;
        if (m_toHost) {
            v = ReadBE16(p);
            std::memcpy(p, &v, 2);
        } else {
            std::memcpy(&v, p, 2);
            WriteBE16(p, v);
        }
        return v;
    }
    void F64(std::size_t off)
    {
        if (off + 8 > m_b.size())
            return;
        // Reversing eight bytes is its own inverse, so the direction does not matter here.
        if constexpr (std::endian::native == std::endian::little)
            std::reverse(m_b.begin() + std::ptrdiff_t(off), m_b.begin() + std::ptrdiff_t(off + 8));
    }
    // n fields from off (n clamped to the data present).
    void Run32(std::size_t off, std::uint64_t n)
    {
        // The size test also bounds the work: a huge count in a damaged tag stops at the last
        // whole field present.
        for (std::uint64_t i = 0; i < n && off + 4 * i + 4 <= m_b.size(); ++i)
            F32(off + std::size_t(4 * i));
    }
    void Run16(std::size_t off, std::uint64_t n)
    {
        for (std::uint64_t i = 0; i < n && off + 2 * i + 2 <= m_b.size(); ++i)
            F16(off + std::size_t(2 * i));
    }
    // Without the test, an offset past the end would wrap the unsigned subtraction to a huge
    // count.
    void Rest32(std::size_t off) { Run32(off, off < m_b.size() ? (m_b.size() - off) / 4 : 0); }
    void Rest16(std::size_t off) { Run16(off, off < m_b.size() ? (m_b.size() - off) / 2 : 0); }
    std::size_t Size() const { return m_b.size(); }

private:
    std::vector<std::uint8_t>& m_b;
    bool m_toHost;
};

// Keep this list in step with the cases of ConvertBody. A type listed only here would have its
// type word converted and its body left as it was.
bool KnownType(std::uint32_t type)
{
    switch (type) {
    case S("XYZ "): case S("sf32"): case S("uf32"): case S("ui32"): case S("ui16"): case S("ui08"):
    case S("ui64"): case S("curv"): case S("para"): case S("text"): case S("desc"): case S("mluc"):
    case S("sig "): case S("dtim"): case S("meas"): case S("view"): case S("chrm"): case S("clro"):
    case S("clrt"): case S("ncl2"): case S("mft1"): case S("mft2"):
        return true;
    default:
        return false;
    }
}

// Bodies start at offset 8, after the type word and four reserved bytes.
void ConvertBody(Converter& c, std::uint32_t type)
{
    switch (type) {
    case S("XYZ "): case S("sf32"): case S("uf32"): case S("ui32"): case S("meas"): case S("view"):
        c.Rest32(8);
        break;
    case S("ui16"):
        c.Rest16(8);
        break;
    case S("ui64"):
        for (std::size_t off = 8; off + 8 <= c.Size(); off += 8)
            c.F64(off);
        break;
    case S("ui08"): case S("text"):
        break;
    case S("curv"): {
        const std::uint32_t n = c.F32(8);
        c.Run16(12, n);
        break;
    }
    case S("para"):
        c.F16(8);
        c.F16(10);
        c.Rest32(12);
        break;
    case S("sig "):
        c.F32(8);
        break;
    case S("dtim"):
        c.Run16(8, 6);
        break;
    case S("chrm"):
        c.F16(8);
        c.F16(10);
        c.Rest32(12);
        break;
    case S("clro"):
        // Only the count is converted; the colorant numbers after it are single bytes.
        c.F32(8);
        break;
    case S("desc"): {
        // The text length moves everything behind it: with 5 ASCII bytes the language code is at
        // 17, the Unicode count at 21 and its units start at 25.
        const std::uint64_t ascii = c.F32(8);
        const std::uint64_t off = 12 + ascii;
        if (off + 8 > c.Size())
            break;
        c.F32(std::size_t(off));                             // Unicode language code
        const std::uint64_t units = c.F32(std::size_t(off + 4)); // Unicode count
        c.Run16(std::size_t(off + 8), units);
        const std::uint64_t script = off + 8 + 2 * units;
        if (script + 2 <= c.Size())
            c.F16(std::size_t(script)); // ScriptCode code; its count and bytes are bytes
        break;
    }
    case S("mluc"): {
        const std::uint64_t n = c.F32(8);
        const std::uint64_t recSize = c.F32(12);
        std::uint64_t off = 16;
        // Steps by the stored record size but converts just the 12 bytes known. Sizes under 12 are
        // refused, which also rules out a step of 0. Two records of 12 bytes leave off at 40,
        // where the strings begin.
        for (std::uint64_t i = 0; i < n && recSize >= 12 && off + 12 <= c.Size(); ++i, off += recSize) {
            c.F16(std::size_t(off));
            c.F16(std::size_t(off + 2));
            c.F32(std::size_t(off + 4));
            c.F32(std::size_t(off + 8));
        }
        if (recSize >= 12 && off <= c.Size())
            c.Rest16(std::size_t(off)); // the string area, as UTF-16 units
        break;
    }
    case S("clrt"): {
        const std::uint64_t n = c.F32(8);
        // An entry is 32 name bytes and three 16-bit coordinates, 38 bytes in all; the first one's
        // numbers start at 44.
        for (std::uint64_t i = 0; i < n && 12 + 38 * i + 38 <= c.Size(); ++i)
            c.Run16(std::size_t(12 + 38 * i + 32), 3);
        break;
    }
    case S("ncl2"): {
        c.F32(8); // vendor flags
        const std::uint64_t n = c.F32(12);
        const std::uint64_t coords = c.F32(16);
        // A 32-byte name, three connection-space values and coords device values: 46 bytes for
        // four device coordinates. Entries start at 84, after the counts and the 32-byte name
        // prefix and suffix.
        const std::uint64_t entry = 38 + 2 * coords;
        for (std::uint64_t i = 0; i < n && 84 + entry * i + entry <= c.Size(); ++i)
            c.Run16(std::size_t(84 + entry * i + 32), 3 + coords);
        break;
    }
    case S("mft1"):
        // Nine matrix values fill offsets 12 to 47. The channel and grid counts before them and
        // the 8-bit tables after them are bytes and need no conversion.
        c.Run32(12, 9);
        break;
    case S("mft2"):
        c.Run32(12, 9);
        // From 48 on there are only 16-bit words: two table lengths, then the curves and the grid.
        c.Rest16(48);
        break;
    default:
        break;
    }
}

// Needs at least four bytes; its caller has checked for eight.
std::uint32_t NativeWord(const std::vector<std::uint8_t>& b)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data(), 4);
    return v;
}

} // namespace

bool IsStandardTag(std::uint32_t signature)
{
    return std::find(std::begin(kStandardTags), std::end(kStandardTags), signature) != std::end(kStandardTags);
}

void TagFileToHost(std::uint32_t signature, std::vector<std::uint8_t>& bytes)
{
    // The type is tested before any byte changes, so a tag is either left whole or walked.
    if (!IsStandardTag(signature) || bytes.size() < 8 || !KnownType(ReadBE32(bytes.data())))
        return;
    Converter c(bytes, true);
    const std::uint32_t type = c.F32(0);
    ConvertBody(c, type);
}

// On a little-endian host a 'curv' tag still in file form reads here as 'vruc', which is no known
// type, so it is not swapped a second time.
void TagHostToFile(std::uint32_t signature, std::vector<std::uint8_t>& bytes)
{
    // Bytes whose type word is not a decoded type in host order are taken to
    // be in file form already (raw lut types read back and written again).
    if (!IsStandardTag(signature) || bytes.size() < 8 || !KnownType(NativeWord(bytes)))
        return;
    Converter c(bytes, false);
    const std::uint32_t type = c.F32(0);
    ConvertBody(c, type);
}

} // namespace cms
