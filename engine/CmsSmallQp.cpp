/*
 * Minimises x'Hx / 2 + g'x for a few variables, each held between a lower and an upper bound, with
 * at most one further condition a'x <= b. Solve is an active-set method: it treats the constraints
 * it currently holds as equations, solves the remaining linear system with SolveDense, and moves
 * until a new constraint blocks the way or a held one can be let go. SetRow and Clear prepare
 * members that Solve reads; Solve writes only to the caller's x.
 */
#include "engine/CmsSmallQp.h"

#include <algorithm>
#include <cmath>

namespace cms {

namespace {

constexpr int kSize = SmallQp::kMax + 1;

// Solves m (n x n) z = v in place; false when singular.
bool SolveDense(double (&m)[kSize][kSize], double (&v)[kSize], int n)
{
    for (int c = 0; c < n; ++c) {
        int p = c;
        // Choosing the largest pivot matters even for a well-behaved H: with the row active, the
        // last diagonal entry of the system is 0.
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c]))
                p = r;
        if (std::fabs(m[p][c]) < 1e-13)
            return false;
        if (p != c) {
            for (int k = 0; k < n; ++k)
                std::swap(m[p][k], m[c][k]);
            std::swap(v[p], v[c]);
        }
        for (int r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            if (f == 0)
                continue;
            for (int k = c; k < n; ++k)
                m[r][k] -= f * m[c][k];
            v[r] -= f * v[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        double s = v[c];
        for (int k = c + 1; k < n; ++k)
            s -= m[c][k] * v[k];
        v[c] = s / m[c][c];
    }
    return true;
}

} // namespace

void SmallQp::SetRow(const double* a, double b)
{
    std::copy(a, a + m_n, m_a.begin());
    m_b = b;
    m_hasRow = true;
}

// The bounds stay as they are, and the old row is switched off through its flag.
void SmallQp::Clear()
{
    m_h.fill(0.0);
    m_g.fill(0.0);
    m_hasRow = false;
}

// x is both start and result. It must meet the bounds and the row on entry, since the steps
// preserve the constraints but do not repair a start outside them. With n = 1, H = 2, g = -4,
// bounds 0 to 1 and x = 0, the gradient -4 releases the lower bound, the free solution is 2, the
// step is cut by 0.5 to x = 1, and the multiplier 2 there ends the loop.
bool SmallQp::Solve(double* x) const
{
    const int n = m_n;
    int state[kMax]; // 0 free, -1 at its lower bound, +1 at its upper bound
    for (int i = 0; i < n; ++i)
        state[i] = x[i] <= m_lo[std::size_t(i)] ? -1 : x[i] >= m_hi[std::size_t(i)] ? 1 : 0;
    bool rowActive = false;
    const auto H = [&](int r, int c) { return m_h[std::size_t(r * kMax + c)]; };
    // The cap ends the loop even if constraints keep swapping; for n = 3 it allows 20 passes.
    for (int it = 0; it < 4 * n + 8; ++it) {
        int freeIdx[kMax];
        int m = 0;
        for (int i = 0; i < n; ++i)
            if (state[i] == 0)
                freeIdx[m++] = i;
        const int size = m + (rowActive ? 1 : 0);
        double k[kSize][kSize] = {};
        double v[kSize] = {};
        for (int r = 0; r < m; ++r) {
            const int i = freeIdx[r];
            double rhs = -m_g[std::size_t(i)];
            // Held variables are constants in this pass, so their share moves to the right-hand
            // side.
            for (int j = 0; j < n; ++j)
                if (state[j] != 0)
                    rhs -= H(i, j) * x[j];
            v[r] = rhs;
            for (int c = 0; c < m; ++c)
                k[r][c] = H(i, freeIdx[c]);
            if (rowActive) {
                k[r][m] = m_a[std::size_t(i)];
                k[m][r] = m_a[std::size_t(i)];
            }
        }
        if (rowActive) {
            double rhs = m_b;
            for (int j = 0; j < n; ++j)
                if (state[j] != 0)
                    rhs -= m_a[std::size_t(j)] * x[j];
            v[m] = rhs;
        }
        if (size > 0 && !SolveDense(k, v, size)) {
            if (!rowActive)
                return false;
            rowActive = false; // dependent on the fixed bounds
            continue;
        }
        double step[kMax] = {};
        double stepNorm = 0;
        for (int r = 0; r < m; ++r) {
            step[freeIdx[r]] = v[r] - x[freeIdx[r]];
            stepNorm = std::max(stepNorm, std::fabs(step[freeIdx[r]]));
        }
        if (stepNorm < 1e-13) {
            // At the minimiser of the current face: a constraint whose
            // multiplier has the wrong sign is let go.
            double grad[kMax];
            for (int i = 0; i < n; ++i) {
                grad[i] = m_g[std::size_t(i)];
                for (int j = 0; j < n; ++j)
                    grad[i] += H(i, j) * x[j];
            }
            const double lambda = rowActive ? v[m] : 0.0;
            double worst = -1e-12;
            int release = -2; // -1: the row
            if (rowActive && lambda < worst) {
                worst = lambda;
                release = -1;
            }
            for (int i = 0; i < n; ++i) {
                if (state[i] == 0)
                    continue;
                const double g = grad[i] + lambda * (m_hasRow ? m_a[std::size_t(i)] : 0.0);
                // At a lower bound the slope must not be negative, at an upper bound not positive;
                // otherwise moving inward would still lower the objective.
                const double mu = state[i] < 0 ? g : -g;
                if (mu < worst) {
                    worst = mu;
                    release = i;
                }
            }
            if (release == -2)
                return true;
            if (release == -1)
                rowActive = false;
            else
                state[release] = 0;
            continue;
        }
        double alpha = 1.0;
        int blocking = -2; // -1: the row
        int blockingState = 0;
        for (int r = 0; r < m; ++r) {
            const int i = freeIdx[r];
            if (step[i] < 0) {
                const double t = (m_lo[std::size_t(i)] - x[i]) / step[i];
                if (t < alpha) {
                    alpha = std::max(t, 0.0);
                    blocking = i;
                    blockingState = -1;
                }
            } else if (step[i] > 0) {
                const double t = (m_hi[std::size_t(i)] - x[i]) / step[i];
                if (t < alpha) {
                    alpha = std::max(t, 0.0);
                    blocking = i;
                    blockingState = 1;
                }
            }
        }
        if (m_hasRow && !rowActive) {
            double ap = 0, ax = 0;
            for (int i = 0; i < n; ++i) {
                ap += m_a[std::size_t(i)] * step[i];
                ax += m_a[std::size_t(i)] * x[i];
            }
            if (ap > 1e-15) {
                // The max keeps the step from turning negative when rounding has put a'x slightly
                // above b.
                const double t = std::max(0.0, m_b - ax) / ap;
                if (t < alpha) {
                    alpha = t;
                    blocking = -1;
                }
            }
        }
        for (int r = 0; r < m; ++r)
            x[freeIdx[r]] += alpha * step[freeIdx[r]];
        if (blocking == -1) {
            rowActive = true;
        } else if (blocking >= 0) {
            state[blocking] = blockingState;
            // Set to the exact bound, so rounding in the step cannot leave x slightly off it.
            x[blocking] = blockingState < 0 ? m_lo[std::size_t(blocking)] : m_hi[std::size_t(blocking)];
        }
    }
    return true;
}

} // namespace cms
