/*
 * Turns an ink model and its ink limits into a table of the largest chroma per hue and lightness,
 * then uses that table to test and remap Lab colours. Build lists the two-dimensional faces of the
 * allowed ink region, samples each on a grid through the model, slices the resulting surfaces at
 * whole L* levels and fills the bins left over. MaxChroma reads the table by interpolation, and
 * both Excess and Map rest on it. Build has to succeed before the others give useful answers,
 * since an empty table counts as zero chroma everywhere.
 */
#include "engine/CmsGamutMapper.h"

#include "engine/CmsColorMath.h"

#include <algorithm>
#include <cmath>

namespace cms {

namespace {

constexpr double kMapperPi = 3.14159265358979323846;
constexpr double kHueStep = 360.0 / GamutMapper::kHues;

// One flat piece of the ink region's surface. Two free inks describe a side of the box; a third
// one marks a piece of the total-ink plane, where the third amount follows from the other two.
struct Face
{
    std::array<double, 8> fixed{};
    // A negative third entry is how Build tells a box face from a face on the total-ink plane.
    int free[3] = {-1, -1, -1};
    double rest = 0; // with three free inks: their sum on the total-ink plane
};

// Cubic ease from 0 at e0 to 1 at e1 with flat ends, so blends start and stop without a visible
// edge. The two limits must differ, because their distance is the divisor. Smoothstep(85, 100,
// 92.5) has t = 0.5 and gives 0.5.
double Smoothstep(double e0, double e1, double x)
{
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Relative Lab of the grey that is neutral in absolute terms at the same
// lightness as the media-relative grey of lightness L.
void AbsoluteNeutral(double L, const std::array<double, 3>& paper, double out[3])
{
    // Works by a round trip: the relative grey is scaled to absolute XYZ by paper / D50, its a*
    // and b* are dropped there, and the scaling is undone. What remains in out is the tint that
    // cancels the paper's own cast. The paper components are divisors on the way back, so none may
    // be zero.
    const double rel[3] = {L, 0, 0};
    double xyz[3];
    LabToXyz(rel, xyz);
    const double d50[3] = {kD50X, kD50Y, kD50Z};
    for (int c = 0; c < 3; ++c)
        xyz[c] *= paper[std::size_t(c)] / d50[c];
    double abs[3];
    XyzToLab(xyz, abs);
    const double neutral[3] = {abs[0], 0, 0};
    LabToXyz(neutral, xyz);
    for (int c = 0; c < 3; ++c)
        xyz[c] *= d50[c] / paper[std::size_t(c)];
    XyzToLab(xyz, out);
}

} // namespace

// Fills the chroma table and the lightness range. The ink count may be at most 8, the size of the
// fixed arrays, and at least 2 for a face to exist. A cancelled evaluation returns false before
// any member is written, so an earlier table stays intact.
bool GamutMapper::Build(const InkModel& model, const Limits& lim,
                        const std::function<bool(std::size_t, const std::function<void(std::size_t)>&)>& evaluate)
{
    const int n = lim.inks;
    // The sum with every ink at its upper limit; only when the total-ink limit lies below it does
    // the plane cut the box and add faces.
    double fullSum = 0;
    for (int i = 0; i < n; ++i)
        fullSum += lim.upper[std::size_t(i)];
    std::vector<Face> faces;
    // Faces of the box: two inks free, the others at an end.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const int others = n - 2;
            // Each bit of m puts one of the remaining inks at zero or at its upper limit. Four
            // inks give 6 pairs with 4 combinations each, so up to 24 box faces.
            for (std::uint32_t m = 0; m < (1u << others); ++m) {
                Face f;
                f.free[0] = i;
                f.free[1] = j;
                double sum = 0;
                int k = 0;
                for (int c = 0; c < n; ++c) {
                    if (c == i || c == j)
                        continue;
                    f.fixed[std::size_t(c)] = (m >> k) & 1u ? lim.upper[std::size_t(c)] : 0.0;
                    sum += f.fixed[std::size_t(c)];
                    ++k;
                }
                // When the fixed inks alone already exceed the limit, no point of the face is
                // printable and it is dropped.
                if (sum <= lim.totalInk + 1e-9)
                    faces.push_back(f);
            }
        }
    // Faces on the total-ink plane: three inks share what the others leave.
    if (lim.totalInk < fullSum - 1e-9 && n >= 3)
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                for (int c = b + 1; c < n; ++c) {
                    const int others = n - 3;
                    for (std::uint32_t m = 0; m < (1u << others); ++m) {
                        Face f;
                        f.free[0] = a;
                        f.free[1] = b;
                        f.free[2] = c;
                        double sum = 0;
                        int k = 0;
                        for (int q = 0; q < n; ++q) {
                            if (q == a || q == b || q == c)
                                continue;
                            f.fixed[std::size_t(q)] = (m >> k) & 1u ? lim.upper[std::size_t(q)] : 0.0;
                            sum += f.fixed[std::size_t(q)];
                            ++k;
                        }
                        f.rest = lim.totalInk - sum;
                        const double top = lim.upper[std::size_t(a)] + lim.upper[std::size_t(b)] +
                                           lim.upper[std::size_t(c)];
                        // At or below zero, or at or above the three upper limits together, the
                        // plane meets this piece in no more than a corner, so there is no area to
                        // sample.
                        if (f.rest > 1e-9 && f.rest < top - 1e-9)
                            faces.push_back(f);
                    }
                }
    // Shares about 160000 samples among the faces, within 7 to 49 points per side. 32 faces would
    // allow 70 and are held to 49; 1792 faces get 9.
    const int grid = std::clamp(int(std::sqrt(160000.0 / double(std::max<std::size_t>(faces.size(), 1)))), 7, 49);
    std::vector<std::vector<std::array<double, 3>>> labs(faces.size());
    // evaluate may run this in parallel. Each call writes only its own entry of labs, which is
    // sized beforehand, while model is shared and so must accept concurrent calls to RelativeLab.
    const auto body = [&](std::size_t fi) {
        const Face& f = faces[fi];
        auto& out = labs[fi];
        out.resize(std::size_t(grid * grid));
        for (int r = 0; r < grid; ++r)
            for (int s = 0; s < grid; ++s) {
                std::array<double, 8> d = f.fixed;
                const double u = double(r) / (grid - 1), v = double(s) / (grid - 1);
                const double ua = lim.upper[std::size_t(f.free[0])], ub = lim.upper[std::size_t(f.free[1])];
                if (f.free[2] < 0) {
                    d[std::size_t(f.free[0])] = u * ua;
                    d[std::size_t(f.free[1])] = v * ub;
                    double sum = 0;
                    for (int c = 0; c < n; ++c)
                        sum += d[std::size_t(c)];
                    if (sum > lim.totalInk) {
                        // Beyond the limit the face continues on the plane.
                        const double pair = d[std::size_t(f.free[0])] + d[std::size_t(f.free[1])];
                        // Only the two free inks give way, in proportion. With a limit of 300,
                        // fixed inks of 200 and free inks of 100 each, the sum is 400, keep is 100
                        // and g is 0.5, leaving 50 of each.
                        const double keep = std::max(0.0, pair - (sum - lim.totalInk));
                        const double g = pair > 0 ? keep / pair : 0;
                        d[std::size_t(f.free[0])] *= g;
                        d[std::size_t(f.free[1])] *= g;
                    }
                } else {
                    const double uc = lim.upper[std::size_t(f.free[2])];
                    double a = u * ua, b = v * ub;
                    double c = f.rest - a - b;
                    // The first two inks already use more than the face has to share, so they are
                    // scaled down onto the edge where the third is zero. With rest 100 and 80 of
                    // each, g is 0.625 and both become 50.
                    if (c < 0) {
                        const double g = (a + b) > 0 ? f.rest / (a + b) : 0;
                        a *= g;
                        b *= g;
                        c = 0;
                    } else if (c > uc) {
                        c = uc;
                        const double want = f.rest - uc;
                        const double g = (a + b) > 0 ? want / (a + b) : 0;
                        a = std::min(a * g, ua);
                        b = std::min(b * g, ub);
                    }
                    d[std::size_t(f.free[0])] = a;
                    d[std::size_t(f.free[1])] = b;
                    d[std::size_t(f.free[2])] = c;
                }
                model.RelativeLab(d.data(), out[std::size_t(r * grid + s)].data());
            }
    };
    if (!evaluate(faces.size(), body))
        return false;

