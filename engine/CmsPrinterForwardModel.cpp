#include "engine/CmsPrinterForwardModel.h"

#include "engine/CmsColorMath.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>

namespace cms {

namespace {

constexpr double kZero = 1e-6;
constexpr double kRootFloor = 1e-3; // XYZ^(1/n) below this bends smoothly towards 0

// Smooth positive floor: identity above kRootFloor, exponential tail below.
double Floor(double y, double* slope)
{
    if (y >= kRootFloor) {
        *slope = 1.0;
        return y;
    }
    const double e = std::exp((y - kRootFloor) / kRootFloor);
    *slope = e;
    return kRootFloor * e;
}

bool Solve3(double m[3][3], double v[3], int n)
{
    // Gaussian elimination with partial pivoting on an n x n (n <= 3) system.
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c]))
                p = r;
        if (std::fabs(m[p][c]) < 1e-14)
            return false;
        std::swap(m[p], m[c]);
        std::swap(v[p], v[c]);
        for (int r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < n; ++k)
                m[r][k] -= f * m[c][k];
            v[r] -= f * v[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        for (int k = c + 1; k < n; ++k)
            v[c] -= m[c][k] * v[k];
        v[c] /= m[c][c];
    }
    return true;
}

} // namespace

int CrossValidationGridPoints(int inks)
{
    return inks <= 3 ? 9 : inks == 4 ? 7 : 3;
}

int ForwardGridPoints(int inks)
{
    switch (inks) {
    case 1:
    case 2:
    case 3:
        return 17;
    case 4:
        // Finer grids follow a chart's patches no better held out.
        return 11;
    case 5:
        return 6;
    case 6:
        return 4;
    default:
        return 3;
    }
}

double PrinterForwardModel::Shaper::Value(double t, double* slope) const
{
    const auto inside = [this](double x, double* d) {
        const double s = 2 * x - 1;
        const double q = a + b * s + c * s * s;
        const double w = x * (1 - x);
        if (d)
            *d = 1 + (1 - 2 * x) * q + w * 2 * (b + 2 * c * s);
        return x + w * q;
    };
    if (t < 0) {
        double d0 = 0;
        inside(0, &d0);
        if (slope)
            *slope = d0;
        return d0 * t;
    }
    if (t > 1) {
        double d1 = 0;
        inside(1, &d1);
        if (slope)
            *slope = d1;
        return 1 + d1 * (t - 1);
    }
    return inside(t, slope);
}

