#include "engine/CmsDisplayModel.h"

#include "engine/CmsWhitePoints.h"

#include <algorithm>
#include <cmath>

namespace cms::display {

namespace {

std::vector<std::array<std::uint8_t, 3>> MakePrimaryCodes()
{
    // White, black, eight steps of each channel (denser near black, where
    // displays bend most), and seven greys between the channel steps.
    static constexpr std::uint8_t kSteps[8] = {12, 24, 40, 64, 96, 144, 200, 255};
    static constexpr std::uint8_t kGreys[7] = {32, 52, 80, 120, 172, 228, 244};
    std::vector<std::array<std::uint8_t, 3>> codes;
    codes.push_back({255, 255, 255});
    codes.push_back({0, 0, 0});
    for (int c = 0; c < 3; ++c)
        for (std::uint8_t k : kSteps) {
            std::array<std::uint8_t, 3> rgb{0, 0, 0};
            rgb[std::size_t(c)] = k;
            codes.push_back(rgb);
        }
    for (std::uint8_t k : kGreys)
        codes.push_back({k, k, k});
    return codes;
}

std::vector<std::array<std::uint8_t, 3>> MakeSecondaryCodes()
{
    // A 4 x 4 x 4 lattice: mixtures of channels at dark, middle and full
    // drive, where a display that does not add its channels shows it.
    static constexpr std::uint8_t kLevels[4] = {0, 96, 176, 255};
    std::vector<std::array<std::uint8_t, 3>> codes;
    for (std::uint8_t r : kLevels)
        for (std::uint8_t g : kLevels)
            for (std::uint8_t b : kLevels)
                codes.push_back({r, g, b});
    return codes;
}

double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

double LabF(double t)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}
double LabFInverse(double f)
{
    constexpr double k = 24389.0 / 27.0;
    const double f3 = f * f * f;
    return f3 > 216.0 / 24389.0 ? f3 : (116.0 * f - 16.0) / k;
}

// Monotone cubic Hermite slopes (Fritsch-Carlson with the usual one-sided
// ends), for strictly increasing x.
std::vector<double> HermiteSlopes(const std::vector<double>& x, const std::vector<double>& y)
{
    const std::size_t n = x.size();
    std::vector<double> d(n, 0.0);
    if (n < 2)
        return d;
    std::vector<double> h(n - 1), delta(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        h[k] = x[k + 1] - x[k];
        delta[k] = (y[k + 1] - y[k]) / h[k];
    }
    if (n == 2) {
        d[0] = d[1] = delta[0];
        return d;
    }
    for (std::size_t k = 1; k + 1 < n; ++k) {
        if (delta[k - 1] * delta[k] <= 0) {
            d[k] = 0;
        } else {
            const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
            d[k] = (w1 + w2) / (w1 / delta[k - 1] + w2 / delta[k]);
        }
    }
    auto end = [](double h0, double h1, double d0, double d1) {
        double s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (s * d0 <= 0)
            s = 0;
        else if (d0 * d1 <= 0 && std::fabs(s) > std::fabs(3 * d0))
            s = 3 * d0;
        return s;
    };
    d[0] = end(h[0], h[1], delta[0], delta[1]);
    d[n - 1] = end(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
    return d;
}

double HermiteEval(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& d,
                   double t)
{
    const std::size_t n = x.size();
    if (t <= x[0])
        return y[0];
    if (t >= x[n - 1])
        return y[n - 1];
    const std::size_t k = std::size_t(std::upper_bound(x.begin(), x.end(), t) - x.begin()) - 1;
    const double h = x[k + 1] - x[k];
    const double s = (t - x[k]) / h;
    const double s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * y[k] + (s3 - 2 * s2 + s) * h * d[k] + (-2 * s3 + 3 * s2) * y[k + 1] +
           (s3 - s2) * h * d[k + 1];
}

// Interaction terms: products of channels, zero wherever only one channel
// is lit, so single-channel steps keep their fit.
std::array<double, 4> Terms(const Vec3& f)
{
    return {f[0] * f[1], f[1] * f[2], f[2] * f[0], f[0] * f[1] * f[2]};
}

} // namespace

const std::vector<std::array<std::uint8_t, 3>>& PrimaryCodes()
{
    static const auto codes = MakePrimaryCodes();
    return codes;
}

const std::vector<std::array<std::uint8_t, 3>>& SecondaryCodes()
{
    static const auto codes = MakeSecondaryCodes();
    return codes;
}

double MeasuredLevel(int code) { return 256.0 * code / 65535.0; }

// ---- linear algebra ------------------------------------------------------------

Vec3 Mul(const Mat3& m, const Vec3& v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Mat3 Mul(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[std::size_t(3 * i + j)] += a[std::size_t(3 * i + k)] * b[std::size_t(3 * k + j)];
    return r;
}

bool Invert(const Mat3& m, Mat3* inverse)
{
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    double scale = 0;
    for (double v : m)
        scale = std::max(scale, std::fabs(v));
    if (!std::isfinite(det) || scale == 0 || std::fabs(det) < 1e-12 * scale * scale * scale)
        return false;
    const double k = 1.0 / det;
    *inverse = {c00 * k,
                (m[2] * m[7] - m[1] * m[8]) * k,
                (m[1] * m[5] - m[2] * m[4]) * k,
                c01 * k,
                (m[0] * m[8] - m[2] * m[6]) * k,
                (m[2] * m[3] - m[0] * m[5]) * k,
                c02 * k,
                (m[1] * m[6] - m[0] * m[7]) * k,
                (m[0] * m[4] - m[1] * m[3]) * k};
    return true;
}

Vec3 XyzFromXy(double x, double y, double Y) { return {x / y * Y, Y, (1.0 - x - y) / y * Y}; }

Vec3 XyzFromReading(double Y, double x, double y, double neutralX, double neutralY)
{
    if (!(y > 0))
        return XyzFromXy(neutralX, neutralY, Y);
    return XyzFromXy(x, y, Y);
}

Vec3 D50() { return {0.9642, 1.0, 0.8249}; }

Mat3 BradfordToD50(const Vec3& white)
{
    static constexpr Mat3 kB = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    Mat3 inv{};
    Invert(kB, &inv);
    // Only the white's chromaticity counts: luminance is scaled elsewhere.
    const Vec3 src = Mul(kB, Vec3{white[0] / white[1], 1.0, white[2] / white[1]});
    const Vec3 dst = Mul(kB, D50());
    Mat3 scale{};
    for (int i = 0; i < 3; ++i)
        scale[std::size_t(4 * i)] = dst[std::size_t(i)] / src[std::size_t(i)];
    return Mul(inv, Mul(scale, kB));
}

Vec3 LabFromXyz(const Vec3& xyz, const Vec3& white)
{
    const double fx = LabF(xyz[0] / white[0]), fy = LabF(xyz[1] / white[1]), fz = LabF(xyz[2] / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Vec3 XyzFromLab(const Vec3& lab, const Vec3& white)
{
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0, fz = fy - lab[2] / 200.0;
    return {white[0] * LabFInverse(fx), white[1] * LabFInverse(fy), white[2] * LabFInverse(fz)};
}

// ---- MonotoneCurve ----------------------------------------------------------------

namespace {

// Gain-offset-gamma, 0 at level 0 and 1 at level 1.
double Gog(double level, double gamma, double offset)
{
    if (!(level > 0))
        return 0.0;
    if (offset <= 0)
        return std::pow(level, gamma);
    const double at0 = std::pow(offset / (1 + offset), gamma);
    return (std::pow((level + offset) / (1 + offset), gamma) - at0) / (1 - at0);
}

struct GogFit
{
    double gamma, offset, scale, error;
};

// Least squares in the logarithm (relative error), points near black
// weighted down where instrument noise swamps them; the scale in closed form.
GogFit FitGog(const std::vector<double>& x, const std::vector<double>& v, double offset, double gamma)
{
    double sw = 0, swd = 0;
    std::vector<double> d(x.size()), w(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double m = Gog(x[k], gamma, offset);
        d[k] = std::log(v[k]) - std::log(m);
        w[k] = v[k] / (v[k] + 0.002);
        sw += w[k];
        swd += w[k] * d[k];
    }
    const double logScale = swd / sw;
    double err = 0;
    for (std::size_t k = 0; k < x.size(); ++k)
        err += w[k] * (d[k] - logScale) * (d[k] - logScale);
    return {gamma, offset, std::exp(logScale), err};
}

GogFit FitGogGamma(const std::vector<double>& x, const std::vector<double>& v, double offset)
{
    double lo = 0.8, hi = 4.5;
    const double r = 0.5 * (std::sqrt(5.0) - 1.0);
    double a = hi - r * (hi - lo), b = lo + r * (hi - lo);
    GogFit fa = FitGog(x, v, offset, a), fb = FitGog(x, v, offset, b);
    for (int i = 0; i < 50; ++i) {
        if (fa.error < fb.error) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - r * (hi - lo);
            fa = FitGog(x, v, offset, a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + r * (hi - lo);
            fb = FitGog(x, v, offset, b);
        }
    }
    return fa.error < fb.error ? fa : fb;
}

// The best gain-offset-gamma curve through the points, over the offsets a
// CRT's black level gives (none for an LCD).
GogFit FitGogBest(const std::vector<double>& x, const std::vector<double>& v)
{
    if (x.size() == 1)
        return FitGog(x, v, 0.0, 2.2);
    GogFit best{2.2, 0.0, 1.0, 1e300};
    for (int k = 0; k <= 30; ++k) {
        const double offset = k == 0 ? 0.0 : 0.002 * std::pow(1.22, k - 1); // up to about 0.6
        const GogFit f = FitGogGamma(x, v, offset);
        if (f.error < best.error)
            best = f;
    }
    return best;
}

// The bright points' curve: those above a quarter of level. A black read a
// little off, or a curve that fits the dark steps less well, moves it
// little; there are enough of them to keep one noisy reading from deciding.
bool FitBright(const std::vector<double>& x, const std::vector<double>& v, double level, GogFit* out)
{
    std::vector<double> bx, bv;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] >= 0.25 * level && v[i] > 0) {
            bx.push_back(x[i]);
            bv.push_back(v[i]);
        }
    if (bx.size() < 3)
        return false;
    *out = FitGogBest(bx, bv);
    return true;
}

// Points within this share of the top value belong to a flat top; a step
// below a clipped top lies a good way under it (244 of 255 gives about 90 %
// of the light on a gamma-2.2 display).
constexpr double kFlatTop = 0.02;

// Sorted by level, merged where levels repeat, made non-decreasing, and
// only the points that carry light. False when none do.
bool Prepare(std::vector<std::array<double, 2>> points, std::vector<double>* lx, std::vector<double>* lv)
{
    std::erase_if(points, [](const std::array<double, 2>& p) { return !std::isfinite(p[0]) || !std::isfinite(p[1]); });
    for (auto& p : points) {
        p[0] = std::clamp(p[0], 0.0, 1.0);
        p[1] = std::max(0.0, p[1]);
    }
    points.push_back({0.0, 0.0});
    std::stable_sort(points.begin(), points.end(),
                     [](const std::array<double, 2>& a, const std::array<double, 2>& b) { return a[0] < b[0]; });
    // Merge equal levels; level 0 is black by definition.
    std::vector<double> x, v, w;
    for (const auto& p : points) {
        if (!x.empty() && p[0] - x.back() < 1e-9) {
            if (x.back() > 0) {
                v.back() = (v.back() * w.back() + p[1]) / (w.back() + 1);
                w.back() += 1;
            }
            continue;
        }
        x.push_back(p[0]);
        v.push_back(p[0] == 0 ? 0.0 : p[1]);
        w.push_back(1);
    }
    // Pool adjacent values that fall (isotonic regression), so noise never
    // makes the response turn back.
    std::vector<double> pv, pw;
    std::vector<std::size_t> count;
    for (std::size_t i = 0; i < v.size(); ++i) {
        pv.push_back(v[i]);
        pw.push_back(w[i]);
        count.push_back(1);
        while (pv.size() > 1 && pv[pv.size() - 2] > pv.back()) {
            const double merged = (pv[pv.size() - 2] * pw[pw.size() - 2] + pv.back() * pw.back()) /
                                  (pw[pw.size() - 2] + pw.back());
            pw[pw.size() - 2] += pw.back();
            count[count.size() - 2] += count.back();
            pv.pop_back();
            pw.pop_back();
            count.pop_back();
            pv.back() = merged;
        }
    }
    std::vector<double> monotone;
    for (std::size_t b = 0; b < pv.size(); ++b)
        monotone.insert(monotone.end(), count[b], pv[b]);
    lx->clear();
    lv->clear();
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] > 0 && monotone[i] > 0) {
            lx->push_back(x[i]);
            lv->push_back(monotone[i]);
        }
    return !lx->empty();
}

} // namespace

