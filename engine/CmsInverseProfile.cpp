/*
 * Builds an ICC output profile from nothing more than one Lab colour per device channel. A caller
 * creates the profile data, sets the colours and optional names on it, then asks for the build,
 * which refuses to start while a colour is missing. The build copies the colourants, turns them
 * into a mixing model and samples that into a device-to-Lab table. It then solves the model
 * backwards for the Lab-to-device table, checking each solution against the table already written,
 * so the two must be made in that order. Gamut and colourant tags follow, and the finished bytes
 * become an editable profile.
 */
#include "engine/CmsInverseProfile.h"
#include "engine/CmsError.h"

#include "engine/CmsGamutMapper.h"
#include "engine/CmsIccImage.h"
#include "engine/CmsPrinterSettings.h"
#include "engine/CmsProfileObject.h"
#include "engine/CmsTableTags.h"
#include "engine/CmsText.h"
#include "engine/CmsTypes.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace cms {

namespace {

// Sizes the fixed per-channel arrays of the model and the solvers, so a colour space with more
// channels needs this raised first.
constexpr int kMaxInverseChannels = 8;
// Counted in UTF-16 units, so a character outside the basic plane uses up two of them.
constexpr std::size_t kMaxNameChars = 255;
constexpr char kInverseCopyright[] = "Copyright Norvel. No restrictions on use.";
constexpr char kInverseDescription[] = "Inverse Profile";

// ---- the profile data ------------------------------------------------------

struct Colorant
{
    std::u16string name;
    // Stays false after an empty name is set; the build then falls back to "Channel 1" and so on.
    bool hasName = false;
    double lab[3] = {0, 0, 0};
    // Tells a colour that was never set from a real black, since both have lab at 0, 0, 0. The
    // build fails while this is false for a channel.
    bool hasLab = false;
};

// Holds what the caller says about the colourants until a build takes a copy. The number of
// channels is fixed at construction; the contents may change at any time, under the mutex.
class ProfileData final : public CmsInterfaceMap<CmsInterfaceEntry<ICmsProfileData, IID_ICmsProfileData>,
                                                  CmsInterfaceEntry<ICmsColorantNames, IID_ICmsColorantNames>>
{
public:
    ProfileData(std::int32_t bits, std::uint32_t space, int channels)
        : m_bits(bits), m_space(space), m_colorants(std::size_t(channels))
    {
    }

    // ---- ICmsProfileData
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    // Checks the whole input before taking the lock, so a rejected call leaves the earlier colour
    // of the channel in place.
    HRESULT SetColorantColor(std::int32_t channel, const ColorValue* color) override
    {
        if (!color)
            return CmsFail(E_POINTER, "no colour for colourant " + std::to_string(channel));
        if (!ValidChannel(channel))
            return NoChannel(channel);
        if (color->kind != 7)
            return CmsFail(E_INVALIDARG, "the colour of colourant " + std::to_string(channel) +
                                             " must be Lab doubles (kind 7), not kind " + std::to_string(color->kind));
        double lab[3];
        // The channel bytes are copied out as three doubles, which is only meaningful once the
        // kind has been checked.
        std::memcpy(lab, color->channels, sizeof lab);
        bool finite = true;
        for (double v : lab)
            finite = finite && std::isfinite(v);
        // The finite test is needed because NaN compares false with everything and would pass the
        // range checks.
        if (!finite || lab[0] < 0 || lab[0] > 100 || std::fabs(lab[1]) > 128 || std::fabs(lab[2]) > 128)
            return CmsFail(E_INVALIDARG, "the colour of colourant " + std::to_string(channel) +
                                             " is outside L 0..100, a and b -128..128");
        std::lock_guard lock(m_mutex);
        Colorant& c = m_colorants[std::size_t(channel)];
        std::copy(lab, lab + 3, c.lab);
        c.hasLab = true;
        return S_OK;
    }

    // ---- ICmsColorantNames
    HRESULT GetColorantName(std::int32_t channel, char16_t** name) override
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        if (!ValidChannel(channel))
            return NoChannel(channel);
        std::lock_guard lock(m_mutex);
        const Colorant& c = m_colorants[std::size_t(channel)];
        // S_FALSE with a null name means the channel exists but has no name; a bad channel number
        // gives an error instead.
        if (!c.hasName)
            return S_FALSE;
        *name = TaskString(c.name);
        return *name ? S_OK : CmsFail(E_OUTOFMEMORY, "out of memory for a colourant name");
    }
    HRESULT SetColorantName(std::int32_t channel, const char16_t* name) override
    {
        if (!ValidChannel(channel))
            return NoChannel(channel);
        std::u16string text = ToU16(name);
        if (text.size() > kMaxNameChars)
            return CmsFail(E_INVALIDARG, "the name of colourant " + std::to_string(channel) + " is longer than " +
                                             std::to_string(kMaxNameChars) + " characters");
        std::lock_guard lock(m_mutex);
        Colorant& c = m_colorants[std::size_t(channel)];
        c.name = std::move(text);
        // Setting an empty name takes the name away again.
        c.hasName = !c.name.empty();
        return S_OK;
    }
    // The channel number is added to the last character of the signature: channel 2 gives 'CLR2'.
    // WriteColorantTags forms its tag signatures with the same sum, so the two must change
    // together.
    HRESULT GetColorantTag(std::int32_t channel, std::uint32_t* signature) override
    {
        if (!signature)
            return E_POINTER;
        *signature = 0;
        if (!ValidChannel(channel))
            return NoChannel(channel);
        *signature = CmsSig("CLR0") + std::uint32_t(channel);
        return S_OK;
    }

