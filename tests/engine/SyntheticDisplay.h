#pragma once
// A display of known primaries, white, black and tone curves behind a video
// card ramp, read by an instrument with seeded noise: the engine's display
// profiler is checked against it. Header-only, so the benchmarks use it too.

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>

namespace synth {

using Vec3 = std::array<double, 3>;

struct Yxy
{
    double Y, x, y;
};

inline Vec3 XyzOf(double x, double y, double Y) { return {x / y * Y, Y, (1 - x - y) / y * Y}; }

struct DisplaySpec
{
    double primaries[3][2] = {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}};
    double white[2] = {0.3127, 0.3290};
    double whiteY = 30.0; // foot-lamberts
    double black[2] = {0.2700, 0.2600};
    double blackY = 0.06;
    double gamma[3] = {2.20, 2.27, 2.14};
    double offset = 0.0; // CRT-like: ((l + o) / (1 + o))^gamma, minus its value at 0
    double driveGain = 1.0; // an LCD's contrast: the level times this, clipped at full scale
};

class SyntheticDisplay
{
public:
    explicit SyntheticDisplay(const DisplaySpec& spec = {}, double noise = 0.0, unsigned seed = 1)
        : m_spec(spec), m_noise(noise), m_rng(seed)
    {
        m_blackXyz = XyzOf(spec.black[0], spec.black[1], spec.blackY);
        const Vec3 w = XyzOf(spec.white[0], spec.white[1], spec.whiteY);
        const Vec3 need{w[0] - m_blackXyz[0], w[1] - m_blackXyz[1], w[2] - m_blackXyz[2]};
        // Scale each primary's chromaticity so the three add up to the white.
        double m[9];
        for (int c = 0; c < 3; ++c) {
            const Vec3 p = XyzOf(spec.primaries[c][0], spec.primaries[c][1], 1.0);
            for (int r = 0; r < 3; ++r)
                m[3 * r + c] = p[std::size_t(r)];
        }
        const Vec3 s = Solve(m, need);
        for (int c = 0; c < 3; ++c) {
            const Vec3 p = XyzOf(spec.primaries[c][0], spec.primaries[c][1], 1.0);
            for (int r = 0; r < 3; ++r)
                m_primaries[std::size_t(c)][std::size_t(r)] = p[std::size_t(r)] * s[std::size_t(c)];
        }
        LoadLinearRamp();
    }

    // The linear ramp the workflow measures through: entry i is 256 i.
    void LoadLinearRamp()
    {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256; ++i)
                m_ramp[std::size_t(256 * c + i)] = std::uint16_t(256 * i);
    }
    void LoadRamp(const std::uint16_t* ramp)
    {
        for (int i = 0; i < 768; ++i)
            m_ramp[std::size_t(i)] = ramp[i];
    }
    const std::array<std::uint16_t, 768>& Ramp() const { return m_ramp; }

    double Tone(int c, double level) const
    {
        const double o = m_spec.offset, g = m_spec.gamma[c];
        level = std::min(1.0, level * m_spec.driveGain);
        if (o <= 0)
            return std::pow(std::max(0.0, level), g);
        const double at0 = std::pow(o / (1 + o), g);
        return (std::pow((std::max(0.0, level) + o) / (1 + o), g) - at0) / (1 - at0);
    }

    // What the display shows for 8-bit codes, through the loaded ramp.
    Vec3 Show(int r, int g, int b) const
    {
        const int code[3] = {r, g, b};
        Vec3 xyz = m_blackXyz;
        for (int c = 0; c < 3; ++c) {
            const double level = m_ramp[std::size_t(256 * c + code[c])] / 65535.0;
            const double t = Tone(c, level);
            for (int k = 0; k < 3; ++k)
                xyz[std::size_t(k)] += m_primaries[std::size_t(c)][std::size_t(k)] * t;
        }
        return xyz;
    }

    // A reading with noise: relative in Y, plus a floor and a chromaticity
    // error that grow towards black.
    Yxy Measure(int r, int g, int b)
    {
        const Vec3 xyz = Show(r, g, b);
        const double sum = xyz[0] + xyz[1] + xyz[2];
        Yxy v{xyz[1], xyz[0] / sum, xyz[1] / sum};
        if (m_noise > 0) {
            std::normal_distribution<double> n(0.0, 1.0);
            const double nearBlack = m_spec.blackY / std::max(v.Y, 1e-9);
            v.Y *= 1.0 + m_noise * n(m_rng);
            v.Y += 0.02 * m_noise * m_spec.blackY * n(m_rng);
            v.x += 0.1 * m_noise * (1 + nearBlack) * n(m_rng);
            v.y += 0.1 * m_noise * (1 + nearBlack) * n(m_rng);
        }
        return v;
    }

    const DisplaySpec& Spec() const { return m_spec; }
    const Vec3& BlackXyz() const { return m_blackXyz; }

    // The brightest colour of chromaticity x, y the display shows (one
    // channel at full drive).
    Vec3 BrightestOf(double x, double y) const
    {
        double m[9];
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                m[3 * r + c] = m_primaries[std::size_t(c)][std::size_t(r)];
        const Vec3 unit = Solve(m, XyzOf(x, y, 1.0));
        const Vec3 black = Solve(m, m_blackXyz);
        double best = 1e300;
        for (int c = 0; c < 3; ++c)
            best = std::min(best, (1.0 + black[std::size_t(c)]) / unit[std::size_t(c)]);
        return XyzOf(x, y, best);
    }

