/*
 * Fits a model from device values to Lab colours out of measured patches, then tabulates and
 * inverts it. A device triple runs through three shapers, a 3 x 3 matrix to XYZ and Lab, and then
 * a sum of Gaussian kernels that adds what the matrix leaves over. FitQuick builds shapers and
 * matrix; FitFull starts from it, refines both and adds the kernels. Order matters: shaperTop must
 * be renewed after the shapers change and before Domain is used, and model->white must be set
 * before RelativeLab divides by it. SampleForward tabulates the result over Domain coordinates,
 * and InvertForward searches that table.
 */
#include "engine/CmsScanModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace cms::scan {

namespace {

// XYZ of the D50 white on a scale where Y is 1. Both Lab conversions use it, so they undo each
// other only while they share these numbers.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};
// The cube root and the straight line of LabF meet here. At t = 216/24389 (about 0.00886) both
// give 6/29, about 0.2069: the line is (8 + 16) / 116. Changing one constant without the other
// would open a step in every conversion.
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;

// The straight branch also takes t at or below zero, so the slightly negative XYZ a fitted matrix
// can produce still gives a finite, steadily falling result.
double LabF(double t)
{
    return t > kLabEpsilon ? std::cbrt(t) : (kLabKappa * t + 16.0) / 116.0;
}

double LabFInverse(double f)
{
    // The test is made on the cube, so the same threshold serves both directions. A negative f has
    // a negative cube and takes the line: f = 0 gives -16 / 903.3, about -0.0177, which LabF turns
    // back into 0.
    const double f3 = f * f * f;
    return f3 > kLabEpsilon ? f3 : (116.0 * f - 16.0) / kLabKappa;
}

// Solves the n x n system a x = b in place (a row-major, partial pivoting);
// false when singular.
bool Solve(double* a, double* b, int n)
{
    // Both a and b are overwritten: a ends up eliminated and b holds the solution. Callers that
    // need the matrix again, as FitMatrix and the damping loops do, must pass a fresh copy each
    // time.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[std::size_t(r * n + col)]) > std::fabs(a[std::size_t(pivot * n + col)]))
                pivot = r;
        const double p = a[std::size_t(pivot * n + col)];
        // Written as a negated comparison so that a NaN pivot fails as well as a tiny one.
        if (!(std::fabs(p) > 1e-300) || !std::isfinite(p))
            return false;
        if (pivot != col) {
            for (int k = 0; k < n; ++k)
                std::swap(a[std::size_t(pivot * n + k)], a[std::size_t(col * n + k)]);
            std::swap(b[std::size_t(pivot)], b[std::size_t(col)]);
        }
        for (int r = col + 1; r < n; ++r) {
            const double f = a[std::size_t(r * n + col)] / p;
            if (f == 0.0)
                continue;
            for (int k = col; k < n; ++k)
                a[std::size_t(r * n + k)] -= f * a[std::size_t(col * n + k)];
            b[std::size_t(r)] -= f * b[std::size_t(col)];
        }
    }
    // Back substitution from the last row up: the entries of b below r already hold solved
    // unknowns when row r is worked.
    for (int r = n - 1; r >= 0; --r) {
        double s = b[std::size_t(r)];
        for (int k = r + 1; k < n; ++k)
            s -= a[std::size_t(r * n + k)] * b[std::size_t(k)];
        b[std::size_t(r)] = s / a[std::size_t(r * n + r)];
    }
    // The pivots can pass and the divisions still overflow, so the solution itself is tested
    // before the caller may use it.
    for (int r = 0; r < n; ++r)
        if (!std::isfinite(b[std::size_t(r)]))
            return false;
    return true;
}

bool Solve(std::vector<double>& a, std::vector<double>& b, int n)
{
    return Solve(a.data(), b.data(), n);
}

