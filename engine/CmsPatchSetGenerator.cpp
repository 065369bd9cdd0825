/*
 * Builds the lists of patches a printer is measured with: nominal ink amounts, device colours and
 * an unread Lab slot per patch. MakeColorSet picks a recipe by colour space and level, and the
 * ramp, grid, neutral and fill helpers feed ink amounts to a Builder. The Builder limits the ink,
 * rounds to device codes, drops duplicates and works the nominal amounts back from the codes;
 * Finish then hands the lists over. Linearisation rows and reference targets bypass the Builder,
 * so their patches keep a fixed order, repeats included.
 */
#include "engine/CmsPatchSetGenerator.h"

#include "engine/CmsPrinterSettings.h"
#include "engine/CmsReferenceTargets.h"
#include "engine/CmsTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace cms {

namespace {

using Amounts = std::array<double, 8>;

// Recipe for printers of up to four channels. The tables below fill it by position, so swapping
// two int fields would silently change the sets.
struct LevelSpec
{
    int ramp;                  // steps of each ink's ramp, paper to solid
    // Grows with the cube: 6 points ask for 216 patches before duplicates are dropped.
    int grid;                  // per-axis points of the overprint grid without black
    std::vector<double> black; // black levels with their own, coarser grid
    int blackGrid;
    int neutral;               // steps of the near-neutral ramp
    // A minimum, not a cap: a set that is already larger is left whole and gets no fill.
    int total;                 // filled up to this count
};

// Level numbers do not follow size: level 5 is the smallest, at 200 patches. For an unknown level
// *s stays unwritten, so check the result before reading it.
bool CmykSpec(std::int32_t level, LevelSpec* s)
{
    switch (level) {
    case 5:
        *s = {6, 4, {0.5, 1.0}, 3, 6, 200};
        return true;
    case 1:
        *s = {9, 5, {0.4, 0.7, 1.0}, 3, 10, 300};
        return true;
    case 2:
        *s = {11, 6, {0.2, 0.4, 0.6, 0.8, 1.0}, 4, 12, 600};
        return true;
    case 3:
        *s = {13, 7, {0.25, 0.5, 0.75, 1.0}, 5, 14, 1000};
        return true;
    case 4:
        *s = {17, 8, {0.15, 0.3, 0.5, 0.7, 0.85, 1.0}, 5, 16, 1500};
        return true;
    case 6:
        *s = {21, 9, {0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 0.9, 1.0}, 5, 20, 2600};
        return true;
    case 7:
        *s = {26, 10, {0.1, 0.2, 0.35, 0.5, 0.65, 0.8, 0.9, 1.0}, 6, 24, 3500};
        return true;
    default:
        return false;
    }
}

// There are no black levels, so the blackGrid of 0 never reaches AddGrid, which could not divide
// an axis into no points.
bool RgbSpec(std::int32_t level, LevelSpec* s)
{
    switch (level) {
    case 1:
        *s = {9, 5, {}, 0, 10, 250};
        return true;
    case 2:
        *s = {13, 7, {}, 0, 16, 500};
        return true;
    case 3:
        *s = {17, 9, {}, 0, 20, 900};
        return true;
    default:
        return false;
    }
}

// Tints crowd towards paper, where the eye and the dot gain both need them.
double Tint(int j, int points) { return std::pow(double(j) / double(points - 1), 1.25); }

// Mirrors the digits of index in the given base behind the point, which spreads successive values
// evenly over 0..1. Index 6 in base 2 is 110, mirrored 0.011, so the result is 0.25 + 0.125 =
// 0.375.
double Halton(std::uint32_t index, std::uint32_t base)
{
    double f = 1, r = 0;
    while (index > 0) {
        f /= base;
        r += f * double(index % base);
        index /= base;
    }
    return r;
}

// Collects the distinct patches of one set. The curves are held by reference and must outlive the
// builder.
class Builder
{
public:
    Builder(std::uint32_t space, int channels, double limit, const LinearizationCurves& curves)
        : m_space(space), m_n(channels), m_limit(limit), m_curves(curves), m_ink(space != CmsSignature::RGB)
    {
    }