private:
    static Vec3 Solve(const double* m, const Vec3& b)
    {
        const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                           m[2] * (m[3] * m[7] - m[4] * m[6]);
        Vec3 x{};
        for (int c = 0; c < 3; ++c) {
            double t[9];
            for (int i = 0; i < 9; ++i)
                t[i] = m[i];
            for (int r = 0; r < 3; ++r)
                t[3 * r + c] = b[std::size_t(r)];
            x[std::size_t(c)] = (t[0] * (t[4] * t[8] - t[5] * t[7]) - t[1] * (t[3] * t[8] - t[5] * t[6]) +
                                 t[2] * (t[3] * t[7] - t[4] * t[6])) /
                                det;
        }
        return x;
    }

    DisplaySpec m_spec;
    double m_noise;
    std::mt19937 m_rng;
    Vec3 m_blackXyz{};
    std::array<Vec3, 3> m_primaries{};
    std::array<std::uint16_t, 768> m_ramp{};
};

// Lab (D50) of a display colour seen against the display's own white,
// adapted with Bradford: how the profile's connection space describes it.
inline cmsCIELab RelativeLab(const Vec3& xyz, const Vec3& white)
{
    cmsCIEXYZ w{white[0] / white[1], 1.0, white[2] / white[1]};
    cmsCIEXYZ in{xyz[0] / white[1], xyz[1] / white[1], xyz[2] / white[1]};
    cmsCIEXYZ out;
    cmsAdaptToIlluminant(&out, &w, cmsD50_XYZ(), &in);
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &out);
    return lab;
}

// A profile's 'vcgt' as lcms2 reads it, 256 entries per channel; false
// without one.
inline bool VcgtRamp(cmsHPROFILE profile, std::array<std::uint16_t, 768>* ramp)
{
    auto* vcgt = static_cast<cmsToneCurve**>(cmsReadTag(profile, cmsSigVcgtTag));
    if (!vcgt)
        return false;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            (*ramp)[std::size_t(256 * c + i)] = cmsEvalToneCurve16(vcgt[c], cmsUInt16Number(i * 257));
    return true;
}

// The white a display profile describes, as lcms2 reads it: full code into
// the connection space (relative colorimetric), taken back from D50 with the
// inverse of the profile's 'chad'; XYZ at luminance Y. Zeros when the
// profile has no usable white or adaptation.
inline Vec3 DescribedWhite(cmsHPROFILE profile, double Y)
{
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM x = cmsCreateTransform(profile, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(xyz);
    auto* chad = static_cast<cmsMAT3*>(cmsReadTag(profile, cmsSigChromaticAdaptationTag));
    cmsMAT3 inverse;
    if (!x || !chad || !_cmsMAT3inverse(chad, &inverse)) {
        if (x)
            cmsDeleteTransform(x);
        return {0, 0, 0};
    }
    const double rgb[3] = {1, 1, 1};
    cmsCIEXYZ pcs;
    cmsDoTransform(x, rgb, &pcs, 1);
    cmsDeleteTransform(x);
    const cmsVEC3 d50{{pcs.X, pcs.Y, pcs.Z}};
    cmsVEC3 w;
    _cmsMAT3eval(&w, &inverse, &d50);
    return {w.n[0] / w.n[1] * Y, Y, w.n[2] / w.n[1] * Y};
}

// How well a display profile predicts colours never measured: CIEDE2000 of
// its relative colorimetric Lab (through lcms2) for count seeded random RGB
// colours against what the display shows (shown(r, g, b): XYZ; white: the
// display's white). Both -1 when lcms2 cannot use the profile.
struct HeldOut
{
    double mean = -1, max = -1;
};

template <class Shown>
HeldOut HeldOutDeltaE(cmsHPROFILE profile, const Vec3& white, Shown shown, unsigned seed = 2024, int count = 500)
{
    HeldOut out;
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(profile, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (x) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> code(0, 255);
        double sum = 0;
        out.max = 0;
        for (int n = 0; n < count; ++n) {
            const int r = code(rng), g = code(rng), b = code(rng);
            const double rgb[3] = {r / 255.0, g / 255.0, b / 255.0};
            cmsCIELab predicted;
            cmsDoTransform(x, rgb, &predicted, 1);
            cmsCIELab actual = RelativeLab(shown(r, g, b), white);
            const double de = cmsCIE2000DeltaE(&predicted, &actual, 1, 1, 1);
            sum += de;
            out.max = std::max(out.max, de);
        }
        out.mean = sum / count;
        cmsDeleteTransform(x);
    }
    cmsCloseProfile(lab);
    return out;
}

} // namespace synth