// Inverse of a row-major 3 x 3 matrix as cofactors over the determinant. The limit on the
// determinant is absolute, not relative to the size of the entries. On false, out is left
// untouched.
bool Invert3(const double m[9], double out[9])
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det))
        return false;
    const double inv = 1.0 / det;
    out[0] = (m[4] * m[8] - m[5] * m[7]) * inv;
    out[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
    out[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
    out[3] = (m[5] * m[6] - m[3] * m[8]) * inv;
    out[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
    out[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
    out[6] = (m[3] * m[7] - m[4] * m[6]) * inv;
    out[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
    out[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
    return true;
}

// Takes its argument by value because it sorts it. An even count averages the two middle values,
// so {1, 2, 4, 9} gives 3; an empty list gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Device values run from 0 to 1. The limits lie half an 8-bit step inside the ends, so a value
// that rounds to 0 or 255 counts as clipped.
constexpr double kClipHigh = 254.5 / 255.0;
constexpr double kClipLow = 0.5 / 255.0;

// Shapers through the ramp: per channel, device value against the target
// linear value of each ramp patch. False when the ramp cannot carry them
// (too few unclipped steps, or device values that do not rise with light).
bool ShapersFromRamp(const std::vector<Sample>& samples, const std::vector<int>& ramp,
                     const std::vector<std::array<double, 3>>& targets, Model* model)
{
    // ramp holds indices into samples, and targets runs parallel to ramp, not to samples:
    // targets[k] belongs to the patch ramp[k].
    if (ramp.size() < 3)
        return false;
    ToneCurve curves[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<std::array<double, 2>> points;
        double lo = 1.0, hi = 0.0;
        for (std::size_t k = 0; k < ramp.size(); ++k) {
            const double d = samples[std::size_t(ramp[k])].device[c];
            // A clipped value says only that the light was beyond the range, not by how much, so
            // it would bend the curve's end.
            if (d <= kClipLow || d >= kClipHigh)
                continue;
            // Targets that come through an inverse matrix can be slightly negative in the darks;
            // light below zero is taken as zero.
            points.push_back({d, std::max(targets[k][std::size_t(c)], 0.0)});
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        // Each channel needs three points over at least a tenth of the device range. With less,
        // the curve's ends would be mostly extrapolation.
        if (points.size() < 3 || hi - lo < 0.1)
            return false;
        // The device must rise with the light: a ramp read backwards (or not
        // a ramp at all) would collapse to a few flat steps.
        std::vector<std::array<double, 2>> byLight = points;
        std::sort(byLight.begin(), byLight.end(), [](const auto& a, const auto& b) { return a[1] < b[1]; });
        int rising = 0, falling = 0;
        for (std::size_t k = 1; k < byLight.size(); ++k) {
            if (byLight[k][0] > byLight[k - 1][0])
                ++rising;
            else if (byLight[k][0] < byLight[k - 1][0])
                ++falling;
        }
        // Rising steps must number at least twice the falling ones plus two, and equal neighbours
        // count for neither. Three clean points just pass (2 rising, 0 falling); with 3 falling
        // steps, 8 rising ones pass and 7 fail.
        if (rising < 2 * falling + 2)
            return false;
        if (!curves[c].Fit(points))
            return false;
        // A channel that gives no light at full device value would leave nothing to scale its
        // domain by.
        if (!(curves[c].Eval(1.0) > 1e-6))
            return false;
    }
    // The model is written only after all three channels have passed, so a failure leaves its
    // shapers as they were and the caller can fall back.
    for (int c = 0; c < 3; ++c)
        model->shaper[c] = curves[c];
    return true;
}

// Weighted least squares for the matrix: relative errors count, so dark
// colours are fitted as well as light ones.
bool FitMatrix(const std::vector<Sample>& samples, Model* model, double* averageError = nullptr)
{
    // The three matrix rows share the normal matrix a, since each is fitted against the same
    // linear channel values; only the right-hand sides b[r] differ.
    std::vector<double> a(9, 0.0);
    double b[3][3] = {};
    for (const Sample& s : samples) {
        double lin[3], xyz[3];
        model->Linear(s.device, lin);
        LabToXyz(s.lab, xyz);
        // The weight is roughly one over Y squared, with 0.02 as a floor so that black does not
        // take over: Y = 1 weighs 0.96, Y = 0.02 weighs 625 and Y = 0 weighs 2500.
        const double w = 1.0 / ((xyz[1] + 0.02) * (xyz[1] + 0.02));
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                a[std::size_t(i * 3 + j)] += w * lin[i] * lin[j];
            for (int r = 0; r < 3; ++r)
                b[r][i] += w * lin[i] * xyz[r];
        }
    }
    double m[9];
    for (int r = 0; r < 3; ++r) {
        // Solve destroys its matrix, so each row starts from a new copy of a.
        std::vector<double> aa = a;
        std::vector<double> bb = {b[r][0], b[r][1], b[r][2]};
        if (!Solve(aa, bb, 3))
            return false;
        for (int j = 0; j < 3; ++j)
            m[r * 3 + j] = bb[std::size_t(j)];
    }
    // Stored once all three rows are solved, and before the error is measured, because GlobalLab
    // reads model->matrix.
    std::copy(m, m + 9, model->matrix);
    if (averageError) {
        double sum = 0.0;
        for (const Sample& s : samples) {
            double lab[3];
            model->GlobalLab(s.device, lab);
            sum += DeltaE76(lab, s.lab);
        }
        *averageError = samples.empty() ? 0.0 : sum / double(samples.size());
    }
    return true;
}

// Power-law shapers, one exponent for all channels, chosen by the matrix fit
// it allows: the fallback for targets without a usable neutral ramp.
bool PowerShapers(const std::vector<Sample>& samples, Model* model)
{
    // A gamma of 0 stands for "none found yet"; it cannot clash with a candidate, as those run
    // from 0.8 to 3.2 in steps of 0.2.
    double bestGamma = 0.0, bestError = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= 12; ++k) {
        const double gamma = 0.8 + 0.2 * k;
        // Each exponent is tried on a copy, so the model changes only once a winner is known. An
        // error that is NaN fails the comparison and cannot win.
        Model trial = *model;
        for (auto& s : trial.shaper)
            s.SetPower(gamma);
        double error = 0.0;
        if (FitMatrix(samples, &trial, &error) && error < bestError) {
            bestError = error;
            bestGamma = gamma;
        }
    }
    if (bestGamma == 0.0)
        return false;
    for (auto& s : model->shaper)
        s.SetPower(bestGamma);
    // The winning matrix was left behind in its trial copy, so it is fitted again here for the
    // chosen exponent.
    return FitMatrix(samples, model);
}

// Stores each shaper's output at full device value, by which Domain divides so that device 1 lands
// at u = 1. It must run after each change of shapers that Domain is to see. A top that is zero,
// tiny or not finite is replaced by 1 to keep that division defined.
void UpdateShaperTop(Model* model)
{
    for (int c = 0; c < 3; ++c) {
        const double top = model->shaper[c].Eval(1.0);
        model->shaperTop[c] = top > 1e-9 && std::isfinite(top) ? top : 1.0;
    }
}

// Levenberg-Marquardt on the matrix alone: minimises the colour differences
// (Huber-weighted, so a few damaged patches do not pull the rest).
void RefineMatrix(const std::vector<Sample>& samples, Model* model)
{
    const std::size_t n = samples.size();
    // The shapers stay fixed while the matrix moves, so the linear values are worked out once
    // rather than for each trial matrix.
    std::vector<std::array<double, 3>> lin(n);
    for (std::size_t i = 0; i < n; ++i)
        model->Linear(samples[i].device, lin[i].data());
    auto labOf = [&](const double* m, std::size_t i, double lab[3]) {
        const double* l = lin[i].data();
        const double xyz[3] = {m[0] * l[0] + m[1] * l[1] + m[2] * l[2], m[3] * l[0] + m[4] * l[1] + m[5] * l[2],
                               m[6] * l[0] + m[7] * l[1] + m[8] * l[2]};
        XyzToLab(xyz, lab);
    };
    auto cost = [&](const double* m, std::vector<double>* weights) {
        double total = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            double lab[3];
            labOf(m, i, lab);
            const double e = DeltaE76(lab, samples[i].lab);
            // Up to a difference of 3 a patch counts by its square; beyond that the weight 3 / e
            // makes the cost grow linearly. At e = 12 the weight is 0.25 and the cost 36 instead
            // of 144. Both forms give 9 at e = 3, so the cost has no jump, and e = 0 does not
            // reach the division.
            const double w = e <= 3.0 ? 1.0 : 3.0 / e;
            if (weights)
                (*weights)[i] = w;
            total += w * e * e;
        }
        return total;
    };
    double m[9];
    std::copy(model->matrix, model->matrix + 9, m);
    std::vector<double> w(n, 1.0);
    double current = cost(m, &w);
    double lambda = 1e-3;
    for (int iteration = 0; iteration < 20; ++iteration) {
        // Gauss-Newton system for the nine matrix entries, built anew from the accepted matrix and
        // the weights that its cost call left in w.
        std::vector<double> jtj(81, 0.0), jtr(9, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            double base[3];
            labOf(m, i, base);
            double r[3];
            for (int k = 0; k < 3; ++k)
                r[k] = base[k] - samples[i].lab[k];
            double jac[3][9];
            for (int p = 0; p < 9; ++p) {
                double mp[9];
                std::copy(m, m + 9, mp);
                // Forward difference. The step grows with entries larger than 1 but does not fall
                // below 1e-6, so an entry of zero is still moved.
                const double h = 1e-6 * std::max(1.0, std::fabs(m[p]));
                mp[p] += h;
                double lab[3];
                labOf(mp, i, lab);
                for (int k = 0; k < 3; ++k)
                    jac[k][p] = (lab[k] - base[k]) / h;
            }
            for (int p = 0; p < 9; ++p) {
                for (int q = 0; q < 9; ++q) {
                    double s = 0.0;
                    for (int k = 0; k < 3; ++k)
                        s += jac[k][p] * jac[k][q];
                    jtj[std::size_t(p * 9 + q)] += w[i] * s;
                }
                double s = 0.0;
                for (int k = 0; k < 3; ++k)
                    s += jac[k][p] * r[k];
                jtr[std::size_t(p)] += w[i] * s;
            }
        }
        bool improved = false;
        for (int attempt = 0; attempt < 8 && !improved; ++attempt) {
            std::vector<double> a = jtj, b(9);
            for (int p = 0; p < 9; ++p) {
                // Index p * 10 is the diagonal of the 9 x 9 matrix. Scaling it by 1 + lambda
                // shortens the step and turns it towards plain descent, in proportion to each
                // entry's own curvature.
                a[std::size_t(p * 10)] *= 1.0 + lambda;
                b[std::size_t(p)] = -jtr[std::size_t(p)];
            }
            if (!Solve(a, b, 9)) {
                lambda *= 10.0;
                continue;
            }
            double trial[9];
            for (int p = 0; p < 9; ++p)
                trial[p] = m[p] + b[std::size_t(p)];
            std::vector<double> tw(n);
            const double c = cost(trial, &tw);
            // Only a step that lowers the cost is taken, so the matrix never ends worse by this
            // measure than it began. A NaN cost fails the test and is treated as a bad step,
            // raising lambda.
            if (c < current) {
                const double gain = current - c;
                std::copy(trial, trial + 9, m);
                current = c;
                w = tw;
                lambda = std::max(lambda / 3.0, 1e-9);
                improved = true;
                // Once the relative gain is negligible, the counter is pushed past its limit,
                // which ends the outer loop after this accepted step.
                if (gain < 1e-7 * (current + 1e-12))
                    iteration = 1000;
            } else {
                lambda *= 10.0;
            }
        }
        // Eight rising dampings without a gain mean that no useful step is left from here; another
        // round would build the same system.
        if (!improved)
            break;
    }
    std::copy(m, m + 9, model->matrix);
}

// Cholesky factor of a symmetric positive definite matrix in place (lower
// triangle); false when not positive definite.
bool Cholesky(std::vector<double>& a, int n)
{
    for (int j = 0; j < n; ++j) {
        // Only the lower triangle and the diagonal are read and written. The upper triangle keeps
        // the old input, so code that uses the factor must not read it.
        double d = a[std::size_t(j * n + j)];
        for (int k = 0; k < j; ++k)
            d -= a[std::size_t(j * n + k)] * a[std::size_t(j * n + k)];
        // The negated test rejects NaN too. The ridge that FitCorrection adds to the diagonal is
        // what normally keeps d well above this limit when two patches nearly coincide.
        if (!(d > 1e-14))
            return false;
        d = std::sqrt(d);
        a[std::size_t(j * n + j)] = d;
        for (int i = j + 1; i < n; ++i) {
            double s = a[std::size_t(i * n + j)];
            for (int k = 0; k < j; ++k)
                s -= a[std::size_t(i * n + k)] * a[std::size_t(j * n + k)];
            a[std::size_t(i * n + j)] = s / d;
        }
    }
    return true;
}

// Solves L L^T x = b with the factor from Cholesky.
void CholeskySolve(const std::vector<double>& l, int n, double* x)
{
    // Forward pass with L, then backward with its transpose. The second pass reads l[k * n + i],
    // the lower triangle by columns, since the upper one holds no factor.
    for (int i = 0; i < n; ++i) {
        double s = x[i];
        for (int k = 0; k < i; ++k)
            s -= l[std::size_t(i * n + k)] * x[k];
        x[i] = s / l[std::size_t(i * n + i)];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = x[i];
        for (int k = i + 1; k < n; ++k)
            s -= l[std::size_t(k * n + i)] * x[k];
        x[i] = s / l[std::size_t(i * n + i)];
    }
}

// Element i of the inverse of L L^T's column i: CholeskySolve of the i-th
// unit vector, worked only as far as element i needs. The elements before i
// stay zero on the way out and those before i take no part on the way back,
// so only rows i .. n-1 are worked, with CholeskySolve's own sums: a third
// of the work of the whole solve over every column, and the same bits.
double InverseDiagonal(const std::vector<double>& l, int n, int i, double* x)
{
    // x is a scratch buffer of n values. Entries before i may still hold an earlier call's
    // numbers, which is harmless because both loops start at i.
    x[i] = 1.0 / l[std::size_t(i * n + i)];
    for (int row = i + 1; row < n; ++row) {
        double s = 0.0;
        for (int k = i; k < row; ++k)
            s -= l[std::size_t(row * n + k)] * x[k];
        x[row] = s / l[std::size_t(row * n + row)];
    }
    for (int row = n - 1; row >= i; --row) {
        double s = x[row];
        for (int k = row + 1; k < n; ++k)
            s -= l[std::size_t(k * n + row)] * x[k];
        x[row] = s / l[std::size_t(row * n + row)];
    }
    return x[i];
}

// The smooth correction: kernel ridge regression of what the global model
// leaves, with kernel width and ridge chosen by leave-one-out error. Damaged
// patches (far larger errors than the rest) are left out of it.
bool FitCorrection(const std::vector<Sample>& samples, Model* model, const StepReport& report)
{
    // Cleared first because Evaluate takes an empty centre list to mean no correction. Each early
    // return below therefore leaves a usable global model.
    model->centres.clear();
    model->weights.clear();
    std::vector<double> errors;
    std::vector<std::array<double, 3>> z, r;
    for (const Sample& s : samples) {
        double lab[3];
        model->GlobalLab(s.device, lab);
        errors.push_back(DeltaE76(lab, s.lab));
    }
    // Four times the median error, but at least 6, so that a very good global fit does not throw
    // out ordinary patches: a median of 1 gives 6, a median of 2.5 gives 10.
    const double limit = std::max(6.0, 4.0 * Median(errors));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (errors[i] > limit)
            continue;
        std::array<double, 3> u{}, res{};
        // Positions are Domain coordinates, the same space in which Evaluate measures distance, so
        // shaperTop must be up to date here.
        model->Domain(samples[i].device, u.data());
        double lab[3];
        model->GlobalLab(samples[i].device, lab);
        // Measured minus modelled, so that Evaluate corrects by adding.
        for (int k = 0; k < 3; ++k)
            res[std::size_t(k)] = samples[i].lab[k] - lab[k];
        z.push_back(u);
        r.push_back(res);
    }
    // Large sets keep every k-th patch as a centre (the cost grows with n^3).
    constexpr std::size_t kMaxCentres = 600;
    if (z.size() > kMaxCentres) {
        // A fractional step spreads the picks over the whole set: 900 patches give a step of 1.5
        // and the indices 0, 1, 3, 4, 6 and so on. Patches not picked take no part in the
        // regression at all. The cap also keeps the int products i * n + j small.
        const double step = double(z.size()) / double(kMaxCentres);
        std::vector<std::array<double, 3>> z2, r2;
        for (std::size_t k = 0; k < kMaxCentres; ++k) {
            const std::size_t i = std::min(z.size() - 1, std::size_t(double(k) * step));
            z2.push_back(z[i]);
            r2.push_back(r[i]);
        }
        z.swap(z2);
        r.swap(r2);
    }
    const int n = int(z.size());
    // Too few patches to choose a width from. The result is still true: false from this function
    // means that report asked to stop, not that no correction was found.
    if (n < 10)
        return true;

    // Mean length of the residuals as they stand, which is the error without any correction and
    // the figure that the scores below must beat.
    double baseline = 0.0;
    for (const auto& v : r)
        baseline += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    baseline /= double(n);

    const double sigmas[] = {0.08, 0.12, 0.18, 0.27};
    const double lambdas[] = {0.003, 0.01, 0.03, 0.1, 0.3, 1.0};
    const int combos = int(std::size(sigmas) * std::size(lambdas));
    // A correction must predict left-out patches at least 3 % better than none does: with a
    // baseline of 2.0 the score has to fall below 1.94. bestSigma stays 0 if no pair manages it.
    double bestScore = 0.97 * baseline, bestSigma = 0.0, bestLambda = 0.0;
    int done = 0;
    std::vector<double> k(std::size_t(n) * std::size_t(n));
    std::vector<double> col(static_cast<std::size_t>(n));
    for (double sigma : sigmas) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double d2 = 0.0;
                for (int c = 0; c < 3; ++c) {
                    const double d = z[std::size_t(i)][std::size_t(c)] - z[std::size_t(j)][std::size_t(c)];
                    d2 += d * d;
                }
                k[std::size_t(i * n + j)] = std::exp(-d2 / (2.0 * sigma * sigma));
            }
        for (double lambda : lambdas) {
            if (!report(done * 100 / combos))
                return false;
            ++done;
            // k keeps the bare kernel for this sigma, since Cholesky overwrites its matrix and the
            // next lambda needs the kernel again.
            std::vector<double> a = k;
            for (int i = 0; i < n; ++i)
                a[std::size_t(i * n + i)] += lambda;
            if (!Cholesky(a, n))
                continue;
            // Diagonal of the inverse, column by column.
            std::vector<double> diag(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                diag[std::size_t(i)] = InverseDiagonal(a, n, i, col.data());
            std::vector<double> alpha[3];
            for (int c = 0; c < 3; ++c) {
                alpha[c].resize(std::size_t(n));
                for (int i = 0; i < n; ++i)
                    alpha[c][std::size_t(i)] = r[std::size_t(i)][std::size_t(c)];
                CholeskySolve(a, n, alpha[c].data());
            }
            double score = 0.0;
            for (int i = 0; i < n; ++i) {
                double e2 = 0.0;
                for (int c = 0; c < 3; ++c) {
                    // The shortcut for leave-one-out: the weight of patch i over the i-th diagonal
                    // element of the inverse equals the error at i of a fit made without it. One
                    // factorisation per pair thus replaces n separate fits.
                    const double e = alpha[c][std::size_t(i)] / diag[std::size_t(i)];
                    e2 += e * e;
                }
                score += std::sqrt(e2);
            }
            score /= double(n);
            if (std::isfinite(score) && score < bestScore) {
                bestScore = score;
                bestSigma = sigma;
                bestLambda = lambda;
            }
        }
    }
    if (bestSigma == 0.0)
        return report(100);

    // The kernel is built again for the chosen pair, because k now holds the last sigma tried.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double d = z[std::size_t(i)][std::size_t(c)] - z[std::size_t(j)][std::size_t(c)];
                d2 += d * d;
            }
            k[std::size_t(i * n + j)] = std::exp(-d2 / (2.0 * bestSigma * bestSigma)) + (i == j ? bestLambda : 0.0);
        }
    if (!Cholesky(k, n))
        return report(100);
    std::vector<std::array<double, 3>> weights(static_cast<std::size_t>(n));
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < n; ++i)
            col[std::size_t(i)] = r[std::size_t(i)][std::size_t(c)];
        // These weights solve (K + lambda I) w = r for one Lab channel at a time, reusing the one
        // factor.
        CholeskySolve(k, n, col.data());
        for (int i = 0; i < n; ++i)
            weights[std::size_t(i)][std::size_t(c)] = col[std::size_t(i)];
    }
    // Width, centres and weights belong together and are set in one go, after all work that can
    // fail or be stopped.
    model->sigma = bestSigma;
    model->centres = z;
    model->weights = weights;
    return report(100);
}

} // namespace