    std::uint32_t Space() const { return m_space; }
    // Returns a copy, so the long build runs without the lock and setters called meanwhile don't
    // affect it.
    std::vector<Colorant> Snapshot()
    {
        std::lock_guard lock(m_mutex);
        return m_colorants;
    }

private:
    bool ValidChannel(std::int32_t channel) const
    {
        // Reads the size without the lock, which works because the vector is never resized after
        // construction.
        return channel >= 0 && channel < static_cast<std::int32_t>(m_colorants.size());
    }
    HRESULT NoChannel(std::int32_t channel) const
    {
        return CmsFail(E_INVALIDARG, "no colourant channel " + std::to_string(channel) + " (the profile data has " +
                                         std::to_string(m_colorants.size()) + ")");
    }

    const std::int32_t m_bits;
    const std::uint32_t m_space;
    // Guards the elements of m_colorants, not its size.
    std::mutex m_mutex;
    std::vector<Colorant> m_colorants;
};

// ---- the mixing model --------------------------------------------------------
// Inks multiply their reflectances per XYZ component (relative to the paper,
// which is the D50 white); a tint follows a Yule-Nielsen (n = 2) halftone
// curve, so 0 % is paper and 100 % is exactly the colourant's solid. RGB
// devices mix their primaries additively on a 2.2 tone curve.

constexpr double kEpsilon = 216.0 / 24389.0;
// With these constants the two branches of F meet: at u = 216/24389 the cube root is 6/29, and the
// straight line gives (8 + 16) / 116, also 6/29.
constexpr double kKappa = 24389.0 / 27.0;
constexpr double kGamma = 2.2;

// The forward model from device values to Lab, with exact derivatives for the solvers. MakeModel
// fills both coefficient sets, and Eval reads the one that additive selects.
struct MixModel
{
    int n = 0;
    bool additive = false;
    double s[kMaxInverseChannels][3] = {};   // subtractive: square roots of the solid reflectances
    double rel[kMaxInverseChannels][3] = {}; // additive: primaries relative to the white

    static double F(double u) { return u > kEpsilon ? std::cbrt(u) : (kKappa * u + 16.0) / 116.0; }
    // Derivative of F. Both branches give about 7.787 at the break, so the slope has no jump there
    // to upset the iterations.
    static double DF(double u)
    {
        if (u > kEpsilon) {
            const double c = std::cbrt(u);
            return 1.0 / (3.0 * c * c);
        }
        return kKappa / 116.0;
    }

    // Lab of device values t (0..1); with jacobian, also dLab/dt (3 x n).
    void Eval(const double* t, double lab[3], double (*jacobian)[kMaxInverseChannels] = nullptr) const
    {
        double x[3];
        double dx[3][kMaxInverseChannels];
        for (int k = 0; k < 3; ++k) {
            if (additive) {
                x[k] = 0;
                for (int i = 0; i < n; ++i) {
                    // A negative base with the exponent 2.2 would make pow return NaN.
                    const double ti = std::max(t[i], 0.0);
                    x[k] += std::pow(ti, kGamma) * rel[i][k];
                    // Kept off zero so a channel at 0 can still move.
                    dx[k][i] = kGamma * std::pow(std::max(ti, 1e-3), kGamma - 1.0) * rel[i][k];
                }
            } else {
                double f[kMaxInverseChannels];
                x[k] = 1.0;
                for (int i = 0; i < n; ++i) {
                    // Interpolates between the square roots of paper (1) and solid, then squares.
                    // A solid reflectance of 0.25 has s = 0.5, so a 50 % tint gives g = 0.75 and a
                    // reflectance of 0.5625.
                    const double g = 1.0 + (s[i][k] - 1.0) * t[i];
                    f[i] = g;
                    x[k] *= g * g;
                }
                // The product holds f[i] squared, so its derivative is the whole product times 2
                // f'/f. This needs the finished x[k], hence the second loop. The divisor can't
                // reach zero for t in 0..1, because MakeModel keeps s at 0.01 or more.
                for (int i = 0; i < n; ++i)
                    dx[k][i] = x[k] * 2.0 * (s[i][k] - 1.0) / f[i];
            }
            x[k] = std::max(x[k], 1e-9);
        }
        const double fx = F(x[0]), fy = F(x[1]), fz = F(x[2]);
        lab[0] = 116.0 * fy - 16.0;
        lab[1] = 500.0 * (fx - fy);
        lab[2] = 200.0 * (fy - fz);
        if (!jacobian)
            return;
        const double gx = DF(x[0]), gy = DF(x[1]), gz = DF(x[2]);
        for (int i = 0; i < n; ++i) {
            // Chain rule through F: L depends on Y alone, a on X and Y, b on Y and Z.
            const double ex = gx * dx[0][i], ey = gy * dx[1][i], ez = gz * dx[2][i];
            jacobian[0][i] = 116.0 * ey;
            jacobian[1][i] = 500.0 * (ex - ey);
            jacobian[2][i] = 200.0 * (ey - ez);
        }
    }
};