MonotoneCurve::Top MonotoneCurve::LookAtTop(std::vector<std::array<double, 2>> points, double topScale)
{
    Top t;
    std::vector<double> lx, lv;
    if (!Prepare(std::move(points), &lx, &lv))
        return t;
    const double top = lv.back() * (std::isfinite(topScale) && topScale > 0 ? topScale : 1.0);
    std::size_t below = lx.size() - 1;
    while (below > 0 && lv[below - 1] >= top * (1.0 - kFlatTop))
        --below;
    if (below < 3)
        return t;
    const std::vector<double> bx(lx.begin(), lx.begin() + std::ptrdiff_t(below));
    const std::vector<double> bv(lv.begin(), lv.begin() + std::ptrdiff_t(below));
    GogFit bright{};
    if (!FitBright(bx, bv, lx[below], &bright))
        bright = FitGogBest(bx, bv);
    auto value = [&bright](double level) { return bright.scale * Gog(level, bright.gamma, bright.offset); };
    t.valid = true;
    t.flatSteps = lx.size() - below >= 2;
    t.lastBelow = bx.back();
    t.firstFlat = lx[below];
    // Where the bright points' curve reaches the top's light; past full
    // scale when the drive does not clip.
    double lo = t.lastBelow, hi = 1.5;
    if (value(lo) >= top) {
        hi = lo;
    } else if (value(hi) > top) {
        for (int i = 0; i < 50; ++i) {
            const double mid = 0.5 * (lo + hi);
            (value(mid) < top ? lo : hi) = mid;
        }
    }
    t.reached = hi;
    return t;
}