// The result is scaled so that white has Y = 1, not 100: Lab (100, 0, 0) gives exactly kD50, and L
// = 50 gives Y of about 0.184.
void LabToXyz(const double lab[3], double xyz[3])
{
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    xyz[0] = kD50[0] * LabFInverse(fx);
    xyz[1] = kD50[1] * LabFInverse(fy);
    xyz[2] = kD50[2] * LabFInverse(fz);
}

// The inverse of LabToXyz. Negative components pass through the straight part of LabF, so L can
// come out below 0 for them.
void XyzToLab(const double xyz[3], double lab[3])
{
    const double fx = LabF(xyz[0] / kD50[0]);
    const double fy = LabF(xyz[1] / kD50[1]);
    const double fz = LabF(xyz[2] / kD50[2]);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

// Plain Euclidean distance in Lab, used for the fits' errors as well as for the quality figures.
double DeltaE76(const double a[3], const double b[3])
{
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// ---- tone curve --------------------------------------------------------------

bool ToneCurve::Fit(std::vector<std::array<double, 2>> points)
{
    // Builds the curve in stages that rely on one another: distinct sorted knots, then
    // non-decreasing light values, then slopes that keep the cubic from overshooting between them.
    // DeviceOfDomain's bisection depends on the rise this guarantees.
    std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
    // Merge equal device values.
    std::vector<double> x, y, w;
    for (const auto& p : points) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            continue;
        // Knots closer than 1e-7 become one with a running mean, measured from the first value of
        // the group. This keeps the divisions by knot distance below away from zero.
        if (!x.empty() && p[0] - x.back() < 1e-7) {
            y.back() = (y.back() * w.back() + p[1]) / (w.back() + 1.0);
            w.back() += 1.0;
        } else {
            x.push_back(p[0]);
            y.push_back(p[1]);
            w.push_back(1.0);
        }
    }
    // Pool adjacent violators: the closest non-decreasing sequence.
    std::vector<double> level, weight;
    std::vector<int> count;
    for (std::size_t i = 0; i < y.size(); ++i) {
        level.push_back(y[i]);
        weight.push_back(w[i]);
        count.push_back(1);
        // Joining two levels lowers the left one, which may now undercut its own neighbour, hence
        // a loop and not a single test. The values 1, 3, 2 end as 1, 2.5, 2.5. weight counts the
        // points behind a level, count the knots it covers; they differ where equal device values
        // were merged.
        while (level.size() > 1 && level[level.size() - 2] > level.back()) {
            const std::size_t k = level.size() - 1;
            const double merged = (level[k - 1] * weight[k - 1] + level[k] * weight[k]) / (weight[k - 1] + weight[k]);
            level[k - 1] = merged;
            weight[k - 1] += weight[k];
            count[k - 1] += count[k];
            level.pop_back();
            weight.pop_back();
            count.pop_back();
        }
    }
    std::vector<double> fitted;
    for (std::size_t k = 0; k < level.size(); ++k)
        for (int j = 0; j < count[k]; ++j)
            fitted.push_back(level[k]);
    // One knot has no slope. The members have not been touched yet, so on false the curve stays as
    // it was.
    if (x.size() < 2)
        return false;
    m_x = x;
    // The curve is held as cube roots of light, which spreads out the dark end; Eval cubes the
    // result. Negative light is cut to 0 first.
    m_g.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        m_g[i] = std::cbrt(std::max(fitted[i], 0.0));
    // Monotone cubic Hermite slopes (Fritsch-Carlson).
    const std::size_t n = m_x.size();
    std::vector<double> secant(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        secant[i] = (m_g[i + 1] - m_g[i]) / (m_x[i + 1] - m_x[i]);
    m_slope.assign(n, 0.0);
    m_slope[0] = secant[0];
    m_slope[n - 1] = secant[n - 2];
    // A knot beside a flat stretch, or at a turn, gets slope 0, since any other slope would make
    // the cubic overshoot there.
    for (std::size_t i = 1; i + 1 < n; ++i)
        m_slope[i] = secant[i - 1] * secant[i] <= 0.0 ? 0.0 : 0.5 * (secant[i - 1] + secant[i]);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (secant[i] == 0.0) {
            m_slope[i] = m_slope[i + 1] = 0.0;
            continue;
        }
        const double a = m_slope[i] / secant[i], b = m_slope[i + 1] / secant[i];
        const double s = a * a + b * b;
        // In units of the secant, the two end slopes must lie within a circle of radius 3 for the
        // piece to stay monotone. Slopes of 4 and 3 give s = 25 and t = 0.6, and shrink to 2.4 and
        // 1.8. Slopes only get smaller here, so a later interval cannot spoil an earlier one.
        if (s > 9.0) {
            const double t = 3.0 / std::sqrt(s);
            m_slope[i] = t * a * secant[i];
            m_slope[i + 1] = t * b * secant[i];
        }
    }
    return true;
}

// Emptying the knots is what switches the curve over: Eval uses m_gamma exactly when m_x is empty,
// and a later successful Fit switches it back.
void ToneCurve::SetPower(double gamma)
{
    m_x.clear();
    m_g.clear();
    m_slope.clear();
    m_gamma = gamma;
}

double ToneCurve::Eval(double d) const
{
    if (m_x.empty())
        return d <= 0.0 ? 0.0 : std::pow(d, m_gamma);
    const std::size_t n = m_x.size();
    double g;
    if (d <= m_x[0]) {
        // Beyond the knots the cube root goes on in a straight line with the end slope, so the
        // curve also covers the clipped range that ShapersFromRamp left out.
        g = m_g[0] + m_slope[0] * (d - m_x[0]);
    } else if (d >= m_x[n - 1]) {
        g = m_g[n - 1] + m_slope[n - 1] * (d - m_x[n - 1]);
    } else {
        // upper_bound finds the first knot above d, so one before it starts the interval. The two
        // branches above have dealt with both ends, which keeps i + 1 inside the arrays.
        const std::size_t i = std::size_t(std::upper_bound(m_x.begin(), m_x.end(), d) - m_x.begin()) - 1;
        const double h = m_x[i + 1] - m_x[i];
        const double t = (d - m_x[i]) / h;
        const double t2 = t * t, t3 = t2 * t;
        g = (2 * t3 - 3 * t2 + 1) * m_g[i] + (t3 - 2 * t2 + t) * h * m_slope[i] + (-2 * t3 + 3 * t2) * m_g[i + 1] +
            (t3 - t2) * h * m_slope[i + 1];
    }
    // The straight line below the first knot can cross zero; without the limit, the cube would
    // give negative light.
    g = std::max(g, 0.0);
    return g * g * g;
}

// ---- model -------------------------------------------------------------------

void Model::Linear(const double device[3], double linear[3]) const
{
    for (int c = 0; c < 3; ++c)
        linear[c] = shaper[c].Eval(device[c]);
}

// Lightness over 100 for a relative light t, so that equal steps in the domain look about equally
// large: t = 0.18 gives about 0.495. Light outside 0..1 is cut to the ends.
double Model::DomainOfLinear(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const double l = t > kLabEpsilon ? 116.0 * std::cbrt(t) - 16.0 : kLabKappa * t;
    return std::clamp(l / 100.0, 0.0, 1.0);
}

// Per-channel position in the unit cube where the kernels live and the forward grid is sampled.
// DeviceOfDomain undoes it one channel at a time, so the two must change together.
void Model::Domain(const double device[3], double u[3]) const
{
    double lin[3];
    Linear(device, lin);
    for (int c = 0; c < 3; ++c)
        u[c] = DomainOfLinear(lin[c] / shaperTop[c]);
}

void Model::GlobalXyz(const double device[3], double xyz[3]) const
{
    double l[3];
    Linear(device, l);
    for (int r = 0; r < 3; ++r)
        xyz[r] = matrix[r * 3] * l[0] + matrix[r * 3 + 1] * l[1] + matrix[r * 3 + 2] * l[2];
}

void Model::GlobalLab(const double device[3], double lab[3]) const
{
    double xyz[3];
    GlobalXyz(device, xyz);
    XyzToLab(xyz, lab);
}

void Model::Evaluate(const double device[3], double lab[3]) const
{
    GlobalLab(device, lab);
    // With no centres the global model is the whole answer, and sigma is not read.
    if (centres.empty())
        return;
    double u[3];
    Domain(device, u);
    // Width and kernel form must match those in FitCorrection, or the stored weights would no
    // longer fit the residuals they were solved for.
    const double scale = -1.0 / (2.0 * sigma * sigma);
    for (std::size_t i = 0; i < centres.size(); ++i) {
        double d2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double d = u[c] - centres[i][std::size_t(c)];
            d2 += d * d;
        }
        if (d2 > 40.0 * sigma * sigma)
            continue; // below 2e-9 of the weight
        const double k = std::exp(d2 * scale);
        for (int c = 0; c < 3; ++c)
            lab[c] += k * weights[i][std::size_t(c)];
    }
}