// The mixing model as the gamut boundary samples it (white is L* 100, so
// its Lab is already media-relative).
class MixInks final : public InkModel
{
public:
    explicit MixInks(const MixModel& m) : m_model(m) {}
    int Inks() const override { return m_model.n; }
    void RelativeLab(const double* ink, double lab[3], double* dLab) const override
    {
        // Eval writes rows that are kMaxInverseChannels wide, while dLab is packed as 3 rows of n
        // values, so the derivatives go through a local array and are copied over.
        double j[3][kMaxInverseChannels];
        m_model.Eval(ink, lab, dLab ? j : nullptr);
        if (dLab)
            for (int r = 0; r < 3; ++r)
                for (int i = 0; i < m_model.n; ++i)
                    dLab[r * m_model.n + i] = j[r][i];
    }

private:
    // Held by reference: the model must outlive this object.
    const MixModel& m_model;
};

// Samples the gamut boundary of the model with each channel free to run from 0 to 1, then writes
// the gamut tag from the mapper's excess for a Lab colour. The boundary has to be built before
// Excess is asked for, which the && order ensures.
bool WriteGamut(cmsHPROFILE h, const MixModel& model)
{
    GamutMapper mapper;
    GamutMapper::Limits limits;
    limits.inks = model.n;
    for (int i = 0; i < model.n; ++i)
        limits.upper[std::size_t(i)] = 1.0;
    const MixInks inks(model);
    // The loop runner handed to Build: it runs the bodies one after another on the calling thread
    // and reports that all were done.
    const auto inOrder = [](std::size_t count, const std::function<void(std::size_t)>& body) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return true;
    };
    return mapper.Build(inks, limits, inOrder) &&
           WriteGamutTag(h, [&mapper](const double lab[3]) { return mapper.Excess(lab); });
}

// Converts each colourant's Lab to XYZ and divides by the D50 white, so a value of 1 means as
// bright as the paper.
MixModel MakeModel(const std::vector<Colorant>& colorants, bool additive)
{
    MixModel m;
    m.n = static_cast<int>(colorants.size());
    m.additive = additive;
    const cmsCIEXYZ* white = cmsD50_XYZ();
    const double w[3] = {white->X, white->Y, white->Z};
    for (int i = 0; i < m.n; ++i) {
        const cmsCIELab lab{colorants[std::size_t(i)].lab[0], colorants[std::size_t(i)].lab[1],
                            colorants[std::size_t(i)].lab[2]};
        cmsCIEXYZ xyz;
        cmsLab2XYZ(white, &xyz, &lab);
        const double v[3] = {xyz.X, xyz.Y, xyz.Z};
        for (int k = 0; k < 3; ++k) {
            // The lower limit gives a square root of at least 0.01, which Eval relies on when it
            // divides. The upper limit keeps an ink from reflecting more than the paper.
            const double r = std::clamp(v[k] / w[k], 1e-4, 1.0);
            m.s[i][k] = std::sqrt(r);
            // Only negative values are cut here; a primary may exceed the white in a component.
            m.rel[i][k] = std::max(v[k] / w[k], 0.0);
        }
    }
    return m;
}

