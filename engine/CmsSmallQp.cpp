#include "engine/CmsSmallQp.h"

#include <algorithm>
#include <cmath>

namespace cms {

namespace {

constexpr int kMaxSize = 32;

// Solves m (n x n, row-major) z = v in place; false when singular.
bool SolveDense(double* m, double* v, int n)
{
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r * n + c]) > std::fabs(m[p * n + c]))
                p = r;
        if (std::fabs(m[p * n + c]) < 1e-13)
            return false;
        if (p != c) {
            for (int k = 0; k < n; ++k)
                std::swap(m[p * n + k], m[c * n + k]);
            std::swap(v[p], v[c]);
        }
        for (int r = c + 1; r < n; ++r) {
            const double f = m[r * n + c] / m[c * n + c];
            if (f == 0)
                continue;
            for (int k = c; k < n; ++k)
                m[r * n + k] -= f * m[c * n + k];
            v[r] -= f * v[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        double s = v[c];
        for (int k = c + 1; k < n; ++k)
            s -= m[c * n + k] * v[k];
        v[c] = s / m[c * n + c];
    }
    return true;
}

} // namespace

void SmallQp::AddConstraint(const double* a, double b)
{
    m_a.insert(m_a.end(), a, a + m_n);
    m_b.push_back(b);
}

void SmallQp::Clear()
{
    std::fill(m_h.begin(), m_h.end(), 0.0);
    std::fill(m_g.begin(), m_g.end(), 0.0);
    m_a.clear();
    m_b.clear();
}

bool SmallQp::Solve(std::vector<double>& x) const
{
    const int n = m_n;
    const int m = int(m_b.size());
    if (n > 16)
        return false;
    const auto row = [&](int j) { return &m_a[std::size_t(j * n)]; };
    const auto slack = [&](int j) {
        double s = m_b[std::size_t(j)];
        for (int i = 0; i < n; ++i)
            s -= row(j)[i] * x[std::size_t(i)];
        return s;
    };
    int working[kMaxSize];
    int w = 0;
    for (int it = 0; it < 4 * (n + m) + 10; ++it) {
        // Equality-constrained step from x: minimise over p with the working
        // constraints held at equality.
        const int size = n + w;
        double k[kMaxSize * kMaxSize];
        double rhs[kMaxSize];
        std::fill(k, k + size * size, 0.0);
        std::fill(rhs, rhs + size, 0.0);
        for (int r = 0; r < n; ++r) {
            double grad = m_g[std::size_t(r)];
            for (int c = 0; c < n; ++c) {
                k[r * size + c] = m_h[std::size_t(r * n + c)];
                grad += m_h[std::size_t(r * n + c)] * x[std::size_t(c)];
            }
            rhs[r] = -grad;
        }
        for (int j = 0; j < w; ++j) {
            const double* a = row(working[j]);
            for (int c = 0; c < n; ++c) {
                k[(n + j) * size + c] = a[c];
                k[c * size + n + j] = a[c];
            }
            rhs[n + j] = 0; // stay on the constraint
        }
        if (!SolveDense(k, rhs, size)) {
            // Dependent working rows: drop the newest and try again.
            if (w == 0)
                return false;
            --w;
            continue;
        }
        double stepNorm = 0;
        for (int i = 0; i < n; ++i)
            stepNorm = std::max(stepNorm, std::fabs(rhs[i]));
        if (stepNorm < 1e-12) {
            // Multipliers: rhs[n + j] holds lambda_j (grad f + sum lambda a = 0).
            int drop = -1;
            double most = -1e-12;
            for (int j = 0; j < w; ++j) {
                const double lambda = rhs[n + j];
                if (lambda < most) {
                    most = lambda;
                    drop = j;
                }
            }
            if (drop < 0)
                return true;
            for (int j = drop; j + 1 < w; ++j)
                working[j] = working[j + 1];
            --w;
            continue;
        }
        double alpha = 1.0;
        int blocking = -1;
        for (int j = 0; j < m; ++j) {
            if (std::find(working, working + w, j) != working + w)
                continue;
            double ap = 0;
            for (int i = 0; i < n; ++i)
                ap += row(j)[i] * rhs[i];
            if (ap <= 1e-15)
                continue;
            const double s = std::max(0.0, slack(j));
            if (s / ap < alpha) {
                alpha = s / ap;
                blocking = j;
            }
        }
        for (int i = 0; i < n; ++i)
            x[std::size_t(i)] += alpha * rhs[i];
        if (blocking >= 0 && w < kMaxSize - n)
            working[w++] = blocking;
    }
    return true;
}

} // namespace cms