// ---- ramp and white -------------------------------------------------------------

std::vector<int> FindNeutralRamp(const std::vector<Sample>& samples, bool gridAndGreyScale)
{
    // Returns indices into samples from darkest to lightest, or an empty list when fewer than
    // three greys turn up. FindWhite and the bump count rely on that order.
    std::vector<int> ramp;
    if (gridAndGreyScale)
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (samples[i].section == 1)
                ramp.push_back(int(i));
    // With too few marked patches, those found are dropped and all patches are searched by colour
    // instead: a distance from the neutral axis below 6 counts as grey.
    if (ramp.size() < 3) {
        ramp.clear();
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (std::hypot(samples[i].lab[1], samples[i].lab[2]) < 6.0)
                ramp.push_back(int(i));
    }
    if (ramp.size() < 3)
        return {};
    // The stable sort keeps patches of equal lightness in sample order, so the same input gives
    // the same ramp.
    std::stable_sort(ramp.begin(), ramp.end(),
                     [&](int a, int b) { return samples[std::size_t(a)].lab[0] < samples[std::size_t(b)].lab[0]; });
    return ramp;
}

int FindWhite(const std::vector<Sample>& samples, const std::vector<int>& ramp)
{
    // The ramp is sorted by lightness, so its last entry is the lightest grey. Without a ramp the
    // lightest patch of any colour serves, the first one on a tie; -1 means there are no samples.
    if (!ramp.empty())
        return ramp.back();
    int best = -1;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (best < 0 || samples[i].lab[0] > samples[std::size_t(best)].lab[0])
            best = int(i);
    return best;
}