// Solves the n x n system a d = b (a symmetric positive definite) in place by
// Cholesky; false when a is not positive definite.
bool SolveSpd(double a[kMaxInverseChannels][kMaxInverseChannels], double* b, int n)
{
    // Factorises a into its lower triangle, reading nothing above the diagonal. Both a and b are
    // overwritten, and on failure a is left half done, so callers must fill them anew before
    // another try.
    for (int j = 0; j < n; ++j) {
        double d = a[j][j];
        for (int k = 0; k < j; ++k)
            d -= a[j][k] * a[j][k];
        if (d <= 1e-300)
            return false;
        d = std::sqrt(d);
        a[j][j] = d;
        for (int i = j + 1; i < n; ++i) {
            double v = a[i][j];
            for (int k = 0; k < j; ++k)
                v -= a[i][k] * a[j][k];
            a[i][j] = v / d;
        }
    }
    // Forward substitution with the lower triangle, then below it backward substitution with its
    // transpose, which is why the indices there read a[k][i].
    for (int i = 0; i < n; ++i) {
        double v = b[i];
        for (int k = 0; k < i; ++k)
            v -= a[i][k] * b[k];
        b[i] = v / a[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double v = b[i];
        for (int k = i + 1; k < n; ++k)
            v -= a[k][i] * b[k];
        b[i] = v / a[i][i];
    }
    return true;
}

// Device values whose Lab is nearest to target, with a small pull towards
// less ink so the many N-colour solutions collapse to one smooth choice.
// Box-constrained Levenberg-Marquardt from the start values in t.
void Invert(const MixModel& m, const double target[3], double* t)
{
    // Small next to the colour error: one channel at full costs 0.001, as much as a Lab distance
    // of about 0.03.
    constexpr double kPull = 1e-3;
    const int n = m.n;
    // Takes the Lab already computed for v, so that one Eval call serves both the cost and the
    // derivatives.
    auto cost = [&](const double* v, double lab[3]) {
        double e = 0;
        for (int c = 0; c < 3; ++c)
            e += (lab[c] - target[c]) * (lab[c] - target[c]);
        for (int i = 0; i < n; ++i)
            e += kPull * v[i] * v[i];
        return e;
    };
    double lab[3];
    double jac[3][kMaxInverseChannels];
    m.Eval(t, lab, jac);
    double e = cost(t, lab);
    double mu = 1e-3;
    for (int iter = 0; iter < 60; ++iter) {
        double r[3];
        for (int c = 0; c < 3; ++c)
            r[c] = lab[c] - target[c];
        double g[kMaxInverseChannels];
        bool free[kMaxInverseChannels];
        for (int i = 0; i < n; ++i) {
            // Half the gradient of the cost, which matches the half Hessian built in h below.
            g[i] = kPull * t[i];
            for (int c = 0; c < 3; ++c)
                g[i] += jac[c][i] * r[c];
            // A channel at a limit is left out when going downhill would push it further out, such
            // as t = 0 with a positive gradient. This is decided anew in each iteration, so a held
            // channel can move again later.
            free[i] = !((t[i] <= 0.0 && g[i] > 0.0) || (t[i] >= 1.0 && g[i] < 0.0));
        }
        bool accepted = false;
        double step = 0;
        for (int attempt = 0; attempt < 8 && !accepted; ++attempt) {
            // Filled anew for each attempt, because SolveSpd destroys its input and mu has
            // changed.
            double h[kMaxInverseChannels][kMaxInverseChannels];
            double d[kMaxInverseChannels];
            int idx[kMaxInverseChannels];
            int nf = 0;
            for (int i = 0; i < n; ++i)
                if (free[i])
                    idx[nf++] = i;
            // Every channel is held at a limit, so no allowed move lowers the cost to first order.
            if (nf == 0)
                return;
            for (int a = 0; a < nf; ++a) {
                const int i = idx[a];
                for (int b = 0; b <= a; ++b) {
                    const int j = idx[b];
                    double v = 0;
                    for (int c = 0; c < 3; ++c)
                        v += jac[c][i] * jac[c][j];
                    h[a][b] = h[b][a] = v;
                }
                // The derivative product has rank 3 at most, so with more than three free channels
                // it can't be inverted alone. The pull and the damping on the diagonal make it
                // positive definite. Both uses of h[a][a] on the right see the value before the
                // addition.
                h[a][a] += kPull + mu * (1.0 + h[a][a]);
                d[a] = -g[i];
            }
            if (!SolveSpd(h, d, nf)) {
                mu *= 10;
                continue;
            }
            double trial[kMaxInverseChannels];
            std::copy(t, t + n, trial);
            step = 0;
            for (int a = 0; a < nf; ++a) {
                const int i = idx[a];
                trial[i] = std::clamp(t[i] + d[a], 0.0, 1.0);
                // Measured after clamping, so a step that the limits swallow counts as no movement
                // and ends the search.
                step = std::max(step, std::fabs(trial[i] - t[i]));
            }
            double tlab[3];
            double tjac[3][kMaxInverseChannels];
            m.Eval(trial, tlab, tjac);
            const double te = cost(trial, tlab);
            if (te <= e) {
                std::copy(trial, trial + n, t);
                std::copy(tlab, tlab + 3, lab);
                std::memcpy(jac, tjac, sizeof jac);
                const double gain = e - te;
                e = te;
                // Less damping after a success brings the next step closer to Gauss-Newton; each
                // failure multiplies mu by ten, which shortens the step and turns it towards plain
                // descent.
                mu = std::max(mu * 0.3, 1e-7);
                accepted = true;
                if (gain < 1e-9 || step < 1e-6)
                    return;
            } else {
                mu *= 10;
            }
        }
        // Eight dampings in a row brought no improvement, so t keeps the last accepted values.
        if (!accepted)
            return;
    }
}

// Lab of device values t as the written table gives it (what a CMM computes).
void TableLab(const cmsPipeline* lut, const double* t, int n, double lab[3])
{
    float in[kMaxInverseChannels], out[3];
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(t[i]);
    cmsPipelineEvalFloat(in, out, lut);
    // The float result is put back into 16-bit codes because the table holds Lab in the version 2
    // encoding, where L 100 is 0xFF00 and not 0xFFFF.
    cmsUInt16Number enc[3];
    for (int c = 0; c < 3; ++c)
        enc[c] = static_cast<cmsUInt16Number>(std::lround(std::clamp(out[c], 0.0f, 1.0f) * 65535.0f));
    cmsCIELab v;
    cmsLabEncoded2FloatV2(&v, enc);
    lab[0] = v.L;
    lab[1] = v.a;
    lab[2] = v.b;
}

// The model's solution corrected towards the table's own answer: the coarse
// device grid of many-channel tables interpolates away from the model, and the
// way back should undo what the way there does. Gauss-Newton steps with the
// model's derivatives; a step is kept only when it brings the table closer.
void RefineOnTable(const MixModel& m, const cmsPipeline* lut, const double target[3], double* t)
{
    const int n = m.n;
    double lab[3];
    TableLab(lut, t, n, lab);
    auto dist = [&](const double* v) {
        double e = 0;
        for (int c = 0; c < 3; ++c)
            e += (v[c] - target[c]) * (v[c] - target[c]);
        return e;
    };
    double e = dist(lab);
    // Three steps at most, and none once the squared distance is down to 1e-4, a Lab distance of
    // 0.01.
    for (int iter = 0; iter < 3 && e > 1e-4; ++iter) {
        double model[3];
        double jac[3][kMaxInverseChannels];
        m.Eval(t, model, jac);
        double r[3];
        // The error comes from the table while the derivatives come from the model; the model's
        // own Lab isn't used.
        for (int c = 0; c < 3; ++c)
            r[c] = lab[c] - target[c];
        double h[kMaxInverseChannels][kMaxInverseChannels];
        double d[kMaxInverseChannels];
        int idx[kMaxInverseChannels];
        int nf = 0;
        for (int i = 0; i < n; ++i) {
            double g = 0;
            for (int c = 0; c < 3; ++c)
                g += jac[c][i] * r[c];
            if (!((t[i] <= 0.0 && g > 0.0) || (t[i] >= 1.0 && g < 0.0)))
                idx[nf++] = i;
        }
        if (nf == 0)
            return;
        for (int a = 0; a < nf; ++a) {
            for (int b = 0; b <= a; ++b) {
                double v = 0;
                for (int c = 0; c < 3; ++c)
                    v += jac[c][idx[a]] * jac[c][idx[b]];
                h[a][b] = h[b][a] = v;
            }
            // As in Invert, the added diagonal keeps the system solvable when more than three
            // channels are free.
            h[a][a] += 1e-3 + 1e-3 * h[a][a];
            d[a] = 0;
            for (int c = 0; c < 3; ++c)
                d[a] -= jac[c][idx[a]] * r[c];
        }
        if (!SolveSpd(h, d, nf))
            return;
        double trial[kMaxInverseChannels];
        std::copy(t, t + n, trial);
        for (int a = 0; a < nf; ++a)
            trial[idx[a]] = std::clamp(t[idx[a]] + d[a], 0.0, 1.0);
        double tlab[3];
        TableLab(lut, trial, n, tlab);
        const double te = dist(tlab);
        // The trial is dropped and t stays at the best values found, so this function never makes
        // the match on the table worse.
        if (te >= e)
            return;
        std::copy(trial, trial + n, t);
        std::copy(tlab, tlab + 3, lab);
        e = te;
    }
}

// ---- tables ------------------------------------------------------------------

struct SampleContext
{
    const MixModel* model;
    const cmsPipeline* forward; // the device-to-Lab table as written, or null
    std::vector<double> previous; // solution of the last node, start of the next
    // One entry per a index: the solution at b index 0 of that a, left by the L plane before.
    // Entries are empty during the first plane.
    std::vector<std::vector<double>> rowStarts;
    // Must equal the grid size given to WriteLut, since node indices are worked out from it.
    int grid;
};

int SampleForward(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* m = static_cast<const MixModel*>(cargo);
    double t[kMaxInverseChannels];
    for (int i = 0; i < m->n; ++i)
        t[i] = in[i] / 65535.0;
    double lab[3];
    m->Eval(t, lab);
    // The version 2 encoding ends just below 128, so a and b are held to 127 at the top.
    const cmsCIELab v{std::clamp(lab[0], 0.0, 100.0), std::clamp(lab[1], -128.0, 127.0),
                      std::clamp(lab[2], -128.0, 127.0)};
    cmsFloat2LabEncodedV2(out, &v);
    return TRUE;
}

// Carries solutions from node to node in the context, so it depends on the order in which the
// sampler visits the grid, and a context serves one table only.
int SampleInverse(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    auto* sc = static_cast<SampleContext*>(cargo);
    const MixModel& m = *sc->model;
    cmsCIELab lab;
    cmsLabEncoded2FloatV2(&lab, in);
    const double target[3] = {std::clamp(lab.L, 0.0, 100.0), lab.a, lab.b};
    // Nodes come with b fastest: start from the previous node within a row,
    // from the first node of the previous row at a row's start.
    const int bIndex = static_cast<int>(std::lround(in[2] * double(sc->grid - 1) / 65535.0));
    // Turns the 16-bit node position back into its index: with 33 points, 32768 * 32 / 65535
    // rounds to 16.
    const int aIndex = static_cast<int>(std::lround(in[1] * double(sc->grid - 1) / 65535.0));
    std::vector<double> t(std::size_t(m.n), m.additive ? 0.5 : 0.0);
    if (bIndex > 0)
        t = sc->previous;
    else if (!sc->rowStarts[std::size_t(aIndex)].empty())
        t = sc->rowStarts[std::size_t(aIndex)];
    // Replaces the row start chosen above for additive devices. Near 0 the tone curve is almost
    // flat, so a search starting from a dark solution would hardly move.
    if (m.additive && bIndex == 0)
        std::fill(t.begin(), t.end(), 0.5);
    Invert(m, target, t.data());
    if (sc->forward)
        RefineOnTable(m, sc->forward, target, t.data());
    // Stored after the refinement, so neighbouring nodes start from the corrected values.
    sc->previous = t;
    if (bIndex == 0)
        sc->rowStarts[std::size_t(aIndex)] = t;
    for (int i = 0; i < m.n; ++i)
        out[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(t[i], 0.0, 1.0) * 65535.0));
    return TRUE;
}