bool MonotoneCurve::Fit(std::vector<std::array<double, 2>> points, double clip)
{
    m_x.clear();
    m_q.clear();
    m_d.clear();
    m_clip = 1.0;
    std::vector<double> lx, lv;
    if (!Prepare(std::move(points), &lx, &lv))
        return false;
    // A drive that clips: the points below the clip shape the curve, which
    // stays flat from there (the correction below still passes through the
    // points on the flat top).
    std::size_t below = lx.size();
    if (std::isfinite(clip) && clip > 0 && clip < 1.0)
        while (below > 0 && lx[below - 1] >= clip)
            --below;
    GogFit best{};
    if (below >= 3 && below < lx.size()) {
        best = FitGogBest(std::vector<double>(lx.begin(), lx.begin() + std::ptrdiff_t(below)),
                          std::vector<double>(lv.begin(), lv.begin() + std::ptrdiff_t(below)));
        m_clip = clip;
    } else {
        best = FitGogBest(lx, lv);
    }
    m_gamma = best.gamma;
    m_offset = best.offset;
    m_scale = best.scale;
    for (std::size_t i = 0; i < lx.size(); ++i) {
        m_x.push_back(lx[i]);
        m_q.push_back(lv[i] / Model(lx[i]));
    }
    if (m_x.size() == 1) {
        m_x.push_back(1.0);
        m_q.push_back(m_q.front());
    }
    // Readings carry noise: the correction follows a light average of
    // neighbouring points rather than each point, except at the ends (the
    // full step sets the white).
    if (m_x.size() > 2) {
        std::vector<double> smooth(m_q);
        for (std::size_t i = 1; i + 1 < m_q.size(); ++i)
            smooth[i] = 0.25 * m_q[i - 1] + 0.5 * m_q[i] + 0.25 * m_q[i + 1];
        m_q = std::move(smooth);
    }
    m_d = HermiteSlopes(m_x, m_q);
    return true;
}