bool PrinterForwardModel::FitBase(double n, double floorFraction, const std::vector<Sample>& samples,
                                  const std::vector<std::array<double, 3>>& xyz, Base* base) const
{
    const std::size_t count = samples.size();
    std::vector<std::array<double, 3>> y(count);
    for (std::size_t s = 0; s < count; ++s)
        for (int c = 0; c < 3; ++c)
            y[s][std::size_t(c)] = std::pow(std::max(xyz[s][std::size_t(c)], 1e-9), 1.0 / n);

    const auto othersZero = [&](std::size_t s, int except) {
        for (int i = 0; i < m_inks; ++i)
            if (i != except && samples[s].ink[std::size_t(i)] > kZero)
                return false;
        return true;
    };

    // Paper: the unprinted patches, else the lightest one.
    std::array<double, 3> paper{0, 0, 0};
    int paperCount = 0;
    std::size_t lightest = 0;
    for (std::size_t s = 0; s < count; ++s) {
        if (xyz[s][1] > xyz[lightest][1])
            lightest = s;
        if (othersZero(s, -1)) {
            for (int c = 0; c < 3; ++c)
                paper[std::size_t(c)] += y[s][std::size_t(c)];
            ++paperCount;
        }
    }
    if (paperCount > 0)
        for (double& v : paper)
            v /= paperCount;
    else
        paper = y[lightest];
    base->paper = paper;
    // Light reflected by the surface before it meets the ink keeps the
    // deepest overprints from going black: a floor under the product.
    for (int c = 0; c < 3; ++c) {
        double lowest = paper[std::size_t(c)];
        for (std::size_t s = 0; s < count; ++s)
            lowest = std::min(lowest, y[s][std::size_t(c)]);
        base->floor[std::size_t(c)] = floorFraction * lowest;
    }

    for (int i = 0; i < m_inks; ++i) {
        std::array<double, 3> solid{0, 0, 0};
        int solidCount = 0;
        std::vector<std::size_t> ramp;
        std::size_t deepest = count;
        for (std::size_t s = 0; s < count; ++s) {
            const double t = samples[s].ink[std::size_t(i)];
            if (t <= kZero || !othersZero(s, i))
                continue;
            ramp.push_back(s);
            if (deepest == count || t > samples[deepest].ink[std::size_t(i)])
                deepest = s;
            if (t >= 1 - kZero) {
                for (int c = 0; c < 3; ++c)
                    solid[std::size_t(c)] += y[s][std::size_t(c)];
                ++solidCount;
            }
        }
        if (solidCount > 0) {
            for (double& v : solid)
                v /= solidCount;
        } else if (deepest < count) {
            // No solid: continue the deepest tint's line to full coverage.
            const double t = samples[deepest].ink[std::size_t(i)];
            for (int c = 0; c < 3; ++c)
                solid[std::size_t(c)] = paper[std::size_t(c)] + (y[deepest][std::size_t(c)] - paper[std::size_t(c)]) / t;
        } else {
            for (int c = 0; c < 3; ++c)
                solid[std::size_t(c)] = paper[std::size_t(c)] * 0.4; // a mid grey: the residual grid does the rest
        }
        std::array<double, 3> dir{};
        double len2 = 0;
        for (int c = 0; c < 3; ++c) {
            const double f = base->floor[std::size_t(c)];
            base->ratio[std::size_t(i)][std::size_t(c)] =
                std::clamp((solid[std::size_t(c)] - f) / std::max(paper[std::size_t(c)] - f, 1e-9), 1e-4, 2.0);
            dir[std::size_t(c)] = solid[std::size_t(c)] - paper[std::size_t(c)];
            len2 += dir[std::size_t(c)] * dir[std::size_t(c)];
        }

        // Effective coverage of each ramp patch: its position on the line
        // from paper to solid.
        Shaper sh;
        if (len2 > 1e-12) {
            std::vector<std::pair<double, double>> pts;
            for (std::size_t s : ramp) {
                const double t = samples[s].ink[std::size_t(i)];
                if (t >= 1 - kZero)
                    continue;
                double dot = 0;
                for (int c = 0; c < 3; ++c)
                    dot += (y[s][std::size_t(c)] - paper[std::size_t(c)]) * dir[std::size_t(c)];
                pts.emplace_back(t, dot / len2);
            }
            std::vector<double> distinct;
            for (const auto& p : pts)
                distinct.push_back(p.first);
            std::sort(distinct.begin(), distinct.end());
            distinct.erase(std::unique(distinct.begin(), distinct.end(),
                                       [](double a, double b) { return std::fabs(a - b) < 1e-4; }),
                           distinct.end());
            for (int terms = std::min<int>(3, int(distinct.size())); terms >= 1; --terms) {
                double m[3][3] = {};
                double v[3] = {};
                for (const auto& p : pts) {
                    const double t = p.first, sv = 2 * t - 1, w = t * (1 - t);
                    const double phi[3] = {w, w * sv, w * sv * sv};
                    for (int r = 0; r < terms; ++r) {
                        v[r] += phi[r] * (p.second - t);
                        for (int c = 0; c < terms; ++c)
                            m[r][c] += phi[r] * phi[c];
                    }
                }
                for (int r = 0; r < terms; ++r)
                    m[r][r] += 1e-9;
                if (!Solve3(m, v, terms))
                    continue;
                Shaper cand;
                cand.a = v[0];
                cand.b = terms > 1 ? v[1] : 0;
                cand.c = terms > 2 ? v[2] : 0;
                bool monotone = true;
                for (int k = 0; k <= 200 && monotone; ++k) {
                    double d = 0;
                    cand.Value(k / 200.0, &d);
                    monotone = d > 0.05;
                }
                if (monotone) {
                    sh = cand;
                    break;
                }
            }
        }
        base->shaper[std::size_t(i)] = sh;
    }
    return true;
}