// ---- fits ------------------------------------------------------------------------

bool FitQuick(const std::vector<Sample>& samples, bool gridAndGreyScale, Model* model)
{
    // Returns before the model is touched. Later failures leave it reset or partly filled, so it
    // must not be used after false.
    if (samples.size() < 8)
        return false;
    *model = Model{};
    const std::vector<int> ramp = FindNeutralRamp(samples, gridAndGreyScale);
    const int white = FindWhite(samples, ramp);
    if (white < 0)
        return false;
    LabToXyz(samples[std::size_t(white)].lab, model->white);
    // The luminance of the white is divided by below and in RelativeLab, so a nearly black one is
    // refused.
    if (!(model->white[1] > 1e-4))
        return false;
    std::vector<std::array<double, 3>> targets;
    for (int i : ramp) {
        double xyz[3];
        LabToXyz(samples[std::size_t(i)].lab, xyz);
        // All three channels aim at the same relative luminance, 1 at the white patch, which makes
        // equal linear values stand for grey.
        const double y = xyz[1] / model->white[1];
        targets.push_back({y, y, y});
    }
    // If the ramp's shapers work but the matrix does not, PowerShapers replaces those shapers, so
    // nothing of the failed attempt is left when it succeeds.
    bool ok = ShapersFromRamp(samples, ramp, targets, model) && FitMatrix(samples, model);
    if (!ok)
        ok = PowerShapers(samples, model);
    UpdateShaperTop(model);
    return ok;
}