    // Adds the patch (nominal amounts) unless it duplicates one already in.
    void Add(Amounts a)
    {
        Amounts device{};
        // Order matters from here: limit the amounts, round to codes, correct the rounding, and
        // only then look for duplicates.
        Fit(a, &device);
        // RGB runs the other way from ink: amount 0 is paper, which is channel value 1.
        ColorValue c = DeviceColor(m_space, m_n, m_ink ? device.data() : Flip(device).data());
        if (m_ink)
            KeepQuantizedLimit(c);
        // Compared as final codes, because different requests can end up as the same printed
        // colour, for instance after rounding.
        Key key{};
        std::memcpy(key.data(), c.channels, sizeof key);
        if (!m_seen.insert(key).second)
            return;
        m_device.push_back(c);
        // The profile is fitted to what was printed: nominal amounts from the
        // device values as stored.
        Amounts printed{};
        // Five or more channels are stored as one byte each, fewer as 16-bit values. Byte 128
        // reads back as 128 / 255 = 0.502, and inverting the curve gives the amount that belongs
        // to it.
        for (int i = 0; i < m_n; ++i) {
            double v;
            if (m_n >= 5) {
                v = c.channels[i] / 255.0;
            } else {
                std::uint16_t u = 0;
                std::memcpy(&u, c.channels + 2 * i, 2);
                v = u / 65535.0;
            }
            if (!m_ink)
                v = 1.0 - v;
            printed[std::size_t(i)] = m_curves.Invert(i, v);
        }
        m_nominal.push_back(printed);
    }

    std::size_t Count() const { return m_device.size(); }

    // Moves the patch lists out, so it must be the last call on a builder.
    std::shared_ptr<PatchSetData> Finish(std::int32_t level)
    {
        auto d = std::make_shared<PatchSetData>();
        d->kind = PatchSetData::Kind::Color;
        d->space = m_space;
        d->channels = m_n;
        d->level = level;
        d->inkLimit = m_limit;
        d->nominal = std::move(m_nominal);
        d->device = std::move(m_device);
        d->lab.assign(d->device.size(), {kUnreadLab, kUnreadLab, kUnreadLab});
        return d;
    }

private:
    // Rounding to device codes must not push a patch over the limit: codes
    // come off the largest non-black channel until it fits.
    void KeepQuantizedLimit(ColorValue& c) const
    {
        const bool bytes = m_n >= 5;
        const double scale = bytes ? 255.0 : 65535.0;
        const auto get = [&](int i) -> long {
            if (bytes)
                return c.channels[i];
            std::uint16_t u = 0;
            std::memcpy(&u, c.channels + 2 * i, 2);
            return u;
        };
        const auto set = [&](int i, long v) {
            if (bytes) {
                c.channels[i] = std::uint8_t(v);
            } else {
                const std::uint16_t u = std::uint16_t(v);
                std::memcpy(c.channels + 2 * i, &u, 2);
            }
        };
        // The limit in whole codes, rounded down: 2.5 on bytes is 637.5, so the sum may reach 637.
        // The 1e-6 saves a code when a product lands just below a whole number.
        const long limit = long(std::floor(m_limit * scale + 1e-6));
        // Takes off one code per pass. Fit has already scaled the amounts, so only the excess from
        // rounding is left, and the guard bounds the loop.
        for (int guard = 0; guard < 64; ++guard) {
            long sum = 0;
            int largest = -1;
            for (int i = 0; i < m_n; ++i) {
                sum += get(i);
                if (i != 3 && (largest < 0 || get(i) > get(largest)))
                    largest = i;
            }
            if (sum <= limit || largest < 0 || get(largest) == 0)
                return;
            set(largest, get(largest) - 1);
        }
    }