double MonotoneCurve::Model(double level) const
{
    return m_scale * Gog(std::min(level, m_clip), m_gamma, m_offset);
}

double MonotoneCurve::Eval(double level) const
{
    if (m_x.empty() || !(level > 0))
        return 0.0;
    // The correction holds its end values beyond the points.
    const double q = HermiteEval(m_x, m_q, m_d, std::clamp(level, m_x.front(), m_x.back()));
    return std::max(0.0, Model(level) * q);
}

double MonotoneCurve::Inverse(double value) const
{
    if (!(value > 0) || m_x.empty())
        return 0.0;
    if (value >= Eval(1.0) * (1.0 - 1e-12))
        return 1.0;
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (Eval(mid) >= value)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

// ---- ToneTarget --------------------------------------------------------------------

double ToneTarget::Eval(int channel, double v) const
{
    v = std::clamp(v, 0.0, 1.0);
    if (!custom)
        return std::pow(v, gamma[std::clamp(channel, 0, 2)]);
    std::vector<double> x, y;
    x.reserve(points.size());
    y.reserve(points.size());
    for (const auto& p : points) {
        x.push_back(p[0]);
        y.push_back(p[1]);
    }
    return std::clamp(HermiteEval(x, y, m_slopes, v), 0.0, 1.0);
}

bool ToneTarget::MakeCustom(const double* pairs, int count, ToneTarget* out, std::string* why)
{
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    if (!pairs || count < 2)
        return fail("a tone curve needs at least two points");
    if (count > kMaxCurvePoints)
        return fail("a tone curve has at most 100 points, this one " + std::to_string(count));
    std::vector<std::array<double, 2>> p;
    for (int i = 0; i < count; ++i) {
        const double in = pairs[2 * i], o = pairs[2 * i + 1];
        if (!std::isfinite(in) || !std::isfinite(o))
            return fail("tone curve point " + std::to_string(i) + " is not a finite number");
        if (in < 0 || in > 1 || o < 0 || o > 1)
            return fail("tone curve point " + std::to_string(i) + " lies outside 0 to 1");
        p.push_back({in, o});
    }
    if (p.front()[0] != 0 || p.front()[1] != 0 || p.back()[0] != 1 || p.back()[1] != 1)
        return fail("a tone curve must run from (0, 0) to (1, 1)");
    // The points in between may come in any order; equal inputs are averaged.
    std::stable_sort(p.begin(), p.end(),
                     [](const std::array<double, 2>& a, const std::array<double, 2>& b) { return a[0] < b[0]; });
    std::vector<std::array<double, 2>> merged;
    std::vector<int> n;
    for (const auto& q : p) {
        if (!merged.empty() && merged.back()[0] == q[0]) {
            merged.back()[1] = (merged.back()[1] * n.back() + q[1]) / (n.back() + 1);
            ++n.back();
            continue;
        }
        merged.push_back(q);
        n.push_back(1);
    }
    merged.front() = {0.0, 0.0};
    merged.back() = {1.0, 1.0};
    ToneTarget t;
    t.custom = true;
    t.points = merged;
    std::vector<double> x, y;
    for (const auto& q : merged) {
        x.push_back(q[0]);
        y.push_back(q[1]);
    }
    t.m_slopes = HermiteSlopes(x, y);
    *out = std::move(t);
    return true;
}

namespace {

// Where each channel's drive clips (1: not before full scale). An LCD's
// contrast set above its neutral place clips every channel's drive at the
// same level, and one channel's full step tells it only within its noise
// (blue's least, its light being small): the channels' evidence is pooled,
// each counting by its light. Two steps on one channel's flat top show a
// clip by themselves; that channel's own clip holds there.
Vec3 ClipLevels(const std::array<std::vector<std::array<double, 2>>, 3>& points, const Vec3& fullSeenAs,
                const Vec3& light)
{
    // The pooled clip must lie this far below the full step to count: a
    // smaller one, or noise taken for one, moves the light less than the
    // readings' noise does.
    constexpr double kClipMargin = 0.003;
    std::array<MonotoneCurve::Top, 3> tops;
    double sum = 0, weight = 0, full = 0;
    bool flat = false;
    for (int c = 0; c < 3; ++c) {
        tops[std::size_t(c)] = MonotoneCurve::LookAtTop(points[std::size_t(c)], fullSeenAs[std::size_t(c)]);
        const MonotoneCurve::Top& t = tops[std::size_t(c)];
        const double w = std::max(0.0, light[std::size_t(c)]);
        if (!t.valid || !(w > 0))
            continue;
        flat = flat || t.flatSteps;
        sum += w * std::log(t.reached);
        weight += w;
        full = std::max(full, t.firstFlat);
    }
    Vec3 clip{1.0, 1.0, 1.0};
    if (!(weight > 0))
        return clip;
    const double pooled = std::exp(sum / weight);
    if (!flat && !(pooled < full * (1.0 - kClipMargin)))
        return clip;
    for (int c = 0; c < 3; ++c) {
        const MonotoneCurve::Top& t = tops[std::size_t(c)];
        if (t.valid)
            clip[std::size_t(c)] = std::clamp(t.flatSteps ? t.reached : pooled, t.lastBelow, t.firstFlat);
    }
    return clip;
}

} // namespace

// ---- DisplayModel -------------------------------------------------------------------

bool DisplayModel::Fit(const std::vector<Reading>& primary, std::string* why)
{
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    const auto& codes = PrimaryCodes();
    if (primary.size() != codes.size())
        return fail("the primary set needs " + std::to_string(codes.size()) + " readings");
    for (std::size_t i = 0; i < primary.size(); ++i)
        if (!primary[i].present)
            return fail("primary patch " + std::to_string(i) + " has no reading");
    const Reading& w = primary[kWhitePatch];
    if (w.y > 0 && w.x > 0 && w.x + w.y < 1) {
        m_neutral[0] = w.x;
        m_neutral[1] = w.y;
    } else {
        m_neutral[0] = 0.3127;
        m_neutral[1] = 0.3290;
    }
    std::vector<Vec3> xyz;
    for (const Reading& r : primary)
        xyz.push_back(XyzFromReading(r.Y, r.x, r.y, m_neutral[0], m_neutral[1]));
    const Vec3 white = xyz[kWhitePatch];
    Vec3 black = xyz[kBlackPatch];
    if (!(white[1] > black[1]))
        return fail("the white luminance " + std::to_string(white[1]) + " is not above the black " +
                    std::to_string(black[1]));
    if (!FitAbove(xyz, black, why))
        return false;
    // The black is one dim reading, and every step's light is taken above
    // it, so its noise enters all three channels' curves at once (and adds
    // up threefold in a grey). The darkest steps of each channel show the
    // black too, plus a little light the channels' smooth curves account
    // for: they are further readings of it. Each counts by its noise (a
    // floor near black, as colorimeters read to about 1/50000 of a white,
    // and a share of the light) and a twentieth of the curve's light as its
    // doubt.
    const double floor = 2e-5 * white[1];
    for (int round = 0; round < 2; ++round) {
        auto weight = [floor](double Y, double doubt) {
            const double n = floor + 0.002 * std::max(0.0, Y);
            return 1.0 / (n * n + doubt * doubt);
        };
        const double w0 = weight(xyz[kBlackPatch][1], 0.0);
        Vec3 sum{w0 * xyz[kBlackPatch][0], w0 * xyz[kBlackPatch][1], w0 * xyz[kBlackPatch][2]};
        double total = w0;
        const auto& codes = PrimaryCodes();
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const auto& k = codes[i];
            if ((k[0] > 0) + (k[1] > 0) + (k[2] > 0) != 1)
                continue;
            const int c = k[0] ? 0 : k[1] ? 1 : 2;
            const double f = m_curve[c].Smooth(MeasuredLevel(k[std::size_t(c)]));
            Vec3 light;
            for (int r = 0; r < 3; ++r)
                light[std::size_t(r)] = m_primaries[std::size_t(3 * r + c)] * f;
            const double wi = weight(xyz[i][1], 0.05 * light[1]);
            for (int r = 0; r < 3; ++r)
                sum[std::size_t(r)] += wi * (xyz[i][std::size_t(r)] - light[std::size_t(r)]);
            total += wi;
        }
        const Vec3 refined{sum[0] / total, sum[1] / total, sum[2] / total};
        if (!std::isfinite(refined[0]) || !std::isfinite(refined[1]) || !std::isfinite(refined[2]) ||
            refined[1] < 0 || !(refined[1] < white[1]))
            break;
        const Vec3 before = black;
        black = refined;
        if (!FitAbove(xyz, black, nullptr)) {
            black = before;
            if (!FitAbove(xyz, black, why))
                return false;
            break;
        }
    }
    m_hasInteraction = false;
    m_interaction = {};
    return true;
}