void PrinterForwardModel::BaseValue(const Base& base, const double* u, double y[3], double* dy) const
{
    for (int c = 0; c < 3; ++c) {
        double f[kMaxInks];
        const double span = base.paper[std::size_t(c)] - base.floor[std::size_t(c)];
        double prod = span;
        for (int i = 0; i < m_inks; ++i) {
            f[i] = 1 - u[i] + u[i] * base.ratio[std::size_t(i)][std::size_t(c)];
            prod *= f[i];
        }
        y[c] = base.floor[std::size_t(c)] + prod;
        if (dy) {
            for (int i = 0; i < m_inks; ++i) {
                double p = span * (base.ratio[std::size_t(i)][std::size_t(c)] - 1);
                for (int j = 0; j < m_inks; ++j)
                    if (j != i)
                        p *= f[j];
                dy[c * m_inks + i] = p;
            }
        }
    }
}

double PrinterForwardModel::BaseError(double n, const Base& base, const std::vector<Sample>& samples) const
{
    double sum = 0;
    for (const Sample& s : samples) {
        double u[kMaxInks];
        for (int i = 0; i < m_inks; ++i)
            u[i] = base.shaper[std::size_t(i)].Value(s.ink[std::size_t(i)], nullptr);
        double y[3], xyz[3], lab[3];
        BaseValue(base, u, y, nullptr);
        for (int c = 0; c < 3; ++c) {
            double slope = 0;
            xyz[c] = std::pow(Floor(y[c], &slope), n);
        }
        XyzToLab(xyz, lab);
        sum += DeltaE76(lab, s.lab.data());
    }
    return samples.empty() ? 0 : sum / double(samples.size());
}

