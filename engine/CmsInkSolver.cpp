/*
 * Solves for ink amounts by minimising one cost: squared Lab distance to the target plus squared
 * penalties for leaving the goals, 0..1 or the ink margins. The constructor tabulates a lattice of
 * start mixes with their Lab colours. Solve walks first from the caller's nearby answer if there
 * is one, and otherwise, or when that misses the colour, from the two cheapest lattice mixes. Each
 * walk repeatedly builds a damped quadratic model of the cost, solves it for a step, projects the
 * result back into the limits and keeps it only if the cost fell.
 */
#include "engine/CmsInkSolver.h"

#include "engine/CmsSmallQp.h"

#include <algorithm>
#include <cmath>

namespace cms {

namespace {

// Start points: a lattice over the first four inks (the others off), and
// for more inks a coarser lattice with each extra ink half or fully on.
void MakeSeeds(int inks, std::vector<std::array<double, InkSolver::kMaxInks>>* seeds)
{
    // One to four inks give 6^inks mixes, so 1296 for four; each ink beyond the fourth adds 2 x 81
    // = 162, making 1620 for six.
    const int base = std::min(inks, 4);
    const double levels[] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    int count = 1;
    for (int i = 0; i < base; ++i)
        count *= 6;
    for (int s = 0; s < count; ++s) {
        std::array<double, InkSolver::kMaxInks> d{};
        // The index is read as base-6 digits, first ink lowest: s = 8 gives digits 2 and 1, so the
        // first ink starts at 0.4 and the second at 0.2.
        int q = s;
        for (int i = 0; i < base; ++i) {
            d[std::size_t(i)] = levels[q % 6];
            q /= 6;
        }
        seeds->push_back(d);
    }
    const double coarse[] = {0.0, 0.5, 1.0};
    for (int e = 4; e < inks; ++e)
        for (double amount : {0.5, 1.0})
            for (int s = 0; s < 81; ++s) {
                // Only ink e is raised here; the other extra inks stay at zero, so no seed
                // combines two of them.
                std::array<double, InkSolver::kMaxInks> d{};
                int q = s;
                for (int i = 0; i < 4; ++i) {
                    d[std::size_t(i)] = coarse[q % 3];
                    q /= 3;
                }
                d[std::size_t(e)] = amount;
                seeds->push_back(d);
            }
}

} // namespace

// The model is held by reference and must outlive the solver. Seed colours are computed once here,
// so ranking the seeds in Solve needs no model calls.
InkSolver::InkSolver(const InkModel& model) : m_model(model), m_inks(model.Inks())
{
    MakeSeeds(m_inks, &m_seedInk);
    m_seedLab.resize(m_seedInk.size());
    for (std::size_t s = 0; s < m_seedInk.size(); ++s)
        m_model.RelativeLab(m_seedInk[s].data(), m_seedLab[s].data());
}

// Moves a mix into its bounds, then under the total limit, by shrinking what each ink has above
// its floor by a common factor. Lower must not exceed upper, as std::clamp requires.
void InkSolver::Project(const Problem& p, double* ink) const
{
    for (int i = 0; i < m_inks; ++i)
        ink[i] = std::clamp(ink[i], p.lower[std::size_t(i)], p.upper[std::size_t(i)]);
    for (int round = 0; round < 4; ++round) {
        double total = 0, reducible = 0;
        for (int i = 0; i < m_inks; ++i) {
            total += std::max(ink[i], 0.0);
            reducible += std::max(0.0, ink[i] - std::max(p.lower[std::size_t(i)], 0.0));
        }
        // Negative amounts count as zero rather than making room for other inks. If the floors
        // alone exceed the limit nothing is reducible, and the mix stays over it.
        if (total <= p.totalInk + 1e-12 || reducible <= 0)
            return;
        // Example: three inks at 1.0, lower bounds 0.5, 0, 0 and limit 2.4 give total 3, reducible
        // 2.5 and f = 0.76, so the inks become 0.88, 0.76 and 0.76, which sum to 2.4.
        const double f = std::max(0.0, 1.0 - (total - p.totalInk) / reducible);
        for (int i = 0; i < m_inks; ++i) {
            const double floor = std::max(p.lower[std::size_t(i)], 0.0);
            if (ink[i] > floor)
                ink[i] = floor + (ink[i] - floor) * f;
        }
    }
}

double InkSolver::Cost(const Problem& p, const double* ink, double lab[3]) const
{
    m_model.RelativeLab(ink, lab);
    return CostOf(p, ink, lab);
}

// lab must be the colour of this same ink; passing it in lets Walk reuse the evaluation that also
// gave the Jacobian. Walk's gradient and curvature mirror these terms, so a change here needs one
// there.
double InkSolver::CostOf(const Problem& p, const double* ink, const double lab[3]) const
{
    double c = 0;
    for (int k = 0; k < 3; ++k)
        c += (lab[k] - p.target[std::size_t(k)]) * (lab[k] - p.target[std::size_t(k)]);
    for (int i = 0; i < m_inks; ++i) {
        const double d = ink[i] - p.goal[std::size_t(i)];
        c += p.weight[std::size_t(i)] * d * d;
        const double out = ink[i] < 0 ? ink[i] : ink[i] > 1 ? ink[i] - 1 : 0.0;
        c += p.outsideWeight * out * out;
    }
    if (p.inkMarginWeight > 0) {
        double sum = 0;
        for (int i = 0; i < m_inks; ++i)
            sum += std::max(ink[i], 0.0);
        const double over = sum - (p.totalInk - p.inkMargin);
        if (over > 0)
            c += p.inkMarginWeight * over * over;
    }
    if (p.fullMarginWeight > 0)
        for (int i = 0; i < m_inks; ++i) {
            // A margin of 0.1 starts the penalty at 0.9, so an ink at 0.95 is charged for 0.05
            // squared.
            const double m = p.fullMargin[std::size_t(i)];
            const double over = m > 0 ? ink[i] - (1.0 - m) : 0.0;
            if (over > 0)
                c += p.fullMarginWeight * over * over;
        }
    return c;
}

// Damped Gauss-Newton descent from d, which is overwritten with the best mix found; returns that
// mix's cost. The cost never rises between accepted steps.
double InkSolver::Walk(const Problem& p, std::array<double, kMaxInks>& d) const
{
    const int n = m_inks;
    SmallQp qp(n);
    Project(p, d.data());
    double lab[3], jac[3 * kMaxInks];
    m_model.RelativeLab(d.data(), lab, jac);
    double cost = CostOf(p, d.data(), lab);
    double nu = 1e-4;
    std::vector<double> step(std::size_t(n), 0.0);
    for (int it = 0; it < 80; ++it) {
        double r[3];
        for (int k = 0; k < 3; ++k)
            r[k] = lab[k] - p.target[std::size_t(k)];
        qp.Clear();
        for (int a = 0; a < n; ++a) {
            // G and H both leave out the factor 2 from differentiating the squares. The step is
            // unaffected as long as every term does the same.
            double g = p.weight[std::size_t(a)] * (d[std::size_t(a)] - p.goal[std::size_t(a)]);
            for (int k = 0; k < 3; ++k)
                g += jac[k * n + a] * r[k];
            qp.G(a) = g;
            for (int b = 0; b < n; ++b) {
                double h = 0;
                for (int k = 0; k < 3; ++k)
                    h += jac[k * n + a] * jac[k * n + b];
                qp.H(a, b) = h;
            }
        }
        if (p.inkMarginWeight > 0) {
            double sum = 0;
            for (int a = 0; a < n; ++a)
                sum += std::max(d[std::size_t(a)], 0.0);
            const double over = sum - (p.totalInk - p.inkMargin);
            if (over > 0)
                for (int a = 0; a < n; ++a) {
                    // An ink at or below zero adds nothing to the sum, so it gets no slope or
                    // curvature from this penalty.
                    if (d[std::size_t(a)] <= 0)
                        continue;
                    qp.G(a) += p.inkMarginWeight * over;
                    for (int b = 0; b < n; ++b)
                        if (d[std::size_t(b)] > 0)
                            qp.H(a, b) += p.inkMarginWeight;
                }
        }
        if (p.fullMarginWeight > 0)
            for (int a = 0; a < n; ++a) {
                const double m = p.fullMargin[std::size_t(a)];
                const double over = m > 0 ? d[std::size_t(a)] - (1.0 - m) : 0.0;
                if (over > 0) {
                    qp.G(a) += p.fullMarginWeight * over;
                    qp.H(a, a) += p.fullMarginWeight;
                }
            }
        for (int a = 0; a < n; ++a) {
            // diag is read before the goal and outside weights are added, so damping scales with
            // the colour and margin curvature alone. The + 1.0 still damps an ink that hardly
            // changes the colour.
            const double diag = qp.H(a, a);
            const double v = d[std::size_t(a)];
            const double out = v < 0 ? v : v > 1 ? v - 1 : 0.0;
            const double ow = out != 0 ? p.outsideWeight : 0.0;
            qp.G(a) += ow * out;
            qp.H(a, a) = diag + p.weight[std::size_t(a)] + ow + nu * (diag + 1.0);
        }
        double row[kMaxInks];
        // Bounds apply to the step, not the amount: an ink at 0.7 within 0..1 may move by -0.7 to
        // 0.3. Including zero keeps standing still permitted.
        for (int a = 0; a < n; ++a)
            qp.SetBounds(a, std::min(0.0, p.lower[std::size_t(a)] - d[std::size_t(a)]),
                         std::max(0.0, p.upper[std::size_t(a)] - d[std::size_t(a)]));
        // The default limit of 1e9 means no limit and skips the row.
        if (p.totalInk < 1e8) {
            // The limit counts positive amounts; an amount below zero joins
            // the sum once it comes near zero.
            double inkSum = 0;
            for (int a = 0; a < n; ++a) {
                const bool counts = d[std::size_t(a)] > -0.02;
                row[a] = counts ? 1.0 : 0.0;
                if (counts)
                    inkSum += std::max(d[std::size_t(a)], 0.0);
            }
            qp.SetRow(row, std::max(0.0, p.totalInk - inkSum));
        }
        std::fill(step.begin(), step.end(), 0.0);
        qp.Solve(step.data());
        std::array<double, kMaxInks> trial = d;
        double stepSize = 0;
        for (int a = 0; a < n; ++a) {
            trial[std::size_t(a)] += step[std::size_t(a)];
            stepSize = std::max(stepSize, std::fabs(step[std::size_t(a)]));
        }
        // The row only approximates the sum of positive amounts, so the trial is projected before
        // it is judged; an accepted mix has thus always been through Project.
        Project(p, trial.data());
        double trialLab[3], trialJac[3 * kMaxInks];
        m_model.RelativeLab(trial.data(), trialLab, trialJac);
        const double trialCost = CostOf(p, trial.data(), trialLab);
        if (trialCost < cost) {
            const double gain = cost - trialCost;
            d = trial;
            cost = trialCost;
            std::copy(trialLab, trialLab + 3, lab);
            std::copy(trialJac, trialJac + 3 * n, jac);
            // Success relaxes the damping towards a pure Gauss-Newton step. The colour and
            // Jacobian kept above belong to the new d, as the next round expects.
            nu = std::max(nu * 0.25, 1e-9);
            if (stepSize < 1e-7 || gain < 1e-14)
                break;
        } else {
            // d, its colour and its Jacobian are unchanged, so the next round solves the same
            // model with a shorter, more cautious step. From 1e-4, fourteen refusals in a row pass
            // 1e8 and end the walk.
            nu *= 8;
            if (nu > 1e8 || stepSize < 1e-9)
                break;
        }
    }
    return cost;
}

double InkSolver::Solve(const Problem& p, double* ink, const double* start, bool seeds) const
{
    const int n = m_inks;
    double bestCost = 1e300;
    std::array<double, kMaxInks> bestInk{};
    if (start) {
        // The start is copied before ink is written, so both may be the same buffer.
        std::array<double, kMaxInks> d{};
        std::copy(start, start + n, d.begin());
        bestCost = Walk(p, d);
        bestInk = d;
    }
    // Good enough from the nearby answer: the colour is matched.
    bool matched = false;
    if (start) {
        double lab[3];
        m_model.RelativeLab(bestInk.data(), lab);
        double e = 0;
        for (int k = 0; k < 3; ++k)
            e += (lab[k] - p.target[std::size_t(k)]) * (lab[k] - p.target[std::size_t(k)]);
        // This tests colour alone, since goals and margins can keep the cost above zero at a
        // perfect match. 1e-4 is squared, a difference of 0.01. With a start given, seeds false
        // accepts whatever its walk reached.
        matched = e < 1e-4 || !seeds;
    }
    if (!matched) {
        // The two seeds nearest the target (with the goals counted) start
        // two walks; the best end wins.
        double best[2] = {1e300, 1e300};
        std::size_t bestIndex[2] = {0, 0};
        // The ranking ignores bounds, limits and margins; Walk projects the chosen seeds.
        for (std::size_t s = 0; s < m_seedInk.size(); ++s) {
            double c = 0;
            for (int k = 0; k < 3; ++k) {
                const double d = m_seedLab[s][std::size_t(k)] - p.target[std::size_t(k)];
                c += d * d;
            }
            for (int i = 0; i < n; ++i) {
                const double d = m_seedInk[s][std::size_t(i)] - p.goal[std::size_t(i)];
                c += p.weight[std::size_t(i)] * d * d;
            }
            // Keeps the two smallest in one pass: costs 5, 3, 4 leave 3 and 4. On a tie the
            // earlier seed stays, so the choice is repeatable.
            if (c < best[0]) {
                best[1] = best[0];
                bestIndex[1] = bestIndex[0];
                best[0] = c;
                bestIndex[0] = s;
            } else if (c < best[1]) {
                best[1] = c;
                bestIndex[1] = s;
            }
        }
        for (int walk = 0; walk < 2; ++walk) {
            std::array<double, kMaxInks> d = m_seedInk[bestIndex[walk]];
            const double cost = Walk(p, d);
            if (cost < bestCost) {
                bestCost = cost;
                bestInk = d;
            }
            // Unlike the test above, this uses the full cost, so a strong goal or margin penalty
            // leads to the second walk even when the colour matches.
            if (bestCost < 1e-4)
                break;
        }
    }
    std::copy(bestInk.begin(), bestInk.begin() + n, ink);
    double lab[3];
    m_model.RelativeLab(ink, lab);
    double e = 0;
    for (int k = 0; k < 3; ++k)
        e += (lab[k] - p.target[std::size_t(k)]) * (lab[k] - p.target[std::size_t(k)]);
    // Returns plain Lab distance without penalties: errors of 1, 2 and 2 give 3.
    return std::sqrt(e);
}

} // namespace cms