bool DisplayModel::FitAbove(const std::vector<Vec3>& xyz, const Vec3& black, std::string* why)
{
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    const auto& codes = PrimaryCodes();
    static const char* const kNames[3] = {"red", "green", "blue"};
    std::array<int, 3> full{-1, -1, -1};
    for (std::size_t i = 0; i < codes.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            std::array<std::uint8_t, 3> want{0, 0, 0};
            want[std::size_t(c)] = 255;
            if (codes[i] == want)
                full[std::size_t(c)] = int(i);
        }
    Mat3 m{};
    std::array<Vec3, 3> column{};
    for (int c = 0; c < 3; ++c) {
        column[std::size_t(c)] = Sub(xyz[std::size_t(full[std::size_t(c)])], black);
        if (!(column[std::size_t(c)][1] > 0) || !(Dot(column[std::size_t(c)], column[std::size_t(c)]) > 0))
            return fail(std::string("the ") + kNames[c] + " channel gives no light above the black");
        for (int r = 0; r < 3; ++r)
            m[std::size_t(3 * r + c)] = column[std::size_t(c)][std::size_t(r)];
    }
    Mat3 inv{};
    if (!Invert(m, &inv))
        return fail("the three primaries measured do not span a colour space");
    // The white reading and the three full steps together are two readings
    // of the display's white (one reading's chromaticity noise on a primary,
    // blue most, moves the sum as much as the white's own noise moves it).
    // Each column goes halfway towards the scale at which the three add up
    // to the white read, which halves the noise of the white the model
    // shows. A display far from adding its channels keeps its full steps.
    const Vec3 toWhite = Mul(inv, Sub(xyz[kWhitePatch], black));
    // The full step keeps the value 1 on its column; the other steps, read
    // against the moved column, see it at 1 / the move.
    Vec3 fullSeenAs{1.0, 1.0, 1.0};
    if (std::all_of(toWhite.begin(), toWhite.end(), [](double t) { return t > 0.75 && t < 1.25; })) {
        Mat3 scaled = m;
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                scaled[std::size_t(3 * r + c)] *= 0.5 * (1.0 + toWhite[std::size_t(c)]);
        Mat3 scaledInverse{};
        if (Invert(scaled, &scaledInverse)) {
            for (int c = 0; c < 3; ++c)
                fullSeenAs[std::size_t(c)] = 1.0 / (0.5 * (1.0 + toWhite[std::size_t(c)]));
            m = scaled;
            inv = scaledInverse;
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    column[std::size_t(c)][std::size_t(r)] = m[std::size_t(3 * r + c)];
        }
    }

    std::array<std::vector<std::array<double, 2>>, 3> points;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const auto& k = codes[i];
        const int lit = (k[0] > 0) + (k[1] > 0) + (k[2] > 0);
        const Vec3 d = Sub(xyz[i], black);
        if (lit == 1) {
            const int c = k[0] ? 0 : k[1] ? 1 : 2;
            const Vec3& p = column[std::size_t(c)];
            points[std::size_t(c)].push_back(
                {MeasuredLevel(k[std::size_t(c)]), k[std::size_t(c)] == 255 ? 1.0 : Dot(d, p) / Dot(p, p)});
        } else if (lit == 3 && k[0] == k[1] && k[1] == k[2] && k[0] < 255) {
            // A grey tells each channel's share where channels add.
            const Vec3 share = Mul(inv, d);
            for (int c = 0; c < 3; ++c)
                points[std::size_t(c)].push_back({MeasuredLevel(k[0]), share[std::size_t(c)]});
        }
    }
    const Vec3 clip = ClipLevels(points, fullSeenAs, {column[0][1], column[1][1], column[2][1]});
    for (int c = 0; c < 3; ++c)
        if (!m_curve[c].Fit(points[std::size_t(c)], clip[std::size_t(c)]))
            return fail(std::string("the ") + kNames[c] + " channel's steps give no response");
    m_black = black;
    m_primaries = m;
    m_inverse = inv;
    return true;
}