// Samples a one-stage table and writes it as a tag. Once inserted, the stage belongs to the
// pipeline and goes with it; it is freed by hand only when sampling failed. cmsWriteTag keeps its
// own copy, so the pipeline is freed on success too.
bool WriteLut(cmsHPROFILE h, cmsTagSignature sig, int grid, int in, int out, cmsSAMPLER16 sampler, void* cargo)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    cmsPipeline* lut = cmsPipelineAlloc(ctx, cmsUInt32Number(in), cmsUInt32Number(out));
    if (!lut)
        return false;
    cmsStage* clut = cmsStageAllocCLut16bit(ctx, cmsUInt32Number(grid), cmsUInt32Number(in), cmsUInt32Number(out),
                                            nullptr);
    bool ok = clut && cmsStageSampleCLut16bit(clut, sampler, cargo, 0);
    if (ok)
        ok = cmsPipelineInsertStage(lut, cmsAT_END, clut) != 0;
    else if (clut)
        cmsStageFree(clut);
    ok = ok && cmsWriteTag(h, sig, lut);
    cmsPipelineFree(lut);
    return ok;
}

// Grid points of the device-to-Lab table; v2 tables have one size for every
// dimension, so more channels get fewer points.
int ForwardGrid(int channels)
{
    // The node count is the grid size to the power of the channels: 33^3 is 35937, 17^4 is 83521,
    // and 5^8 is already 390625.
    switch (channels) {
    case 3:
        return 33;
    case 4:
        return 17;
    case 5:
        return 9;
    case 6:
        return 7;
    case 7:
        return 6;
    default:
        return 5;
    }
}
constexpr int kInverseGrid = 33;

