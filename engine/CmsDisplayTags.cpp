/*
 * Converts the display tags between memory and their big-endian file form. Each encoder fills a
 * zeroed buffer, with the type word at 0 and the data from byte 8, so bytes 4 to 7 stay zero. Mdat
 * alone is also read back, and its decoder and encoder must keep the same offsets.
 */
#include "engine/CmsDisplayTags.h"

#include "engine/CmsIccImage.h"
#include "engine/CmsTypes.h"

#include <cmath>
#include <cstring>

namespace cms {

namespace {

double ReadBEDouble(const std::uint8_t* p)
{
    // The high word comes first. Joining the halves as integers makes the result independent of
    // the machine's byte order.
    const std::uint64_t bits = (std::uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void WriteBEDouble(std::uint8_t* p, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    WriteBE32(p, std::uint32_t(bits >> 32));
    WriteBE32(p + 4, std::uint32_t(bits));
}

// Rounds to 1/65536 steps: 0.9642 becomes 63190. Values out of range are clamped before the cast,
// which would be undefined for them.
std::int32_t S15Fixed16(double v)
{
    const double r = std::round(v * 65536.0);
    // Written as a negation so that NaN, which fails every comparison, ends here too.
    if (!(r >= -2147483648.0))
        return INT32_MIN;
    if (r > 2147483647.0)
        return INT32_MAX;
    return std::int32_t(r);
}

} // namespace

bool DecodeMdat(const std::uint8_t* d, std::uint32_t size, DisplayData* out)
{
    if (!d || size != kMdatSize || ReadBE32(d) != CmsSig("Mdat"))
        return false;
    // Filled locally, so out stays unchanged when a number turns out not to be finite.
    DisplayData m;
    m.flags = ReadBE32(d + 8);
    m.kelvin = ReadBE32(d + 12);
    m.targetX = ReadBEDouble(d + 16);
    m.targetY = ReadBEDouble(d + 24);
    m.whiteLuminance = ReadBEDouble(d + 32);
    m.blackLuminance = ReadBEDouble(d + 40);
    m.gamma = ReadBEDouble(d + 48);
    m.whiteX = ReadBEDouble(d + 56);
    m.whiteY = ReadBEDouble(d + 64);
    for (double v : {m.targetX, m.targetY, m.whiteLuminance, m.blackLuminance, m.gamma, m.whiteX, m.whiteY})
        if (!std::isfinite(v))
            return false;
    *out = m;
    return true;
}

std::vector<std::uint8_t> EncodeMdat(const DisplayData& m)
{
    std::vector<std::uint8_t> d(kMdatSize, 0);
    WriteBE32(d.data(), CmsSig("Mdat"));
    WriteBE32(d.data() + 8, m.flags);
    WriteBE32(d.data() + 12, m.kelvin);
    WriteBEDouble(d.data() + 16, m.targetX);
    WriteBEDouble(d.data() + 24, m.targetY);
    WriteBEDouble(d.data() + 32, m.whiteLuminance);
    WriteBEDouble(d.data() + 40, m.blackLuminance);
    WriteBEDouble(d.data() + 48, m.gamma);
    WriteBEDouble(d.data() + 56, m.whiteX);
    WriteBEDouble(d.data() + 64, m.whiteY);
    return d;
}

std::vector<std::uint8_t> EncodeVcgt(const std::uint16_t* ramp)
{
    // 18 + 1536 = 1554 bytes. Channels follow one another, so ramp[256], the second channel's
    // first entry, lands at byte 530.
    std::vector<std::uint8_t> d(18 + 3 * 256 * 2, 0);
    WriteBE32(d.data(), CmsSig("vcgt"));
    WriteBE32(d.data() + 8, 0); // table
    WriteBE16(d.data() + 12, 3);
    WriteBE16(d.data() + 14, 256);
    WriteBE16(d.data() + 16, 2);
    for (int i = 0; i < 768; ++i)
        WriteBE16(d.data() + 18 + 2 * i, ramp[i]);
    return d;
}

std::vector<std::uint8_t> EncodeXyzTag(double X, double Y, double Z)
{
    std::vector<std::uint8_t> d(20, 0);
    WriteBE32(d.data(), CmsSig("XYZ "));
    WriteBE32(d.data() + 8, std::uint32_t(S15Fixed16(X)));
    WriteBE32(d.data() + 12, std::uint32_t(S15Fixed16(Y)));
    WriteBE32(d.data() + 16, std::uint32_t(S15Fixed16(Z)));
    return d;
}

std::vector<std::uint8_t> EncodeCurveTag(const std::vector<std::uint16_t>& entries)
{
    // An empty list gives 12 bytes with a count of 0.
    std::vector<std::uint8_t> d(12 + 2 * entries.size(), 0);
    WriteBE32(d.data(), CmsSig("curv"));
    WriteBE32(d.data() + 8, std::uint32_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i)
        WriteBE16(d.data() + 12 + 2 * i, entries[i]);
    return d;
}

} // namespace cms