void DisplayModel::FitInteraction(const std::vector<Reading>& primary, const std::vector<Reading>& secondary)
{
    std::array<std::array<double, 4>, 4> a{};
    std::array<Vec3, 4> rhs{};
    auto add = [&](const std::array<std::uint8_t, 3>& code, const Reading& r) {
        if (!r.present)
            return;
        const Vec3 levels{MeasuredLevel(code[0]), MeasuredLevel(code[1]), MeasuredLevel(code[2])};
        const Vec3 f = Contributions(levels);
        const Vec3 xyz = XyzFromReading(r.Y, r.x, r.y, m_neutral[0], m_neutral[1]);
        const Vec3 plain = Sub(Sub(xyz, m_black), Mul(m_primaries, f));
        const auto t = Terms(f);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                a[std::size_t(i)][std::size_t(j)] += t[std::size_t(i)] * t[std::size_t(j)];
            for (int k = 0; k < 3; ++k)
                rhs[std::size_t(i)][std::size_t(k)] += t[std::size_t(i)] * plain[std::size_t(k)];
        }
    };
    for (std::size_t i = 0; i < primary.size() && i < PrimaryCodes().size(); ++i)
        add(PrimaryCodes()[i], primary[i]);
    for (std::size_t i = 0; i < secondary.size() && i < SecondaryCodes().size(); ++i)
        add(SecondaryCodes()[i], secondary[i]);
    // A little ridge keeps the term at zero where the readings say nothing.
    for (int i = 0; i < 4; ++i)
        a[std::size_t(i)][std::size_t(i)] += 1e-3;
    // Gaussian elimination with partial pivoting on the 4 x 4 system.
    std::array<std::array<double, 4>, 4> m = a;
    std::array<Vec3, 4> b = rhs;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[std::size_t(r)][std::size_t(col)]) > std::fabs(m[std::size_t(pivot)][std::size_t(col)]))
                pivot = r;
        std::swap(m[std::size_t(col)], m[std::size_t(pivot)]);
        std::swap(b[std::size_t(col)], b[std::size_t(pivot)]);
        const double p = m[std::size_t(col)][std::size_t(col)];
        if (std::fabs(p) < 1e-15)
            return;
        for (int r = col + 1; r < 4; ++r) {
            const double f = m[std::size_t(r)][std::size_t(col)] / p;
            for (int c = col; c < 4; ++c)
                m[std::size_t(r)][std::size_t(c)] -= f * m[std::size_t(col)][std::size_t(c)];
            for (int k = 0; k < 3; ++k)
                b[std::size_t(r)][std::size_t(k)] -= f * b[std::size_t(col)][std::size_t(k)];
        }
    }
    std::array<Vec3, 4> x{};
    for (int r = 3; r >= 0; --r) {
        for (int k = 0; k < 3; ++k) {
            double s = b[std::size_t(r)][std::size_t(k)];
            for (int c = r + 1; c < 4; ++c)
                s -= m[std::size_t(r)][std::size_t(c)] * x[std::size_t(c)][std::size_t(k)];
            x[std::size_t(r)][std::size_t(k)] = s / m[std::size_t(r)][std::size_t(r)];
        }
    }
    for (const Vec3& v : x)
        for (double e : v)
            if (!std::isfinite(e))
                return;
    m_interaction = x;
    m_hasInteraction = true;
}