bool PrinterForwardModel::BuildSpace(double n, const Base& base, const std::vector<Sample>& samples,
                                     const std::vector<std::array<double, 3>>& xyz,
                                     const std::function<bool()>& cancelled, Space* space) const
{
    space->n = n;
    space->base = base;
    // The residual, in XYZ^(1/n), with each patch's error measured in Lab.
    std::vector<RegularizedGrid::Point>& points = space->plain;
    points.clear();
    points.reserve(samples.size());
    for (std::size_t s = 0; s < samples.size(); ++s) {
        RegularizedGrid::Point p;
        p.u.resize(std::size_t(m_inks));
        for (int i = 0; i < m_inks; ++i)
            p.u[std::size_t(i)] = base.shaper[std::size_t(i)].Value(samples[s].ink[std::size_t(i)], nullptr);
        double yb[3];
        BaseValue(base, p.u.data(), yb, nullptr);
        double ym[3], dXyz[3], dLab[9], lab[3];
        for (int c = 0; c < 3; ++c) {
            const double x = std::max(xyz[s][std::size_t(c)], 1e-9);
            ym[c] = std::pow(x, 1.0 / n);
            dXyz[c] = n * std::pow(ym[c], n - 1);
            p.target[std::size_t(c)] = ym[c] - yb[c];
        }
        XyzToLab(xyz[s].data(), lab, dLab);
        double j[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                j[r * 3 + c] = dLab[r * 3 + c] * dXyz[c];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                p.metric[std::size_t(r * 3 + c)] = j[0 * 3 + r] * j[0 * 3 + c] + j[1 * 3 + r] * j[1 * 3 + c] +
                                                   j[2 * 3 + r] * j[2 * 3 + c];
        points.push_back(std::move(p));
    }

    // The corners: a light touch of smoothness only keeps a corner no patch
    // reaches at what its neighbours say.
    RegularizedGrid::Weights cornerWeights;
    cornerWeights.axis = 0;
    cornerWeights.mixed = 1e-3;
    cornerWeights.ridge = 1e-3;
    space->corners = RegularizedGrid(m_inks, 2);
    if (!space->corners.Fit(space->plain, cornerWeights, cancelled))
        return false;
    space->points = space->plain;
    for (auto& p : space->points) {
        double r[3];
        space->corners.Evaluate(p.u.data(), r);
        for (int c = 0; c < 3; ++c)
            p.target[std::size_t(c)] -= r[c];
    }
    return true;
}

bool PrinterForwardModel::Fit(int inks, const std::vector<Sample>& samples, const std::function<bool()>& cancelled,
                              const ParallelRunner& parallel, std::string* why)
{
    if (inks < 1 || inks > kMaxInks) {
        if (why)
            *why = "unsupported number of inks";
        return false;
    }
    m_inks = inks;
    std::vector<std::array<double, 3>> xyz(samples.size());
    for (std::size_t s = 0; s < samples.size(); ++s)
        LabToXyz(samples[s].lab.data(), xyz[s].data());

    // Pick the Yule-Nielsen factor that fits best before any correction;
    // keep the best product model of every factor, as the residual may
    // follow a chart's sparse corners better in another one.
    const double candidates[] = {1.0, 1.4, 1.8, 2.2, 2.7, 3.3, 4.0};
    constexpr std::size_t nc = std::size(candidates);
    std::array<Base, nc> bases;
    std::array<double, nc> baseErrors;
    baseErrors.fill(1e300);
    const double floors[] = {0.0, 0.5, 0.8, 0.95};
    std::size_t first = 0;
    for (std::size_t k = 0; k < nc; ++k) {
        for (double fl : floors) {
            Base b;
            if (!FitBase(candidates[k], fl, samples, xyz, &b))
                continue;
            const double e = BaseError(candidates[k], b, samples);
            if (e < baseErrors[k]) {
                baseErrors[k] = e;
                bases[k] = b;
            }
        }
        if (baseErrors[k] < baseErrors[first])
            first = k;
    }
    if (cancelled && cancelled())
        return false;

    std::vector<Space> spaces(1);
    if (!BuildSpace(candidates[first], bases[first], samples, xyz, cancelled, &spaces[0]))
        return false;
    std::size_t use = 0;

    // How smooth: chosen by cross-validation on a coarser grid, so clean
    // data are followed closely and noisy data are smoothed.
    RegularizedGrid::Weights w;
    bool withCorners = true;
    w.ridge = 1e-3;
    w.densityPower = 0.5;
    // Ink interactions change slowly across the chart: mixed differences
    // weigh more than the bends along one ink.
    constexpr double kMixedToAxis = 8.0;
    // Where the darkest ink's deep end begins, in its effective coverage.
    constexpr double kDeepFrom = 0.7;
    if (m_inks >= 6) {
        // Six and more inks: the grid has three or four points per axis and
        // mostly carries the product model; a firm smoothness suits it and
        // saves the fits a choice would cost.
        w.axis = w.mixed = 10.0;
    } else {
        // Five inks: fewer candidates (each fit touches 2^inks nodes per
        // patch) and three folds.
        const std::vector<double> lambdas =
            m_inks <= 4 ? std::vector<double>{0.03, 0.1, 0.3, 1.0, 3.0, 10.0} : std::vector<double>{1.0, 10.0};
        const std::size_t folds = m_inks <= 4 ? 4 : 3;
        const int cvGrid = CrossValidationGridPoints(m_inks);
        // A fixed shuffle of the points into folds.
        std::vector<int> fold(samples.size());
        std::uint32_t state = 0x9E3779B9u;
        for (std::size_t s = 0; s < samples.size(); ++s) {
            state = state * 1664525u + 1013904223u;
            fold[s] = int((state >> 16) % std::uint32_t(folds));
        }
        // Every (smoothness, fold) pair is its own fit; the errors are
        // summed in a fixed order afterwards.
        const std::size_t nl = lambdas.size();
        int darkest = 0;
        for (int i = 1; i < m_inks; ++i)
            if (spaces[0].base.ratio[std::size_t(i)][1] < spaces[0].base.ratio[std::size_t(darkest)][1])
                darkest = i;
        std::vector<bool> deep(samples.size());
        for (std::size_t s = 0; s < samples.size(); ++s)
            deep[s] = spaces[0].plain[s].u[std::size_t(darkest)] >= kDeepFrom;
        std::atomic<bool> stopped{false};
        // Per fold the sum of the held-out errors, of their squares and
        // their count, and the squares and count deep in the darkest ink.
        struct Score
        {
            double sum = 0, squares = 0, deepSquares = 0;
            std::size_t count = 0, deepCount = 0;
        };
        const auto heldOutError = [&](const Space& space, bool corners, double lambda, double darkScale, bool face,
                                      int f, Score* score) {
            RegularizedGrid::Weights cw = w;
            cw.axis = lambda;
            cw.mixed = lambda * kMixedToAxis;
            if (darkScale != 1) {
                cw.looseAxis = darkest;
                cw.looseFrom = kDeepFrom;
                cw.looseScale = darkScale;
                cw.looseFace = face;
            }
            const std::vector<RegularizedGrid::Point>& all = corners ? space.points : space.plain;
            std::vector<RegularizedGrid::Point> trainPoints;
            for (std::size_t s = 0; s < all.size(); ++s)
                if (fold[s] != f)
                    trainPoints.push_back(all[s]);
            RegularizedGrid grid(m_inks, cvGrid);
            if (!grid.Fit(trainPoints, cw, cancelled)) {
                stopped = true;
                return;
            }
            for (std::size_t s = 0; s < all.size(); ++s) {
                if (fold[s] != f)
                    continue;
                double lab[3];
                LabWith(space, grid, corners, samples[s].ink.data(), lab);
                const double e = DeltaE76(lab, samples[s].lab.data());
                score->sum += e;
                score->squares += e * e;
                ++score->count;
                if (deep[s]) {
                    score->deepSquares += e * e;
                    ++score->deepCount;
                }
            }
        };
        const auto run = [&](std::size_t count, const std::function<void(std::size_t)>& body) {
            if (parallel)
                return parallel(count, body) && !stopped;
            for (std::size_t item = 0; item < count; ++item)
                body(item);
            return !stopped.load();
        };
        // The mean error over the folds from first on, or the mean square
        // error.
        const auto mean = [folds](const std::vector<Score>& scores, std::size_t first, bool squares) {
            double sum = 0;
            std::size_t count = 0;
            for (std::size_t f = 0; f < folds; ++f) {
                sum += squares ? scores[first + f].squares : scores[first + f].sum;
                count += scores[first + f].count;
            }
            return count ? sum / double(count) : 0.0;
        };
        const auto meanDeep = [folds](const std::vector<Score>& scores, std::size_t first) {
            double sum = 0;
            std::size_t count = 0;
            for (std::size_t f = 0; f < folds; ++f) {
                sum += scores[first + f].deepSquares;
                count += scores[first + f].deepCount;
            }
            return count ? sum / double(count) : 0.0;
        };
        std::vector<Score> scores(nl * folds);
        if (!run(nl * folds, [&](std::size_t item) {
                heldOutError(spaces[0], true, lambdas[item / folds], 1.0, false, int(item % folds), &scores[item]);
            }))
            return false;
        double best = 1e300;
        std::size_t chosenAt = 0;
        for (std::size_t l = 0; l < nl; ++l) {
            const double e = mean(scores, l * folds, false);
            if (e < best) {
                best = e;
                chosenAt = l;
            }
        }
        const double chosen = lambdas[chosenAt];
        // Where the chart samples the many-ink corners sparsely, the
        // multilinear correction can carry a trend of the dense region into
        // them; whether the grid alone does better is asked held out too.
        std::vector<Score> plainScores(folds);
        if (!run(folds, [&](std::size_t f) {
                heldOutError(spaces[0], false, chosen, 1.0, false, int(f), &plainScores[f]);
            }))
            return false;
        withCorners = !(mean(plainScores, 0, true) < mean(scores, chosenAt * folds, true));
        // The darkest ink hides the others: deep in it their effects fade
        // faster than the mixed differences let them follow, and a chart
        // samples its deep end sparsely (ECI 2002 and IT8.7/4 print the
        // others at full black only at 0, 40 and 100 %). How loosely its
        // deep end ties to the others is asked held out, and whether the
        // full-coverage face also loosens its bend towards the inside, so
        // that the patches printed there shape it rather than the trend of
        // the lighter ones (bends further in stay: they carry the patches
        // between). Measured on four-ink press data; other ink counts keep
        // the even ties. The few patches there are where a profile's worst
        // errors lie, and a user judges it by those: this choice weighs the
        // held-out errors by their squares, so that it follows the large
        // ones rather than the many small ones around them.
        double bestSquares = withCorners ? mean(scores, chosenAt * folds, true) : mean(plainScores, 0, true);
        double bestDeep = withCorners ? meanDeep(scores, chosenAt * folds) : meanDeep(plainScores, 0);
        const double darkScales[] = {0.3, 0.1, 0.03, 0.3, 0.1, 0.03};
        const auto faceToo = [](std::size_t d) { return d >= 3; };
        const std::size_t nd = m_inks == 4 ? std::size(darkScales) : 0;
        std::vector<Score> darkScores(nd * folds);
        if (nd > 0 && !run(nd * folds, [&](std::size_t item) {
                heldOutError(spaces[0], withCorners, chosen, darkScales[item / folds], faceToo(item / folds),
                             int(item % folds), &darkScores[item]);
            }))
            return false;
        for (std::size_t d = 0; d < nd; ++d) {
            const double e = mean(darkScores, d * folds, true);
            if (e < bestSquares) {
                bestSquares = e;
                bestDeep = meanDeep(darkScores, d * folds);
                w.looseAxis = darkest;
                w.looseFrom = kDeepFrom;
                w.looseScale = darkScales[d];
                w.looseFace = faceToo(d);
            }
        }
        // The product model's factor is chosen by how well it alone fits
        // the whole chart, but the residual extrapolates into the sparse
        // deep end best where the colours vary most evenly there, which on
        // some charts is a neighbouring factor (a gentler or steeper
        // darkening). Each neighbour's residual is asked held out with the
        // smoothness and ties already chosen, by the squares of the errors
        // deep in the darkest ink only: the light end, where every factor
        // does well with enough patches, must not decide it (without a
        // measured paper it would). Factors further away, or this choice
        // made before the ties', followed the inner folds' noise and lost
        // held out. Four inks, as the ties.
        if (m_inks == 4) {
            const std::size_t from = spaces.size();
            std::vector<std::size_t> neighbours;
            if (first > 0)
                neighbours.push_back(first - 1);
            if (first + 1 < nc)
                neighbours.push_back(first + 1);
            for (std::size_t k : neighbours) {
                if (baseErrors[k] >= 1e300)
                    continue;
                spaces.emplace_back();
                if (!BuildSpace(candidates[k], bases[k], samples, xyz, cancelled, &spaces.back()))
                    return false;
            }
            const std::size_t asked = spaces.size() - from;
            std::vector<Score> spaceScores(asked * folds);
            if (!run(asked * folds, [&](std::size_t item) {
                    heldOutError(spaces[from + item / folds], withCorners, chosen, w.looseScale, w.looseFace,
                                 int(item % folds), &spaceScores[item]);
                }))
                return false;
            for (std::size_t j = 0; j < asked; ++j) {
                const double e = meanDeep(spaceScores, j * folds);
                if (e < bestDeep) {
                    bestDeep = e;
                    use = from + j;
                }
            }
        }
        w.axis = chosen;
        w.mixed = chosen * kMixedToAxis;
        // The coarser grid smooths by its spacing as well; the fine grid
        // needs correspondingly less of the penalty. Measured held out on
        // press data (four inks); other ink counts keep the weight chosen.
        if (m_inks == 4) {
            const double ratio = double(cvGrid - 1) / double(ForwardGridPoints(m_inks) - 1);
            w.axis *= ratio * ratio;
            w.mixed *= ratio * ratio;
        }
    }
    const Space& space = spaces[use];
    m_n = space.n;
    m_base = space.base;
    m_residual = RegularizedGrid(m_inks, ForwardGridPoints(m_inks));
    if (!m_residual.Fit(withCorners ? space.points : space.plain, w, cancelled))
        return false;
    // One grid to evaluate from here on.
    if (withCorners)
        m_residual.Add(space.corners);
    m_hasResidual = true;

    const double none[kMaxInks] = {};
    double p[3];
    Xyz(none, p);
    m_paperXyz = {p[0], p[1], p[2]};
    return true;
}

void PrinterForwardModel::LabWith(const Space& space, const RegularizedGrid& grid, bool corners, const double* ink,
                                  double lab[3]) const
{
    double y[3], xyz[3];
    Corrected(space.base, ink, &grid, corners ? &space.corners : nullptr, y, nullptr);
    for (int c = 0; c < 3; ++c) {
        double fs = 0;
        xyz[c] = std::pow(Floor(y[c], &fs), space.n);
    }
    XyzToLab(xyz, lab);
}

void PrinterForwardModel::Corrected(const Base& base, const double* ink, const RegularizedGrid* grid,
                                    const RegularizedGrid* corners, double y[3], double* dy) const
{
    double u[kMaxInks], slope[kMaxInks];
    for (int i = 0; i < m_inks; ++i)
        u[i] = base.shaper[std::size_t(i)].Value(ink[i], &slope[i]);
    double d[3 * kMaxInks];
    BaseValue(base, u, y, dy ? d : nullptr);
    for (const RegularizedGrid* q : {corners, grid}) {
        if (!q || q->NodeCount() == 0)
            continue;
        double v[3], dv[3 * kMaxInks];
        q->Evaluate(u, v, dy ? dv : nullptr);
        for (int c = 0; c < 3; ++c)
            y[c] += v[c];
        if (dy)
            for (int i = 0; i < 3 * m_inks; ++i)
                d[i] += dv[i];
    }
    if (dy)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < m_inks; ++i)
                dy[c * m_inks + i] = d[c * m_inks + i] * slope[i];
}