    Amounts Flip(const Amounts& a) const
    {
        Amounts r{};
        for (int i = 0; i < m_n; ++i)
            r[std::size_t(i)] = 1.0 - a[std::size_t(i)];
        return r;
    }

    // Has two results that Fit needs: the device amounts after the curves, and their sum, which is
    // what the ink limit applies to.
    double Printed(const Amounts& a, Amounts* device) const
    {
        double sum = 0;
        for (int i = 0; i < m_n; ++i) {
            const double v = std::clamp(m_curves.Apply(i, a[std::size_t(i)]), 0.0, 1.0);
            (*device)[std::size_t(i)] = v;
            sum += v;
        }
        return sum;
    }

    // The printed amounts of a; over the ink limit, every ink but black is
    // scaled down until the patch fits.
    void Fit(Amounts& a, Amounts* device) const
    {
        for (int i = 0; i < m_n; ++i)
            a[std::size_t(i)] = std::clamp(a[std::size_t(i)], 0.0, 1.0);
        // Printed has to stay first in this test: RGB also leaves here and needs device filled.
        if (Printed(a, device) <= m_limit + 1e-9 || !m_ink)
            return;
        const int black = m_n >= 4 ? 3 : -1;
        // Bisects for the common factor, since the curves make the sum non-linear in it. With
        // straight curves, all four inks solid and a limit of 3, 1 + 3f = 3 gives f close to 2/3.
        // lo is the largest factor found to fit.
        double lo = 0, hi = 1;
        Amounts trial = a;
        for (int it = 0; it < 40; ++it) {
            const double f = 0.5 * (lo + hi);
            for (int i = 0; i < m_n; ++i)
                trial[std::size_t(i)] = i == black ? a[std::size_t(i)] : a[std::size_t(i)] * f;
            if (Printed(trial, device) <= m_limit - 1e-6)
                lo = f;
            else
                hi = f;
        }
        for (int i = 0; i < m_n; ++i)
            a[std::size_t(i)] = i == black ? a[std::size_t(i)] : a[std::size_t(i)] * lo;
        // The last trial may have been over the limit, so device is filled again from the accepted
        // factor.
        Printed(a, device);
    }

    std::uint32_t m_space;
    int m_n;
    double m_limit;
    const LinearizationCurves& m_curves;
    bool m_ink;
    using Key = std::array<std::uint64_t, 3>; // the 24 channel bytes
    std::set<Key> m_seen;
    std::vector<ColorValue> m_device;
    std::vector<Amounts> m_nominal;
};

// Paper goes in once, and each ramp then starts at j = 1. Six steps on four inks ask for 1 + 4 * 5
// = 21 patches.
void AddRamps(Builder& b, int channels, int steps)
{
    b.Add(Amounts{});
    for (int i = 0; i < channels; ++i)
        for (int j = 1; j < steps; ++j) {
            Amounts a{};
            a[std::size_t(i)] = Tint(j, steps);
            b.Add(a);
        }
}

// points must be at least 2, because Tint divides by points - 1. For RGB the fourth amount is
// ignored, as the builder reads only its own channel count.
void AddGrid(Builder& b, int points, double black)
{
    for (int c = 0; c < points; ++c)
        for (int m = 0; m < points; ++m)
            for (int y = 0; y < points; ++y)
                b.Add(Amounts{Tint(c, points), Tint(m, points), Tint(y, points), black});
}

// t starts above 0, which would be paper again. The row with black ends at 0.6 + 0.5 + 0.5 + 1 =
// 2.6 before the curves, so a tight limit thins its colours but not its black.
void AddNeutrals(Builder& b, int steps, bool withBlack)
{
    for (int j = 1; j <= steps; ++j) {
        const double t = double(j) / steps;
        b.Add(Amounts{t, 0.85 * t, 0.85 * t, 0});
        if (withBlack)
            b.Add(Amounts{0.6 * t, 0.5 * t, 0.5 * t, t});
    }
}

// Quasi-random fill; sparse (a few inks at a time) for many-ink printers.
void Fill(Builder& b, int channels, int total, bool sparse)
{
    // A different prime per channel keeps the sequences from moving in step. The table allows at
    // most eight channels.
    static const std::uint32_t primes[8] = {2, 3, 5, 7, 11, 13, 17, 19};
    // Duplicates do not raise the count, so the cap on k ends the loop if new colours run out.
    for (std::uint32_t k = 1; b.Count() < std::size_t(total) && k < 200000; ++k) {
        Amounts a{};
        for (int i = 0; i < channels; ++i) {
            const double h = Halton(k, primes[i]);
            // An ink takes part only above 0.6, about two times in five, and the remaining range
            // is stretched back to 0..1: 0.8 becomes 0.5 before the power.
            if (sparse)
                a[std::size_t(i)] = h > 0.6 ? std::pow((h - 0.6) / 0.4, 1.25) : 0.0;
            else
                a[std::size_t(i)] = std::pow(h, 1.25);
        }
        b.Add(a);
    }
}

} // namespace

