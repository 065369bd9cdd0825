#pragma once
// A dense convex quadratic programme with a handful of variables and linear
// inequalities, solved by the primal active-set method:
//   minimise 1/2 x^T H x + g^T x  subject to  A x <= b,
// starting from a feasible x. Used for each step of the ink solver, where
// there are at most eight variables and seventeen constraints.

#include <vector>

namespace cms {

class SmallQp
{
public:
    explicit SmallQp(int variables) : m_n(variables), m_h(std::size_t(variables * variables), 0.0), m_g(std::size_t(variables), 0.0) {}

    int Variables() const { return m_n; }
    double& H(int r, int c) { return m_h[std::size_t(r * m_n + c)]; }
    double& G(int i) { return m_g[std::size_t(i)]; }
    // Adds the row a x <= b (a has Variables() entries).
    void AddConstraint(const double* a, double b);
    void Clear();

    // x: in, a feasible point; out, the minimiser. False when the
    // programme could not be solved (x is then left feasible).
    bool Solve(std::vector<double>& x) const;

private:
    int m_n;
    std::vector<double> m_h;
    std::vector<double> m_g;
    std::vector<double> m_a; // rows of m_n
    std::vector<double> m_b;
};

} // namespace cms