void PrinterForwardModel::Transfer(const double* ink, double y[3], double* dy) const
{
    Corrected(m_base, ink, m_hasResidual ? &m_residual : nullptr, nullptr, y, dy);
}

void PrinterForwardModel::Xyz(const double* ink, double xyz[3], double* dXyz) const
{
    double y[3], dy[3 * kMaxInks];
    Transfer(ink, y, dXyz ? dy : nullptr);
    for (int c = 0; c < 3; ++c) {
        double fs = 0;
        const double f = Floor(y[c], &fs);
        xyz[c] = std::pow(f, m_n);
        if (dXyz) {
            const double d = m_n * std::pow(f, m_n - 1) * fs;
            for (int i = 0; i < m_inks; ++i)
                dXyz[c * m_inks + i] = d * dy[c * m_inks + i];
        }
    }
}

void PrinterForwardModel::Lab(const double* ink, double lab[3]) const
{
    double xyz[3];
    Xyz(ink, xyz);
    XyzToLab(xyz, lab);
}

void PrinterForwardModel::RelativeLab(const double* ink, double lab[3], double* dLab) const
{
    double xyz[3], dXyz[3 * kMaxInks];
    Xyz(ink, xyz, dLab ? dXyz : nullptr);
    const double scale[3] = {kD50X / m_paperXyz[0], kD50Y / m_paperXyz[1], kD50Z / m_paperXyz[2]};
    double rel[3];
    for (int c = 0; c < 3; ++c)
        rel[c] = xyz[c] * scale[c];
    double dl[9];
    XyzToLab(rel, lab, dLab ? dl : nullptr);
    if (dLab)
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < m_inks; ++i) {
                double s = 0;
                for (int c = 0; c < 3; ++c)
                    s += dl[r * 3 + c] * scale[c] * dXyz[c * m_inks + i];
                dLab[r * m_inks + i] = s;
            }
}

} // namespace cms