// Asks the same spec functions as MakeColorSet, so a new CMYK or RGB level needs adding only
// there.
bool IsOfferedPatchLevel(std::uint32_t space, std::int32_t level)
{
    LevelSpec s;
    if (space == CmsSignature::CMYK)
        return CmykSpec(level, &s) || (level >= 1001 && level <= 1003);
    if (space == CmsSignature::RGB)
        return RgbSpec(level, &s);
    return ChannelsOfSpace(space) >= 5 && level == 1;
}

// Patch index is ch * steps + j: with 5 steps, patch 7 is channel 1 at 2 / 4 = 0.5. Paper is
// repeated at the start of each row to keep that layout, and neither curves nor an ink limit
// apply.
std::shared_ptr<PatchSetData> MakeLinearizationSet(std::uint32_t space, int steps)
{
    const int n = ChannelsOfSpace(space);
    if (n == 0 || steps < 2)
        return nullptr;
    auto d = std::make_shared<PatchSetData>();
    d->kind = PatchSetData::Kind::Linearization;
    d->space = space;
    d->channels = n;
    d->steps = steps;
    const bool ink = space != CmsSignature::RGB;
    for (int ch = 0; ch < n; ++ch)
        for (int j = 0; j < steps; ++j) {
            Amounts a{};
            a[std::size_t(ch)] = double(j) / double(steps - 1);
            Amounts device{};
            for (int i = 0; i < n; ++i)
                device[std::size_t(i)] = ink ? a[std::size_t(i)] : 1.0 - a[std::size_t(i)];
            d->nominal.push_back(a);
            d->device.push_back(DeviceColor(space, n, device.data()));
        }
    d->lab.assign(d->device.size(), {kUnreadLab, kUnreadLab, kUnreadLab});
    return d;
}

