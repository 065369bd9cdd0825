/*
 * Converts colour records between 16-bit and floating-point channels, compares two of them, and
 * maps kinds to ICC signatures and signatures to channel counts. The accessors at the top read and
 * write the raw channel bytes for the converters and the comparison. Each converter checks the
 * kind first and fills a local record before storing it. The scalers at the end work on plain
 * arrays.
 */
#include "core/ColorValue.h"

#include <climits>
#include <cmath>
#include <cstring>

// Copying the bytes avoids an unaligned or wrongly typed access; the caller must keep channel
// inside the area, as nothing checks it here.
std::uint16_t ColorValueGet16(const ColorValue& c, int channel)
{
    std::uint16_t v;
    std::memcpy(&v, c.channels + 2 * channel, 2);
    return v;
}

void ColorValueSet16(ColorValue& c, int channel, std::uint16_t v) { std::memcpy(c.channels + 2 * channel, &v, 2); }

double ColorValueGetDouble(const ColorValue& c, int channel)
{
    double v;
    std::memcpy(&v, c.channels + 8 * channel, 8);
    return v;
}

void ColorValueSetDouble(ColorValue& c, int channel, double v) { std::memcpy(c.channels + 8 * channel, &v, 8); }

BOOL Lab16ToLab(ColorValue* out, const ColorValue* in)
{
    if (!out || !in || in->kind != ColorKind::Lab16)
        return 0;
    const double L = ColorValueGet16(*in, 0) * 100.0 / 65535.0;
    // The neutral value is 32768: 32768 * 255 / 65280 is 128, and less 128 that is 0.
    const double a = ColorValueGet16(*in, 1) * 255.0 / 65280.0 - 128.0;
    const double b = ColorValueGet16(*in, 2) * 255.0 / 65280.0 - 128.0;
    ColorValue r{};
    ColorValueSetDouble(r, 0, L);
    ColorValueSetDouble(r, 1, a);
    ColorValueSetDouble(r, 2, b);
    r.kind = ColorKind::LabDouble;
    r.reserved = 0;
    *out = r;
    return 1;
}

namespace {
std::uint16_t Round16(double v)
{
    double r = std::round(v); // half away from zero
    // A negated test, so that NaN also becomes 0 and does not reach the cast.
    if (!(r >= 0))
        return 0;
    if (r > 65535)
        return 65535;
    return std::uint16_t(r);
}
} // namespace

BOOL LabToLab16(ColorValue* out, const ColorValue* in)
{
    if (!out || !in || in->kind != ColorKind::LabDouble)
        return 0;
    const double L = ColorValueGetDouble(*in, 0), a = ColorValueGetDouble(*in, 1), b = ColorValueGetDouble(*in, 2);
    ColorValue r{};
    ColorValueSet16(r, 0, Round16(L / 100.0 * 65535.0));
    // An a of 127 gives 65280; 128 would give 65536, which Round16 cuts to 65535.
    ColorValueSet16(r, 1, Round16((a + 128.0) / 255.0 * 65280.0));
    ColorValueSet16(r, 2, Round16((b + 128.0) / 255.0 * 65280.0));
    r.kind = ColorKind::Lab16;
    r.reserved = 0;
    *out = r;
    return 1;
}

BOOL Rgb16ToRgb(ColorValue* out, const ColorValue* in)
{
    if (!out || !in || in->kind != ColorKind::Rgb16)
        return 0;
    ColorValue r{};
    for (int c = 0; c < 3; ++c) {
        double v = ColorValueGet16(*in, c) / 65535.0;
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        ColorValueSetDouble(r, c, v * 255.0);
    }
    r.kind = ColorKind::RgbDouble;
    r.reserved = 0;
    *out = r;
    return 1;
}

int ColorSpaceChannelCount(std::uint32_t s)
{
    using namespace CmsSignature;
    if (s == Clr2)
        return 2;
    if (s == Clr3 || s == CMY || s == Lab || s == Luv || s == RGB || s == Yxy)
        return 3;
    if (s == Clr4 || s == CMYK)
        return 4;
    // The top byte holds the count as a character: '7' gives 7, and in the next range 'B' gives
    // 11.
    if (s >= Clr5 && s <= Clr9)
        return int((s >> 24) - '0');
    if (s >= ClrA && s <= ClrF)
        return int((s >> 24) - 'A') + 10;
    return 0;
}

std::uint32_t ColorKindToColorSpace(std::int32_t kind)
{
    using namespace CmsSignature;
    // Indexed by kind, so the order of the entries must follow the kind numbers.
    static const std::uint32_t spaces[20] = {RGB, RGB, CMYK, CMY, HLS, HSV, Lab,  Lab,  Luv,  Yxy,
                                             Yxy, XYZ, Gray, Clr5, Clr6, Clr7, Clr8, Clr9, ClrA, ClrB};
    if (kind < 0 || kind > 19)
        return 0xFFFFFFFFu;
    return spaces[kind];
}

BOOL ColorValuesMatch(const ColorValue* a, const ColorValue* b, double tolerance)
{
    if (!a || !b || a->kind != b->kind)
        return 0;
    const int kind = a->kind;
    if (kind == ColorKind::LabDouble) {
        for (int c = 0; c < 3; ++c) {
            double x = ColorValueGetDouble(*a, c), y = ColorValueGetDouble(*b, c);
            // Stated as what must hold, so a NaN in either record or in the tolerance is a
            // mismatch.
            if (!(y - tolerance <= x && x <= y + tolerance))
                return 0;
        }
        return 1;
    }
    // Integer steps: the tolerance truncated toward zero (kept in range).
    double tt = std::trunc(tolerance);
    // The limits keep the cast defined for huge tolerances, and NaN becomes 0. 2.9 ends up as 2
    // and -0.5 as 0, so equal values still match, while -1 matches nothing.
    long long t = !(tt == tt) ? 0 : tt > 1e9 ? 1000000000LL : tt < -1e9 ? -1000000000LL : (long long)tt;
    auto within = [t](long long x, long long y) { return y - t <= x && x <= y + t; };
    int words = 0, bytes = 0;
    if (kind == ColorKind::Rgb16 || kind == ColorKind::Lab16)
        words = 3;
    else if (kind == ColorKind::Cmyk16)
        words = 4;
    else if (kind >= 13 && kind <= 16)
        bytes = kind - 13 + 5;
    else
        return 0;
    for (int c = 0; c < words; ++c)
        if (!within(ColorValueGet16(*a, c), ColorValueGet16(*b, c)))
            return 0;
    for (int c = 0; c < bytes; ++c)
        if (!within(a->channels[c], b->channels[c]))
            return 0;
    return 1;
}

// The product needs 64 bits. The division truncates: 65536 becomes 0 and 65537 becomes 1.
void Scale32To16Array(std::uint16_t* out, const std::uint32_t* in, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::uint16_t(std::uint64_t(in[i]) * 65535u / 4294967295u);
}

// This is an exact multiplication by 65537, so Scale32To16Array gets every 16-bit value back.
void Scale16To32Array(std::uint32_t* out, const std::uint16_t* in, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::uint32_t(std::uint64_t(in[i]) * 4294967295u / 65535u);
}