Vec3 DisplayModel::Contributions(const Vec3& levels) const
{
    return {m_curve[0].Eval(levels[0]), m_curve[1].Eval(levels[1]), m_curve[2].Eval(levels[2])};
}

Vec3 DisplayModel::Interaction(const Vec3& f) const
{
    Vec3 r{0, 0, 0};
    if (!m_hasInteraction)
        return r;
    const auto t = Terms(f);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            r[std::size_t(k)] += m_interaction[std::size_t(i)][std::size_t(k)] * t[std::size_t(i)];
    return r;
}

Vec3 DisplayModel::InteractionDerivative(const Vec3& f, int channel) const
{
    Vec3 r{0, 0, 0};
    if (!m_hasInteraction)
        return r;
    // d/df_c of f0 f1, f1 f2, f2 f0, f0 f1 f2
    std::array<double, 4> dt{};
    switch (channel) {
    case 0: dt = {f[1], 0.0, f[2], f[1] * f[2]}; break;
    case 1: dt = {f[0], f[2], 0.0, f[0] * f[2]}; break;
    default: dt = {0.0, f[1], f[0], f[0] * f[1]}; break;
    }
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            r[std::size_t(k)] += m_interaction[std::size_t(i)][std::size_t(k)] * dt[std::size_t(i)];
    return r;
}

Vec3 DisplayModel::FromContributions(const Vec3& f) const
{
    const Vec3 linear = Mul(m_primaries, f);
    const Vec3 extra = Interaction(f);
    return {m_black[0] + linear[0] + extra[0], m_black[1] + linear[1] + extra[1], m_black[2] + linear[2] + extra[2]};
}

Vec3 DisplayModel::Predict(const Vec3& levels) const { return FromContributions(Contributions(levels)); }

void TargetChromaticity(const WhiteTarget& white, const DisplayModel& model, double* x, double* y)
{
    switch (white.mode) {
    case WhiteTarget::Native: {
        const Vec3 w = model.FromContributions({model.Response(0, 1.0), model.Response(1, 1.0), model.Response(2, 1.0)});
        const double sum = w[0] + w[1] + w[2];
        *x = w[0] / sum;
        *y = w[1] / sum;
        return;
    }
    case WhiteTarget::Preset: {
        const DisplayWhitePreset p = GetDisplayWhitePreset(white.preset);
        *x = p.x;
        *y = p.y;
        return;
    }
    default:
        *x = white.x;
        *y = white.y;
        return;
    }
}