std::shared_ptr<PatchSetData> MakeColorSet(std::uint32_t space, std::int32_t level, double inkLimit,
                                           const LinearizationCurves& curves, std::string* why)
{
    const int n = ChannelsOfSpace(space);
    if (n == 0) {
        if (why)
            *why = "no colour targets for this colour space";
        return nullptr;
    }
    // Reference targets are fixed, so they branch off before the ink limit is checked; inkLimit
    // and curves have no effect on them.
    if (space == CmsSignature::CMYK && level >= 1001 && level <= 1003)
        return MakeReferenceSet(level);
    const bool ink = space != CmsSignature::RGB;
    // The lower bound of 1 leaves room for solid black, which Fit does not reduce. isfinite
    // rejects NaN and infinity.
    if (ink && !(std::isfinite(inkLimit) && inkLimit >= 1.0 - 1e-9 && inkLimit <= n + 1e-9)) {
        if (why)
            *why = "the ink limit must lie between 100 % and " + std::to_string(100 * n) + " %";
        return nullptr;
    }
    LevelSpec spec;
    const bool known = space == CmsSignature::CMYK ? CmykSpec(level, &spec)
                       : space == CmsSignature::RGB ? RgbSpec(level, &spec)
                                                    : level == 1;
    if (!known) {
        if (why)
            *why = "patch-set level " + std::to_string(level) + " is not offered for this printer";
        return nullptr;
    }
    // For RGB the limit equals the channel count, which clamped amounts cannot exceed.
    Builder b(space, n, ink ? inkLimit : double(n), curves);
    if (n <= 4) {
        AddRamps(b, n, spec.ramp);
        AddGrid(b, spec.grid, 0.0);
        for (double k : spec.black)
            AddGrid(b, spec.blackGrid, k);
        AddNeutrals(b, spec.neutral, n == 4);
        // Comes last, because it tops up whatever the fixed patches have left short of the total.
        Fill(b, n, spec.total, false);
    } else {
        // Five to eight inks: the CMYK core, each extra ink over the
        // primaries and black, the extra inks in pairs, then sparse fill.
        AddRamps(b, n, 11);
        AddGrid(b, 5, 0.0);
        for (double k : {0.5, 1.0})
            AddGrid(b, 3, k);
        AddNeutrals(b, 10, true);
        const double half[] = {0.0, 0.5, 1.0};
        for (int e = 4; e < n; ++e)
            for (double amount : {0.5, 1.0}) {
                // q is read as three base-3 digits, one per primary: q = 14 gives 1.0, 0.5 and
                // 0.5.
                for (int q = 0; q < 27; ++q) {
                    Amounts a{half[q % 3], half[(q / 3) % 3], half[q / 9], 0};
                    a[std::size_t(e)] = amount;
                    b.Add(a);
                }
                for (double k : {0.5, 1.0}) {
                    Amounts a{};
                    a[3] = k;
                    a[std::size_t(e)] = amount;
                    b.Add(a);
                }
                // Starting past e visits each pair of extra inks once.
                for (int f = e + 1; f < n; ++f)
                    for (double other : {0.5, 1.0}) {
                        Amounts a{};
                        a[std::size_t(e)] = amount;
                        a[std::size_t(f)] = other;
                        b.Add(a);
                    }
            }
        Fill(b, n, 1000, true);
    }
    return b.Finish(level);
}

// Keeps the target's rows in their order, with no duplicate check, limiting or curves. Returns
// null when the level has no rows.
std::shared_ptr<PatchSetData> MakeReferenceSet(std::int32_t level)
{
    const auto rows = ReferenceTargetCmyk(level);
    if (rows.empty())
        return nullptr;
    auto d = std::make_shared<PatchSetData>();
    d->kind = PatchSetData::Kind::Color;
    d->space = CmsSignature::CMYK;
    d->channels = 4;
    d->level = level;
    d->inkLimit = 4.0;
    for (const auto& r : rows) {
        double a[4];
        Amounts nominal{};
        // The rows are in percent.
        for (int i = 0; i < 4; ++i)
            a[i] = r[std::size_t(i)] / 100.0;
        const ColorValue c = DeviceColor(CmsSignature::CMYK, 4, a);
        // The nominal amounts come from the stored 16-bit codes, so they match what is printed,
        // including the rounding.
        for (int i = 0; i < 4; ++i) {
            std::uint16_t u = 0;
            std::memcpy(&u, c.channels + 2 * i, 2);
            nominal[std::size_t(i)] = u / 65535.0;
        }
        d->device.push_back(c);
        d->nominal.push_back(nominal);
    }
    d->lab.assign(d->device.size(), {kUnreadLab, kUnreadLab, kUnreadLab});
    return d;
}

} // namespace cms