std::string Fixed2(double v)
{
    // Independent of the process locale, unlike printf.
    char buf[32];
    // Rounding comes first so that -0.004 turns into a zero that can be replaced by a plain 0.0;
    // otherwise it would print as "-0.00".
    const double r = std::round(v * 100.0) / 100.0;
    auto res = std::to_chars(buf, buf + sizeof buf, r == 0.0 ? 0.0 : r, std::chars_format::fixed, 2);
    return std::string(buf, res.ptr);
}

// The name as one word: blanks and controls become '_'.
std::string ColorantWord(const std::string& name)
{
    std::string w = name;
    // The cast matters for UTF-8: where char is signed, bytes above 0x7F are negative and would be
    // taken for controls.
    for (char& c : w)
        if (static_cast<unsigned char>(c) <= ' ')
            c = '_';
    return w;
}

// At most 31 bytes, cut at a UTF-8 character boundary (named-colour names
// hold 32 bytes with the terminator).
std::string ShortName(const std::string& name)
{
    if (name.size() <= 31)
        return name;
    // Steps back while the first byte to be dropped is a continuation byte. With a two-byte
    // character at bytes 30 and 31, n goes to 30 and the whole character is left out.
    std::size_t n = 31;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.substr(0, n);
}

bool WriteColorantTags(cmsHPROFILE h, const std::vector<Colorant>& colorants, const std::vector<std::string>& names)
{
    cmsContext ctx = cmsGetProfileContextID(h);
    const int n = static_cast<int>(colorants.size());
    for (int i = 0; i < n; ++i) {
        const Colorant& c = colorants[std::size_t(i)];
        const std::string text = ColorantWord(names[std::size_t(i)]) + " " + Fixed2(c.lab[0]) + " " +
                                 Fixed2(c.lab[1]) + " " + Fixed2(c.lab[2]);
        // Layout of a text tag: four bytes of type signature, four reserved zero bytes, the text
        // and its terminating zero. The vector's zero fill supplies the reserved bytes and the
        // terminator.
        std::vector<std::uint8_t> raw(8 + text.size() + 1, 0);
        WriteBE32(raw.data(), CmsSig("text"));
        std::memcpy(raw.data() + 8, text.data(), text.size());
        if (!cmsWriteRawTag(h, static_cast<cmsTagSignature>(CmsSig("CLR0") + std::uint32_t(i)), raw.data(),
                            cmsUInt32Number(raw.size())))
            return false;
    }
    // Two lists with the same entries, one for each tag written below. Both are freed here
    // whatever the outcome, since cmsWriteTag copies them.
    cmsNAMEDCOLORLIST* table = cmsAllocNamedColorList(ctx, cmsUInt32Number(n), cmsUInt32Number(n), "", "");
    cmsNAMEDCOLORLIST* named = cmsAllocNamedColorList(ctx, cmsUInt32Number(n), cmsUInt32Number(n), "", "");
    bool ok = table && named;
    for (int i = 0; ok && i < n; ++i) {
        const Colorant& c = colorants[std::size_t(i)];
        const cmsCIELab lab{c.lab[0], c.lab[1], c.lab[2]};
        cmsUInt16Number pcs[3];
        cmsFloat2LabEncodedV2(pcs, &lab);
        // Each entry stands for the solid of one channel: that channel is full and the others are
        // zero.
        cmsUInt16Number device[cmsMAXCHANNELS] = {};
        device[i] = 0xFFFF;
        const std::string shortName = ShortName(names[std::size_t(i)]);
        ok = cmsAppendNamedColor(table, shortName.c_str(), pcs, device) &&
             cmsAppendNamedColor(named, shortName.c_str(), pcs, device);
    }
    ok = ok && cmsWriteTag(h, cmsSigColorantTableTag, table) && cmsWriteTag(h, cmsSigNamedColor2Tag, named);
    if (table)
        cmsFreeNamedColorList(table);
    if (named)
        cmsFreeNamedColorList(named);
    return ok;
}