bool FitFull(const std::vector<Sample>& samples, bool gridAndGreyScale, Model* model, const StepReport& report)
{
    // False from report stops the work, and FitFull then returns false just as for a failed fit;
    // the caller has to remember which of the two it was.
    if (!report(0))
        return false;
    if (!FitQuick(samples, gridAndGreyScale, model))
        return false;
    const std::vector<int> ramp = FindNeutralRamp(samples, gridAndGreyScale);
    // The ramp's greys are rarely exactly neutral: let each channel's shaper
    // follow what the matrix asks of that channel, then fit the matrix again.
    if (!model->shaper[0].IsPower()) {
        // Each round sends the ramp's measured XYZ back through the inverse matrix to get a
        // separate target per channel. A round is kept only if both shapers and matrix can be
        // fitted; otherwise the last good model stands.
        for (int round = 0; round < 2; ++round) {
            double inverse[9];
            if (!Invert3(model->matrix, inverse))
                break;
            std::vector<std::array<double, 3>> targets;
            for (int i : ramp) {
                double xyz[3];
                LabToXyz(samples[std::size_t(i)].lab, xyz);
                std::array<double, 3> t{};
                for (int c = 0; c < 3; ++c)
                    t[std::size_t(c)] = inverse[c * 3] * xyz[0] + inverse[c * 3 + 1] * xyz[1] + inverse[c * 3 + 2] * xyz[2];
                targets.push_back(t);
            }
            Model trial = *model;
            if (!ShapersFromRamp(samples, ramp, targets, &trial) || !FitMatrix(samples, &trial))
                break;
            *model = trial;
        }
    }
    if (!report(10))
        return false;
    RefineMatrix(samples, model);
    // The rounds above may have replaced the shapers, and FitCorrection places its patches by
    // shaperTop, so this has to come in between.
    UpdateShaperTop(model);
    if (!report(25))
        return false;
    // Maps the correction's own 0..100 onto the last three quarters: 50 is reported as 25 + 37 =
    // 62.
    return FitCorrection(samples, model, [&](int p) { return report(25 + p * 75 / 100); });
}

