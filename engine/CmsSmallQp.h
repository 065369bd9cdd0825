#pragma once
// A dense convex quadratic programme with a handful of variables, box bounds
// and at most one further linear inequality, solved by the primal
// active-set method:
//   minimise 1/2 x^T H x + g^T x  subject to  lo <= x <= hi,  a^T x <= b,
// from a feasible start. Variables at a bound leave the system instead of
// adding rows to it, so each step solves at most (variables + 1) equations.
// Used for each step of the ink solver (at most eight variables).

#include <array>

namespace cms {

class SmallQp
{
public:
    static constexpr int kMax = 8;

    explicit SmallQp(int variables) : m_n(variables) {}

    int Variables() const { return m_n; }
    double& H(int r, int c) { return m_h[std::size_t(r * kMax + c)]; }
    double& G(int i) { return m_g[std::size_t(i)]; }
    void SetBounds(int i, double lo, double hi)
    {
        m_lo[std::size_t(i)] = lo;
        m_hi[std::size_t(i)] = hi;
    }
    // The row a x <= b (a has Variables() entries).
    void SetRow(const double* a, double b);
    void Clear();

    // x: in, a feasible point; out, the minimiser (x stays feasible).
    bool Solve(double* x) const;

private:
    int m_n;
    std::array<double, kMax * kMax> m_h{};
    std::array<double, kMax> m_g{};
    std::array<double, kMax> m_lo{}, m_hi{};
    std::array<double, kMax> m_a{};
    double m_b = 0;
    bool m_hasRow = false;
};

} // namespace cms