// A fixed date: the same colourants give the same file.
void FixDate(std::vector<std::uint8_t>& image)
{
    IccProfileHeader h = DecodeHeader(image.data());
    const std::uint16_t date[6] = {2024, 1, 1, 0, 0, 0};
    std::copy(std::begin(date), std::end(date), h.dateTime);
    EncodeHeaderFields(h, image.data());
    // Has to come after the header is encoded, because the profile ID covers the date.
    UpdateProfileId(image);
}

bool MakeInverseImage(cmsContext ctx, std::uint32_t space, const std::vector<Colorant>& colorants,
                      std::vector<std::uint8_t>* image)
{
    const int n = static_cast<int>(colorants.size());
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        const Colorant& c = colorants[std::size_t(i)];
        // Unnamed channels are counted from 1 here, while the error messages and the interface
        // count from 0.
        names.push_back(c.hasName ? Utf16ToUtf8(c.name) : "Channel " + std::to_string(i + 1));
    }
    // Only RGB mixes additively; the other spaces, CMY included, are treated as inks.
    const MixModel model = MakeModel(colorants, space == CmsSignature::RGB);
    cmsHPROFILE h = cmsCreateProfilePlaceholder(ctx);
    if (!h)
        return false;
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, static_cast<cmsColorSpaceSignature>(space));
    cmsSetPCS(h, cmsSigLabData);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    // From here on the first failure skips the remaining steps but still reaches cmsCloseProfile.
    // The white point is D50 because the model takes the paper as D50.
    bool ok = cmsWriteTag(h, cmsSigMediaWhitePointTag, const_cast<cmsCIEXYZ*>(cmsD50_XYZ()));
    ok = ok && WriteTextTag(h, cmsSigProfileDescriptionTag, kInverseDescription);
    ok = ok && WriteTextTag(h, cmsSigCopyrightTag, kInverseCopyright);
    ok = ok && WriteLut(h, cmsSigAToB0Tag, ForwardGrid(n), n, 3, SampleForward, const_cast<MixModel*>(&model));
    // The pipeline belongs to the profile: it must not be freed here and is valid only until the
    // profile is closed.
    const auto* forward = ok ? static_cast<const cmsPipeline*>(cmsReadTag(h, cmsSigAToB0Tag)) : nullptr;
    SampleContext sc{&model, forward, {}, std::vector<std::vector<double>>(kInverseGrid), kInverseGrid};
    ok = ok && WriteLut(h, cmsSigBToA0Tag, kInverseGrid, 3, n, SampleInverse, &sc);
    // The three rendering intents share one table in each direction, so links are written instead
    // of copies.
    ok = ok && cmsLinkTag(h, cmsSigAToB1Tag, cmsSigAToB0Tag) && cmsLinkTag(h, cmsSigAToB2Tag, cmsSigAToB0Tag);
    ok = ok && cmsLinkTag(h, cmsSigBToA1Tag, cmsSigBToA0Tag) && cmsLinkTag(h, cmsSigBToA2Tag, cmsSigBToA0Tag);
    ok = ok && WriteGamut(h, model);
    ok = ok && WriteColorantTags(h, colorants, names);
    ok = ok && SerializeProfile(h, nullptr, image);
    cmsCloseProfile(h);
    if (ok)
        FixDate(*image);
    return ok;
}

} // namespace