// ---- quality -----------------------------------------------------------------------

bool EvaluateQuality(const std::vector<Sample>& samples, bool gridAndGreyScale, QualityFigures* out)
{
    if (!out || samples.size() < 8)
        return false;
    QualityFigures q;
    int high = 0, low = 0;
    for (const Sample& s : samples) {
        // A patch counts once per end however many of its channels clip there, and may count at
        // both ends.
        bool h = false, l = false;
        for (double d : s.device) {
            h = h || d >= kClipHigh;
            l = l || d <= kClipLow;
        }
        high += h;
        low += l;
    }
    q.highlightClipPercent = 100.0 * high / double(samples.size());
    q.shadowClipPercent = 100.0 * low / double(samples.size());

    const std::vector<int> ramp = FindNeutralRamp(samples, gridAndGreyScale);
    int bumps = 0;
    for (std::size_t k = 1; k < ramp.size(); ++k) {
        const Sample& a = samples[std::size_t(ramp[k - 1])];
        const Sample& b = samples[std::size_t(ramp[k])];
        // Steps of nearly equal lightness say nothing about direction; measurement noise alone
        // could turn them round.
        if (b.lab[0] - a.lab[0] < 0.05)
            continue;
        bool reversed = false;
        // A bump is a step to a lighter patch where some channel falls by more than 0.75 of an
        // 8-bit level: 0.500 to 0.496 is -1.02 levels and counts.
        for (int c = 0; c < 3; ++c)
            reversed = reversed || (b.device[c] - a.device[c]) * 255.0 < -0.75;
        bumps += reversed;
    }
    q.neutralRampBumps = bumps;

    Model model;
    if (FitQuick(samples, gridAndGreyScale, &model)) {
        double sum = 0.0, worst = 0.0;
        for (const Sample& s : samples) {
            double lab[3];
            model.GlobalLab(s.device, lab);
            double e = DeltaE76(lab, s.lab);
            // A single NaN would spoil the sum, so an unusable difference counts as 1000, the same
            // figure a failed fit reports.
            if (!std::isfinite(e))
                e = 1000.0;
            sum += e;
            worst = std::max(worst, e);
        }
        q.initialDeltaE = std::min(sum / double(samples.size()), 1000.0);
        q.maxInitialDeltaE = std::min(worst, 1000.0);
    } else {
        q.initialDeltaE = q.maxInitialDeltaE = 1000.0;
    }

    // Tone exponent of each channel along the ramp: device/255 against
    // (Y / Y of the white) ^ (1 / gamma), fitted through the origin in logs.
    const int white = FindWhite(samples, ramp);
    double whiteXyz[3] = {0, 1, 0};
    if (white >= 0)
        LabToXyz(samples[std::size_t(white)].lab, whiteXyz);
    double gammaSum = 0.0;
    for (int c = 0; c < 3; ++c) {
        double sxy = 0.0, sxx = 0.0;
        int count = 0;
        for (int i : ramp) {
            const Sample& s = samples[std::size_t(i)];
            double xyz[3];
            LabToXyz(s.lab, xyz);
            const double y = xyz[1] / whiteXyz[1];
            // Near white the logarithm of y approaches 0 and carries almost no slope, while the
            // darkest greys are dominated by black offset and noise; both are left out together
            // with clipped values.
            if (s.device[c] <= kClipLow || s.device[c] >= kClipHigh || y <= 0.005 || y >= 0.98)
                continue;
            const double lx = std::log(y), ly = std::log(s.device[c]);
            sxy += lx * ly;
            sxx += lx * lx;
            ++count;
        }
        double gamma = 0.0;
        if (count >= 2 && sxx > 1e-9) {
            // The line through the origin has slope sxy / sxx, and gamma is its inverse: a slope
            // of 0.4545 gives 2.2. A flat or falling channel is given 1000 instead of a division
            // by nearly zero.
            const double slope = sxy / sxx;
            gamma = slope > 1e-3 ? 1.0 / slope : 1000.0;
        }
        gammaSum += gamma;
    }
    q.averageGamma = gammaSum / 3.0;
    *out = q;
    return true;
}

// ---- tables ------------------------------------------------------------------------