    // The range starts inverted so that the first sample replaces both ends.
    m_minL = 100;
    m_maxL = 0;
    for (const auto& face : labs)
        for (const auto& p : face) {
            m_minL = std::min(m_minL, p[0]);
            m_maxL = std::max(m_maxL, p[0]);
        }
    m_minL = std::clamp(m_minL, 0.0, 100.0);
    m_maxL = std::clamp(m_maxL, m_minL, 100.0);
    // -1 marks a bin no surface has reached, which must stay distinct from a real chroma of 0
    // until the gaps are filled.
    m_chroma.assign(std::size_t(kHues * kLevels), -1.0);
    const auto put = [&](int h, int l, double c) {
        // Wraps hue indices of either sign, so -1 becomes 179.
        h = ((h % kHues) + kHues) % kHues;
        if (l < 0 || l >= kLevels)
            return;
        double& cell = m_chroma[std::size_t(h * kLevels + l)];
        cell = std::max(cell, c);
    };
    // Each triangle of each face grid, cut by the planes of whole L*, gives
    // segments; every hue ray a segment crosses gets the crossing chroma.
    const auto segment = [&](int l, double a0, double b0, double a1, double b1) {
        const double h0 = std::atan2(b0, a0) * 180 / kMapperPi, h1 = std::atan2(b1, a1) * 180 / kMapperPi;
        double d = h1 - h0;
        // Takes the short way round the hue circle. From 179 to -179 degrees the difference of
        // -358 becomes 2, and only the ray at 180 degrees is crossed.
        while (d > 180)
            d -= 360;
        while (d < -180)
            d += 360;
        const double lo = std::min(h0, h0 + d), hi = std::max(h0, h0 + d);
        for (int k = int(std::ceil(lo / kHueStep)); k <= int(std::floor(hi / kHueStep)); ++k) {
            const double ang = k * kHueStep * kMapperPi / 180;
            const double ux = std::cos(ang), uy = std::sin(ang);
            const double dx = a1 - a0, dy = b1 - b0;
            const double den = ux * dy - uy * dx;
            double c;
            // A segment parallel to the ray, or one shrunk to a point, has no single crossing; its
            // farther end along the ray is used and the division by nearly zero is avoided.
            if (std::fabs(den) < 1e-12)
                c = std::max(a0 * ux + b0 * uy, a1 * ux + b1 * uy);
            else
                c = (a0 * dy - b0 * dx) / den;
            // A negative result means the segment's line meets the ray's extension on the far side
            // of the neutral axis, which belongs to the opposite hue.
            if (c >= 0)
                put(k, l, c);
        }
    };
    const auto triangle = [&](const std::array<double, 3>* p, const std::array<double, 3>* q,
                              const std::array<double, 3>* r) {
        const std::array<double, 3>* v[3] = {p, q, r};
        // With the corners sorted by lightness, the edge from lowest to highest spans every level
        // of the triangle, and the middle corner decides which other edge is cut. For corners at
        // 40.3, 41.5 and 43.2, level 41 uses the lower edge and levels 42 and 43 the upper one.
        std::sort(v, v + 3, [](auto* x, auto* y) { return (*x)[0] < (*y)[0]; });
        for (int l = int(std::ceil((*v[0])[0])); l <= int(std::floor((*v[2])[0])); ++l) {
            const auto at = [&](const std::array<double, 3>& s, const std::array<double, 3>& t, double* a, double* b) {
                const double span = t[0] - s[0];
                // An edge of constant lightness has no span to divide by, so its starting point is
                // taken.
                const double w = std::fabs(span) < 1e-12 ? 0.0 : std::clamp((l - s[0]) / span, 0.0, 1.0);
                *a = s[1] + w * (t[1] - s[1]);
                *b = s[2] + w * (t[2] - s[2]);
            };
            double a0, b0, a1, b1;
            at(*v[0], *v[2], &a0, &b0);
            if (l <= (*v[1])[0])
                at(*v[0], *v[1], &a1, &b1);
            else
                at(*v[1], *v[2], &a1, &b1);
            segment(l, a0, b0, a1, b1);
        }
    };
    for (const auto& face : labs) {
        for (int r = 0; r + 1 < grid; ++r)
            for (int s = 0; s + 1 < grid; ++s) {
                const auto* p00 = &face[std::size_t(r * grid + s)];
                const auto* p01 = &face[std::size_t(r * grid + s + 1)];
                const auto* p10 = &face[std::size_t((r + 1) * grid + s)];
                const auto* p11 = &face[std::size_t((r + 1) * grid + s + 1)];
                triangle(p00, p01, p11);
                triangle(p00, p11, p10);
            }
        // The samples themselves also count, at their nearest bin, which catches tips that lie
        // between two whole levels. Points on the neutral axis are left out because they have no
        // hue.
        for (const auto& p : face) {
            const double c = std::hypot(p[1], p[2]);
            if (c > 1e-6)
                put(int(std::lround(HueDegrees(p.data()) / kHueStep)), int(std::lround(p[0])), c);
        }
    }
    // Bins no surface reached: interpolated along lightness, then hue.
    for (int h = 0; h < kHues; ++h) {
        double* col = &m_chroma[std::size_t(h * kLevels)];
        // Only gaps between two known levels are filled here; bins above the highest or below the
        // lowest stay at -1 for the hue pass. With 10 at level 50 and 16 at level 53, levels 51
        // and 52 get 12 and 14.
        int prev = -1;
        for (int l = 0; l < kLevels; ++l) {
            if (col[l] < 0)
                continue;
            if (prev >= 0)
                for (int k = prev + 1; k < l; ++k)
                    col[k] = col[prev] + (col[l] - col[prev]) * (k - prev) / double(l - prev);
            prev = l;
        }
    }
    for (int l = 0; l < kLevels; ++l) {
        // Collected before this level is changed, so filled bins do not serve as sources for their
        // neighbours.
        std::vector<int> known;
        for (int h = 0; h < kHues; ++h)
            if (m_chroma[std::size_t(h * kLevels + l)] >= 0)
                known.push_back(h);
        for (int h = 0; h < kHues; ++h) {
            double& cell = m_chroma[std::size_t(h * kLevels + l)];
            if (cell >= 0)
                continue;
            if (known.empty()) {
                cell = 0;
                continue;
            }
            // nearest known hues on either side (wrapping)
            int before = known.back() - kHues, after = known.front() + kHues;
            for (int k : known) {
                if (k < h)
                    before = k;
                if (k > h) {
                    after = k;
                    break;
                }
            }
            const double cb = m_chroma[std::size_t(((before % kHues + kHues) % kHues) * kLevels + l)];
            const double ca = m_chroma[std::size_t(((after % kHues + kHues) % kHues) * kLevels + l)];
            cell = cb + (ca - cb) * double(h - before) / double(after - before);
        }
    }
    for (double& c : m_chroma)
        c = std::max(c, 0.0);
    return true;
}

std::array<double, 4> GamutMapper::Extent() const
{
    // Starting at zero keeps the neutral point inside the extent, and an empty table yields four
    // zeros.
    std::array<double, 4> e{0, 0, 0, 0};
    for (int h = 0; h < kHues; ++h) {
        const double ang = h * kHueStep * kMapperPi / 180;
        for (int l = 0; l < kLevels; ++l) {
            const double c = m_chroma.empty() ? 0.0 : m_chroma[std::size_t(h * kLevels + l)];
            const double a = c * std::cos(ang), b = c * std::sin(ang);
            e[0] = std::min(e[0], a);
            e[1] = std::max(e[1], a);
            e[2] = std::min(e[2], b);
            e[3] = std::max(e[3], b);
        }
    }
    return e;
}

double GamutMapper::MaxChroma(double hue, double L) const
{
    if (m_chroma.empty() || L < m_minL - 1e-9 || L > m_maxL + 1e-9)
        return 0;
    double hp = hue / kHueStep;
    // Brings any hue, negative ones included, into one turn: -1 degree becomes 179.5 bins, halfway
    // between bins 179 and 0. The modulo on h0 covers a tiny negative hue that rounds up to
    // exactly 180.
    hp -= std::floor(hp / kHues) * kHues;
    const int h0 = int(std::floor(hp)) % kHues, h1 = (h0 + 1) % kHues;
    const double fh = hp - std::floor(hp);
    const double lp = std::clamp(L, 0.0, 100.0);
    // The lower level stops at 99 so that l1 stays within the table; L = 100 then reads level 100
    // with a weight of 1.
    const int l0 = std::min(int(std::floor(lp)), kLevels - 2), l1 = l0 + 1;
    const double fl = lp - l0;
    const auto at = [&](int h, int l) { return m_chroma[std::size_t(h * kLevels + l)]; };
    return (1 - fh) * ((1 - fl) * at(h0, l0) + fl * at(h0, l1)) + fh * ((1 - fl) * at(h1, l0) + fl * at(h1, l1));
}

double GamutMapper::Excess(const double lab[3]) const
{
    // Chroma is judged at the nearest lightness the printer reaches. A colour 3 units too light
    // and 4 units too colourful there comes out as 5.
    const double L = std::clamp(lab[0], m_minL, m_maxL);
    const double c = std::hypot(lab[1], lab[2]);
    const double hue = std::atan2(lab[2], lab[1]) * 180 / kMapperPi;
    const double dc = std::max(0.0, c - MaxChroma(hue, L));
    return std::hypot(lab[0] - L, dc);
}

void GamutMapper::Map(const double lab[3], int intent, const PrinterSettings& s, const std::array<double, 3>& paper,
                      double out[3]) const
{
    // Lightness: paper white stays, black goes to the printer's black; the
    // contrast setting bends the scale into an S (or its inverse).
    const double x = std::clamp(lab[0] / 100.0, 0.0, 1.0);
    // A contrast of 50 gives 0 and a straight scale; 0 and 100 give -0.5 and 0.5. Within that
    // range the curve keeps rising and both ends stay fixed. At contrast 100, x = 0.25 moves down
    // to about 0.17.
    const double alpha = 0.5 * (s.contrast - 50.0) / 50.0;
    const double sCurve = x - std::sin(2 * kMapperPi * x) / (2 * kMapperPi);
    const double phi = x + alpha * (sCurve - x);
    const double L = m_minL + (m_maxL - m_minL) * phi;

    const double c = std::hypot(lab[1], lab[2]);
    const double hue = std::atan2(lab[2], lab[1]);
    const bool sat = intent == 2;
    const double gain = (sat ? 1.1 : 1.0) * (1.0 + (s.saturation - 50.0) / 150.0);
    // At a saturation of 50 the perceptual knee sits at 0.75 of the largest chroma, with a gain of
    // 1. The upper bound below 1 keeps room for the compression and its divisor above zero.
    const double knee = std::clamp((sat ? 0.9 : 0.75) + (s.saturation - 50.0) / 250.0, 0.5, 0.97);
    // Looked up at the mapped lightness, since that is where the colour will be printed.
    const double cd = MaxChroma(hue * 180 / kMapperPi, L);
    const double cs = c * gain;
    double cm;
    // Chroma passes unchanged up to the knee, then bends with matching slope towards cd without
    // exceeding it. With cd = 60 and a knee of 0.75, a chroma of 60 becomes 45 + 15 * tanh(1),
    // about 56.4.
    if (cd <= 1e-6)
        cm = 0;
    else if (cs <= knee * cd)
        cm = cs;
    else
        cm = knee * cd + (1 - knee) * cd * std::tanh((cs - knee * cd) / ((1 - knee) * cd));
    out[0] = L;
    out[1] = cm * std::cos(hue);
    out[2] = cm * std::sin(hue);

    // Greys: from neutral relative to the paper towards neutral in absolute
    // terms. Near white only when the paper itself is to be neutralised.
    const double g = s.grayAxis / 100.0;
    const double grayStrength = g * (s.neutralizePaper ? 1.0 : 1.0 - Smoothstep(85, 100, L));
    const double paperStrength = s.neutralizePaper ? Smoothstep(75, 98, L) : 0.0;
    const double strength = std::max(grayStrength, paperStrength);
    if (strength > 0) {
        // The correction fades as colours leave the grey axis: full at chroma 0, a quarter at 6
        // and none from 12 upwards.
        const double w = strength * std::pow(std::max(0.0, 1.0 - cm / 12.0), 2);
        if (w > 0) {
            double neutral[3];
            AbsoluteNeutral(L, paper, neutral);
            // Only the tint is taken over; the lightness stays as mapped above.
            out[1] += w * neutral[1];
            out[2] += w * neutral[2];
        }
    }
}

} // namespace cms