bool DisplayModel::ComputeRamp(const ToneTarget& tone, const WhiteTarget& white,
                               std::array<std::uint16_t, kRampSize>* ramp, Vec3* targetWhite, std::string* why) const
{
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    // The target white: its chromaticity, at the highest luminance the
    // primaries reach there (one channel at full drive).
    Vec3 whiteXyz;
    Vec3 whiteShare; // contributions per unit of white luminance
    const Vec3 blackShare = BlackAsContributions();
    // What each channel gives at full drive: a little above the measured
    // full step, which went through the linear ramp's 65280.
    const Vec3 top{m_curve[0].Eval(1.0), m_curve[1].Eval(1.0), m_curve[2].Eval(1.0)};
    if (white.mode == WhiteTarget::Native) {
        whiteXyz = FromContributions(top);
    } else {
        double x = 0, y = 0;
        TargetChromaticity(white, *this, &x, &y);
        if (!(x > 0) || !(y > 0) || !(x + y < 1))
            return fail("the target white has no valid chromaticity");
        const Vec3 unit = XyzFromXy(x, y, 1.0);
        whiteShare = Mul(m_inverse, unit);
        double best = -1;
        for (int c = 0; c < 3; ++c) {
            if (!(whiteShare[std::size_t(c)] > 0))
                return fail("the target white x " + std::to_string(x) + ", y " + std::to_string(y) +
                            " lies outside the colours this display shows");
            const double reach = (top[std::size_t(c)] + blackShare[std::size_t(c)]) / whiteShare[std::size_t(c)];
            best = best < 0 ? reach : std::min(best, reach);
        }
        whiteXyz = XyzFromXy(x, y, best);
        for (int c = 0; c < 3; ++c)
            if (best * whiteShare[std::size_t(c)] - blackShare[std::size_t(c)] < 0)
                return fail("the target white is darker than this display's black");
    }
    const double Yw = whiteXyz[1];
    const double Yb = std::max(0.0, m_black[1]);
    if (!(Yw > Yb))
        return fail("the target white is not brighter than the black");
    const Vec3 whiteUnit{whiteXyz[0] / Yw, 1.0, whiteXyz[2] / Yw};
    const Vec3 blackUnit = Yb > 0 ? Vec3{m_black[0] / m_black[1], 1.0, m_black[2] / m_black[1]} : whiteUnit;

    std::array<double, 3> previous{0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        const double v = i / 255.0;
        for (int c = 0; c < 3; ++c) {
            // Luminance runs from the display's black to the target white
            // along the tone curve. The colour is the target white's as soon
            // as the luminance is twice the black's; below, it blends from
            // the black's own, which no drive can change.
            const double Y = Yb + (Yw - Yb) * tone.Eval(c, v);
            // As neutral as the display allows: the grey of the target
            // white's colour where every channel can add what it needs;
            // near black, the blend s towards the black's own colour that
            // needs no channel to give less than nothing.
            Vec3 atBlack, atWhite;
            for (int k = 0; k < 3; ++k) {
                atBlack[std::size_t(k)] = Y * blackUnit[std::size_t(k)];
                atWhite[std::size_t(k)] = Y * whiteUnit[std::size_t(k)];
            }
            const Vec3 s0 = Mul(m_inverse, Sub(atBlack, m_black));
            const Vec3 s1 = Mul(m_inverse, Sub(atWhite, m_black));
            double s = 1.0;
            for (int k = 0; k < 3; ++k) {
                const double a = s0[std::size_t(k)], d = s1[std::size_t(k)] - a;
                if (s1[std::size_t(k)] < 0 && d < 0)
                    s = std::min(s, a > 0 ? a / -d : 0.0);
            }
            s = std::clamp(s, 0.0, 1.0);
            Vec3 share;
            for (int k = 0; k < 3; ++k)
                share[std::size_t(k)] = (1 - s) * s0[std::size_t(k)] + s * s1[std::size_t(k)];
            double want = std::clamp(share[std::size_t(c)], 0.0, top[std::size_t(c)]);
            if (white.mode == WhiteTarget::Native && i == 255)
                want = top[std::size_t(c)];
            want = std::max(want, previous[std::size_t(c)]);
            previous[std::size_t(c)] = want;
            double level = m_curve[c].Inverse(want);
            if (i == 0)
                level = 0;
            (*ramp)[std::size_t(256 * c + i)] = std::uint16_t(std::lround(std::clamp(level, 0.0, 1.0) * 65535.0));
        }
    }
    for (int c = 0; c < 3; ++c)
        for (int i = 1; i < 256; ++i) {
            auto& e = (*ramp)[std::size_t(256 * c + i)];
            e = std::max(e, (*ramp)[std::size_t(256 * c + i - 1)]);
        }
    if (targetWhite)
        *targetWhite = whiteXyz;
    return true;
}

} // namespace cms::display