double DeviceOfDomain(const Model& model, int channel, double u)
{
    // The inverse of Domain for one channel. The bisection below needs this function not to fall
    // as d rises.
    auto domain = [&](double d) {
        return Model::DomainOfLinear(model.shaper[channel].Eval(d) / model.shaperTop[channel]);
    };
    // Values the channel cannot reach go to the nearer end. A shaper may give some light at device
    // 0, so domain(0) need not be 0.
    if (u <= domain(0.0))
        return 0.0;
    if (u >= domain(1.0))
        return 1.0;
    double lo = 0.0, hi = 1.0;
    // 48 halvings narrow the interval to about 4e-15. On a flat stretch hi moves down, so the
    // search settles on the lowest device value that reaches u.
    for (int i = 0; i < 48; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (domain(mid) < u)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// Lab relative to the model's white: each XYZ component is scaled so that model.white lands on
// D50, then by exposure. With exposure 1, a colour equal to that white becomes (100, 0, 0).
void RelativeLab(const Model& model, double exposure, const double device[3], double lab[3])
{
    double abs[3], xyz[3];
    model.Evaluate(device, abs);
    LabToXyz(abs, xyz);
    for (int k = 0; k < 3; ++k)
        xyz[k] *= exposure * kD50[k] / model.white[k];
    XyzToLab(xyz, lab);
}

bool SampleForward(const Model& model, double exposure, int n, ForwardGrid* grid, const StepReport& report)
{
    if (n < 2 || !grid)
        return false;
    // The nodes are evenly spaced in the domain, not in device values. Each axis is inverted on
    // its own beforehand: for n = 33 that is 99 bisections instead of three for each of 35937
    // nodes.
    std::vector<double> deviceOf[3];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i)
            deviceOf[c].push_back(DeviceOfDomain(model, c, double(i) / double(n - 1)));
    grid->n = n;
    grid->lab.assign(std::size_t(n) * std::size_t(n) * std::size_t(n) * 3, 0.0f);
    std::size_t at = 0;
    // Channel 0 varies slowest and channel 2 fastest, with three Lab values per node;
    // ForwardGrid::Eval computes its index for this order. When report stops the loop, the grid is
    // left partly zero.
    for (int i0 = 0; i0 < n; ++i0) {
        if (!report(i0 * 100 / n))
            return false;
        for (int i1 = 0; i1 < n; ++i1)
            for (int i2 = 0; i2 < n; ++i2) {
                const double d[3] = {deviceOf[0][std::size_t(i0)], deviceOf[1][std::size_t(i1)],
                                     deviceOf[2][std::size_t(i2)]};
                double lab[3];
                RelativeLab(model, exposure, d, lab);
                for (int k = 0; k < 3; ++k)
                    grid->lab[at++] = float(lab[k]);
            }
    }
    return report(100);
}

void ForwardGrid::Eval(const double uIn[3], double out[3], double* jac) const
{
    int i[3];
    double f[3];
    for (int c = 0; c < 3; ++c) {
        const double x = std::clamp(uIn[c], 0.0, 1.0) * double(n - 1);
        // The upper end belongs to the last cell: for n = 33, u = 1 gives x = 32, i = 31 and f =
        // 1, so the corner i + 1 stays inside the table. This needs n of at least 2.
        i[c] = std::min(int(x), n - 2);
        f[c] = x - double(i[c]);
    }
    auto at = [&](int a, int b, int c, int k) {
        return double(lab[((std::size_t(a) * std::size_t(n) + std::size_t(b)) * std::size_t(n) + std::size_t(c)) * 3 +
                          std::size_t(k)]);
    };
    for (int k = 0; k < 3; ++k) {
        double v[2][2][2];
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                    v[a][b][c] = at(i[0] + a, i[1] + b, i[2] + c, k);
        // Trilinear interpolation that folds axis 2 first, then axis 1, then axis 0. The
        // intermediate values are kept because the derivatives reuse them.
        const double c00 = v[0][0][0] + f[2] * (v[0][0][1] - v[0][0][0]);
        const double c01 = v[0][1][0] + f[2] * (v[0][1][1] - v[0][1][0]);
        const double c10 = v[1][0][0] + f[2] * (v[1][0][1] - v[1][0][0]);
        const double c11 = v[1][1][0] + f[2] * (v[1][1][1] - v[1][1][0]);
        const double c0 = c00 + f[1] * (c01 - c00);
        const double c1 = c10 + f[1] * (c11 - c10);
        out[k] = c0 + f[0] * (c1 - c0);
        if (jac) {
            // Differences across a cell are per cell, so n - 1 turns them into derivatives by u.
            // Row k of jac is the Lab component, its columns the axes.
            const double s = double(n - 1);
            jac[3 * k + 0] = (c1 - c0) * s;
            const double d0 = c01 - c00, d1 = c11 - c10;
            jac[3 * k + 1] = (d0 + f[0] * (d1 - d0)) * s;
            // Axis 2 was folded first, so its differences have to be taken at the corners again
            // and then interpolated along the other two axes.
            const double e00 = v[0][0][1] - v[0][0][0], e01 = v[0][1][1] - v[0][1][0];
            const double e10 = v[1][0][1] - v[1][0][0], e11 = v[1][1][1] - v[1][1][0];
            const double e0 = e00 + f[1] * (e01 - e00), e1 = e10 + f[1] * (e11 - e10);
            jac[3 * k + 2] = (e0 + f[0] * (e1 - e0)) * s;
        }
    }
}

void InvertForward(const ForwardGrid& grid, const double target[3], const double start[3], double u[3])
{
    // Damped least squares within the unit cube. A target the grid cannot reach yields the closest
    // point the search found from this start, not an error, so a good start matters.
    double x[3] = {std::clamp(start[0], 0.0, 1.0), std::clamp(start[1], 0.0, 1.0), std::clamp(start[2], 0.0, 1.0)};
    double f[3], jac[9];
    grid.Eval(x, f, jac);
    auto err = [&](const double* v) {
        const double d0 = v[0] - target[0], d1 = v[1] - target[1], d2 = v[2] - target[2];
        return d0 * d0 + d1 * d1 + d2 * d2;
    };
    double current = err(f);
    double lambda = 1e-4;
    // The error is a squared distance, so 1e-10 means a Lab difference of 1e-5.
    for (int it = 0; it < 30 && current > 1e-10; ++it) {
        double jtj[9] = {}, jtr[3] = {};
        for (int p = 0; p < 3; ++p) {
            for (int q = 0; q < 3; ++q)
                for (int k = 0; k < 3; ++k)
                    jtj[p * 3 + q] += jac[3 * k + p] * jac[3 * k + q];
            for (int k = 0; k < 3; ++k)
                jtr[p] += jac[3 * k + p] * (f[k] - target[k]);
        }
        bool moved = false;
        for (int attempt = 0; attempt < 6 && !moved; ++attempt) {
            // On the stack: this runs for every node of the device table.
            double a[9], b[3] = {-jtr[0], -jtr[1], -jtr[2]};
            std::copy(jtj, jtj + 9, a);
            // The damping uses the mean of the diagonal rather than each entry's own, unlike
            // RefineMatrix: an axis along which the grid is flat has a zero entry, and scaling
            // that would leave the system singular. The tiny addend covers a cell that is flat in
            // every direction.
            const double trace = (jtj[0] + jtj[4] + jtj[8]) / 3.0 + 1e-12;
            for (int p = 0; p < 3; ++p)
                a[p * 4] += lambda * trace;
            if (!Solve(a, b, 3)) {
                lambda *= 10.0;
                continue;
            }
            double y[3];
            // The step is cut to the cube before it is judged, so the error compared below belongs
            // to the point that would really be kept.
            for (int p = 0; p < 3; ++p)
                y[p] = std::clamp(x[p] + b[p], 0.0, 1.0);
            double fy[3], jy[9];
            // The derivatives are fetched along with the value, so an accepted step already has
            // what the next round needs.
            grid.Eval(y, fy, jy);
            const double e = err(fy);
            if (e < current) {
                const double step = std::fabs(y[0] - x[0]) + std::fabs(y[1] - x[1]) + std::fabs(y[2] - x[2]);
                std::copy(y, y + 3, x);
                std::copy(fy, fy + 3, f);
                std::copy(jy, jy + 9, jac);
                current = e;
                lambda = std::max(lambda / 4.0, 1e-9);
                moved = true;
                // A step this small will not improve further; raising the counter ends the outer
                // loop.
                if (step < 1e-9)
                    it = 1000;
            } else {
                lambda *= 8.0;
            }
        }
        if (!moved)
            break;
    }
    std::copy(x, x + 3, u);
}

} // namespace cms::scan