// Reads two values from params: the table precision in bits, then the colour space signature,
// which sets the number of channels.
HRESULT CreateInverseProfileData(const std::int32_t* params, ICmsUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!params)
        return CmsFail(E_POINTER, "no profile data parameters");
    // The bits word asks for the table precision; the tables are 16-bit
    // either way, which serves 8-bit device data as well.
    if (params[0] != 8 && params[0] != 16)
        return CmsFail(E_INVALIDARG, "table precision of " + std::to_string(params[0]) + " bits: 8 or 16 expected");
    const std::uint32_t space = static_cast<std::uint32_t>(params[1]);
    const int n = ChannelsOfSpace(space);
    if (n == 0)
        return CmsFail(E_INVALIDARG, "no inverse profile for colour space '" + SignatureText(space) + "'");
    auto* p = new (std::nothrow) ProfileData(params[0], space, n);
    if (!p)
        return CmsFail(E_OUTOFMEMORY, "out of memory for profile data");
    *out = static_cast<ICmsProfileData*>(p);
    return S_OK;
}

// Checks the request, copies the colourants and builds the profile from that copy. On failure *out
// stays null up to the final call, which fills it.
HRESULT BuildInverseProfile(const std::shared_ptr<LcmsContext>& context, ICmsUnknown* data, std::int32_t options,
                            ICmsEditableProfile** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!data || !context)
        return CmsFail(E_INVALIDARG, "no profile data to build from");
    if (options != 0)
        return CmsFail(E_INVALIDARG, "unknown inverse profile options " + std::to_string(options));
    // Only the engine's own profile data carries the colourants.
    CmsPtr<ICmsProfileData> held;
    ProfileData* pd = nullptr;
    // held keeps the object referenced while pd, a plain pointer to the same object, is in use.
    // The cast rejects other implementations of the interface, which have no Snapshot.
    if (SUCCEEDED(CmsQueryRequired(data, IID_ICmsProfileData, held)))
        pd = dynamic_cast<ProfileData*>(held.Get());
    if (!pd)
        return CmsFail(E_INVALIDARG, "the profile data was not made by this engine");
    const std::vector<Colorant> colorants = pd->Snapshot();
    for (std::size_t i = 0; i < colorants.size(); ++i)
        if (!colorants[i].hasLab)
            return CmsFail(E_FAIL, "colourant " + std::to_string(i) + " has no colour");
    std::vector<std::uint8_t> image;
    // Clears any older message so that the text reported on failure comes from this build.
    ClearLcmsError();
    if (!MakeInverseImage(context->Get(), pd->Space(), colorants, &image))
        return CmsFail(E_FAIL, "cannot make the inverse profile: " + LcmsError());
    return CreateProfileFromImage(context, std::move(image), {}, true, false, out, nullptr);
}

} // namespace cms
